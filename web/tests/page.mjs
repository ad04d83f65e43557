// Browser test cases of the page around the programs: the files (upload, names, export and
// import, share links, the examples), the keys' way to the terminal and the board, the layout.
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import * as fflate from "fflate";

import { openSite, start, typeLine, waitForEnd, waitForScreen, waitForInputWait, screenText,
         assertEqual, assertSameBytes } from "./cases.mjs";

const WAIT = { timeout: 120000, polling: 20 };

const files = (page) => page.evaluate(() => window.vexaPage.files());
const fileBytes = async (page, name) => {
  const bytes = await page.evaluate((n) => window.vexaPage.fileBytes(n), name);
  return bytes && Buffer.from(bytes);
};
const noticeText = (page) => page.$eval("#notice", (e) => e.hidden ? "" : e.textContent);

// The site as on a first visit: no files stored, nothing known of the examples.
async function firstVisit(page, context) {
  await openSite(page, context);
  await page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase("vexalab");
    request.onsuccess = resolve;
    request.onerror = () => reject(request.error);
    request.onblocked = resolve;  // the page's own connection closes with the reload
  }));
  await page.reload({ waitUntil: "load" });
  await page.evaluate(() => Promise.all([window.vexaPage.programsLoaded, window.vexaPage.filesLoaded]));
}

