// Pictures every screen and state of the window page at the window's size, scrollbars shown, as
// PNG files: one of what the window shows first and, for a screen taller than the window, one per
// further windowful scrolled down to its end; for each display (plain, a contrast theme, 200 %
// text) in a folder of its own.
//
//   npm run screenshots [-- FOLDER]     (default: build/page-screenshots at the top of the tree)
import { mkdir } from "node:fs/promises";
import path from "node:path";

import { DISPLAYS, UI_DIR, setUp } from "./harness.js";
import { SCENES, showScene } from "./scenes.js";

// npm runs the script in this folder; a folder named on the command line is the caller's.
const callerDir = process.env.INIT_CWD || process.cwd();
const out = process.argv[2]
  ? path.resolve(callerDir, process.argv[2])
  : path.join(UI_DIR, "..", "..", "build", "page-screenshots");

async function picture(env, scene, display, folder) {
  const fake = await showScene(env, scene, display);
  const shots = [];
  // Scrolls one windowful further each time; false at the end.
  const scrollOn = () =>
    fake.page.evaluate(() => {
      const root = document.scrollingElement;
      const before = root.scrollTop;
      root.scrollTop += root.clientHeight;
      return root.scrollTop > before;
    });
  do {
    shots.push(path.join(folder, `${scene.name}${shots.length === 0 ? "" : `-${shots.length + 1}`}.png`));
    await fake.page.screenshot({ path: shots.at(-1) });
  } while (await scrollOn());
  await fake.close();
  for (const file of shots) console.log(file);
}

const env = await setUp();
try {
  for (const [displayName, display] of Object.entries(DISPLAYS)) {
    const folder = path.join(out, displayName);
    await mkdir(folder, { recursive: true });
    for (const scene of SCENES) await picture(env, scene, display, folder);
  }
} finally {
  await env.close();
}
