// The page in headless Chromium against the Linux program: for each edit of the end-to-end
// tests, typed into the page's terminal, the file the page writes must be byte for byte the
// one the Linux program writes for the same keys (tessaly --keys), with the same exit status
// and the same messages. Both ways of saving: a download, with the page opened from disk and
// the file given through its file input, and the file written back through a handle of the
// browser's private file storage, with the page served on 127.0.0.1. Then what the page must
// refuse: a short file, an empty file, a file changed between its opening and F10; and a
// 200 MB file, which both write into in place. With
// --screenshots DIR, the pictures of the README go there; the palette's colours and the map's
// 50 rows are checked in them either way. With --only WORDS, only the checks whose names hold
// them run.
//
//   node page_test.cjs --page build/web/tessaly.html --linux build/gcc --work DIR
//
// Exit status 77 (skipped) only when the browser cannot start.
"use strict";

const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const zlib = require("node:zlib");
const {options: givenOptions, launch, downloadsTo, downloaded, waitFor: pageWaitFor, checks} =
  require("./browser.cjs");

// The edits of the end-to-end tests (tests/e2e/cases_cli.py), each ending with F10, and two of
// the map's and Ctrl-C's own.
const EDITS = {
  move: "Down Enter Enter Tab Tab 42 Enter Tab 7 Enter Tab Enter F4 F10",
  type: "Enter Enter Enter Down Down Enter Tab Tab Tab Tab Enter F4 F10",
  home_own: "Down Down Enter Enter Tab Enter Down Enter Tab Tab Tab Enter F4 F10",
  home_every: "Down Enter Enter Tab M-a Down Down Down Enter Tab Tab Tab Enter F4 F10",
  delete: "Down Enter Enter F1 F4 F10",
  delete_group: "Down Down Enter Enter F3 F4 F10",
  duplicate: "Down Enter Enter F5 Tab Tab Tab Tab Enter F4 F10",
  add: "Down F2 Tab Tab 5 Enter Tab 6 Enter Tab Enter F10",
  map_and_g: "Down Enter Enter Tab Tab 42 Enter Tab 7 Enter Tab Enter F4 F6 G x F10",
  ctrl_c: "Down Enter Enter F1 C-c C-c",
};
// The PC's colours as the page must show them.
const PC = [[0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170],
  [170, 85, 0], [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255],
  [255, 85, 85], [255, 85, 255], [255, 255, 85], [255, 255, 255]];
// The civ screen's name colours, civ 0 to 8.
const CIV_COLOURS = [6, 4, 15, 2, 1, 14, 3, 13, 8];
const TITLE = "KALDERON TROOP DEPLOYMENT EDITOR";

function options() {
  const o = givenOptions("page_test.cjs", ["page", "linux", "work"]);
  for (const tool of ["editor/tessaly", "tools/mksave"]) {
    if (!fs.existsSync(path.join(o.linux, tool))) {
      throw new Error(`page_test.cjs: no ${tool} in ${o.linux}: build the gcc preset first`);
    }
  }
  return o;
}

// ---------------------------------------------------------------------------------------------
// The Linux program

// The page edits as the Linux program does at a terminal, which named keys stand in for here
// but for what only a terminal does: after a save it says what was written, counted as the
// dry run counts, and a Ctrl-C with changes made asks first (the page's keys press it twice).
function linuxEdit(o, sample, words, folder) {
  fs.mkdirSync(folder, {recursive: true});
  const game = path.join(folder, "GAME.SAV");
  fs.writeFileSync(game, sample);
  const tessaly = path.join(o.linux, "editor/tessaly");
  const dry = childProcess.spawnSync(tessaly, ["-n", "--keys", words, "GAME.SAV"],
    {cwd: folder, stdio: ["ignore", "pipe", "ignore"]});
  const r = childProcess.spawnSync(tessaly, ["--keys", words, "GAME.SAV"],
    {cwd: folder, stdio: ["ignore", "ignore", "pipe"]});
  let err = r.stderr.toString();
  if (r.status === 0) {
    const lines = dry.stdout.toString().trimEnd().split("\n");
    const count = lines[lines.length - 1];
    err += `tessaly: saved GAME.SAV: ${count.startsWith("0 ") ? "no unit changed" : count}\n`;
  }
  return {status: r.status, err, bytes: fs.readFileSync(game)};
}

