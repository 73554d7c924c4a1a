// What the page shows for a refused command, and the marker by which the back end asks for a PDF
// password.
export const PDF_PASSWORD_MARKER = '[PDF_PASSWORD]';

// The error as text, marker kept: the message of an Error, else the value's own text form.
export function rawErrorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export function errorText(error: unknown): string {
  return rawErrorText(error).replace(PDF_PASSWORD_MARKER, '');
}

export function needsPdfPassword(error: unknown): boolean {
  return rawErrorText(error).includes(PDF_PASSWORD_MARKER);
}
