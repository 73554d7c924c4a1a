#include "pdf/host/korean_face.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmora::pdf::host {

namespace {

constexpr int kHangulCharset = 129;  // the engine's charset of fonts that hold Hangul
constexpr unsigned kWholeFont = 0;
constexpr std::string_view kFaceName = "UnDotum";

// The platform's table, with one font of our own. The engine hands back the pointer it was given,
// which is the first member's.
struct KoreanFontInfo {
  FPDF_SYSFONTINFO table{};
  FPDF_SYSFONTINFO* system = nullptr;
  std::string file;
  // The whole font file, read when a Korean substitute is first asked for (most hosts never need
  // it); empty when the file is no TrueType font.
  bool read = false;
  std::string face;
};

// The one font of ours: its handle is this object's address, which no platform font shares.
const char kOurFont = 0;
void* our_font() { return const_cast<char*>(&kOurFont); }

static_assert(std::is_standard_layout_v<KoreanFontInfo>, "the table's address must be the object's");
KoreanFontInfo& info_of(FPDF_SYSFONTINFO* self) { return *reinterpret_cast<KoreanFontInfo*>(self); }

std::uint32_t big_endian32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// A TrueType table of the font by its tag, or the whole font for 0; empty when it has none (a
// collection's header is asked for by tag, and this is no collection).
std::string_view font_table(std::string_view font, unsigned tag) {
  if (tag == kWholeFont) return font;
  constexpr std::size_t kHeader = 12;
  constexpr std::size_t kRecord = 16;
  if (font.size() < kHeader) return {};
  const std::size_t tables = big_endian32(font, 4) >> 16;
  for (std::size_t i = 0; i < tables && kHeader + (i + 1) * kRecord <= font.size(); ++i) {
    const std::size_t record = kHeader + i * kRecord;
    if (big_endian32(font, record) != tag) continue;
    const std::size_t offset = big_endian32(font, record + 8);
    const std::size_t length = big_endian32(font, record + 12);
    if (offset > font.size() || length > font.size() - offset) return {};
    return font.substr(offset, length);
  }
  return {};
}

// The file's bytes when it is a TrueType font (its version tag, and a table of glyph outlines),
// else nothing.
std::string read_truetype(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  constexpr std::uint32_t kTrueTypeVersion = 0x00010000;
  constexpr std::uint32_t kGlyphTable = 0x676C7966;  // "glyf"
  if (bytes.size() < 12 || big_endian32(bytes, 0) != kTrueTypeVersion || font_table(bytes, kGlyphTable).empty()) {
    return {};
  }
  return bytes;
}

const std::string& face_of(KoreanFontInfo& info) {
  if (!info.read) {
    info.face = read_truetype(info.file);
    info.read = true;
  }
  return info.face;
}

// Copies `bytes` when they fit; the engine first asks with no buffer for the size.
unsigned long answer(std::string_view bytes, unsigned char* buffer, unsigned long size) {
  if (buffer != nullptr && size >= bytes.size()) std::memcpy(buffer, bytes.data(), bytes.size());
  return static_cast<unsigned long>(bytes.size());
}

void release(FPDF_SYSFONTINFO* self) { info_of(self).system->Release(info_of(self).system); }

void enum_fonts(FPDF_SYSFONTINFO* self, void* mapper) {
  info_of(self).system->EnumFonts(info_of(self).system, mapper);
}

// The system's face when it has the one the document names, else ours for Korean when ours is a
// TrueType font.
void* map_font(FPDF_SYSFONTINFO* self, int weight, FPDF_BOOL italic, int charset, int pitch_family,
               const char* face, FPDF_BOOL* exact) {
  FPDF_SYSFONTINFO* system = info_of(self).system;
  void* font = system->MapFont(system, weight, italic, charset, pitch_family, face, exact);
  if (charset != kHangulCharset || face == nullptr || face_of(info_of(self)).empty()) return font;
  if (font != nullptr) {
    std::string name(std::strlen(face) + 1, '\0');
    const unsigned long size = system->GetFaceName(system, font, name.data(), name.size());
    if (size == name.size() && name.compare(0, size - 1, face) == 0) return font;
    system->DeleteFont(system, font);
  }
  if (exact != nullptr) *exact = 0;
  return our_font();
}

void* get_font(FPDF_SYSFONTINFO* self, const char* face) {
  if (face != nullptr && face == kFaceName && !face_of(info_of(self)).empty()) return our_font();
  return info_of(self).system->GetFont(info_of(self).system, face);
}

unsigned long get_font_data(FPDF_SYSFONTINFO* self, void* font, unsigned int table, unsigned char* buffer,
                            unsigned long size) {
  if (font == our_font()) return answer(font_table(info_of(self).face, table), buffer, size);
  return info_of(self).system->GetFontData(info_of(self).system, font, table, buffer, size);
}

unsigned long get_face_name(FPDF_SYSFONTINFO* self, void* font, char* buffer, unsigned long size) {
  if (font != our_font()) return info_of(self).system->GetFaceName(info_of(self).system, font, buffer, size);
  // The size asked for counts the closing zero.
  if (buffer != nullptr && size > kFaceName.size()) {
    std::memcpy(buffer, kFaceName.data(), kFaceName.size());
    buffer[kFaceName.size()] = '\0';
  }
  return static_cast<unsigned long>(kFaceName.size() + 1);
}

int get_font_charset(FPDF_SYSFONTINFO* self, void* font) {
  if (font == our_font()) return kHangulCharset;
  return info_of(self).system->GetFontCharset(info_of(self).system, font);
}

void delete_font(FPDF_SYSFONTINFO* self, void* font) {
  if (font != our_font()) info_of(self).system->DeleteFont(info_of(self).system, font);
}

}  // namespace

void use_korean_face(const PdfiumFunctions& fn, const std::filesystem::path& face_file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(face_file, ec)) return;
  FPDF_SYSFONTINFO* system = fn.FPDF_GetDefaultSystemFontInfo();
  if (system == nullptr) return;
  // Lives as long as the engine, which keeps the table until the process ends.
  auto* info = new KoreanFontInfo{{}, system, face_file.string()};
  info->table.version = 1;
  info->table.Release = release;
  info->table.EnumFonts = enum_fonts;
  info->table.MapFont = map_font;
  info->table.GetFont = get_font;
  info->table.GetFontData = get_font_data;
  info->table.GetFaceName = get_face_name;
  info->table.GetFontCharset = get_font_charset;
  info->table.DeleteFont = delete_font;
  fn.FPDF_SetSystemFontInfo(&info->table);
}

}  // namespace velmora::pdf::host
