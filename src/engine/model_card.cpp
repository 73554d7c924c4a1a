/*
 * Turns the YAML text of a model card into a ModelMetadata, or into a single reason why it was
 * refused. A file goes through the directory, read and UTF-8 checks of read_model_card, then
 * parse_model_card makes sure that the text holds exactly one document and gives its root to
 * read_card. There the root and its three sections are wrapped in a Mapping, which finds values by
 * key, while the read functions check and convert each value. The first problem throws a CardError
 * that parse_model_card turns into a failed Result, as it does with the YAML library's own
 * exceptions.
 */
#include "engine/model_card.hpp"

#include <cerrno>
#include <charconv>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "util/files.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

// A refusal while reading the card; `what` is the reason, `path` the keys that lead to it.
struct CardError {
  // The complete message, with key path and position already put in by located, so the catch
  // passes it on as it stands.
  std::string reason;
};

std::string located(const YAML::Node& node, std::string_view where, std::string_view reason) {
  std::string out;
  if (!where.empty()) out = fmt::format("{}: ", where);
  out += reason;
  const YAML::Mark mark = node.Mark();
  if (!mark.is_null()) out += fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
  return out;
}

// yaml-cpp tags an unquoted scalar without an explicit tag as "?". This is what separates the
// number 12 from the quoted text "12", whose scalar content is the same.
bool is_plain(const YAML::Node& node) { return node.Tag() == "?"; }

// Only decimals may carry a sign: -0x10 matches neither this form nor the float form, so it counts
// as a string.
const regex::Pattern kIntForm(R"([-+]?[0-9]+|0x[0-9a-fA-F]+|0o[0-7]+)");
// A digit is needed on at least one side of the dot: "5." and ".5" match, "." does not. Plain
// integers match as well, so describe has to test the integer form first.
const regex::Pattern kFloatForm(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");

bool is_int_form(std::string_view s) { return kIntForm.full_match(s).has_value(); }
bool is_float_form(std::string_view s) { return kFloatForm.full_match(s).has_value(); }

// Infinity may carry a sign, nan may not: "+.nan" is not in the set and counts as a string.
bool is_inf_or_nan(std::string_view s) {
  static const std::set<std::string_view> forms = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF",
                                                   "-.inf", "-.Inf", "-.INF", ".nan", ".NaN", ".NAN"};
  return forms.contains(s);
}

// "yes", "no", "on" and "off" are not booleans here, so describe calls them strings.
bool is_bool_form(std::string_view s) {
  static const std::set<std::string_view> forms = {"true", "True", "TRUE", "false", "False", "FALSE"};
  return forms.contains(s);
}

// How a value that is the wrong kind is described in a refusal.
std::string describe(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null: return "unit value";
    case YAML::NodeType::Sequence: return "sequence";
    case YAML::NodeType::Map: return "map";
    default: break;
  }
  // Quoted scalars skip the number and boolean tests: 12 is described as integer `12`, but "12" in
  // quotes as string "12".
  const std::string& s = node.Scalar();
  if (is_plain(node)) {
    if (is_int_form(s)) return fmt::format("integer `{}`", s);
    if (is_float_form(s) || is_inf_or_nan(s)) return fmt::format("floating point `{}`", s);
    if (is_bool_form(s)) return fmt::format("boolean `{}`", s);
  }
  return fmt::format("string \"{}\"", s);
}

// The keys of one mapping, refusing a key given twice.
class Mapping {
 public:
  // Collects the entries once, up front, so a duplicate key is refused even when nothing would ask
  // for it. Keys that no reader asks for are kept without complaint, so an unknown field does not
  // make a card invalid.
  Mapping(const YAML::Node& node, std::string where, std::string_view struct_name)
      : node_(node), where_(std::move(where)) {
    if (!node.IsMap()) {
      throw CardError{located(node, where_, fmt::format("invalid type: {}, expected struct {}",
                                                        describe(node), struct_name))};
    }
    std::set<std::string> seen;
    for (const auto& entry : node) {
      // A key that is not a scalar, such as a sequence or null, cannot match a field name and is
      // passed over.
      if (!entry.first.IsScalar()) continue;
      const std::string& key = entry.first.Scalar();
      if (!seen.insert(key).second) {
        throw CardError{located(entry.first, where_, fmt::format("duplicate field `{}`", key))};
      }
      entries_.push_back({key, entry.second});
    }
  }

  // The value of `key`; nullopt when the key is absent or holds null.
  std::optional<YAML::Node> optional(std::string_view key) const {
    for (const auto& [k, v] : entries_) {
      if (k == key) {
        if (v.IsNull()) return std::nullopt;
        return v;
      }
    }
    return std::nullopt;
  }

  // Unlike optional, this hands back a null value as it is; the reader that gets it then refuses
  // it as "unit value". An absent key has no position of its own, so the message points at the
  // mapping.
  YAML::Node required(std::string_view key) const {
    for (const auto& [k, v] : entries_) {
      if (k == key) return v;
    }
    throw CardError{located(node_, where_, fmt::format("missing field `{}`", key))};
  }

