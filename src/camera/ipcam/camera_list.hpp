#pragma once
// The user's IP cameras and test videos, kept encrypted in "cameras.bin" in the application data
// folder. The key is bound to this computer and to a random secret made once beside the list
// ("cameras.key"), so a copy of the list read elsewhere, or without its secret, is an empty list.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/crypto.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::camera {

struct CameraConfig {
  std::string id;
  std::string name;
  std::string url;  // an address with "://" or the path of a local video file
  bool operator==(const CameraConfig&) const = default;
};

inline constexpr std::string_view kCameraListFile = "cameras.bin";
inline constexpr std::string_view kCameraListBackup = "cameras.bin.bak";
inline constexpr std::string_view kCameraSecretFile = "cameras.key";

// An object with `id`, `name` and `url` (unknown keys ignored), or an array of the three in order.
Result<CameraConfig> read_camera_config(const json::Json& v);
json::Json camera_config_json(const CameraConfig& camera);
// The list as compact JSON text, keys in the order id, name, url.
std::string camera_list_text(const std::vector<CameraConfig>& cameras);

// SHA-256 of the fixed 17-character label, the machine fingerprint and the secret, in that order.
crypto::SecretBytes camera_list_key(std::string_view fingerprint, const crypto::SecretBytes& secret);

// The stored list; a missing or unreadable file or secret, a wrong key or damaged content give an
// empty list. Never fails and creates nothing.
std::vector<CameraConfig> load_camera_list(const std::filesystem::path& app_data, std::string_view fingerprint);

// Replaces the stored list: the folder and the secret are made when missing, a stored list that
// cannot be opened is kept as cameras.bin.bak, and the new file (mode 0600) is written under a
// temporary name and renamed into place. Errors: the system's text for the folder, the secret's
// error, "암호화 실패: {}", "카메라 목록 저장 실패: {}".
Result<void> save_camera_list(const std::filesystem::path& app_data, std::string_view fingerprint,
                              const std::vector<CameraConfig>& cameras);

}  // namespace velmora::camera
