// The browser test cases: each gets a fresh page of the site and the run's context.
import fs from "node:fs";
import path from "node:path";

const WAIT = { timeout: 120000, polling: 20 };

// ---- helpers ----

export async function openSite(page, context) {
  await page.goto(context.url, { waitUntil: "load" });
  await page.evaluate(() => window.vexaPage.filesLoaded);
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
};
