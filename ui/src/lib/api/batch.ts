import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, list, nothing, nullable, num, object, record, text, withDefault } from './decode';

// Long batch jobs: planning, starting, resuming after a restart, cancelling and discarding.

export const batchPlan = (paths: string[]) => call('batch_plan', { paths }, list(object));
export const batchStart = (jobId: string, items: JsonObject[], saveDb: boolean) =>
  call('batch_start', { jobId, items, saveDb }, text);
export const batchResume = (jobId: string) => call('batch_resume', { jobId }, text);
export const batchCancel = (jobId: string) => call('batch_cancel', { jobId }, flag);
export const batchPending = () => call('batch_pending', {}, list(object));
export const batchDiscard = (jobId: string) => call('batch_discard', { jobId }, nothing);

export const BATCH_ITEM_EVENT = 'batch-item';
export const BATCH_PROGRESS_EVENT = 'batch-progress';

// One "batch-item": the item's position in the job and its result record.
export interface BatchItemEvent {
  job_id: string;
  index: number;
  result: JsonObject;
}

export const decodeBatchItem = record<BatchItemEvent>({ job_id: text, index: num, result: object });

// One "batch-progress": `state` is "running" until the last event; only the first and the last
// event of a run carry `message`.
export interface BatchProgress {
  job_id: string;
  done: number;
  total: number;
  failed: number;
  state: string;
  message: string | null;
}

export const decodeBatchProgress = record<BatchProgress>({
  job_id: text,
  done: num,
  total: num,
  failed: num,
  state: text,
  message: withDefault(nullable(text), null),
});
