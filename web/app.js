// The Vexa lab page: the program picker, the terminal, the lab board panel and the files
// (files.js keeps them).
//
// Each run creates a fresh instance of the program's WebAssembly module. The platform layer's
// browser host (platform/host/web) talks to this page through callbacks on the module object:
// vexaTerminal (bytes for the terminal), vexaDisplay (display output as the program wrote it),
// vexaInput (bytes the terminal sent, taken by the program), vexaWake (set while the
// program waits for input), and vexaTerminalBusy / vexaWhenTerminalReady (the terminal's pace,
// below). The board panel reads and changes the program's board through the
// functions the module exports (vexa_board_*, platform/host/web).
"use strict";

// The page's programs, as the build lists them in programs.json: name -> its row (title, the
// picker's label in `page`, `port` for the board programs, `standalone` for those that read
// standard input with the C library).
const PROGRAMS = {};
// The LEDs' names where a program gives them: GATELAB's LED byte is D C B A W X Y Z from bit 7
// down to bit 0.
const LED_NAMES = { gatelab: ["Z", "Y", "X", "W", "A", "B", "C", "D"] };
// What the page says beside a program whose figures need a word.
const NOTES = {
  delaycal: "TimedValue is how many rounds of DELAYCAL's loop fit in one tick of the PC's timer " +
            "(18.2 a second, the same tick as in the Linux build); it is shown as a signed number " +
            "and wraps at 65536, so 0 means 65536 or more, as on any fast machine. Each of the 91 " +
            "ticks of the delay then runs 65536 rounds, which take less than a tick: the delay " +
            "falls short of its five seconds, by more natively than here, where the rounds are " +
            "slower. A count above 0 makes the delay last about five seconds.",
};

const HOME = "/lab";  // the programs' working folder, holding the files

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();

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

// The terminal keeps its last rows in view unless the student scrolls back to read (wheel,
// scroll bar, touch): its viewport can lose its place by itself when the buffer is emptied or
// the font changes, and such a move is undone.
const scrolling = { back: false, byHand: -Infinity };
for (const kind of ["wheel", "mousedown", "touchmove"]) {
  $("terminal").addEventListener(kind, () => { scrolling.byHand = performance.now(); },
                                 { passive: true });
}
term.onKey(() => { scrolling.back = false; });

// The program's output goes to the terminal at the pace the terminal takes it: while more
// than PACE_HIGH bytes wait to be drawn, the program waits at its next turn (the browser host
// asks vexaTerminalBusy and waits for vexaWhenTerminalReady) until they are down to PACE_LOW,
// so a program that writes without end (a PUT loop, a long I) slows down instead of losing
// output, and the page stays live.
const PACE_HIGH = 256 << 10, PACE_LOW = 64 << 10;
const pace = {
  pending: 0,   // bytes handed to the terminal and not yet drawn
  waiters: [],
  write(bytes) {
    pace.pending += bytes.length;
    term.write(bytes, () => {
      pace.pending -= bytes.length;
      if (pace.pending <= PACE_LOW) pace.release();
    });
  },
  busy: () => pace.pending > PACE_HIGH,
  whenReady(resolve) {
    if (pace.busy()) pace.waiters.push(resolve);
    else resolve();
  },
  release() {
    for (const resolve of pace.waiters.splice(0)) resolve();
  },
};

// At every frame: a viewport away from the last rows is the student's doing only just after
// a scroll by hand.
function keepLastRows() {
  const buffer = term.buffer.active;
  if (buffer.viewportY >= buffer.baseY) scrolling.back = false;
  else if (performance.now() - scrolling.byHand < 1000) scrolling.back = true;
  else if (!scrolling.back) term.scrollToBottom();
}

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

// The page's three boards, LPT1 to LPT3, each with its own switches and LED byte, kept from one
// run to the next and across visits as the Linux build's virtual boards are: what the panel set
// and what a program left. Each run's module gets all three at its start.
const boards = [1, 2, 3].map(() => ({ switches: 0, data: 0 }));
let boardsSaveTimer = null;

