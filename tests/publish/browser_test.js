// Plays a published page in headless Chromium as a reader would and holds it to the console
// player: the story-test script's choices typed on the page give the console's text line for
// line, an option can be clicked or taken with the keyboard, "r" turns the direction through its
// pause, a full storage is said and play goes on, a reload goes on where the reader was, as the
// console goes on from its saved state, the exported save is a file the console goes on from, a
// save file of the console can be imported, the page of the world edited where it was restores the
// state by name, a stored state that does not fit gets the console's message and is kept, and
// with the storage disabled the page says so and plays on. Any script error in the page fails the
// test.
//
// Usage: node browser_test.js PAGE.html ORVEL ORVEL_CHECK WORLD_DIR SCRIPT.test EDITED.html EDITED_DIR
// where EDITED.html is the page of the world EDITED_DIR, edited where PAGE.html was published.
// Exits 77 (skipped) when no chromium is found: ORVEL_CHROMIUM, or chromium on PATH. Takes
// puppeteer-core from ORVEL_NODE_MODULES when set.
"use strict";
const {execFileSync, spawnSync} = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const [pagePath, orvel, orvelCheck, worldDir, scriptPath, editedPage, editedDir] = process.argv.slice(2);

function findChromium() {
  if (process.env.ORVEL_CHROMIUM) return process.env.ORVEL_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

// The console player on a fresh copy of the world (or the copy given), with `answers` as its
// input; its standard output and error, and the copy's directory.
function consolePlay(answers, copy = null) {
  if (copy === null) copy = freshCopy();
  const input = answers.map((a) => a + "\n").join("");
  const {stdout, stderr, status} = spawnSync(orvel, [path.join(copy, "orvel")], {input, encoding: "utf8"});
  if (status !== 0) fail(`the console player ended with status ${status}: ${stderr}`);
  return {lines: stdout.split("\n"), errors: stderr.split("\n").filter((line) => line !== ""), copy};
}

function fail(message) {
  console.error("FAIL: " + message);
  process.exitCode = 1;
  throw new Error(message);
}

function sameLines(what, page, console_) {
  for (let i = 0; i < Math.max(page.length, console_.length); ++i) {
    if (page[i] !== console_[i]) {
      if (process.env.ORVEL_TEST_DUMP) console.error(page.slice(0, i + 2).join("\n"), "\n-----\n", console_.slice(0, i + 2).join("\n"));
      fail(`${what}: line ${i + 1} differs:\n  page:    ${JSON.stringify(page[i])}\n` +
           `  console: ${JSON.stringify(console_[i])}`);
    }
  }
}

// What a reader does on `page`, and what the page shows.
function reader(page) {
  const waiting = () => page.waitForSelector("body[data-state=waiting]", {timeout: 10000});
  // The page's text as the console printed it: output lines, options among them, without the
  // answers typed.
  const text = () => page.$$eval("#screen > div.out, #screen > .menu > .option", (lines) => lines.map((line) => {
    const copy = line.cloneNode(true);
    for (const answer of copy.querySelectorAll(".answer")) answer.remove();
    return copy.textContent;
  }));
  // The options of the menu waiting for an answer: none in a pause. Those answered before are
  // disabled.
  const menu = () => page.$$eval("#screen > .menu", (menus) => {
    if (menus.slice(0, -1).some((menu) => !menu.disabled)) throw new Error("an answered menu is offered");
    const last = menus.at(-1);
    return last === undefined || last.disabled ? [] : [...last.children].map((option) => option.textContent);
  });
  const type = async (answer) => {
    await page.keyboard.type(answer);  // typed anywhere: the page sends it to the answer line
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.body.dataset.state !== "running", {timeout: 10000});
    await waiting();
  };
  return {waiting, text, menu, type};
}

// The file named `name` once the browser has downloaded it into `dir`.
async function downloaded(dir, name) {
  const file = path.join(dir, name);
  for (let waited = 0; !fs.existsSync(file); waited += 50) {
    if (waited > 10000) fail("nothing was downloaded as " + name + ": " + fs.readdirSync(dir).join(", "));
    await new Promise((done) => setTimeout(done, 50));
  }
  return fs.readFileSync(file);
}

// A copy of the world without saved states, removed when the test ends.
const copies = [];
function freshCopy(dir = worldDir) {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), "orvel-console-"));
  copies.push(copy);
  fs.cpSync(dir, copy, {recursive: true});
  for (const name of fs.readdirSync(copy)) if (name.endsWith(".save")) fs.rmSync(path.join(copy, name));
  return copy;
}

