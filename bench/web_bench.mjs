// Benchmark of the browser edition: VEXDB's G on the count-down benchmark program (two nested
// loops, 196,611,001 instructions) in headless chromium against the native build, run side by
// side (a native run, then a G in the page, five times; the best of each counts), how often the
// page got its turn during the run, and how soon a Ctrl-C typed during G stopped it.
// Prints figures; asserts nothing.
//
//   node bench/web_bench.mjs --site build/web --chromium /usr/bin/chromium --native-bin build/bin
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "..", "web", "package.json"));
const puppeteer = require("puppeteer-core");

// The program of bench/vexdb_bench.py.
const PROGRAM = "0F E8 03 07 00 00 67 01 00 83 0F 01 EF 06 01 6F 01 00 8B 18 01 EF 03 01 E0".split(" ");
const HALT_LINE = "HALT encountered.  Processing stopped at 0118.";

function options() {
  const o = {};
  for (let i = 2; i < process.argv.length; i += 2) o[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
  for (const k of ["site", "chromium", "native-bin"]) {
    if (!o[k]) {
      console.error("usage: web_bench.mjs --site DIR --chromium PATH --native-bin DIR");
      process.exit(2);
    }
  }
  return o;
}

const RUNS = 5;

// One native run of the program, whole (start-up and all), in seconds.
function nativeSeconds(bin, scratch) {
  const input = ["e100", ...PROGRAM, "", "g100", "q"].map((l) => l + "\r\n").join("");
  const start = process.hrtime.bigint();
  const r = spawnSync(path.join(bin, "vexdb"), [], {
    input, env: { ...process.env, XDG_RUNTIME_DIR: scratch }, maxBuffer: 1 << 24,
  });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (r.status !== 0 || !r.stdout.toString("latin1").includes(HALT_LINE))
    throw new Error("the native VEXDB did not finish the program");
  return seconds;
}

function serve(root) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
                  ".wasm": "application/wasm", ".json": "application/json" };
  const server = http.createServer((req, res) => {
    let file = path.join(root, decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (file.endsWith("/")) file = path.join(file, "index.html");
    fs.readFile(file, (err, data) => {
      if (err) return res.writeHead(404).end();
      res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const WAIT = { timeout: 600000, polling: 2 };

async function typeLine(page, line) {
  await page.waitForFunction(() => window.vexaPage.waitingForInput(), WAIT);
  if (line) await page.keyboard.type(line);
  await page.keyboard.press("Enter");
}

// Records the longest stretch during which the page's own tasks could not run.
function watchGaps(page) {
  return page.evaluate(() => {
    window.benchGaps = { longest: 0, last: performance.now(), running: true, turns: 0 };
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const g = window.benchGaps;
      const now = performance.now();
      g.longest = Math.max(g.longest, now - g.last);
      g.turns++;
      g.last = now;
      if (g.running) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
  });
}

async function pageFigures(site, chromium, nativeBin) {
  const server = await serve(path.resolve(site));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "web-bench-profile-"));
  const args = ["--headless", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run",
                `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args,
                                           protocolTimeout: 600000 });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.evaluate(() => Promise.all([window.vexaPage.programsLoaded,
                                           window.vexaPage.filesLoaded]));
    await page.select("#program", "vexdb");
    await page.click("#run");
    await typeLine(page, "e100");
    for (const byte of PROGRAM) await typeLine(page, byte);
    await typeLine(page, "");
    // G in the page and a native run, by turns; the page's first run also has the browser's
    // first, quicker compile of the module.
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "web-bench-"));
    const runs = [];
    const nativeRuns = [];
    for (let i = 0; i < RUNS; ++i) {
      nativeRuns.push(nativeSeconds(nativeBin, scratch));
      await page.waitForFunction(() => window.vexaPage.waitingForInput(), WAIT);
      const before = (await page.evaluate(() => window.vexaPage.displayText())).length;
      await page.keyboard.type("g100");
      const start = Date.now();
      await page.keyboard.press("Enter");
      await page.waitForFunction((t, n) => window.vexaPage.displayText().slice(n).includes(t),
                                 WAIT, HALT_LINE, before);
      runs.push((Date.now() - start) / 1000);
    }
    fs.rmSync(scratch, { recursive: true, force: true });
    const seconds = Math.min(...runs);
    const native = Math.min(...nativeRuns);

    // A run that never ends: how often the page gets its turn (its own message tasks, as an
    // event handler would run), over two seconds once the run is under way; then Ctrl-C.
    await typeLine(page, "a 200");
    await typeLine(page, "goto 0200");
    await typeLine(page, "");
    await typeLine(page, "g 200");
    await new Promise((resolve) => setTimeout(resolve, 300));
    await watchGaps(page);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const turns = await page.evaluate(() => {
      window.benchGaps.running = false;
      return { longest: window.benchGaps.longest, turns: window.benchGaps.turns };
    });
    const latencies = [];
    for (let i = 0; i < 5; ++i) {
      const before = (await page.evaluate(() => window.vexaPage.displayText())).length;
      const pressed = Date.now();
      await page.keyboard.down("Control");
      await page.keyboard.press("c");
      await page.keyboard.up("Control");
      await page.waitForFunction((n) => window.vexaPage.displayText().slice(n)
        .includes("Number of instructions executed"), WAIT, before);
      latencies.push(Date.now() - pressed);
      await typeLine(page, "g 200");
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    return { seconds, runs, native, nativeRuns, turns, latencies };
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const o = options();
const page = await pageFigures(o.site, o.chromium, o["native-bin"]);
const list = (runs) => runs.map((r) => r.toFixed(2)).join(", ");
console.log(`native VEXDB, whole run (best of ${RUNS}): ${page.native.toFixed(2)} s ` +
            `(${list(page.nativeRuns)})`);
console.log(`VEXDB's G in the page (from Enter):   ${page.seconds.toFixed(2)} s (best of ` +
            `${list(page.runs)})`);
console.log(`speed in the page / native:           ${(page.native / page.seconds).toFixed(2)}`);
console.log(`the page's turns during G, 2 s:       ${page.turns.turns}, ` +
            `longest wait ${page.turns.longest.toFixed(1)} ms`);
console.log(`Ctrl-C during G to G's summary (ms):  ${page.latencies.join(", ")} ` +
            `(with up to a few ms of polling)`);
