/*
 * Reads blur options, spots and photos from JSON and writes photos back. A photo may come as an
 * object or as a plain array, and both forms read their spots through read_spot; writing gives the
 * object form only. Each reader returns either a complete value or an error, not a half-filled
 * record.
 */
#include <fmt/format.h>

#include "blur/blur.hpp"
#include "util/json_read.hpp"

namespace velmora::blur {

using json::Json;

namespace {

Result<std::uint32_t> read_u32(const Json& v) { return json::read_unsigned<std::uint32_t>(v, "u32"); }

Result<std::vector<Spot>> read_spots(const Json& v) { return json::read_list<Spot>(v, read_spot); }

// The array form: the five fields in order, no more and no fewer.
Result<Photo> read_photo_array(const Json& v) {
  if (v.size() != 5) return fail(fmt::format("invalid length {}, expected struct Photo with 5 elements", v.size()));
  Photo p;
  // Fields are read in array order and the first bad one ends the read, so its error is the one
  // reported.
  auto path = json::read_string(v[0]);
  if (!path) return std::move(path).take_error();
  auto name = json::read_string(v[1]);
  if (!name) return std::move(name).take_error();
  auto width = read_u32(v[2]);
  if (!width) return std::move(width).take_error();
  auto height = read_u32(v[3]);
  if (!height) return std::move(height).take_error();
  auto spots = read_spots(v[4]);
  if (!spots) return std::move(spots).take_error();
  return Photo{std::move(*path), std::move(*name), *width, *height, std::move(*spots)};
}

}  // namespace

// Missing or null input gives the defaults. An array sets fields by position and leaves the rest
// at their defaults: [true, false] sets faces and plates and does not touch people or keep_audio.
Result<BlurOptions> read_blur_options(const Json* v) {
  BlurOptions o;
  if (v == nullptr || v->is_null()) return o;
  if (v->is_array()) {
    if (v->empty() || v->size() > 4) {
      return fail(fmt::format("invalid length {}, expected 1 to 4 booleans", v->size()));
    }
    // This order is the meaning of the array form; changing it would silently swap the options of
    // callers that send arrays.
    bool* fields[] = {&o.faces, &o.plates, &o.people, &o.keep_audio};
    for (std::size_t i = 0; i < v->size(); ++i) {
      auto b = json::read_bool((*v)[i]);
      if (!b) return std::move(b).take_error();
      *fields[i] = *b;
    }
    return o;
  }
  json::ObjectReader r(*v, "BlurOptions");
  r.optional("faces", o.faces, json::read_bool);
  r.optional("plates", o.plates, json::read_bool);
  r.optional("people", o.people, json::read_bool);
  r.optional("keepAudio", o.keep_audio, json::read_bool);
  // The reader is asked once, after the last field, so o must not be used before this test.
  if (!r.ok()) return fail(r.error());
  return o;
}

Result<Spot> read_spot(const Json& v) {
  Spot s;
  json::ObjectReader r(v, "Spot");
  r.required("kind", s.kind, json::read_string);
  r.required_edges(s);
  r.optional("on", s.on, json::read_bool);
  if (!r.ok()) return fail(r.error());
  return s;
}

Result<Photo> read_photo(const Json& v) {
  if (v.is_array()) return read_photo_array(v);
  Photo p;
  json::ObjectReader r(v, "Photo");
  r.required("path", p.path, json::read_string);
  r.required("name", p.name, json::read_string);
  r.required("width", p.width, read_u32);
  r.required("height", p.height, read_u32);
  r.required("spots", p.spots, read_spots);
  if (!r.ok()) return fail(r.error());
  return p;
}

Json photo_json(const Photo& photo) {
  // Starts as an array so that a photo without spots still gets a list here, which read_photo
  // requires.
  Json spots = Json::array();
  for (const Spot& s : photo.spots) spots.push_back(records::marked_area_json(s));
  Json j = Json::object();
  j["path"] = photo.path;
  j["name"] = photo.name;
  j["width"] = photo.width;
  j["height"] = photo.height;
  j["spots"] = std::move(spots);
  return j;
}

}  // namespace velmora::blur
