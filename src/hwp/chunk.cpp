/*
 * Cuts a parsed document into pieces of text sized by a token limit, each carrying the headings
 * above it. chunk() feeds the blocks in document order to a Chunker, which gathers paragraphs in
 * one open piece and pushes it to chunks_ at a heading, when the next text would overflow it, or
 * before a table that stands alone. finish() must come last: it closes the piece still open and
 * moves the list out.
 */
#include <utility>

#include "hwp/hwp.hpp"
#include "hwp/table_budget.hpp"
#include "util/text.hpp"

namespace velmora::hwp {
namespace {


class Chunker {
 public:
  explicit Chunker(std::uint64_t limit) : limit_(limit) {}

  void heading(std::uint8_t level, const std::string& text) {
    // Closed before the path changes, because close() stamps the piece with the path as it stands.
    // With levels 1, 2, 3 on the path, a new level 2 then pops 3 and 2 and keeps 1.
    close();
    while (!path_.empty() && path_.back().first >= level) path_.pop_back();
    path_.emplace_back(level, text);
  }

  void paragraph(const std::string& text) {
    const TokenCount count = count_tokens(text);
    // A paragraph over the limit by itself is still appended whole; it only gets a piece of its
    // own.
    if (open_ && (count_ + count).total() > limit_) close();
    append(text, count);
  }

  void table(const HwpTable& table) {
    std::vector<std::string> texts = detail::table_texts(table, limit_, separator_budget_);
    if (texts.empty()) return;
    // A table joins the open piece only as a single text that fits; it never opens one.
    if (open_ && texts.size() == 1) {
      const TokenCount count = count_tokens(texts.front());
      if ((count_ + count).total() <= limit_) {
        append(texts.front(), count);
        mixed_ = true;
        ++tables_;
        return;
      }
    }
    // The text before the table is pushed first, so the pieces keep document order.
    close();
    for (std::string& text : texts) {
      const std::uint64_t tokens = token_estimate(text);
      chunks_.push_back(HwpChunk{std::move(text), heading_path(), "table", tokens, 1});
    }
  }

  std::vector<HwpChunk> finish() {
    close();
    return std::move(chunks_);
  }

 private:
  void append(const std::string& text, const TokenCount& count) {
    if (open_) text_ += "\n\n";
    text_ += text;
    count_ += count;
    open_ = true;
  }

  void close() {
    if (!open_) return;
    chunks_.push_back(HwpChunk{std::move(text_), heading_path(), mixed_ ? "mixed" : "text", count_.total(), tables_});
    text_.clear();
    count_ = {};
    tables_ = 0;
    mixed_ = false;
    open_ = false;
  }

  std::vector<std::string> heading_path() const {
    std::vector<std::string> out;
    out.reserve(path_.size());
    for (const auto& [level, text] : path_) out.push_back(text);
    return out;
  }

  std::uint64_t limit_;
  std::uint64_t separator_budget_ = detail::kMaxSeparatorColumns;
  std::vector<std::pair<std::uint8_t, std::string>> path_;
  std::vector<HwpChunk> chunks_;
  std::string text_;
  TokenCount count_;
  std::uint32_t tables_ = 0;
  bool mixed_ = false;
  bool open_ = false;
};

}  // namespace

std::vector<HwpChunk> chunk(const HwpDocument& document, std::uint64_t limit) {
  Chunker chunker(limit);
  for (const HwpBlock& block : document.blocks) {
    switch (block.kind) {
      case HwpBlock::Kind::Heading: chunker.heading(block.level, block.text); break;
      case HwpBlock::Kind::Paragraph: chunker.paragraph(block.text); break;
      case HwpBlock::Kind::Table:
        if (block.table < document.tables.size()) chunker.table(document.tables[block.table]);
        break;
    }
  }
  return chunker.finish();
}

const std::vector<HwpTable>& tables(const HwpDocument& document) { return document.tables; }

}  // namespace velmora::hwp
