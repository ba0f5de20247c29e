// Every screen and state of the window page as a user meets it, with the status and the answers
// that lead there: the screenshots script pictures them and the layout tests check them.
import { deflateSync } from "node:zlib";

import { IMAGE_ORIGIN, T0, pairedStatus, unpairedStatus } from "./harness.js";

const MIN = 60000;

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

const coverUrl = (name) => `${IMAGE_ORIGIN}/igdb/image/upload/t_cover_big/${name}.jpg`;

const BINDS = [
  { path: "C:\\Games\\Hades\\Hades.exe", program: "Hades.exe", title: "Hades", coverUrl: coverUrl("hades") },
  { path: "D:\\Old\\keen.exe", program: "keen.exe", title: "Commander Keen", coverUrl: null },
];

// Three sessions and two bindings: taller than the window, so the page scrolls.
const BUSY = pairedStatus({
  today: [
    { title: "Celeste", minutes: 95, status: "logged" },
    { title: "Stardew Valley", minutes: 42, status: "queued" },
    { title: "Microsoft Solitaire Collection", minutes: 7, status: "notTracked" },
  ],
  notTracked: ["Microsoft Solitaire Collection: Klondike, Spider, FreeCell, Pyramid and TriPeaks"],
  binds: BINDS,
  knownGames: 5120,
  queued: 1,
  gamesIndexed: 37,
  startAtLogin: true,
});

const PROGRAMS = [
  { path: "C:\\Games\\Hades\\Hades.exe", name: "Hades" },
  { path: "E:\\Indie\\Some studio with a long name\\A game in a deep folder\\bin\\x64\\game.exe", name: "game" },
];

const GAMES = [
  { igdbId: 1, title: "Celeste", year: 2018, coverUrl: coverUrl("celeste") },
  { igdbId: 2, title: "Celeste Classic", year: 2015, coverUrl: null },
  { igdbId: 3, title: "Stardew Valley", year: 2016, coverUrl: coverUrl("stardew") },
];

export const COVERS = {
  hades: coverPng([180, 60, 40], [40, 10, 20]),
  celeste: coverPng([90, 70, 160], [240, 140, 170]),
  stardew: coverPng([80, 160, 220], [60, 130, 60]),
};

// Opens Add Game, picks the program named `program` and searches for `query`.
const search = (program, query) => async (fake) => {
  await fake.page.click("#track-open");
  await fake.page.getByRole("button", { name: program }).click();
  await fake.page.keyboard.type(query);
  await fake.tick(300);
};

// name: the picture's file name; reach: what the user does after the status has been drawn.
export const SCENES = [
  { name: "pairing", status: unpairedStatus({ state: "waiting", code: "K7Q-2MX", secondsLeft: 599 }) },
  {
    name: "pairing-expired",
    status: unpairedStatus({ state: "expired" }),
    reach: (fake) => fake.page.keyboard.press("Tab"), // the button with its focus ring
  },
  {
    name: "pairing-offline",
    status: unpairedStatus({ state: "waiting", code: "K7Q-2MX", secondsLeft: 299, offline: true }),
  },
  {
    name: "pairing-failed",
    status: unpairedStatus({ state: "failed", message: "Couldn't reach Playtally. Check your connection and try again." }),
  },
  { name: "home-empty", status: pairedStatus({ gamesIndexed: 1 }) },
  { name: "home-away-on", status: { ...BUSY, dontCountAway: true } },
  {
    name: "home-away-unavailable",
    status: { ...BUSY, awayUnavailable: "No X display to see keyboard and mouse input on." },
  },
  { name: "home-busy", status: BUSY },
  { name: "home-playing", status: { ...BUSY, playing: [{ title: "Hades", startedAt: T0 - 61 * MIN }] } },
  {
    name: "home-paused",
    status: { ...BUSY, pause: "until", pausedUntil: T0 + 225 * MIN, playing: [{ title: "Hades", startedAt: T0 - MIN }] },
  },
  {
    name: "add-game-programs",
    status: BUSY,
    answers: { list_programs: { result: PROGRAMS } },
    reach: (fake) => fake.page.click("#track-open"),
  },
  {
    name: "add-game-results",
    status: BUSY,
    answers: { list_programs: { result: PROGRAMS }, search_games: { result: GAMES } },
    reach: search(/^game/, "celeste"),
  },
  {
    name: "add-game-none-found",
    status: BUSY,
    answers: { list_programs: { result: PROGRAMS }, search_games: { result: [] } },
    reach: search(/^Hades/, "hadez"),
  },
  {
    name: "add-game-error",
    status: BUSY,
    answers: {
      list_programs: { result: PROGRAMS },
      search_games: { error: "Couldn't reach Playtally. Check your connection and try again." },
    },
    reach: search(/^Hades/, "hades"),
  },
];

// Opens the page on the scene, with its covers loaded, on one of the harness's DISPLAYS.
export async function showScene(env, scene, display = {}) {
  const fake = await env.open({ status: scene.status, answers: scene.answers, covers: COVERS, ...display });
  if (scene.reach) await scene.reach(fake);
  // Covers load lazily and over the route; wait until every image has arrived.
  await fake.page.waitForFunction(() => [...document.images].every((img) => img.complete));
  return fake;
}
