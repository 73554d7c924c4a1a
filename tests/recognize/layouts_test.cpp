// Documents of every layout family that tests/fixtures/make_layouts.py generates, read through the
// whole per-file pipeline and scored field by field against their truth. CI draws one document per
// family from its own seed; VELMORA_LAYOUT_SEED and VELMORA_LAYOUT_PER_FAMILY draw others, and
// VELMORA_LAYOUT_VERBOSE=1 prints every wrong field. A document of several pages is read page by
// page and its pages joined as the ledger joins them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "recognize/recognize.hpp"
#include "extract/pages.hpp"
#include "util/text.hpp"
#include "engine/model_category.hpp"
#include "support/fake_model.hpp"
#include "support/fixed_clock.hpp"
#include "support/recognized_docs.hpp"
#include "support/temp_dir.hpp"

namespace velmora::recognize {
namespace {

using records::ExtractedFields;
namespace fs = std::filesystem;

// After every generated date (2023-01-01 to 2024-05-15).
const testing::FixedClock kLayoutsClock(testing::local_noon(2024, 6, 15));
// Least share of right fields over all families together, not per family: of 400 scored fields,
// 380 must be right.
constexpr double kFieldsGoal = 0.95;

// A variable that is set but empty counts as unset, so the fallback applies to both.
std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// Null in the truth becomes an empty optional, which equals only another empty optional: an amount
// read where the truth has null is wrong, and 0 does not match null.
std::optional<std::int64_t> amount_of(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::int64_t>();
}

std::string show(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "null"; }

std::string show_items(const std::vector<records::LineItem>& items) {
  std::string out;
  for (const records::LineItem& i : items) {
    out += fmt::format("{}|{}|{}; ", i.name, i.quantity ? fmt::format("{}", *i.quantity) : "null", show(i.amount));
  }
  return out;
}

// Items by name (blanks aside), quantity where the document prints one, and amount.
bool items_right(const nlohmann::json& want, const std::vector<records::LineItem>& got) {
  // Equal sizes keep want[i] in range below. Items are compared position by position, so the right
  // items in another order are wrong.
  if (want.size() != got.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const nlohmann::json& w = want[i];
    // Each true item is an array of name, quantity and amount, in that order.
    if (amount_of(w.at(2)) != got[i].amount) return false;
    // A null quantity in the truth is not compared, whatever was read. Otherwise a quantity must
    // be present and within 1e-6, since both are floating point.
    if (!w.at(1).is_null() && (!got[i].quantity || std::fabs(*got[i].quantity - w.at(1).get<double>()) > 1e-6)) return false;
    if (text::strip_spaces(w.at(0).get<std::string>()) != text::strip_spaces(got[i].name)) return false;
  }
  return true;
}

// Counts for one family, or for all of them in report(). wrong_trusted is the part of the wrong
// fields (fields minus right) that carried no doubt mark.
struct Tally {
  int fields = 0, right = 0, docs = 0, wrong_trusted = 0;
};

// Every field a document prints, scored; a wrong field must carry a doubt mark (its key among the
// suspects).
class LayoutScore {
 public:
  void score(const std::string& family, const std::string& file, const std::string& kind, const nlohmann::json& want,
             const ExtractedFields& got, bool one_document) {
    Tally& t = families_[family];
    ++t.docs;
    // True if at least one of the keys is among the suspects of the fields being scored.
    const auto doubted = [&](std::initializer_list<std::string_view> keys) {
      return std::any_of(keys.begin(), keys.end(), [&](std::string_view k) {
        return std::find(got.suspects.begin(), got.suspects.end(), k) != got.suspects.end();
      });
    };
    // Counts one field. A right one scores even if it was doubted; a wrong one also adds to
    // wrong_trusted when no doubt was raised. Verbose output marks the latter with "(sure)".
    const auto check = [&](const char* key, bool ok, bool doubt, const std::string& seen, const std::string& wanted) {
      ++t.fields;
      if (ok) {
        ++t.right;
        return;
      }
      if (!doubt) ++t.wrong_trusted;
      if (verbose_) fmt::print("  {} {}{}: read {} want {}\n", file, doubt ? "" : "(sure) ", key, seen, wanted);
    };
    // Doubt is passed as true for pages and doc_type, so a mistake there lowers the score but
    // never counts as wrong without a doubt mark.
    check("pages", one_document, true, "split", "one document");
    check("doc_type", got.doc_type == kind, true, got.doc_type, kind);
    for (const auto& [key, seen] : {std::pair<const char*, const std::string*>{"vendor", &got.vendor},
                                    {"biz_no", &got.biz_no}, {"doc_date", &got.doc_date},
                                    {"buyer_name", &got.buyer_name}, {"buyer_biz_no", &got.buyer_biz_no},
                                    {"installment", &got.installment}, {"payment_method", &got.payment_method}}) {
      // A key absent from the truth is not scored at all, so the number of fields varies between
      // documents.
      if (!want.contains(key)) continue;
      const std::string wanted = want.at(key).get<std::string>();
      check(key, *seen == wanted, doubted({key}), *seen, wanted);
    }
    for (const auto& [key, approval] : {std::pair<const char*, const std::string*>{"approval_no", &got.approval_no},
                                        {"card_approval", &got.card_approval}}) {
      if (!want.contains(key)) continue;
      const std::string wanted = want.at(key).get<std::string>();
      check(key, *approval == wanted, doubted({key}), *approval, wanted);
    }
    for (const auto& [key, seen] : {std::pair<const char*, const std::optional<std::int64_t>*>{"supply_amount", &got.supply_amount},
                                    {"vat_amount", &got.vat_amount}, {"total_amount", &got.total_amount}}) {
      // The three amounts must be in the truth, though they may be null: with null wanted and 500
      // read, the field counts as wrong.
      const auto wanted = amount_of(want.at(key));
      check(key, *seen == wanted, doubted({key}), show(*seen), show(wanted));
    }
    // The whole item list is one field: a single wrong amount among ten items costs the same as
    // ten.
    check("items", items_right(want.at("items"), got.items), doubted({"items"}), show_items(got.items),
          want.at("items").dump());
  }

