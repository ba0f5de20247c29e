import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { setUp, unpairedStatus } from "./harness.js";

let env;
before(async () => {
  env = await setUp();
});
after(() => env.close());

describe("before the first status", () => {
  test("the page is blank on the page colour", async () => {
    const fake = await env.open(); // get_status stays unanswered
    assert.equal(await fake.shownScreen(), "");
    const colour = await fake.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(colour, "rgb(19, 19, 19)");
    await fake.tick(3000);
    assert.equal(await fake.shownScreen(), "");
    assert.deepEqual(
      (await fake.calls()).map((c) => c.command),
      ["get_status"],
    );
    await fake.close();
  });

  test("the first status event draws even while get_status is unanswered", async () => {
    const fake = await env.open();
    await fake.emit(unpairedStatus({ state: "starting" }));
    assert.equal(await fake.shownScreen(), "pair");
    assert.equal(await fake.text("pair-note"), "Getting a code…");
    await fake.close();
  });
});

describe("pairing screen", () => {
  const cases = [
    {
      name: "starting asks for patience and offers no new code",
      pairing: { state: "starting" },
      code: "···-···",
      note: "Getting a code…",
      newCode: false,
    },
    {
      name: "idle shows the placeholder code as expired, without a button",
      pairing: { state: "idle" },
      code: "···-···",
      note: "That code expired.",
      newCode: false,
    },
    {
      name: "waiting shows the code and its countdown",
      pairing: { state: "waiting", code: "K7Q-2MX", secondsLeft: 599 },
      code: "K7Q-2MX",
      note: "Expires in 9:59",
      newCode: false,
    },
    {
      name: "waiting while the service is unreachable says so",
      pairing: { state: "waiting", code: "K7Q-2MX", secondsLeft: 299, offline: true },
      code: "K7Q-2MX",
      note: "Offline, still trying · Expires in 4:59",
      newCode: false,
    },
    {
      name: "failed shows the stored message and a new code button",
      pairing: { state: "failed", message: "Couldn't reach Playtally. Check your connection and try again." },
      code: "···-···",
      note: "Couldn't reach Playtally. Check your connection and try again.",
      newCode: true,
    },
    {
      name: "expired offers a new code",
      pairing: { state: "expired" },
      code: "···-···",
      note: "That code expired.",
      newCode: true,
    },
    {
      name: "a waiting code with no time left counts as expired",
      pairing: { state: "waiting", code: "K7Q-2MX", secondsLeft: 0 },
      code: "···-···",
      note: "That code expired.",
      newCode: true,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const fake = await env.open({ status: unpairedStatus(c.pairing) });
      assert.equal(await fake.shownScreen(), "pair");
      assert.equal(await fake.text("code"), c.code);
      assert.equal(await fake.text("pair-note"), c.note);
      assert.equal(await fake.page.locator("#new-code").isVisible(), c.newCode);
      await fake.close();
    });
  }

  test("the code counts down on the page's clock and expires before the program says so", async () => {
    const fake = await env.open({ status: unpairedStatus({ state: "waiting", code: "K7Q-2MX", secondsLeft: 35 }) });
    assert.equal(await fake.text("pair-note"), "Expires in 0:35");
    await fake.tick(1000);
    assert.equal(await fake.text("pair-note"), "Expires in 0:34");
    await fake.tick(24000);
    assert.equal(await fake.text("pair-note"), "Expires in 0:10");
    assert.equal(await fake.text("code"), "K7Q-2MX");
    assert.equal(await fake.page.locator("#new-code").isVisible(), false);
    await fake.tick(10000);
    assert.equal(await fake.text("code"), "···-···");
    assert.equal(await fake.text("pair-note"), "That code expired.");
    assert.equal(await fake.page.locator("#new-code").isVisible(), true);
    await fake.close();
  });

  test("a countdown second rewrites the note and nothing else", async () => {
    const fake = await env.open({ status: unpairedStatus({ state: "waiting", code: "K7Q-2MX", secondsLeft: 120 }) });
    await fake.tick(1000);
    await fake.resetMutations();
    await fake.tick(1000);
    assert.deepEqual(await fake.mutations(), ["pair-note"]);
    await fake.close();
  });

  test("a new status restarts the countdown from its own secondsLeft", async () => {
    const fake = await env.open({ status: unpairedStatus({ state: "waiting", code: "K7Q-2MX", secondsLeft: 100 }) });
    await fake.tick(30000);
    assert.equal(await fake.text("pair-note"), "Expires in 1:10");
    await fake.emit(unpairedStatus({ state: "waiting", code: "ABC-DEF", secondsLeft: 600 }));
    assert.equal(await fake.text("code"), "ABC-DEF");
    assert.equal(await fake.text("pair-note"), "Expires in 10:00");
    await fake.close();
  });

  test("Get a new code asks the program for one", async () => {
    const fake = await env.open({ status: unpairedStatus({ state: "expired" }), answers: { new_code: { result: null } } });
    await fake.page.click("#new-code");
    assert.deepEqual(await fake.calls("new_code"), [{ command: "new_code", args: {} }]);
    await fake.close();
  });

  test("a double click asks for one new code; the next status lets it ask again", async () => {
    const fake = await env.open({ status: unpairedStatus({ state: "expired" }) }); // new_code stays pending
    await fake.page.dblclick("#new-code");
    assert.equal((await fake.calls("new_code")).length, 1);
    await fake.emit(unpairedStatus({ state: "failed", message: "Couldn't reach Playtally." }));
    await fake.page.click("#new-code");
    assert.equal((await fake.calls("new_code")).length, 2);
    await fake.close();
  });

  test("a refused new code can be asked for again at once", async () => {
    const fake = await env.open({ status: unpairedStatus({ state: "expired" }), answers: { new_code: { error: "busy" } } });
    await fake.page.click("#new-code");
    await fake.page.click("#new-code");
    assert.equal((await fake.calls("new_code")).length, 2);
    await fake.close();
  });

  test("the countdown stops while the page is hidden and catches up when it is shown", async () => {
    const fake = await env.open({ status: unpairedStatus({ state: "waiting", code: "K7Q-2MX", secondsLeft: 300 }) });
    await fake.tick(1000);
    await fake.setVisible(false);
    await fake.resetMutations();
    await fake.tick(20000);
    assert.deepEqual(await fake.mutations(), []);
    assert.equal(await fake.text("pair-note"), "Expires in 4:59");
    await fake.setVisible(true);
    assert.equal(await fake.text("pair-note"), "Expires in 4:39");
    await fake.close();
  });
});

