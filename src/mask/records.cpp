// The MaskDoc record both ways: written in declared key order, read from objects or from arrays of
// values in key order, with the argument reader's fault texts.
#include <fmt/format.h>

#include "mask/mask.hpp"
#include "util/json_read.hpp"

namespace velmora::mask {

using json::Json;

namespace {

// An array form must hold at least the required values and at most every value.
Result<void> check_length(const Json& v, std::string_view record, std::size_t required, std::size_t all) {
  // Callers index the array straight after this check, so it must come first. The text names the
  // full count even when fewer would do: a MaskDoc of 3 values gives "invalid length 3, expected
  // struct MaskDoc with 5 elements", although 4 are accepted.
  if (v.size() < required) {
    return fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), record, all));
  }
  if (v.size() > all) return fail(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
  return ok();
}

Result<std::uint32_t> read_u32(const Json& v) { return json::read_unsigned<std::uint32_t>(v, "u32"); }

Result<std::pair<float, float>> read_size_pair(const Json& v) {
  if (!v.is_array()) return json::invalid_type(v, "a tuple of size 2");
  // Both length checks stand before the indexing, so a pair that is too short or too long is
  // refused whole instead of being cut or filled up.
  if (v.size() < 2) return fail(fmt::format("invalid length {}, expected a tuple of size 2", v.size()));
  if (v.size() > 2) return fail(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
  auto w = json::read_f32(v[0]);
  if (!w) return std::move(w).take_error();
  auto h = json::read_f32(v[1]);
  if (!h) return std::move(h).take_error();
  return std::pair{*w, *h};
}

// The array form is kind, label, preview, x1, y1, x2, y2, on. Its values are read in that order
// and the first fault ends the reading, so the order here decides which fault is reported.
Result<Finding> read_finding(const Json& v) {
  Finding f;
  if (v.is_array()) {
    if (auto length = check_length(v, "Finding", 8, 8); !length) return std::move(length).take_error();
    std::string* texts[] = {&f.kind, &f.label, &f.preview};
    for (std::size_t i = 0; i < 3; ++i) {
      auto t = json::read_string(v[i]);
      if (!t) return std::move(t).take_error();
      *texts[i] = std::move(*t);
    }
    // The edges follow the three texts, so edge i stands at index 3 + i: x1 at 3 and y2 at 6, with
    // the switch after them at 7.
    float* coords[] = {&f.x1, &f.y1, &f.x2, &f.y2};
    for (std::size_t i = 0; i < 4; ++i) {
      auto c = json::read_f32(v[3 + i]);
      if (!c) return std::move(c).take_error();
      *coords[i] = *c;
    }
    auto on = json::read_bool(v[7]);
    if (!on) return std::move(on).take_error();
    f.on = *on;
    return f;
  }
  // In the object form the reader holds on to a fault and is asked once at the end, so a partly
  // filled record does not get out.
  json::ObjectReader r(v, "Finding");
  r.required("kind", f.kind, json::read_string);
  r.required("label", f.label, json::read_string);
  r.required("preview", f.preview, json::read_string);
  r.required_edges(f);
  r.required("on", f.on, json::read_bool);
  if (!r.ok()) return fail(r.error());
  return f;
}

Result<MaskPage> read_page(const Json& v) {
  MaskPage p;
  if (v.is_array()) {
    if (auto length = check_length(v, "MaskPage", 5, 5); !length) return std::move(length).take_error();
    auto image = json::read_string(v[0]);
    if (!image) return std::move(image).take_error();
    auto width = read_u32(v[1]);
    if (!width) return std::move(width).take_error();
    auto height = read_u32(v[2]);
    if (!height) return std::move(height).take_error();
    auto source = records::read_page_source(v[3]);
    if (!source) return std::move(source).take_error();
    auto findings = json::read_list<Finding>(v[4], read_finding);
    if (!findings) return std::move(findings).take_error();
    // Filled by position, so this line and the index of each value above must follow the order of
    // the fields in MaskPage. Width and height have the same type, and swapping them would still
    // compile.
    return MaskPage{std::move(*image), *width, *height, *source, std::move(*findings)};
  }
  json::ObjectReader r(v, "MaskPage");
  r.required("image", p.image, json::read_string);
  r.required("width", p.width, read_u32);
  r.required("height", p.height, read_u32);
  r.required("source", p.source, records::read_page_source);
  // One bad finding fails the list, and with it the page and the whole document, so no box is
  // dropped silently on the way to the save.
  r.required("findings", p.findings, [](const Json& m) { return json::read_list<Finding>(m, read_finding); });
  if (!r.ok()) return fail(r.error());
  return p;
}

// Shared by the array and the object form of MaskDoc, so both take the same pages and sizes and
// give the same faults.
auto read_pages = [](const Json& m) { return json::read_list<MaskPage>(m, read_page); };
auto read_sizes = [](const Json& m) { return json::read_list<std::pair<float, float>>(m, read_size_pair); };

}  // namespace

