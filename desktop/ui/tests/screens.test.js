// Every screen and state at the window's size with its scrollbar shown, plain and with 200 % text,
// checked for what a picture would show wrong: sideways scrolling, something past the right edge,
// text cut off or drawn over other text or controls, a scrollbar that does not fit the page. (The
// screenshots script pictures the same scenes.)
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { DISPLAYS, pairedStatus, setUp } from "./harness.js";
import { SCENES, showScene } from "./scenes.js";

let env;
before(async () => {
  env = await setUp();
});
after(() => env.close());

// What of the shown screen lies past the page's right edge (the scrollbar's left edge).
function layout(fake) {
  return fake.page.evaluate(() => {
    const root = document.scrollingElement;
    return {
      sideways: root.scrollWidth > root.clientWidth,
      overflowing: [...document.querySelectorAll("main:not([hidden]) *")]
        .filter((el) => el.getBoundingClientRect().right > root.clientWidth + 0.5)
        .map((el) => el.id || el.className || el.tagName),
    };
  });
}

// What of the shown screen is cut off (a box too small for its text, other than a line shortened
// on purpose with an ellipsis and shown in full as a tooltip) or drawn over something else: a line
// of text over another text's line or over a control it is not part of, a control over another.
function clashes(fake) {
  return fake.page.evaluate(() => {
    const screen = document.querySelector("main:not([hidden])");
    const label = (node) => (node.textContent || node.className || node.tagName).trim().slice(0, 30);
    const cut = [...screen.querySelectorAll("*")]
      .filter((el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)
      .filter((el) => getComputedStyle(el).overflow !== "visible")
      .filter((el) => !(getComputedStyle(el).textOverflow === "ellipsis" && el.title === el.textContent))
      .map(label);
    const boxes = [];
    const walker = document.createTreeWalker(screen, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const rect of range.getClientRects()) boxes.push({ node, rect });
    }
    for (const el of screen.querySelectorAll("button, input, .cover")) {
      if (el.getClientRects().length > 0) boxes.push({ node: el, rect: el.getBoundingClientRect() });
    }
    // Lines touch where the line height is tight; a clash is a real overlap in both directions.
    const overlap = (a, b) =>
      Math.min(a.right, b.right) - Math.max(a.left, b.left) > 2 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 2;
    const related = (a, b) => a === b || a.contains(b) || b.contains(a);
    const drawnOver = [];
    boxes.forEach((a, i) =>
      boxes.slice(i + 1).forEach((b) => {
        if (!related(a.node, b.node) && overlap(a.rect, b.rect)) drawnOver.push(`${label(a.node)} / ${label(b.node)}`);
      }),
    );
    return { cut, drawnOver };
  });
}

for (const [displayName, display] of Object.entries({ plain: DISPLAYS.plain, "200 % text": DISPLAYS.text200 })) {
  describe(`${displayName}: every scene fits the window's width, at the top and scrolled to its end`, () => {
    for (const scene of SCENES) {
      test(scene.name, async () => {
        const fake = await showScene(env, scene, display);
        assert.deepEqual(await layout(fake), { sideways: false, overflowing: [] }, "at the top");
        assert.deepEqual(await clashes(fake), { cut: [], drawnOver: [] });
        await fake.page.evaluate(() => window.scrollTo(0, document.scrollingElement.scrollHeight));
        assert.deepEqual(await layout(fake), { sideways: false, overflowing: [] }, "at the end");
        // The page scrolls far enough to show the last of the screen.
        const bottom = await fake.page.evaluate(() => document.querySelector("main:not([hidden])").getBoundingClientRect().bottom);
        assert.ok(bottom <= (await fake.page.evaluate(() => window.innerHeight)) + 0.5, `the screen ends at ${bottom}`);
        await fake.close();
      });
    }
  });
}

// The most common colours of the scrollbar strip at the right edge, as "r,g,b" texts.
async function scrollbarColours(fake) {
  const { width, height } = await fake.page.evaluate(() => ({
    width: window.innerWidth - document.documentElement.clientWidth,
    height: window.innerHeight,
  }));
  assert.ok(width > 0, "a scrollbar is shown");
  const { rgb } = await fake.pixels({ x: 380 - width, y: 0, width, height });
  const counts = new Map();
  for (const px of rgb) counts.set(px.join(","), (counts.get(px.join(",")) ?? 0) + 1);
  return { width, colours: [...counts].sort((a, b) => b[1] - a[1]).map(([colour]) => colour) };
}

describe("scrolling the busy home screen", () => {
  const busy = SCENES.find((s) => s.name === "home-busy");
  const PAGE = "19,19,19"; // --page
  const THUMB = "74,74,74"; // --scroll-thumb

  test("the page scrolls to its footer behind a thin scrollbar in the page's colours", async () => {
    const fake = await showScene(env, busy);
    const { width, colours } = await scrollbarColours(fake);
    assert.ok(width <= 12, `a thin scrollbar, not ${width} px`);
    assert.deepEqual(colours.slice(0, 2), [PAGE, THUMB]);
    await fake.page.locator("#disconnect").scrollIntoViewIfNeeded();
    const bottom = await fake.page.evaluate(() => document.getElementById("disconnect").getBoundingClientRect().bottom);
    assert.ok(bottom <= 560, "the footer can be scrolled into view");
    await fake.close();
  });

  test("an engine without the standard properties draws the same colours from the WebKit rules", async () => {
    const fake = await showScene(env, busy);
    await fake.page.addStyleTag({ content: "html { scrollbar-color: auto !important; scrollbar-width: auto !important; }" });
    const { width, colours } = await scrollbarColours(fake);
    assert.equal(width, 8);
    assert.deepEqual(colours.slice(0, 2), [PAGE, THUMB]);
    await fake.close();
  });
});

test("the Add Game button keeps its one-line label in a squeezed row", async () => {
  // Narrow windows, a classic scrollbar and a wide fallback font squeeze the row.
  const cases = [
    { width: 380 },
    { width: 370 },
    { width: 320 },
    { width: 370, style: 'body { font-family: "DejaVu Sans Mono"; }' },
    { width: 370, style: "html { scrollbar-width: auto !important; }" },
  ];
  const fake = await showScene(env, SCENES.find((s) => s.name === "home-busy"));
  for (const c of cases) {
    await fake.page.setViewportSize({ width: c.width, height: 560 });
    const sheet = c.style ? await fake.page.addStyleTag({ content: c.style }) : null;
    const button = await fake.page.evaluate(() => {
      const el = document.getElementById("track-open");
      const range = document.createRange();
      range.selectNodeContents(el);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      return { lines, clipped: el.scrollWidth > el.clientWidth };
    });
    assert.deepEqual(button, { lines: 1, clipped: false }, JSON.stringify(c));
    assert.deepEqual((await layout(fake)).overflowing, [], JSON.stringify(c));
    await sheet?.evaluate((el) => el.remove());
  }
  await fake.close();
});

test("the home screen shows no scrollbar when it fits the window", async () => {
  const fake = await env.open({ status: pairedStatus() });
  assert.equal(await fake.page.evaluate(() => window.innerWidth - document.documentElement.clientWidth), 0);
  await fake.close();
});

test("keyboard focus shows the accent outline on buttons and the search field", async () => {
  const scene = SCENES.find((s) => s.name === "add-game-programs");
  const fake = await env.open({ status: scene.status, answers: scene.answers });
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
