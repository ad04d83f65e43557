// The student's files: kept in the browser (IndexedDB), handed to each run's file system and
// followed while the run writes them, and carried in and out of the page (upload, download,
// export and import as one zip, share links).
//
//   await VexaFiles.load(onChange);        // first: the stored files and the site's examples
//   VexaFiles.attach(mod.FS, "/lab");      // in a run's preRun: the files, and what it writes
//   VexaFiles.detach();                    // at the run's end: its last writes are taken
//   VexaFiles.put(name, data) / remove(name) / names() / get(name)
//
// A run's file system holds the very arrays of the store (no copy per run), and the page learns
// what a run changes from the file calls it makes (open for writing, write, close, unlink,
// rename, truncate): only those files are read back, within half a second, at the end of the run
// and when the page is hidden or closed. Files the page adds or deletes during a run reach that
// run's file system at once. onChange(names) is called after the list changed.
"use strict";

const VexaFiles = (() => {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const SYNC_DELAY_MS = 500;   // a run's writes reach the store within this (and a store's turn)
  const SHARE_LIMIT = 8192;    // the longest link common browsers and mail programs keep whole
  const NAME_LIMIT = 255;      // bytes of UTF-8, as a Linux file system allows

  const state = {
    files: new Map(),          // name -> Uint8Array
    broken: new Set(),         // stored names no program can open (kept only to be deleted)
    database: null,
    examples: [],              // the site's examples: [{ name, version }]
    untouched: {},             // name -> version of an example copy nobody changed since
    dismissed: new Set(),      // examples the student deleted
    live: null,                // the running program's { FS, home, changed: Set, timer, quiet }
    onChange: () => {},
    storeErrors: [],           // what could not be stored, for the page to say
  };

  // ---- names ----

  // Why a name cannot be a file of the programs' folder, or null when it can.
  function nameProblem(name) {
    if (name === "") return "the name is empty";
    if (name === "." || name === "..") return "the name is a folder's";
    if (name.includes("/")) return "the name holds a / (folders are not kept)";
    if (/[\u0000-\u001f\u007f]/.test(name)) return "the name holds a control character";
    if (encoder.encode(name).length > NAME_LIMIT) return `the name is over ${NAME_LIMIT} bytes`;
    return null;
  }

  // A name as a message can show it: control characters as \xNN, a long one cut.
  function shownName(name) {
    const safe = name.replace(/[\u0000-\u001f\u007f]/g,
                              (c) => "\\x" + c.charCodeAt(0).toString(16).padStart(2, "0"));
    return safe.length > 60 ? safe.slice(0, 57) + "..." : safe;
  }

  // ---- the store ----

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

  // One request in a transaction of its own; the promise settles when it is committed.
  function storeRequest(storeName, mode, act) {
    if (!state.database) return Promise.resolve(undefined);
    return new Promise((resolve, reject) => {
      let tx;
      try {
        tx = state.database.transaction(storeName, mode);
      } catch (e) {
        reject(e);
        return;
      }
      const request = act(tx.objectStore(storeName));
      tx.oncomplete = () => resolve(request && request.result);
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error);
      // Committed at once rather than when the page's turn ends: a page being closed has no
      // later turn.
      if (mode === "readwrite" && tx.commit) tx.commit();
    });
  }

  function storeFailed(name, error) {
    state.storeErrors.push(`${shownName(name)}: ${error && error.message || error}`);
    state.onChange();
  }

  function storePut(name, data) {
    storeRequest("files", "readwrite", (s) => s.put(data, name))
      .catch((e) => storeFailed(name, e));
  }

  function storeDelete(name) {
    storeRequest("files", "readwrite", (s) => s.delete(name)).catch((e) => storeFailed(name, e));
  }

  // A setting of the page's own (the boards, say), kept with the files.
  function saveSetting(key, value) {
    storeRequest("settings", "readwrite", (s) => s.put(value, key)).catch(() => {});
  }

  function loadSetting(key) {
    return storeRequest("settings", "readonly", (s) => s.get(key)).catch(() => undefined);
  }

  function saveSettings() {
    const settings = { untouched: state.untouched, dismissed: [...state.dismissed] };
    storeRequest("settings", "readwrite", (s) => s.put(settings, "examples")).catch(() => {});
  }

  async function readAll() {
    await new Promise((resolve) => {
      const tx = state.database.transaction("files", "readonly");
      const cursor = tx.objectStore("files").openCursor();
      cursor.onsuccess = () => {
        const c = cursor.result;
        if (!c) return;
        const name = String(c.key);
        if (nameProblem(name)) state.broken.add(name);
        else state.files.set(name, new Uint8Array(c.value));
        c.continue();
      };
      tx.oncomplete = resolve;
      tx.onerror = resolve;
    });
  }

  // ---- the site's examples ----

  async function fetchExample(name) {
    const response = await fetch("examples/" + encodeURIComponent(name));
    if (!response.ok) throw new Error(`examples/${name}: ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  // Every visit takes the examples the student has not got: new ones, and those of a rebuilt
  // site in place of an untouched older copy. A file of the student's (uploaded, written by a
  // program, changed) is never replaced, and a deleted example stays deleted until restored.
  async function mergeExamples() {
    try {
      const list = await (await fetch("examples/index.json")).json();
      state.examples = list.map((e) => typeof e === "string" ? { name: e, version: "" } : e)
                           .filter((e) => !nameProblem(e.name));
    } catch (e) {
      console.warn("the examples' list was not loaded:", e);
      return;
    }
    let changed = false;
    for (const { name, version } of state.examples) {
      if (state.dismissed.has(name)) continue;
      const stored = state.files.has(name);
      if (stored && !(name in state.untouched && state.untouched[name] !== version)) continue;
      try {
        const data = await fetchExample(name);
        state.files.set(name, data);
        storePut(name, data);
        state.untouched[name] = version;
        changed = true;
      } catch (e) {
        console.warn("example not loaded:", e);
      }
    }
    if (changed) saveSettings();
  }

  // The examples the student deleted, back again. Returns their names.
  async function restoreExamples() {
    const restored = [];
    for (const { name, version } of state.examples) {
      if (state.files.has(name)) continue;
      try {
        put(name, await fetchExample(name));
        state.untouched[name] = version;
        state.dismissed.delete(name);
        restored.push(name);
      } catch (e) {
        console.warn("example not restored:", e);
      }
    }
    saveSettings();
    state.onChange();
    return restored;
  }

  function deletedExamples() {
    return state.examples.filter((e) => !state.files.has(e.name)).map((e) => e.name);
  }

  async function load(onChange) {
    state.onChange = onChange || (() => {});
    state.database = await openDatabase();
    if (state.database) {
      await readAll();
      const settings = await storeRequest("settings", "readonly", (s) => s.get("examples"))
                         .catch(() => null);
      if (settings) {
        state.untouched = settings.untouched || {};
        state.dismissed = new Set(settings.dismissed || []);
      }
    }
    await mergeExamples();
    state.onChange();
  }

  // ---- the page's own changes ----

  // A name the student now owns: no longer an example's untouched copy.
  function ownName(name) {
    if (name in state.untouched) {
      delete state.untouched[name];
      saveSettings();
    }
  }

  function put(name, data) {
    const problem = nameProblem(name);
    if (problem) throw new Error(problem);
    state.files.set(name, data);
    storePut(name, data);
    ownName(name);
    const live = state.live;
    if (live) {
      live.quiet = true;
      try {
        live.FS.writeFile(live.home + "/" + name, data);
      } catch (e) {
        console.warn(`${name} not given to the run:`, e);
      } finally {
        live.quiet = false;
      }
      live.changed.delete(name);
    }
    state.onChange();
  }

  function remove(name) {
    if (state.broken.delete(name)) {
      storeDelete(name);
      state.onChange();
      return;
    }
    if (!state.files.delete(name)) return;
    storeDelete(name);
    if (state.examples.some((e) => e.name === name)) state.dismissed.add(name);
    delete state.untouched[name];
    saveSettings();
    const live = state.live;
    if (live) {
      live.quiet = true;
      try {
        live.FS.unlink(live.home + "/" + name);
      } catch (e) {
        // the run had deleted it already
      } finally {
        live.quiet = false;
      }
      live.changed.delete(name);
    }
    state.onChange();
  }

  // ---- a run's file system ----

  // The file's name when `path` is a file of the run's folder, or null.
  function nameInHome(live, path) {
    if (typeof path !== "string") return null;
    const full = path.startsWith("/") ? path : live.FS.cwd() + "/" + path;
    const parts = [];
    for (const part of full.split("/")) {
      if (part === "" || part === ".") continue;
      if (part === "..") parts.pop();
      else parts.push(part);
    }
    const name = parts.pop();
    return "/" + parts.join("/") === live.home && name !== undefined ? name : null;
  }

  // open's flags that may change a file: write access, create, truncate.
  const O_ACCMODE = 3, O_CREAT = 0o100, O_TRUNC = 0o1000;
  const opensForWriting = (flags) => typeof flags === "string"
    ? flags !== "r"
    : (flags & O_ACCMODE) !== 0 || (flags & (O_CREAT | O_TRUNC)) !== 0;

  function attach(FS, home) {
    detach();
    for (const [name, data] of state.files) {
      try {
        // The run's file holds the store's array itself: a large file costs no copy.
        FS.writeFile(home + "/" + name, data, { canOwn: true });
      } catch (e) {
        console.warn(`${name} not given to the run:`, e);
      }
    }
    const live = { FS, home, changed: new Set(), timer: null, quiet: false, originals: {} };
    const mark = (path) => {
      if (live.quiet) return;
      const name = nameInHome(live, path);
      if (name === null || nameProblem(name)) return;
      live.changed.add(name);
      if (live.timer === null) live.timer = setTimeout(() => collect(live), SYNC_DELAY_MS);
    };
    const follow = (call, after) => {
      const original = FS[call];
      if (typeof original !== "function") return;
      live.originals[call] = original;
      FS[call] = function (...args) {
        const result = original.apply(this, args);
        after(args, result);
        return result;
      };
    };
    follow("open", ([, flags], stream) => { if (opensForWriting(flags)) mark(stream.path); });
    follow("write", ([stream]) => mark(stream.path));
    follow("close", ([stream]) => { if (stream.flags & O_ACCMODE) mark(stream.path); });
    follow("unlink", ([path]) => mark(path));
    follow("rename", ([from, to]) => { mark(from); mark(to); });
    follow("truncate", ([path]) => mark(typeof path === "string" ? path : path && path.path));
    state.live = live;
  }

  // Takes what the run changed into the store.
  function collect(live = state.live) {
    if (!live) return;
    if (live.timer !== null) clearTimeout(live.timer);
    live.timer = null;
    if (live.changed.size === 0) return;
    const names = [...live.changed];
    live.changed.clear();
    for (const name of names) {
      let data = null;
      try {
        const path = live.home + "/" + name;
        if (live.FS.isFile(live.FS.stat(path).mode)) data = live.FS.readFile(path);
      } catch (e) {
        data = null;  // gone
      }
      if (data) {
        state.files.set(name, data);
        storePut(name, data);
        ownName(name);
      } else if (state.files.delete(name)) {
        storeDelete(name);
      }
    }
    state.onChange();
  }

  function detach() {
    const live = state.live;
    if (!live) return;
    collect(live);
    for (const [call, original] of Object.entries(live.originals)) live.FS[call] = original;
    state.live = null;
  }

  // ---- zip: export and import ----

  function exportZip() {
    collect();  // what the run wrote since the last store's turn goes too
    const entries = {};
    const mtime = new Date();
    for (const name of [...state.files.keys()].sort()) entries[name] = [state.files.get(name), { mtime }];
    return fflate.zipSync(entries, { level: 6 });
  }

  // The files of a zip, checked: { files: [[name, data]], refused: [[name, why]] }.
  function readZip(data) {
    const found = { files: [], refused: [] };
    const entries = fflate.unzipSync(data);
    for (const [name, contents] of Object.entries(entries)) {
      if (name.endsWith("/")) continue;  // a folder's own entry
      const problem = nameProblem(name);
      if (problem) found.refused.push([name, problem]);
      else found.files.push([name, contents]);
    }
    return found;
  }

  // ---- share links: a file in the address's fragment ----

  function toBase64url(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 4096)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 4096));
    return btoa(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }

  function fromBase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error("the link's data is not base64url");
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
  }

  // The link that carries `name`: { link } or { error }.
  function shareLink(name, base) {
    collect();
    const data = state.files.get(name);
    if (!data) return { error: `${shownName(name)} is not stored` };
    const fragment = "#file=" + encodeURIComponent(name) + "&deflate=" +
                     toBase64url(fflate.deflateSync(data, { level: 9 }));
    const link = base + fragment;
    if (link.length > SHARE_LIMIT) {
      return { error: `${shownName(name)} is too large for a link (${link.length} characters, ` +
                      `at most ${SHARE_LIMIT}): share it as a file (Download or Export)` };
    }
    return { link };
  }

  // The file a link's fragment carries: null for a fragment that is not a share link,
  // { name, data } or { error }.
  function readShareFragment(hash) {
    if (!hash.startsWith("#file=")) return null;
    if (hash.length > SHARE_LIMIT) return { error: "the link is too long to be a shared file" };
    const fields = new URLSearchParams(hash.slice(1));
    const name = fields.get("file") || "";
    const problem = nameProblem(name);
    if (problem) return { error: `the shared file's name cannot be used: ${problem}` };
    try {
      return { name, data: fflate.inflateSync(fromBase64url(fields.get("deflate") || "")) };
    } catch (e) {
      return { error: `the link's file cannot be read (${e.message}): the link may be cut short` };
    }
  }

  // ---- keeping the storage ----

  // Whether the browser keeps the files when space runs low or the site goes unvisited:
  // true, false, or null where it cannot say.
  async function askToPersist() {
    if (!state.database) return false;
    if (!navigator.storage || !navigator.storage.persist) return null;
    try {
      if (await navigator.storage.persisted()) return true;
      return await navigator.storage.persist();
    } catch (e) {
      return null;
    }
  }

  function sameBytes(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  return {
    load, put, remove, attach, detach, collect, restoreExamples, deletedExamples,
    exportZip, readZip, shareLink, readShareFragment, askToPersist, nameProblem, shownName,
    sameBytes, saveSetting, loadSetting,
    names: () => [...state.files.keys()].sort(),
    brokenNames: () => [...state.broken].sort(),
    get: (name) => state.files.get(name),
    has: (name) => state.files.has(name),
    stored: () => state.database !== null,
    takeStoreErrors: () => state.storeErrors.splice(0),
    decode: (bytes) => decoder.decode(bytes),
  };
})();
