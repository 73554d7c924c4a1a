/*
 * Writes ledger records to an Excel workbook with a sheet for documents, one for line items, one
 * for business cards when there are some, a summary and a guide. write_ledger_xlsx creates the
 * book, build fills the sheets in order, and only a completed build is saved. The formats are made
 * once and passed to the sheet writers as Styles. The document rows are written before the summary
 * because they yield its counts. Each step returns a result, and the first failure ends the build.
 */
#include <fmt/format.h>

#include <array>
#include <utility>

#include "ledger/ledger.hpp"
#include "xlsx/xlsx.hpp"

namespace velmora::ledger {

namespace {

using records::ExtractedFields;
using xlsx::Format;
using xlsx::Worksheet;

constexpr std::uint32_t kHeaderFill = 0x4F46E5;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// The yellow that kSummaryNote and the summary's third row speak of; a change of colour has to
// change those texts too.
constexpr std::uint32_t kDoubtFill = 0xFFF2A8;
constexpr std::uint32_t kNoteText = 0xB45309;
constexpr const char* kAmountFormat = "#,##0";

// The position in this array is the column number. write_document_row addresses its cells by
// number and kDocWidths runs in the same order, so a column added or moved here must be changed in
// both as well.
constexpr std::array<const char*, 24> kDocHeaders = {
    "ID",   "문서종류", "거래처", "사업자번호", "날짜",   "공급가액", "부가세", "합계",     "결제수단",
    "검증", "메모",     "원본파일", "등록일",   "수정일", "구분",     "승인번호", "공급받는자", "출처",
    "증빙", "카드사",   "카드번호", "카드승인번호", "할부", "확인 필요"};
constexpr std::array<double, 24> kDocWidths = {6,  12, 26, 16, 12, 14, 12, 14, 10, 6,  28, 28,
                                               19, 19, 8,  26, 22, 14, 8,  12, 22, 14, 8,  48};
constexpr std::array<const char*, 5> kItemHeaders = {"문서ID", "품목", "수량", "단가", "금액"};
constexpr std::array<double, 5> kItemWidths = {8, 34, 8, 14, 14};
// Columns 1 to 10 follow the order of `texts` in write_cards_sheet; column 0 is the record id and
// column 11 the evidence link.
constexpr std::array<const char*, 12> kCardHeaders = {"문서ID", "이름",   "회사",  "부서",   "직함",     "휴대폰",
                                                      "전화",   "팩스",   "이메일", "주소", "홈페이지", "증빙"};
constexpr std::array<double, 12> kCardWidths = {8, 10, 22, 14, 10, 15, 15, 15, 26, 40, 22, 8};
constexpr std::array<const char*, 6> kGuide = {
    "Velmora 장부 — 이 파일을 고친 뒤 앱의 [Excel 가져오기] 로 다시 넣을 수 있습니다.",
    "· '문서' 시트: 한 줄이 문서 1장입니다. ID 가 같은 줄은 수정으로, ID 가 비어 있는 줄은 새 문서로 들어갑니다.",
    "· ID 값은 바꾸지 마세요. 줄을 지워도 앱의 문서는 지워지지 않습니다 (삭제는 앱에서).",
    "· '품목' 시트: 문서ID 로 어느 문서의 품목인지 연결합니다. 이 시트가 있으면 해당 문서의 품목을 통째로 바꿉니다.",
    "· 날짜는 2026-11-10 형식, 검증은 Y / N 으로 적습니다.",
    "· 머리글(첫 줄) 이름은 바꾸지 마세요.",
};
// Names the sheet '문서' and its headings '확인 필요' and '검증', so it has to follow when one of those is
// renamed.
constexpr const char* kSummaryNote =
    "노란 칸 = 잘못 읽었을 수 있는 칸입니다. '문서' 시트에서 '확인 필요' 열로 필터해 원본과 비교하고 고친 뒤 "
    "'검증' 을 Y 로 바꿔 다시 가져오세요.";

// build fills this by position, so the order of the members must match the order of its add_format
// calls.
struct Styles {
  Format header, amount, doubt, doubt_amount, note, label;
};

using Step = xlsx::XlsxResult<void>;

// An unknown source gives an empty label, which leaves the cell without text.
std::string workbook_source_label(std::string_view source) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kLabels = {{
      {"hometax", "홈택스"}, {"phone", "휴대폰 사진"}, {"ocr", "사진"}, {"pdf", "PDF"}, {"xml", "전자세금계산서"}}};
  for (const auto& [key, label] : kLabels) {
    if (key == source) return std::string(label);
  }
  return {};
}

std::string_view key_label(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLabels = {{{"vendor", "거래처"},
                                                                                            {"biz_no", "사업자번호"},
                                                                                            {"doc_date", "날짜"},
                                                                                            {"supply_amount", "공급가액"},
                                                                                            {"vat_amount", "부가세"},
                                                                                            {"total_amount", "합계"}}};
  for (const auto& [k, label] : kLabels) {
    if (k == key) return label;
  }
  return "기타";
}

// Joins the warnings with one last piece that lists the doubtful fields. For source "pdf", one
// warning W and low-confidence keys vendor and total_amount, the result is "W / 확인할 칸: 거래처, 합계";
// for another source the piece begins with "흐리게 읽힘".
std::string check_note(const ExtractedFields& checked) {
  std::vector<std::string> pieces = checked.warnings;
  if (!checked.low_confidence.empty()) {
    std::vector<std::string_view> labels;
    for (const std::string& key : checked.low_confidence) labels.push_back(key_label(key));
    // A PDF's own text is never blurred: its doubtful fields were only guessed at.
    const bool text_layer = checked.source == "pdf";
    pieces.push_back(fmt::format("{}: {}", text_layer ? "확인할 칸" : "흐리게 읽힘", fmt::join(labels, ", ")));
  }
  return fmt::format("{}", fmt::join(pieces, " / "));
}

bool has_key(const std::vector<std::string>& keys, std::string_view key) {
  for (const std::string& k : keys) {
    if (k == key) return true;
  }
  return false;
}

template <std::size_t N>
Step write_header(Worksheet& sheet, const std::array<const char*, N>& headers, const Format& style) {
  for (std::size_t c = 0; c < N; ++c) {
    if (auto s = sheet.write_text(0, c, headers[c], &style); !s) return s;
  }
  return {};
}

template <std::size_t N>
Step set_widths(Worksheet& sheet, const std::array<double, N>& widths) {
  for (std::size_t c = 0; c < N; ++c) {
    if (auto s = sheet.set_column_width(c, widths[c]); !s) return s;
  }
  return {};
}

// An amount of 0 is written as a number, while a missing one leaves the cell unwritten. A missing
// amount in doubt still gets an empty text, since the yellow fill needs a cell to sit on.
Step write_amount(Worksheet& sheet, std::size_t row, std::size_t col, const std::optional<std::int64_t>& value,
                  bool doubtful, const Styles& st) {
  const Format& style = doubtful ? st.doubt_amount : st.amount;
  if (value) return sheet.write_number(row, col, static_cast<double>(*value), &style);
  if (doubtful) return sheet.write_text(row, col, "", &style);
  return {};
}

// One row of "문서"; tells whether the record got a check note.
xlsx::XlsxResult<bool> write_document_row(Worksheet& sheet, std::size_t row, const LedgerRecord& record,
                                          const Styles& st, const timeutil::Clock& clock) {
  // The recheck runs on a copy: its suspects and warnings steer the colours and the note, while
  // the cells show the record's values as stored.
  ExtractedFields checked = record.fields;
  recheck_fields(checked, clock);
  const ExtractedFields& f = record.fields;
  // A verified record is never coloured, whatever the recheck finds.
  const auto doubtful = [&](std::string_view key) { return !record.is_verified && has_key(checked.suspects, key); };
  // Columns without a key are never tested for doubt and get no format.
  const auto text = [&](std::size_t col, std::string_view value, std::string_view key = {}) {
    return sheet.write_text(row, col, value, !key.empty() && doubtful(key) ? &st.doubt : nullptr);
  };
  // All of these writes run before the first result is looked at. Step{} stands for success, so a
  // record without evidence simply has no link cell.
  std::array<Step, 22> steps = {
      sheet.write_number(row, 0, static_cast<double>(record.id)),
      text(1, f.doc_type),
      text(2, f.vendor, "vendor"),
      text(3, f.biz_no, "biz_no"),
      text(4, f.doc_date, "doc_date"),
      write_amount(sheet, row, 5, f.supply_amount, doubtful("supply_amount"), st),
      write_amount(sheet, row, 6, f.vat_amount, doubtful("vat_amount"), st),
      write_amount(sheet, row, 7, f.total_amount, doubtful("total_amount"), st),
      text(8, f.payment_method),
      text(9, record.is_verified ? "Y" : "N"),
      text(10, record.memo),
      text(11, record.file_name),
      text(12, record.created_at),
      text(13, record.updated_at),
      text(14, f.direction),
      text(15, f.approval_no),
      text(16, f.buyer_name),
      text(17, workbook_source_label(f.source)),
      f.evidence_path.empty() ? Step{} : sheet.write_url(row, 18, evidence_link(f.evidence_path), "열기"),
      text(19, f.card_company),
      text(20, f.card_no),
      text(21, f.card_approval),
  };
  for (Step& s : steps) {
    if (!s) return std::move(s).take_error();
  }
  if (auto s = text(22, f.installment); !s) return std::move(s).take_error();
  // The note depends on the same suspects as the colours. The result feeds the summary's count of
  // noted records, so it must stay false for verified ones.
  if (record.is_verified || checked.suspects.empty()) return false;
  if (auto s = sheet.write_text(row, 23, check_note(checked), &st.note); !s) return std::move(s).take_error();
  return true;
}

// Writes one row per line item, with the row number running on across records. The record id is
// repeated in column 0 to tie an item to its document; a record without items adds no row.
Step write_items_sheet(Worksheet& sheet, std::span<const LedgerRecord> records, const Styles& st) {
  if (auto s = write_header(sheet, kItemHeaders, st.header); !s) return s;
  std::size_t row = 1;
  for (const LedgerRecord& record : records) {
    for (const records::LineItem& item : record.fields.items) {
      std::array<Step, 5> steps = {
          sheet.write_number(row, 0, static_cast<double>(record.id)),
          sheet.write_text(row, 1, item.name),
          item.quantity ? sheet.write_number(row, 2, *item.quantity) : Step{},
          item.unit_price ? sheet.write_number(row, 3, static_cast<double>(*item.unit_price), &st.amount) : Step{},
          item.amount ? sheet.write_number(row, 4, static_cast<double>(*item.amount), &st.amount) : Step{},
      };
      for (Step& s : steps) {
        if (!s) return s;
      }
      ++row;
    }
  }
  if (auto s = set_widths(sheet, kItemWidths); !s) return s;
  sheet.freeze_panes(1, 0);
  return {};
}

// The pointers refer to the records given to build, which must stay alive while the sheet is
// written.
Step write_cards_sheet(Worksheet& sheet, const std::vector<const LedgerRecord*>& cards, const Styles& st) {
  if (auto s = write_header(sheet, kCardHeaders, st.header); !s) return s;
  std::size_t row = 1;
  for (const LedgerRecord* record : cards) {
    // A record of the card type without card data still gets a row, with its id and empty texts.
    // The copy has to outlive `texts`, which points into it.
    const records::BusinessCard card = record->fields.card.value_or(records::BusinessCard{});
    const std::array<const std::string*, 10> texts = {&card.name,   &card.company, &card.dept,  &card.title,
                                                      &card.mobile, &card.phone,   &card.fax,   &card.email,
                                                      &card.address, &card.website};
    if (auto s = sheet.write_number(row, 0, static_cast<double>(record->id)); !s) return s;
    for (std::size_t c = 0; c < texts.size(); ++c) {
      if (auto s = sheet.write_text(row, c + 1, *texts[c]); !s) return s;
    }
    const std::string& evidence = record->fields.evidence_path;
    if (!evidence.empty()) {
      if (auto s = sheet.write_url(row, 11, evidence_link(evidence), "열기"); !s) return s;
    }
    ++row;
  }
  if (auto s = set_widths(sheet, kCardWidths); !s) return s;
  sheet.freeze_panes(1, 0);
  return {};
}

// verified and noted never overlap, because write_document_row reports no note for a verified
// record.
struct Counts {
  std::size_t all = 0, verified = 0, noted = 0;
};

// The last row is what remains: with 10 documents, 4 verified and 3 noted, it shows 3. As those
// two groups are disjoint, the subtraction can't fall below zero.
Step write_summary_sheet(Worksheet& sheet, const Counts& n, const Styles& st) {
  const std::array<std::pair<const char*, std::size_t>, 4> rows = {{
      {"전체 문서", n.all},
      {"검증 완료", n.verified},
      {"확인 필요 (노란 칸)", n.noted},
      {"확인할 것 없음 (미검증)", n.all - n.verified - n.noted},
  }};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (auto s = sheet.write_text(r, 0, rows[r].first, &st.label); !s) return s;
    if (auto s = sheet.write_text(r, 1, fmt::format("{}건", rows[r].second)); !s) return s;
  }
  // Row 4 stays empty to set the note apart from the counts.
  if (auto s = sheet.write_text(5, 0, kSummaryNote); !s) return s;
  if (auto s = sheet.set_column_width(0, 24); !s) return s;
  return sheet.set_column_width(1, 12);
}

