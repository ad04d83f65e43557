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
// input file is a Ctrl-Z, as typed at a DOS prompt.
async function typeSession(page, input) {
  const lines = input.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  for (const line of lines) await typeLine(page, line.replace(/\r$/, ""));
  await waitForInputWait(page);
  await pressCtrl(page, "z");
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
};
