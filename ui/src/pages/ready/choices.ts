import type { ReadyOptions } from '../../lib/api/ready';
import { folderOrNull, jsonChoice, layOver } from '../../lib/storage/storedChoice';

// The AI-ready page's options, laid over their defaults, and its output folder.

export const readyOptionsChoice = jsonChoice<ReadyOptions>('velmora.ready.options', (stored) =>
  layOver<ReadyOptions>({ mask: true, pseudonym: false, chunkTokens: 1000 }, stored),
);

export const readyOutChoice = jsonChoice<string | null>('velmora.ready.out', folderOrNull);