  // The dotted path used in messages: "width" inside "input" gives "input.width", while a key of
  // the root stays bare because the root's path is empty.
  std::string where(std::string_view key) const {
    return where_.empty() ? std::string(key) : fmt::format("{}.{}", where_, key);
  }

 private:
  YAML::Node node_;
  std::string where_;
  std::vector<std::pair<std::string, YAML::Node>> entries_;
};

// Takes the text of any scalar, quoted or not, so an unquoted 123 is accepted as "123". Null,
// sequences and maps are refused.
std::string read_text(const YAML::Node& node, const std::string& where) {
  if (!node.IsScalar()) {
    throw CardError{located(node, where, fmt::format("invalid type: {}, expected a string", describe(node)))};
  }
  return node.Scalar();
}

// Reads an unquoted integer into T, which must be 32 or 64 bits wide for the type name in the
// messages to be right. A wrong form is an "invalid type"; a right form that does not fit is an
// "invalid value".
template <class T>
T read_unsigned(const YAML::Node& node, const std::string& where) {
  const std::string type_name = sizeof(T) == 4 ? "u32" : "u64";
  const auto refuse = [&](std::string_view what) -> CardError {
    return CardError{located(node, where, fmt::format("{}, expected {}", what, type_name))};
  };
  if (!node.IsScalar() || !is_plain(node) || !is_int_form(node.Scalar())) {
    throw refuse(fmt::format("invalid type: {}", describe(node)));
  }
  std::string_view s = node.Scalar();
  if (s.starts_with('-')) {
    // A negative integer is accepted only when it is made of zeros: "-0" and "-00" give 0, "-5" is
    // refused.
    const bool zero = s.find_first_not_of("-0") == std::string_view::npos;
    if (!zero) throw refuse(fmt::format("invalid value: integer `{}`", s));
    return 0;
  }
  int base = 10;
  // std::from_chars takes neither a leading plus nor a base prefix, so both are cut off first.
  // "0x1F" is parsed as "1F" in base 16 and gives 31; "010" has no prefix and is decimal 10.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.starts_with("0x")) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.starts_with("0o")) {
    base = 8;
    s.remove_prefix(2);
  }
  T value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // Overflow ends here: 4294967296 is refused for u32 and accepted for u64. The message quotes the
  // scalar as written, not the shortened view.
  if (ec != std::errc() || end != s.data() + s.size()) {
    throw refuse(fmt::format("invalid value: integer `{}`", node.Scalar()));
  }
  return value;
}

// Reads an unquoted number in float, integer, infinity or nan form. Quoted numbers are refused,
// since they are strings.
float read_float(const YAML::Node& node, const std::string& where) {
  const auto refuse = [&] {
    return CardError{located(node, where, fmt::format("invalid type: {}, expected f32", describe(node)))};
  };
  if (!node.IsScalar() || !is_plain(node)) throw refuse();
  std::string_view s = node.Scalar();
  if (is_inf_or_nan(s)) {
    // The value is already known to be one of the listed forms, so having both an "n" and an "a"
    // singles out nan; ".inf" has no "a".
    if (s.find_first_of("nN") != std::string_view::npos && s.find_first_of("aA") != std::string_view::npos) {
      return std::numeric_limits<float>::quiet_NaN();
    }
    return s.starts_with('-') ? -std::numeric_limits<float>::infinity()
                              : std::numeric_limits<float>::infinity();
  }
  const std::string text(s);
  // Decimal integers already pass the float form; the integer test lets in the 0x and 0o forms.
  if (!is_float_form(text) && !is_int_form(text)) throw refuse();
  if (s.starts_with("0x") || s.starts_with("0o")) {
    // Hex and octal go through the integer reader, so 0x10 gives 16.0. One that overflows 64 bits
    // is refused with a message that names u64, not f32.
    return static_cast<float>(read_unsigned<std::uint64_t>(node, where));
  }
  if (s.starts_with('+')) s.remove_prefix(1);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range: as a double would be narrowed (to infinity or zero).
    double wide = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), wide);
    return static_cast<float>(wide);
  }
  if (ec != std::errc() || end != s.data() + s.size()) throw refuse();
  return value;
}

// Absent and null both give nullopt, while a quoted empty string stays a present, empty value.
std::optional<std::string> optional_text(const Mapping& m, std::string_view key) {
  auto v = m.optional(key);
  if (!v) return std::nullopt;
  return read_text(*v, m.where(key));
}

std::optional<float> optional_float(const Mapping& m, std::string_view key) {
  auto v = m.optional(key);
  if (!v) return std::nullopt;
  return read_float(*v, m.where(key));
}

std::string required_text(const Mapping& m, std::string_view key) {
  return read_text(m.required(key), m.where(key));
}

