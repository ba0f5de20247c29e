import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { IMAGE_ORIGIN, T0, pairedStatus, setUp, unpairedStatus } from "./harness.js";

let env;
before(async () => {
  env = await setUp();
});
after(() => env.close());

const MIN = 60000;
const isLive = (fake) => fake.page.evaluate(() => document.getElementById("now").classList.contains("live"));
const liveDotColour = (fake) =>
  fake.page.evaluate(() => getComputedStyle(document.getElementById("now"), "::before").backgroundColor);

describe("Now line", () => {
  const cases = [
    { name: "nothing running", status: {}, text: "Not playing", live: false },
    {
      name: "playing for 61 minutes shows hours and minutes",
      status: { playing: [{ title: "Hades", startedAt: T0 - 61 * MIN }] },
      text: "Hades · 1h 1m",
      live: true,
    },
    {
      name: "playing for two whole hours drops the minutes",
      status: { playing: [{ title: "Hades", startedAt: T0 - 120 * MIN - 5000 }] },
      text: "Hades · 2h",
      live: true,
    },
    {
      name: "under a minute shows 0m",
      status: { playing: [{ title: "Celeste", startedAt: T0 - 59999 }] },
      text: "Celeste · 0m",
      live: true,
    },
    {
      name: "a start after the program's clock shows 0m rather than a negative time",
      status: { playing: [{ title: "Celeste", startedAt: T0 + 5 * MIN }] },
      text: "Celeste · 0m",
      live: true,
    },
    {
      name: "the first of two games is shown",
      status: {
        playing: [
          { title: "Hades", startedAt: T0 - 3 * MIN },
          { title: "Celeste", startedAt: T0 - 90 * MIN },
        ],
      },
      text: "Hades · 3m",
      live: true,
    },
    {
      name: "an indefinite pause wins over a running game and drops the dot",
      status: { pause: "indefinite", playing: [{ title: "Hades", startedAt: T0 - MIN }] },
      text: "Paused until you resume",
      live: false,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const fake = await env.open({ status: pairedStatus(c.status) });
      assert.equal(await fake.shownScreen(), "home");
      assert.equal(await fake.text("now"), c.text);
      assert.equal(await isLive(fake), c.live);
      if (c.live) assert.equal(await liveDotColour(fake), "rgb(255, 59, 48)");
      await fake.close();
    });
  }

  // 15:45 UTC, shown in the window's time zone and locale.
  const pausedUntil = Date.UTC(2026, 2, 14, 15, 45);
  const pauseCases = [
    { locale: "en-US", timezoneId: "UTC", text: /^Paused until 3:45\sPM$/u },
    { locale: "de-DE", timezoneId: "UTC", text: /^Paused until 15:45$/u },
    { locale: "en-GB", timezoneId: "Asia/Kolkata", text: /^Paused until 21:15$/u },
  ];
  for (const c of pauseCases) {
    test(`a timed pause shows its end in local time (${c.locale}, ${c.timezoneId})`, async () => {
      const fake = await env.open({
        status: pairedStatus({ pause: "until", pausedUntil, playing: [{ title: "Hades", startedAt: T0 }] }),
        locale: c.locale,
        timezoneId: c.timezoneId,
      });
      assert.match(await fake.text("now"), c.text);
      assert.equal(await isLive(fake), false);
      await fake.close();
    });
  }

  test("the play timer follows the program's clock, not a page clock set wrong", async () => {
    // The program says it is 09:00 while the page thinks it is 12:00.
    const programNow = T0 - 180 * MIN;
    const fake = await env.open({
      status: pairedStatus({ now: programNow, playing: [{ title: "Hades", startedAt: programNow - 10 * MIN }] }),
    });
    assert.equal(await fake.text("now"), "Hades · 10m");
    await fake.tick(MIN);
    assert.equal(await fake.text("now"), "Hades · 11m");
    await fake.close();
  });

  test("while paired the page redraws once per minute of its clock", async () => {
    // The game's minute turns at 12:00:30; the page only notices at 12:01:00.
    const fake = await env.open({ status: pairedStatus({ playing: [{ title: "Hades", startedAt: T0 - 30000 }] }) });
    assert.equal(await fake.text("now"), "Hades · 0m");
    await fake.tick(1000);
    await fake.resetMutations();
    await fake.tick(58000); // 12:00:59
    assert.equal(await fake.text("now"), "Hades · 0m");
    assert.deepEqual(await fake.mutations(), []);
    await fake.tick(1000); // 12:01:00
    assert.equal(await fake.text("now"), "Hades · 1m");
    assert.deepEqual(await fake.mutations(), ["now"]);
    await fake.close();
  });

  test("nothing is redrawn while the page is hidden; showing it redraws at once", async () => {
    const fake = await env.open({ status: pairedStatus({ playing: [{ title: "Hades", startedAt: T0 - 5 * MIN }] }) });
    await fake.tick(1000);
    await fake.setVisible(false);
    await fake.resetMutations();
    await fake.tick(10 * MIN);
    assert.deepEqual(await fake.mutations(), []);
    assert.equal(await fake.text("now"), "Hades · 5m");
    await fake.setVisible(true);
    assert.equal(await fake.text("now"), "Hades · 15m");
    await fake.close();
  });
});

