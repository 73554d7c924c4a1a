/*
 * Converts presets, options and watermarks between JSON and the records the photo code uses. The
 * built-in table takes the same path as presets sent in a command: text is parsed strictly, then
 * read_presets hands the elements to read_preset, so a new table row must satisfy the same
 * required keys and number ranges. photo_presets then turns those records back into JSON with
 * preset_json. Nothing here keeps mutable state, so the functions can be called in any order.
 */
#include "photo/preset.hpp"

#include <string_view>

#include "util/json_read.hpp"
#include "util/text.hpp"

namespace velmora::photo {

namespace {

using json::Json;

// One object per line, keys in record order; `fill` only where the preset has its own.
constexpr std::string_view kBuiltinPresets = R"table([
{"id":"smartstore_main","group":"네이버 스마트스토어","label":"대표 이미지 1000×1000","width":1000,"height":1000,"mode":"crop","maxKb":2000,"note":"정사각형, 상품이 가운데 오게 자름"},
{"id":"smartstore_detail","group":"네이버 스마트스토어","label":"상세 페이지 가로 860","width":860,"height":0,"mode":"width","maxKb":10000,"note":"가로 860, 세로는 비율대로"},
{"id":"coupang_main","group":"쿠팡","label":"대표 이미지 1000×1000","width":1000,"height":1000,"mode":"fit","maxKb":2000,"note":"자르지 않고 흰 바탕으로 채움"},
{"id":"delivery_square","group":"배달앱 (배민·쿠팡이츠)","label":"메뉴 사진 1:1 (1000×1000)","width":1000,"height":1000,"mode":"crop","maxKb":2000,"note":"음식이 가운데 오게 자름"},
{"id":"delivery_43","group":"배달앱 (배민·쿠팡이츠)","label":"메뉴 사진 4:3 (1200×900)","width":1200,"height":900,"mode":"crop","maxKb":2000,"note":"음식이 가운데 오게 자름"},
{"id":"insta_square","group":"인스타그램","label":"피드 1:1 (1080×1080)","width":1080,"height":1080,"mode":"crop","maxKb":0,"note":""},
{"id":"insta_portrait","group":"인스타그램","label":"피드 세로 4:5 (1080×1350)","width":1080,"height":1350,"mode":"crop","maxKb":0,"note":""},
{"id":"story_916","group":"쇼츠·릴스·스토리","label":"세로 9:16 (1080×1920)","width":1080,"height":1920,"mode":"fit","maxKb":0,"note":"가로 사진은 위아래를 흐린 배경으로 채움","fill":"blur"},
{"id":"web_1920","group":"홈페이지·블로그","label":"긴 변 1920 이하 (가볍게)","width":1920,"height":0,"mode":"long","maxKb":500,"note":"크기는 줄이기만, 용량 500KB 안"}
])table";

Result<std::uint32_t> read_u32(const Json& v) { return json::read_unsigned<std::uint32_t>(v, "u32"); }
// The range check happens before narrowing: a quality of 300 is an error, not 44 after wrapping. A
// value such as 200 fits and passes here, as the 45..100 clamp comes later.
Result<std::uint8_t> read_u8(const Json& v) { return json::read_unsigned<std::uint8_t>(v, "u8"); }

// Fails only when the value is not a string; an unknown word is accepted and becomes Long.
Result<PresetMode> read_mode(const Json& v) {
  auto text = json::read_string(v);
  if (!text) return std::move(text).take_error();
  return preset_mode_of(*text);
}

}  // namespace

// The match is exact and case-sensitive, so "Crop" gives Long.
PresetMode preset_mode_of(std::string_view text) {
  if (text == "crop") return PresetMode::Crop;
  if (text == "width") return PresetMode::Width;
  if (text == "fit") return PresetMode::Fit;
  return PresetMode::Long;
}

