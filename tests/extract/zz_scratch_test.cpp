/*
 * Prints what `parse_receipt_fields` makes of a set of lines, for reading by eye. Nothing is
 * compared with an expected value, so these tests fail only if something throws or crashes.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include "extract/fields.hpp"
#include "support/fixed_clock.hpp"
namespace velmora::extract {
// Runs only when ZZ_LAYER names a JSON file with an array of line objects, and is skipped
// otherwise. A file that cannot be opened or parsed, or an object without one of the keys, makes
// the JSON library throw.
TEST(ZzScratch, Dump) {
  const char* path = std::getenv("ZZ_LAYER");
  if (!path) GTEST_SKIP();
  std::ifstream in(path);
  auto j = nlohmann::json::parse(in);
  std::vector<records::OcrLine> lines;
  for (auto& l : j) lines.push_back({l["text"], l["confidence"], l["x1"], l["y1"], l["x2"], l["y2"]});
  testing::FixedClock clock(testing::local_noon(2025, 12, 15));
  auto f = parse_receipt_fields(lines, clock);
  // Here and below, -1 stands for a value that was not read.
  fmt::print("type {} vendor {} biz {} date {} supply {} vat {} total {} pay {} buyer {} {}\n", f.doc_type, f.vendor, f.biz_no, f.doc_date,
             f.supply_amount.value_or(-1), f.vat_amount.value_or(-1), f.total_amount.value_or(-1), f.payment_method, f.buyer_name, f.buyer_biz_no);
  fmt::print("card {} {} {} {}\n", f.card_company, f.card_no, f.card_approval, f.installment);
  for (auto& i : f.items) fmt::print("  item {}|{}|{}|{}\n", i.name, i.quantity.value_or(-1), i.unit_price.value_or(-1), i.amount.value_or(-1));
  for (auto& w : f.warnings) fmt::print("  warn {}\n", w);
  fmt::print("  low {}  suspects {}\n", fmt::join(f.low_confidence, ","), fmt::join(f.suspects, ","));
}
}
namespace velmora::extract {
// Feeds full-width digits through the whole parser and prints the outcome.
TEST(ZzScratch, FullWidth) {
  testing::FixedClock clock(testing::local_noon(2025, 12, 15));
  std::vector<records::OcrLine> lines = {{"가게", 1, 0.1f, 0.05f, 0.5f, 0.08f}, {"판매일 ２０２５.０９.０２", 1, 0.1f, 0.1f, 0.5f, 0.13f},
    {"라면 ２ ８，０００원", 1, 0.1f, 0.15f, 0.5f, 0.18f}, {"합계 １２，０００원", 1, 0.1f, 0.2f, 0.5f, 0.23f}};
  auto f = parse_receipt_fields(lines, clock);
  fmt::print("date {} total {} items {}\n", f.doc_date, f.total_amount.value_or(-1), f.items.size());
}
}
