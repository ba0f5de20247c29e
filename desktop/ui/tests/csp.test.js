// The page's policy is what keeps anything but the page's own files from running in the window.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { IMAGE_ORIGIN, pairedStatus, setUp } from "./harness.js";

let env;
let fake;
before(async () => {
  env = await setUp();
  fake = await env.open({ status: pairedStatus() });
  await fake.page.evaluate(() => {
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.effectiveDirective));
  });
});
after(async () => {
  await fake.close();
  await env.close();
});

// Runs `act` in the page and reports whether it got to run its own code and which directives it
// violated. Violation reports arrive as tasks of their own, hence the short real-time wait (the
// page's timers are fake and stand still).
async function tryInPage(act) {
  await fake.page.evaluate(() => {
    window.__ran = false;
    window.__violations = [];
  });
  await fake.page.evaluate(act);
  await new Promise((resolve) => setTimeout(resolve, 300));
  return fake.page.evaluate(() => ({ ran: window.__ran, violations: window.__violations }));
}

test("the page is served with the policy and its own script runs", async () => {
  assert.equal(await fake.shownScreen(), "home");
});

test("an inline script is refused", async () => {
  const result = await tryInPage(() => {
    const s = document.createElement("script");
    s.textContent = "window.__ran = true;";
    document.body.append(s);
  });
  assert.equal(result.ran, false);
  assert.deepEqual(result.violations, ["script-src-elem"]);
});

test("an inline event handler is refused", async () => {
  const result = await tryInPage(() => {
    const b = document.createElement("button");
    b.setAttribute("onclick", "window.__ran = true;");
    document.body.append(b);
    b.click();
    b.remove();
  });
  assert.equal(result.ran, false);
  assert.deepEqual(result.violations, ["script-src-attr"]);
});

test("a script from another origin is refused", async () => {
  const result = await tryInPage(() => {
    const s = document.createElement("script");
    s.src = "https://scripts.example/x.js";
    document.head.append(s);
  });
  assert.deepEqual(result.violations, ["script-src-elem"]);
});

test("images load from the cover host and from nowhere else", async () => {
  const load = (src) =>
    fake.page.evaluate(
      (url) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve("loaded");
          img.onerror = () => resolve("refused");
          img.src = url;
        }),
      src,
    );
  // The clock is fake, so the image events are the only thing to wait for here.
  assert.equal(await load(`${IMAGE_ORIGIN}/igdb/image/upload/t_cover_small/co39vc.jpg`), "loaded");
  const result = await tryInPage(() => {
    const img = new Image();
    img.src = "https://elsewhere.example/cover.png";
    document.body.append(img);
  });
  assert.deepEqual(result.violations, ["img-src"]);
});
