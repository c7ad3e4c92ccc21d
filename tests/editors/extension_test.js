// Runs the packaged extension's extension.js against stand-ins for the editor's API and the client
// library, and checks what it asks of them: the server it starts (the setting, else the default
// of the manifest), the initialization option config, the languages of the manifest as the
// documents sent to the server, and a restart when a setting changes.
// Usage: node extension_test.js EXTENSION_DIR (the unpacked package's extension/)
'use strict';

const assert = require('assert');
const Module = require('module');
const path = require('path');

const dir = path.resolve(process.argv[2]);
const manifest = require(path.join(dir, 'package.json'));
const properties = manifest.contributes.configuration.properties;

let settings = {};
const clients = [];
const commands = new Map();
const configurationListeners = [];

class LanguageClient {
  constructor(id, name, serverOptions, clientOptions) {
    Object.assign(this, { id, name, serverOptions, clientOptions, started: false, stopped: false });
    clients.push(this);
  }
  async start() { this.started = true; }
  async stop() { this.stopped = true; }
}

const vscode = {
  workspace: {
    getConfiguration: (section) => ({
      get: (key) => {
        const full = `${section}.${key}`;
        return full in settings ? settings[full] : properties[full] && properties[full].default;
      },
    }),
    onDidChangeConfiguration: (listener) => {
      configurationListeners.push(listener);
      return { dispose() {} };
    },
  },
  commands: {
    registerCommand: (name, run) => {
      commands.set(name, run);
      return { dispose() {} };
    },
  },
  window: { showErrorMessage: (message) => { throw new Error(`error shown: ${message}`); } },
};

const load = Module._load;
Module._load = function (request, parent, isMain) {
  if (request === 'vscode') return vscode;
  if (request === 'vscode-languageclient/node') {
    // The real library must be in the package: resolve it from the extension, as the editor would.
    require.resolve(request, { paths: [dir] });
    return { LanguageClient, TransportKind: { stdio: 0 } };
  }
  return load.apply(this, arguments);
};

(async () => {
  const extension = require(path.join(dir, manifest.main));
  const context = { subscriptions: [] };
  await extension.activate(context);
  assert.strictEqual(clients.length, 1);
  let client = clients[0];
  assert.ok(client.started, 'the client is started on activation');
  assert.strictEqual(client.serverOptions.command, 'orvel-lsp');
  assert.deepStrictEqual(client.clientOptions.initializationOptions, {});
  assert.deepStrictEqual(client.clientOptions.documentSelector.map((s) => s.language).sort(),
                         manifest.contributes.languages.map((l) => l.id).sort());
  for (const { command } of manifest.contributes.commands) {
    assert.ok(commands.has(command), `${command} is registered`);
  }

  settings = { 'orvel.server.path': '/opt/orvel/bin/orvel-lsp', 'orvel.config': 'stories/night.cfg' };
  for (const listener of configurationListeners) {
    await listener({ affectsConfiguration: (section) => section === 'orvel' });
  }
  assert.ok(client.stopped, 'a changed setting stops the client');
  client = clients[clients.length - 1];
  assert.strictEqual(clients.length, 2);
  assert.ok(client.started);
  assert.strictEqual(client.serverOptions.command, '/opt/orvel/bin/orvel-lsp');
  assert.deepStrictEqual(client.clientOptions.initializationOptions, { config: 'stories/night.cfg' });

  await commands.get('orvel.restartServer')();
  assert.strictEqual(clients.length, 3);
  assert.ok(clients[1].stopped && clients[2].started);
  await extension.deactivate();
  assert.ok(clients[2].stopped, 'deactivation stops the client');
  console.log('extension: activated, configured, restarted and deactivated as expected');
})().catch((error) => {
  console.log(error.stack || String(error));
  process.exit(1);
});
