// The page around brimlow: the terminal widget, the config.pin the user chose (or none), and
// the file given back as a download. brimlow itself is the same program as at a terminal,
// compiled to WebAssembly (createBrimlow); its edge calls the functions of `edge` below.
"use strict";

(() => {
  const NAME = "config.pin";
  const $ = (id) => document.getElementById(id);

  // What the page has done, for the user's eyes in #status and for a test's.
  const state = {
    phase: "idle", // idle, running, ended
    status: null, // brimlow's exit status
    output: "", // every byte brimlow wrote on the terminal, one character a byte
    messages: "", // what it said on standard error
    saved: [], // {how: "download", name} for each file offered
  };

  const term = webPage.terminal($("screen"));
  const say = (text, problem = false) => webPage.say($("status"), text, problem);

  // ------------------------------------------------------------------------------------------
  // Keys

  let keyBytes = []; // typed and not yet read by brimlow
  let keyWaiter = null; // resolves brimlow's wait when keys come

  const encoder = new TextEncoder();
  term.onData((text) => {
    if (state.phase !== "running") return;
    for (const b of encoder.encode(text)) keyBytes.push(b);
    if (keyWaiter) keyWaiter();
  });

  function keysCome() {
    return new Promise((resolve) => { keyWaiter = resolve; }).then(() => { keyWaiter = null; });
  }

  window.addEventListener("beforeunload", (event) => {
    if (state.phase !== "running") return;
    event.preventDefault();
    event.returnValue = "";
  });

  // ------------------------------------------------------------------------------------------
  // brimlow's edge (patcher/web_terminal.cpp and patcher/web_file_system.cpp)

  let chosen = null; // the bytes of the config.pin chosen, or null for none

  const edge = {
    write(bytes) {
      for (const b of bytes) state.output += String.fromCharCode(b);
      term.write(bytes);
    },
    async readKeys(size) {
      while (keyBytes.length === 0) await keysCome();
      return new Uint8Array(keyBytes.splice(0, size));
    },
    // The pause of "Hit any key", the keys typed meanwhile dropped, and the one key.
    async waitKey(pauseMs) {
      await new Promise((resolve) => setTimeout(resolve, pauseMs));
      keyBytes = [];
      while (keyBytes.length === 0) await keysCome();
      keyBytes = [];
    },
    file: () => chosen,
    // The file with the count written in, once brimlow has written it.
    async offer(bytes) {
      try {
        webPage.download(bytes, NAME);
        state.saved.push({how: "download", name: NAME});
        return 0;
      } catch (error) {
        return 5; // EIO
      }
    },
  };

  async function run(bytes, what) {
    if (state.phase === "running") {
      say("brimlow is running: answer its question first.", true);
      return;
    }
    Object.assign(state, {phase: "running", status: null, output: "", messages: "", saved: []});
    chosen = bytes;
    keyBytes = [];
    $("messages").textContent = "";
    term.reset();
    term.focus();
    say(`${what}: type the number of balls and Enter.`);
    const err = [];
    const module = await createBrimlow({brimlowPage: edge, printErr: (line) => err.push(line)});
    const status = await module.ccall("main", "number", [], [], {async: true});
    state.phase = "ended";
    state.status = status;
    state.messages = err.length ? err.join("\n") + "\n" : "";
    $("messages").textContent = state.messages;
    if (status === 0) {
      say(`Written: ${NAME} was offered as a download. Your browser puts it in its downloads ` +
          "folder; put it in the game's folder in place of the old one.");
    } else {
      say(`Nothing written (exit status ${status}): see the report on the screen.`, true);
    }
  }

  async function choose(file) {
    run(new Uint8Array(await file.arrayBuffer()), `Editing ${file.name}`);
  }

  $("file-input").addEventListener("change", (event) => {
    const file = event.target.files[0];
    if (file) choose(file);
    event.target.value = "";
  });
  $("new-button").addEventListener("click", () => run(null, `A new ${NAME}`));
  webPage.onDrop(choose);

  // For a test.
  window.brimlow = {state, screenText: () => webPage.screenText(term),
    // Resolves once the widget has drawn everything written to it so far.
    drawn: () => new Promise((resolve) => term.write("", resolve))};
})();
