import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { IMAGE_ORIGIN, pairedStatus, setUp, unpairedStatus } from "./harness.js";

let env;
before(async () => {
  env = await setUp();
});
after(() => env.close());

const PROGRAMS = [
  { path: "C:\\Games\\Hades\\Hades.exe", name: "Hades" },
  { path: "E:\\Indie\\A very long folder name\\that keeps going\\and going\\game.exe", name: "game" },
];
const HADES = { igdbId: 113112, title: "Hades", year: 2018, coverUrl: `${IMAGE_ORIGIN}/igdb/image/upload/t_cover_big/co39vc.jpg` };
const HADES_II = { igdbId: 270505, title: "Hades II", year: null, coverUrl: null };

async function openAddGame(answers = {}) {
  const fake = await env.open({ status: pairedStatus(), answers: { list_programs: { result: PROGRAMS }, ...answers } });
  await fake.page.click("#track-open");
  return fake;
}

async function pickHades(fake) {
  await fake.page.getByRole("button", { name: /^Hades/ }).click();
}

// Types into the search field and lets the search delay run out.
async function typeQuery(fake, text) {
  await fake.page.keyboard.type(text);
  await fake.tick(300);
}

async function searchCalls(fake) {
  return (await fake.calls("search_games")).map((c) => c.args.query);
}

describe("picking the program", () => {
  test("Add Game lists the running programs with their paths", async () => {
    const fake = await openAddGame();
    assert.equal(await fake.shownScreen(), "track");
    assert.equal(await fake.page.locator("#track-programs").isVisible(), true);
    assert.equal(await fake.page.locator("#track-search").isVisible(), false);
    assert.deepEqual(await fake.rows("programs"), [[PROGRAMS[0].name + PROGRAMS[0].path], [PROGRAMS[1].name + PROGRAMS[1].path]]);
    // A long path stays on one line, cut with an ellipsis inside the window.
    const small = await fake.page.evaluate(() => {
      const el = document.querySelectorAll("#programs small")[1];
      const s = getComputedStyle(el);
      return { overflow: el.scrollWidth > el.clientWidth, ellipsis: s.textOverflow, lines: Math.round(el.clientHeight / parseFloat(s.lineHeight)) };
    });
    assert.deepEqual(small, { overflow: true, ellipsis: "ellipsis", lines: 1 });
    await fake.close();
  });

  test("a long path is cut at its start, so its folder and file name show", async () => {
    const linuxPaths = [
      { path: "/home/ann/.local/share/Games/Retro Collection/Retro Thing/RetroThing", name: "RetroThing" },
      { path: "/home/ann/.local/share/Games/Retro Collection/Retro Demo/RetroThing", name: "RetroThing" },
    ];
    const fake = await openAddGame({ list_programs: { result: [...linuxPaths, PROGRAMS[1]] } });
    const shown = await fake.page.evaluate(() =>
      [...document.querySelectorAll("#programs small")].map((el) => {
        // Where the path's first and last characters are drawn, against the line's box.
        const text = el.firstChild;
        const range = document.createRange();
        const box = el.getBoundingClientRect();
        range.setStart(text, 0);
        range.setEnd(text, 1);
        const first = range.getBoundingClientRect();
        range.setStart(text, text.length - 1);
        range.setEnd(text, text.length);
        const last = range.getBoundingClientRect();
        return { startHidden: first.left < box.left, endShown: last.right <= box.right + 0.5 && last.left >= box.left };
      }),
    );
    assert.deepEqual(shown, Array(3).fill({ startHidden: true, endShown: true }));
    await fake.close();
  });

  test("no program running asks the user to start the game, and Refresh asks again", async () => {
    const fake = await openAddGame({ list_programs: { result: [] } });
    assert.deepEqual(await fake.rows("programs"), [{ empty: "Start the game, then press Refresh." }]);
    await fake.answer("list_programs", { result: PROGRAMS });
    await fake.page.click("#programs-refresh");
    assert.equal((await fake.calls("list_programs")).length, 2);
    assert.equal((await fake.rows("programs")).length, 2);
    await fake.close();
  });

  test("picking a program moves on to the search with the field focused", async () => {
    const fake = await openAddGame();
    await pickHades(fake);
    assert.equal(await fake.page.locator("#track-programs").isVisible(), false);
    assert.equal(await fake.page.locator("#track-search").isVisible(), true);
    assert.equal(await fake.text("track-program"), "Hades");
    assert.equal(await fake.page.evaluate(() => document.activeElement.id), "search");
    await fake.close();
  });

  test("Cancel goes back home; opening again starts from the program list", async () => {
    const fake = await openAddGame();
    await pickHades(fake);
    await fake.page.click("#track-close");
    assert.equal(await fake.shownScreen(), "home");
    await fake.page.click("#track-open");
    assert.equal(await fake.page.locator("#track-programs").isVisible(), true);
    assert.equal(await fake.page.locator("#track-search").isVisible(), false);
    await fake.close();
  });

  test("opening again shows no program from the last time until the new list arrives", async () => {
    const fake = await openAddGame();
    await fake.page.click("#track-close");
    await fake.answer("list_programs", undefined); // the next call stays unanswered
    await fake.page.click("#track-open");
    assert.deepEqual(await fake.rows("programs"), []);
    await fake.settle("list_programs", 0, { result: [PROGRAMS[1]] });
    assert.deepEqual(await fake.rows("programs"), [[PROGRAMS[1].name + PROGRAMS[1].path]]);
    await fake.close();
  });

  test("losing the pairing hides Add Game, which returns once paired again", async () => {
    const fake = await openAddGame();
    await fake.emit(unpairedStatus({ state: "starting" }));
    assert.equal(await fake.shownScreen(), "pair");
    await fake.emit(pairedStatus());
    assert.equal(await fake.shownScreen(), "track");
    await fake.close();
  });
});