async function withScratch(act) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vexa-page-"));
  try {
    return await act(scratch);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

// The file the page hands over through a download (Download, Export), once it is complete.
async function downloaded(page, folder, click) {
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
  await click();
  for (let i = 0; i < 400; ++i) {
    const done = fs.readdirSync(folder).filter((n) => !n.endsWith(".crdownload"));
    if (done.length) return path.join(folder, done[0]);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error("nothing was downloaded");
}

async function clickFileButton(page, name, label) {
  const item = await page.$(`#file-list li[data-name="${name}"]`);
  if (!item) throw new Error(`${name} is not in the list`);
  for (const button of await item.$$("button")) {
    if (await button.evaluate((b) => b.textContent) === label) {
      await button.click();
      return;
    }
  }
  throw new Error(`${name} has no ${label} button`);
}

// Every byte value, so that a round trip that changes any byte shows.
const allBytes = Buffer.from(Array.from({ length: 512 }, (_, i) => (i * 7) & 0xff));

export const cases = {
  async "three files in one upload are all stored; a name no program can open is refused"(page, context) {
    await openSite(page, context);
    await withScratch(async (scratch) => {
      const names = ["one.cmd", "two.cmd", "three.bin", "tab\tname.cmd"];
      const contents = [Buffer.from("d100\r\n"), Buffer.from("r\r\n"), allBytes, Buffer.from("x")];
      names.forEach((name, i) => fs.writeFileSync(path.join(scratch, name), contents[i]));
      await (await page.$("#upload")).uploadFile(...names.map((n) => path.join(scratch, n)));
      await page.waitForFunction(() => window.vexaPage.files().includes("three.bin"), WAIT);
      for (let i = 0; i < 3; ++i)
        assertSameBytes(await fileBytes(page, names[i]), contents[i], `stored ${names[i]}`);
      assertEqual((await files(page)).includes(names[3]), false, "the name with a tab is stored");
      const notice = await noticeText(page);
      if (!notice.includes("tab\\x09name.cmd") || !notice.includes("control character"))
        throw new Error(`the refusal does not name the file and why: ${JSON.stringify(notice)}`);
    });

    // A zip can hold any name: each kind of bad one is refused, the good one is taken.
    const bad = ["", ".", "..", "dir/inner.cmd", "bell\x07.cmd", "x".repeat(256)];
    const zip = fflate.zipSync(Object.fromEntries([...bad, "good.cmd"].map((n) => [n, fflate.strToU8("q\r\n")])));
    await withScratch(async (scratch) => {
      const file = path.join(scratch, "names.zip");
      fs.writeFileSync(file, zip);
      await (await page.$("#import")).uploadFile(file);
      await page.waitForFunction(() => window.vexaPage.files().includes("good.cmd"), WAIT);
    });
    const notice = await noticeText(page);
    for (const why of ["empty", "folder's", "holds a /", "control character", "over 255 bytes"])
      if (!notice.includes(why)) throw new Error(`no refusal for "${why}": ${JSON.stringify(notice)}`);
    const stored = await files(page);
    for (const name of bad) if (stored.includes(name)) throw new Error(`${JSON.stringify(name)} was stored`);
    // The programs still run with the files there are.
    await start(page, "vexdb");
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "VEXDB's exit status");
  },

  async "export then import gives the same files byte for byte"(page, context) {
    await openSite(page, context);
    await page.evaluate((bytes) => window.vexaPage.putFile("bytes.bin", bytes), [...allBytes]);
    const before = {};
    for (const name of await files(page)) before[name] = await fileBytes(page, name);
    await withScratch(async (scratch) => {
      const zipFile = await downloaded(page, scratch, () => page.click("#export"));
      if (!/vexa-lab-files-.*\.zip$/.test(zipFile)) throw new Error(`export named ${zipFile}`);
      const inZip = fflate.unzipSync(fs.readFileSync(zipFile));
      assertEqual(Object.keys(inZip).sort(), Object.keys(before).sort(), "the zip's files");
      for (const [name, data] of Object.entries(before))
        assertSameBytes(Buffer.from(inZip[name]), data, `${name} in the zip`);

      // Delete every file (each Delete asks first), then import the zip.
      for (const name of Object.keys(before)) await clickFileButton(page, name, "Delete");
      assertEqual(await files(page), [], "files after deleting them all");
      assertEqual(context.dialogs.filter((d) => d.type === "confirm").length,
                  Object.keys(before).length, "confirmations asked");
      await (await page.$("#import")).uploadFile(zipFile);
      await page.waitForFunction((n) => window.vexaPage.files().length === n, WAIT,
                                 Object.keys(before).length);
      for (const [name, data] of Object.entries(before))
        assertSameBytes(await fileBytes(page, name), data, `${name} after the import`);
    });
  },

  async "a share link carries a file to another visit, which offers to run it with I"(page, context) {
    await openSite(page, context);
    const commands = "e200\r\n5a\r\n\r\nd200 200\r\n";
    await page.evaluate((text) => window.vexaPage.putFile("shared.cmd", [...new TextEncoder().encode(text)]),
                        commands);
    await clickFileButton(page, "shared.cmd", "Share");
    const link = await page.$eval("#share-link", (e) => e.value);
    if (!link.startsWith(context.url + "#file=shared.cmd&")) throw new Error(`the link: ${link}`);
    await page.keyboard.press("Escape");
    // The link's file replaces no file unasked: deleted here, it comes back from the link.
    await clickFileButton(page, "shared.cmd", "Delete");
    await page.goto("about:blank");
    await page.goto(link, { waitUntil: "load" });
    await page.evaluate(() => Promise.all([window.vexaPage.programsLoaded, window.vexaPage.filesLoaded]));
    assertSameBytes(await fileBytes(page, "shared.cmd"), Buffer.from(commands), "the shared file");
    assertEqual(await page.evaluate(() => location.hash), "", "the address after taking the file");
    // The notice's button runs VEXDB with I.
    await page.click("#notice-actions button");
    await waitForScreen(page, "0200: 5A");
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "VEXDB's exit status");

    // A file whose link would be too long is refused with a message.
    const noise = [...crypto.randomBytes(12000)];
    await page.evaluate((bytes) => window.vexaPage.putFile("noise.bin", bytes), noise);
    await clickFileButton(page, "noise.bin", "Share");
    const notice = await noticeText(page);
    if (!notice.includes("too large for a link")) throw new Error(`notice: ${JSON.stringify(notice)}`);
    assertEqual(await page.$eval("#share-dialog", (d) => d.open), false, "the share dialog opened");
  },

  async "a capture's last write survives a reload 0.3 s later; the page warns before it"(page, context) {
    await openSite(page, context);
    await start(page, "vexdb");
    await typeLine(page, "c kept.txt");
    await typeLine(page, "r");
    await typeLine(page, "x");
    // A capture still open at the reload: VEXDB holds its last bytes until the file is closed.
    await typeLine(page, "c open.txt");
    await typeLine(page, "r");
    await waitForInputWait(page);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await page.reload({ waitUntil: "load" });
    await page.evaluate(() => Promise.all([window.vexaPage.programsLoaded, window.vexaPage.filesLoaded]));
    assertEqual(context.dialogs.map((d) => d.type), ["beforeunload"], "dialogs before the reload");
    const text = async (name) => (await fileBytes(page, name) || Buffer.alloc(0)).toString("latin1");
    const kept = await text("kept.txt");
    if (!kept.startsWith("Cmd>r\r\nAX=0000") || !kept.endsWith("Cmd>x\r\n"))
      throw new Error(`kept.txt holds ${JSON.stringify(kept)}`);
    const open = await text("open.txt");
    if (!open.startsWith("Cmd>r\r\nAX=0000") || !open.endsWith("Cmd>"))
      throw new Error(`open.txt holds ${JSON.stringify(open)}`);
  },

  async "examples: new ones reach a returning visitor, a student's file is never replaced, Restore"(page, context) {
    await firstVisit(page, context);
    const index = JSON.parse(fs.readFileSync(path.join(context.site, "examples/index.json"), "utf8"));
    const names = index.map((e) => e.name);
    for (const name of names) if (!(await files(page)).includes(name)) throw new Error(`no example ${name}`);
    const [first, second] = names;
    // The student changes the first example; deletes the second.
    await page.evaluate((n) => window.vexaPage.putFile(n, [0x71, 0x0d, 0x0a]), first);
    await clickFileButton(page, second, "Delete");
    // A rebuilt site: every example has a new version, and there is a new one.
    const rebuilt = index.map((e) => ({ name: e.name, version: "rebuilt" }));
    rebuilt.push({ name: "new.cmd", version: "1" });
    context.server.replaced.set("/examples/index.json", JSON.stringify(rebuilt));
    context.server.replaced.set("/examples/new.cmd", "r\r\n");
    for (const { name } of index) context.server.replaced.set(`/examples/${name}`, `; rebuilt ${name}\r\n`);
    await page.reload({ waitUntil: "load" });
    await page.evaluate(() => Promise.all([window.vexaPage.programsLoaded, window.vexaPage.filesLoaded]));
    const now = await files(page);
    assertEqual((await fileBytes(page, first)).toString("latin1"), "q\r\n", "the student's own copy");
    assertEqual(now.includes(second), false, "the deleted example came back by itself");
    assertEqual((await fileBytes(page, "new.cmd")).toString("latin1"), "r\r\n", "the new example");
    for (const name of names.slice(2))
      assertEqual((await fileBytes(page, name)).toString("latin1"), `; rebuilt ${name}\r\n`,
                  `the untouched example ${name}`);
    await page.click("#restore");
    await page.waitForFunction((n) => window.vexaPage.files().includes(n), WAIT, second);
    assertEqual((await fileBytes(page, second)).toString("latin1"), `; rebuilt ${second}\r\n`,
                "the restored example");
    assertEqual(await page.$eval("#restore", (b) => b.hidden), true, "Restore with nothing to restore");
  },

  async "a click on a switch leaves the keys with the program; A to D only with the board's focus"(page, context) {
    await openSite(page, context);
    await start(page, "vexdb");
    await waitForInputWait(page);
    const focusLine = () => page.$eval("#focus", (e) => e.textContent);
    if (!(await focusLine()).includes("VEXDB")) throw new Error(`focus line: ${await focusLine()}`);
    await page.click('.switch[data-switch="A"]');
    // Typed right after the click: the keys reach VEXDB, and "a" flips no switch.
    await typeLine(page, "d fff8");
    await waitForScreen(page, "FFF8:");
    const line = (await screenText(page)).filter((l) => l.startsWith("FFF8:")).pop();
    assertEqual(line, "FFF8:                            01 00 00 00  00 00 00 00",
                "the switch words after the click");
    assertEqual((await page.evaluate(() => window.vexaPage.board())).switches, 1, "switches");
    // A click on the LEDs or the bytes leaves the keys with VEXDB too.
    await page.click("#leds");
    await page.click("#reg-data");
    await typeLine(page, "d fffa fffa");
    await waitForScreen(page, "FFFA:");
    // The board's keys: the button gives them the focus, Esc gives it back.
    await page.click("#switch-keys");
    if (!(await focusLine()).includes("flip the switches")) throw new Error(`focus line: ${await focusLine()}`);
    await page.keyboard.press("b");
    assertEqual((await page.evaluate(() => window.vexaPage.board())).switches, 3, "switches after B");
    await page.keyboard.press("Escape");
    if (!(await focusLine()).includes("VEXDB")) throw new Error(`focus line: ${await focusLine()}`);
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "exit status");
  },

  async "the whole terminal and the board are in view at 1280 x 800 and 800 x 600"(page, context) {
    await openSite(page, context);
    for (const [width, height] of [[1280, 800], [800, 600]]) {
      await page.setViewport({ width, height });
      await start(page, "vexdb");
      await waitForScreen(page, "Cmd>");
      await waitForInputWait(page);
      const boxes = await page.evaluate(() => {
        const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
        return {
          screen: box(document.querySelector("#terminal .xterm-screen")),
          leds: box(document.getElementById("leds")),
          switches: box(document.getElementById("switches")),
          scrolled: window.scrollY,
          rows: document.querySelector("#terminal .xterm-rows").children.length,
          cutNames: [...document.querySelectorAll("#file-list li")]
            .filter((li) => { const n = li.firstChild; return n.scrollWidth > n.clientWidth; })
            .map((li) => li.dataset.name),
        };
      });
      // The terminal's rows are drawn at the next frame.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await page.screenshot({ path: context.artifacts ? path.join(context.artifacts, `layout-${width}x${height}.png`)
                                                      : path.join(os.tmpdir(), "vexa-layout.png") });
      for (const part of ["screen", "leds", "switches"]) {
        const [left, top, right, bottom] = boxes[part];
        if (left < 0 || top < 0 || right > width || bottom > height)
          throw new Error(`${width} x ${height}: the ${part} is out of view at ${boxes[part].map(Math.round)}`);
      }
      assertEqual(boxes.scrolled, 0, `${width} x ${height}: scrolled`);
      assertEqual(boxes.rows, 25, `${width} x ${height}: rows drawn`);
      assertEqual(boxes.cutNames, [], `${width} x ${height}: file names cut short`);
      await typeLine(page, "q");
      await waitForEnd(page);
    }
    // Programs without a port have no board panel.
    await start(page, "mazerun");
    assertEqual(await page.$eval("#board", (e) => e.hidden), true, "the board beside MAZERUN");
    await page.click("#stop");
    await waitForEnd(page);
    await page.setViewport({ width: 1400, height: 900 });
  },

  async "the site installs as an app and its folder holds the site's files alone"(page, context) {
    await openSite(page, context);
    const cdp = await page.createCDPSession();
    const { errors } = await cdp.send("Page.getAppManifest");
    assertEqual(errors, [], "the manifest's errors");
    const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
    assertEqual(installabilityErrors, [], "installability errors");
    // Every file of the folder is one the service worker keeps (or the worker, or a licence).
    const worker = fs.readFileSync(path.join(context.site, "sw.js"), "utf8");
    const list = worker.match(/const FILES = \[([^\]]*)\]/)[1];
    const kept = new Set([...list.matchAll(/"([^"]*)"/g)].map((m) => m[1]));
    const extra = [];
    const walk = (folder, prefix) => {
      for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
        const name = prefix + entry.name;
        if (entry.isDirectory()) walk(path.join(folder, entry.name), name + "/");
        else if (!kept.has(name) && name !== "sw.js" && !name.endsWith("/LICENSE")) extra.push(name);
      }
    };
    walk(context.site, "");
    assertEqual(extra, [], "files of the site folder that are not the site's");
  },
};

