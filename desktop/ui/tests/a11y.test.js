// The window for everyone: what assistive technology finds in every scene (axe-core), what a screen
// reader is told and when, journeys made with the keyboard alone, a Windows contrast theme and the
// reduced-motion setting. (Large text is checked with the layout in screens.test.js.)
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";

import { DISPLAYS, IMAGE_ORIGIN, T0, pairedStatus, setUp, unpairedStatus } from "./harness.js";
import { SCENES, showScene } from "./scenes.js";

const AXE_SOURCE = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
// Every rule of WCAG 2.0, 2.1 and 2.2 at levels A and AA, and every best practice. No rule is
// left out.
const AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22a", "wcag22aa", "best-practice"];

let env;
before(async () => {
  env = await setUp();
});
after(() => env.close());

const PROGRAMS = [
  { path: "C:\\Games\\Hades\\Hades.exe", name: "Hades" },
  { path: "D:\\Old\\keen.exe", name: "keen" },
];
const HADES_II = { igdbId: 270505, title: "Hades II", year: null, coverUrl: null };
const CELESTE = { igdbId: 1, title: "Celeste", year: 2018, coverUrl: `${IMAGE_ORIGIN}/igdb/image/upload/t_cover_big/c.jpg` };
const BINDS = [
  { path: "C:\\Games\\Hades\\Hades.exe", program: "Hades.exe", title: "Hades", coverUrl: null },
  { path: "D:\\Old\\keen.exe", program: "keen.exe", title: "Commander Keen", coverUrl: null },
];
const WAITING = { state: "waiting", code: "K7Q-2MX", secondsLeft: 599 };

// Runs axe over the page and gives its violations as { rule: [element selectors] }.
async function axeViolations(fake) {
  // Evaluated by the test's driver, which the page's policy does not govern (a script tag would).
  await fake.page.evaluate(AXE_SOURCE);
  await fake.page.evaluate((tags) => {
    window.__axe = null;
    axe.run(document, { runOnly: { type: "tag", values: tags } }).then(
      (result) => {
        window.__axe = Object.fromEntries(result.violations.map((v) => [v.id, v.nodes.map((n) => n.target.join(" "))]));
      },
      (error) => {
        window.__axe = { "axe could not run": [String(error)] };
      },
    );
  }, AXE_TAGS);
  // axe waits on timers, and the page's clock moves only when the test moves it.
  for (let step = 0; step < 2000; step++) {
    const violations = await fake.page.evaluate(() => window.__axe);
    if (violations) return violations;
    await fake.page.clock.runFor(1);
  }
  throw new Error("axe did not finish");
}

// The levels of the shown screen's headings, in document order.
const headingLevels = (fake) =>
  fake.page.evaluate(() =>
    [...document.querySelectorAll("main:not([hidden]) :is(h1, h2, h3, [role=heading])")]
      .filter((h) => h.getClientRects().length > 0)
      .map((h) => Number(h.getAttribute("aria-level") ?? h.tagName.slice(1))),
  );

// States the scenes do not show, reached with the keyboard.
const MORE_STATES = [
  { name: "pairing-starting", status: unpairedStatus({ state: "starting" }) },
  {
    name: "add-game-no-programs",
    status: pairedStatus({ binds: BINDS }),
    answers: { list_programs: { result: [] } },
    reach: (fake) => openAddGame(fake),
  },
  {
    name: "add-game-search-field",
    status: pairedStatus(),
    answers: { list_programs: { result: PROGRAMS } },
    reach: async (fake) => {
      await openAddGame(fake);
      await fake.page.keyboard.press("Shift+Tab");
      await fake.page.keyboard.press("Enter");
    },
  },
];

describe("every scene passes axe and has one heading structure", () => {
  for (const scene of [...SCENES, ...MORE_STATES]) {
    test(scene.name, async () => {
      const fake = await showScene(env, scene);
      assert.deepEqual(await axeViolations(fake), {});
      const levels = await headingLevels(fake);
      assert.equal(levels[0], 1, `headings ${levels}`);
      assert.equal(levels.filter((l) => l === 1).length, 1, `headings ${levels}`);
      await fake.close();
    });
  }
});