// The panel shows one of them: the switches as the panel set them, and the registers as the
// program's module last read them (null until a module has the board).
const board = {
  port: 1,
  switches: 0,  // bit s = switch s closed
  data: 0x00, status: null, control: null,
};

function saveBoards() {
  clearTimeout(boardsSaveTimer);
  boardsSaveTimer = null;
  VexaFiles.saveSetting("boards", boards.map((b) => ({ ...b })));
}

function boardsChanged() {
  if (boardsSaveTimer === null) boardsSaveTimer = setTimeout(saveBoards, 300);
}

async function loadBoards() {
  const kept = await VexaFiles.loadSetting("boards");
  if (!Array.isArray(kept)) return;
  kept.slice(0, 3).forEach((b, i) => {
    boards[i].switches = Number(b.switches) & 0x0f;
    boards[i].data = Number(b.data) & 0xff;
  });
  showPort(board.port);
}

// The panel turns to the board of `port`.
function showPort(port) {
  board.port = port;
  board.switches = boards[port - 1].switches;
  board.data = boards[port - 1].data;
  board.status = board.control = null;
  showBoard();
}

// A new module takes the page's boards, with the chosen port's plugged in.
function giveBoards(mod, port) {
  for (let p = 1; p <= 3; ++p) {
    mod._vexa_board_set_switches(p, boards[p - 1].switches);
    if (mod._vexa_board_set_data) mod._vexa_board_set_data(p, boards[p - 1].data);
  }
  mod._vexa_board_plug(port, 1);
}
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
    // A click flips the switch and leaves the keys with the terminal, where they were.
    button.onmousedown = (e) => e.preventDefault();
    button.onclick = () => {
      flipSwitch(s);
      if (document.activeElement !== $("switches")) term.focus();
    };
    switches.appendChild(button);
    switchElements[s] = button;
  }
  // The keys A to D flip the switches only while the switches have the focus (the button
  // "Keys A to D" gives it to them); Esc gives the keys back to the terminal.
  $("switches").addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const s = "abcd".indexOf(e.key.toLowerCase());
    if (s >= 0) {
      flipSwitch(s);
      e.preventDefault();
    } else if (e.key === "Escape") {
      term.focus();
      e.preventDefault();
    }
  });
  $("switch-keys").addEventListener("click", () => $("switches").focus());
  // A click on the panel beside its buttons (the LEDs, the bytes) leaves the keys where they were.
  $("board").addEventListener("mousedown", (e) => {
    if (!e.target.closest("button")) e.preventDefault();
  });
}

// The module of the last run that had a board: its board stays readable after the run.
function boardModule() {
  return running && running.hasBoard ? running.mod : null;
}

function flipSwitch(s) {
  board.switches ^= 1 << s;
  boards[board.port - 1].switches = board.switches;
  boardsChanged();
  const mod = boardModule();
  if (mod) mod._vexa_board_set_switches(board.port, board.switches);
  showBoard();
}

function hex(b) {
  return b === null ? "--" : b.toString(16).toUpperCase().padStart(2, "0");
}

let lastShown = "";

function showBoard() {
  const mod = boardModule();
  if (mod) {
    board.data = mod._vexa_board_data(board.port);
    board.status = mod._vexa_board_status(board.port);
    board.control = mod._vexa_board_control(board.port);
    if (boards[board.port - 1].data !== board.data) {
      boards[board.port - 1].data = board.data;
      boardsChanged();
    }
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
    $("bits-" + name).textContent = value === null ? "" : value.toString(2).padStart(8, "0");
  }
  $("board-port").textContent = "LPT" + board.port;
}

// ---- running a program ----

// What the page keeps of a run's display output: the last DISPLAY_KEEP bytes (the tests read
// it; a long run would otherwise keep everything it ever printed).
const DISPLAY_KEEP = 4 << 20;

// Bytes as a string of one character per byte.
function latin1(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 4096)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 4096));
  return text;
}

class DisplayRecord {
  constructor() {
    this.chunks = [];
    this.size = 0;     // bytes in chunks
    this.dropped = 0;  // bytes no longer kept
  }