// Enters bytes with VEXDB's E command, one a line.
async function enterBytes(page, address, bytes) {
  await typeLine(page, `e${address}`);
  for (const b of bytes) await typeLine(page, b);
  await typeLine(page, "");
}

// Presses Stop after `ms` of a run that writes without end; the run must end within 200 ms,
// with the terminal never far behind and the display record bounded meanwhile.
async function stopFlood(page, ms, what) {
  const seen = { pending: 0, kept: 0 };
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const now = await page.evaluate(() => [window.vexaPage.terminalPending(),
                                           window.vexaPage.displayKept().kept,
                                           window.vexaPage.state()]);
    seen.pending = Math.max(seen.pending, now[0]);
    seen.kept = Math.max(seen.kept, now[1]);
    assertEqual(now[2], "running", `${what}: state during the run`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const { dropped } = await page.evaluate(() => window.vexaPage.displayKept());
  if (dropped === 0) throw new Error(`${what}: too little output to flood anything`);
  await page.click("#stop");
  await waitForEnd(page);
  const took = await page.evaluate(() => window.vexaPage.stopTook());
  if (!(took < 200)) throw new Error(`${what}: the run ended ${took} ms after Stop`);
  if (seen.pending > 4 << 20) throw new Error(`${what}: ${seen.pending} bytes waited for the terminal`);
  if (seen.kept > 5 << 20) throw new Error(`${what}: the display record held ${seen.kept} bytes`);
  assertEqual(await page.evaluate(() => ["program", "run", "stop"].map(
    (id) => document.getElementById(id).disabled)), [false, false, true], `${what}: the picker after Stop`);
}

Object.assign(cases, {
  async "a PUT flood and a 50 MB I: output at the terminal's pace, Stop ends either within 200 ms"(page, context) {
    await openSite(page, context);
    const discarded = [];
    page.on("console", (m) => { if (/discarded/.test(m.text())) discarded.push(m.text()); });
    await start(page, "vexdb");
    await enterBytes(page, "100", ["47", "01", "00", "F8", "EF", "00", "01"]);
    await typeLine(page, "g100");
    await stopFlood(page, 3000, "PUT flood");
    assertEqual(await page.evaluate(() => window.vexaPage.exitStatus()), 130, "exit status after Stop");

    // A command file of 50 MB, each line a command with output.
    await page.evaluate(() => {
      const line = new TextEncoder().encode("r\r\n");
      const data = new Uint8Array(50 << 20);
      for (let i = 0; i + line.length <= data.length; i += line.length) data.set(line, i);
      window.vexaPage.putFile("big.cmd", data);
    });
    await start(page, "vexdb");
    await typeLine(page, "i big.cmd");
    await stopFlood(page, 3000, "50 MB I");
    assertEqual(discarded, [], "the terminal's complaints");
    // The page goes on as before.
    await start(page, "vexdb");
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "VEXDB's exit status after the floods");
    await page.evaluate(() => window.vexaPage.removeFile("big.cmd"));
  },

  async "LPT1 and LPT2 are boards apart, each kept across runs and visits"(page, context) {
    await firstVisit(page, context);
    const ledByte = () => page.$eval("#reg-data", (e) => e.textContent);
    // Switch A closed on LPT1, B on LPT2, with the panel between runs.
    await page.select("#program", "vexdb");
    await page.select("#port", "lpt1:");
    await page.click('.switch[data-switch="A"]');
    await page.select("#port", "lpt2:");
    assertEqual((await page.evaluate(() => window.vexaPage.board())).switches, 0, "LPT2's switches");
    await page.click('.switch[data-switch="B"]');
    // VEXDB on LPT2 reads B and lights LEDs 0 and 7 there.
    await start(page, "vexdb", "lpt2:");
    await typeLine(page, "d fff8");
    await waitForScreen(page, "FFF8:");
    assertEqual((await screenText(page)).filter((l) => l.startsWith("FFF8:")).pop(),
                "FFF8:                            00 00 01 00  00 00 00 00", "LPT2's switch words");
    await enterBytes(page, "ffe0", ["01", "00"]);
    await enterBytes(page, "ffee", ["01", "00"]);
    await waitForInputWait(page);
    await page.waitForFunction(() => document.getElementById("reg-data").textContent === "81", WAIT);
    await typeLine(page, "q");
    await waitForEnd(page);
    // VEXDB on LPT1 reads A alone; LPT2 keeps its LED byte.
    await start(page, "vexdb", "lpt1:");
    await typeLine(page, "d fff8");
    await waitForScreen(page, "FFF8:");
    assertEqual((await screenText(page)).filter((l) => l.startsWith("FFF8:")).pop(),
                "FFF8:                            01 00 00 00  00 00 00 00", "LPT1's switch words");
    await typeLine(page, "q");
    await waitForEnd(page);
    assertEqual(await page.evaluate(() => window.vexaPage.boards()),
                [{ switches: 1, data: 0 }, { switches: 2, data: 0x81 }, { switches: 0, data: 0 }],
                "the boards after both runs");
    // A later visit finds them as they were.
    await page.reload({ waitUntil: "load" });
    await page.evaluate(() => Promise.all([window.vexaPage.programsLoaded, window.vexaPage.filesLoaded]));
    await page.select("#port", "lpt2:");
    assertEqual(await ledByte(), "81", "LPT2's LED byte after a reload");
    assertEqual(await page.evaluate(() => window.vexaPage.boards()),
                [{ switches: 1, data: 0 }, { switches: 2, data: 0x81 }, { switches: 0, data: 0 }],
                "the boards after a reload");
  },
});

