// The page around the editor: the terminal widget, the file the user chose, the keys, and the
// way the saved file goes back (into the same file where the browser lets the page write it,
// else as a download). The editor itself is the same program as at a terminal, compiled to
// WebAssembly (createTessaly); its terminal edge calls the functions of `edge` below.
"use strict";

(() => {
  // How a terminal sends the keys of the buttons; the editor's key decoder reads them as it
  // reads an xterm's.
  const KEY_BYTES = {
    F1: "\x1bOP", F2: "\x1bOQ", F3: "\x1bOR", F4: "\x1bOS", F5: "\x1b[15~", F6: "\x1b[17~",
    F7: "\x1b[18~", F8: "\x1b[19~", F9: "\x1b[20~", F10: "\x1b[21~", "Alt-A": "\x1ba",
    "Ctrl-C": "\x03",
  };
  // The keys a browser may take for itself (help, find, reload, focus, menu, Alt's menus):
  // taken from it while an edit runs, where it lets a page do so.
  const KEPT = new Set(["F1", "F3", "F5", "F6", "F10"]);
  // The largest file the page takes: it holds the file in memory twice over while it saves.
  const PAGE_LIMIT = 1 << 30;
  const WORK = "/work";
  const FONT_SIZE = webPage.FONT_SIZE;

  const $ = (id) => document.getElementById(id);
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  // What the page has done, for the user's eyes in #status and for a test's.
  const state = {
    phase: "idle", // idle, editing, ended
    status: null, // the editor's exit status
    messages: "", // what the editor said on standard error
    saved: [], // {how: "file" | "download", name} for each file written or offered
    firstFrameMs: null, // from the file chosen to the first frame drawn
    keyToFrameMs: [], // from a key given to the editor to its frame drawn
    frames: 0,
    memoryBytes: null, // the editor's memory, at its last frame
  };

  const term = webPage.terminal($("screen"));

  // The map's 50 rows in the window whole: a smaller font where the usual one would not fit.
  function fit() {
    term.options.fontSize = FONT_SIZE;
    const screen = $("screen");
    const height = screen.getBoundingClientRect().height;
    const room = window.innerHeight - 8;
    if (height > room) {
      term.options.fontSize = Math.max(6, Math.floor((FONT_SIZE * room) / height));
    }
    if (term.rows > 25) screen.scrollIntoView({block: "start"});
  }

  const say = (text, problem = false) => webPage.say($("status"), text, problem);

  // ------------------------------------------------------------------------------------------
  // Keys

  let keyBytes = []; // typed and not yet read by the editor
  let keyWaiter = null; // resolves the editor's wait when keys come
  let keyGivenAt = null; // when the editor last took keys, until its next frame is drawn

  function giveKeys(text) {
    if (state.phase !== "editing") return;
    for (const b of encoder.encode(text)) keyBytes.push(b);
    if (keyWaiter) keyWaiter();
  }
  term.onData(giveKeys);

  for (const button of document.querySelectorAll("#keys button")) {
    button.addEventListener("click", () => {
      const key = button.dataset.key;
      // Ending without saving asks once.
      if (key === "Ctrl-C" && state.phase === "editing" &&
          !window.confirm("End the edit without saving? Changes not saved are lost.")) {
        return;
      }
      giveKeys(KEY_BYTES[key]);
      term.focus();
    });
  }

  window.addEventListener("keydown", (event) => {
    if (state.phase !== "editing") return;
    const altA = event.altKey && !event.ctrlKey && event.code === "KeyA";
    if (!KEPT.has(event.key) && !altA) return;
    event.preventDefault();
    // Outside the terminal widget (a button has the focus) the key goes to the editor here.
    if (!$("screen").contains(event.target)) {
      giveKeys(KEY_BYTES[altA ? "Alt-A" : event.key]);
      term.focus();
    }
  }, true);

  window.addEventListener("beforeunload", (event) => {
    if (state.phase !== "editing") return;
    event.preventDefault();
    event.returnValue = "";
  });

  // ------------------------------------------------------------------------------------------
  // The file the user chose

  let game = null; // {name, path, handle, known: {lastModified, size}, bytes}
  let module = null; // the editor of the edit running

  const download = webPage.download;

  // The saved file into the file the user chose, or else offered as a download: 0, or the
  // errno the editor reports (EIO) when neither could be done.
  async function commit(bytes) {
    if (game.handle) {
      try {
        const writable = await game.handle.createWritable();
        await writable.write(bytes);
        await writable.close(); // the file is replaced only now, whole
        const file = await game.handle.getFile();
        game.known = {lastModified: file.lastModified, size: file.size};
        state.saved.push({how: "file", name: game.name});
        return 0;
      } catch (error) {
        say(`The browser did not let the page write into ${game.name} (${error.message}): ` +
            "the saved file is offered as a download instead.", true);
      }
    }
    try {
      download(bytes, game.name);
      state.saved.push({how: "download", name: game.name});
      return 0;
    } catch (error) {
      return 5; // EIO
    }
  }

  // The terminal edge's calls (web_terminal.cpp and web_fileops.cpp).
  const edge = {
    write(bytes) {
      const given = keyGivenAt;
      keyGivenAt = null;
      const first = state.frames++ === 0;
      if (module && module.HEAPU8) state.memoryBytes = module.HEAPU8.length;
      term.write(bytes, () => {
        const now = performance.now();
        if (first && game.chosenAt !== null) state.firstFrameMs = now - game.chosenAt;
        if (given !== null) state.keyToFrameMs.push(now - given);
      });
    },
    async readKeys(size, timeoutMs) {
      if (keyBytes.length === 0) {
        await new Promise((resolve) => {
          keyWaiter = resolve;
          if (timeoutMs >= 0) setTimeout(resolve, timeoutMs);
        });
        keyWaiter = null;
      }
      const taken = keyBytes.splice(0, size);
      if (taken.length > 0) keyGivenAt = performance.now();
      return new Uint8Array(taken);
    },
    resize(columns, rows) {
      term.resize(columns, rows);
      fit();
    },
    columns: () => term.cols,
    rows: () => term.rows,
    leave() {},
    // Brings the copy in memory up to date with the file the user chose, where the page can
    // see that file as it is now.
    async refresh(path) {
      if (!game.handle || absolute(path) !== game.path) return;
      try {
        const file = await game.handle.getFile();
        if (file.lastModified === game.known.lastModified && file.size === game.known.size) return;
        game.known = {lastModified: file.lastModified, size: file.size};
        module.FS.writeFile(game.path, new Uint8Array(await file.arrayBuffer()));
      } catch (error) {
        // Gone or unreadable: the save finds out for itself when it writes.
      }
    },
    async place(from, to) {
      if (to === game.path) return commit(module.FS.readFile(from));
      if (to.startsWith(game.path)) {
        // The backup of the original (-b): downloaded before the file is written, as
        // NAME.bak, since browsers change a download's "~" ending into "_".
        const name = `${game.name}.bak`;
        download(module.FS.readFile(from), name);
        state.saved.push({how: "download", name});
      }
      return 0;
    },
    async sync(fd) {
      const stream = module.FS.getStream(fd);
      // The writes into the file itself (a file too large to copy) are committed here.
      if (!stream || stream.path !== game.path || (stream.flags & 3) === 0) return 0;
      return commit(module.FS.readFile(game.path));
    },
  };

  function absolute(path) {
    return path.startsWith("/") ? path : `${WORK}/${path}`;
  }

  // Runs the editor with these arguments on the file in memory; its exit status, and what it
  // wrote on standard output and standard error.
  async function runEditor(args, bytes) {
    const out = [];
    const err = [];
    module = await createTessaly({
      tessalyPage: edge,
      print: (line) => out.push(line),
      printErr: (line) => err.push(line),
    });
    module.FS.mkdir(WORK);
    module.FS.writeFile(game.path, bytes);
    module.FS.chdir(WORK);
    const argv = ["tessaly", ...args];
    const pointers = argv.map((arg) => {
      const size = module.lengthBytesUTF8(arg) + 1;
      const at = module._malloc(size);
      module.stringToUTF8(arg, at, size);
      return at;
    });
    const table = module._malloc(4 * (argv.length + 1));
    pointers.forEach((at, i) => module.setValue(table + 4 * i, at, "i32"));
    module.setValue(table + 4 * argv.length, 0, "i32");
    const status = await module.ccall("main", "number", ["number", "number"],
      [argv.length, table], {async: true});
    return {status, out: out.join("\n") + (out.length ? "\n" : ""),
      err: err.join("\n") + (err.length ? "\n" : "")};
  }

  // Opens a saved game: its bytes, its name, and a handle to write it back through, if any.
  async function open(file, handle, chosenAt) {
    if (state.phase === "editing") {
      say("An edit is running: end it (F10 saves, Ctrl-C ends without saving) first.", true);
      return;
    }
    if (file.size > PAGE_LIMIT) {
      say(`${file.name} is ${file.size} bytes: too large for the page to hold ` +
          `(at most ${PAGE_LIMIT} bytes). The Linux program edits it.`, true);
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    game = {name: file.name, path: `${WORK}/${file.name}`, handle, bytes, chosenAt,
      known: {lastModified: file.lastModified, size: file.size}};
    $("list-button").disabled = false;
    $("map-button").disabled = false;
    await edit();
  }

  async function edit() {
    Object.assign(state, {phase: "editing", status: null, messages: "", saved: [],
      firstFrameMs: null, keyToFrameMs: [], frames: 0});
    keyBytes = [];
    $("messages").textContent = "";
    term.reset();
    term.resize(80, 25);
    term.focus();
    say(`Editing ${game.name}. F10 saves ` +
        (game.handle ? "into the same file." : "it as a download, under the same name."));
    const args = $("keep-original").checked ? ["-b", "--", game.name] : ["--", game.name];
    const result = await runEditor(args, game.bytes);
    state.phase = "ended";
    state.status = result.status;
    state.messages = result.err;
    $("messages").textContent = result.err;
    term.reset();
    term.resize(80, 25);
    fit();
    ended(result.status);
  }

  function ended(status) {
    const where = state.saved.filter((s) => s.name === game.name).pop();
    if (status === 0 && where && where.how === "file") {
      say(`Saved into ${game.name}.`);
    } else if (status === 0 && where) {
      say(`Saved: ${game.name} was offered as a download. Your browser puts it in its ` +
          "downloads folder; the file you opened is unchanged. Put the download in its place.");
    } else if (status === 130) {
      say(`Ended without saving: ${game.name} is unchanged.`);
    } else {
      say(`Not saved (exit status ${status}): see the message below.`, true);
    }
    game.chosenAt = null;
  }

  // --list and --map of the file chosen, shown below the screen.
  async function report(args, show) {
    if (state.phase === "editing" || !game) return;
    const result = await runEditor([...args, "--", game.name], game.bytes);
    if (result.status !== 0) {
      $("report").textContent = result.err;
      return;
    }
    show(result.out);
  }

  $("list-button").addEventListener("click", () => report(["--list", "--json"], (out) => {
    const units = JSON.parse(out);
    const table = document.createElement("table");
    const columns = units.length ? Object.keys(units[0]) : [];
    const head = table.createTHead().insertRow();
    for (const c of columns) head.appendChild(document.createElement("th")).textContent = c;
    const body = table.createTBody();
    for (const unit of units) {
      const row = body.insertRow();
      for (const c of columns) row.insertCell().textContent = unit[c] === null ? "-" : unit[c];
    }
    $("report").replaceChildren(table);
  }));
  $("map-button").addEventListener("click", () => report(["--map"], (out) => {
    const pre = document.createElement("pre");
    pre.textContent = out;
    $("report").replaceChildren(pre);
  }));

  // ------------------------------------------------------------------------------------------
  // Choosing the file: the file input, a drop, the browser's picker, or a handle given

  $("file-input").addEventListener("change", (event) => {
    const file = event.target.files[0];
    if (file) open(file, null, performance.now());
  });

  webPage.onDrop(open);

  if (window.showOpenFilePicker && window.isSecureContext) {
    const button = document.createElement("button");
    button.textContent = "Open and save back into the same file";
    button.addEventListener("click", async () => {
      try {
        const [handle] = await window.showOpenFilePicker();
        const chosenAt = performance.now();
        open(await handle.getFile(), handle, chosenAt);
      } catch (error) {
        if (error.name !== "AbortError") say(`The browser's picker failed: ${error.message}`, true);
      }
    });
    $("open").prepend(button);
  }

  // For a test, and for a page that embeds this one: open a file handle as the picker would.
  window.tessaly = {
    state,
    // The terminal's rows as text.
    screenText: () => webPage.screenText(term),
    async openHandle(handle) {
      const chosenAt = performance.now();
      return open(await handle.getFile(), handle, chosenAt);
    },
  };
})();
