// The browser test cases: each gets a fresh page of the site and the run's context.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const WAIT = { timeout: 120000, polling: 20 };

// ---- helpers ----

export async function openSite(page, context) {
  await page.goto(context.url, { waitUntil: "load" });
  await page.evaluate(() => Promise.all([window.vexaPage.programsLoaded,
                                         window.vexaPage.filesLoaded]));
}

// The names of the page's programs, as the site's programs.json lists them.
export function pagePrograms(context) {
  const rows = JSON.parse(fs.readFileSync(path.join(context.site, "programs.json"), "utf8"));
  return rows.filter((row) => row.page !== null).map((row) => row.name);
}

// Picks the program (and port) in the picker and presses Run, as a student does.
export async function start(page, program, port = "") {
  await page.select("#program", program);
  if (port) await page.select("#port", port);
  await page.click("#run");
  await page.waitForFunction(() => window.vexaPage.state() !== "idle", WAIT);
}

export async function waitForInputWait(page) {
  await page.waitForFunction(() => window.vexaPage.waitingForInput() ||
                                   window.vexaPage.state() === "ended", WAIT);
}

// Types a line into the terminal once the program waits for input.
export async function typeLine(page, line) {
  await waitForInputWait(page);
  if (line.length > 0) await page.keyboard.type(line);
  await page.keyboard.press("Enter");
}

export async function pressCtrl(page, key) {
  await page.keyboard.down("Control");
  await page.keyboard.press(key);
  await page.keyboard.up("Control");
}

export async function waitForEnd(page) {
  await page.waitForFunction(() => window.vexaPage.state() === "ended", WAIT);
  return page.evaluate(() => window.vexaPage.exitStatus());
}

export async function displayBytes(page) {
  return Buffer.from(await page.evaluate(() => window.vexaPage.displayText()), "latin1");
}

export async function waitForDisplay(page, text) {
  await page.waitForFunction((t) => window.vexaPage.displayText().includes(t), WAIT, text);
}

// The terminal's rows as text (trailing blanks trimmed).
export async function screenText(page) {
  const rows = await page.evaluate(() => window.vexaPage.screen());
  return rows.map((cells) => cells.map((c) => c[0]).join("").replace(/\s+$/, ""));
}