Object.assign(cases, {
  async "a file uploaded during a run is read by its next I; its capture is listed within a second, exported whole at once"(page, context) {
    await openSite(page, context);
    await start(page, "vexdb");
    await typeLine(page, "c during.txt");
    await withScratch(async (scratch) => {
      const file = path.join(scratch, "late.cmd");
      fs.writeFileSync(file, "e300\r\n7e\r\n\r\nd300 300\r\n");
      await (await page.$("#upload")).uploadFile(file);
      await page.waitForFunction(() => window.vexaPage.files().includes("late.cmd"), WAIT);
    });
    await page.focus("#terminal textarea");
    await typeLine(page, "i late.cmd");
    await waitForScreen(page, "0300: 7E");
    // The capture's first block is written once it holds 512 bytes; R's lines fill it.
    for (let i = 0; i < 6; ++i) await typeLine(page, "r");
    await waitForInputWait(page);
    await page.waitForFunction(() => (window.vexaPage.fileText("during.txt") || "").includes("0300: 7E"),
                               { timeout: 1500, polling: 50 });
    // Export right after X: the zip holds the capture to its end, not the last store's copy.
    await typeLine(page, "x");
    await waitForInputWait(page);
    await withScratch(async (scratch) => {
      const zipFile = await downloaded(page, scratch, () => page.click("#export"));
      const captured = Buffer.from(fflate.unzipSync(fs.readFileSync(zipFile))["during.txt"]).toString("latin1");
      if (!captured.endsWith("Cmd>x\r\n")) throw new Error(`during.txt in the zip: ${JSON.stringify(captured)}`);
    });
    await page.focus("#terminal textarea");
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "exit status");
  },

  async "a run that no longer answers is ended by Stop with a message"(page, context) {
    await openSite(page, context);
    await start(page, "vexdb");
    await waitForInputWait(page);
    // The module stops taking Stop's interrupt, as a program stuck beyond the page's reach.
    await page.evaluate(() => { window.vexaPage.runningModule()._vexa_interrupt = () => {}; });
    await page.click("#stop");
    await waitForEnd(page);
    const status = await page.$eval("#status", (e) => e.textContent);
    if (!status.includes("did not answer Stop")) throw new Error(`status line ${JSON.stringify(status)}`);
    assertEqual(await page.evaluate(() => document.getElementById("run").disabled), false, "Run disabled");
    await start(page, "vexdb");
    await typeLine(page, "q");
    assertEqual(await waitForEnd(page), 0, "the next run's exit status");
  },
});