  Tally report() const {
    Tally all;
    for (const auto& [family, t] : families_) {
      fmt::print("{:<36} fields {:>3}/{:<3}{}\n", family, t.right, t.fields,
                 t.wrong_trusted > 0 ? fmt::format("  {} wrong without a doubt mark", t.wrong_trusted) : "");
      all.fields += t.fields;
      all.right += t.right;
      all.docs += t.docs;
      all.wrong_trusted += t.wrong_trusted;
    }
    // The divisor is at least 1, so a run that scored nothing prints 0.0 % instead of dividing by
    // zero.
    fmt::print("all: fields {}/{} ({:.1f} %) in {} documents, wrong without a doubt mark {}\n", all.right, all.fields,
               100.0 * all.right / std::max(all.fields, 1), all.docs, all.wrong_trusted);
    return all;
  }

  // Public because the test also reads it, to decide whether to print page text.
  bool verbose_ = env_or("VELMORA_LAYOUT_VERBOSE", "") == "1";

 private:
  std::map<std::string, Tally> families_;
};

TEST(LayoutGenerator, HeldOutDocumentsOfEveryFamilyReadRight) {
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 writes the documents";
  const bool pdfs = testing::pdfium_installed();
  testing::TempDir out;
  const std::string command = fmt::format(
      "python3 '{}' --seed {} --per-family {} --out '{}'", (fs::path(VELMORA_FIXTURES_DIR) / "make_layouts.py").string(),
      env_or("VELMORA_LAYOUT_SEED", "3"), env_or("VELMORA_LAYOUT_PER_FAMILY", "1"), out.path().string());
  // Nothing below can run without the generated truth.json, so a failed generator ends the test
  // here and shows its command.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const nlohmann::json truth = testing::read_json_document(out.path() / "truth.json");
  // Guards against a generator that writes too little for the score to mean much. PDF documents
  // count here even when they are skipped below.
  ASSERT_GE(truth.at("documents").size(), 40u);

  testing::BoundEngine engine;
  LayoutScore score;
  for (const auto& doc : truth.at("documents")) {
    const std::string file = doc.at("file").get<std::string>();
    SCOPED_TRACE(file);
    if (doc.at("source") == "pdf" && !pdfs) continue;
    // Folder and model are new for each document, because the photo names start again at
    // photo-0.png and must not meet an earlier document's files or answers.
    testing::TempDir dir;
    testing::FakeModel model(engine::ModelCategory::Ocr);
    std::vector<std::string> pages;
    if (doc.at("source") == "pdf") {
      pages = testing::render_pages(engine, out.path() / file, dir.path(), 8);
    } else {
      const nlohmann::json reading = testing::read_json_document(out.path() / file);
      for (std::size_t i = 0; i < reading.size(); ++i) {
        // Each page gets its own file name, since the prepared reading is registered together with
        // the page's path.
        pages.push_back(testing::sharp_photo_file(dir.path(), fmt::format("photo-{}.png", i), static_cast<std::uint32_t>(i)));
        testing::answer_with_lines(model, pages.back(), testing::photo_reading(reading[i]));
      }
    }
    // A lost or extra page stops the test here, rather than showing up as wrong fields in the
    // score.
    ASSERT_EQ(pages.size(), doc.at("pages").get<std::size_t>());
    std::vector<ExtractedFields> read;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // The result starts out as an error result and process_file fills it in; the returned value
      // tells only whether that worked, so it is checked before the fields are used.
      records::ProcessResult result = new_error_result(model, pages[i]);
      auto done = process_file(model, pages[i], result, kLayoutsClock);
      ASSERT_TRUE(done) << done.error();
      ASSERT_TRUE(result.fields);
      read.push_back(*result.fields);
      // The text needs verbose mode as well. Unlike the settings read through env_or, this
      // variable counts as soon as it is set, even to an empty value.
      if (score.verbose_ && std::getenv("VELMORA_LAYOUT_TEXT") != nullptr) {
        fmt::print("{} page {}:\n{}\n", file, i + 1, result.extracted_text.value_or(""));
      }
    }
    // The pages as the ledger takes them: one document, its pages joined.
    std::vector<extract::PageRun> runs = extract::join_document_pages(std::move(read), kLayoutsClock);
    // If the pages split into several runs, the "pages" field is wrong and only the first run's
    // fields are scored; values found on later runs count as not read.
    score.score(doc.at("family").get<std::string>(), file, doc.at("kind").get<std::string>(), doc.at("fields"),
                runs.front().fields, runs.size() == 1);
  }
  // The table is printed before the expectations, so it is there to read when they fail.
  const Tally all = score.report();
  EXPECT_GE(all.right, kFieldsGoal * all.fields);
  // One wrong field without a doubt mark fails the test, however high the share of right fields
  // is.
  EXPECT_EQ(all.wrong_trusted, 0);
}

}  // namespace
}  // namespace velmora::recognize