Result<MaskDoc> read_mask_doc(const Json& v) {
  MaskDoc d;
  if (v.is_array()) {
    if (auto length = check_length(v, "MaskDoc", 4, 5); !length) return std::move(length).take_error();
    auto path = json::read_string(v[0]);
    if (!path) return std::move(path).take_error();
    auto name = json::read_string(v[1]);
    if (!name) return std::move(name).take_error();
    auto is_pdf = json::read_bool(v[2]);
    if (!is_pdf) return std::move(is_pdf).take_error();
    auto pages = read_pages(v[3]);
    if (!pages) return std::move(pages).take_error();
    // The fifth value may be missing. The sizes then stay empty, and the save works out each PDF
    // page's size from its picture.
    if (v.size() == 5) {
      auto sizes = read_sizes(v[4]);
      if (!sizes) return std::move(sizes).take_error();
      d.page_sizes = std::move(*sizes);
    }
    d.path = std::move(*path);
    d.name = std::move(*name);
    d.is_pdf = *is_pdf;
    d.pages = std::move(*pages);
    return d;
  }
  json::ObjectReader r(v, "MaskDoc");
  r.required("path", d.path, json::read_string);
  r.required("name", d.name, json::read_string);
  r.required("isPdf", d.is_pdf, json::read_bool);
  r.required("pages", d.pages, read_pages);
  r.optional("pageSizes", d.page_sizes, read_sizes);
  if (!r.ok()) return fail(r.error());
  return d;
}

// The keys follow the order of the array form. The three texts are set here, and the part that
// Finding has from MarkedArea is completed by add_area_box.
Json finding_json(const Finding& f) {
  Json j = Json::object();
  j["kind"] = f.kind;
  j["label"] = f.label;
  j["preview"] = f.preview;
  records::add_area_box(j, f);
  return j;
}

Json mask_doc_json(const MaskDoc& doc) {
  Json pages = Json::array();
  for (const MaskPage& p : doc.pages) {
    Json findings = Json::array();
    for (const Finding& f : p.findings) findings.push_back(finding_json(f));
    Json page = Json::object();
    page["image"] = p.image;
    page["width"] = p.width;
    page["height"] = p.height;
    // The name written here is what records::read_page_source has to accept when the record comes
    // back, so a new source needs both directions.
    page["source"] = records::page_source_name(p.source);
    page["findings"] = std::move(findings);
    pages.push_back(std::move(page));
  }
  Json sizes = Json::array();
  // Numbers go through json::f32 because a float simply widened to double shows its rounding: 0.1
  // would come out as 0.10000000149011612.
  for (const auto& [w, h] : doc.page_sizes) sizes.push_back(Json::array({json::f32(w), json::f32(h)}));
  Json j = Json::object();
  j["path"] = doc.path;
  j["name"] = doc.name;
  j["isPdf"] = doc.is_pdf;
  j["pages"] = std::move(pages);
  // Written for a picture too, as an empty array, although the reading side accepts a record
  // without it.
  j["pageSizes"] = std::move(sizes);
  return j;
}

}  // namespace velmora::mask
