import { call } from './call';
import { list, nothing, num, record, text } from './decode';

// PDF files: pages as pictures, the page viewer's document folder, and passwords.

export interface PdfOpenResult {
  doc_dir: string;
  page_count: number;
  first_page: string;
}

export const decodePdfOpen = record<PdfOpenResult>({
  doc_dir: text,
  page_count: num,
  first_page: text,
});

export const pdfToImages = (filePath: string) => call('pdf_to_images', { filePath }, list(text));
export const pdfOpen = (filePath: string) => call('pdf_open', { filePath }, decodePdfOpen);
export const pdfRenderPage = (docDir: string, index: number) => call('pdf_render_page', { docDir, index }, text);
export const pdfSetPassword = (filePath: string, password: string) =>
  call('pdf_set_password', { filePath, password }, nothing);
