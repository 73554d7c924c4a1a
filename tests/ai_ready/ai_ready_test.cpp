// The AI-ready record's keys and values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ai_ready/ai_ready.hpp"
#include "pii/ner.hpp"
#include "pii/scan_item.hpp"
#include "records/document_text.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json::Json;

// The item both record tests start from: one name found in a two-unit text file. The first 16
// digits of its hash are what the first test expects as the record's id.
pii::PiiScanItem memo_item() {
  pii::PiiScanItem item;
  item.path = "/문서/메모.txt";
  item.rel = "메모.txt";
  item.format = "txt";
  item.status = pii::ScanStatus::Pii;
  item.counts = {{"이름", 1}};
  item.total = 1;
  item.units = 2;
  item.source = records::TextSource::Text;
  item.sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  return item;
}

// Compares the dumped text rather than parsed values, because only the text shows the order of the
// keys.
TEST(AiReadyRecord, KeysAreInByteOrderAtEveryLevel) {
  // The middle paragraph holds only blanks. It is expected to be missing from both "paragraphs"
  // and "text", where the other two are joined by a newline.
  const records::TextDocument doc{"txt", records::TextSource::Text, {"김민수 님", "  ", "둘째 줄"}, {}};
  ai_ready::RewrittenDocument rewritten;
  rewritten.counts = {{"이름", 1}};
  rewritten.paragraphs = {"[이름1] 님", "  ", "둘째 줄"};
  rewritten.metadata = Json::parse(R"({"department":null,"doc_date":null,"doc_no":null,"title":"[이름1] 님"})");
  // The last argument picks the method: true gives "pseudonym" with a null mask_char, while the
  // next test passes false and gets "mask" with "*".
  const Json record = ai_ready::build_ai_ready_record(memo_item(), doc, rewritten, "2025-03-04T09:05:03+09:00", true);
  EXPECT_EQ(json::dump(record),
            R"({"content":{"chunks":[],"paragraphs":["[이름1] 님","둘째 줄"],"text":"[이름1] 님\n둘째 줄","units":2},)"
            R"("exported_at":"2025-03-04T09:05:03+09:00","human_verification":{"is_verified":false,)"
            R"("notes":["개인정보를 가렸음 — 빠진 곳이 없는지 확인"],"verified_at":null,"verifier":null},)"
            R"("id":"0123456789abcdef","metadata":{"department":null,"doc_date":null,"doc_no":null,"title":"[이름1] 님"},)"
            R"("privacy":{"mapping_kept":false,"mask_char":null,"masked":true,"method":"pseudonym",)"
            R"("pii_by_kind":{"이름":1},"pii_found":1},"schema_version":"1.2",)"
            R"("source":{"file_name":"메모.txt","file_type":"txt","relative_path":"메모.txt",)"
            R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","text_source":"text"},)"
            R"("status":{"data_ready":false,"state":"pending_review"}})");
}

TEST(AiReadyRecord, ChunksMaskingAndMissingHashes) {
  records::TextDocument doc{"hwp", records::TextSource::Text, {"본문 하나", "본문 둘"}, {}};
  // The last two numbers of a chunk are its token estimate and its table count: 3 and 1 in the
  // first chunk, 2 and 0 in the second.
  doc.chunks = {{"본문 하나", {"1. 김민수 님"}, "text", 3, 1}, {"본문 둘", {}, "mixed", 2, 0}};
  pii::PiiScanItem item = memo_item();
  item.sha256 = "";
  item.counts = {};
  item.total = 0;
  ai_ready::RewrittenDocument rewritten;
  rewritten.paragraphs = {"본문 하나", "본문 둘"};
  // One entry per chunk, in the same order. The document's own heading still has the name in
  // clear, so the dump below also proves that the record takes the rewritten heading.
  rewritten.heading_paths = {{"1. *** 님"}, {}};
  rewritten.metadata = Json::object();
  const Json record = ai_ready::build_ai_ready_record(item, doc, rewritten, "t", false);
  // With chunks present the paragraphs are null rather than an empty array, so the body is not
  // carried twice.
  EXPECT_EQ(record["content"]["paragraphs"], nullptr);
  EXPECT_EQ(json::dump(record["content"]["chunks"]),
            R"([{"heading_path":["1. *** 님"],"index":0,"kind":"text","tables":1,"text":"본문 하나","token_estimate":3},)"
            R"({"heading_path":[],"index":1,"kind":"mixed","tables":0,"text":"본문 둘","token_estimate":2}])");
  // The id comes from the hash, so an empty hash gives an empty id, not null. With nothing found,
  // the notes and the counts stay present as an empty array and an empty object.
  EXPECT_EQ(record["id"], "");
  EXPECT_EQ(record["source"]["sha256"], "");
  EXPECT_EQ(record["human_verification"]["notes"], Json::array());
  EXPECT_EQ(record["privacy"]["pii_by_kind"], Json::object());
  EXPECT_EQ(record["privacy"]["method"], "mask");
  EXPECT_EQ(record["privacy"]["mask_char"], "*");
}

// The heading goes through the same call as the text, so one name keeps one pseudonym and counts.
TEST(AiReadyRecord, HeadingsAreRewrittenWithTheText) {
  records::TextDocument doc{"hwp", records::TextSource::Text, {"김민수 님께 보고합니다"}, {}};
  doc.chunks = {{"김민수 님께 보고합니다", {"김민수 님 건"}, "text", 5, 0}};
  testing::TempDir dir;
  pii::NerSlot ner;
  const testing::FixedClock clock(testing::local_noon(2025, 3, 4));
  // The models folder is never created, so the name has to be found without model files.
  const auto rewritten =
      ai_ready::rewrite_document(ner, engine::ModelsDir::fixed(dir / "none"), doc, {}, true, clock);
  EXPECT_EQ(rewritten.paragraphs, std::vector<std::string>{"[이름1] 님께 보고합니다"});
  EXPECT_EQ(rewritten.heading_paths, std::vector<std::vector<std::string>>{{"[이름1] 님 건"}});
  // One hit in the paragraph and one in the heading. Both read [이름1], so the second hit reuses the
  // first one's number.
  EXPECT_EQ(rewritten.counts, (std::map<std::string, std::size_t>{{"이름", 2}}));
  // The title is expected in its rewritten form; the metadata must not bring the name back.
  EXPECT_EQ(rewritten.metadata["title"], "[이름1] 님께 보고합니다");
}

}  // namespace
}  // namespace velmora
