import type { ComponentType } from 'react';
import { BlurPage } from '../pages/blur/BlurPage';
import { CameraPage } from '../pages/camera/CameraPage';
import { CctvPage } from '../pages/cctv/CctvPage';
import { CountPage } from '../pages/count/CountPage';
import { HistoryPage } from '../pages/history/HistoryPage';
import { LedgerPage } from '../pages/ledger/LedgerPage';
import { MaskPage } from '../pages/mask/MaskPage';
import { ModelsPage } from '../pages/models/ModelsPage';
import { PhotoPage } from '../pages/photo/PhotoPage';
import { ReadyPage } from '../pages/ready/ReadyPage';
import { SettingsPage } from '../pages/settings/SettingsPage';
import { TablePage } from '../pages/table/TablePage';
import { WorkspacePage } from '../pages/workspace/WorkspacePage';
import { PendingPage } from './PendingPage';

// The view of each page id. A page takes no inputs from the frame.
export const pageViews: Record<string, ComponentType> = {
  blur: BlurPage,
  camera: CameraPage,
  cctv: CctvPage,
  count: CountPage,
  history: HistoryPage,
  ledger: LedgerPage,
  mask: MaskPage,
  models: ModelsPage,
  photo: PhotoPage,
  ready: ReadyPage,
  settings: SettingsPage,
  table: TablePage,
  workspace: WorkspacePage,
};

export function pageView(id: string): ComponentType {
  return pageViews[id] ?? (() => <PendingPage pageId={id} />);
}
