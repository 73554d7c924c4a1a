import blur from '../../../products/blur.json';
import camera from '../../../products/camera.json';
import cctv from '../../../products/cctv.json';
import count from '../../../products/count.json';
import doc from '../../../products/doc.json';
import full from '../../../products/full.json';
import mask from '../../../products/mask.json';
import photo from '../../../products/photo.json';
import ready from '../../../products/ready.json';
import table from '../../../products/table.json';
import vision from '../../../products/vision.json';

// The edition table: every edition's row is built into the page; the build picks one by its id.

export interface EditionRow {
  id: string;
  name: string;
  subtitle: string;
  pages: string[];
  categories: string[];
  defaultModel: string;
  noModel?: boolean;
  modules: string[];
  ledger: boolean;
  installer?: { productName: string; identifier: string; title: string };
  resources: Record<string, string>;
}

const rows: EditionRow[] = [full, doc, vision, camera, cctv, count, mask, table, photo, ready, blur];

export function buildEditionTable(list: EditionRow[]): Record<string, EditionRow> {
  const table: Record<string, EditionRow> = {};
  for (const row of list) table[row.id] = row;
  return table;
}

// The built edition when it is one of the table, else "full".
export function pickEdition(table: Record<string, EditionRow>, builtId: string | undefined): EditionRow {
  const row = (builtId !== undefined ? table[builtId] : undefined) ?? table.full;
  if (!row) throw new Error('edition table has no "full" row');
  return row;
}

export const editionTable: Record<string, EditionRow> = buildEditionTable(rows);
export const builtEditionId: string = import.meta.env.VELMORA_EDITION || 'photo';
export const activeEdition: EditionRow = pickEdition(editionTable, builtEditionId);
export const activeEditionId: string = activeEdition.id;

export function editionHasPage(edition: EditionRow, pageId: string): boolean {
  return edition.pages.includes(pageId);
}

export function hasPage(pageId: string): boolean {
  return editionHasPage(activeEdition, pageId);
}
