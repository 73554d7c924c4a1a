import type { ComponentType } from 'react';
import { ModelsPage } from '../pages/models/ModelsPage';
import { PhotoPage } from '../pages/photo/PhotoPage';
import { SettingsPage } from '../pages/settings/SettingsPage';
import { TablePage } from '../pages/table/TablePage';
import { PendingPage } from './PendingPage';

// The view of each page id. A page takes no inputs from the frame.
export const pageViews: Record<string, ComponentType> = {
  models: ModelsPage,
  photo: PhotoPage,
  settings: SettingsPage,
  table: TablePage,
};

export function pageView(id: string): ComponentType {
  return pageViews[id] ?? (() => <PendingPage pageId={id} />);
}
