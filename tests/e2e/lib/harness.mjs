// Starts the harness of an edition (velmora-harness for the built one, photo; velmora-harness-<id>
// for the others) with a fresh home and app data folder, and hands back its address.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const START_TIMEOUT_MS = 60_000;

export const BUILT_EDITION = 'photo';

export function findHarness(edition = BUILT_EDITION) {
  const name = edition === BUILT_EDITION ? 'velmora-harness' : `velmora-harness-${edition}`;
  // VELMORA_HARNESS names the built edition's program; the others sit beside it.
  const given = process.env.VELMORA_HARNESS;
  const candidates = [
    given && (edition === BUILT_EDITION ? given : join(dirname(given), name)),
    join(repo, 'build-test', 'apps', 'harness', name),
    join(repo, 'build', 'apps', 'harness', name),
  ];
  return candidates.find((p) => p && existsSync(p)) ?? null;
}

export const artifactsDir = process.env.VELMORA_TEST_ARTIFACTS ?? join(repo, 'test-artifacts');

// `models`: the models folder the harness uses instead of the usual search; `opener`: the program
// that opens folders and addresses (default: the desktop's own); `args`: more arguments; `env`:
// variables set (or, when undefined, removed) in the harness's environment; `cleanup`: more folders
// removed when the harness stops; `root`: the folder of an earlier harness (after its `kill`) whose
// home and app data this one takes over.
export async function startHarness({
  edition = BUILT_EDITION,
  models,
  opener,
  args: extra = [],
  env = {},
  cleanup = [],
  root: earlier,
} = {}) {
  const binary = findHarness(edition);
  if (!binary) throw new Error(`the harness of the ${edition} edition is not built (looked in build-test/ and build/)`);
  const root = earlier ?? mkdtempSync(join(tmpdir(), 'velmora-e2e-'));
  const home = join(root, 'home');
  const dataHome = join(root, 'data');
  mkdirSync(home, { recursive: true });
  mkdirSync(dataHome, { recursive: true });
  const args = [...(models ? ['--models', models] : []), ...(opener ? ['--opener', opener] : []), ...extra];
  const childEnv = { ...process.env, HOME: home, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(root, 'config') };
  for (const [key, value] of Object.entries(env)) {
    if (value === undefined) delete childEnv[key];
    else childEnv[key] = value;
  }
  const child = spawn(binary, args, {
    env: childEnv,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolveUrl, reject) => {
    const timer = setTimeout(() => reject(new Error('velmora-harness printed no address')), START_TIMEOUT_MS);
    child.once('exit', (code) => reject(new Error(`velmora-harness ended early (${code})`)));
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = /^VELMORA_HARNESS_URL=(\S+)/.exec(line);
      if (match) {
        clearTimeout(timer);
        resolveUrl(match[1]);
      }
    });
  });
  const address = new URL(url);
  const token = address.searchParams.get('token') ?? '';

  // Queues the answers of the next file dialogs (each a path, a list of paths or null).
  async function queueDialogAnswers(answers) {
    const response = await fetch(new URL('/harness/dialog', address.origin), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Velmora-Token': token },
      body: JSON.stringify(answers),
    });
    if (!response.ok) throw new Error(`dialog hook refused: ${response.status}`);
  }

  // Drops `paths` on the window, as the desktop would.
  async function drop(paths) {
    const response = await fetch(new URL('/harness/drop', address.origin), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Velmora-Token': token },
      body: JSON.stringify({ paths }),
    });
    if (!response.ok) throw new Error(`drop hook refused: ${response.status}`);
  }

  // Sends one command to the back end as the page would; answers its JSON reply or throws its error.
  async function invoke(command, args = {}) {
    const response = await fetch(new URL(`/ipc/${command}`, address.origin), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Velmora-Token': token },
      body: JSON.stringify(args),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`${command}: ${reply}`);
    return reply;
  }

  async function stop() {
    if (child.exitCode === null) {
      const ended = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await ended;
      clearTimeout(timer);
    }
    for (const dir of [root, ...cleanup]) rmSync(dir, { recursive: true, force: true });
  }

  // Ends the program at once, as a crash would, and keeps its folders for a restart.
  async function kill() {
    if (child.exitCode !== null) return;
    const ended = new Promise((r) => child.once('exit', r));
    child.kill('SIGKILL');
    await ended;
  }

  return { url, origin: address.origin, token, home, dataHome, root, queueDialogAnswers, drop, invoke, stop, kill };
}
