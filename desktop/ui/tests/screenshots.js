// Pictures every screen and state of the window page at the window's size, scrollbars shown, as
// PNG files: one of what the window shows first and, for a screen taller than the window, one
// scrolled to its end.
//
//   npm run screenshots [-- FOLDER]     (default: build/page-screenshots at the top of the tree)
import { mkdir } from "node:fs/promises";
import path from "node:path";

import { UI_DIR, setUp } from "./harness.js";
import { SCENES, showScene } from "./scenes.js";

// npm runs the script in this folder; a folder named on the command line is the caller's.
const callerDir = process.env.INIT_CWD || process.cwd();
const out = process.argv[2]
  ? path.resolve(callerDir, process.argv[2])
  : path.join(UI_DIR, "..", "..", "build", "page-screenshots");
await mkdir(out, { recursive: true });

const env = await setUp();
try {
  for (const scene of SCENES) {
    const fake = await showScene(env, scene);
    const shots = [path.join(out, `${scene.name}.png`)];
    await fake.page.screenshot({ path: shots[0] });
    const scrolls = await fake.page.evaluate(() => {
      const root = document.scrollingElement;
      root.scrollTop = root.scrollHeight;
      return root.scrollTop > 0;
    });
    if (scrolls) {
      shots.push(path.join(out, `${scene.name}-end.png`));
      await fake.page.screenshot({ path: shots[1] });
    }
    await fake.close();
    for (const shot of shots) console.log(shot);
  }
} finally {
  await env.close();
}
