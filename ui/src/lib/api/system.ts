import { call } from './call';
import { flag, nothing, nullable, record, text } from './decode';

// The program's own commands: facts about this machine and build, the storage folder, opening
// paths and links, and the preferences the back end keeps.

export interface SystemInfo {
  app_version: string;
  models_dir: string;
  execution_provider: string;
  current_model: string | null;
  db_path: string | null;
  pdf_engine_ready: boolean;
  edition: string;
  gpu_build: boolean;
  cpu_only: boolean;
}

export const decodeSystemInfo = record<SystemInfo>({
  app_version: text,
  models_dir: text,
  execution_provider: text,
  current_model: nullable(text),
  db_path: nullable(text),
  pdf_engine_ready: flag,
  edition: text,
  gpu_build: flag,
  cpu_only: flag,
});

export interface StorageInfo {
  path: string;
  isDefault: boolean;
  cloud: boolean;
}

export const decodeStorageInfo = record<StorageInfo>({
  path: text,
  isDefault: flag,
  cloud: flag,
});

export const getSystemInfo = () => call('get_system_info', {}, decodeSystemInfo);
export const storageInfo = () => call('storage_info', {}, decodeStorageInfo);
// null goes back to the default folder.
export const setStorageDir = (path: string | null) => call('set_storage_dir', { path }, decodeStorageInfo);
export const logDir = () => call('log_dir', {}, nullable(text));
export const openPath = (path: string) => call('open_path', { path }, nothing);
export const openUrl = (url: string) => call('open_url', { url }, nothing);
export const readImageAsDataUrl = (filePath: string) => call('read_image_as_data_url', { filePath }, text);
export const ourBizNo = () => call('our_biz_no', {}, text);
// Answers the number as stored (normalised; empty when cleared).
export const setOurBizNo = (bizNo: string) => call('set_our_biz_no', { bizNo }, text);
export const setCpuOnly = (cpuOnly: boolean) => call('set_cpu_only', { cpuOnly }, nothing);
export const setDetectFine = (on: boolean) => call('set_detect_fine', { on }, nothing);
