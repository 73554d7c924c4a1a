// Finding personal data in HWP and HWPX files and writing masked copies through the file system.
#include "mask_doc/doc_mask.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <latch>
#include <string>
#include <tuple>
#include <vector>

#include "engine/models_dir.hpp"
#include "mask_doc/mask_doc.hpp"
#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"
#include "support/independent_readers.hpp"
#include "support/leak_check.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using pii::DocSpan;

// Scans and masks real files in a temporary folder, then checks each copy by scanning it again and
// by reading its parts with separate readers. The helpers put the same paragraphs into both
// formats and repeat the secrets in previews, metadata and, for HWP, history, so masking the body
// alone would not pass the leak check. Scans made through the fixture see no model and give what
// the rules find; the model test calls mask_doc_find itself. Spans count characters within one
// paragraph, and their end is exclusive.
const std::vector<std::string> kParas = {"담당자 홍길동 연락처 010-1234-5678", "홍길 동입니다", "회의 안내"};
// The name split by a blank in the second paragraph is not among the secrets: the rules do not
// report it, and the leak check does not look for it.
const std::vector<std::string> kSecrets = {"홍길동", "010-1234-5678"};
// What a source written some edits ago still holds outside its body.
constexpr const char* kStalePreview = "옛 미리보기: 홍길동 010-1234-5678";
// Plain text and not a real picture, so a PNG signature found in a copy can only come from a
// replacement.
constexpr const char* kStalePicture = "old preview picture";

// With a stale preview text and picture, and metadata naming the secrets.
std::vector<std::uint8_t> hwpx_of(const std::vector<std::string>& paras) {
  testing::HwpxPackage package;
  std::string body;
  // The paragraphs go into one section in list order, so an index into the list is also the
  // paragraph number that spans and findings use.
  for (const auto& p : paras) body += testing::hwpx_text_para(p);
  package.sections = {{"Contents/section0.xml", testing::hwpx_section_xml(body)}};
  package.preview_text = kStalePreview;
  package.previews = {{"Preview/PrvImage.png", kStalePicture}};
  package.title = "홍길동 010-1234-5678";
  return testing::build_hwpx(package);
}

// With an edit history, a summary and stale previews that name the secrets.
std::vector<std::uint8_t> hwp_of(const std::vector<std::string>& paras) {
  testing::HwpFile file;
  testing::HwpBytes records;
  for (const auto& p : paras) {
    const auto r = testing::hwp_text_paragraph(p);
    records.insert(records.end(), r.begin(), r.end());
  }
  file.sections = {{"Section0", records}};
  file.doc_history = true;
  file.extra = {{{"DocHistory", "VersionLog2"}, testing::utf16le_bytes(testing::utf16("홍길동 010-1234-5678"))}};
  // This is bare UTF-16 text, not a real property set. It only has to hold the secrets where a
  // copy that kept the stream would show them.
  file.summary = testing::utf16le_bytes(testing::utf16("홍길동|010-1234-5678"));
  file.preview_text = testing::utf16(kStalePreview);
  // The end is taken from the view's length, which leaves out the terminating zero.
  file.preview_image = testing::HwpBytes(kStalePicture, kStalePicture + std::string_view(kStalePicture).size());
  return testing::build_hwp(file);
}

testing::CopyParts parts_of(const fs::path& file) {
  std::string why;
  auto parts = testing::copy_parts(file, &why);
  // An unreadable file gives no parts, and no parts would look like no leaks, so an empty result
  // is a failure of its own.
  EXPECT_FALSE(parts.empty()) << why;
  return parts;
}

// Looks at this folder alone, not below it. The tests that use it save straight into the folder,
// where a leftover temporary file would lie beside its target.
std::vector<fs::path> temporary_files(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find("vlm-tmp") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

class DocMask : public ::testing::Test {
 protected:
  fs::path put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    testing::write_file(dir_ / name, bytes);
    return dir_ / name;
  }
  Result<mask_doc::DocScan> scan(const fs::path& path, const pii::MaskOptions& options = {}) {
    // The models folder named here is never created, so no name model takes part in the scan.
    return mask_doc::mask_doc_find(slot_, engine::ModelsDir::fixed(dir_ / "no-models"), path, options);
  }
  testing::TempDir dir_;
  pii::NerSlot slot_;
};

