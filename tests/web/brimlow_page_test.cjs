// brimlow's page in headless Chromium against the Linux program: for each case the replies are
// typed into the page's terminal and into build/gcc/patcher/brimlow on a pseudo-terminal
// (pty_run.py), and the page must give the file the Linux program leaves (as a download, or
// nothing where it writes nothing), write the same bytes on its terminal, show the same text
// and end with the same exit status.
//
//   node brimlow_page_test.cjs --page build/web/brimlow.html --linux build/gcc --work DIR
//
// Exit status 77 (skipped) only when the browser cannot start.
"use strict";

const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const {options, launch, downloadsTo, downloaded, waitFor: pageWaitFor, checks} =
  require("./browser.cjs");

const PROMPT = "How many balls (1-9 or 0 for infinite)? ";
const HIT_ANY_KEY = "Hit any key to return to system";
const KEY_PAUSE_MS = 500; // longer than brimlow's pause before it drops the keys typed

// A config.pin of the game's length, none of whose bytes is a ball count.
const GAME_FILE = Buffer.from(Array.from({length: 40}, (_, i) => 0x80 + i));
// The config.pin given (null: none), the replies typed ("\r" Enter, "\x7f" Backspace, "\x03"
// Ctrl-C), and the key for "Hit any key" after an error report.
const CASES = [
  {name: "no config.pin: the new one", file: null, replies: ["5\r"]},
  {name: "an existing config.pin edited", file: GAME_FILE, replies: ["9.99\r"]},
  {name: "a short config.pin extended", file: Buffer.from([1, 2, 3, 4, 5]), replies: ["3\r"]},
  {name: "a reply with a comma, Redo from start, then a count", file: GAME_FILE,
    replies: ["3,4\r", "7\r"]},
  {name: "a reply out of range, edited with Backspace", file: GAME_FILE, replies: ["12\x7f0\r"]},
  {name: "an overflow: the report and a key, nothing written", file: GAME_FILE,
    replies: ["1E39\r"], key: "x"},
  {name: "Ctrl-C: *Break* and a key, no new file", file: null, replies: ["4\x03"], key: "x"},
];

function linuxRun(o, c, folder) {
  fs.rmSync(folder, {recursive: true, force: true});
  fs.mkdirSync(folder, {recursive: true});
  const file = path.join(folder, "config.pin");
  if (c.file) fs.writeFileSync(file, c.file);
  const args = [path.join(__dirname, "pty_run.py"), path.join(o.linux, "patcher/brimlow"), folder,
    JSON.stringify(c.replies), ...(c.key ? [c.key] : [])];
  const r = JSON.parse(childProcess.execFileSync("python3", args).toString());
  return {status: r.status, output: r.output,
    bytes: fs.existsSync(file) ? fs.readFileSync(file) : null};
}

// The screen a terminal shows for brimlow's output: it clears the screen first, then writes
// text, CR LF and BS SP BS only.
function screenOf(output) {
  const CLEAR = "\x1b[H\x1b[2J";
  assert.ok(output.startsWith(CLEAR), "the screen is cleared first");
  const rows = [[]];
  let x = 0;
  for (const ch of output.slice(CLEAR.length)) {
    if (ch === "\r") x = 0;
    else if (ch === "\n") rows.push([]);
    else if (ch === "\b") x = Math.max(0, x - 1);
    else rows[rows.length - 1][x++] = ch;
  }
  return trimmed(rows.map((r) => Array.from(r, (ch) => ch || " ").join("")).join("\n"));
}

const trimmed = (screen) => screen.split("\n").map((r) => r.trimEnd()).join("\n").trimEnd();

const waitFor = (page, what, test, ms) => pageWaitFor(page, "brimlow", what, test, ms);

async function type(page, text) {
  const named = {"\r": "Enter", "\x7f": "Backspace"};
  for (const ch of text) {
    if (named[ch]) {
      await page.keyboard.press(named[ch]);
    } else if (ch === "\x03") {
      await page.keyboard.down("Control");
      await page.keyboard.press("KeyC");
      await page.keyboard.up("Control");
    } else {
      await page.keyboard.type(ch);
    }
  }
}

const prompts = (s) => s.output.split(PROMPT).length - 1;

async function pageRun(browser, o, c, folder) {
  const page = await browser.newPage();
  try {
    await page.goto(`file://${o.page}`);
    const downloads = path.join(folder, "downloads");
    await downloadsTo(page, downloads);
    if (c.file) {
      const file = path.join(folder, "config.pin");
      fs.writeFileSync(file, c.file);
      await (await page.$("#file-input")).uploadFile(file);
    } else {
      await page.click("#new-button");
    }
    for (const [i, reply] of c.replies.entries()) {
      await waitFor(page, `question ${i + 1}`, (s) => prompts(s) > i);
      await type(page, reply);
    }
    if (c.key) {
      await waitFor(page, "Hit any key", (s) => s.output.includes(HIT_ANY_KEY));
      await new Promise((r) => setTimeout(r, KEY_PAUSE_MS));
      await type(page, c.key);
    }
    let s = await waitFor(page, "the end of the run", (s) => s.phase === "ended");
    // The widget draws what it is given a little later, on its own time: the screen is read
    // once it has drawn all that the program wrote.
    await page.evaluate(() => window.brimlow.drawn());
    s = await waitFor(page, "the screen", () => true);
    const bytes = s.saved.length ? await downloaded(downloads, "config.pin") : c.file;
    const status = await page.$eval("#status", (e) => e.textContent);
    return {...s, bytes, statusLine: status, files: fs.readdirSync(downloads)};
  } finally {
    await page.close();
  }
}

async function main() {
  const o = options("brimlow_page_test.cjs", ["page", "linux", "work"]);
  if (!fs.existsSync(path.join(o.linux, "patcher/brimlow"))) {
    throw new Error(`brimlow_page_test.cjs: no patcher/brimlow in ${o.linux}: build the gcc preset first`);
  }
  fs.rmSync(o.work, {recursive: true, force: true});
  fs.mkdirSync(o.work, {recursive: true});
  const browser = await launch(o.work);
  const {check, done} = checks(o.only);
  try {
    for (const [i, c] of CASES.entries()) {
      await check(c.name, async () => {
        const linux = linuxRun(o, c, path.join(o.work, `linux-${i}`));
        const got = await pageRun(browser, o, c, path.join(o.work, `page-${i}`));
        assert.equal(got.status, linux.status, "exit status");
        assert.equal(got.output, linux.output, "the bytes written on the terminal");
        assert.equal(trimmed(got.screen), screenOf(linux.output), "the text on the screen");
        assert.equal(got.messages, "");
        if (linux.status === 0) {
          assert.ok(Buffer.compare(got.bytes, linux.bytes) === 0,
            `the file given: ${got.bytes.toString("hex")}, the Linux program's: ` +
            linux.bytes.toString("hex"));
          assert.deepEqual(got.files, ["config.pin"]);
          assert.match(got.statusLine, /offered as a download/);
        } else {
          // Nothing written: the Linux program left the file as it was, or none.
          assert.deepEqual(linux.bytes, c.file);
          assert.deepEqual(got.saved, []);
          assert.deepEqual(got.files, []);
          assert.match(got.statusLine, /Nothing written/);
        }
      });
    }
  } finally {
    await browser.close();
  }
  process.exit(done());
}

main().catch((error) => {
  console.log(`FAILED: ${error.stack}`);
  process.exit(1);
});
