/*
 * Checks how a page's request is sorted into module operation, application command or refusal. The
 * first tests run `check_request` on the project's own tables from `page_permissions()`; a later
 * one builds small tables by hand to show how grants, denials and the application flag interact.
 * The refusal wording and the glob matcher are tested separately.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

// The third field says whether the request comes from the app's own page; the remote sources below
// set it to false and give an outside URL.
const RequestSource kMain{"main", "main", true, "velmora://localhost/"};

TEST(PagePermissions, DecidesEachRequestByKindOriginAndWindow) {
  const RequestSource other_window{"settings", "settings", true, "velmora://localhost/"};
  const RequestSource remote{"main", "main", false, "https://example.com/"};
  struct Case {
    const char* name;
    std::string command;
    RequestSource source;
    RequestKind kind;
  };
  // Names starting with "plugin:" need a grant that fits both window and origin. Other names pass
  // from any window of the own page, even unknown ones, and are refused only for a remote page.
  const Case cases[] = {
      {"dialog open from main", "plugin:dialog|open", kMain, RequestKind::kModule},
      {"dialog save from main", "plugin:dialog|save", kMain, RequestKind::kModule},
      {"listen from main", "plugin:event|listen", kMain, RequestKind::kModule},
      {"unlisten from main", "plugin:event|unlisten", kMain, RequestKind::kModule},
      {"window change refused", "plugin:window|set_title", kMain, RequestKind::kRefused},
      {"dialog from another window", "plugin:dialog|open", other_window, RequestKind::kRefused},
      {"dialog from a remote page", "plugin:dialog|open", remote, RequestKind::kRefused},
      {"app command from own page", "storage_info", kMain, RequestKind::kApplication},
      {"app command from any window of own page", "storage_info", other_window, RequestKind::kApplication},
      {"unknown app command still dispatched", "no_such_command", kMain, RequestKind::kApplication},
      {"app command from remote page", "storage_info", remote, RequestKind::kRefused},
      {"unknown module", "plugin:nothing|open", kMain, RequestKind::kRefused},
      {"file writes refused", "plugin:fs|write_file", kMain, RequestKind::kRefused},
      {"process spawn refused", "plugin:shell|execute", kMain, RequestKind::kRefused},
      {"prefix without operation", "plugin:dialog", kMain, RequestKind::kRefused},
      {"case matters", "plugin:Dialog|open", kMain, RequestKind::kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_request(page_permissions(), c.command, c.source).kind, c.kind);
  }
}

TEST(PagePermissions, GrantedModuleOperationCarriesItsEntry) {
  const auto result = check_request(page_permissions(), "plugin:dialog|open", kMain);
  // Stops here on an empty list, which the indexing below could not survive.
  ASSERT_EQ(result.grants.size(), 1u);
  EXPECT_EQ(result.grants[0].window_patterns, std::vector<std::string>{"main"});
  EXPECT_TRUE(result.grants[0].own_page);
}

TEST(PagePermissions, DeniedEntryOverridesAGrantAndRemoteGrantNeedsMatchingUrl) {
  PagePermissions tables;
  // The first grant covers own-page windows starting with "ma", the second any window of a remote
  // page under example.com. So "main" passes by the first, "x" at a.example.com by the second, and
  // evil.test fits neither.
  tables.allowed["plugin:dialog|open"] = {CommandGrant{{"ma*"}, {}, true, {}},
                                          CommandGrant{{"*"}, {}, false, "https://*.example.com/*"}};
  EXPECT_EQ(check_request(tables, "plugin:dialog|open", {"main", "", true, ""}).kind, RequestKind::kModule);
  EXPECT_EQ(check_request(tables, "plugin:dialog|open", {"x", "", false, "https://a.example.com/p"}).kind,
            RequestKind::kModule);
  EXPECT_EQ(check_request(tables, "plugin:dialog|open", {"x", "", false, "https://evil.test/"}).kind,
            RequestKind::kRefused);

  // The grant for "main" is still in place, yet the matching denial wins.
  tables.denied["plugin:dialog|open"] = {CommandGrant{{"*"}, {}, true, {}}};
  EXPECT_EQ(check_request(tables, "plugin:dialog|open", {"main", "", true, ""}).kind, RequestKind::kRefused);

  // With this flag set, application commands need an entry too, and storage_info has none.
  tables.application_commands_checked = true;
  EXPECT_EQ(check_request(tables, "storage_info", {"main", "", true, ""}).kind, RequestKind::kRefused);
}

TEST(PagePermissions, RefusalText) {
  EXPECT_EQ(acl_refusal("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(GlobMatch, StarsAndQuestionMarks) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // The pattern must cover the whole text, so "main" does not match "mainx". A star may take
  // nothing, a question mark takes exactly one character. In "aXbYbc" the second star has to take
  // "Yb", running past a "b", to leave the final "c".
  const Case cases[] = {
      {"main", "main", true},   {"main", "mainx", false}, {"m*", "main", true},
      {"*", "", true},          {"?ain", "main", true},   {"?", "", false},
      {"*n", "main", true},     {"a*b*c", "aXbYbc", true}, {"a*b*c", "aXbY", false},
      {"", "", true},           {"", "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match);
  }
}

}  // namespace
}  // namespace velmora::shell