Step write_guide_sheet(Worksheet& sheet) {
  if (auto s = sheet.set_column_width(0, 90); !s) return s;
  for (std::size_t r = 0; r < kGuide.size(); ++r) {
    if (auto s = sheet.write_text(r, 0, kGuide[r]); !s) return s;
  }
  return {};
}

// The order of the calls is the order of the sheets. The formats come first because the sheet
// writers point to them.
Step build(xlsx::Workbook& book, std::span<const LedgerRecord> records, const timeutil::Clock& clock) {
  const Styles st{
      book.add_format({.bold = true, .font_rgb = kWhite, .fill_rgb = kHeaderFill, .center = true}),
      book.add_format({.number_format = kAmountFormat}),
      book.add_format({.fill_rgb = kDoubtFill}),
      book.add_format({.fill_rgb = kDoubtFill, .number_format = kAmountFormat}),
      book.add_format({.font_rgb = kNoteText, .wrap = true}),
      book.add_format({.bold = true}),
  };
  Counts counts{records.size(), 0, 0};

  auto docs = xlsx::set_sheet_name(book, "문서");
  if (!docs) return std::move(docs).take_error();
  if (auto s = write_header(*docs, kDocHeaders, st.header); !s) return s;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Row 0 holds the headings, so record i goes to row i + 1.
    auto noted = write_document_row(*docs, i + 1, records[i], st, clock);
    if (!noted) return std::move(noted).take_error();
    if (*noted) ++counts.noted;
    if (records[i].is_verified) ++counts.verified;
  }
  if (auto s = set_widths(*docs, kDocWidths); !s) return s;
  docs->freeze_panes(1, 0);
  // The last row is records.size(), not one less, because the heading row is part of the range;
  // with 3 records it covers rows 0 to 3.
  if (auto s = docs->autofilter(0, 0, records.size(), kDocHeaders.size() - 1); !s) return s;

  auto items = xlsx::set_sheet_name(book, "품목");
  if (!items) return std::move(items).take_error();
  if (auto s = write_items_sheet(*items, records, st); !s) return s;

  std::vector<const LedgerRecord*> cards;
  for (const LedgerRecord& r : records) {
    if (r.fields.doc_type == records::doc_type::kBusinessCard) cards.push_back(&r);
  }
  // Without business cards the sheet is left out instead of being added with headings only.
  if (!cards.empty()) {
    auto sheet = xlsx::set_sheet_name(book, "명함");
    if (!sheet) return std::move(sheet).take_error();
    if (auto s = write_cards_sheet(*sheet, cards, st); !s) return s;
  }

  auto summary = xlsx::set_sheet_name(book, "요약");
  if (!summary) return std::move(summary).take_error();
  if (auto s = write_summary_sheet(*summary, counts, st); !s) return s;

  auto guide = xlsx::set_sheet_name(book, "안내");
  if (!guide) return std::move(guide).take_error();
  return write_guide_sheet(*guide);
}