describe("lists and counters", () => {
  test("today's sessions show their length and upload note", async () => {
    const fake = await env.open({
      status: pairedStatus({
        today: [
          { title: "Hades", minutes: 61, status: "queued" },
          { title: "Celeste", minutes: 45, status: "logged" },
          { title: "Solitaire", minutes: 120, status: "notTracked" },
          { title: "Portal", minutes: 0, status: "refused" },
        ],
      }),
    });
    assert.deepEqual(await fake.rows("today"), [
      ["Hades", "1h 1m · waiting to upload"],
      ["Celeste", "45m"],
      ["Solitaire", "2h · not tracked"],
      ["Portal", "0m · not logged"],
    ]);
    await fake.close();
  });

  test("an empty day says so", async () => {
    const fake = await env.open({ status: pairedStatus() });
    assert.deepEqual(await fake.rows("today"), [{ empty: "No sessions yet today" }]);
    await fake.close();
  });

  test("the not-tracked section shows only when there is something in it", async () => {
    const fake = await env.open({ status: pairedStatus() });
    assert.equal(await fake.page.locator("#not-tracked-section").isVisible(), false);
    await fake.emit(pairedStatus({ notTracked: ["Solitaire", "Minesweeper"] }));
    assert.equal(await fake.page.locator("#not-tracked-section").isVisible(), true);
    assert.deepEqual(await fake.rows("not-tracked"), [["Solitaire"], ["Minesweeper"]]);
    await fake.emit(pairedStatus());
    assert.equal(await fake.page.locator("#not-tracked-section").isVisible(), false);
    await fake.close();
  });

  test("a not-tracked title too long for the window is cut and shows in full as a tooltip", async () => {
    const title = "Microsoft Solitaire Collection: Klondike, Spider, FreeCell, Pyramid and TriPeaks";
    const fake = await env.open({ status: pairedStatus({ notTracked: [title] }) });
    const shown = await fake.page.evaluate(() => {
      const span = document.querySelector("#not-tracked span");
      return { cut: span.scrollWidth > span.clientWidth, tooltip: span.title };
    });
    assert.deepEqual(shown, { cut: true, tooltip: title });
    await fake.close();
  });

  const metaCases = [
    { counts: { gamesIndexed: 1 }, text: "1 installed game watched" },
    { counts: { gamesIndexed: 0 }, text: "0 installed games watched" },
    { counts: { gamesIndexed: 1, queued: 2 }, text: "1 installed game watched · 2 waiting to upload" },
    { counts: { gamesIndexed: 37, knownGames: 5120 }, text: "37 installed games watched · 5120 more known" },
    {
      counts: { gamesIndexed: 2, knownGames: 1, queued: 1 },
      text: "2 installed games watched · 1 more known · 1 waiting to upload",
    },
  ];
  test("the footer counts games and uploads with the right plurals", async () => {
    const fake = await env.open({ status: pairedStatus() });
    for (const c of metaCases) {
      await fake.emit(pairedStatus(c.counts));
      assert.equal(await fake.text("meta"), c.text, JSON.stringify(c.counts));
    }
    await fake.close();
  });

  test("a new status with the same content touches nothing", async () => {
    const status = pairedStatus({
      today: [{ title: "Hades", minutes: 61, status: "queued" }],
      notTracked: ["Solitaire"],
      binds: [{ path: "C:\\G\\x.exe", program: "x.exe", title: "X", coverUrl: null }],
      gamesIndexed: 3,
      startAtLogin: true,
    });
    const fake = await env.open({ status });
    await fake.resetMutations();
    await fake.emit({ ...status, now: T0 + 1000 });
    assert.deepEqual(await fake.mutations(), []);
    await fake.emit({ ...status, today: [{ title: "Hades", minutes: 62, status: "logged" }] });
    assert.deepEqual(await fake.mutations(), ["today"]);
    await fake.close();
  });
});

