// bridge.js, the script both shells inject, over stand-ins for the two engines' message channels.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { T0, UI_DIR, launchBrowser, pairedStatus, startServer } from "./harness.js";

const NO_ANSWER = "Playtally didn't answer. Please try again.";

let browser;
let server;
let bridgeSource;
before(async () => {
  [browser, server, bridgeSource] = await Promise.all([
    launchBrowser(),
    startServer(),
    readFile(path.join(UI_DIR, "bridge.js"), "utf8"),
  ]);
});
after(async () => {
  await browser.close();
  await server.close();
});

// Stands in for the engine: records what the program reads of the page's messages and delivers
// the program's messages the way each shell does (WebView2: a "message" event; WebKitGTK: a call
// of playtallyDeliver).
function installEngine(kind) {
  const engine = { sent: [], refused: [] };
  window.__engine = engine;
  if (kind === "webview2") {
    // chrome.webview as WebView2 documents it: an EventTarget. Its postMessage takes any value JSON
    // can hold; the program reads it with TryGetWebMessageAsString, which refuses all but strings.
    // The program's PostWebMessageAsJson arrives as a MessageEvent "message" whose data is the
    // parsed JSON, PostWebMessageAsString's with the string itself.
    const webview = new EventTarget();
    webview.postMessage = (message) => {
      const json = JSON.stringify(message); // throws for what JSON cannot hold, as postMessage does
      if (typeof message === "string") engine.sent.push(message);
      else engine.refused.push(json);
    };
    window.chrome = window.chrome || {};
    window.chrome.webview = webview;
    const post = (data) => webview.dispatchEvent(new MessageEvent("message", { data }));
    engine.deliver = (message) => post(JSON.parse(JSON.stringify(message)));
    engine.deliverString = (message) => post(JSON.stringify(message));
  } else {
    window.webkit = { messageHandlers: { playtally: { postMessage: (text) => engine.sent.push(text) } } };
    engine.deliver = (message) => window.playtallyDeliver(message);
  }
}

// With fakeClock, the page's timers move only when the test runs the clock.
async function openWith(kind, pagePath, { fakeClock = false } = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  if (fakeClock) {
    await page.clock.install({ time: T0 - 60000 });
    await page.clock.pauseAt(T0);
  }
  await page.addInitScript(installEngine, kind);
  await page.addInitScript({ content: bridgeSource });
  await page.goto(new URL(pagePath, server.url).href);
  const sent = () => page.evaluate(() => window.__engine.sent.map((t) => JSON.parse(t)));
  // WebView2 hands over what PostWebMessageAsJson sent as an object; WebKitGTK evaluates a call
  // with the JSON text as a literal, which also arrives as an object.
  const deliver = (message) => page.evaluate((m) => window.__engine.deliver(m), message);
  return { page, errors, sent, deliver, close: () => context.close() };
}

// Calls `command` and waits until the program has it; returns the pending outcome and the call.
async function callAndWait(b, command, args) {
  const outcome = b.page.evaluate(
    ([c, a]) =>
      window.playtally.invoke(c, a).then(
        (r) => ({ resolved: r }),
        (e) => ({ rejected: e }),
      ),
    [command, args],
  );
  await b.page.waitForFunction((c) => window.__engine.sent.some((t) => JSON.parse(t).command === c), command);
  const call = (await b.sent()).find((m) => m.command === command);
  return { outcome, call };
}

