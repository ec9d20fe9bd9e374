// What both pages (tessaly's and brimlow's) share: the terminal widget in the PC's colours,
// the status line, downloads, a file dropped on the page, and the screen as text for a test.
"use strict";

const webPage = (() => {
  // The PC's 16 colours, in the terminal widget's order of the ANSI colours (tessaly's
  // renderer sends 24-bit colours, so these matter only for what the widget draws of its own).
  const PC = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500",
    "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55",
    "#ffffff"];
  const THEME = {
    background: PC[0], foreground: PC[7], cursor: PC[7], cursorAccent: PC[0],
    black: PC[0], red: PC[4], green: PC[2], yellow: PC[6], blue: PC[1], magenta: PC[5],
    cyan: PC[3], white: PC[7], brightBlack: PC[8], brightRed: PC[12], brightGreen: PC[10],
    brightYellow: PC[14], brightBlue: PC[9], brightMagenta: PC[13], brightCyan: PC[11],
    brightWhite: PC[15],
  };
  const FONT_SIZE = 16;

  // An 80 x 25 terminal in `element`.
  function terminal(element) {
    const term = new Terminal({
      cols: 80, rows: 25, theme: THEME, fontSize: FONT_SIZE, lineHeight: 1, letterSpacing: 0,
      fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Consolas, Menlo, monospace',
      cursorBlink: false, scrollback: 0, allowProposedApi: false, customGlyphs: true,
      drawBoldTextInBrightColors: false,
    });
    term.open(element);
    return term;
  }

  function say(status, text, problem) {
    status.textContent = text;
    status.classList.toggle("problem", problem);
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], {type: "application/octet-stream"}));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // Calls take(file, handle) for a file dropped on the page: Chromium gives a handle of it,
  // through which the page may write it back; elsewhere the handle is null.
  function onDrop(take) {
    document.addEventListener("dragover", (event) => {
      event.preventDefault();
      document.body.classList.add("dragging");
    });
    document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
    document.addEventListener("drop", async (event) => {
      event.preventDefault();
      document.body.classList.remove("dragging");
      const droppedAt = performance.now();
      const item = event.dataTransfer.items && event.dataTransfer.items[0];
      if (item && item.getAsFileSystemHandle) {
        const handle = await item.getAsFileSystemHandle();
        if (handle && handle.kind === "file") {
          take(await handle.getFile(), handle, droppedAt);
          return;
        }
      }
      const file = event.dataTransfer.files[0];
      if (file) take(file, null, droppedAt);
    });
  }

  // The terminal's rows as text.
  function screenText(term) {
    const buffer = term.buffer.active;
    const rows = [];
    for (let y = 0; y < term.rows; y++) {
      rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
    }
    return rows.join("\n");
  }

  return {FONT_SIZE, terminal, say, download, onDrop, screenText};
})();
