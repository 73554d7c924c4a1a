import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, list, nothing, object, text } from './decode';

// Long batch jobs: planning, starting, resuming after a restart, cancelling and discarding.

export const batchPlan = (paths: string[]) => call('batch_plan', { paths }, list(object));
export const batchStart = (jobId: string, items: JsonObject[], saveDb: boolean) =>
  call('batch_start', { jobId, items, saveDb }, text);
export const batchResume = (jobId: string) => call('batch_resume', { jobId }, text);
export const batchCancel = (jobId: string) => call('batch_cancel', { jobId }, flag);
export const batchPending = () => call('batch_pending', {}, list(object));
export const batchDiscard = (jobId: string) => call('batch_discard', { jobId }, nothing);
