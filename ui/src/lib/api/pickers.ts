import { storageDefaultPath } from '../paths';
import { IMAGE_EXTENSIONS, openMany, openOne, saveFile, type DialogFilter } from './dialogs';

// The file dialogs each page opens, with their titles and filters.

const imagesAndPdf: DialogFilter = { name: '이미지 / PDF', extensions: [...IMAGE_EXTENSIONS, 'pdf'] };

export const pickImage = () => openOne({ filters: [imagesAndPdf] });
export const pickImages = () => openMany({ filters: [imagesAndPdf] });
export const pickMaskFiles = () =>
  openMany({ filters: [{ name: '사진 / PDF / 한글 문서', extensions: [...IMAGE_EXTENSIONS, 'pdf', 'hwp', 'hwpx'] }] });
export const pickPhotos = () =>
  openMany({
    filters: [{ name: '사진', extensions: ['jpg', 'jpeg', 'png', 'webp', 'bmp', 'gif', 'tif', 'tiff', 'heic'] }],
  });
export const pickDocs = () =>
  openMany({
    filters: [
      {
        name: '문서 (한글·PDF·엑셀·글)',
        extensions: ['hwp', 'hwpx', 'pdf', 'xlsx', 'xlsm', 'xls', 'ods', 'txt', 'csv', 'md', 'tsv'],
      },
    ],
  });
export const pickLogo = () =>
  openOne({ filters: [{ name: '로고 (투명 PNG 권장)', extensions: ['png', 'jpg', 'jpeg', 'webp'] }] });
// On Linux the program is a file named ffmpeg without an extension, so no extension filter applies.
export const pickFfmpeg = () => openOne({ title: 'CCTV 확장팩의 ffmpeg 선택' });
export const pickMedia = () =>
  openMany({ filters: [{ name: '사진 / 동영상', extensions: [...IMAGE_EXTENSIONS, 'mp4', 'mov', 'avi', 'mkv'] }] });
export const pickVideo = () =>
  openOne({
    title: '시험용 동영상 파일',
    filters: [{ name: '동영상', extensions: ['mp4', 'mkv', 'avi', 'mov', 'ts', 'webm'] }],
  });
export const pickOnnx = () => openOne({ filters: [{ name: 'ONNX 모델', extensions: ['onnx'] }] });
export const pickEinvoices = () =>
  openMany({
    title: '세금계산서 가져오기 — 전자세금계산서 XML · 홈택스 목록 엑셀',
    filters: [{ name: '세금계산서', extensions: ['xml', 'xlsx', 'xls'] }],
  });
export const pickXlsx = () =>
  openOne({ title: '고친 Excel 가져오기', filters: [{ name: 'Excel', extensions: ['xlsx', 'xlsm', 'xls'] }] });
export const pickFolder = (title?: string) =>
  openOne({ directory: true, title: title ?? 'Excel · HTML 을 자동으로 갱신할 폴더' });
export const openDb = () =>
  openOne({ title: '기존 DB 열기', filters: [{ name: 'SQLite DB', extensions: ['db', 'sqlite'] }] });
export const newDb = async () =>
  saveFile({
    title: '새 DB 만들기',
    defaultPath: await storageDefaultPath('velmora.db'),
    filters: [{ name: 'SQLite DB', extensions: ['db'] }],
  });
export const saveAs = async (name: string, filterName: string, extension: string) =>
  saveFile({ defaultPath: await storageDefaultPath(name), filters: [{ name: filterName, extensions: [extension] }] });

export const pickers = {
  pickImage,
  pickImages,
  pickMaskFiles,
  pickPhotos,
  pickDocs,
  pickLogo,
  pickFfmpeg,
  pickVideo,
  pickMedia,
  pickOnnx,
  pickEinvoices,
  pickXlsx,
  pickFolder,
  openDb,
  newDb,
  saveAs,
};
