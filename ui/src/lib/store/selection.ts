import type { ModelInfo } from '../api/models';
import type { EditionRow } from '../edition';

// The models the edition offers, in the back end's order.
export function filterModels(models: ModelInfo[], edition: EditionRow): ModelInfo[] {
  return models.filter((m) => edition.categories.includes(m.category));
}

// The selection after a new model list, decided against the selection current when the list is
// applied: a selection still listed stays; else the edition's default model with its files, else
// the first model with its files, else the first model, else nothing.
export function chooseSelection(current: string | null, models: ModelInfo[], edition: EditionRow): string | null {
  if (current !== null && models.some((m) => m.model_id === current)) return current;
  const preferred =
    models.find((m) => m.model_id === edition.defaultModel && m.files_ready) ??
    models.find((m) => m.files_ready) ??
    models[0];
  return preferred?.model_id ?? null;
}