TEST_F(DocMask, RoundTripMasksExactlyTheSpansInBothFormats) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string format;
  };
  const Case cases[] = {{"계획.hwpx", hwpx_of(kParas), "hwpx"}, {"계획.HWP", hwp_of(kParas), "hwp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = put(c.name, c.bytes);
    pii::MaskOptions full;
    // With this option the finding covers the whole number, 13 characters from 12 to 25 in the
    // first paragraph.
    full.phone_full = true;
    const auto found = scan(source, full);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(hwp::doc_format_name(found->format), c.format);
    EXPECT_EQ(found->name, c.name);
    EXPECT_EQ(found->paras, kParas);
    std::vector<DocSpan> spans;
    for (const auto& f : found->findings) {
      EXPECT_FALSE(f.preview.empty());
      spans.push_back({f.para, f.a, f.b});
    }
    ASSERT_EQ(spans, (std::vector<DocSpan>{{0, 4, 7}, {0, 12, 25}}));
    // A hand-drawn span over a blank, one past the end, one of a missing paragraph, one reversed.
    spans.push_back({1, 2, 5});
    // The paragraph has five characters, so the end is cut from 99 to 5 and the last two become
    // stars. In the span before this one, 2 to 5, the blank stays a blank and the two letters
    // after it are masked.
    spans.push_back({2, 3, 99});
    // There are three paragraphs, so number 7 matches none and is passed over without failing the
    // save. The reversed span after it masks nothing either.
    spans.push_back({7, 0, 3});
    spans.push_back({2, 2, 0});
    const fs::path target = dir_ / ("copy_" + c.name);
    const auto saved = mask_doc::mask_doc_write(source, spans, target);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, target);
    EXPECT_TRUE(testing::temporary_files_in(fs::path(target).parent_path()).empty());

    const auto again = scan(target);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->paras, (std::vector<std::string>{"담당자 *** 연락처 *************", "홍길 **니다", "회의 **"}));
    EXPECT_TRUE(again->findings.empty());
    // The source must be seen to leak first, or finding nothing in the copy would prove nothing.
    ASSERT_NE(testing::leaked_secrets(parts_of(source), kSecrets), std::vector<std::string>{});
    EXPECT_EQ(testing::leaked_secrets(parts_of(target), kSecrets), std::vector<std::string>{});
  }
}

TEST_F(DocMask, EmptySpansKeepTheParagraphsButReplacePreviewsAndDropHistory) {
  const std::string joined = "담당자 홍길동 연락처 010-1234-5678\r\n홍길 동입니다\r\n회의 안내";
  // The same preview text is stored as UTF-16LE in an HWP file and as UTF-8 in an HWPX package, so
  // the expected bytes differ by format.
  const auto wide = testing::utf16le_bytes(testing::utf16(joined));
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string preview_text;
    std::string preview_picture;
  };
  const Case cases[] = {
      {"a.hwp", hwp_of(kParas), std::string(wide.begin(), wide.end()), "PrvImage"},
      {"a.hwpx", hwpx_of(kParas), joined, "Preview/PrvImage.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = put(c.name, c.bytes);
    const fs::path target = dir_ / ("copy_" + c.name);
    // Without spans the body keeps its text, but the previews are still made anew from the
    // paragraphs as they are now. The stale ones name things the body may no longer contain.
    const auto saved = mask_doc::mask_doc_write(source, {}, target);
    ASSERT_TRUE(saved) << saved.error();
    const auto again = scan(target);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->paras, kParas);

    const auto parts = parts_of(target);
    const std::string text_part = c.name.ends_with(".hwp") ? "PrvText" : "Preview/PrvText.txt";
    EXPECT_EQ(testing::copy_part(parts, text_part), c.preview_text);
    const std::string picture = testing::copy_part(parts, c.preview_picture);
    EXPECT_TRUE(picture.starts_with("\x89PNG")) << "a blank picture in place of the stale one";
    // The summary stream's name starts with a control character, so it is matched by its end.
    for (const auto& [name, data] : parts) {
      EXPECT_FALSE(name.starts_with("DocHistory") || name.ends_with("HwpSummaryInformation")) << name;
    }
  }
}

