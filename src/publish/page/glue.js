// The page's side of the player: the files and standard descriptors of the system interface that
// the module was built for (files in memory, standard input from the answer line, standard output
// and error onto the page), the suspension of the module while it waits for a line or pauses, and
// the saved state kept in the browser's storage.
"use strict";
(() => {
  const world = JSON.parse(document.getElementById("orvel-world").textContent);
  const $ = (id) => document.getElementById(id);
  const screen = $("screen"), form = $("answer-form"), answer = $("answer"), notice = $("notice");
  const storageKey = "orvel:" + world.key;
  const savePath = world.save === null ? null : normal(world.save);

  function bytesOf(base64) {
    const text = atob(base64), bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }
  function base64Of(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  // An absolute path without "." and ".." parts.
  function normal(path, from = "/") {
    const parts = [];
    for (const part of ((path.startsWith("/") ? "" : from + "/") + path).split("/")) {
      if (part === "..") parts.pop();
      else if (part !== "" && part !== ".") parts.push(part);
    }
    return "/" + parts.join("/");
  }

  // What is said about the browser's storage, once per kind of failure.
  function tell(text) {
    notice.textContent = text;
    notice.hidden = false;
  }
  function stored() {
    try {
      const value = localStorage.getItem(storageKey);
      return value === null ? null : bytesOf(value);
    } catch (error) {
      tell("This browser keeps no saved state here (" + error.name + "): play goes on unsaved.");
      return null;
    }
  }
  function store(bytes) {
    try {
      if (bytes === null) localStorage.removeItem(storageKey);
      else localStorage.setItem(storageKey, base64Of(bytes));
      return true;
    } catch (error) {
      const full = error.name === "QuotaExceededError";
      tell(full ? "The browser's storage is full: this turn is not saved, play goes on."
                : "This browser keeps no saved state here (" + error.name + "): play goes on unsaved.");
      return false;
    }
  }

  // The system interface: errno values and file types as it numbers them.
  const E = {BADF: 8, EXIST: 20, INVAL: 28, ISDIR: 31, NOENT: 44, NOSYS: 52, NOTDIR: 54};
  const DIRECTORY = 3, REGULAR = 4, CHARACTER = 2;
  const bufferSize = 1 << 16;
  const encoder = new TextEncoder();
  let module = null;    // the compiled module, kept for every start
  let run = null;       // the running player: its instance, files, input and output

  function start(saved) {
    screen.textContent = "";
    open = null;
    pending = [];
    menu = null;
    const files = new Map();  // path -> Uint8Array
    for (const [path, base64] of Object.entries(world.files)) files.set(normal(path), bytesOf(base64));
    if (savePath !== null && saved !== null) files.set(savePath, saved);
    run = {files, fds: new Map(), input: [], waiting: null, state: "normal", line: null,
           decoders: [new TextDecoder(), new TextDecoder()], ended: false};
    const instance = new WebAssembly.Instance(module, {wasi_snapshot_preview1: system(run)});
    run.instance = instance;
    run.exports = instance.exports;
    run.exports._initialize();
    run.data = run.exports.orvel_suspension();
    resume();
  }

  function isDirectory(files, path) {
    if (path === "/") return true;
    const prefix = path + "/";
    for (const name of files.keys()) if (name.startsWith(prefix)) return true;
    return false;
  }

  function system(r) {
    const memory = () => r.exports.memory.buffer;
    // A view of the memory, made again only when the memory has grown.
    let viewed = null;
    const view = () => (viewed?.buffer === memory() ? viewed : (viewed = new DataView(memory())));
    const bytes = (ptr, len) => new Uint8Array(memory(), ptr, len);
    const text = (ptr, len) => new TextDecoder().decode(bytes(ptr, len));
    const fdPath = (fd) => (fd === 3 ? "/" : r.fds.get(fd)?.path);
    const resolve = (fd, ptr, len) => normal(text(ptr, len), fdPath(fd));
    let nextFd = 4;
    const kindOf = (path) => (r.files.has(path) ? REGULAR : isDirectory(r.files, path) ? DIRECTORY : 0);
    // Each path its own number, as walks tell directories apart by it.
    const inodes = new Map();
    const inode = (path) => {
      if (!inodes.has(path)) inodes.set(path, BigInt(inodes.size + 1));
      return inodes.get(path);
    };
    function stat(ptr, kind, size, path) {
      const v = view();
      for (let i = 0; i < 64; i += 8) v.setBigUint64(ptr + i, 0n, true);
      v.setBigUint64(ptr + 8, inode(path), true);
      v.setUint8(ptr + 16, kind);
      v.setBigUint64(ptr + 24, 1n, true);
      v.setBigUint64(ptr + 32, BigInt(size), true);
    }
    // Each buffer of a list of (pointer, length) pairs in turn.
    function each(iovs, count, use) {
      const v = view();
      let done = 0;
      for (let i = 0; i < count; ++i) {
        const n = use(v.getUint32(iovs + 8 * i, true), v.getUint32(iovs + 8 * i + 4, true));
        done += n;
        if (n < v.getUint32(iovs + 8 * i + 4, true)) break;
      }
      return done;
    }
    // True when the module is being resumed in this call, which is then where it suspended.
    function resumed() {
      if (r.state !== "rewinding") return false;
      r.exports.asyncify_stop_rewind();
      r.state = "normal";
      return true;
    }
    // Suspends the module, to be resumed by wake() where it is now.
    function suspend(waiting) {
      const v = view();
      v.setUint32(r.data, r.data + 8, true);
      v.setUint32(r.data + 4, r.data + bufferSize, true);
      r.exports.asyncify_start_unwind(r.data);
      r.state = "unwinding";
      r.waiting = waiting;
    }
    function readFile(file, at, iovs, count) {
      return each(iovs, count, (ptr, len) => {
        const part = file.subarray(Math.min(at, file.length), Math.min(at + len, file.length));
        bytes(ptr, part.length).set(part);
        at += part.length;
        return part.length;
      });
    }
    return {
      environ_get: () => 0,
      environ_sizes_get: (count, size) => {
        view().setUint32(count, 0, true);
        view().setUint32(size, 0, true);
        return 0;
      },
      proc_exit: (status) => {
        throw new Error("exit " + status);
      },
      fd_prestat_get: (fd, ptr) => {
        if (fd !== 3) return E.BADF;
        view().setUint8(ptr, 0);
        view().setUint32(ptr + 4, 1, true);
        return 0;
      },
      fd_prestat_dir_name: (fd, ptr, len) => {
        if (fd !== 3 || len < 1) return E.BADF;
        bytes(ptr, 1)[0] = 47;  // "/"
        return 0;
      },
      fd_fdstat_get: (fd, ptr) => {
        const kind = fd <= 2 ? CHARACTER : fd === 3 ? DIRECTORY : r.fds.get(fd)?.kind;
        if (kind === undefined) return E.BADF;
        const v = view();
        v.setUint8(ptr, kind);
        v.setUint16(ptr + 2, 0, true);
        v.setBigUint64(ptr + 8, 0xffffffffffffffffn, true);
        v.setBigUint64(ptr + 16, 0xffffffffffffffffn, true);
        return 0;
      },
      fd_fdstat_set_flags: () => 0,
      path_open: (dirFd, _lookup, ptr, len, openFlags, _rights, _inherited, fdFlags, fdOut) => {
        const path = resolve(dirFd, ptr, len);
        let kind = kindOf(path);
        if (kind !== 0 && (openFlags & 4)) return E.EXIST;
        if (kind === 0) {
          if (!(openFlags & 1)) return E.NOENT;
          if (!isDirectory(r.files, normal("..", path))) return E.NOENT;
          r.files.set(path, new Uint8Array(0));
          kind = REGULAR;
        }
        if ((openFlags & 2) && kind !== DIRECTORY) return E.NOTDIR;
        if (kind === REGULAR && (openFlags & 8)) r.files.set(path, new Uint8Array(0));
        const fd = nextFd++;
        r.fds.set(fd, {path, kind, at: 0, append: (fdFlags & 1) !== 0, written: false});
        view().setUint32(fdOut, fd, true);
        return 0;
      },
      fd_close: (fd) => {
        const open = r.fds.get(fd);
        if (open === undefined) return E.BADF;
        r.fds.delete(fd);
        if (open.written && open.path === savePath) store(r.files.get(savePath));
        return 0;
      },
      fd_read: (fd, iovs, count, readOut) => {
        if (fd === 0) {
          if (!resumed() && r.input.length === 0) {
            suspend("line");
            return 0;
          }
          let line = r.input.shift() ?? "";
          const n = each(iovs, count, (ptr, len) => {
            const {read, written} = encoder.encodeInto(line, bytes(ptr, len));
            line = line.slice(read);
            return written;
          });
          if (line !== "") r.input.unshift(line);
          view().setUint32(readOut, n, true);
          return 0;
        }
        const open = r.fds.get(fd);
        if (open === undefined) return E.BADF;
        if (open.kind !== REGULAR) return E.ISDIR;
        const n = readFile(r.files.get(open.path), open.at, iovs, count);
        open.at += n;
        view().setUint32(readOut, n, true);
        return 0;
      },
      fd_pread: (fd, iovs, count, offset, readOut) => {
        const open = r.fds.get(fd);
        if (open === undefined) return E.BADF;
        if (open.kind !== REGULAR) return E.ISDIR;
        view().setUint32(readOut, readFile(r.files.get(open.path), Number(offset), iovs, count), true);
        return 0;
      },
      fd_write: (fd, iovs, count, writtenOut) => {
        if (fd === 1 || fd === 2) {
          const n = each(iovs, count, (ptr, len) => {
            show(r.decoders[fd - 1].decode(bytes(ptr, len), {stream: true}), fd === 2);
            return len;
          });
          view().setUint32(writtenOut, n, true);
          return 0;
        }
        const open = r.fds.get(fd);
        if (open === undefined) return E.BADF;
        if (open.kind !== REGULAR) return E.ISDIR;
        const n = each(iovs, count, (ptr, len) => {
          let file = r.files.get(open.path);
          const at = open.append ? file.length : open.at;
          if (at + len > file.length) {
            const grown = new Uint8Array(at + len);
            grown.set(file);
            file = grown;
            r.files.set(open.path, file);
          }
          file.set(bytes(ptr, len), at);
          open.at = at + len;
          return len;
        });
        open.written = true;
        view().setUint32(writtenOut, n, true);
        return 0;
      },
      fd_seek: (fd, offset, whence, out) => {
        const open = r.fds.get(fd);
        if (open === undefined) return fd <= 2 ? 70 /* ESPIPE */ : E.BADF;
        const size = open.kind === REGULAR ? r.files.get(open.path).length : 0;
        const at = Number(offset) + [0, open.at, size][whence];
        if (!(at >= 0)) return E.INVAL;
        open.at = at;
        view().setBigUint64(out, BigInt(at), true);
        return 0;
      },
      fd_filestat_get: (fd, ptr) => {
        if (fd <= 2) {
          stat(ptr, CHARACTER, 0, "/dev/" + fd);
          return 0;
        }
        const open = fd === 3 ? {path: "/", kind: DIRECTORY} : r.fds.get(fd);
        if (open === undefined) return E.BADF;
        stat(ptr, open.kind, open.kind === REGULAR ? r.files.get(open.path).length : 0, open.path);
        return 0;
      },
      fd_filestat_set_size: (fd, size) => {
        const open = r.fds.get(fd);
        if (open === undefined || open.kind !== REGULAR) return E.BADF;
        const file = r.files.get(open.path), cut = new Uint8Array(Number(size));
        cut.set(file.subarray(0, cut.length));
        r.files.set(open.path, cut);
        open.written = true;
        return 0;
      },
      path_filestat_get: (dirFd, _flags, ptr, len, out) => {
        const path = resolve(dirFd, ptr, len), kind = kindOf(path);
        if (kind === 0) return E.NOENT;
        stat(out, kind, kind === REGULAR ? r.files.get(path).length : 0, path);
        return 0;
      },
      path_readlink: () => E.INVAL,
      path_rename: (oldFd, oldPtr, oldLen, newFd, newPtr, newLen) => {
        const from = resolve(oldFd, oldPtr, oldLen), to = resolve(newFd, newPtr, newLen);
        if (!r.files.has(from)) return E.NOENT;
        r.files.set(to, r.files.get(from));
        r.files.delete(from);
        return 0;
      },
      path_unlink_file: (dirFd, ptr, len) => (r.files.delete(resolve(dirFd, ptr, len)) ? 0 : E.NOENT),
      // A directory's entries, in the order their files were first read when the page was made,
      // which is the order the author's file system listed them in.
      fd_readdir: (fd, buf, bufLen, cookie, usedOut) => {
        const open = r.fds.get(fd);
        if (open === undefined || open.kind !== DIRECTORY) return E.BADF;
        const prefix = open.path === "/" ? "/" : open.path + "/";
        const names = new Map();
        for (const path of r.files.keys()) {
          if (!path.startsWith(prefix)) continue;
          const rest = path.slice(prefix.length), slash = rest.indexOf("/");
          names.set(slash < 0 ? rest : rest.slice(0, slash), slash < 0 ? REGULAR : DIRECTORY);
        }
        const entries = [...names];
        const out = new Uint8Array(memory(), buf, bufLen), v = view();
        let used = 0;
        for (let i = Number(cookie); i < entries.length && used < bufLen; ++i) {
          const name = new TextEncoder().encode(entries[i][0]), entry = new Uint8Array(24 + name.length);
          const e = new DataView(entry.buffer);
          e.setBigUint64(0, BigInt(i + 1), true);
          e.setBigUint64(8, inode(prefix + entries[i][0]), true);
          e.setUint32(16, name.length, true);
          e.setUint8(20, entries[i][1]);
          entry.set(name, 24);
          const n = Math.min(entry.length, bufLen - used);
          out.set(entry.subarray(0, n), used);
          used += n;
        }
        v.setUint32(usedOut, used, true);
        return 0;
      },
      // Only the player's pause before the play direction flips: a single clock.
      poll_oneoff: (subscriptions, events, count, eventsOut) => {
        const v = view();
        if (!resumed()) {
          suspend({ms: Number(v.getBigUint64(subscriptions + 24, true)) / 1e6});
          return 0;
        }
        for (let i = 0; i < 32; ++i) v.setUint8(events + i, 0);
        v.setBigUint64(events, v.getBigUint64(subscriptions, true), true);
        v.setUint8(events + 10, 0);
        v.setUint32(eventsOut, 1, true);
        return 0;
      },
    };
  }

  let prompted = false;  // the first prompt has come

  // Runs the module until it waits or ends.
  function resume() {
    const r = run;
    let status;
    try {
      status = r.exports.orvel_start();
    } catch (error) {
      render();
      failed(error);
      return;
    }
    render();
    if (r.state === "unwinding") {
      r.exports.asyncify_stop_unwind();
      r.state = "suspended";
      if (r.waiting === "line") {
        document.body.dataset.state = "waiting";
        // For the benchmark: how long after the page was opened the first prompt came.
        if (!prompted) {
          prompted = true;
          performance.mark("orvel-first-prompt");
        }
      } else {
        document.body.dataset.state = "pausing";
        setTimeout(() => wake(r), r.waiting.ms);
      }
      return;
    }
    r.ended = true;
    document.body.dataset.state = "ended";
    document.body.dataset.status = String(status);
    // A start-up that failed has said why; a story closed with "q" goes on at a reload.
    if (status === 0) line("The story is closed: Start again, or reload to go on.", "end");
  }
  function wake(r) {
    if (r !== run || r.state !== "suspended") return;
    r.exports.asyncify_start_rewind(r.data);
    r.state = "rewinding";
    document.body.dataset.state = "running";
    resume();
  }
  function failed(error) {
    document.body.dataset.state = "failed";
    line("The player stopped: " + error.message, "error");
  }

  // The console's text, line for line: what the player writes while it runs is kept, and shown
  // when it waits or ends, built apart from the page and added to it at once. Option lines become
  // buttons, each menu's in a group that is disabled once it is answered.
  let open = null;     // the line on the page that has no line feed yet
  let pending = [];    // what the player wrote since it was last shown: [error, text] pairs
  let menu = null;     // the group of options being shown
  const optionLine = /^(\d+): /;
  const lineDiv = {out: document.createElement("div"), err: document.createElement("div")};
  lineDiv.out.className = "out";
  lineDiv.err.className = "err";
  const optionButton = document.createElement("button");
  optionButton.type = "button";
  optionButton.className = "option";
  function line(text, kind) {
    const div = document.createElement("div");
    div.className = kind;
    div.textContent = text;
    screen.appendChild(div);
    return div;
  }
  function show(text, error) {
    const last = pending.at(-1);
    if (last !== undefined && last[0] === error) last[1] += text;
    else pending.push([error, text]);
  }
  function render() {
    const added = document.createDocumentFragment();
    let group = null;  // the group that the option lines in a row go into
    for (const [error, text] of pending) {
      const kind = error ? "err" : "out", lines = text.split("\n");
      for (let i = 0; i < lines.length; ++i) {
        const part = lines[i], ends = i + 1 < lines.length;
        if (i === 0 && open !== null && open.className === kind) {
          if (part !== "") open.append(part);
          if (ends) open = null;
          continue;
        }
        if (!ends && part === "") break;
        const option = ends && !error ? optionLine.exec(part) : null;
        let node;
        if (option !== null) {
          if (group === null) {
            group = document.createElement("fieldset");
            group.className = "menu";
            added.appendChild(group);
            menu = group;
          }
          node = group.appendChild(optionButton.cloneNode(false));
        } else {
          group = null;
          node = added.appendChild(lineDiv[kind].cloneNode(false));
        }
        node.textContent = part;
        open = ends ? null : node;
      }
    }
    pending = [];
    if (!added.hasChildNodes()) return;
    screen.appendChild(added);
    // Scrolled once a frame at most: a scroll lays the page out.
    if (!scrolling) {
      scrolling = true;
      requestAnimationFrame(() => {
        scrolling = false;
        screen.lastElementChild?.scrollIntoView({block: "end"});
      });
    }
  }
  let scrolling = false;

  function submit(text) {
    if (run === null || run.ended) return;
    const echo = document.createElement("span");
    echo.className = "answer";
    echo.textContent = text;
    (open ?? (open = line("", "out"))).appendChild(echo);
    // The options answered are no longer offered.
    if (menu !== null) menu.disabled = true;
    menu = null;
    run.input.push(text + "\n");
    answer.value = "";
    if (run.state === "suspended" && run.waiting === "line") wake(run);
  }
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    submit(answer.value);
  });
  // Enter sends the answer line at once, without the form's submission around it.
  answer.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.isComposing) return;
    if (event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    submit(answer.value);
  });
  screen.addEventListener("click", (event) => {
    const option = event.target.closest(".option");
    if (option !== null && !option.disabled) submit(optionLine.exec(option.textContent)[1]);
    answer.focus();
  });
  // Keys typed anywhere go to the answer line.
  document.addEventListener("keydown", (event) => {
    const target = event.target;
    if (target === answer || target.closest?.("button, input")) return;
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key.length === 1 || event.key === "Enter" || event.key === "Backspace") answer.focus();
  });

  $("again").addEventListener("click", () => {
    store(null);
    notice.hidden = true;
    start(null);
    answer.focus();
  });
  $("export").addEventListener("click", () => {
    answer.focus();
    const saved = run?.files.get(savePath) ?? stored();
    if (!saved) {
      tell("Nothing has been saved yet.");
      return;
    }
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([saved], {type: "application/octet-stream"}));
    link.download = savePath.slice(savePath.lastIndexOf("/") + 1);
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  });
  $("import").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    if (file === undefined) return;
    const saved = new Uint8Array(await file.arrayBuffer());
    event.target.value = "";
    store(saved);
    start(saved);
    answer.focus();
  });
  if (savePath === null) for (const id of ["export", "import-label"]) $(id).hidden = true;

  (async () => {
    const packed = new Blob([bytesOf(world.module)]).stream().pipeThrough(new DecompressionStream("gzip"));
    module = await WebAssembly.compile(await new Response(packed).arrayBuffer());
    start(savePath === null ? null : stored());
    answer.focus();
  })().catch(failed);
})();