  push(bytes) {
    this.chunks.push(bytes);
    this.size += bytes.length;
    while (this.size - this.chunks[0].length >= DISPLAY_KEEP) {
      const first = this.chunks.shift();
      this.size -= first.length;
      this.dropped += first.length;
    }
  }

  text() {
    return this.chunks.map(latin1).join("");
  }
}

let running = null;  // { program, mod, hasBoard, display, ended, status }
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

const isRunning = () => Boolean(running && !running.ended);

// The board panel belongs to the programs that drive a port.
function showPanelFor(program) {
  const note = NOTES[program] || "";
  if ($("program-note").textContent !== note || $("program-note").hidden !== !note) {
    $("program-note").textContent = note;
    $("program-note").hidden = !note;
    fitTerminal();
  }
  const shown = Boolean(PROGRAMS[program] && PROGRAMS[program].port);
  if ($("board").hidden === !shown) return;
  $("board").hidden = !shown;
  fitTerminal();
}

function setPickerEnabled(enabled) {
  $("program").disabled = !enabled;
  $("port").disabled = !enabled || !PROGRAMS[$("program").value].port;
  $("extended").disabled = !enabled || $("program").value !== "vexdb";
  $("run").disabled = !enabled;
  $("stop").disabled = enabled;
  if (enabled) showPanelFor($("program").value);
  showFiles();
}

function statusMeaning(status) {
  if (status === 130) return " (break)";
  return "";
}

function finish(run, status) {
  if (run.ended) return;
  run.ended = true;
  run.status = status;
  clearTimeout(run.stopTimer);
  if (run.stopping) run.stopTook = performance.now() - run.stopping;
  pace.release();
  VexaFiles.detach();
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

// Standard output (recorded as display output) or standard error of a stdio program: a line
// feed also returns the carriage, as a terminal in its usual mode does.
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
  if (isRunning()) return null;
  const info = PROGRAMS[program];
  const args = info.port && portArgument ? [portArgument] : [];
  // VEXDB's extended mode, by the box beside the picker.
  if (program === "vexdb" && $("extended").checked) args.unshift("--extended");
  const port = info.port && portArgument ? Number(portArgument[3]) : 1;
  if (info.port) showPort(port);
  term.reset();
  const run = { program, mod: null, hasBoard: false, display: new DisplayRecord(), ended: false,
                status: null,
                tty: info.standalone ? new LineDiscipline((text) => term.write(text)) : null };
  running = run;
  setPickerEnabled(false);
  showPanelFor(program);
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
    vexaTerminal: pace.write,
    vexaTerminalBusy: pace.busy,
    vexaWhenTerminalReady: pace.whenReady,
    vexaDisplay: (bytes) => run.display.push(bytes),
    vexaReadStdin: run.tty ? (capacity, deliver) => run.tty.read(capacity, deliver) : undefined,
    locateFile: (path) => "programs/" + path,
    print: () => {},
    printErr: () => {},
    preRun: [(m) => {
      m.FS.init(() => null, stdioWriter(run, true), stdioWriter(run, false));
      m.FS.mkdir(HOME);
      m.FS.chdir(HOME);
      VexaFiles.attach(m.FS, HOME);
    }],
    onRuntimeInitialized: () => {
      // The page's board stands behind the chosen port, with the switches as they were.
      if (!mod._vexa_board_plug) return;
      giveBoards(mod, port);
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
  term.focus();
  return run;
}

// Stop ends the run. It does what Ctrl-C does; where the program goes on after that (VEXDB's
// G stops and VEXDB waits for the next command), it breaks the program, then ends it at once;
// a program that answers none of these within STOP_LIMIT_MS is ended by the page.
const STOP_STEP_MS = 50, STOP_LIMIT_MS = 180;

function interrupt(run) {
  pace.release();  // a program that waits for the terminal takes the break at once
  if (run.mod && run.mod._vexa_interrupt) {
    try {
      run.mod._vexa_interrupt();
    } catch (e) {
      if (!isExit(e)) throw e;
    }
  } else {
    sendToProgram([3]);  // a standalone program takes Ctrl-C as its terminal does
  }
}

function stopProgram() {
  if (!isRunning()) return;
  const run = running;
  if (run.stopping) return;
  run.stopping = performance.now();
  interrupt(run);
  const again = () => {
    if (run.ended) return;
    if (performance.now() - run.stopping < STOP_LIMIT_MS) {
      interrupt(run);
      run.stopTimer = setTimeout(again, STOP_STEP_MS);
    } else {
      abandon(run, "did not answer Stop and was ended by the page");
    }
  };
  run.stopTimer = setTimeout(again, STOP_STEP_MS);
}

// A run the page can no longer drive (it stopped answering, or its module failed) ends here,
// with a message; whatever its module still does later is ignored.
function abandon(run, why) {
  if (run.ended) return;
  run.crash = why;
  if (run.mod) {
    run.mod.vexaTerminal = () => {};
    run.mod.vexaDisplay = () => {};
  }
  finish(run, "crash");
}

// Runs VEXDB and has it read a command file with I, once it waits for its first command.
async function runCommandFile(name) {
  if (isRunning()) {
    notify(`End the running program first, then run ${name} with I in VEXDB.`);
    return;
  }
  $("program").value = "vexdb";
  const run = await runProgram("vexdb", $("port").value);
  const typed = () => {
    if (run.ended) return;
    if (run.mod && run.mod.vexaWake) sendToProgram(encoder.encode(`i ${name}\r`));
    else setTimeout(typed, 20);
  };
  typed();
}

// The panel follows the program's board at every frame, and the terminal keeps its last rows
// in view.
function animate() {
  if (isRunning() && running.hasBoard) showBoard();
  keepLastRows();
  requestAnimationFrame(animate);
}

// ---- notices: what the page has to say, under the picker ----

function notify(text, actions = []) {
  $("notice-text").textContent = text;
  const box = $("notice-actions");
  box.replaceChildren();
  for (const [label, act] of actions) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = label;
    button.onclick = () => {
      $("notice").hidden = true;
      act();
    };
    box.appendChild(button);
  }
  $("notice").hidden = false;
  fitTerminal();
}

