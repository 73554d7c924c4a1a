#pragma once
// Page permissions: which requests of a page the shell lets through. The application's own
// commands from the application's own page go straight to the dispatcher; the shell's module
// operations ("plugin:<module>|<operation>") only as the allowed table grants them, only to the
// window "main", never to a page of another origin.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

// Who sent a request.
struct RequestSource {
  std::string window_label;
  std::string webview_label;
  bool own_page = true;  // the page was served from the shell's own origin
  std::string url;       // the page's address (read for remote pages)
};

struct CommandGrant {
  std::vector<std::string> window_patterns;   // glob patterns ("*", "?") on the window label
  std::vector<std::string> webview_patterns;  // glob patterns on the web-view label
  bool own_page = true;                       // else a remote page whose URL matches `url_pattern`
  std::string url_pattern;
};

struct PagePermissions {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  bool application_commands_checked = false;
};

// The tables of this shell: the operations it offers to the page, granted to the window "main".
const PagePermissions& page_permissions();

enum class RequestKind { kApplication, kModule, kRefused };

struct CheckResult {
  RequestKind kind = RequestKind::kRefused;
  std::vector<CommandGrant> grants;  // the applying entries of a granted module operation
};

CheckResult check_request(const PagePermissions& tables, std::string_view command, const RequestSource& source);

// "Command {} not allowed by ACL".
std::string acl_refusal(std::string_view command);

// Glob match of a label or URL: "*" any run of characters, "?" one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace velmora::shell
