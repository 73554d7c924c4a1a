import type { ComponentType } from 'react';
import { CountPage } from '../pages/count/CountPage';
import { ModelsPage } from '../pages/models/ModelsPage';
import { PhotoPage } from '../pages/photo/PhotoPage';
import { SettingsPage } from '../pages/settings/SettingsPage';
import { PendingPage } from './PendingPage';

// The view of each page id. A page takes no inputs from the frame.
export const pageViews: Record<string, ComponentType> = {
  count: CountPage,
  models: ModelsPage,
  photo: PhotoPage,
  settings: SettingsPage,
};

export function pageView(id: string): ComponentType {
  return pageViews[id] ?? (() => <PendingPage pageId={id} />);
}
