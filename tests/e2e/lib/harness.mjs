// Starts velmora-harness with a fresh home and app data folder, and hands back its address.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const START_TIMEOUT_MS = 60_000;

export function findHarness() {
  const candidates = [
    process.env.VELMORA_HARNESS,
    join(repo, 'build-test', 'apps', 'harness', 'velmora-harness'),
    join(repo, 'build', 'apps', 'harness', 'velmora-harness'),
  ];
  return candidates.find((p) => p && existsSync(p)) ?? null;
}

export const artifactsDir = process.env.VELMORA_TEST_ARTIFACTS ?? join(repo, 'test-artifacts');

// `opener`: the program that opens folders and addresses (default: the desktop's own).
export async function startHarness({ opener } = {}) {
  const binary = findHarness();
  if (!binary) throw new Error('velmora-harness is not built (looked in build-test/ and build/)');
  const root = mkdtempSync(join(tmpdir(), 'velmora-e2e-'));
  const home = join(root, 'home');
  const dataHome = join(root, 'data');
  mkdirSync(home);
  mkdirSync(dataHome);
  const child = spawn(binary, opener ? ['--opener', opener] : [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(root, 'config') },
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

  async function stop() {
    if (child.exitCode === null) {
      const ended = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await ended;
      clearTimeout(timer);
    }
    rmSync(root, { recursive: true, force: true });
  }

  return { url, origin: address.origin, token, home, dataHome, root, queueDialogAnswers, drop, stop };
}