for (const kind of ["webview2", "webkitgtk"]) {
  describe(`bridge over ${kind}`, () => {
    test("a command is posted as JSON text and its result resolves the call", async () => {
      const b = await openWith(kind, "/blank");
      const first = b.page.evaluate(() => window.playtally.invoke("list_programs", {}));
      const second = b.page.evaluate(() => window.playtally.invoke("search_games", { query: "hades" }));
      await b.page.waitForFunction(() => window.__engine.sent.length === 2);
      const posted = await b.sent();
      assert.deepEqual(
        posted.map((m) => [m.command, m.args]),
        [
          ["list_programs", {}],
          ["search_games", { query: "hades" }],
        ],
      );
      assert.notEqual(posted[0].id, posted[1].id);
      // Answers may come back in any order.
      await b.deliver({ id: posted[1].id, result: [{ igdbId: 1, title: "Hades" }] });
      await b.deliver({ id: posted[0].id, result: [] });
      assert.deepEqual(await second, [{ igdbId: 1, title: "Hades" }]);
      assert.deepEqual(await first, []);
      await b.close();
    });

    test("an error answer rejects the call with the program's text", async () => {
      const b = await openWith(kind, "/blank");
      const outcome = b.page.evaluate(() =>
        window.playtally.invoke("bind_program", { path: "x" }).then(
          (r) => ({ resolved: r }),
          (e) => ({ rejected: e }),
        ),
      );
      await b.page.waitForFunction(() => window.__engine.sent.length === 1);
      const [call] = await b.sent();
      await b.deliver({ id: call.id, error: "Pick a program and a game." });
      assert.deepEqual(await outcome, { rejected: "Pick a program and a game." });
      await b.close();
    });

    test("a null result resolves with null; unknown and repeated answers are ignored", async () => {
      const b = await openWith(kind, "/blank");
      const outcome = b.page.evaluate(() => window.playtally.invoke("new_code").then((r) => ({ resolved: r })));
      await b.page.waitForFunction(() => window.__engine.sent.length === 1);
      const [call] = await b.sent();
      assert.deepEqual(call.args, {});
      await b.deliver({ id: call.id + 100, error: "not for this call" });
      await b.deliver({ id: call.id, result: null });
      await b.deliver({ id: call.id, error: "too late" });
      assert.deepEqual(await outcome, { resolved: null });
      assert.deepEqual(b.errors, []);
      await b.close();
    });

    test("status events reach every status listener, in order, and no other", async () => {
      const b = await openWith(kind, "/blank");
      await b.page.evaluate(() => {
        window.__seen = [];
        window.playtally.listen("status", (s) => window.__seen.push(["a", s.now]));
        window.playtally.listen("other", (s) => window.__seen.push(["other", s.now]));
        window.playtally.listen("status", (s) => window.__seen.push(["b", s.now]));
      });
      await b.deliver({ event: "status", payload: { now: 1 } });
      await b.deliver({ event: "status", payload: { now: 2 } });
      assert.deepEqual(await b.page.evaluate(() => window.__seen), [
        ["a", 1],
        ["b", 1],
        ["a", 2],
        ["b", 2],
      ]);
      await b.close();
    });

    test("a listener that throws does not keep the others from the event", async () => {
      const b = await openWith(kind, "/blank");
      await b.page.evaluate(() => {
        window.__seen = 0;
        window.playtally.listen("status", () => {
          throw new Error("listener broke");
        });
        window.playtally.listen("status", () => window.__seen++);
      });
      await b.deliver({ event: "status", payload: {} });
      assert.equal(await b.page.evaluate(() => window.__seen), 1);
      await b.page.waitForTimeout(100);
      assert.deepEqual(b.errors, ["listener broke"]);
      await b.close();
    });

    test("the bridge cannot be replaced by the page", async () => {
      const b = await openWith(kind, "/blank");
      const replaced = await b.page.evaluate(() => {
        const before = window.playtally;
        window.playtally = { invoke: () => "fake" };
        try {
          before.invoke = () => "fake";
        } catch {
          // frozen: assignment throws only in strict code
        }
        return window.playtally !== before || window.playtally.invoke.toString().includes("fake");
      });
      assert.equal(replaced, false);
      await b.close();
    });

    test("a call with no answer for 30 s rejects with the bridge's text; a late answer is ignored", async () => {
      const b = await openWith(kind, "/blank", { fakeClock: true });
      await b.page.evaluate(() => {
        window.__outcome = null;
        window.playtally.invoke("search_games", { query: "hades" }).then(
          (r) => (window.__outcome = { resolved: r }),
          (e) => (window.__outcome = { rejected: e }),
        );
      });
      const [call] = await b.sent();
      await b.page.clock.runFor(29999);
      assert.equal(await b.page.evaluate(() => window.__outcome), null);
      await b.page.clock.runFor(1);
      assert.deepEqual(await b.page.evaluate(() => window.__outcome), { rejected: NO_ANSWER });
      await b.deliver({ id: call.id, result: [] });
      assert.deepEqual(await b.page.evaluate(() => window.__outcome), { rejected: NO_ANSWER });
      assert.deepEqual(b.errors, []);
      await b.close();
    });

    test("a call answered in time is not failed later", async () => {
      const b = await openWith(kind, "/blank", { fakeClock: true });
      const outcome = b.page.evaluate(() => {
        const settled = [];
        const call = window.playtally.invoke("new_code").then(
          (r) => settled.push({ resolved: r }),
          (e) => settled.push({ rejected: e }),
        );
        window.__settled = settled;
        return call;
      });
      await b.page.waitForFunction(() => window.__engine.sent.length === 1);
      const [call] = await b.sent();
      await b.deliver({ id: call.id, result: null });
      await outcome;
      await b.page.clock.runFor(60000);
      assert.deepEqual(await b.page.evaluate(() => window.__settled), [{ resolved: null }]);
      await b.close();
    });

    test("the page shows the bridge's text when a search gets no answer", async () => {
      const b = await openWith(kind, "/index.html", { fakeClock: true });
      const answer = async (command, result) => {
        await b.page.waitForFunction((c) => window.__engine.sent.some((t) => JSON.parse(t).command === c), command);
        const call = (await b.sent()).find((m) => m.command === command);
        await b.deliver({ id: call.id, result });
      };
      await answer("get_status", pairedStatus());
      await b.page.click("#track-open");
      await answer("list_programs", [{ path: "C:\\Games\\Hades\\Hades.exe", name: "Hades" }]);
      await b.page.getByRole("button", { name: /^Hades/ }).click();
      await b.page.keyboard.type("hades");
      await b.page.clock.runFor(300); // the search delay
      await b.page.waitForFunction(() => window.__engine.sent.some((t) => JSON.parse(t).command === "search_games"));
      assert.equal(await b.page.locator("#search-note").textContent(), "Searching…");
      await b.page.clock.runFor(30000);
      assert.equal(await b.page.locator("#search-note").textContent(), NO_ANSWER);
      assert.deepEqual(b.errors, []);
      await b.close();
    });

    test("a message the page posts to its own window is not taken for the program's", async () => {
      const b = await openWith(kind, "/blank");
      const { outcome, call } = await callAndWait(b, "new_code", {});
      await b.page.evaluate((id) => window.postMessage({ id, error: "forged" }, "*"), call.id);
      await b.page.evaluate((id) => window.postMessage(JSON.stringify({ id, error: "forged" }), "*"), call.id);
      await b.page.waitForTimeout(100);
      await b.deliver({ id: call.id, result: null });
      assert.deepEqual(await outcome, { resolved: null });
      await b.close();
    });

    test("the real page runs on it: it asks for the status and draws what comes back", async () => {
      const b = await openWith(kind, "/index.html");
      await b.page.waitForFunction(() => window.__engine.sent.length === 1);
      const [call] = await b.sent();
      assert.deepEqual([call.command, call.args], ["get_status", {}]);
      await b.deliver({ id: call.id, result: pairedStatus({ gamesIndexed: 1 }) });
      await b.page.waitForFunction(() => !document.getElementById("home").hidden);
      await b.deliver({ event: "status", payload: pairedStatus({ gamesIndexed: 4 }) });
      assert.equal(await b.page.locator("#meta").textContent(), "4 installed games watched");
      assert.deepEqual(b.errors, []);
      await b.close();
    });
  });
}