describe("names", () => {
  test("the code is named letter by letter while it shows as one word", async () => {
    const fake = await env.open({ status: unpairedStatus(WAITING) });
    const heading = fake.page.getByRole("heading", { level: 2 });
    assert.equal(await heading.textContent(), "K7Q-2MX");
    assert.equal(await heading.getAttribute("aria-label"), "K 7 Q, 2 M X");
    await fake.emit(unpairedStatus({ state: "expired" }));
    assert.equal(await heading.textContent(), "···-···");
    assert.equal(await heading.getAttribute("aria-label"), "No code");
    await fake.close();
  });

  test("a Remove button's name starts with what it shows", async () => {
    const fake = await env.open({ status: pairedStatus({ binds: BINDS }) });
    const names = await fake.page.evaluate(() =>
      [...document.querySelectorAll("#binds button")].map((b) => [b.textContent, b.getAttribute("aria-label")]),
    );
    assert.deepEqual(names, [
      ["Remove", "Remove Hades"],
      ["Remove", "Remove Commander Keen"],
    ]);
    await fake.close();
  });

  test("only the status region speaks by itself: no countdown, note or code is a live region", async () => {
    const fake = await env.open({ status: unpairedStatus(WAITING) });
    const live = await fake.page.evaluate(() =>
      [...document.querySelectorAll("[aria-live], [role=status], [role=alert], [role=log], [role=timer]")].map(
        (el) => `${el.id}:${el.getAttribute("role")}:${el.getAttribute("aria-live")}`,
      ),
    );
    assert.deepEqual(live, ["news:status:null"]);
    await fake.close();
  });
});

// What the status region is given to say, step by step from the first status: each change of
// state once, nothing while only the countdown moves.
describe("what a screen reader is told", () => {
  const cases = [
    {
      name: "a code, then its expiry on the page's clock",
      status: unpairedStatus({ ...WAITING, secondsLeft: 3 }),
      steps: [(fake) => fake.tick(1000), (fake) => fake.tick(2000), (fake) => fake.tick(5000)],
      said: ["Your code is K 7 Q, 2 M X.", "That code expired."],
    },
    {
      name: "going offline and back, a failure and a fresh code",
      status: unpairedStatus(WAITING),
      steps: [
        (fake) => fake.emit(unpairedStatus({ ...WAITING, offline: true })),
        (fake) => fake.tick(3000),
        (fake) => fake.emit(unpairedStatus({ ...WAITING, secondsLeft: 500 })),
        (fake) => fake.emit(unpairedStatus({ state: "failed", message: "Couldn't reach Playtally." })),
        (fake) => fake.emit(unpairedStatus({ state: "starting" })),
        (fake) => fake.emit(unpairedStatus({ ...WAITING, code: "ABC-DEF" })),
      ],
      said: [
        "Your code is K 7 Q, 2 M X.",
        "Offline, still trying.",
        "Your code is K 7 Q, 2 M X.",
        "Couldn't reach Playtally.",
        "",
        "Your code is A B C, D E F.",
      ],
    },
    {
      name: "pairing succeeds",
      status: unpairedStatus(WAITING),
      steps: [(fake) => fake.emit(pairedStatus()), (fake) => fake.tick(120000)],
      said: ["Your code is K 7 Q, 2 M X.", "This PC is connected."],
    },
    {
      name: "a window opened on the home screen says nothing",
      status: pairedStatus({ playing: [{ title: "Hades", startedAt: T0 }] }),
      steps: [(fake) => fake.tick(120000), (fake) => fake.emit(pairedStatus({ now: T0 + 5000 }))],
      said: [],
    },
    {
      name: "searches: found, one found, none twice, failed, and a refused binding",
      status: pairedStatus(),
      answers: { list_programs: { result: PROGRAMS }, bind_program: { error: "Pick a program and a game." } },
      steps: [
        (fake) => openAddGame(fake),
        (fake) => fake.page.keyboard.press("Shift+Tab").then(() => fake.page.keyboard.press("Enter")),
        (fake) => search(fake, "hades", { result: [HADES_II, CELESTE] }),
        (fake) => search(fake, " 2", { result: [HADES_II] }),
        (fake) => search(fake, "x", { result: [] }),
        (fake) => search(fake, "x", { result: [] }),
        (fake) => search(fake, "y", { error: "That search didn't work. Try another name." }),
        (fake) => search(fake, "z", { result: [HADES_II] }),
        (fake) => fake.page.keyboard.press("Tab").then(() => fake.page.keyboard.press("Enter")),
        (fake) => fake.page.keyboard.press("Escape"),
      ],
      said: [
        "2 games found.",
        "1 game found.",
        "No games found. Try another name.",
        "No games found. Try another name.",
        "That search didn't work. Try another name.",
        "1 game found.",
        "Pick a program and a game.",
        "",
      ],
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const fake = await env.open({ status: c.status, answers: c.answers });
      for (const step of c.steps) await step(fake);
      assert.deepEqual(await fake.said(), c.said);
      await fake.close();
    });
  }
});

