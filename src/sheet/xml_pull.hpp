#pragma once
// A forward-only XML reader over a part that arrives piece by piece (a ZIP part as it inflates), so
// that a sheet is read without holding its text or a tree of it. It reads what the tree parser
// read before: the five named references and character references, CDATA, line ends made "\n",
// tabs and line ends in attribute values made spaces, whitespace-only text between tags left out;
// comments, processing instructions and the doctype are passed over (no DTD is read, no entity
// defined). Markup that is not well formed fails with the part's "damaged" text; a failing source
// fails with its own text, and the rest of the part is inflated first so that a part over its size
// limit reports that rather than the damage.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace velmora::sheet::detail {

// Fills up to `size` bytes of `out`; 0 at the end of the part.
using ReadSome = std::function<Result<std::size_t>(char* out, std::size_t size)>;

class XmlPull {
 public:
  enum class Token { kOpen, kClose, kText, kEnd };

  // `part` names the part in error texts.
  XmlPull(ReadSome source, std::string part);

  // The next token. An empty element gives kOpen and then kClose; text comes as one token per
  // run between two pieces of markup, and CDATA as a token of its own.
  Result<Token> next();

  // Valid until the next call. The element's name with its prefix ("x:c"), and without it ("c").
  std::string_view name() const { return name_; }
  std::string_view local_name() const;
  // The open element's nesting, the root being 1: of the element itself for kOpen and kClose, of
  // the element holding the text for kText.
  std::size_t depth() const { return depth_; }
  // An attribute of the element just opened, by its exact name.
  std::optional<std::string_view> attribute(std::string_view name) const;
  // By the name without its prefix ("r:id" answers "id").
  std::optional<std::string_view> attribute_local(std::string_view local) const;
  std::string_view text() const { return text_; }

 private:
  bool fill();
  Result<Token> fail_markup(const char* description);
  Result<Token> open_tag();
  Result<Token> close_tag();
  Result<Token> text_run();
  // Offset of the '>' that ends markup begun before `from`, quoted values (and, in a doctype, its
  // bracketed subset) passed over; npos when the data ended first.
  std::size_t markup_end(std::size_t from, bool subset);
  // Offset past `end` from `from`; 0 when the data ended first.
  std::size_t find_past(std::size_t from, std::string_view end);

  ReadSome source_;
  std::string part_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool started_ = false;
  bool seen_root_ = false;
  std::optional<Error> source_error_;
  std::vector<std::string> open_;  // names of the open elements; the first `open_count_` are in use
  std::size_t open_count_ = 0;
  bool close_pending_ = false;  // an empty element's close comes next
  std::size_t depth_ = 0;
  std::string_view name_;
  std::string_view text_;
  std::vector<std::pair<std::string_view, std::string_view>> attributes_;
};

}  // namespace velmora::sheet::detail