function linuxOpen(o, bytes, folder) {
  fs.mkdirSync(folder, {recursive: true});
  fs.writeFileSync(path.join(folder, "GAME.SAV"), bytes);
  const r = childProcess.spawnSync(path.join(o.linux, "editor/tessaly"),
    ["--keys", "F10", "GAME.SAV"], {cwd: folder, stdio: ["ignore", "ignore", "pipe"]});
  return {status: r.status, err: r.stderr.toString()};
}

// ---------------------------------------------------------------------------------------------
// The page

// The puppeteer keys of a word of a key script.
async function typeWords(page, words) {
  const named = {Down: "ArrowDown", Up: "ArrowUp", Enter: "Enter", Tab: "Tab"};
  for (const word of words.split(" ")) {
    if (named[word]) {
      await page.keyboard.press(named[word]);
    } else if (/^F\d+$/.test(word)) {
      await page.keyboard.press(word);
    } else if (word === "BTab") {
      await chord(page, "Shift", "Tab");
    } else if (word === "M-a") {
      await chord(page, "Alt", "KeyA");
    } else if (word === "C-c") {
      await chord(page, "Control", "KeyC");
    } else {
      await page.keyboard.type(word);
    }
  }
}

async function chord(page, modifier, key) {
  await page.keyboard.down(modifier);
  await page.keyboard.press(key);
  await page.keyboard.up(modifier);
}

const state = (page) => page.evaluate(() => window.tessaly.state);

const waitFor = (page, what, test, ms) => pageWaitFor(page, "tessaly", what, test, ms);

const civScreen = (s) => s.phase === "editing" && s.screen.includes(TITLE);
const ended = (s) => s.phase === "ended";

async function openByInput(page, file) {
  const input = await page.$("#file-input");
  await input.uploadFile(file);
}

// Runs one edit in the page opened from disk, the file through the input: what it wrote.
async function pageDownloadEdit(browser, o, sample, words, folder) {
  const page = await browser.newPage();
  try {
    await page.goto(`file://${path.resolve(o.page)}`);
    const downloads = path.join(folder, "downloads");
    await downloadsTo(page, downloads);
    const game = path.join(folder, "GAME.SAV");
    fs.writeFileSync(game, sample);
    await openByInput(page, game);
    await waitFor(page, "the civ screen", civScreen);
    await typeWords(page, words);
    const s = await waitFor(page, "the end of the edit", ended);
    const bytes = s.saved.length ? await downloaded(downloads, "GAME.SAV") : sample;
    return {status: s.status, err: s.messages, bytes, saved: s.saved};
  } finally {
    await page.close();
  }
}

// The page served on 127.0.0.1 from the page's folder, for the private file storage.
function serve(folder) {
  const server = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, "http://x").pathname);
    const file = path.join(folder, name);
    if (!fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {"Content-Type": "text/html; charset=utf-8"});
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function openStored(page, bytes) {
  await page.evaluate(async (data) => {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry("GAME.SAV").catch(() => {});
    const handle = await root.getFileHandle("GAME.SAV", {create: true});
    const w = await handle.createWritable();
    await w.write(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
    await w.close();
    window.tessaly.openHandle(handle);
  }, Buffer.from(bytes).toString("base64"));
}

async function stored(page) {
  const data = await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const file = await (await root.getFileHandle("GAME.SAV")).getFile();
    const bytes = new Uint8Array(await file.arrayBuffer());
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  });
  return Buffer.from(data, "base64");
}

async function storedEdit(page, sample, words) {
  await openStored(page, sample);
  await waitFor(page, "the civ screen", civScreen);
  await typeWords(page, words);
  const s = await waitFor(page, "the end of the edit", ended);
  return {status: s.status, err: s.messages, bytes: await stored(page), saved: s.saved};
}

// ---------------------------------------------------------------------------------------------
// Pictures

// The RGB pixels of an 8-bit RGB or RGBA PNG, as Chromium writes them.
function decodePng(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("ascii", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8 bits a channel");
      channels = {2: 3, 6: 4}[body[9]];
      assert.ok(channels, `PNG colour type ${body[9]}`);
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 3);
  let prior = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? line[x - channels] : 0;
      const b = prior[x];
      const c = x >= channels ? prior[x - channels] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c];
      line[x] = (line[x] + predictor[filter]) & 255;
    }
    for (let x = 0; x < width; x++) line.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
    prior = line;
  }
  return {width, height, pixels: out};
}