TEST_F(DocMask, HwpAndHwpxCopiesOfOneNameSavedAtOnceAreBothWhole) {
  const fs::path hwp = put("a.hwp", hwp_of(kParas));
  const fs::path hwpx = put("a.hwpx", hwpx_of(kParas));
  const std::vector<DocSpan> spans = {{0, 4, 7}};
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Both threads wait here until the other has arrived, so the two writes overlap as far as
    // possible. A latch works once, hence a new one in each round.
    std::latch start(2);
    const auto save = [&](const fs::path& source, const fs::path& target) {
      start.arrive_and_wait();
      return mask_doc::mask_doc_write(source, spans, target);
    };
    // The targets differ in their extension alone, so temporary names built from the stem would
    // collide. From the second round on both targets exist, which also tests replacing a file. The
    // futures are declared after the latch and the lambda they use, so an early return waits for
    // the threads before those are destroyed.
    auto first = std::async(std::launch::async, save, hwp, dir_ / "a_가림.hwp");
    auto second = std::async(std::launch::async, save, hwpx, dir_ / "a_가림.hwpx");
    for (auto* saved : {&first, &second}) {
      const auto result = saved->get();
      ASSERT_TRUE(result) << result.error();
      const auto again = scan(*result);
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(again->paras.front(), "담당자 *** 연락처 010-1234-5678");
    }
  }
  EXPECT_EQ(temporary_files(dir_.path()), std::vector<fs::path>{});
}

TEST_F(DocMask, FailedSaveLeavesNoTemporaryFileAndTheTargetAsItWas) {
  const fs::path source = put("a.hwpx", hwpx_of(kParas));
  // A folder in the target's place takes no rename; a missing folder takes no temporary file.
  fs::create_directories(dir_ / "folder.hwpx");
  // The file inside shows at the end of the test that the folder was neither replaced nor emptied.
  testing::write_file(dir_ / "folder.hwpx" / "kept.txt", {'k'});
  const fs::path targets[] = {dir_ / "folder.hwpx", dir_ / "missing" / "b.hwpx"};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.string());
    const auto saved = mask_doc::mask_doc_write(source, {{0, 4, 7}}, target);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("저장하지 못했어요: ")) << saved.error();
    // The message must go on after the fixed words and give a cause.
    EXPECT_GT(saved.error().size(), std::string_view("저장하지 못했어요: ").size());
  }
  EXPECT_TRUE(fs::exists(dir_ / "folder.hwpx" / "kept.txt"));
  EXPECT_EQ(temporary_files(dir_.path()), std::vector<fs::path>{});
  EXPECT_EQ(scan(source)->paras, kParas);
}

TEST_F(DocMask, CleanDocumentHasNoFindingsAndKeysInOrder) {
  const fs::path source = put("clean.hwpx", hwpx_of({"회의 안내", "2층 회의실"}));
  const auto found = scan(source);
  ASSERT_TRUE(found) << found.error();
  // Compared as text, because the order of the keys counts here. The path goes in unescaped, which
  // holds as long as the temporary folder's name needs no JSON escapes. The package has a preview
  // picture, yet the image count is 0: previews are not counted.
  EXPECT_EQ(mask_doc::doc_scan_json(*found).dump(),
            R"({"path":")" + source.string() +
                R"(","name":"clean.hwpx","format":"hwpx","paras":["회의 안내","2층 회의실"],"findings":[],"images":0})");
}