std::uint32_t required_u32(const Mapping& m, std::string_view key) {
  return read_unsigned<std::uint32_t>(m.required(key), m.where(key));
}

// The match is case-sensitive, so "OCR" is refused. The message lists the accepted names from
// kModelCategories and so follows that table.
ModelCategory read_category(const Mapping& m) {
  const std::string text = required_text(m, "category");
  if (auto c = parse_model_category(text)) return *c;
  std::string expected = "one of ";
  for (std::size_t i = 0; i < kModelCategories.size(); ++i) {
    if (i > 0) expected += ", ";
    expected += fmt::format("`{}`", model_category_name(kModelCategories[i]));
  }
  throw CardError{located(m.required("category"), "category",
                          fmt::format("unknown variant `{}`, expected {}", text, expected))};
}

// Fields are read in a fixed order and the first problem ends the reading, so this order decides
// which of several mistakes is reported. A section has to be a mapping even if its optional fields
// are all left out; "input:" with nothing after it is refused as "unit value".
ModelMetadata read_card(const YAML::Node& root) {
  const Mapping top(root, "", "ModelMetadata");
  ModelMetadata card;
  card.model_id = required_text(top, "model_id");
  card.name = optional_text(top, "name");
  card.description = optional_text(top, "description");
  card.category = read_category(top);
  card.file = required_text(top, "file");
  card.det_file = optional_text(top, "det_file");
  card.dict_file = optional_text(top, "dict_file");
  card.labels_file = optional_text(top, "labels_file");

  const Mapping input(top.required("input"), "input", "InputSpec");
  card.input.width = required_u32(input, "width");
  card.input.height = required_u32(input, "height");
  card.input.channels = required_u32(input, "channels");
  card.input.preprocess = optional_text(input, "preprocess");

  const Mapping output(top.required("output"), "output", "OutputSpec");
  card.output.type = required_text(output, "type");
  if (auto v = output.optional("num_classes")) {
    card.output.num_classes = read_unsigned<std::uint64_t>(*v, output.where("num_classes"));
  }
  card.output.confidence_threshold = optional_float(output, "confidence_threshold");

  const Mapping post(top.required("postprocess"), "postprocess", "PostprocessSpec");
  card.postprocess.type = required_text(post, "type");
  card.postprocess.iou_threshold = optional_float(post, "iou_threshold");
  card.postprocess.det_threshold = optional_float(post, "det_threshold");
  card.postprocess.box_threshold = optional_float(post, "box_threshold");
  card.postprocess.unclip_ratio = optional_float(post, "unclip_ratio");
  return card;
}

// Takes the events of a document without building it.
class IgnoreEvents final : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// The documents in `text`, counted up to `limit`. The parser's own load-all never ends on some
// inputs (a lone ",": it keeps finding empty documents), so it is not used and the count is bounded.
std::size_t count_documents(const std::string& text, std::size_t limit) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  IgnoreEvents events;
  std::size_t count = 0;
  while (count < limit && parser.HandleNextDocument(events)) ++count;
  // With a limit of 2 the answers 0, 1 and 2 mean none, exactly one and more than one.
  return count;
}

}  // namespace

// The text is parsed twice: once to count documents, then to build the tree. Counting has to come
// first because YAML::Load builds only the first document and would silently drop the rest. A
// syntax error met in either pass ends in the YAML::Exception handler.
Result<ModelMetadata> parse_model_card(std::string_view yaml) {
  try {
    const std::string text(yaml);
    const std::size_t documents = count_documents(text, 2);
    if (documents == 0) return fail("EOF while parsing a value");
    if (documents > 1) {
      return fail("deserializing from YAML containing more than one document is not supported");
    }
    return read_card(YAML::Load(text));
  } catch (const CardError& e) {
    return fail(e.reason);
  } catch (const YAML::Exception& e) {
    return fail(e.what());
  }
}

Result<ModelMetadata> read_model_card(const fs::path& path) {
  const auto read_failed = [&](const std::string& why) {
    return fail(fmt::format("메타데이터 파일 읽기 실패({}): {}", path.string(), why));
  };
  std::error_code ec;
  // A directory is refused before the read, with the system's text for EISDIR. The error code
  // overload does not throw, so a path that does not exist passes on to read_all, whose error is
  // reported.
  if (fs::is_directory(path, ec)) return read_failed(files::errno_text(EISDIR));
  auto bytes = files::read_all(path);
  if (!bytes) return read_failed(bytes.error());
  // Checked before parsing, so bad bytes are reported as a failed read and not as a YAML error.
  if (!text::is_valid_utf8(*bytes)) return read_failed("stream did not contain valid UTF-8");
  auto card = parse_model_card(*bytes);
  if (!card) return fail(fmt::format("YAML 파싱 실패({}): {}", path.string(), card.error()));
  return card;
}

}  // namespace velmora::engine