describe("bridge over webview2, as its documentation describes chrome.webview", () => {
  test("every call reaches the program as a string, which TryGetWebMessageAsString reads", async () => {
    const b = await openWith("webview2", "/blank");
    const calls = [
      await callAndWait(b, "search_games", { query: 'Ōkami "HD"' }),
      await callAndWait(b, "get_status", undefined),
    ];
    assert.deepEqual(await b.page.evaluate(() => window.__engine.refused), []);
    assert.deepEqual(
      calls.map(({ call }) => [call.command, call.args]),
      [
        ["search_games", { query: 'Ōkami "HD"' }],
        ["get_status", {}],
      ],
    );
    for (const { call } of calls) await b.deliver({ id: call.id, result: null });
    for (const { outcome } of calls) assert.deepEqual(await outcome, { resolved: null });
    await b.close();
  });

  test("a reply posted with PostWebMessageAsString settles its call as one posted as JSON", async () => {
    const b = await openWith("webview2", "/blank");
    const { outcome, call } = await callAndWait(b, "list_programs", {});
    await b.page.evaluate((m) => window.__engine.deliverString(m), { id: call.id, result: [{ name: "Hades" }] });
    assert.deepEqual(await outcome, { resolved: [{ name: "Hades" }] });
    await b.close();
  });
});
