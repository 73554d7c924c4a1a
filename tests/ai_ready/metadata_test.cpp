// The metadata an AI-ready record carries beside its text, and the file name it is told by.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ai_ready/ai_ready.hpp"
#include "support/fixed_clock.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(ExtractDocMetadata, ReadsTitleNumberDateAndDepartment) {
  const testing::FixedClock clock(testing::local_noon(2024, 6, 1));
  struct Case {
    const char* name;
    std::vector<std::string> paras;
    std::string expected;
  };
  // Ten characters over the 80 that the expected title keeps.
  const std::string long_title(90, 'A');
  // In the first case the title is found in the third paragraph, which holds three lines, so lines
  // are read inside paragraphs and trimmed. In the second the one-letter line "가" is passed over
  // for "공문", and "제 2024 - 15 호" loses its blanks. Values that are not found are null, but a
  // missing title is an empty string.
  const Case cases[] = {
      {"page mark and table row are no title",
       {"\u2014 3쪽 \u2014", "| 구분 | 내용 |", "  사업 계획 보고  \r\n문서번호: 기획팀-123\n담당부서: 기획예산팀",
        "시행일 2024.03.05"},
       R"({"department":"기획예산팀","doc_date":"2024-03-05","doc_no":"기획팀-123","title":"사업 계획 보고"})"},
      {"numbered with blanks",
       {"가", "공문", "제 2024 - 15 호"},
       R"({"department":null,"doc_date":null,"doc_no":"제2024-15호","title":"공문"})"},
      {"long title cut to 80", {long_title}, R"({"department":null,"doc_date":null,"doc_no":null,"title":")" +
                                                 std::string(80, 'A') + "\"}"},
      {"no lines", {}, R"({"department":null,"doc_date":null,"doc_no":null,"title":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ai_ready::extract_doc_metadata(c.paras, clock).dump(), c.expected);
  }
}

TEST(FileStemText, DropsTheLastExtension) {
  struct Case {
    fs::path path;
    std::string expected;
  };
  // Only the last extension goes, so "계획.tar.hwp" keeps ".tar". A path ending in a slash has no
  // file name, and the byte 0xFF, which is not valid UTF-8, comes back as U+FFFD (EF BF BD).
  const Case cases[] = {
      {"/a/b/계획.tar.hwp", "계획.tar"}, {"보고서", "보고서"}, {"/a/b/", ""}, {"", ""}, {"/a/\xff.hwp", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(ai_ready::file_stem_text(c.path), c.expected);
  }
}

}  // namespace
}  // namespace velmora