// ---- the keyboard alone ------------------------------------------------------------------------

// The focused element as a user meets it: its name, and whether the focus ring shows.
function focused(fake) {
  return fake.page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { name: "(the page)", ring: false };
    const style = getComputedStyle(el);
    const name = el.getAttribute("aria-label") || el.labels?.[0]?.textContent || el.textContent;
    const ring = el.matches(":focus-visible") && style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2;
    return { name: name.trim(), ring };
  });
}

// Presses `key` and expects the focus, with its ring, on the control named `name`.
async function press(fake, key, name) {
  await fake.page.keyboard.press(key);
  assert.deepEqual(await focused(fake), { name, ring: true }, `after ${key}`);
}

// Presses Tab (or `key`) until the control named `name` has the focus, as a user would.
async function tabTo(fake, name, key = "Tab") {
  for (let presses = 0; presses < 20; presses++) {
    await fake.page.keyboard.press(key);
    const now = await focused(fake);
    assert.equal(now.ring, true, `no focus ring on ${now.name}`);
    if (now.name === name) return;
  }
  assert.fail(`${key} never reached ${name}`);
}

async function openAddGame(fake) {
  await tabTo(fake, "Add Game");
  await press(fake, "Enter", "Refresh");
}

// Types into the search field with the next answer set, and lets the search delay run out.
async function search(fake, text, answer) {
  await fake.answer("search_games", answer);
  await fake.page.keyboard.type(text);
  await fake.tick(300);
}