Object.assign(cases, {
  async "Check runs a site exercise's cases on a stored file and shows what differed"(page, context) {
    await openSite(page, context);
    const read = (name) => [...fs.readFileSync(path.join(context.repository, name))];
    await page.evaluate((right, wrong) => {
      window.vexaPage.putFile("mine.cmd", right);
      window.vexaPage.putFile("wrong.cmd", wrong);
    }, read("examples/exercises/sum-solution.cmd"),
       read("tests/vexcheck/submissions/sum-wrong-register.cmd"));
    const options = await page.$$eval("#check-exercise option", (os) => os.map((o) => o.value));
    if (!options.includes("site:sum.toml")) throw new Error(`the exercises offered: ${options}`);
    const results = () => page.$eval("#check-results", (e) => e.textContent);
    await page.select("#check-exercise", "site:sum.toml");
    await page.select("#check-file", "mine.cmd");
    await page.click("#check-run");
    await page.waitForFunction(() => document.querySelectorAll("#check-results li").length > 0 &&
                                     !document.getElementById("check-run").disabled, WAIT);
    assertEqual(await page.$$eval("#check-results li.failed", (l) => l.length), 0, "failed cases of mine.cmd");
    if (!(await results()).includes("23 of 23 cases passed"))
      throw new Error(`the report: ${JSON.stringify(await results())}`);
    await page.select("#check-file", "wrong.cmd");
    await page.click("#check-run");
    await page.waitForFunction(() => document.querySelectorAll("#check-results li.failed").length > 0 &&
                                     !document.getElementById("check-run").disabled, WAIT);
    if (!(await results()).includes("output value 1: expected 0006, found 0206"))
      throw new Error(`the report: ${JSON.stringify(await results())}`);
    // A file that cannot be checked, its name like an option's: the report says why.
    await page.evaluate(() => window.vexaPage.putFile("-x.cmd", [0x72, 0x0d, 0x0a, 0x00]));
    await page.select("#check-file", "-x.cmd");
    await page.click("#check-run");
    await page.waitForFunction(() => !document.getElementById("check-run").disabled &&
                                     !document.getElementById("check-results").textContent.startsWith("Checking"), WAIT);
    if (!(await results()).includes("is not a text file (a NUL byte at offset 3)"))
      throw new Error(`the report: ${JSON.stringify(await results())}`);
  },
});
