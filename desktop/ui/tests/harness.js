// Shared set-up for the page tests: the system Chromium, a static server that sends the page's
// files with the content security policy the shells send, a fake bridge and a fake clock.
import { readFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const IMAGE_ORIGIN = "https://images.igdb.com";
// The policy the shells send with every page file (the same text as contentSecurityPolicy()).
export const CSP =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' " + IMAGE_ORIGIN;

// Page time at which every test starts: 2026-03-14 12:00:00 UTC, on a minute boundary.
export const T0 = Date.UTC(2026, 2, 14, 12, 0, 0);

const PAGE_FILES = {
  "/index.html": "text/html; charset=utf-8",
  "/style.css": "text/css; charset=utf-8",
  "/app.js": "text/javascript; charset=utf-8",
};

// A 1 × 1 grey PNG standing in for cover images.
const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

// Serves only the page's three files, as the shells do, each with the policy header.
export async function startServer() {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const name = url.pathname === "/" ? "/index.html" : url.pathname;
    const type = PAGE_FILES[name];
    if (!type) {
      res.writeHead(404, { "Content-Type": "text/plain", "Content-Security-Policy": CSP }).end("Not found");
      return;
    }
    const body = await readFile(path.join(UI_DIR, name.slice(1)));
    res.writeHead(200, { "Content-Type": type, "Content-Security-Policy": CSP, "Cache-Control": "no-store" });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/index.html`, close: () => new Promise((r) => server.close(r)) };
}

export async function launchBrowser() {
  // launch() gives every browser a fresh temporary profile (user-data-dir) of its own.
  return chromium.launch({
    executablePath: process.env.PLAYTALLY_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // Headless Chromium hides scrollbars unless told otherwise; the window shows them, and they
    // take their width from the page's, so the page is tested with them.
    ignoreDefaultArgs: ["--hide-scrollbars"],
    args: [
      "--no-sandbox",
      "--headless",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

// One browser and one server per test file.
export async function setUp() {
  const [browser, server] = await Promise.all([launchBrowser(), startServer()]);
  return {
    browser,
    server,
    open: (options) => openPage(browser, server.url, options),
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// Runs in the page before app.js. `answers` maps a command to {result} or {error}; a command
// without one stays pending until the test settles it.
function installFakeBridge({ answers }) {
  const fake = { calls: [], pending: [], listeners: [], answers, mutations: [], said: [], visibility: "visible" };
  window.__fake = fake;

  window.playtally = {
    invoke(command, args) {
      const call = { command, args: JSON.parse(JSON.stringify(args ?? null)) };
      fake.calls.push(call);
      return new Promise((resolve, reject) => {
        const canned = fake.answers[command];
        if (!canned) {
          fake.pending.push({ call, resolve, reject });
          return;
        }
        if ("error" in canned) reject(canned.error);
        else resolve(JSON.parse(JSON.stringify(canned.result)));
      });
    },
    listen(event, handler) {
      fake.listeners.push({ event, handler });
    },
  };

  // Lets a test hide the page: headless Chromium always reports itself visible.
  Object.defineProperty(Document.prototype, "visibilityState", { get: () => fake.visibility, configurable: true });
  Object.defineProperty(Document.prototype, "hidden", { get: () => fake.visibility !== "visible", configurable: true });

  // Every change the script makes to the page, named by the nearest element id.
  new MutationObserver((records) => {
    for (const r of records) {
      const node = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
      const owner = node && node.closest("[id]");
      fake.mutations.push(owner ? owner.id : "?");
      // Each text the status region takes is read out once; an emptied region says nothing.
      if (owner && owner.id === "news" && r.type === "childList") {
        fake.said.push([...r.addedNodes].map((n) => n.textContent).join(""));
      }
    }
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

// The ways a person may have the window drawn: plain, in a Windows contrast theme, and with
// text at 200 % (the page zoomed in the fixed window: half as many CSS pixels, each twice as big).
export const DISPLAYS = {
  plain: {},
  forcedColours: { forcedColors: "active" },
  text200: { textScale: 2 },
};

// `covers` maps a cover file's base name to the PNG served for it; anything else gets a pixel.
// `forcedColors` and `textScale` set the display (see DISPLAYS).
export async function openPage(
  browser,
  url,
  {
    status,
    answers = {},
    time = T0,
    locale = "en-US",
    timezoneId = "UTC",
    covers = {},
    forcedColors = "none",
    textScale = 1,
  } = {},
) {
  const context = await browser.newContext({
    viewport: { width: 380 / textScale, height: 560 / textScale },
    deviceScaleFactor: textScale,
    forcedColors,
    locale,
    timezoneId,
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  const allAnswers = { ...answers };
  if (status && !("get_status" in allAnswers)) allAnswers.get_status = { result: status };
  // The clock stands still at `time` until a test moves it, so that every second is counted.
  await page.clock.install({ time: time - 60000 });
  await page.clock.pauseAt(time);
  await page.addInitScript(installFakeBridge, { answers: allAnswers });
  await page.route(`${IMAGE_ORIGIN}/**`, (route) => {
    const name = path.basename(new URL(route.request().url()).pathname).replace(/\.\w+$/, "");
    return route.fulfill({ contentType: "image/png", body: covers[name] ?? PIXEL });
  });
  await page.goto(url);
  return new Fake(page, errors);
}

// The test's handle on the page and its bridge.
export class Fake {
  constructor(page, errors) {
    this.page = page;
    this.errors = errors;
  }

  // Closes the page; a script error the page raised fails the test here.
  async close() {
    await this.page.context().close();
    if (this.errors.length > 0) throw this.errors[0];
  }

  emit(snapshot) {
    return this.page.evaluate((s) => {
      for (const l of window.__fake.listeners) if (l.event === "status") l.handler(s);
    }, snapshot);
  }

  calls(command) {
    return this.page.evaluate((c) => window.__fake.calls.filter((x) => !c || x.command === c), command);
  }

  answer(command, outcome) {
    return this.page.evaluate(([c, o]) => {
      window.__fake.answers[c] = o;
    }, [command, outcome]);
  }

  // Settles the `index`-th still pending call of `command` with {result} or {error}.
  settle(command, index, outcome) {
    return this.page.evaluate(
      ([c, i, o]) => {
        const waiting = window.__fake.pending.filter((p) => p.call.command === c);
        const p = waiting[i];
        if (!p) throw new Error(`no pending ${c} #${i}`);
        window.__fake.pending.splice(window.__fake.pending.indexOf(p), 1);
        if ("error" in o) p.reject(o.error);
        else p.resolve(o.result);
      },
      [command, index, outcome],
    );
  }

  setVisible(visible) {
    return this.page.evaluate((v) => {
      window.__fake.visibility = v ? "visible" : "hidden";
      document.dispatchEvent(new Event("visibilitychange"));
    }, visible);
  }

  resetMutations() {
    return this.page.evaluate(() => {
      window.__fake.mutations.length = 0;
    });
  }

  // Ids of the elements the script touched since the last reset (the observer reports after a
  // microtask, so this waits for one first).
  mutations() {
    return this.page.evaluate(async () => {
      await Promise.resolve();
      return [...new Set(window.__fake.mutations)];
    });
  }

  // What the status region has been given to say, in order, empty texts included.
  said() {
    return this.page.evaluate(async () => {
      await Promise.resolve();
      return [...window.__fake.said];
    });
  }

  text(id) {
    return this.page.locator(`#${id}`).textContent();
  }

  async shownScreen() {
    return this.page.evaluate(() =>
      [...document.querySelectorAll("main")].filter((m) => !m.hidden).map((m) => m.id).join(","),
    );
  }

  rows(id) {
    return this.page.evaluate(
      (listId) =>
        [...document.getElementById(listId).children].map((li) =>
          li.classList.contains("empty") ? { empty: li.textContent } : [...li.children].map((c) => c.textContent),
        ),
      id,
    );
  }

  tick(ms) {
    return this.page.clock.runFor(ms);
  }

  // The window's pixels in `clip` (CSS pixels, at scale 1), as [r, g, b] rows of `width`, for
  // what only the drawing shows: scrollbars, glyph shapes, colours on hover.
  async pixels(clip) {
    const png = await this.page.screenshot({ clip });
    return this.page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
      const rgb = [];
      for (let i = 0; i < data.length; i += 4) rgb.push([data[i], data[i + 1], data[i + 2]]);
      return { width: bitmap.width, height: bitmap.height, rgb };
    }, png.toString("base64"));
  }
}

// A paired snapshot with nothing going on; fields can be overridden.
export function pairedStatus(overrides = {}) {
  return {
    paired: true,
    apiBase: "https://playtally.example",
    pairing: { state: "idle", code: null, secondsLeft: 0, offline: false, message: null },
    playing: [],
    today: [],
    notTracked: [],
    binds: [],
    knownGames: 0,
    pause: "off",
    pausedUntil: null,
    queued: 0,
    gamesIndexed: 0,
    startAtLogin: false,
    dontCountAway: false,
    awayUnavailable: null,
    now: T0,
    ...overrides,
  };
}

export function unpairedStatus(pairing, overrides = {}) {
  return pairedStatus({
    paired: false,
    pairing: { state: "idle", code: null, secondsLeft: 0, offline: false, message: null, ...pairing },
    ...overrides,
  });
}
