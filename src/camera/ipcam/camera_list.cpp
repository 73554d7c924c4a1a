/*
 * Turns the camera list into encrypted JSON on disk and back. The key is derived from a fixed
 * label, the machine fingerprint and a stored random secret, so reading needs all three to match
 * those used when saving. Reading stops at the first step that fails and gives an empty list;
 * saving reports its errors and runs the same reading steps to decide whether the old file must be
 * set aside.
 */
#include "camera/ipcam/camera_list.hpp"


#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "db/db.hpp"
#include "util/files.hpp"
#include "util/json_read.hpp"

namespace velmora::camera {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Changing it makes every stored list unreadable.
constexpr std::string_view kKeyLabel = "velmora-cameras-1";
// A label of another length fails the build; one of the same length but other text does not.
static_assert(kKeyLabel.size() == 17);

// The stored list, or nothing when any step of opening it fails.
std::optional<std::vector<CameraConfig>> open_camera_list(const fs::path& app_data, std::string_view fingerprint) {
  std::error_code ec;
  const fs::path secret_file = app_data / kCameraSecretFile;
  // Reading never makes a secret: without one, nothing stored can be opened.
  if (!fs::is_regular_file(secret_file, ec)) return std::nullopt;
  auto blob = files::read_all(app_data / kCameraListFile);
  if (!blob) return std::nullopt;
  auto secret = db::load_machine_secret(secret_file);
  if (!secret) return std::nullopt;
  auto plain = db::decrypt_blob(*blob, camera_list_key(fingerprint, *secret));
  if (!plain) return std::nullopt;
  auto parsed = json::parse_strict(*plain);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<CameraConfig> cameras;
  for (const Json& item : *parsed) {
    auto camera = read_camera_config(item);
    // One unreadable entry rejects the whole list, so a save then sets the old file aside instead
    // of overwriting entries that were never read.
    if (!camera) return std::nullopt;
    cameras.push_back(std::move(*camera));
  }
  return cameras;
}

}  // namespace

Result<CameraConfig> read_camera_config(const Json& v) {
  CameraConfig c;
  if (v.is_array()) {
    // The array form has no names to check, so its length must be exactly three; the pointers
    // below fix the order id, name, url.
    if (v.size() != 3) {
      return fail(fmt::format("invalid length {}, expected struct CameraConfig with 3 elements", v.size()));
    }
    std::string* fields[] = {&c.id, &c.name, &c.url};
    for (std::size_t i = 0; i < 3; ++i) {
      auto text = json::read_string(v[i]);
      if (!text) return std::move(text).take_error();
      *fields[i] = std::move(*text);
    }
    return c;
  }
  json::ObjectReader r(v, "CameraConfig");
  r.required("id", c.id, json::read_string);
  r.required("name", c.name, json::read_string);
  r.required("url", c.url, json::read_string);
  if (!r.ok()) return fail(r.error());
  return c;
}

Json camera_config_json(const CameraConfig& camera) {
  Json j = Json::object();
  j["id"] = camera.id;
  j["name"] = camera.name;
  j["url"] = camera.url;
  return j;
}

std::string camera_list_text(const std::vector<CameraConfig>& cameras) {
  Json list = Json::array();
  for (const CameraConfig& c : cameras) list.push_back(camera_config_json(c));
  return json::dump(list);
}

crypto::SecretBytes camera_list_key(std::string_view fingerprint, const crypto::SecretBytes& secret) {
  std::string material;
  // Room for all three parts is taken at once, so appending does not reallocate and leave a part
  // of the secret in a freed buffer that the cleansing below cannot reach.
  material.reserve(kKeyLabel.size() + fingerprint.size() + secret.size());
  material.append(kKeyLabel).append(fingerprint).append(secret.view());
  const auto digest = crypto::sha256(material);
  crypto::SecretBytes key(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  // The secret's copy must not linger in freed memory.
  OPENSSL_cleanse(material.data(), material.size());
  return key;
}

std::vector<CameraConfig> load_camera_list(const fs::path& app_data, std::string_view fingerprint) {
  auto cameras = open_camera_list(app_data, fingerprint);
  return cameras ? std::move(*cameras) : std::vector<CameraConfig>{};
}

Result<void> save_camera_list(const fs::path& app_data, std::string_view fingerprint,
                              const std::vector<CameraConfig>& cameras) {
  std::error_code ec;
  fs::create_directories(app_data, ec);
  if (ec) return fail(ec.message());
  // Needs the folder made above, because the secret is kept in it and is created when missing.
  auto secret = db::load_machine_secret(app_data / kCameraSecretFile);
  if (!secret) return std::move(secret).take_error();
  // Encrypted before the old file is touched, so a failure here leaves the stored list in place.
  auto blob = db::encrypt_blob(camera_list_text(cameras), camera_list_key(fingerprint, *secret));
  if (!blob) return std::move(blob).take_error();
  const fs::path target = app_data / kCameraListFile;
  // A list this computer cannot open (another host name, damage) is kept aside, not lost.
  if (fs::exists(target, ec) && !open_camera_list(app_data, fingerprint)) {
    fs::rename(target, app_data / kCameraListBackup, ec);
  }
  auto written = files::atomic_write(target, *blob, 0600);
  if (!written) return fail(fmt::format("카메라 목록 저장 실패: {}", written.error()));
  return {};
}

}  // namespace velmora::camera