// Reading and writing back normalises the text: a mode sent as "square" is held as Long and
// returns as "long".
std::string_view preset_mode_name(PresetMode mode) {
  switch (mode) {
    case PresetMode::Crop: return "crop";
    case PresetMode::Width: return "width";
    case PresetMode::Fit: return "fit";
    case PresetMode::Long: break;
  }
  return "long";
}

// Faults are checked once, after the last field, so p may be incomplete until r.ok() has passed. A
// note must be present even when it is empty.
Result<Preset> read_preset(const Json& v) {
  Preset p;
  json::ObjectReader r(v, "Preset");
  r.required("id", p.id, json::read_string);
  r.required("group", p.group, json::read_string);
  r.required("label", p.label, json::read_string);
  r.required("width", p.width, read_u32);
  r.required("height", p.height, read_u32);
  r.required("mode", p.mode, read_mode);
  r.required("maxKb", p.max_kb, read_u32);
  r.required("note", p.note, json::read_string);
  r.optional("fill", p.fill, json::read_string, true);
  if (!r.ok()) return fail(r.error());
  return p;
}

Result<std::vector<Preset>> read_presets(const Json& v) { return json::read_list<Preset>(v, read_preset); }

// Once a watermark is given, all four keys are required. Scale and opacity are stored unclamped,
// and a blank path is accepted because has_watermark filters it later.
Result<Watermark> read_watermark(const Json& v) {
  Watermark w;
  json::ObjectReader r(v, "Watermark");
  r.required("path", w.path, json::read_string);
  r.required("scale", w.scale, json::read_f32);
  r.required("position", w.position, json::read_string);
  r.required("opacity", w.opacity, json::read_f32);
  if (!r.ok()) return fail(r.error());
  return w;
}

Result<PhotoOptions> read_photo_options(const Json* v) {
  PhotoOptions o;
  // Must come before the reader, which dereferences v.
  if (v == nullptr || v->is_null()) return o;
  json::ObjectReader r(*v, "PhotoOptions");
  r.optional("format", o.format, json::read_string);
  r.optional("quality", o.quality, read_u8);
  r.optional("fill", o.fill, json::read_string);
  r.optional("smart", o.smart, json::read_bool);
  r.optional("noCrop", o.no_crop, json::read_bool);
  r.optional("autoFit", o.auto_fit, json::read_bool);
  r.optional("watermark", o.watermark, read_watermark, true);
  r.optional("cutout", o.cutout, json::read_bool);
  r.optional("cutoutBg", o.cutout_bg, json::read_string);
  if (!r.ok()) return fail(r.error());
  return o;
}

Json preset_json(const Preset& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["group"] = p.group;
  j["label"] = p.label;
  j["width"] = p.width;
  j["height"] = p.height;
  j["mode"] = preset_mode_name(p.mode);
  j["maxKb"] = p.max_kb;
  j["note"] = p.note;
  // Both branches are wrapped in Json because the conditional needs one common type. The key is
  // written even without a fill.
  j["fill"] = p.fill ? Json(*p.fill) : Json(nullptr);
  return j;
}

Result<std::vector<Preset>> builtin_presets() {
  auto parsed = json::parse_strict(kBuiltinPresets);
  if (!parsed) return std::move(parsed).take_error();
  return read_presets(*parsed);
}

// Returns a reference into one of the arguments, so both must outlive its use. A preset fill of
// "blur" wins over the options' "white", and so would an empty string, since only presence is
// tested.
const std::string& effective_fill(const Preset& preset, const PhotoOptions& options) {
  return preset.fill ? *preset.fill : options.fill;
}

bool has_watermark(const PhotoOptions& options) {
  // Presence is tested first, as the path can be read only from a watermark that exists.
  return options.watermark && !text::trim(options.watermark->path).empty();
}

Result<json::Json> photo_presets() {
  auto presets = builtin_presets();
  if (!presets) return std::move(presets).take_error();
  json::Json out = json::Json::array();
  for (const Preset& p : *presets) out.push_back(preset_json(p));
  return out;
}

}  // namespace velmora::photo
