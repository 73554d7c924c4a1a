import { vi } from 'vitest';

// lib/edition as the build of another edition would give it: `id` names the edition at each read,
// so a test can switch editions between renders.
export async function editionModule(id: () => string) {
  const actual = await vi.importActual<typeof import('../lib/edition')>('../lib/edition');
  const row = () => actual.pickEdition(actual.editionTable, id());
  return {
    ...actual,
    get activeEdition() {
      return row();
    },
    hasPage: (page: string) => actual.editionHasPage(row(), page),
  };
}