$("notice-close").addEventListener("click", () => {
  $("notice").hidden = true;
  fitTerminal();
  term.focus();
});

// ---- the files panel ----

// A stored file as the run has it now, with what it wrote since the last store's turn.
function downloadFile(name) {
  VexaFiles.collect();
  const data = VexaFiles.get(name);
  if (data) download(name, data);
}

function download(name, data, type = "application/octet-stream") {
  const blob = new Blob([data], { type });
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function fileButton(text, act, title) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = text;
  if (title) button.title = title;
  button.onclick = act;
  return button;
}

function showFiles() {
  const list = $("file-list");
  list.replaceChildren();
  const names = VexaFiles.names();
  const broken = VexaFiles.brokenNames();
  if (names.length === 0 && broken.length === 0) {
    const li = document.createElement("li");
    li.textContent = "(no files)";
    list.appendChild(li);
  }
  for (const name of names) {
    const li = document.createElement("li");
    const label = document.createElement("span");
    label.className = "file-name";
    label.textContent = name + " ";
    label.title = name;
    const size = document.createElement("small");
    size.textContent = `${VexaFiles.get(name).length} bytes`;
    label.append(size);
    // The buttons keep together, on the name's line where it leaves them room, else below it.
    const buttons = document.createElement("span");
    buttons.className = "file-buttons";
    buttons.append(fileButton("Download", () => downloadFile(name)),
                   fileButton("Share", () => share(name), "A link that carries this file"),
                   fileButton("Delete", () => confirmDelete(name)));
    li.append(label, buttons);
    li.dataset.name = name;
    list.appendChild(li);
  }
  // Names that no program can open, from an older page: they can only be deleted.
  for (const name of broken) {
    const li = document.createElement("li");
    li.className = "broken";
    const label = document.createElement("span");
    label.className = "file-name";
    label.textContent = `${VexaFiles.shownName(name) || "(empty name)"}: ${VexaFiles.nameProblem(name)}`;
    li.append(label, fileButton("Delete", () => VexaFiles.remove(name)));
    list.appendChild(li);
  }
  $("restore").hidden = VexaFiles.deletedExamples().length === 0;
  showCheckChoices();
  const errors = VexaFiles.takeStoreErrors();
  if (errors.length) notify(`Not kept in this browser (is its storage full?): ${errors.join("; ")}`);
}

