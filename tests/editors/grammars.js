// Tokenizes text with the grammars of the VS Code extension, through the same libraries as the
// editor (vscode-textmate and vscode-oniguruma), for the files that have no comments to hold the
// assertions of a syntax test.
//
//   node grammars.js PACKAGE_JSON expect FIXTURE...
//     Each fixture holds blocks: "scope SCOPE" names the grammar, each "> LINE" is a line of a
//     file in it (tokenized in order, so a line sees what the lines above it opened), and each
//     indented line after it is "TEXT SCOPE": the next TEXT of the line (from where the one before
//     ended; "*" for the whole line) has SCOPE among its scopes everywhere, or with "-SCOPE"
//     nowhere. Lines starting with "//" and blank lines are ignored.
//   node grammars.js PACKAGE_JSON clean SCOPE=FILE...
//     No character of any line of FILE is in an "invalid" scope.
//
// The modules are found in ORVEL_NODE_MODULES. Prints each failure; exit status 1 on any.
'use strict';

const fs = require('fs');
const path = require('path');
const modules = process.env.ORVEL_NODE_MODULES || 'node_modules';
const textmate = require(path.resolve(modules, 'vscode-textmate'));
const oniguruma = require(path.resolve(modules, 'vscode-oniguruma'));

const [manifestPath, mode, ...args] = process.argv.slice(2);
const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
const grammarFiles = new Map(
  manifest.contributes.grammars.map((g) => [g.scopeName, path.join(path.dirname(manifestPath), g.path)]));

const wasm = fs.readFileSync(path.resolve(modules, 'vscode-oniguruma/release/onig.wasm'));
const registry = new textmate.Registry({
  onigLib: oniguruma.loadWASM(wasm.buffer).then(() => ({
    createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
    createOnigString: (text) => new oniguruma.OnigString(text),
  })),
  loadGrammar: async (scopeName) => {
    const file = grammarFiles.get(scopeName);
    if (!file) return null;
    return textmate.parseRawGrammar(fs.readFileSync(file, 'utf8'), file);
  },
});

let failures = 0;
function fail(where, message) {
  console.log(`${where}: ${message}`);
  failures++;
}

async function grammarFor(scope, where) {
  const grammar = grammarFiles.has(scope) ? await registry.loadGrammar(scope) : null;
  if (!grammar) fail(where, `no grammar for ${scope}`);
  return grammar;
}

// The scopes of each UTF-16 unit of each line, as the editor would colour them.
function* tokenize(grammar, lines) {
  let stack = textmate.INITIAL;
  for (const line of lines) {
    const result = grammar.tokenizeLine(line, stack);
    const scopes = [];
    for (const token of result.tokens) {
      for (let i = token.startIndex; i < Math.min(token.endIndex, line.length); i++) scopes[i] = token.scopes;
    }
    stack = result.ruleStack;
    yield scopes;
  }
}

async function expect(fixture) {
  const blocks = [];
  let block;
  let line;
  fs.readFileSync(fixture, 'utf8').split('\n').forEach((text, index) => {
    const where = `${fixture}:${index + 1}`;
    if (text.trim() === '' || text.startsWith('//')) return;
    if (text.startsWith('scope ')) {
      block = { scope: text.slice(6).trim(), where, lines: [] };
      blocks.push(block);
      line = undefined;
    } else if ((text === '>' || text.startsWith('> ')) && block) {
      line = { text: text.slice(2), where, checks: [] };
      block.lines.push(line);
    } else if (text.startsWith('  ') && line && text.trim().includes(' ')) {
      const split = text.trimEnd().lastIndexOf(' ');
      line.checks.push({ text: text.slice(0, split).trim(), scope: text.slice(split + 1), where });
    } else {
      fail(where, 'neither "scope SCOPE", "> LINE" nor an indented "TEXT SCOPE"');
    }
  });
  for (const { scope, where, lines } of blocks) {
    const grammar = await grammarFor(scope, where);
    if (!grammar) continue;
    let n = 0;
    for (const scopes of tokenize(grammar, lines.map((l) => l.text))) {
      const { text, checks } = lines[n++];
      let from = 0;
      for (const check of checks) {
        const start = check.text === '*' ? 0 : text.indexOf(check.text, from);
        if (start < 0) {
          fail(check.where, `"${check.text}" is not in the line after column ${from}`);
          continue;
        }
        const end = check.text === '*' ? text.length : start + check.text.length;
        from = end;
        const absent = check.scope.startsWith('-');
        const wanted = absent ? check.scope.slice(1) : check.scope;
        for (let i = start; i < end; i++) {
          const has = (scopes[i] || []).some((s) => s === wanted || s.startsWith(wanted + '.'));
          if (has === absent) {
            fail(check.where, `"${text}" column ${i} ("${text[i]}") has ${JSON.stringify(scopes[i] || [])}, ` +
                 `${absent ? 'not ' : ''}${wanted} expected`);
            break;
          }
        }
      }
    }
  }
}

async function clean(pairs) {
  for (const pair of pairs) {
    const split = pair.indexOf('=');
    const scope = pair.slice(0, split);
    const file = pair.slice(split + 1);
    const grammar = await grammarFor(scope, file);
    if (!grammar) continue;
    const lines = fs.readFileSync(file, 'utf8').replace(/\n$/, '').split('\n').map((l) => l.replace(/\r$/, ''));
    let n = 0;
    for (const scopes of tokenize(grammar, lines)) {
      const text = lines[n++];
      const bad = scopes.findIndex((s) => s && s.some((x) => x.startsWith('invalid')));
      if (bad >= 0) fail(`${file}:${n}`, `"${text}" is invalid from column ${bad}: ${JSON.stringify(scopes[bad])}`);
    }
  }
}

(mode === 'expect' ? Promise.all(args.map(expect)) : clean(args))
  .then(() => process.exit(failures ? 1 : 0))
  .catch((error) => {
    console.log(error.stack || String(error));
    process.exit(1);
  });