describe("Tracked by you", () => {
  const binds = [
    {
      path: "C:\\Games\\Hades\\Hades.exe",
      program: "Hades.exe",
      title: "Hades",
      coverUrl: `${IMAGE_ORIGIN}/igdb/image/upload/t_cover_big/co39vc.jpg`,
    },
    { path: "D:\\Old\\dos.exe", program: "dos.exe", title: "Old DOS game", coverUrl: null },
  ];

  test("each binding shows its cover, title and a Remove button named after it", async () => {
    const fake = await env.open({ status: pairedStatus({ binds }) });
    const rows = await fake.page.evaluate(() =>
      [...document.querySelectorAll("#binds li")].map((li) => {
        const [cover, title, button] = li.children;
        return {
          cover: cover.tagName === "IMG" ? cover.getAttribute("src") : cover.className,
          alt: cover.getAttribute("alt"),
          loading: cover.getAttribute("loading"),
          title: title.textContent,
          titleClass: title.className,
          hover: title.title,
          button: button.textContent,
          buttonClass: button.className,
          name: button.getAttribute("aria-label"),
        };
      }),
    );
    assert.deepEqual(rows, [
      {
        cover: `${IMAGE_ORIGIN}/igdb/image/upload/t_cover_small/co39vc.jpg`,
        alt: "",
        loading: "lazy",
        title: "Hades",
        titleClass: "grow",
        hover: "C:\\Games\\Hades\\Hades.exe",
        button: "Remove",
        buttonClass: "quiet",
        name: "Remove Hades",
      },
      {
        cover: "cover",
        alt: null,
        loading: null,
        title: "Old DOS game",
        titleClass: "grow",
        hover: "D:\\Old\\dos.exe",
        button: "Remove",
        buttonClass: "quiet",
        name: "Remove Old DOS game",
      },
    ]);
    await fake.close();
  });

  test("no bindings shows None yet", async () => {
    const fake = await env.open({ status: pairedStatus() });
    assert.deepEqual(await fake.rows("binds"), [{ empty: "None yet" }]);
    await fake.close();
  });

  test("Remove asks the program to unbind that path", async () => {
    const fake = await env.open({ status: pairedStatus({ binds }), answers: { unbind_program: { error: "nope" } } });
    await fake.page.getByRole("button", { name: "Remove Old DOS game" }).click();
    assert.deepEqual(await fake.calls("unbind_program"), [
      { command: "unbind_program", args: { path: "D:\\Old\\dos.exe" } },
    ]);
    // A failed unbind is not shown; the next status tells the truth.
    assert.deepEqual(await fake.rows("binds").then((r) => r.length), 2);
    await fake.close();
  });

  test("a Remove button keeps the keyboard focus across redraws", async () => {
    const fake = await env.open({
      status: pairedStatus({ binds, playing: [{ title: "Hades", startedAt: T0 - MIN }] }),
    });
    const button = fake.page.getByRole("button", { name: "Remove Hades" });
    await button.focus();
    await fake.page.evaluate(() => {
      document.activeElement.dataset.marked = "yes";
    });
    await fake.tick(2 * MIN);
    await fake.emit(pairedStatus({ binds, now: T0 + 2 * MIN, playing: [{ title: "Hades", startedAt: T0 - MIN }] }));
    assert.equal(await fake.text("now"), "Hades · 3m");
    assert.equal(await fake.page.evaluate(() => document.activeElement.dataset.marked), "yes");
    await fake.close();
  });
});

