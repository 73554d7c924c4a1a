// Names of long jobs. The page names each job itself; the back end puts the name into every event
// of the job, and a page keeps only the events of the id it expects.

function base36Tail(now: number, random: () => number): string {
  let tail = '';
  for (let i = 0; i < 4; i++) tail += Math.floor(random() * 36).toString(36);
  return `${now.toString(36)}-${tail}`;
}

export function batchJobId(): string {
  return crypto.randomUUID();
}

export function photoRunId(now: number = Date.now()): string {
  return `photo-${now}`;
}

export function readyRunId(now: number = Date.now()): string {
  return `ready-${now}`;
}

export function blurItemId(now: number = Date.now(), random: () => number = Math.random): string {
  return base36Tail(now, random);
}

export function cameraId(now: number = Date.now(), random: () => number = Math.random): string {
  return `cam-${base36Tail(now, random)}`;
}