function colourCounts(image) {
  const counts = new Map();
  for (let i = 0; i < image.pixels.length; i += 3) {
    const key = image.pixels.readUIntBE(i, 3);
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  return counts;
}

const rgb = ([r, g, b]) => (r << 16) | (g << 8) | b;

async function screenshot(page, o, name) {
  const screen = await page.$("#screen");
  const png = Buffer.from(await page.screenshot({fullPage: false}));
  if (o.screenshots) fs.writeFileSync(path.join(o.screenshots, `web-${name}.png`), png);
  return {png, box: await screen.boundingBox(), image: decodePng(png)};
}

async function pictures(browser, o, sample) {
  const page = await browser.newPage();
  await page.setViewport({width: 1000, height: 1000});
  try {
    await page.goto(`file://${path.resolve(o.page)}`);
    const game = path.join(o.work, "pictures", "GAME.SAV");
    fs.mkdirSync(path.dirname(game), {recursive: true});
    fs.writeFileSync(game, sample);
    await openByInput(page, game);
    await waitFor(page, "the civ screen", civScreen);
    await new Promise((r) => setTimeout(r, 200));
    const civ = colourCounts((await screenshot(page, o, "civ")).image);
    // The grey screen, the blue list, the red bar, white and black text, exactly as the PC's.
    for (const c of [7, 1, 4, 15, 0]) {
      assert.ok((civ.get(rgb(PC[c])) || 0) > 200, `PC colour ${c} ${PC[c]} on the civ screen`);
    }

    await typeWords(page, "F6");
    const s = await waitFor(page, "the map at 80 x 50", (s) => s.screen.split("\n").length === 50);
    await new Promise((r) => setTimeout(r, 200));
    const map = await screenshot(page, o, "map");
    // The map's black, and the marks' colours among the PC's (the marks are glyphs, whose
    // edges blend: only their cores are the exact colour).
    const seen = colourCounts(map.image);
    const exact = PC.filter((c) => (seen.get(rgb(c)) || 0) > 0).length;
    assert.ok((seen.get(rgb(PC[0])) || 0) > map.image.width * map.image.height / 3, "black map");
    assert.ok(exact >= 6, `${exact} of the PC's colours on the map`);
    // Every cell of the 80 x 50 map is within the picture.
    assert.ok(map.box.y >= 0 && map.box.y + map.box.height <= map.image.height,
      `the map's ${map.box.height} pixels within the ${map.image.height} of the picture`);
    assert.ok(map.box.x + map.box.width <= map.image.width, "the map's width within the picture");
    assert.equal(s.screen.split("\n").length, 50);
    await typeWords(page, "x");
    await waitFor(page, "the civ screen after the map", civScreen);
    await typeWords(page, "Down Enter Enter");
    await waitFor(page, "the form", (s) => s.screen.includes("UNIT:"));
    await new Promise((r) => setTimeout(r, 200));
    await screenshot(page, o, "form");

    await typeWords(page, "C-c");
    await waitFor(page, "the end", ended);
  } finally {
    await page.close();
  }
}

// ---------------------------------------------------------------------------------------------

function same(what, got, want) {
  assert.equal(got.status, want.status, `${what}: exit status (messages ${JSON.stringify(got.err)})`);
  assert.equal(got.err, want.err, `${what}: the messages`);
  assert.ok(Buffer.compare(Buffer.from(got.bytes), want.bytes) === 0,
    `${what}: the file written differs from the Linux program's`);
}

async function main() {
  const o = options();
  fs.rmSync(o.work, {recursive: true, force: true});
  fs.mkdirSync(o.work, {recursive: true});
  if (o.screenshots) fs.mkdirSync(o.screenshots, {recursive: true});
  const samplePath = path.join(o.work, "sample.sav");
  childProcess.execFileSync(path.join(o.linux, "tools/mksave"), [samplePath]);
  const sample = fs.readFileSync(samplePath);

  const browser = await launch(o.work);
  const {check, done} = checks(o.only);

  const server = await serve(path.dirname(path.resolve(o.page)));
  const served = `http://127.0.0.1:${server.address().port}/${path.basename(o.page)}`;
  const servedPage = await browser.newPage();
  await servedPage.goto(served);
  try {
    for (const [name, words] of Object.entries(EDITS)) {
      const linux = linuxEdit(o, sample, words, path.join(o.work, "linux", name));
      if (name !== "ctrl_c") assert.notDeepEqual(linux.bytes, sample, `${name} changes the file`);
      await check(`${name}: downloaded from the page opened from disk`, async () => {
        same(name, await pageDownloadEdit(browser, o, sample, words,
          path.join(o.work, "download", name)), linux);
      });
      await check(`${name}: written back through a handle, page on 127.0.0.1`, async () => {
        same(name, await storedEdit(servedPage, sample, words), linux);
      });
    }

    await check("the backup of the original is downloaded before the saved file", async () => {
      const page = await browser.newPage();
      await page.goto(`file://${path.resolve(o.page)}`);
      const downloads = path.join(o.work, "backup", "downloads");
      await downloadsTo(page, downloads);
      await page.click("#keep-original");
      const game = path.join(o.work, "backup", "GAME.SAV");
      fs.writeFileSync(game, sample);
      await openByInput(page, game);
      await waitFor(page, "the civ screen", civScreen);
      await typeWords(page, EDITS.delete);
      const s = await waitFor(page, "the end", ended);
      assert.deepEqual(s.saved.map((d) => d.name), ["GAME.SAV.bak", "GAME.SAV"]);
      assert.deepEqual(await downloaded(downloads, "GAME.SAV.bak"), sample);
      const linux = linuxEdit(o, sample, EDITS.delete, path.join(o.work, "linux", "backup"));
      assert.deepEqual(await downloaded(downloads, "GAME.SAV"), linux.bytes);
      await page.close();
    });

    for (const [name, bytes] of [["short", sample.subarray(0, 1000)], ["empty", Buffer.alloc(0)]]) {
      await check(`a ${name} file is refused with the Linux program's message`, async () => {
        const linux = linuxOpen(o, bytes, path.join(o.work, "linux", name));
        const page = await browser.newPage();
        await page.goto(`file://${path.resolve(o.page)}`);
        const folder = path.join(o.work, name);
        fs.mkdirSync(folder, {recursive: true});
        fs.writeFileSync(path.join(folder, "GAME.SAV"), bytes);
        await openByInput(page, path.join(folder, "GAME.SAV"));
        const s = await waitFor(page, "the refusal", ended);
        assert.equal(s.status, linux.status);
        assert.ok(linux.err.length > 0);
        assert.equal(s.messages, linux.err);
        assert.deepEqual(s.saved, []);
        const shown = await page.$eval("#messages", (e) => e.textContent);
        assert.equal(shown, linux.err, "the message on the page");
        await page.close();
      });
    }

    await check("a 200 MB file: written into in place, as the Linux program does", async () => {
      const large = Buffer.alloc(200 << 20);
      sample.copy(large);
      const folder = path.join(o.work, "large");
      const linux = linuxEdit(o, large, EDITS.delete, path.join(o.work, "linux", "large"));
      const got = await pageDownloadEdit(browser, o, large, EDITS.delete, folder);
      same("200 MB", got, linux);
      fs.rmSync(folder, {recursive: true, force: true});
      fs.rmSync(path.join(o.work, "linux", "large"), {recursive: true, force: true});
    });

    await check("a file changed since it was opened: nothing written, F10 again writes", async () => {
      const page = servedPage;
      await openStored(page, sample);
      await waitFor(page, "the civ screen", civScreen);
      await typeWords(page, "Down Enter Enter F1 F4");
      await waitFor(page, "the civ screen after the delete", (s) => s.screen.includes(TITLE));
      // Another program changes a byte the save does not write.
      const changed = Buffer.from(sample);
      changed[100] ^= 0xff;
      await page.evaluate(async (at, value) => {
        const root = await navigator.storage.getDirectory();
        const handle = await root.getFileHandle("GAME.SAV");
        const w = await handle.createWritable({keepExistingData: true});
        await w.write({type: "write", position: at, data: new Uint8Array([value])});
        await w.close();
      }, 100, changed[100]);
      await typeWords(page, "F10");
      await waitFor(page, "the changed-on-disk note", (s) => /changed/i.test(s.screen));
      assert.equal((await state(page)).phase, "editing");
      assert.deepEqual(await stored(page), changed, "nothing written at the first F10");
      await typeWords(page, "F10");
      const s = await waitFor(page, "the end", ended);
      assert.equal(s.status, 0);
      const linux = linuxEdit(o, changed, EDITS.delete, path.join(o.work, "linux", "changed"));
      assert.deepEqual(await stored(page), linux.bytes, "the second F10 writes over the change");
    });

    await check("the pictures: the PC palette and all of the 80 x 50 map", async () => {
      await pictures(browser, o, sample);
    });
  } finally {
    server.close();
    await browser.close();
  }
  process.exit(done());
}

main().catch((error) => {
  console.log(`FAILED: ${error.stack}`);
  process.exit(1);
});
