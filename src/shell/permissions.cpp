/*
 * Decides whether a command may run by looking up its exact name in tables of grants and comparing
 * each grant with the sender. The tables are built once, on first use, and are read-only
 * afterwards. An applying denial discards the grants, and the command's prefix then tells whether
 * the shell or the application handles it.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace velmora::shell {

namespace {

constexpr std::string_view kModulePrefix = "plugin:";

// The operations this shell answers itself. The page uses the dialogs and the event subscription;
// the version query backs the page's application-version module.
constexpr std::string_view kGranted[] = {
    "plugin:app|version",   "plugin:dialog|open",    "plugin:dialog|save",
    "plugin:event|listen",  "plugin:event|unlisten",
};

PagePermissions build_tables() {
  PagePermissions tables;
  for (const auto name : kGranted) {
    // The web-view patterns are empty and match nothing, so the window label "main" alone decides.
    tables.allowed[std::string(name)].push_back(CommandGrant{{"main"}, {}, true, {}});
  }
  return tables;
}

bool origin_applies(const CommandGrant& grant, const RequestSource& source) {
  if (grant.own_page != source.own_page) return false;
  // The URL pattern matters for remote pages only; for the own page the equal flags are enough.
  return grant.own_page || glob_match(grant.url_pattern, source.url);
}

bool label_applies(const CommandGrant& grant, const RequestSource& source) {
  const auto any = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return glob_match(p, label); });
  };
  // One matching label is enough, be it the web view's or the window's.
  return any(grant.webview_patterns, source.webview_label) || any(grant.window_patterns, source.window_label);
}

}  // namespace

const PagePermissions& page_permissions() {
  static const PagePermissions kTables = build_tables();
  return kTables;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point for the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last "*" takes one more character and matching resumes behind it. For
      // "a*c" on "abcc" the "*" first takes "b", and when the pattern ends too early it takes
      // "bc", which fits.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

CheckResult check_request(const PagePermissions& tables, std::string_view command, const RequestSource& source) {
  const bool module = command.substr(0, kModulePrefix.size()) == kModulePrefix;
  const std::string name(command);

  bool denied = false;
  if (const auto it = tables.denied.find(name); it != tables.denied.end()) {
    // A denial looks at the origin alone and not at the labels, so it holds for every window.
    denied = std::any_of(it->second.begin(), it->second.end(),
                         [&](const CommandGrant& g) { return origin_applies(g, source); });
  }
  CheckResult result;
  if (!denied) {
    if (const auto it = tables.allowed.find(name); it != tables.allowed.end()) {
      for (const auto& grant : it->second) {
        if (origin_applies(grant, source) && label_applies(grant, source)) result.grants.push_back(grant);
      }
    }
  }

  // While application commands are not checked, the own page's pass without any grant. Otherwise,
  // and for modules or remote pages, at least one applying grant is needed.
  if (!module && source.own_page && !tables.application_commands_checked) {
    result.kind = RequestKind::kApplication;
  } else if (!result.grants.empty()) {
    result.kind = module ? RequestKind::kModule : RequestKind::kApplication;
  } else {
    result.kind = RequestKind::kRefused;
  }
  return result;
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace velmora::shell