describe("searching", () => {
  test("one search goes out 300 ms after the last keystroke", async () => {
    const fake = await openAddGame();
    await pickHades(fake);
    for (const key of "hades") {
      await fake.page.keyboard.type(key);
      await fake.tick(200);
    }
    assert.deepEqual(await searchCalls(fake), []);
    await fake.tick(99);
    assert.deepEqual(await searchCalls(fake), []);
    await fake.tick(1);
    assert.deepEqual(await searchCalls(fake), ["hades"]);
    assert.equal(await fake.text("search-note"), "Searching…");
    await fake.close();
  });

  test("the query is trimmed, and fewer than two characters search nothing and clear the results", async () => {
    const fake = await openAddGame({ search_games: { result: [HADES] } });
    await pickHades(fake);
    await typeQuery(fake, "  ha  ");
    assert.deepEqual(await searchCalls(fake), ["ha"]);
    assert.equal((await fake.rows("results")).length, 1);
    await fake.page.fill("#search", " h ");
    await fake.tick(300);
    assert.deepEqual(await searchCalls(fake), ["ha"]);
    assert.deepEqual(await fake.rows("results"), []);
    assert.equal(await fake.text("search-note"), "");
    await fake.close();
  });

  test("results are labelled with their year and show a small cover or the placeholder", async () => {
    const fake = await openAddGame({ search_games: { result: [HADES, HADES_II, { igdbId: 3, title: "No extras" }] } });
    await pickHades(fake);
    await typeQuery(fake, "hades");
    assert.equal(await fake.text("search-note"), "");
    const results = await fake.page.evaluate(() =>
      [...document.querySelectorAll("#results button")].map((b) => ({
        label: b.textContent,
        cover: b.firstElementChild.tagName === "IMG" ? b.firstElementChild.getAttribute("src") : b.firstElementChild.className,
      })),
    );
    assert.deepEqual(results, [
      { label: "Hades (2018)", cover: `${IMAGE_ORIGIN}/igdb/image/upload/t_cover_small/co39vc.jpg` },
      { label: "Hades II", cover: "cover" },
      { label: "No extras", cover: "cover" },
    ]);
    await fake.close();
  });

  test("no hits says so", async () => {
    const fake = await openAddGame({ search_games: { result: [] } });
    await pickHades(fake);
    await typeQuery(fake, "zzzz");
    assert.equal(await fake.text("search-note"), "No games found. Try another name.");
    await fake.close();
  });

  test("a failed search shows the program's error text", async () => {
    const text = "Couldn't reach Playtally. Check your connection and try again.";
    const fake = await openAddGame({ search_games: { error: text } });
    await pickHades(fake);
    await typeQuery(fake, "hades");
    assert.equal(await fake.text("search-note"), text);
    await fake.close();
  });

  test("an answer to an older search is dropped, whether it succeeded or failed", async () => {
    const fake = await openAddGame();
    await pickHades(fake);
    await typeQuery(fake, "ha");
    await typeQuery(fake, "des");
    assert.deepEqual(await searchCalls(fake), ["ha", "hades"]);
    await fake.settle("search_games", 1, { result: [HADES] });
    await fake.settle("search_games", 0, { result: [HADES_II] });
    assert.deepEqual(await fake.rows("results"), [["Hades (2018)"]]);
    assert.equal(await fake.text("search-note"), "");

    await typeQuery(fake, " 2");
    await typeQuery(fake, "x");
    await fake.settle("search_games", 0, { error: "That search didn't work. Try another name." });
    assert.equal(await fake.text("search-note"), "Searching…");
    await fake.settle("search_games", 0, { result: [] });
    assert.equal(await fake.text("search-note"), "No games found. Try another name.");
    await fake.close();
  });

  test("Cancel before the search delay has run out searches nothing", async () => {
    const fake = await openAddGame();
    await pickHades(fake);
    await fake.page.keyboard.type("hades");
    await fake.tick(299);
    await fake.page.click("#track-close");
    await fake.tick(1000);
    assert.deepEqual(await searchCalls(fake), []);
    await fake.close();
  });

  test("a failed search takes away the results of the one before", async () => {
    const fake = await openAddGame({ search_games: { result: [HADES] } });
    await pickHades(fake);
    await typeQuery(fake, "hades");
    assert.equal((await fake.rows("results")).length, 1);
    await fake.answer("search_games", { error: "That search didn't work. Try another name." });
    await typeQuery(fake, " 2");
    assert.equal(await fake.text("search-note"), "That search didn't work. Try another name.");
    assert.deepEqual(await fake.rows("results"), []);
    await fake.close();
  });

  test("the placeholder cover stays in sight on a hovered result", async () => {
    const fake = await openAddGame({ search_games: { result: [HADES_II] } });
    await pickHades(fake);
    await typeQuery(fake, "hades");
    const button = fake.page.getByRole("button", { name: "Hades II" });
    await button.hover();
    const { tile, row } = await button.evaluate((b) => {
      const box = (r) => ({ x: r.x, y: r.y, width: r.width, height: r.height });
      const tileRect = b.querySelector(".cover").getBoundingClientRect();
      // A strip of the row between the tile and the label.
      return { tile: box(tileRect), row: { x: tileRect.right + 2, y: tileRect.y, width: 4, height: tileRect.height } };
    });
    const [background] = (await fake.pixels(row)).rgb;
    const { rgb } = await fake.pixels(tile);
    const differs = (px) => px.some((v, i) => Math.abs(v - background[i]) > 8);
    // At least its edge, all around (a 30 × 40 tile has 136 edge pixels).
    const standingOut = rgb.filter(differs).length;
    assert.ok(standingOut >= tile.width + tile.height, `${standingOut} pixels of the tile stand out`);
    await fake.close();
  });

  test("a search still on its way when another program is picked does not fill the new search", async () => {
    const fake = await openAddGame();
    await pickHades(fake);
    await typeQuery(fake, "hades");
    await fake.page.click("#track-close");
    await fake.page.click("#track-open");
    await fake.page.getByRole("button", { name: /^game/ }).click();
    await fake.settle("search_games", 0, { result: [HADES] });
    assert.deepEqual(await fake.rows("results"), []);
    assert.equal(await fake.text("search-note"), "");
    await fake.close();
  });
});