function confirmDelete(name) {
  if (!window.confirm(`Delete ${name}? It is gone from this browser (Export keeps a copy).`)) return;
  VexaFiles.remove(name);
}

// Stores files the student brought (upload, import); says what was refused.
function takeFiles(found, refused, from) {
  const taken = [];
  for (const [name, data] of found) {
    try {
      VexaFiles.put(name, data);
      taken.push(name);
    } catch (e) {
      refused.push([name, e.message]);
    }
  }
  const parts = [];
  if (taken.length) parts.push(`${from}: ${taken.join(", ")}.`);
  if (refused.length) {
    parts.push("Not stored: " + refused.map(([name, why]) =>
      `"${VexaFiles.shownName(name)}" (${why})`).join(", ") + ".");
  }
  if (refused.length || from !== "Uploaded") notify(parts.join(" "));
}

async function upload(chosen) {
  const found = [], refused = [];
  for (const file of chosen) {
    const problem = VexaFiles.nameProblem(file.name);
    if (problem) refused.push([file.name, problem]);
    else found.push([file.name, new Uint8Array(await file.arrayBuffer())]);
  }
  takeFiles(found, refused, "Uploaded");
}

function exportZip() {
  const stamp = new Date().toISOString().slice(0, 16).replace("T", "-").replace(":", "");
  download(`vexa-lab-files-${stamp}.zip`, VexaFiles.exportZip(), "application/zip");
}

async function importZip(file) {
  let found;
  try {
    found = VexaFiles.readZip(new Uint8Array(await file.arrayBuffer()));
  } catch (e) {
    notify(`${file.name} is not a zip that the page can read (${e.message || e}).`);
    return;
  }
  const replaced = found.files.filter(([name, data]) => VexaFiles.has(name) &&
                                      !VexaFiles.sameBytes(VexaFiles.get(name), data));
  if (replaced.length && !window.confirm(
        `The zip replaces ${replaced.length} of your files (${replaced.map(([n]) => n).join(", ")}). ` +
        "Import it?")) return;
  takeFiles(found.files, found.refused, `Imported from ${file.name}`);
}