async function main() {
  const chromium = findChromium();
  if (chromium === null) {
    console.log("chromium not found: skipped");
    process.exit(77);
  }
  const modules = process.env.ORVEL_NODE_MODULES;
  const puppeteer = require(modules ? path.join(modules, "puppeteer-core") : "puppeteer-core");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "orvel-profile-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "orvel-downloads-"));
  const browser = await puppeteer.launch({executablePath: chromium, args, userDataDir: profile,
                                          downloadBehavior: {policy: "allow", downloadPath: downloads}});
  const errors = [];
  try {
    const page = await browser.newPage();
    page.on("pageerror", (error) => errors.push(error.message));
    page.on("console", (message) => {
      if (message.type() === "error") errors.push(message.text());
    });
    const {waiting, text, menu, type} = reader(page);
    await page.goto("file://" + path.resolve(pagePath));
    await waiting();
    const storageKey = await page.evaluate(() => "orvel:" + JSON.parse(document.getElementById("orvel-world").textContent).key);
    // The answers of the script as a player types them: those of its transcript.
    const transcripts = fs.mkdtempSync(path.join(os.tmpdir(), "orvel-transcript-"));
    execFileSync(orvelCheck, [path.join(worldDir, "orvel"), "--test", path.resolve(scriptPath),
                              "--transcript", transcripts]);
    const answers = fs.readFileSync(path.join(transcripts, path.basename(scriptPath) + ".txt"), "utf8")
      .split("\n").filter((line) => line.startsWith("> ")).map((line) => line.slice(2));
    fs.rmSync(transcripts, {recursive: true});
    if (answers.length < 10) fail("the script's transcript has only " + answers.length + " answers");
    for (const answer of answers) await type(answer);
    sameLines("the scripted play-through", await text(), consolePlay(answers).lines);

    // On to the next menu, whose first option is clicked.
    for (let steps = 0; (await menu()).length === 0; ++steps) {
      if (steps > 50) fail("no menu came");
      answers.push("");
      await type("");
    }
    await page.click("#screen > .menu:last-of-type > .option");
    answers.push("1");
    await page.waitForFunction(() => document.body.dataset.state !== "running", {timeout: 10000});
    await waiting();
    sameLines("after clicking an option", await text(), consolePlay(answers).lines);

    // On to the next menu of two options or more, whose second is taken with the keyboard.
    for (let steps = 0; (await menu()).length < 2; ++steps) {
      if (steps > 50) fail("no menu of two options came");
      const offered = (await menu()).length > 0 ? "1" : "";
      answers.push(offered);
      await type(offered);
    }
    await page.focus("#screen > .menu:last-of-type > .option:nth-child(2)");
    await page.keyboard.press("Enter");
    answers.push("2");
    await page.waitForFunction(() => document.body.dataset.state !== "running", {timeout: 10000});
    await waiting();
    sameLines("after taking an option with the keyboard", await text(), consolePlay(answers).lines);
    if (await page.evaluate(() => document.activeElement.id) !== "answer") fail("the answer line lost the focus");

    // "r" turns the direction after the notice and its pause, during which the page waits.
    answers.push("r");
    await type("r");
    const played = consolePlay(answers);
    sameLines("after turning the direction", await text(), played.lines);
    if (!played.lines.includes("Reverse play direction!")) fail("the direction did not turn");

    // With the storage full, the page says so and play goes on. (A save replacing one of its own
    // size needs no room: the storage is filled without it.)
    const saved = await page.evaluate((key) => localStorage.getItem(key), storageKey);
    await page.evaluate((key) => {
      localStorage.removeItem(key);
      let i = 0;
      for (let size = 1 << 20; size >= 1; size >>= 1) {
        const block = "x".repeat(size);
        try {
          for (;;) localStorage.setItem("filler " + i++, block);
        } catch {
          // full for blocks of this size: smaller ones next
        }
      }
    }, storageKey);
    for (let steps = 0; !(await page.$eval("#notice", (n) => !n.hidden)); ++steps) {
      if (steps > 20) fail("a full storage was not said");
      await type("");
    }
    const said = await page.$eval("#notice", (n) => n.textContent);
    if (!said.includes("storage is full")) fail("the notice of a full storage says: " + said);
    await type("");  // play goes on
    await page.evaluate((bytes, key) => {
      for (let i = 0; localStorage.getItem("filler " + i) !== null; ++i) localStorage.removeItem("filler " + i);
      localStorage.setItem(key, bytes);
    }, saved, storageKey);
    // Back to the page as the console left it, for the reload.
    await page.reload();
    await waiting();

    // A reload goes on from the saved state, as the console does from its file.
    await page.reload();
    await waiting();
    const reloaded = await text();
    if (!reloaded[0].startsWith("load: [")) fail("the reload did not restore the state: " + reloaded[0]);
    sameLines("after the reload", reloaded, consolePlay([], played.copy).lines);

    // The exported save is the stored one, and a file of the console's: the console player goes
    // on from it as the page does.
    await page.click("#export");
    const exported = await downloaded(downloads, "lighthouse.save");
    if (exported.toString("base64") !== await page.evaluate((key) => localStorage.getItem(key), storageKey)) {
      fail("the exported save is not the stored one");
    }
    const next = (await menu()).length > 0 ? "1" : "";
    await type(next);
    const fromExport = freshCopy();
    fs.writeFileSync(path.join(fromExport, "lighthouse.save"), exported);
    sameLines("the console going on from the exported save", await text(), consolePlay([next], fromExport).lines);

    // A save file of the console imported on a page that started afresh goes on from it.
    await page.click("#again");
    await waiting();
    const consoleSave = path.join(played.copy, "lighthouse.save");
    await (await page.$("#import")).uploadFile(consoleSave);
    await page.waitForFunction(() => document.querySelector("#screen > div")?.textContent.startsWith("load: ["),
                               {timeout: 10000});
    await waiting();
    sameLines("after importing the console's save", await text(), consolePlay([], played.copy).lines);
    const kept = await page.evaluate((key) => localStorage.getItem(key), storageKey);
    if (kept !== fs.readFileSync(consoleSave).toString("base64")) fail("the imported save was not stored");

    // The page of the world edited and published again where it was restores the state by name,
    // as the console does from its file.
    await page.goto("file://" + path.resolve(editedPage));
    await waiting();
    const edited = freshCopy(editedDir);
    fs.copyFileSync(consoleSave, path.join(edited, "lighthouse.save"));
    const matched = consolePlay([], edited);
    if (!matched.errors.some((line) => line.startsWith("Saved state matched to the changed world by name"))) {
      fail("the console did not match the save to the edited world: " + JSON.stringify(matched.errors));
    }
    sameLines("the edited world's page", await text(), matched.lines);
    sameLines("the edited world's page's messages",
              await page.$$eval("#screen > div.err", (lines) => lines.map((line) => line.textContent)), matched.errors);
    await page.goto("file://" + path.resolve(pagePath));
    await waiting();

    // A stored state that does not fit gets the console's message, and is kept as it was.
    const damaged = "AQAAAA==";  // a count of 1 and no value
    await page.evaluate((bytes, key) => localStorage.setItem(key, bytes), damaged, storageKey);
    await page.reload();
    await page.waitForSelector("body[data-state=ended]", {timeout: 10000});
    const told = await page.$$eval("#screen > div.err", (lines) => lines.map((line) => line.textContent));
    const copy = freshCopy();
    fs.writeFileSync(path.join(copy, "lighthouse.save"), Buffer.from(damaged, "base64"));
    let expected = "";
    try {
      execFileSync(orvel, [path.join(copy, "orvel")], {input: "", stdio: ["pipe", "pipe", "pipe"]});
    } catch (refused) {
      expected = refused.stderr.toString();
    }
    if (!told.some((line) => line.startsWith("Error loading state data: "))) {
      fail("a damaged save was not refused: " + JSON.stringify(told));
    }
    sameLines("a damaged save", told, expected.split("\n").filter((line) => line !== ""));
    if (await page.evaluate((key) => localStorage.getItem(key), storageKey) !== damaged) {
      fail("the damaged save was not kept");
    }

    // With the browser's storage disabled, the page says so and play goes on as at the console.
    const bare = await (await browser.createBrowserContext()).newPage();
    bare.on("pageerror", (error) => errors.push(error.message));
    await bare.evaluateOnNewDocument(() => {
      Object.defineProperty(window, "localStorage", {
        get() {
          throw new DOMException("Access is denied for this document.", "SecurityError");
        },
      });
    });
    const unsaved = reader(bare);
    await bare.goto("file://" + path.resolve(pagePath));
    await unsaved.waiting();
    const notice = await bare.$eval("#notice", (n) => (n.hidden ? "" : n.textContent));
    if (!notice.includes("keeps no saved state")) fail("a disabled storage was not said: " + JSON.stringify(notice));
    for (const answer of answers.slice(0, 4)) await unsaved.type(answer);
    sameLines("with the storage disabled", await unsaved.text(), consolePlay(answers.slice(0, 4)).lines);
    if (errors.length > 0) fail("script errors in the page: " + errors.join("; "));
    console.log(`played ${answers.length} answers, clicked an option, reloaded, imported a save ` +
                `and refused a damaged one: the page agrees with the console`);
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
    fs.rmSync(downloads, {recursive: true, force: true});
    for (const copy of copies) fs.rmSync(copy, {recursive: true, force: true});
  }
}

main().catch((error) => {
  if (process.exitCode !== 1) console.error(error);
  process.exit(1);
});
