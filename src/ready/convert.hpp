#pragma once
// One input file turned into what the AI-ready outputs are made of: chunks sized in tokens with
// their heading paths, the document's tables, a title and simple metadata, and personal data masked
// or replaced by pseudonyms. Also the Markdown form of a converted document. Every call is
// independent and may run on any thread; nothing is written.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/models_dir.hpp"
#include "pii/ner.hpp"
#include "read/read.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace velmora::hwp {
struct HwpTable;
}

namespace velmora::ready {

inline constexpr std::uint64_t kMinChunkTokens = 200;
inline constexpr std::uint64_t kMaxChunkTokens = 4000;

struct ReadyOptions {
  bool mask = true;
  bool pseudonym = false;
  std::uint64_t chunk_tokens = 1000;  // as given; used clamped to 200..4000

  std::uint64_t limit() const;
};

// Absent or null gives the defaults; unknown keys are ignored; a wrongly typed key is refused with
// the argument reader's text.
Result<ReadyOptions> read_ready_options(const json::Json* v);

struct DocTableCell {
  std::uint16_t row = 0;
  std::uint16_t col = 0;
  std::uint16_t row_span = 1;
  std::uint16_t col_span = 1;
  std::string text;
  bool operator==(const DocTableCell&) const = default;
};

struct DocTable {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  std::optional<std::string> caption;
  std::vector<DocTableCell> cells;
  bool operator==(const DocTable&) const = default;
};

struct ReadyDocument {
  std::string format;
  records::TextSource source = records::TextSource::Text;
  std::vector<records::DocChunk> chunks;
  std::vector<DocTable> tables;
};

// What became of one input. `NotRun` is a document a stopped run never reached (in 목록.xlsx only).
enum class ItemStatus : std::uint8_t { Ok, Skipped, Empty, Error, NotRun };

// "ok", "skipped", "empty", "error" or "notrun", as the summary reply writes it.
std::string_view item_status_name(ItemStatus status);

inline constexpr std::string_view kPictureSkipped = "그림 파일이라 건너뜀 (사진 속 글자는 Velmora Doc·Mask 에서 읽어요)";
inline constexpr std::string_view kScannedSkipped = "글자 없는 스캔본이라 건너뜀 (스캔 글자는 Velmora Doc·Mask 에서 읽어요)";
inline constexpr std::string_view kNoText = "글이 없는 문서예요";
inline constexpr std::string_view kTooLarge = "{}MB — {}MB 보다 커서 건너뜀";
// Files over this size are skipped before they are read.
inline constexpr std::uint64_t kMaxInputBytes = 200ull * 1024 * 1024;

struct ReadyItemSummary {
  std::string path;
  std::string rel;
  std::string format;
  ItemStatus status = ItemStatus::Error;
  std::string message;
  std::string title;
  std::string doc_no;
  std::string doc_date;
  std::string department;
  std::uint64_t chunks = 0;
  std::uint64_t tables = 0;
  std::uint64_t chars = 0;
  std::uint64_t pii = 0;
  std::map<std::string, std::size_t> pii_by_kind;  // label → findings, in label order
};

json::Json summary_json(const ReadyItemSummary& summary);
json::Json table_json(const DocTable& table);

struct ConvertResult {
  ReadyItemSummary summary;
  std::optional<ReadyDocument> document;  // with status "ok" only
};

// What a conversion needs from outside: the named-entity model, the clock of the metadata's dates
// and the reader of files that are not word-processor documents.
using TextReader = std::function<Result<read::TextDocument>(const std::filesystem::path&)>;
struct ConvertEnv {
  pii::NerSlot& ner;
  engine::ModelsDir models_dir;
  const timeutil::Clock& clock;
  TextReader read_text;
};

// Never fails: every problem becomes a status and a message.
ConvertResult ready_convert_file(const std::filesystem::path& path, const std::string& rel,
                                 const ReadyOptions& options, const ConvertEnv& env);

// A word-processor table as a kept table, or nothing when it has at most one row or column or at
// most one cell with text.
std::optional<DocTable> hwp_table_to_doc_table(const hwp::HwpTable& table);

// Paragraph chunking: non-blank paragraphs joined by `separator` while the token estimate stays
// within `limit`; a paragraph over the limit stands alone.
std::vector<records::DocChunk> chunk_paragraphs(const std::vector<std::string>& paragraphs, std::uint64_t limit,
                                       std::string_view separator);
// Closes the buffer as a chunk (when it is not blank) and empties it.
void flush_text_chunk(std::string& buffer, std::vector<records::DocChunk>& chunks);

// The title: the metadata's when it passes the title rule, else one made from the file name.
std::string choose_title(std::string_view metadata_title, const std::filesystem::path& path);

std::string chunks_to_markdown(std::string_view title, const ReadyDocument& document);

}  // namespace velmora::ready
