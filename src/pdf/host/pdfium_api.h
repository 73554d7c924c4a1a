#pragma once
// The PDF engine's C interface as far as we call it: opaque handles, the records we pass in and
// the signatures of the functions bound by name from libpdfium.so. Only what the callers use is
// declared; every function here is resolved at bind time, and one missing refuses the library.
#include <cstdint>

extern "C" {

typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef struct fpdf_form_handle_t__* FPDF_FORMHANDLE;
typedef struct fpdf_pageobject_t__* FPDF_PAGEOBJECT;
typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;

// Block-read access to a document: the engine asks for `size` bytes at `position`; the callback
// answers non-zero when it filled them. The length is an unsigned long, 64 bits on this platform.
typedef struct {
  unsigned long m_FileLen;
  int (*m_GetBlock)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  void* m_Param;
} FPDF_FILEACCESS;

// Form-fill environment settings. We set only the version and leave every callback absent; the
// engine reads callback slots according to the version, so the zeroed block is kept well larger
// than the slots any version defines.
typedef struct {
  int version;
  void* absent_callbacks[96];
} FPDF_FORMFILLINFO;

typedef struct {
  float width;
  float height;
} FS_SIZEF;

typedef struct {
  float left;
  float top;
  float right;
  float bottom;
} FS_RECTF;

// Where the engine finds the fonts a document leaves out: a table of callbacks, each given the
// table itself. `font` handles are the table's own; `table` is a TrueType table's tag read as a
// big-endian number, or 0 for the whole font file.
typedef struct FPDF_SYSFONTINFO {
  int version;
  void (*Release)(struct FPDF_SYSFONTINFO* self);
  void (*EnumFonts)(struct FPDF_SYSFONTINFO* self, void* mapper);
  void* (*MapFont)(struct FPDF_SYSFONTINFO* self, int weight, FPDF_BOOL italic, int charset, int pitch_family,
                   const char* face, FPDF_BOOL* exact);
  void* (*GetFont)(struct FPDF_SYSFONTINFO* self, const char* face);
  unsigned long (*GetFontData)(struct FPDF_SYSFONTINFO* self, void* font, unsigned int table,
                               unsigned char* buffer, unsigned long size);
  unsigned long (*GetFaceName)(struct FPDF_SYSFONTINFO* self, void* font, char* buffer, unsigned long size);
  int (*GetFontCharset)(struct FPDF_SYSFONTINFO* self, void* font);
  void (*DeleteFont)(struct FPDF_SYSFONTINFO* self, void* font);
} FPDF_SYSFONTINFO;
}

