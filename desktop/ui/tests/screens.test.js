// The three screens as a user sees them at the window's size, saved as PNGs (the run's artefacts,
// in desktop/ui/test-results/screenshots, or PLAYTALLY_SCREENSHOT_DIR), with the layout checks
// that a picture alone would not fail on.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { deflateSync } from "node:zlib";

import { IMAGE_ORIGIN, T0, UI_DIR, pairedStatus, setUp, unpairedStatus } from "./harness.js";

const OUT = process.env.PLAYTALLY_SCREENSHOT_DIR || path.join(UI_DIR, "test-results", "screenshots");
const MIN = 60000;

let env;
before(async () => {
  env = await setUp();
  await mkdir(OUT, { recursive: true });
});
after(() => env.close());

// A cover-sized PNG with a vertical gradient, so the pictures show covers rather than grey tiles.
function coverPng([r1, g1, b1], [r2, g2, b2], width = 90, height = 120) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const rows = [];
  for (let y = 0; y < height; y++) {
    const t = y / (height - 1);
    const px = [r1 + (r2 - r1) * t, g1 + (g2 - g1) * t, b1 + (b2 - b1) * t].map(Math.round);
    rows.push(Buffer.from([0, ...Array.from({ length: width }, () => px).flat()]));
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const COVERS = {
  hades: coverPng([180, 60, 40], [40, 10, 20]),
  celeste: coverPng([90, 70, 160], [240, 140, 170]),
  stardew: coverPng([80, 160, 220], [60, 130, 60]),
};
const coverUrl = (name) => `${IMAGE_ORIGIN}/igdb/image/upload/t_cover_big/${name}.jpg`;

const open = (status, answers) => env.open({ status, answers, covers: COVERS });

async function shoot(fake, name) {
  // Covers load lazily and over the route; wait until every image has arrived.
  await fake.page.waitForFunction(() => [...document.images].every((img) => img.complete));
  const layout = await fake.page.evaluate(() => ({
    width: document.scrollingElement.scrollWidth,
    overflowing: [...document.querySelectorAll("main:not([hidden]) *")]
      .filter((el) => el.getBoundingClientRect().right > window.innerWidth + 0.5)
      .map((el) => el.id || el.className || el.tagName),
  }));
  assert.equal(layout.width, 380, `${name} scrolls sideways`);
  assert.deepEqual(layout.overflowing, [], `${name}: elements past the right edge`);
  await fake.page.screenshot({ path: path.join(OUT, `${name}.png`) });
}

test("pairing screen", async () => {
  const fake = await open(unpairedStatus({ state: "waiting", code: "K7Q-2MX", secondsLeft: 599 }));
  await shoot(fake, "pair");
  await fake.close();
});

test("pairing screen, code expired", async () => {
  const fake = await open(unpairedStatus({ state: "expired" }));
  await fake.page.keyboard.press("Tab");
  await shoot(fake, "pair-expired");
  await fake.close();
});

const HOME = pairedStatus({
  playing: [{ title: "Hades", startedAt: T0 - 61 * MIN }],
  today: [
    { title: "Celeste", minutes: 95, status: "logged" },
    { title: "Stardew Valley", minutes: 42, status: "queued" },
  ],
  notTracked: ["Microsoft Solitaire Collection"],
  binds: [
    { path: "C:\\Games\\Hades\\Hades.exe", program: "Hades.exe", title: "Hades", coverUrl: coverUrl("hades") },
    { path: "D:\\Old\\keen.exe", program: "keen.exe", title: "Commander Keen", coverUrl: null },
  ],
  knownGames: 5120,
  queued: 1,
  gamesIndexed: 37,
  startAtLogin: true,
});

test("home screen", async () => {
  const fake = await open(HOME);
  await shoot(fake, "home");
  await fake.page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await shoot(fake, "home-bottom");
  await fake.close();
});

test("home screen, quiet day", async () => {
  const fake = await open(pairedStatus({ gamesIndexed: 1 }));
  await shoot(fake, "home-empty");
  await fake.close();
});

const PROGRAMS = [
  { path: "C:\\Games\\Hades\\Hades.exe", name: "Hades" },
  { path: "E:\\Indie\\Some studio with a long name\\A game in a deep folder\\bin\\x64\\game.exe", name: "game" },
];

test("Add Game, program list", async () => {
  const fake = await open(HOME, { list_programs: { result: PROGRAMS } });
  await fake.page.click("#track-open");
  await shoot(fake, "add-game-programs");
  await fake.close();
});

async function shootSearch(name, program, query, games) {
  const fake = await open(HOME, { list_programs: { result: PROGRAMS }, search_games: { result: games } });
  await fake.page.click("#track-open");
  await fake.page.getByRole("button", { name: program }).click();
  await fake.page.keyboard.type(query);
  await fake.tick(300);
  await shoot(fake, name);
  await fake.close();
}

test("Add Game, search", () =>
  shootSearch("add-game-search", /^game/, "celeste", [
    { igdbId: 1, title: "Celeste", year: 2018, coverUrl: coverUrl("celeste") },
    { igdbId: 2, title: "Celeste Classic", year: 2015, coverUrl: null },
    { igdbId: 3, title: "Stardew Valley", year: 2016, coverUrl: coverUrl("stardew") },
  ]));

test("Add Game, search with nothing found", () => shootSearch("add-game-none", /^Hades/, "hadez", []));

test("keyboard focus shows the accent outline on buttons and the search field", async () => {
  const fake = await open(HOME, { list_programs: { result: PROGRAMS } });
  const outline = (selector) =>
    fake.page.evaluate((s) => {
      const st = getComputedStyle(document.querySelector(s));
      return [st.outlineStyle, st.outlineWidth, st.outlineColor, st.outlineOffset];
    }, selector);
  const ring = ["solid", "2px", "rgb(231, 227, 221)", "2px"];
  await fake.page.locator("#track-open").focus();
  await fake.page.keyboard.press("Shift+Tab");
  await fake.page.keyboard.press("Tab");
  assert.deepEqual(await outline("#track-open"), ring);
  await fake.page.keyboard.press("Enter");
  await fake.page.getByRole("button", { name: /^Hades/ }).click();
  assert.deepEqual(await outline("#search"), ring);
  await fake.close();
});