export async function waitForScreen(page, text) {
  await page.waitForFunction((t) => window.vexaPage.screen().some(
    (cells) => cells.map((c) => c[0]).join("").includes(t)), WAIT, text);
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

export function assertSameBytes(observed, expected, what) {
  const at = firstDifference(observed, expected);
  if (at < 0) return;
  const show = (b) => JSON.stringify(b.subarray(Math.max(0, at - 40), at + 40).toString("latin1"));
  throw new Error(`${what} differs at byte ${at} (expected ${expected.length} bytes, ` +
                  `observed ${observed.length})\n  expected: ${show(expected)}\n` +
                  `  observed: ${show(observed)}`);
}

export function assertEqual(observed, expected, what) {
  const a = JSON.stringify(observed), b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, observed ${a}`);
}

async function screenshot(page, context, name) {
  if (!context.artifacts) return;
  await page.screenshot({ path: path.join(context.artifacts, `${name}.png`) });
}

// A golden case's input lines, typed one by one at the program's prompts; the end of the
// input file is typed as Ctrl-D, the terminal's end-of-input key. A program that ends by
// itself before needs no end key.
async function typeSession(page, input) {
  const lines = input.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  for (const line of lines) await typeLine(page, line.replace(/\r$/, ""));
  await waitForInputWait(page);
  if (await page.evaluate(() => window.vexaPage.state()) !== "ended") await pressCtrl(page, "d");
}

// Unregisters the site's service worker and drops its copies, so that no case depends on
// what another one left (from the site's page, which a failed offline load may have left).
async function forgetOfflineCopy(page, context) {
  await page.goto(context.url, { waitUntil: "load" });
  await page.evaluate(async () => {
    for (const registration of await navigator.serviceWorker.getRegistrations())
      await registration.unregister();
    for (const name of await caches.keys()) await caches.delete(name);
  });
}

async function ledLit(page, bit) {
  return page.$eval(`.led[data-bit="${bit}"]`, (led) => led.classList.contains("lit"));
}

async function waitForLed(page, bit, lit) {
  await page.waitForFunction((b, on) => document.querySelector(`.led[data-bit="${b}"]`)
    .classList.contains("lit") === on, WAIT, bit, lit);
}

// Enters a program with VEXDB's assembler at 0100.
async function assemble(page, lines) {
  await typeLine(page, "a 100");
  for (const line of lines) await typeLine(page, line);
  await typeLine(page, "");
}

const CGA = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
             0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];

// The 80 x 25 cells a text screen is expected to show: blanks in `attribute`, with texts and
// boxes drawn in as GATELAB's screen primitives draw them.
class ExpectedScreen {
  constructor(attribute) {
    this.rows = Array.from({ length: 25 }, () => Array(80).fill(" "));
    this.attribute = attribute;
  }

  text(row, column, text) {
    text.split("\r").forEach((line, i) => {
      for (let j = 0; j < line.length; ++j) this.rows[row + i][column + j] = line[j];
    });
  }

  box(top, bottom, left, right) {
    const line = "─".repeat(right - left - 1);
    this.text(top, left, "┌" + line + "┐");
    this.text(bottom, left, "└" + line + "┘");
    for (let row = top + 1; row < bottom; ++row) {
      this.rows[row][left] = "│";
      this.rows[row][right] = "│";
    }
  }

  // Every cell that differs from the terminal's, as "row,column: expected ... observed ...".
  differences(observed) {
    const fg = CGA[this.attribute & 0x0f], bg = CGA[(this.attribute >> 4) & 0x07];
    const found = [];
    for (let row = 0; row < 25; ++row) {
      for (let column = 0; column < 80; ++column) {
        const [ch, cellFg, cellBg] = observed[row][column];
        const want = this.rows[row][column];
        // A blank shows no foreground: only its background must be right.
        if (ch !== want || cellBg !== bg || (want !== " " && cellFg !== fg)) {
          found.push(`${row},${column}: expected ${JSON.stringify(want)} ${fg.toString(16)} on ` +
                     `${bg.toString(16)}, observed ${JSON.stringify(ch)} ${cellFg.toString(16)} on ` +
                     `${cellBg.toString(16)}`);
        }
      }
    }
    return found;
  }
}

async function saveScreenshot(page, context, name) {
  if (!context.artifacts) return;
  await page.screenshot({ path: path.join(context.artifacts, `${name}.png`) });
}

function countCells(rows, match) {
  let n = 0;
  for (const cells of rows) for (const cell of cells) if (match(cell)) ++n;
  return n;
}

// ---- the cases ----

export const cases = {
  async "VEXDB countdown session writes the golden transcript's bytes"(page, context) {
    await openSite(page, context);
    await start(page, "vexdb");
    const folder = path.join(context.golden, "vexdb");
    await typeSession(page, fs.readFileSync(path.join(folder, "countdown.in"), "latin1"));
    const status = await waitForEnd(page);
    assertSameBytes(await displayBytes(page), fs.readFileSync(path.join(folder, "countdown.out")),
                    "display output");
    assertEqual(status, 0, "exit status");
  },

  async "VEXDB with the Extended box writes an extended session's golden bytes"(page, context) {
    await openSite(page, context);
    await page.select("#program", "vexdb");
    await page.click("#extended");
    await start(page, "vexdb");
    const folder = path.join(context.golden, "vexdb_extended");
    await typeSession(page, fs.readFileSync(path.join(folder, "breakpoints.in"), "latin1"));
    const status = await waitForEnd(page);
    assertSameBytes(await displayBytes(page),
                    fs.readFileSync(path.join(folder, "breakpoints.out")), "display output");
    assertEqual(status, 0, "exit status");
  },

  async "BITSEL and TRUTHTAB sessions write the golden transcripts' bytes"(page, context) {
    await openSite(page, context);
    for (const [program, name] of [["bitsel", "function_numbers"], ["truthtab", "function_numbers"]]) {
      const folder = path.join(context.golden, program);
      await start(page, program);
      await typeSession(page, fs.readFileSync(path.join(folder, `${name}.in`), "latin1"));
      const status = await waitForEnd(page);
      assertSameBytes(await displayBytes(page), fs.readFileSync(path.join(folder, `${name}.out`)),
                      `${program} ${name}: standard output`);
      assertEqual(status, 0, `${program} exit status`);
    }
  },

  async "GATELAB's introduction screen, cell by cell"(page, context) {
    await openSite(page, context);
    await start(page, "gatelab");
    await waitForScreen(page, "Press any key to continue:");
    const expected = new ExpectedScreen(0x1f);  // white on blue
    expected.box(0, 3, 14, 62);
    expected.text(1, 22, "Boolean Function Evaluation Program");
    expected.text(5, 16, "This program lets you enter several boolean\requations.  It will then " +
      "evaluate those\requations and display the results.  This\rprogram assumes that you have " +
      "assembled and\rinstalled the hardware module associated \rwith Lab Two (from the " +
      "Tessaly) prior to running this program.\rIf you have not done so, you should quit\rthis " +
      "program and do so now.\r\rYou can quit this program at any time by\rpressing control-C " +
      "or by hitting ctrl-Break.\r\rPress any key to continue:");
    const wrong = expected.differences(await page.evaluate(() => window.vexaPage.screen()));
    if (wrong.length) throw new Error(`${wrong.length} cells differ:\n  ${wrong.slice(0, 10).join("\n  ")}`);
    // The panel names GATELAB's LEDs: D C B A W X Y Z from LED 7 down to LED 0.
    const names = await page.$$eval(".led .name", (els) => els.map((e) => e.textContent).join(""));
    assertEqual(names, "DCBAWXYZ", "LED names");
    await page.keyboard.press("x");
    await waitForScreen(page, "Enter new function (blank line quits):");
    await page.click("#stop");
    assertEqual(await waitForEnd(page), 130, "exit status after Stop");
  },

  async "MAZERUN seed 0 opens 881 cells and marks a path of 108"(page, context) {
    await openSite(page, context);
    await start(page, "mazerun");
    await waitForScreen(page, "Enter a small integer for a random number seed:");
    await typeLine(page, "0");
    // Digging ends when the program waits for the key that starts the solver.
    await page.waitForFunction(() => window.vexaPage.screen()[23][79][0] === "*", WAIT);
    await waitForInputWait(page);
    let rows = await page.evaluate(() => window.vexaPage.screen());
    const entrance = JSON.stringify(rows[2][0]);  // an opened cell: the entrance at row 2, column 0
    assertEqual(countCells(rows, (c) => JSON.stringify(c) === entrance), 881, "open cells");
    await page.keyboard.press("Space");
    await page.waitForFunction(() => window.vexaPage.screen()[2][0][0] === "*", WAIT);
    await waitForInputWait(page);
    rows = await page.evaluate(() => window.vexaPage.screen());
    const star = JSON.stringify(["*", 0xffff55, 0xaa0000]);  // yellow on red
    assertEqual(countCells(rows, (c) => JSON.stringify(c) === star), 108 + 1,
                "path cells and the exit marker");
    await saveScreenshot(page, context, "mazerun-solved");
    await page.keyboard.press("Space");
    assertEqual(await waitForEnd(page), 0, "exit status");
  },

  async "BOARDCHK's first LED step lights LED 0 and ENTER goes on to LED 1"(page, context) {
    await openSite(page, context);
    await start(page, "boardchk");
    await waitForScreen(page, " ( ) ( ) ( ) ( )  Testing LED #0, verify that it is on.");
    const text = await screenText(page);
    assertEqual(text.slice(0, 2), [" ( ) ( ) ( ) ( )  Testing LED #0, verify that it is on.",
                                   " ( ) ( ) ( ) (*)  Hit ENTER if it is, CTRL-C if not."],
                "the first LED step");
    await waitForLed(page, 0, true);
    for (let bit = 1; bit < 8; ++bit) assertEqual(await ledLit(page, bit), false, `LED ${bit}`);
    await typeLine(page, "");
    await waitForScreen(page, "Testing LED #1, verify that it is on.");
    await waitForLed(page, 1, true);
    assertEqual(await ledLit(page, 0), false, "LED 0 after ENTER");
    await waitForInputWait(page);
    await pressCtrl(page, "c");
    assertEqual(await waitForEnd(page), 130, "exit status after Ctrl-C");
    assertEqual(await ledLit(page, 1), true, "LED 1 stays lit after Ctrl-C");
  },

  async "every program's first screen (screenshots), and Stop ends each"(page, context) {
    await openSite(page, context);
    // What each program's first screen shows, where it is known; every program is started.
    const firstScreens = {
      vexdb: "Vexdb: A Debugger/Interpreter for the Vexa Processor",
      gatelab: "Boolean Function Evaluation Program",
      boardchk: "Testing LED #0, verify that it is on.",
      mazerun: "Enter a small integer for a random number seed:",
      delaycal: "This will begin a delay of five seconds",
      bitsel: "Enter function value (hex): ",
      truthtab: "Enter function number (hexadecimal): ",
    };
    const programs = pagePrograms(context);
    assertEqual(await page.$$eval("#program option", (options) => options.map((o) => o.value)),
                programs, "the picker's programs");
    for (const program of programs) {
      await start(page, program);
      if (firstScreens[program]) await waitForScreen(page, firstScreens[program].trimEnd());
      await waitForInputWait(page);
      await saveScreenshot(page, context, `first-screen-${program}`);
      await page.click("#stop");
      assertEqual(await waitForEnd(page), 130, `${program}: exit status after Stop`);
      const status = await page.$eval("#status", (e) => e.textContent);
      if (!status.includes("exit status 130")) throw new Error(`${program}: status line ${JSON.stringify(status)}`);
      // The picker is back: Run and the program list can be used again, Stop cannot.
      assertEqual(await page.evaluate(() => ["program", "run", "stop"].map(
                    (id) => document.getElementById(id).disabled)),
                  [false, false, true], `${program}: picker, Run and Stop disabled after the end`);
    }
  },

  async "files: an uploaded command file runs with I, a capture is downloaded, both stay"(page, context) {
    await openSite(page, context);
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vexa-files-"));
    try {
      const commands = path.join(scratch, "fill.cmd");
      fs.writeFileSync(commands, "e200\r\n41\r\n42\r\n\r\nd200\r\n");
      await (await page.$("#upload")).uploadFile(commands);
      await page.waitForFunction(() => window.vexaPage.files().includes("fill.cmd"), WAIT);
      for (const example of ["countdown.cmd", "getput.cmd", "switches.cmd"]) {
        if (!(await page.evaluate(() => window.vexaPage.files())).includes(example))
          throw new Error(`the example ${example} is not among the files`);
      }

      await start(page, "vexdb");
      await typeLine(page, "c capture.txt");
      await typeLine(page, "i fill.cmd");
      await waitForScreen(page, "0200: 41 42");  // with C on, the screen copy is BIOS output
      await typeLine(page, "x");
      await typeLine(page, "q");
      assertEqual(await waitForEnd(page), 0, "exit status");
      const captured = await page.evaluate(() => window.vexaPage.fileText("capture.txt"));
      if (!captured || !captured.includes("0200: 41 42"))
        throw new Error(`capture.txt holds ${JSON.stringify(captured)}`);

      // The Download button hands over the same bytes.
      const cdp = await page.createCDPSession();
      await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: scratch });
      const buttons = await page.$$("#file-list li");
      for (const li of buttons) {
        if ((await li.$eval("span", (e) => e.textContent)).startsWith("capture.txt ")) {
          await (await li.$("button")).click();
        }
      }
      const downloaded = path.join(scratch, "capture.txt");
      for (let i = 0; i < 200 && !fs.existsSync(downloaded); ++i)
        await new Promise((resolve) => setTimeout(resolve, 50));
      assertSameBytes(fs.readFileSync(downloaded), Buffer.from(captured, "latin1"), "downloaded capture");

      // A later visit finds both files.
      await page.reload({ waitUntil: "load" });
      await page.evaluate(() => window.vexaPage.filesLoaded);
      const names = await page.evaluate(() => window.vexaPage.files());
      for (const name of ["capture.txt", "fill.cmd"])
        if (!names.includes(name)) throw new Error(`${name} is gone after a reload: ${names}`);
    } finally {
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  },

  async "once loaded, the page and every program work offline"(page, context) {
    await openSite(page, context);
    assertEqual(await page.evaluate(() => window.vexaPage.offlineReady), true, "service worker ready");
    // The server is gone: the browser's connections are refused.
    await context.server.away();
    try {
      await page.reload({ waitUntil: "load" });
      await page.evaluate(() => Promise.all([window.vexaPage.programsLoaded,
                                             window.vexaPage.filesLoaded]));
      for (const program of pagePrograms(context)) {
        await start(page, program);
        await waitForInputWait(page);
        await page.click("#stop");
        assertEqual(await waitForEnd(page), 130, `${program} offline: exit status after Stop`);
      }
    } finally {
      await context.server.back();
      await forgetOfflineCopy(page, context);
    }
  },

  async "a rebuilt site replaces the offline copy, which keeps no older files"(page, context) {
    await openSite(page, context);
    assertEqual(await page.evaluate(() => window.vexaPage.offlineReady), true, "service worker ready");
    // The rebuild: a file of the site changes, and with it the worker's version.
    const version = /const VERSION = "[^"]*"/;
    const worker = fs.readFileSync(path.join(context.site, "sw.js"), "latin1");
    if (!version.test(worker)) throw new Error("sw.js names no version");
    const rebuiltList = "[\"rebuilt.cmd\"]\n";
    context.server.replaced.set("/examples/index.json", rebuiltList);
    context.server.replaced.set("/sw.js", worker.replace(version, 'const VERSION = "rebuilt"'));
    try {
      await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
      await page.waitForFunction(async () =>
        JSON.stringify(await caches.keys()) === JSON.stringify(["vexalab-site-rebuilt"]), WAIT);
      await context.server.away();
      await page.reload({ waitUntil: "load" });
      const kept = await page.evaluate(async () => (await fetch("examples/index.json")).text());
      assertEqual(kept, rebuiltList, "the kept examples/index.json");
      await start(page, "vexdb");
      await waitForInputWait(page);
      await page.click("#stop");
      assertEqual(await waitForEnd(page), 130, "VEXDB offline after the rebuild: exit status after Stop");
    } finally {
      await context.server.back();
      await forgetOfflineCopy(page, context);
    }
  },

  async "Esc, the cursor keys and function keys reach VEXDB's line editor as on Linux"(page, context) {
    await openSite(page, context);
    await start(page, "vexdb");
    await typeLine(page, "e200");
    await typeLine(page, "41");
    await typeLine(page, "42");
    await typeLine(page, "");
    // Each line is typed with keys between the characters and must come out as D 200.
    const lines = [
      ["Esc clears the line", ["z", "z", "Escape", "d200"]],
      ["the arrows move the cursor", ["d00", "ArrowLeft", "ArrowLeft", "ArrowRight", "ArrowLeft", "2"]],
      ["Home and End", ["20", "Home", "d", "End", "0"]],
      ["Delete takes the character under the cursor", ["dx200", "Home", "ArrowRight", "Delete"]],
      ["function keys do nothing, whole", ["d2", "F1", "F2", "F5", "F10", "F12", "00"]],
      ["Up brings back the line before", ["ArrowUp"]],
      ["Up and Down walk the lines typed", ["e300", "ArrowUp", "ArrowUp", "ArrowDown"]],
      // The browser keeps Ctrl-W (it closes the tab): Alt-Backspace does what it does.
      ["Alt-Backspace deletes the word before the cursor", ["d200 e300", "Alt+Backspace"]],
    ];
    for (const [what, keys] of lines) {
      await waitForInputWait(page);
      for (const key of keys) {
        if (key.startsWith("Alt+")) {
          await page.keyboard.down("Alt");
          await page.keyboard.press(key.slice(4));
          await page.keyboard.up("Alt");
        } else if (key.length > 1 && /^[A-Z]/.test(key)) {
          await page.keyboard.press(key);
          if (key === "Escape") {  // a lone Esc counts once the terminal sent nothing after it
            await page.waitForFunction(() => {
              const { row } = window.vexaPage.cursor();
              return window.vexaPage.screen()[row].map((c) => c[0]).join("").trimEnd() === "Cmd>";
            }, WAIT);
          }
        } else {
          await page.keyboard.type(key);
        }
      }
      await page.keyboard.press("Enter");
      await waitForInputWait(page);
      const text = await screenText(page);
      const { row } = await page.evaluate(() => window.vexaPage.cursor());
      assertEqual([text[row - 2], text[row - 1].slice(0, 17), text[row]],
                  ["Cmd>d200", "0200: 41 42 E0 E0", "Cmd>"], what);
    }
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "exit status");
  },

  async "the panel shows the LED byte, the switch lines and the control byte"(page, context) {
    await openSite(page, context);
    await start(page, "vexdb");
    const registers = () => page.evaluate(() => ["data", "status", "control"].map(
      (name) => [document.getElementById("reg-" + name).textContent,
                 document.getElementById("bits-" + name).textContent]));
    const litLeds = () => page.$$eval(".led.lit", (leds) => leds.map((led) => Number(led.dataset.bit)));
    // VEXDB's LED byte: bit n is the word at FFE0 + 2n.
    for (const [byte, lit] of [[0xa5, [7, 5, 2, 0]], [0x5a, [6, 4, 3, 1]]]) {
      await typeLine(page, "e ffe0");
      for (let bit = 0; bit < 8; ++bit) {
        await typeLine(page, (byte >> bit & 1) ? "01" : "00");
        await typeLine(page, "00");
      }
      await typeLine(page, "");
      await waitForInputWait(page);
      const hex = byte.toString(16).toUpperCase();
      await page.waitForFunction((h) => document.getElementById("reg-data").textContent === h, WAIT, hex);
      assertEqual(await registers(), [[hex, byte.toString(2).padStart(8, "0")], ["FF", "11111111"],
                                      ["00", "00000000"]], `registers with LED byte ${hex}`);
      assertEqual(await litLeds(), lit, `LEDs lit for ${hex}`);
    }
    // Switches B and D closed with the panel's keys: their status lines go low, and the
    // program reads them into the switch words.
    await page.click("#switch-keys");
    await page.keyboard.press("b");
    await page.keyboard.press("d");
    assertEqual((await registers())[1], ["AF", "10101111"], "status with switches B and D closed");
    await page.focus("#terminal textarea");
    await typeLine(page, "d fff8");
    await waitForScreen(page, "FFF8:");
    const text = await screenText(page);
    assertEqual(text.filter((line) => line.startsWith("FFF8:")).pop(),
                "FFF8:                            00 00 01 00  00 00 01 00", "the switch words");
    await page.click("#switch-keys");
    await page.keyboard.press("b");
    await page.keyboard.press("d");
    assertEqual((await registers())[1], ["FF", "11111111"], "status with the switches open again");
    await page.focus("#terminal textarea");
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "exit status");
    // The board the program left keeps following the panel's switches.
    await page.click("#switch-keys");
    await page.keyboard.press("a");
    assertEqual((await registers())[1], ["F7", "11110111"], "status with A closed after the end");
    await page.keyboard.press("a");
  },

  async "the port picked for VEXDB and BOARDCHK is the board on the panel"(page, context) {
    await openSite(page, context);
    await start(page, "vexdb", "lpt2:");
    assertEqual(await page.$eval("#board-port", (e) => e.textContent), "LPT2", "VEXDB's board");
    await waitForInputWait(page);
    await waitForLed(page, 0, false);
    await assemble(page, ["load ax, 0001", "store ax, [FFE0]", "halt"]);
    await typeLine(page, "g 100");
    await waitForDisplay(page, "HALT encountered");
    await waitForLed(page, 0, true);
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "VEXDB's exit status");

    await start(page, "boardchk", "lpt3:");
    assertEqual(await page.$eval("#board-port", (e) => e.textContent), "LPT3", "BOARDCHK's board");
    await waitForScreen(page, "Testing LED #0, verify that it is on.");
    await typeLine(page, "");
    await waitForScreen(page, "Testing LED #1, verify that it is on.");
    await waitForLed(page, 1, true);
    assertEqual(await ledLit(page, 0), false, "LED 0 at BOARDCHK's second step");
    await waitForInputWait(page);
    await pressCtrl(page, "c");
    assertEqual(await waitForEnd(page), 130, "BOARDCHK's exit status after Ctrl-C");
  },

  async "a store into FFE0 lights LED 0 and a click on switch A reaches the running program"(page, context) {
    await openSite(page, context);
    await start(page, "vexdb");
    assertEqual(await ledLit(page, 0), false, "LED 0 before the program");
    await assemble(page, ["load ax, 0001", "store ax, [FFE0]", "halt"]);
    await typeLine(page, "g 100");
    await waitForLed(page, 0, true);
    await waitForDisplay(page, "HALT encountered");

    // Switch A's word copied to LED 0 in a loop that runs until Ctrl-C.
    await assemble(page, ["load ax, [FFF8]", "store ax, [FFE0]", "goto 0100"]);
    await typeLine(page, "g 100");
    await waitForLed(page, 0, false);
    await page.click('.switch[data-switch="A"]');
    await waitForLed(page, 0, true);
    assertEqual((await page.evaluate(() => window.vexaPage.board())).status & 0x08, 0,
                "status line of switch A after closing it");
    await page.click('.switch[data-switch="A"]');
    await waitForLed(page, 0, false);
    assertEqual(await page.evaluate(() => window.vexaPage.state()), "running", "page state");
    await page.focus("#terminal textarea");
    await pressCtrl(page, "c");
    await waitForDisplay(page, "Number of instructions executed");
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "exit status");
  },

  async "Ctrl-C typed during G stops the run and VEXDB goes on"(page, context) {
    await openSite(page, context);
    await start(page, "vexdb");
    await assemble(page, ["goto 0100"]);
    await typeLine(page, "g 100");
    // The run is under way when the page is still live and nothing more was printed.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assertEqual(await page.evaluate(() => window.vexaPage.state()), "running", "page state");
    const before = (await displayBytes(page)).length;
    await pressCtrl(page, "c");
    await waitForDisplay(page, "Number of instructions executed");
    const after = (await displayBytes(page)).subarray(before).toString("latin1");
    if (!/Number of instructions executed: -?\d+\r\nNumber of cycles required: -?\d+\r\n/.test(after))
      throw new Error(`G's summary is missing after Ctrl-C: ${JSON.stringify(after)}`);
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "exit status");
  },

  async "vexcheck reads an exercise and submissions from its files and reports in JSON"(page, context) {
    const root = context.repository;
    const read = (name) => fs.readFileSync(path.join(root, name), "latin1");
    const files = {
      "sum.toml": read("examples/exercises/sum.toml"),
      "sum-solution.cmd": read("examples/exercises/sum-solution.cmd"),
      "wrong.cmd": read("tests/vexcheck/submissions/sum-wrong-register.cmd"),
    };
    await openSite(page, context);
    const run = await page.evaluate(async (files) => {
      await new Promise((resolve, reject) => {
        const script = document.createElement("script");
        script.src = "programs/vexcheck.js";
        script.onload = resolve;
        script.onerror = reject;
        document.head.appendChild(script);
      });
      const out = [];
      const status = await new Promise((resolve) => {
        window.vexa_vexcheck({
          arguments: ["--format=json", "-j", "4", "sum.toml", "sum-solution.cmd", "wrong.cmd"],
          locateFile: (name) => "programs/" + name,
          print: (line) => out.push(line),
          printErr: (line) => out.push("ERR " + line),
          onAbort: (what) => resolve("abort " + what),
          preRun: [(m) => {
            for (const [name, text] of Object.entries(files))
              m.FS.writeFile(name, Uint8Array.from(text, (c) => c.charCodeAt(0)));
          }],
          onExit: resolve,
        });
      });
      return { status, out: out.join("\n") };
    }, files);
    assertEqual(run.status, 1, "exit status");
    const report = JSON.parse(run.out);
    assertEqual(report.submissions.map((s) => [s.file, s.status, s.passed]),
                [["sum-solution.cmd", "passed", 23], ["wrong.cmd", "failed", 0]], "submissions");
    assertEqual(report.submissions[1].cases[0].message, "output value 1: expected 0006, found 0206",
                "what differed");
  },
};