describe("journeys with the keyboard alone", () => {
  test("pairing: ask for a new code, and the focus waits on the code", async () => {
    const fake = await env.open({ status: unpairedStatus({ state: "expired" }) });
    await tabTo(fake, "Get a new code");
    await fake.page.keyboard.press("Enter");
    assert.equal((await fake.calls("new_code")).length, 1);
    await fake.emit(unpairedStatus({ state: "starting" }));
    assert.deepEqual(await focused(fake), { name: "No code", ring: true });
    await fake.emit(unpairedStatus(WAITING));
    assert.deepEqual(await focused(fake), { name: "K 7 Q, 2 M X", ring: true });
    await fake.close();
  });

  test("Add Game: pick a program, search, pick a game, back on Add Game", async () => {
    const fake = await env.open({
      status: pairedStatus({ binds: BINDS.slice(0, 1) }),
      answers: { list_programs: { result: PROGRAMS }, bind_program: { result: null } },
    });
    await openAddGame(fake);
    await press(fake, "Shift+Tab", "keen" + PROGRAMS[1].path);
    await press(fake, "Shift+Tab", "Hades" + PROGRAMS[0].path);
    await press(fake, " ", "Search games");
    await search(fake, "hades", { result: [HADES_II, CELESTE] });
    await press(fake, "Tab", "Hades II");
    await press(fake, "Tab", "Celeste (2018)");
    await press(fake, "Enter", "Add Game");
    assert.deepEqual((await fake.calls("bind_program")).map((c) => c.args), [
      { path: PROGRAMS[0].path, igdbId: 1, title: "Celeste", coverUrl: CELESTE.coverUrl },
    ]);
    assert.equal(await fake.shownScreen(), "home");
    await fake.close();
  });

  test("Add Game: Refresh, and Escape leaves as Cancel does from the list and from the search", async () => {
    const fake = await env.open({ status: pairedStatus({ binds: BINDS }), answers: { list_programs: { result: PROGRAMS } } });
    await openAddGame(fake);
    await press(fake, " ", "Refresh");
    assert.equal((await fake.calls("list_programs")).length, 2);
    await press(fake, "Escape", "Add Game");
    assert.equal(await fake.shownScreen(), "home");

    await press(fake, "Enter", "Refresh");
    await press(fake, "Shift+Tab", "keen" + PROGRAMS[1].path);
    await press(fake, "Enter", "Search games");
    await fake.page.keyboard.type("ke");
    await press(fake, "Escape", "Add Game");
    await fake.tick(1000);
    assert.deepEqual(await fake.calls("search_games"), []);

    await press(fake, "Escape", "Add Game"); // nothing to leave on the home screen
    assert.equal(await fake.shownScreen(), "home");
    await press(fake, "Enter", "Refresh");
    await tabTo(fake, "Cancel");
    await press(fake, " ", "Add Game");
    await fake.close();
  });

  test("Remove: the focus moves to the next game's button, then to Add Game", async () => {
    const fake = await env.open({ status: pairedStatus({ binds: BINDS }), answers: { unbind_program: { result: null } } });
    await tabTo(fake, "Remove Hades");
    await fake.page.keyboard.press("Enter");
    assert.deepEqual((await fake.calls("unbind_program")).map((c) => c.args.path), [BINDS[0].path]);
    await fake.emit(pairedStatus({ binds: BINDS.slice(1) }));
    assert.deepEqual(await focused(fake), { name: "Remove Commander Keen", ring: true });
    await fake.page.keyboard.press(" ");
    await fake.emit(pairedStatus({ binds: [] }));
    assert.deepEqual(await focused(fake), { name: "Add Game", ring: true });
    await fake.close();
  });

  test("a new binding elsewhere keeps the focus on the same game's Remove button", async () => {
    const fake = await env.open({ status: pairedStatus({ binds: BINDS.slice(1) }) });
    await tabTo(fake, "Remove Commander Keen");
    await fake.emit(pairedStatus({ binds: BINDS }));
    assert.deepEqual(await focused(fake), { name: "Remove Commander Keen", ring: true });
    await fake.close();
  });

  test("start at login, and Disconnect with its question declined and then accepted", async () => {
    const fake = await env.open({
      status: pairedStatus(),
      answers: { set_start_at_login: { result: null }, disconnect: { result: null } },
    });
    const answers = [false, true];
    fake.page.on("dialog", (dialog) => (answers.shift() ? dialog.accept() : dialog.dismiss()));
    await tabTo(fake, "Start at login");
    await press(fake, " ", "Start at login");
    assert.deepEqual((await fake.calls("set_start_at_login")).map((c) => c.args), [{ enabled: true }]);
    await tabTo(fake, "Disconnect this PC");
    await press(fake, "Enter", "Disconnect this PC");
    assert.equal((await fake.calls("disconnect")).length, 0);
    await press(fake, "Enter", "Disconnect this PC");
    assert.equal((await fake.calls("disconnect")).length, 1);
    await fake.emit(unpairedStatus({ state: "starting" }));
    assert.deepEqual(await focused(fake), { name: "No code", ring: true });
    await fake.close();
  });
});

// ---- a contrast theme and reduced motion ------------------------------------------------------

