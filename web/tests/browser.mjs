// Browser tests of the site: the system's chromium, headless, drives the page as a student would
// (picker, keys typed into the terminal, clicks on the panel) and the checks read the page's
// state: display output bytes, the panel, the terminal's cells.
//
//   node web/tests/browser.mjs --site build/web --chromium /usr/bin/chromium
//        --golden tests/golden [--artifacts DIR] [--only NAME]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import http from "node:http";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

import { cases as programCases } from "./cases.mjs";
import { cases as pageCases } from "./page.mjs";

const cases = { ...programCases, ...pageCases };

function parseArguments(argv) {
  const options = { artifacts: null, only: null };
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, "").replace(/-(.)/g, (_, c) => c.toUpperCase());
    options[key] = argv[i + 1];
  }
  for (const needed of ["site", "chromium", "golden"]) {
    if (!options[needed]) {
      console.error(`usage: browser.mjs --site DIR --chromium PATH --golden DIR ` +
                    `[--artifacts DIR] [--only NAME]`);
      process.exit(2);
    }
  }
  return options;
}

const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".json": "application/json", ".cmd": "text/plain",
  ".png": "image/png", ".svg": "image/svg+xml", ".webmanifest": "application/manifest+json",
};

// A static file server on the loopback address, as `make web-serve` would be. For the tests of
// offline use, `control` can take it away (`away`: it drops every connection at once, so the
// browser's requests fail; `back`: it serves again) and answer paths with other contents
// (`replaced`: a rebuilt site).
function serve(root, control) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://localhost");
    const replaced = control.replaced.get(url.pathname);
    if (replaced) {
      response.writeHead(200, { "Content-Type": TYPES[path.extname(url.pathname)] || "text/plain" });
      response.end(replaced);
      return;
    }
    let file = path.join(root, decodeURIComponent(url.pathname));
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    if (file.endsWith("/")) file = path.join(file, "index.html");
    fs.readFile(file, (error, data) => {
      if (error) {
        control.misses.push(`${url.pathname}: ${error.code}`);
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
      response.end(data);
    });
  });
  // The port stays the server's while it is away: another program on the machine could take a
  // port given up, and the browser would ask that one.
  let away = false;
  server.on("connection", (socket) => { if (away) socket.destroy(); });
  const listen = (port) => new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  control.away = async () => {
    away = true;
    server.closeAllConnections();
  };
  control.back = async () => {
    away = false;
  };
  return listen(0).then(() => {
    control.port = server.address().port;
    return server;
  });
}

async function main() {
  const options = parseArguments(process.argv);
  const site = path.resolve(options.site);
  if (!fs.existsSync(path.join(site, "index.html"))) {
    console.error(`no site in ${site}: build it with make web`);
    process.exit(1);
  }
  const artifacts = options.artifacts ? path.resolve(options.artifacts) : null;
  const serverControl = { replaced: new Map(), misses: [] };
  if (artifacts) {
    fs.mkdirSync(artifacts, { recursive: true });
    // A failure's screenshot belongs to the run that failed.
    for (const name of fs.readdirSync(artifacts))
      if (name.startsWith("failed-") && name.endsWith(".png")) fs.rmSync(path.join(artifacts, name));
  }

  const server = await serve(site, serverControl);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "vexa-browser-"));
  const args = ["--headless", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run",
                `--user-data-dir=${profile}`, "--window-size=1400,900"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    args,
    defaultViewport: { width: 1400, height: 900 },
    protocolTimeout: 300000,
  });

  let passed = 0, failed = 0;
  const context = {
    url, artifacts, site, server: serverControl, golden: path.resolve(options.golden),
    repository: path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../.."),
  };
  try {
    for (const [name, run] of Object.entries(cases)) {
      if (options.only && !name.includes(options.only)) continue;
      await serverControl.back();
      serverControl.replaced.clear();
      serverControl.misses.length = 0;
      const page = await browser.newPage();
      const errors = [];
      const consoleLines = [];
      page.on("pageerror", (error) => errors.push(String(error)));
      page.on("console", (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
      // What the server or the service worker could not answer, by address.
      page.on("response", (response) => {
        if (response.status() >= 400) consoleLines.push(`response ${response.status()}: ${response.url()}`);
      });
      page.on("requestfailed", (request) => {
        consoleLines.push(`request failed: ${request.url()} (${request.failure()?.errorText})`);
      });
      // The page loads nothing from anywhere but the site.
      const foreign = [];
      page.on("request", (request) => {
        const address = request.url();
        if (!address.startsWith(url) && !/^(data|blob):/.test(address)) foreign.push(address);
      });
      // Dialogs (a confirmation, the warning before a reload during a run) are answered as
      // context.answer says (yes by default) and kept in context.dialogs.
      context.dialogs = [];
      context.answer = () => true;
      page.on("dialog", (dialog) => {
        context.dialogs.push({ type: dialog.type(), message: dialog.message() });
        (context.answer(dialog) ? dialog.accept() : dialog.dismiss()).catch(() => {});
      });
      const started = Date.now();
      try {
        await run(page, context);
        if (errors.length) throw new Error(`the page reported errors:\n  ${errors.join("\n  ")}`);
        if (foreign.length) throw new Error(`the page asked for more than the site:\n  ${foreign.join("\n  ")}`);
        passed++;
        console.log(`PASS ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
      } catch (error) {
        failed++;
        console.log(`FAIL ${name}: ${error && error.stack || error}`);
        if (consoleLines.length) console.log(`  the page's console:\n    ${consoleLines.join("\n    ")}`);
        if (serverControl.misses.length)
          console.log(`  the server found no file for:\n    ${serverControl.misses.join("\n    ")}`);
        if (artifacts) {
          const shot = path.join(artifacts, `failed-${name.replace(/\W+/g, "_")}.png`);
          await page.screenshot({ path: shot }).catch(() => {});
          console.log(`  screenshot: ${shot}`);
        }
      }
      await page.close().catch(() => {});
    }
  } finally {
    await browser.close();
    await serverControl.back();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