TEST_F(DocMask, RefusesWrongFilesAndTargetsThatAreTheSource) {
  const fs::path source = put("a.hwpx", hwpx_of(kParas));
  fs::create_symlink(source, dir_ / "link.hwpx");
  // A hard link is a second name for the same file, with nothing in its path to show it. Comparing
  // paths, even resolved ones, would miss it, so the check has to compare the files themselves.
  fs::create_hard_link(source, dir_ / "hard.hwpx");
  const auto before = fs::file_size(source);
  struct Case {
    const char* name;
    fs::path source;
    fs::path target;
    // Matched as a beginning, since the message for a missing file goes on with the cause.
    std::string error;
  };
  const Case cases[] = {
      {"not a word document", dir_ / "a.txt", dir_ / "b.hwpx", "HWP·HWPX 문서가 아니에요"},
      {"same path", source, source, "원본과 다른 이름으로 저장해 주세요"},
      {"dot path", source, dir_ / "." / "a.hwpx", "원본과 다른 이름으로 저장해 주세요"},
      {"symbolic link", source, dir_ / "link.hwpx", "원본과 다른 이름으로 저장해 주세요"},
      {"hard link", source, dir_ / "hard.hwpx", "원본과 다른 이름으로 저장해 주세요"},
      {"missing file", dir_ / "none.hwp", dir_ / "b.hwp", "문서를 열 수 없어요: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto saved = mask_doc::mask_doc_write(c.source, {{0, 0, 3}}, c.target);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with(c.error)) << saved.error();
  }
  EXPECT_EQ(fs::file_size(source), before);
  const auto found = scan(dir_ / "a.txt");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "HWP·HWPX 문서가 아니에요");
}

TEST_F(DocMask, ModelNamesAreFoundBesideTheRulesWithTheirPreviewsFilled) {
  const fs::path models = dir_ / "models";
  fs::create_directories(models);
  // The model, its tokenizer and its configuration are put together in a folder of their own,
  // apart from the document.
  for (const char* name : {"pii_ner.onnx", "pii_ner_tokenizer.json", "pii_ner_config.json"})
    fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / name, models / name);
  const std::string paragraph = "연락처 010-1234-5678 김철수";
  const fs::path source = put("m.hwpx", hwpx_of({"김철수", paragraph}));
  const auto found = mask_doc::mask_doc_find(slot_, engine::ModelsDir::fixed(models), source, {});
  ASSERT_TRUE(found) << found.error();
  // One name from the first paragraph, then a number and a name from the second. Findings are
  // ordered by paragraph even though rules and model both contribute.
  ASSERT_EQ(found->findings.size(), 3u);
  EXPECT_EQ(found->findings[0].kind, "name");
  EXPECT_EQ(found->findings[0].preview, pii::finding_preview("김철수", 0, 3));
  // The model's name comes after the rule's number of the same paragraph, its preview filled too.
  EXPECT_EQ(found->findings[1].kind, "phone");
  const auto& name = found->findings[2];
  EXPECT_EQ(name.kind, "name");
  // Three letters, a blank, 13 characters of number and another blank come first, so the name
  // starts at 18 and ends before 21.
  EXPECT_EQ(std::tie(name.para, name.a, name.b), std::make_tuple(std::size_t{1}, std::size_t{18}, std::size_t{21}));
  EXPECT_EQ(name.preview, pii::finding_preview(paragraph, 18, 21));
  // A slot of its own, so nothing the first call may have left in slot_ can supply names here.
  pii::NerSlot without_model;
  const auto rules_only = mask_doc::mask_doc_find(without_model, engine::ModelsDir::fixed(dir_ / "none"), source, {});
  ASSERT_TRUE(rules_only) << rules_only.error();
  EXPECT_EQ(rules_only->findings.size(), 1u) << "the names are the model's";
}

TEST(DocFormatOf, TakesOnlyHwpAndHwpxInAnyCase) {
  struct Case {
    const char* path;
    std::optional<hwp::DocFormat> expected;
  };
  // The last extension decides, so a.hwpx.txt is refused, and a bare hwp without a dot has none.
  // The last case is not valid UTF-8 and must give no format instead of an exception.
  const Case cases[] = {{"a.hwp", hwp::DocFormat::Hwp},   {"b/a.HWPX", hwp::DocFormat::Hwpx},
                        {"a.Hwp", hwp::DocFormat::Hwp},   {"a.hwpx.txt", std::nullopt},
                        {"hwp", std::nullopt}, {"a.", std::nullopt}, {"a.\xff", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mask_doc::doc_format_of(c.path), c.expected);
  }
}

}  // namespace
}  // namespace velmora
