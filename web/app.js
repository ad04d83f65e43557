// The Vexa lab page: the program picker, the terminal, the lab board panel and the files.
//
// Each run creates a fresh instance of the program's WebAssembly module. The platform layer's
// browser host (platform/host/web) talks to this page through callbacks on the module object:
// vexaTerminal (bytes for the terminal), vexaDisplay (display output as the program wrote it),
// vexaInput (bytes the terminal sent, taken by the program) and vexaWake (set while the
// program waits for input). The board panel reads and changes the program's board through the
// functions the module exports (vexa_board_*, platform/host/web).
"use strict";

// The page's programs, as the build lists them in programs.json: name -> its row (title, the
// picker's label in `page`, `port` for the board programs, `standalone` for those that read
// standard input with the C library).
const PROGRAMS = {};
// The LEDs' names where a program gives them: GATELAB's LED byte is D C B A W X Y Z from bit 7
// down to bit 0.
const LED_NAMES = { gatelab: ["Z", "Y", "X", "W", "A", "B", "C", "D"] };

const HOME = "/lab";  // the programs' working folder, holding the files

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();

// ---- files: kept in IndexedDB, copied into each run's file system and back ----

const files = new Map();  // name -> Uint8Array
let database = null;

function openDatabase() {
  return new Promise((resolve) => {
    let request;
    try {
      request = indexedDB.open("vexalab", 1);
    } catch (e) {
      resolve(null);
      return;
    }
    request.onupgradeneeded = () => {
      request.result.createObjectStore("files");
      request.result.createObjectStore("settings");
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => resolve(null);  // private windows may refuse: files last a visit
  });
}

function storeRequest(storeName, mode, act) {
  if (!database) return Promise.resolve(undefined);
  return new Promise((resolve, reject) => {
    const tx = database.transaction(storeName, mode);
    const result = act(tx.objectStore(storeName));
    tx.oncomplete = () => resolve(result && result.result);
    tx.onerror = () => reject(tx.error);
  });
}

async function loadFiles() {
  database = await openDatabase();
  if (database) {
    await new Promise((resolve) => {
      const tx = database.transaction("files", "readonly");
      const cursor = tx.objectStore("files").openCursor();
      cursor.onsuccess = () => {
        const c = cursor.result;
        if (!c) return;
        files.set(String(c.key), new Uint8Array(c.value));
        c.continue();
      };
      tx.oncomplete = resolve;
      tx.onerror = resolve;
    });
  }
  // The examples come with the first visit; deleted ones stay deleted.
  const seeded = await storeRequest("settings", "readonly", (s) => s.get("seeded"));
  if (!seeded) {
    try {
      const list = await (await fetch("examples/index.json")).json();
      for (const name of list) {
        if (files.has(name)) continue;
        const data = new Uint8Array(await (await fetch("examples/" + name)).arrayBuffer());
        await saveFile(name, data);
      }
      await storeRequest("settings", "readwrite", (s) => s.put(true, "seeded"));
    } catch (e) {
      console.warn("examples not loaded:", e);
    }
  }
  showFiles();
}

async function saveFile(name, data) {
  files.set(name, data);
  await storeRequest("files", "readwrite", (s) => s.put(data, name));
}

async function deleteFile(name) {
  files.delete(name);
  await storeRequest("files", "readwrite", (s) => s.delete(name));
  showFiles();
}

function sameBytes(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// Takes what the program wrote in its folder into the store.
function collectFiles(mod) {
  let changed = false;
  let names = [];
  try {
    names = mod.FS.readdir(HOME);
  } catch (e) {
    return;
  }
  for (const name of names) {
    if (name === "." || name === "..") continue;
    const path = HOME + "/" + name;
    try {
      if (!mod.FS.isFile(mod.FS.stat(path).mode)) continue;
      const data = mod.FS.readFile(path);
      if (!sameBytes(files.get(name), data)) {
        saveFile(name, data);
        changed = true;
      }
    } catch (e) {
      // a file that vanished meanwhile
    }
  }
  if (changed) showFiles();
}

function download(name) {
  const blob = new Blob([files.get(name)], { type: "application/octet-stream" });
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function showFiles() {
  const list = $("file-list");
  list.replaceChildren();
  const names = [...files.keys()].sort();
  if (names.length === 0) {
    const li = document.createElement("li");
    li.textContent = "(no files)";
    list.appendChild(li);
  }
  for (const name of names) {
    const li = document.createElement("li");
    const label = document.createElement("span");
    label.textContent = `${name} (${files.get(name).length} bytes)`;
    const get = document.createElement("button");
    get.textContent = "Download";
    get.onclick = () => download(name);
    const del = document.createElement("button");
    del.textContent = "Delete";
    del.disabled = Boolean(running && !running.ended);  // the run has its own copy
    del.onclick = () => deleteFile(name);
    li.append(label, get, del);
    list.appendChild(li);
  }
}

// Names as DOS programs can open them: no folders, no spaces.
function fileNameFor(name) {
  return name.replace(/[\\/:*?"<>| ]+/g, "_");
}

async function upload(fileList) {
  for (const file of fileList) {
    await saveFile(fileNameFor(file.name), new Uint8Array(await file.arrayBuffer()));
  }
  showFiles();
}

// ---- the terminal ----

// The CGA palette, for the 16 colours a program may name through the terminal's own colours.
const CGA = ["#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa",
             "#aaaaaa", "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff",
             "#55ffff", "#ffffff"];
const term = new Terminal({
  cols: 80,
  rows: 25,
  scrollback: 1000,
  fontFamily: "'DejaVu Sans Mono', 'Liberation Mono', 'Courier New', monospace",
  fontSize: 16,
  cursorBlink: true,
  theme: {
    foreground: CGA[7], background: CGA[0], cursor: CGA[7],
    black: CGA[0], red: CGA[1], green: CGA[2], yellow: CGA[3], blue: CGA[4],
    magenta: CGA[5], cyan: CGA[6], white: CGA[7], brightBlack: CGA[8], brightRed: CGA[9],
    brightGreen: CGA[10], brightYellow: CGA[11], brightBlue: CGA[12],
    brightMagenta: CGA[13], brightCyan: CGA[14], brightWhite: CGA[15],
  },
});
term.open($("terminal"));

function sendToProgram(bytes) {
  if (!running || running.ended) return;
  if (running.tty) {
    running.tty.type(bytes);
    return;
  }
  const queue = running.mod.vexaInput;
  for (const b of bytes) queue.push(b);
  const wake = running.mod.vexaWake;
  if (wake) wake();
}

// The terminal's own line editing for a program that reads standard input with the C library
// (BITSEL, TRUTHTAB), as a Linux terminal in its usual mode gives it: typed characters are
// echoed, Backspace and Ctrl-U edit the line, Enter hands it over, Ctrl-D at the start of a
// line is the end of input and Ctrl-C interrupts the program (status 130).
class LineDiscipline {
  constructor(echo) {
    this.echo = echo;
    this.line = [];      // the line being typed
    this.ready = [];     // handed-over lines (Uint8Array), null for an end of input
    this.reader = null;  // a read waiting: { capacity, deliver }
    this.interrupted = false;
    this.inEscape = false;
  }

  type(bytes) {
    for (const b of bytes) this.key(b);
    this.serve();
  }

  key(b) {
    if (this.inEscape) {
      // Cursor and function keys have no meaning in a typed line: their sequences are dropped.
      if ((b >= 0x40 && b <= 0x7e && b !== 0x5b && b !== 0x4f) || b === 0x1b) this.inEscape = false;
      return;
    }
    if (b === 0x1b) {
      this.inEscape = true;
    } else if (b === 0x0d || b === 0x0a) {
      this.echo("\r\n");
      this.line.push(0x0a);
      this.handOver();
    } else if (b === 0x7f || b === 0x08) {
      this.eraseCharacter();
    } else if (b === 0x15) {
      while (this.line.length > 0) this.eraseCharacter();
    } else if (b === 0x04) {
      if (this.line.length === 0) this.ready.push(null);
      else this.handOver();
    } else if (b === 0x03) {
      this.echo("^C\r\n");
      this.line = [];
      this.interrupted = true;
    } else if (b >= 0x20 || b === 0x09) {
      this.line.push(b);
      this.echo(new Uint8Array([b]));
    }
  }

  eraseCharacter() {
    if (this.line.length === 0) return;
    // One character of UTF-8: its continuation bytes and its first byte.
    while (this.line.length > 1 && (this.line[this.line.length - 1] & 0xc0) === 0x80)
      this.line.pop();
    this.line.pop();
    this.echo("\b \b");
  }

  handOver() {
    this.ready.push(new Uint8Array(this.line));
    this.line = [];
  }

  read(capacity, deliver) {
    this.reader = { capacity, deliver };
    this.serve();
  }

  serve() {
    if (!this.reader) return;
    const { capacity, deliver } = this.reader;
    if (this.interrupted) {
      this.reader = null;
      deliver("interrupt");
      return;
    }
    if (this.ready.length === 0) return;
    this.reader = null;
    const first = this.ready[0];
    if (first === null) {
      this.ready.shift();
      deliver(new Uint8Array(0));
    } else if (first.length <= capacity) {
      this.ready.shift();
      deliver(first);
    } else {
      this.ready[0] = first.subarray(capacity);
      deliver(first.subarray(0, capacity));
    }
  }

  waiting() {
    return this.reader !== null && this.ready.length === 0;
  }
}

term.onData((data) => sendToProgram(encoder.encode(data)));
term.onBinary((data) => sendToProgram(Array.from(data, (c) => c.charCodeAt(0) & 0xff)));

// ---- the lab board panel ----

// The panel's board: the switches as the panel set them, and the registers as the program's
// module last read them (a new board's until a program has one).
const board = {
  port: 1,
  switches: 0,  // bit s = switch s closed
  data: 0x00, status: 0xff, control: 0x00,
};
const ledElements = [];
const switchElements = [];

function buildPanel() {
  const leds = $("leds");
  for (let bit = 7; bit >= 0; --bit) {
    const led = document.createElement("div");
    led.className = "led";
    led.dataset.bit = String(bit);
    led.innerHTML = `<span class="name"></span><span class="lamp"></span><span>${bit}</span>`;
    led.title = `LED ${bit}`;
    leds.appendChild(led);
    ledElements[bit] = led;
  }
  const switches = $("switches");
  for (let s = 3; s >= 0; --s) {
    const letter = "ABCD"[s];
    const button = document.createElement("button");
    button.type = "button";
    button.className = "switch";
    button.dataset.switch = letter;
    button.onclick = () => flipSwitch(s);
    switches.appendChild(button);
    switchElements[s] = button;
  }
  $("board").addEventListener("keydown", (e) => {
    const s = "abcd".indexOf(e.key.toLowerCase());
    if (s >= 0 && !e.ctrlKey && !e.altKey && !e.metaKey) {
      flipSwitch(s);
      e.preventDefault();
    }
  });
}

// The module of the last run that had a board: its board stays readable after the run.
function boardModule() {
  return running && running.hasBoard ? running.mod : null;
}

function flipSwitch(s) {
  board.switches ^= 1 << s;
  const mod = boardModule();
  if (mod) mod._vexa_board_set_switches(board.port, board.switches);
  showBoard();
}

function hex(b) {
  return b.toString(16).toUpperCase().padStart(2, "0");
}

let lastShown = "";

function showBoard() {
  const mod = boardModule();
  if (mod) {
    board.data = mod._vexa_board_data(board.port);
    board.status = mod._vexa_board_status(board.port);
    board.control = mod._vexa_board_control(board.port);
  }
  const names = running && LED_NAMES[running.program];
  // The panel is drawn anew only when something on it changed: it follows the board at every
  // frame, and a frame that changes nothing leaves the browser's time to the program.
  const shown = [board.data, board.status, board.control, board.switches, board.port,
                 names ? names.join("") : ""].join();
  if (shown === lastShown) return;
  lastShown = shown;
  for (let bit = 0; bit < 8; ++bit) {
    const led = ledElements[bit];
    led.classList.toggle("lit", (board.data >> bit & 1) === 1);
    led.querySelector(".name").textContent = names ? names[bit] : "";
  }
  for (let s = 0; s < 4; ++s) {
    const closed = (board.switches >> s & 1) === 1;
    const el = switchElements[s];
    el.classList.toggle("closed", closed);
    el.innerHTML = `${"ABCD"[s]} ${closed ? "ON" : "OFF"}<small>key ${"ABCD"[s]}</small>`;
    el.setAttribute("aria-pressed", String(closed));
  }
  for (const [name, value] of [["data", board.data], ["status", board.status],
                               ["control", board.control]]) {
    $("reg-" + name).textContent = hex(value);
    $("bits-" + name).textContent = value.toString(2).padStart(8, "0");
  }
  $("board-port").textContent = "LPT" + board.port;
}

// ---- running a program ----

let running = null;  // { program, mod, hasBoard, display: [], ended, status }
const factories = {};

function loadFactory(program) {
  if (factories[program]) return Promise.resolve(factories[program]);
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = `programs/${program}.js`;
    script.onload = () => resolve(factories[program] = window["vexa_" + program]);
    script.onerror = () => reject(new Error(`programs/${program}.js could not be loaded`));
    document.head.appendChild(script);
  });
}

function setStatus(text, ended) {
  const status = $("status");
  status.textContent = text;
  status.classList.toggle("ended", Boolean(ended));
}

function setPickerEnabled(enabled) {
  $("program").disabled = !enabled;
  $("port").disabled = !enabled || !PROGRAMS[$("program").value].port;
  $("run").disabled = !enabled;
  $("stop").disabled = enabled;
  showFiles();
}

function statusMeaning(status) {
  if (status === 0) return "";
  if (status === 130) return " (break)";
  if (status === "crash") return "";
  return "";
}

function finish(run, status) {
  if (run.ended) return;
  run.ended = true;
  run.status = status;
  clearInterval(run.syncTimer);
  collectFiles(run.mod);
  showBoard();
  const title = PROGRAMS[run.program].title;
  if (status === "crash") {
    setStatus(`${title} stopped: ${run.crash}`, true);
  } else {
    setStatus(`${title} ended with exit status ${status}${statusMeaning(status)}`, true);
  }
  setPickerEnabled(true);
  $("program").focus();
}

// Terminal output of a stdio program: a line feed also returns the carriage, as a terminal in
// its usual mode does.
// Standard output (recorded as display output) or standard error of a stdio program.
function stdioWriter(run, record) {
  return (c) => {
    if (c === null || c === undefined) return;
    if (run.ended) return;
    const b = c & 0xff;
    if (record) run.display.push(new Uint8Array([b]));
    term.write(b === 10 ? "\r\n" : new Uint8Array([b]));
  };
}

async function runProgram(program, portArgument) {
  if (running && !running.ended) return null;
  const info = PROGRAMS[program];
  const args = info.port && portArgument ? [portArgument] : [];
  const port = info.port && portArgument ? Number(portArgument[3]) : 1;
  board.port = port;
  term.reset();
  const run = { program, mod: null, hasBoard: false, display: [], ended: false, status: null,
                tty: info.standalone ? new LineDiscipline((text) => term.write(text)) : null };
  running = run;
  setPickerEnabled(false);
  setStatus(`${info.title} is starting...`);
  showBoard();
  let factory;
  try {
    factory = await loadFactory(program);
  } catch (e) {
    run.crash = e.message;
    finish(run, "crash");
    return run;
  }
  const mod = {
    arguments: args,
    thisProgram: program,
    vexaInput: [],
    vexaWake: null,
    vexaTerminal: (bytes) => term.write(bytes),
    vexaDisplay: (bytes) => run.display.push(bytes),
    vexaReadStdin: run.tty ? (capacity, deliver) => run.tty.read(capacity, deliver) : undefined,
    locateFile: (path) => "programs/" + path,
    print: () => {},
    printErr: () => {},
    preRun: [(m) => {
      m.FS.init(() => null, stdioWriter(run, true), stdioWriter(run, false));
      m.FS.mkdir(HOME);
      for (const [name, data] of files) m.FS.writeFile(HOME + "/" + name, data);
      m.FS.chdir(HOME);
    }],
    onRuntimeInitialized: () => {
      // The page's board stands behind the chosen port, with the switches as they were.
      if (!mod._vexa_board_plug) return;
      mod._vexa_board_set_switches(port, board.switches);
      mod._vexa_board_plug(port, 1);
      run.hasBoard = true;
    },
    onExit: (status) => finish(run, status),
    onAbort: (what) => {
      run.crash = String(what);
      finish(run, "crash");
    },
  };
  run.mod = mod;
  setStatus(`${info.title} is running`);
  try {
    await factory(mod);
  } catch (e) {
    if (!run.ended) {
      run.crash = String(e && e.message || e);
      finish(run, "crash");
    }
  }
  // Files a program writes are kept even if the page is closed during the run.
  run.syncTimer = setInterval(() => collectFiles(mod), 2000);
  if (run.ended) clearInterval(run.syncTimer);
  term.focus();
  return run;
}

function stopProgram() {
  if (!running || running.ended) return;
  if (running.mod._vexa_interrupt) {
    running.mod._vexa_interrupt();
  } else {
    sendToProgram([3]);  // a stdio program takes Ctrl-C as its terminal does
  }
}

// The panel follows the program's board at every frame.
function animate() {
  if (running && !running.ended && running.hasBoard) showBoard();
  requestAnimationFrame(animate);
}

// ---- the page ----

$("picker").addEventListener("submit", (e) => {
  e.preventDefault();
  runProgram($("program").value, $("port").value);
});
$("program").addEventListener("change", () => setPickerEnabled(true));
$("stop").addEventListener("click", () => {
  stopProgram();
  term.focus();
});
$("upload").addEventListener("change", (e) => {
  upload(e.target.files);
  e.target.value = "";
});

// A program that ends while it waits (at a key, a tick) ends by an ExitStatus thrown from the
// wait's callback; its status went to onExit already, so it is no error of the page.
const isExit = (e) => e && e.name === "ExitStatus";
window.addEventListener("unhandledrejection", (e) => { if (isExit(e.reason)) e.preventDefault(); });
window.addEventListener("error", (e) => { if (isExit(e.error)) e.preventDefault(); });

// Offline use: the service worker keeps the site's files (it needs a secure origin: https, or
// the loopback address of make web-serve).
const offlineReady = "serviceWorker" in navigator
  ? navigator.serviceWorker.register("sw.js").then(() => navigator.serviceWorker.ready)
      .then(() => true, () => false)
  : Promise.resolve(false);

// The picker's programs, in the order of the build's list.
async function loadPrograms() {
  const response = await fetch("programs.json");
  if (!response.ok) throw new Error(`programs.json could not be loaded (${response.status})`);
  for (const row of await response.json()) {
    if (row.page === null) continue;
    PROGRAMS[row.name] = row;
    const option = document.createElement("option");
    option.value = row.name;
    option.textContent = `${row.title} \u2014 ${row.page}`;
    $("program").append(option);
  }
  setPickerEnabled(true);
}

buildPanel();
showBoard();
requestAnimationFrame(animate);
const programsLoaded = loadPrograms().catch((error) => setStatus(error.message, true));
const filesLoaded = loadFiles();

// For the browser tests and the curious: the page's state, without reaching into the terminal.
window.vexaPage = {
  programsLoaded,
  filesLoaded,
  offlineReady,
  run: (program, port) => runProgram(program, port || ""),
  state: () => (!running ? "idle" : running.ended ? "ended" : "running"),
  exitStatus: () => running && running.status,
  // False while the program is still loading (a run without its module yet).
  waitingForInput: () => Boolean(running && !running.ended &&
    (running.tty ? running.tty.waiting()
                 : running.mod && running.mod.vexaWake && running.mod.vexaInput.length === 0)),
  // Display output so far, one character per byte.
  displayText: () => {
    if (!running) return "";
    let text = "";
    for (const chunk of running.display) {
      for (let i = 0; i < chunk.length; i += 4096)
        text += String.fromCharCode.apply(null, chunk.subarray(i, i + 4096));
    }
    return text;
  },
  board: () => ({ ...board }),
  flipSwitch,
  stop: stopProgram,
  files: () => [...files.keys()].sort(),
  fileText: (name) => files.has(name) ? String.fromCharCode(...files.get(name)) : null,
  // The terminal's visible cells: character, foreground and background (24-bit colour, or -1
  // for the terminal's default colour).
  screen: () => {
    const buffer = term.buffer.active;
    const rows = [];
    for (let y = 0; y < term.rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      const cells = [];
      for (let x = 0; x < term.cols; ++x) {
        const cell = line.getCell(x);
        const colour = (isDefault, isRGB, value) => isDefault ? -1 : isRGB ? value : -2 - value;
        let fg = colour(cell.isFgDefault(), cell.isFgRGB(), cell.getFgColor());
        let bg = colour(cell.isBgDefault(), cell.isBgRGB(), cell.getBgColor());
        if (cell.isInverse()) [fg, bg] = [bg, fg];
        cells.push([cell.getChars() || " ", fg, bg]);
      }
      rows.push(cells);
    }
    return rows;
  },
  cursor: () => ({ row: term.buffer.active.cursorY, column: term.buffer.active.cursorX }),
};
