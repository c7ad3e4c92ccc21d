// Starts orvel-lsp for the files of orvel worlds and stops it with the editor. The server finds
// each world from the files it is given, so one server serves every world of the workspace.
'use strict';

const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

const languages = ['orvel-config', 'orvel-aspects', 'orvel-definitions', 'orvel-story', 'orvel-test'];

let client;

function createClient() {
  const settings = vscode.workspace.getConfiguration('orvel');
  const command = settings.get('server.path') || 'orvel-lsp';
  const config = settings.get('config');
  const serverOptions = { command, args: [], transport: TransportKind.stdio };
  const clientOptions = {
    documentSelector: languages.map((language) => ({ scheme: 'file', language })),
    initializationOptions: config ? { config } : {},
  };
  return new LanguageClient('orvel', 'orvel', serverOptions, clientOptions);
}

async function start() {
  client = createClient();
  try {
    await client.start();
  } catch (error) {
    vscode.window.showErrorMessage(
      `orvel: the language server could not start (${error.message || error}). ` +
        'Set "orvel.server.path" to the orvel-lsp program.');
  }
}

async function stop() {
  if (!client) return;
  const stopping = client;
  client = undefined;
  await stopping.stop().catch(() => {});
}

async function activate(context) {
  context.subscriptions.push(
    vscode.commands.registerCommand('orvel.restartServer', async () => {
      await stop();
      await start();
    }),
    vscode.workspace.onDidChangeConfiguration(async (change) => {
      if (change.affectsConfiguration('orvel')) {
        await stop();
        await start();
      }
    }),
  );
  await start();
}

function deactivate() {
  return stop();
}

module.exports = { activate, deactivate };