describe("the code heading", () => {
  const heading = (fake) =>
    fake.page.evaluate(() => {
      const h = document.getElementById("code");
      return { height: h.getBoundingClientRect().height, cut: h.scrollWidth > h.clientWidth, lines: Math.round(h.clientHeight / parseFloat(getComputedStyle(h).lineHeight)) };
    });

  test("a code longer than the window wraps, and an empty one keeps the heading's height", async () => {
    const fake = await env.open({ status: unpairedStatus({ state: "waiting", code: "K7Q-2MX", secondsLeft: 300 }) });
    const usual = await heading(fake);
    assert.deepEqual({ ...usual, height: undefined }, { height: undefined, cut: false, lines: 1 });
    await fake.emit(unpairedStatus({ state: "waiting", code: "K7Q2MXP4-ZR8WTN3V-QH6", secondsLeft: 300 }));
    const long = await heading(fake);
    assert.equal(long.cut, false);
    assert.ok(long.lines >= 2, `${long.lines} lines`);
    await fake.emit(unpairedStatus({ state: "waiting", code: "", secondsLeft: 300 }));
    assert.equal(await fake.text("code"), "");
    assert.equal((await heading(fake)).height, usual.height);
    await fake.close();
  });

  test("the placeholder's middle dots are drawn round, not as squares", async () => {
    const fake = await env.open({ status: unpairedStatus({ state: "expired" }) });
    assert.equal(await fake.text("code"), "···-···");
    const glyph = await fake.page.evaluate(() => {
      const range = document.createRange();
      range.setStart(document.getElementById("code").firstChild, 0);
      range.setEnd(document.getElementById("code").firstChild, 1);
      const r = range.getBoundingClientRect();
      return { x: Math.floor(r.x), y: Math.floor(r.y), width: Math.ceil(r.width), height: Math.ceil(r.height) };
    });
    const { width, rgb } = await fake.pixels(glyph);
    const light = rgb.map((px) => Math.max(...px));
    // The box around the lit pixels of the dot: a square fills its corners, a round dot does not.
    const lit = [...light.keys()].filter((i) => light[i] > 128);
    assert.ok(lit.length > 0, "the dot is drawn");
    const xs = lit.map((i) => i % width);
    const ys = lit.map((i) => Math.floor(i / width));
    const [left, right, top, bottom] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
    const at = (x, y) => light[y * width + x];
    const corners = [at(left, top), at(right, top), at(left, bottom), at(right, bottom)];
    const middle = at(Math.round((left + right) / 2), Math.round((top + bottom) / 2));
    assert.ok(right - left >= 3, `a dot ${right - left + 1} px wide`);
    assert.ok(Math.max(...corners) < 0.75 * middle, `corners ${corners} against a middle of ${middle}`);
    await fake.close();
  });
});