// '/' is kept as it is, so the separators of a path survive the encoding in evidence_link.
bool url_safe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string evidence_link(std::string_view evidence_path) {
  if (evidence_path.empty()) return {};
  if (evidence_path.front() == '/') {
    std::string out = "file://";
    for (const char ch : evidence_path) {
      // Without the cast, a byte above 0x7F could be negative where char is signed and print as a
      // minus sign and digits; 0xEA has to give "%EA".
      const auto c = static_cast<unsigned char>(ch);
      if (url_safe(c)) {
        out.push_back(ch);
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
    return out;
  }
  std::string path(evidence_path);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return "file:///" + path;
}

// The chain keeps `made` in scope for every later step, so build and finish work on the same book
// and finish is reached only after a complete build.
Result<void> write_ledger_xlsx(std::span<const LedgerRecord> records, const std::filesystem::path& output,
                               const timeutil::Clock& clock) {
  auto book = xlsx::Workbook::create(output);
  if (auto made = xlsx::xlsx_error_text(std::move(book)); !made) {
    return fail(made.error());
  } else if (auto built = xlsx::xlsx_error_text(build(*made, records, clock)); !built) {
    return built;  // the unfinished workbook is dropped: nothing is written
  } else if (auto saved = made->finish(); !saved) {
    // An open file is what usually stops the save; a full disk is said as such, without that hint.
    const std::string_view text = saved.error().kind == xlsx::Failure::kDiskFull ? kExcelDiskFull : kExcelSaveError;
    // The text is picked at run time, so fmt can't check it while compiling and needs
    // fmt::runtime.
    return fail(fmt::format(fmt::runtime(text), saved.error().detail));
  }
  return {};
}

}  // namespace velmora::ledger
