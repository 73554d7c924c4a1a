export type ToastKind = 'success' | 'error' | 'info';

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  desc?: string;
}

export const MAX_TOASTS = 4;

// Errors stay longer than the rest.
export function toastLifetimeMs(kind: ToastKind): number {
  return kind === 'error' ? 8000 : 4000;
}

// The newest toast joins the last three; an older one beyond four is dropped at once.
export function pushToast(list: Toast[], toast: Toast): Toast[] {
  return [...list.slice(-(MAX_TOASTS - 1)), toast];
}
