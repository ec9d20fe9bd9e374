// The page's figures, printed and not judged: its size and gzipped size (and brimlow.html's,
// beside it), the time from a file chosen to the first frame drawn, the time from a key given
// to the editor to its frame drawn (the median of a walk through the screens), and the
// editor's memory. In headless Chromium, on the sample saved game.
//
//   node bench/web_page.cjs build/web/tessaly.html build/gcc
"use strict";

const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");
const puppeteer = require("puppeteer-core");

const ROUNDS = 5;
const WALK = ["ArrowDown", "ArrowDown", "ArrowUp", "Enter", "ArrowDown", "ArrowUp", "F4",
  "ArrowDown", "F6", "x"];

async function main() {
  const [pagePath, linux] = process.argv.slice(2).map((p) => path.resolve(p));
  const sizes = (file) => {
    const html = fs.readFileSync(file);
    const gzipped = zlib.gzipSync(html, {level: 9}).length;
    return `${html.length} bytes (${(html.length / 1048576).toFixed(2)} MiB), ` +
      `${gzipped} gzipped (${(gzipped / 1024).toFixed(0)} KiB)`;
  };
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tessaly-web-bench-"));
  const game = path.join(work, "GAME.SAV");
  childProcess.execFileSync(path.join(linux, "tools/mksave"), [game]);

  const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${path.join(work, "profile")}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  let browser;
  try {
    browser = await puppeteer.launch({executablePath: "/usr/bin/chromium", headless: true, args});
  } catch (error) {
    console.log(`web page benchmark skipped: the browser does not start: ${error.message}`);
    return;
  }
  const first = [];
  const keys = [];
  let memory = 0;
  try {
    const page = await browser.newPage();
    await page.goto(`file://${pagePath}`);
    for (let round = 0; round < ROUNDS; round++) {
      await (await page.$("#file-input")).uploadFile(game);
      await page.waitForFunction(() => window.tessaly.state.phase === "editing" &&
        window.tessaly.state.firstFrameMs !== null);
      for (const key of WALK) {
        await page.keyboard.press(key);
        await new Promise((r) => setTimeout(r, 30));
      }
      await page.keyboard.down("Control");
      await page.keyboard.press("KeyC");
      await page.keyboard.up("Control");
      await page.waitForFunction(() => window.tessaly.state.phase === "ended");
      const s = await page.evaluate(() => window.tessaly.state);
      first.push(s.firstFrameMs);
      keys.push(...s.keyToFrameMs);
      memory = Math.max(memory, s.memoryBytes || 0);
      // A fresh input: the same file chosen again is a change.
      await page.evaluate(() => { document.getElementById("file-input").value = ""; });
    }
  } finally {
    await browser.close();
    fs.rmSync(work, {recursive: true, force: true});
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`web page: ${sizes(pagePath)}`);
  const brimlowPage = path.join(path.dirname(pagePath), "brimlow.html");
  if (fs.existsSync(brimlowPage)) console.log(`web page: brimlow.html ${sizes(brimlowPage)}`);
  console.log(`web page: file chosen to first frame: median ${median(first).toFixed(1)} ms ` +
    `of ${first.length} (${first.map((x) => x.toFixed(0)).join(", ")})`);
  console.log(`web page: key to frame drawn: median ${median(keys).toFixed(2)} ms of ` +
    `${keys.length} keys, slowest ${Math.max(...keys).toFixed(2)} ms`);
  console.log(`web page: the editor's memory: ${(memory / 1048576).toFixed(0)} MiB`);
}

main().catch((error) => {
  console.error(error.stack);
  process.exit(1);
});