function share(name) {
  const base = location.href.replace(/#.*$/, "");
  const made = VexaFiles.shareLink(name, base);
  if (made.error) {
    notify(`No link: ${made.error}.`);
    return;
  }
  $("share-name").textContent = name;
  $("share-link").value = made.link;
  $("share-dialog").showModal();
  $("share-link").select();
}

$("share-copy").addEventListener("click", async () => {
  const field = $("share-link");
  field.select();
  try {
    await navigator.clipboard.writeText(field.value);
  } catch (e) {
    document.execCommand("copy");
  }
});
$("share-dialog").addEventListener("close", () => term.focus());

// A link that carries a file: it is added (asking before it replaces one) and VEXDB is offered.
function openShareLink() {
  const shared = VexaFiles.readShareFragment(location.hash);
  if (!shared) return;
  history.replaceState(null, "", location.href.replace(/#.*$/, ""));
  if (shared.error) {
    notify(`The shared file was not added: ${shared.error}.`);
    return;
  }
  const { name, data } = shared;
  const old = VexaFiles.get(name);
  if (old && !VexaFiles.sameBytes(old, data) &&
      !window.confirm(`A file named ${name} is stored already. Replace it with the shared one?`)) {
    notify(`The shared ${name} was not added: yours is kept.`);
    return;
  }
  VexaFiles.put(name, data);
  notify(`The shared file ${name} (${data.length} bytes) is among your files.`,
         [[`Run it in VEXDB (I ${name})`, () => runCommandFile(name)]]);
}

// ---- the Check panel: VEXCHECK runs an exercise's cases on a stored file ----

const EXERCISES = "/exercises";  // the site's exercises, in the checking module's file system
const check = { siteExercises: [], siteFiles: [], busy: false };

async function loadExercises() {
  try {
    const names = await (await fetch("exercises/index.json")).json();
    check.siteFiles = names;
    check.siteExercises = names.filter((n) => n.endsWith(".toml"));
  } catch (e) {
    console.warn("the exercises' list was not loaded:", e);
  }
  showCheckChoices();
}

// The exercises (the site's, then the student's .toml files) and the files to check.
function showCheckChoices() {
  const fill = (select, options) => {
    const chosen = select.value;
    select.replaceChildren(...options.map(([value, label]) => {
      const option = document.createElement("option");
      option.value = value;
      option.textContent = label;
      return option;
    }));
    if (options.some(([value]) => value === chosen)) select.value = chosen;
  };
  const mine = VexaFiles.names();
  fill($("check-exercise"), [
    ...check.siteExercises.map((n) => ["site:" + n, n]),
    ...mine.filter((n) => n.endsWith(".toml")).map((n) => ["mine:" + n, `${n} (yours)`])]);
  fill($("check-file"), mine.filter((n) => !n.endsWith(".toml")).map((n) => [n, n]));
  $("check-run").disabled = check.busy || !$("check-exercise").value || !$("check-file").value;
}

function showCheckReport(lines) {
  const box = $("check-results");
  box.replaceChildren();
  for (const line of lines) box.appendChild(line);
}

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

// The report's cases, with what differed for each failed one.
function checkReportLines(report) {
  const lines = [element("p", report.summary || "", "summary")];
  for (const submission of report.submissions || []) {
    if (submission.error) lines.push(element("p", submission.error));
    const list = element("ul");
    for (const c of submission.cases || []) {
      const item = element("li", `${c.name} (${c.points} of ${c.max_points})`, c.status);
      if (c.status !== "passed" && c.message) item.appendChild(element("pre", c.message));
      list.appendChild(item);
    }
    for (const note of submission.notes || []) list.appendChild(element("li", note));
    lines.push(list);
  }
  return lines;
}

async function runCheck() {
  const [where, exercise] = $("check-exercise").value.split(/:(.*)/s);
  const file = $("check-file").value;
  if (!exercise || !file || check.busy) return;
  check.busy = true;
  VexaFiles.collect();
  showCheckChoices();
  showCheckReport([element("p", `Checking ${file} against ${exercise}...`)]);
  try {
    const site = where === "site" ? await Promise.all(check.siteFiles.map(async (name) =>
      [name, new Uint8Array(await (await fetch("exercises/" + encodeURIComponent(name))).arrayBuffer())]))
      : [];
    const factory = await loadFactory("vexcheck");
    const out = [], errors = [];
    const status = await new Promise((resolve) => {
      factory({
        // After "--" a file named like an option is still a file.
        arguments: ["--format=json", "--", where === "site" ? `${EXERCISES}/${exercise}` : exercise, file],
        locateFile: (path) => "programs/" + path,
        print: (line) => out.push(line),
        printErr: (line) => errors.push(line),
        preRun: [(m) => {
          m.FS.mkdir(EXERCISES);
          for (const [name, data] of site) m.FS.writeFile(`${EXERCISES}/${name}`, data);
          m.FS.mkdir(HOME);
          for (const name of VexaFiles.names()) m.FS.writeFile(`${HOME}/${name}`, VexaFiles.get(name));
          m.FS.chdir(HOME);
        }],
        onExit: resolve,
        onAbort: (what) => resolve(`stopped: ${what}`),
      }).catch((e) => resolve(`stopped: ${e && e.message || e}`));
    });
    // 0 and 1: passed, failed; 3: the file could not be checked, and the report says why.
    if (status === 0 || status === 1 || status === 3) {
      showCheckReport(checkReportLines(JSON.parse(out.join("\n"))));
    } else {
      showCheckReport([element("p", `VEXCHECK ${typeof status === "number" ? `ended with status ${status}` : status}`),
                       element("pre", errors.join("\n"))]);
    }
  } catch (e) {
    showCheckReport([element("p", `The check could not run: ${e.message || e}`)]);
  } finally {
    check.busy = false;
    showCheckChoices();
  }
}

$("check-run").addEventListener("click", runCheck);

async function showStorage() {
  const note = $("storage-note");
  if (!VexaFiles.stored()) {
    note.textContent = "This browser gives the page no storage (a private window?): the files " +
                       "last this visit only. Export keeps them.";
    return;
  }
  const kept = await VexaFiles.askToPersist();
  note.textContent = kept === true ? "" :
    "The browser may clear them when space runs low, and some browsers after days without a " +
    "visit: Export keeps a copy.";
}

// ---- where the keys go, and the terminal's size ----

function showFocus() {
  const at = document.activeElement;
  const onTerminal = at && $("terminal").contains(at);
  const onSwitches = at === $("switches");
  const text = onTerminal ? `Keys go to ${running ? PROGRAMS[running.program].title : "the terminal"}`
             : onSwitches ? "Keys A to D flip the switches (Esc: back to the terminal)"
             : "Keys go to the page (click the terminal to type)";
  $("focus").textContent = text;
  $("focus").className = onTerminal ? "terminal" : onSwitches ? "switches" : "";
  $("screen").classList.toggle("focused", Boolean(onTerminal));
}
document.addEventListener("focusin", showFocus);
document.addEventListener("focusout", () => setTimeout(showFocus, 0));

// The font that shows the whole 80 x 25 terminal in the room it has, the board beside it or
// above it as a strip (style.css chooses which from the window's width).
function fitTerminal() {
  const screen = $("screen");
  const style = getComputedStyle(screen);
  const padX = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
  const padY = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
  const main = $("terminal").closest("main");
  const mainStyle = getComputedStyle(main);
  const beside = getComputedStyle(document.body).getPropertyValue("--layout").trim() === "beside";
  const asideWidth = beside ? document.querySelector("aside").getBoundingClientRect().width +
                              parseFloat(mainStyle.columnGap || "0") : 0;
  const roomX = document.documentElement.clientWidth - parseFloat(mainStyle.paddingLeft) -
                parseFloat(mainStyle.paddingRight) - asideWidth - padX;
  const top = screen.getBoundingClientRect().top + window.scrollY;
  const roomY = window.innerHeight - top - parseFloat(mainStyle.paddingBottom) - padY;
  const cells = () => term.element.querySelector(".xterm-screen").getBoundingClientRect();
  const fits = () => cells().width <= roomX && cells().height <= roomY;
  const size = term.options.fontSize;
  const scale = Math.min(roomX / cells().width, roomY / cells().height);
  const next = Math.max(8, Math.min(24, Math.floor(size * scale)));
  if (next === size) return;
  // The viewport keeps its scroll position in pixels: one that showed the last rows is taken
  // there again once the rows have their new height.
  const buffer = term.buffer.active;
  const atBottom = buffer.viewportY === buffer.baseY;
  term.options.fontSize = next;
  // A cell's size is not quite proportional to the font's: a step down while it spills, or up
  // while the next size fits too.
  while (!fits() && term.options.fontSize > 8) term.options.fontSize -= 1;
  while (fits() && term.options.fontSize < 24) {
    term.options.fontSize += 1;
    if (!fits()) {
      term.options.fontSize -= 1;
      break;
    }
  }
  if (atBottom) {
    term.scrollToBottom();
    requestAnimationFrame(() => term.scrollToBottom());
  }
}
window.addEventListener("resize", fitTerminal);

// ---- the page ----

$("picker").addEventListener("submit", (e) => {
  e.preventDefault();
  runProgram($("program").value, $("port").value);
});
$("program").addEventListener("change", () => setPickerEnabled(true));
// The panel shows the board of the port picked; the last run's module keeps following it.
$("port").addEventListener("change", () => {
  const port = Number(($("port").value || "lpt1:")[3]);
  showPort(port);
});
$("stop").addEventListener("click", () => {
  stopProgram();
  term.focus();
});
$("upload").addEventListener("change", (e) => {
  const chosen = [...e.target.files];  // the list empties with the field
  e.target.value = "";
  upload(chosen);
});
$("import").addEventListener("change", (e) => {
  const [file] = e.target.files;
  e.target.value = "";
  if (file) importZip(file);
});
$("export").addEventListener("click", exportZip);
$("restore").addEventListener("click", async () => {
  const restored = await VexaFiles.restoreExamples();
  if (restored.length) notify(`Restored: ${restored.join(", ")}.`);
});

// A reload or a closed tab would end the run: the browser asks first. Whatever a run wrote is
// stored before the page goes.
window.addEventListener("beforeunload", (e) => {
  if (!isRunning()) return;
  e.preventDefault();
  e.returnValue = "";
});
function keepEverything() {
  VexaFiles.collect();
  if (boardsSaveTimer !== null) saveBoards();
}
// A page that goes for good ends its run as a hang-up ends it on Linux: the program writes out
// what it still holds (an open capture) and its end stores its files.
function hangUp() {
  if (!isRunning() || !running.mod || !running.mod._vexa_hang_up) return;
  try {
    running.mod._vexa_hang_up();
  } catch (e) {
    if (!isExit(e)) throw e;
  }
}
window.addEventListener("pagehide", (e) => {
  if (!e.persisted) hangUp();
  keepEverything();
});
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "hidden") keepEverything();
});

