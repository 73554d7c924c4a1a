import { pdfSetPassword } from '../api/pdf';
import { needsPdfPassword } from '../errors';

// Asking the user for a PDF's password. One prompt, mounted at the root, receives the requests.

export interface PasswordRequest {
  file: string;
  retry: boolean;
  resolve: (password: string | null) => void;
}

type Receiver = (request: PasswordRequest) => void;
let receiver: Receiver | null = null;

// Mounts a prompt as the receiver; answers the function that unmounts it.
export function setPasswordReceiver(next: Receiver): () => void {
  receiver = next;
  return () => {
    if (receiver === next) receiver = null;
  };
}

// The prompt's answer: the password, or null for cancel (and at once when no prompt is mounted).
export function askPdfPassword(file: string, retry: boolean): Promise<string | null> {
  const current = receiver;
  if (!current) return Promise.resolve(null);
  return new Promise((resolve) => current({ file, retry, resolve }));
}

// Runs an operation that opens the PDF at `path`, asking for its password for as long as the back
// end asks for one. Ends on success, on an error without the password marker, or on cancel (which
// fails with the error just caught).
export async function withPdfPassword<T>(path: string, operation: () => Promise<T>): Promise<T> {
  let retry = false;
  for (;;) {
    try {
      return await operation();
    } catch (error) {
      if (!needsPdfPassword(error)) throw error;
      const password = await askPdfPassword(path, retry);
      if (password === null) throw error;
      await pdfSetPassword(path, password);
      retry = true;
    }
  }
}
