// The page's side of bench/publish: in headless Chromium, the time from opening a page to its
// first prompt (the median of fresh loads), and the time per choice of a scripted playthrough
// fed to the page's answer line (the median of playthroughs on fresh loads).
//
//   node bench/publish.js first-prompt PAGE.html RUNS
//   node bench/publish.js playthrough PAGE.html PLAY.txt CHOICES RUNS
//
// Prints one number: milliseconds.
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const puppeteer = require(path.join(__dirname, "../tests/publish/node_modules/puppeteer-core"));

const chromium = process.env.ORVEL_CHROMIUM ||
  (process.env.PATH || "").split(path.delimiter).map((d) => path.join(d, "chromium")).find(fs.existsSync);

async function withPage(use) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "orvel-bench-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({executablePath: chromium, args, userDataDir: profile});
  try {
    return await use(await browser.newPage());
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

async function firstPrompt(page, runs) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    await withPage(async (p) => {
      await p.goto("file://" + path.resolve(page));
      await p.waitForSelector("body[data-state=waiting]", {timeout: 30000});
      times.push(await p.evaluate(() => performance.getEntriesByName("orvel-first-prompt")[0].startTime));
    });
  }
  return median(times);
}

function median(times) {
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

async function playthrough(page, script, choices, runs) {
  const lines = fs.readFileSync(script, "utf8").split("\n").filter((line) => line !== "q");
  if (lines.at(-1) === "") lines.pop();
  const times = [];
  for (let i = 0; i < runs; ++i) times.push(await playedOnce(page, lines, choices));
  return median(times);
}

async function playedOnce(page, lines, choices) {
  return withPage(async (p) => {
    await p.goto("file://" + path.resolve(page));
    await p.waitForSelector("body[data-state=waiting]", {timeout: 60000});
    // Each answer as the answer line sends it at the Enter key; the player runs to its next prompt
    // at once.
    const ms = await p.evaluate((answers) => {
      const answer = document.getElementById("answer");
      const start = performance.now();
      for (const line of answers) {
        answer.value = line;
        answer.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
        if (document.body.dataset.state !== "waiting") throw new Error("the player stopped waiting");
      }
      return performance.now() - start;
    }, lines);
    return ms / choices;
  });
}

(async () => {
  const [what, page, a, b, c] = process.argv.slice(2);
  const ms = what === "first-prompt" ? await firstPrompt(page, Number(a))
                                     : await playthrough(page, a, Number(b), Number(c));
  console.log(ms.toFixed(4));
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