namespace velmora::pdf::host {

// FPDF_GetLastError codes.
enum : unsigned long {
  kErrSuccess = 0,
  kErrUnknown = 1,
  kErrFile = 2,
  kErrFormat = 3,
  kErrPassword = 4,
  kErrSecurity = 5,
  kErrPage = 6,
};

inline constexpr int kBitmapBgra = 4;          // FPDFBitmap_BGRA
inline constexpr int kRenderAnnot = 0x01;      // FPDF_ANNOT
inline constexpr int kRenderReverseBytes = 0x10;  // FPDF_REVERSE_BYTE_ORDER: R, G, B, A in memory
inline constexpr int kFormTypeNone = 0;        // FORMTYPE_NONE
inline constexpr int kFormFillVersion = 2;
inline constexpr int kFlattenForDisplay = 0;  // FLAT_NORMALDISPLAY
inline constexpr int kFlattenDone = 1;        // FLATTEN_SUCCESS

// The functions, one pointer each, filled by name at bind time.
struct PdfiumFunctions {
  void (*FPDF_InitLibrary)();
  FPDF_DOCUMENT (*FPDF_LoadCustomDocument)(FPDF_FILEACCESS* access, const char* password);
  unsigned long (*FPDF_GetLastError)();
  FPDF_FORMHANDLE (*FPDFDOC_InitFormFillEnvironment)(FPDF_DOCUMENT doc, FPDF_FORMFILLINFO* info);
  int (*FPDF_GetFormType)(FPDF_DOCUMENT doc);
  void (*FPDFDOC_ExitFormFillEnvironment)(FPDF_FORMHANDLE form);
  void (*FPDF_CloseDocument)(FPDF_DOCUMENT doc);
  int (*FPDF_GetPageCount)(FPDF_DOCUMENT doc);
  // Finds a page without parsing its content: how a claimed page count is checked.
  FPDF_BOOL (*FPDF_GetPageSizeByIndexF)(FPDF_DOCUMENT doc, int index, FS_SIZEF* size);
  FPDF_PAGE (*FPDF_LoadPage)(FPDF_DOCUMENT doc, int index);
  void (*FPDF_ClosePage)(FPDF_PAGE page);
  float (*FPDF_GetPageWidthF)(FPDF_PAGE page);
  float (*FPDF_GetPageHeightF)(FPDF_PAGE page);
  int (*FPDFPage_GetRotation)(FPDF_PAGE page);
  // The visible box in user space: text positions are measured from its lower-left corner.
  FPDF_BOOL (*FPDF_GetPageBoundingBox)(FPDF_PAGE page, FS_RECTF* box);
  FPDF_BITMAP (*FPDFBitmap_CreateEx)(int width, int height, int format, void* first_scan, int stride);
  FPDF_BOOL (*FPDFBitmap_FillRect)(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                   FPDF_DWORD color);
  void (*FPDF_RenderPageBitmap)(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                                int size_x, int size_y, int rotate, int flags);
  void (*FPDF_FFLDraw)(FPDF_FORMHANDLE form, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x,
                       int start_y, int size_x, int size_y, int rotate, int flags);
  void* (*FPDFBitmap_GetBuffer)(FPDF_BITMAP bitmap);
  int (*FPDFBitmap_GetStride)(FPDF_BITMAP bitmap);
  int (*FPDFBitmap_GetWidth)(FPDF_BITMAP bitmap);
  int (*FPDFBitmap_GetHeight)(FPDF_BITMAP bitmap);
  int (*FPDFBitmap_GetFormat)(FPDF_BITMAP bitmap);
  void (*FPDFBitmap_Destroy)(FPDF_BITMAP bitmap);
  FPDF_TEXTPAGE (*FPDFText_LoadPage)(FPDF_PAGE page);
  void (*FPDFText_ClosePage)(FPDF_TEXTPAGE text);
  int (*FPDFText_CountChars)(FPDF_TEXTPAGE text);
  int (*FPDFText_CountRects)(FPDF_TEXTPAGE text, int start, int count);
  FPDF_BOOL (*FPDFText_GetRect)(FPDF_TEXTPAGE text, int index, double* left, double* top,
                                double* right, double* bottom);
  int (*FPDFText_GetBoundedText)(FPDF_TEXTPAGE text, double left, double top, double right,
                                 double bottom, unsigned short* buffer, int length);
  unsigned int (*FPDFText_GetUnicode)(FPDF_TEXTPAGE text, int index);
  FPDF_BOOL (*FPDFText_GetLooseCharBox)(FPDF_TEXTPAGE text, int index, FS_RECTF* box);
  // The glyph's own outline, as the engine's text rectangles join them.
  FPDF_BOOL (*FPDFText_GetCharBox)(FPDF_TEXTPAGE text, int index, double* left, double* right,
                                   double* bottom, double* top);
  // 1 for a space or line break the engine put in itself where it guessed a gap; such characters
  // are in no content stream.
  int (*FPDFText_IsGenerated)(FPDF_TEXTPAGE text, int index);
  // The angle of the character's baseline in page space, clockwise in radians (0 to 2 pi), or -1.
  float (*FPDFText_GetCharAngle)(FPDF_TEXTPAGE text, int index);
  int (*FPDFPage_GetAnnotCount)(FPDF_PAGE page);
  // A page's view in a form environment: taking it up gives every field with a value an
  // appearance of its own.
  void (*FORM_OnAfterLoadPage)(FPDF_PAGE page, FPDF_FORMHANDLE form);
  void (*FORM_OnBeforeClosePage)(FPDF_PAGE page, FPDF_FORMHANDLE form);
  // Draws the page's annotations and form fields into its content; the page must be loaded again
  // to see it.
  int (*FPDFPage_Flatten)(FPDF_PAGE page, int flags);
  // The platform's own font table, which the engine uses until another is set. A table set is
  // released (its Release) when the engine is done with it.
  FPDF_SYSFONTINFO* (*FPDF_GetDefaultSystemFontInfo)();
  void (*FPDF_SetSystemFontInfo)(FPDF_SYSFONTINFO* info);
};

}  // namespace velmora::pdf::host