describe("controls", () => {
  test("the start-at-login box follows each status and reports a change", async () => {
    const fake = await env.open({
      status: pairedStatus({ startAtLogin: true }),
      answers: { set_start_at_login: { result: null } },
    });
    const box = fake.page.locator("#start-at-login");
    assert.equal(await box.isChecked(), true);
    await fake.page.getByText("Start at login").click();
    assert.deepEqual(await fake.calls("set_start_at_login"), [
      { command: "set_start_at_login", args: { enabled: false } },
    ]);
    // The platform refused: the status read back says it is still on.
    await fake.emit(pairedStatus({ startAtLogin: true, now: T0 + 1 }));
    assert.equal(await box.isChecked(), true);
    await fake.emit(pairedStatus({ startAtLogin: false, now: T0 + 2 }));
    assert.equal(await box.isChecked(), false);
    await fake.close();
  });

  test("the time-away box follows each status, reports a change and says why it is unavailable", async () => {
    const fake = await env.open({
      status: pairedStatus({ startAtLogin: true }),
      answers: { set_dont_count_away: { result: null } },
    });
    const box = fake.page.locator("#dont-count-away");
    const hint = "After 15 minutes without keyboard, mouse or controller input, or while the screen is locked.";
    assert.equal(await box.isChecked(), false, "each box shows its own setting");
    assert.equal(await fake.text("away-hint"), hint);
    await fake.page.getByText("Don't count time away").click();
    assert.deepEqual(await fake.calls("set_dont_count_away"), [
      { command: "set_dont_count_away", args: { enabled: true } },
    ]);
    await fake.emit(pairedStatus({ dontCountAway: true, now: T0 + 1 }));
    assert.equal(await box.isChecked(), true);
    assert.equal(await fake.page.locator("#start-at-login").isChecked(), false);
    // Switched on where no input can be seen: off, with the reason in place of the hint.
    const reason = "No X display to see keyboard and mouse input on.";
    await fake.emit(pairedStatus({ dontCountAway: false, awayUnavailable: reason, now: T0 + 2 }));
    assert.equal(await box.isChecked(), false);
    assert.equal(await fake.text("away-hint"), `Unavailable: ${reason}`);
    await fake.emit(pairedStatus({ now: T0 + 3 }));
    assert.equal(await fake.text("away-hint"), hint);
    await fake.close();
  });

  for (const accept of [false, true]) {
    test(`Disconnect this PC asks first and ${accept ? "disconnects when confirmed" : "does nothing when declined"}`, async () => {
      const fake = await env.open({ status: pairedStatus(), answers: { disconnect: { result: null } } });
      const asked = [];
      fake.page.on("dialog", (dialog) => {
        asked.push([dialog.type(), dialog.message()]);
        return accept ? dialog.accept() : dialog.dismiss();
      });
      await fake.page.click("#disconnect");
      assert.deepEqual(asked, [
        [
          "confirm",
          "Disconnect this PC? Sessions stop being logged until you pair it again. " +
            "Remove it in the app under Connected PCs too.",
        ],
      ]);
      assert.equal((await fake.calls("disconnect")).length, accept ? 1 : 0);
      await fake.close();
    });
  }

  test("losing the pairing shows the pairing screen at once", async () => {
    const fake = await env.open({ status: pairedStatus() });
    await fake.emit(unpairedStatus({ state: "starting" }));
    assert.equal(await fake.shownScreen(), "pair");
    assert.equal(await fake.text("pair-note"), "Getting a code…");
    await fake.close();
  });
});