describe("keyboard focus when Add Game opens and closes", () => {
  const binds = [{ path: "C:\\G\\hades.exe", program: "hades.exe", title: "Hades", coverUrl: null }];
  const cases = [
    { name: "opening goes to the program list's first control", binds: [], steps: [], focus: "Refresh" },
    { name: "Cancel goes to home's first control", binds: [], steps: ["#track-close"], focus: "Add Game" },
    { name: "Cancel with a binding goes back to Add Game", binds, steps: ["#track-close"], focus: "Add Game" },
    { name: "a binding goes back to Add Game", binds, steps: ["pick", "Hades II"], focus: "Add Game" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const fake = await env.open({
        status: pairedStatus({ binds: c.binds }),
        answers: { list_programs: { result: [] }, search_games: { result: [HADES_II] }, bind_program: { result: null } },
      });
      await fake.page.locator("#track-open").focus();
      await fake.page.keyboard.press("Enter");
      for (const step of c.steps) {
        if (step === "pick") {
          await fake.answer("list_programs", { result: PROGRAMS });
          await fake.page.click("#programs-refresh");
          await pickHades(fake);
          await typeQuery(fake, "hades");
          continue;
        }
        const target = step.startsWith("#") ? fake.page.locator(step) : fake.page.getByRole("button", { name: step });
        await target.focus();
        await fake.page.keyboard.press("Enter");
      }
      const focused = await fake.page.evaluate(() => {
        const el = document.activeElement;
        return el.getAttribute("aria-label") || el.textContent;
      });
      assert.equal(focused, c.focus);
      await fake.close();
    });
  }
});

describe("binding", () => {
  async function searchHades(answers) {
    const fake = await openAddGame({ search_games: { result: [HADES, HADES_II] }, ...answers });
    await pickHades(fake);
    await typeQuery(fake, "hades");
    return fake;
  }

  test("picking a game binds the program to it and closes Add Game", async () => {
    const fake = await searchHades({ bind_program: { result: null } });
    await fake.page.getByRole("button", { name: "Hades II" }).click();
    assert.deepEqual(await fake.calls("bind_program"), [
      {
        command: "bind_program",
        args: { path: "C:\\Games\\Hades\\Hades.exe", igdbId: 270505, title: "Hades II", coverUrl: null },
      },
    ]);
    assert.equal(await fake.shownScreen(), "home");
    await fake.close();
  });

  test("the cover URL is passed on as received", async () => {
    const fake = await searchHades({ bind_program: { result: null } });
    await fake.page.getByRole("button", { name: "Hades (2018)" }).click();
    const [call] = await fake.calls("bind_program");
    assert.equal(call.args.coverUrl, HADES.coverUrl);
    await fake.close();
  });

  test("a refused binding shows the error and stays on the search", async () => {
    const fake = await searchHades({ bind_program: { error: "Pick a program and a game." } });
    await fake.page.getByRole("button", { name: "Hades II" }).click();
    assert.equal(await fake.text("search-note"), "Pick a program and a game.");
    assert.equal(await fake.shownScreen(), "track");
    assert.equal(await fake.page.locator("#track-search").isVisible(), true);
    await fake.close();
  });
});