// Whether a line runs along each side of `box` (CSS pixels) against what lies just outside it:
// for each side, the share of points along its middle half where a pixel on the edge differs
// clearly from the pixel 3 px further out.
async function edgeShares(fake, box) {
  const pad = 4;
  const clip = { x: Math.floor(box.x) - pad, y: Math.floor(box.y) - pad };
  clip.width = Math.ceil(box.x + box.width) + pad - clip.x;
  clip.height = Math.ceil(box.y + box.height) + pad - clip.y;
  const { width, height, rgb } = await fake.pixels(clip);
  const at = (x, y) => rgb[Math.min(height - 1, Math.max(0, y)) * width + Math.min(width - 1, Math.max(0, x))];
  const distance = (a, b) => a.reduce((sum, v, i) => sum + Math.abs(v - b[i]), 0);
  const [left, top] = [Math.round(box.x) - clip.x, Math.round(box.y) - clip.y];
  const [right, bottom] = [Math.round(box.x + box.width) - clip.x - 1, Math.round(box.y + box.height) - clip.y - 1];
  const share = (points, edgeAt, outsideAt) =>
    points.filter((p) => [-1, 0, 1].some((d) => distance(edgeAt(p, d), outsideAt(p)) > 150)).length / points.length;
  const span = (from, to) => {
    const quarter = Math.floor((to - from) / 4);
    return Array.from({ length: to - from - 2 * quarter + 1 }, (_, i) => from + quarter + i);
  };
  const xs = span(left, right);
  const ys = span(top, bottom);
  return {
    top: share(xs, (x, d) => at(x, top + d), (x) => at(x, top - 3)),
    bottom: share(xs, (x, d) => at(x, bottom + d), (x) => at(x, bottom + 3)),
    left: share(ys, (y, d) => at(left + d, y), (y) => at(left - 3, y)),
    right: share(ys, (y, d) => at(right + d, y), (y) => at(right + 3, y)),
  };
}

describe("in a contrast theme no control, tile or code disappears", () => {
  for (const scene of [...SCENES, ...MORE_STATES]) {
    test(scene.name, async () => {
      const fake = await showScene(env, scene, DISPLAYS.forcedColours);
      // The focus ring would stand in for the edge of the control it is on.
      await fake.page.evaluate(() => document.activeElement?.blur());
      // One at a time: each in view when its pixels are read.
      let checked = 0;
      for (; ; checked++) {
        const part = await fake.page.evaluate((index) => {
          const all = [...document.querySelectorAll("main:not([hidden]) :is(button, input, .cover)")].filter(
            (el) => el.getClientRects().length > 0,
          );
          const el = all[index];
          if (!el) return null;
          el.scrollIntoView({ block: "center" });
          const r = el.getBoundingClientRect();
          const name = el.getAttribute("aria-label") || el.labels?.[0]?.textContent || el.textContent || el.className;
          return { name: name.trim(), box: { x: r.x, y: r.y, width: r.width, height: r.height } };
        }, checked);
        if (!part) break;
        const shares = await edgeShares(fake, part.box);
        for (const [side, share] of Object.entries(shares)) {
          assert.ok(share >= 0.9, `${part.name}: ${Math.round(share * 100)} % of its ${side} edge shows`);
        }
      }
      if ((await fake.shownScreen()) !== "pair") assert.ok(checked > 0, "no control found");
      // The code, or its placeholder, in the theme's text colour on its background.
      const code = await fake.page.evaluate(() => {
        const el = document.querySelector("main:not([hidden]) #code");
        return el && [getComputedStyle(el).color, getComputedStyle(document.body).backgroundColor];
      });
      if (code) assert.notEqual(code[0], code[1]);
      await fake.close();
    });
  }
});

test("with reduced motion nothing moves, even what a later style might animate", async () => {
  const fake = await env.open({ status: pairedStatus({ playing: [{ title: "Hades", startedAt: T0 }] }) });
  await fake.page.addStyleTag({
    content:
      "@keyframes pulse { from { opacity: 0 } to { opacity: 1 } } " +
      ".live::before, button { animation: pulse 1s infinite; transition: opacity 1s; }",
  });
  const motion = () =>
    fake.page.evaluate(() =>
      [
        getComputedStyle(document.getElementById("now"), "::before"),
        getComputedStyle(document.getElementById("track-open")),
      ].map((s) => `${s.animationName} ${s.transitionDuration}`),
    );
  assert.deepEqual(await motion(), ["pulse 1s", "pulse 1s"]);
  await fake.page.emulateMedia({ reducedMotion: "reduce" });
  assert.deepEqual(await motion(), ["none 0s", "none 0s"]);
  await fake.close();
});