// A program that ends while it waits (at a key, a tick) ends by an ExitStatus thrown from the
// wait's callback; its status went to onExit already, so it is no error of the page.
// Any other error there is the end of the run: it is never left "running".
const isExit = (e) => e && e.name === "ExitStatus";
function runFailed(error) {
  if (isRunning() && running.mod) abandon(running, String(error && error.message || error));
}
window.addEventListener("unhandledrejection", (e) => {
  if (isExit(e.reason)) e.preventDefault();
  else runFailed(e.reason);
});
window.addEventListener("error", (e) => {
  if (isExit(e.error)) e.preventDefault();
  else runFailed(e.error || e.message);
});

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
fitTerminal();
showFocus();
requestAnimationFrame(animate);
const programsLoaded = loadPrograms().catch((error) => setStatus(error.message, true));
const filesLoaded = VexaFiles.load(showFiles).then(() => {
  openShareLink();
  return Promise.all([showStorage(), loadBoards(), loadExercises()]);
});

// For the browser tests and the curious: the page's state, without reaching into the terminal.
window.vexaPage = {
  programsLoaded,
  filesLoaded,
  offlineReady,
  run: (program, port) => runProgram(program, port || ""),
  state: () => (!running ? "idle" : running.ended ? "ended" : "running"),
  exitStatus: () => running && running.status,
  // False while the program is still loading (a run without its module yet).
  waitingForInput: () => Boolean(isRunning() &&
    (running.tty ? running.tty.waiting()
                 : running.mod && running.mod.vexaWake && running.mod.vexaInput.length === 0)),
  // Display output so far (its last 4 MiB), one character per byte.
  displayText: () => running ? running.display.text() : "",
  displayKept: () => running ? { kept: running.display.size, dropped: running.display.dropped }
                             : { kept: 0, dropped: 0 },
  board: () => ({ ...board }),
  boards: () => boards.map((b) => ({ ...b })),
  // Bytes handed to the terminal and not drawn yet; how long the last Stop took to end the run.
  terminalPending: () => pace.pending,
  stopTook: () => running && running.stopTook,
  runningModule: () => isRunning() ? running.mod : null,
  flipSwitch,
  stop: stopProgram,
  files: () => VexaFiles.names(),
  fileText: (name) => VexaFiles.has(name) ? latin1(VexaFiles.get(name)) : null,
  fileBytes: (name) => VexaFiles.has(name) ? Array.from(VexaFiles.get(name)) : null,
  putFile: (name, bytes) => VexaFiles.put(name, Uint8Array.from(bytes)),
  removeFile: (name) => VexaFiles.remove(name),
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
