// What the pages' tests share: Debian's Chromium started headless (or the exit status 77 of a
// skipped test where it cannot start), downloads into a folder, and named checks that report
// and count their failures.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const puppeteer = require("puppeteer-core");

const SKIP = 77;
const CHROMIUM = "/usr/bin/chromium";

// The command line's --NAME VALUE pairs, with the paths of `paths` made absolute; each of
// them must be given.
function options(script, paths) {
  const args = process.argv.slice(2);
  const o = {};
  for (let i = 0; i < args.length; i += 2) o[args[i].replace(/^--/, "")] = args[i + 1];
  for (const need of paths) {
    if (!o[need]) throw new Error(`${script}: --${need} is missing`);
    o[need] = path.resolve(o[need]);
  }
  return o;
}

async function launch(work) {
  try {
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      `--user-data-dir=${path.join(work, "profile")}`];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    return await puppeteer.launch({executablePath: CHROMIUM, headless: true, args,
      protocolTimeout: 120000});
  } catch (error) {
    console.log(`skipped: the browser does not start: ${error.message}`);
    process.exit(SKIP);
  }
}

async function downloadsTo(page, folder) {
  fs.rmSync(folder, {recursive: true, force: true});
  fs.mkdirSync(folder, {recursive: true});
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: folder});
}

// The file downloaded as `name` into `folder`, once it is complete.
async function downloaded(folder, name) {
  const file = path.join(folder, name);
  for (let i = 0; i < 500; i++) {
    if (fs.existsSync(file) && !fs.existsSync(`${file}.crdownload`)) return fs.readFileSync(file);
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`no download ${name} in ${folder}: ${fs.readdirSync(folder)}`);
}

// Polls the page's test hook, window[hook] (its state and the screen as text), until `test`
// holds for it, and returns what it read then; fails after `ms` with what the page showed.
async function waitFor(page, hook, what, test, ms = 20000) {
  const until = Date.now() + ms;
  for (;;) {
    const s = await page.evaluate((name) => ({...window[name].state,
      screen: window[name].screenText()}), hook);
    if (test(s)) return s;
    if (Date.now() > until) {
      throw new Error(`timed out waiting for ${what}; the page: ${JSON.stringify(s)}`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }
}

// check(name, body) runs body, unless --only WORDS leaves it out, and reports it; done()
// prints the counts and gives the exit status.
function checks(only) {
  let passed = 0;
  let failed = 0;
  return {
    async check(name, body) {
      if (only && !name.includes(only)) return;
      try {
        await body();
        passed++;
        console.log(`ok ${name}`);
      } catch (error) {
        failed++;
        console.log(`FAILED ${name}: ${error.stack}`);
      }
    },
    done() {
      console.log(`${passed} passed, ${failed} failed`);
      return failed === 0 ? 0 : 1;
    },
  };
}

module.exports = {options, launch, downloadsTo, downloaded, waitFor, checks};
