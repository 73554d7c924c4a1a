/*
 * Puts a model file and a new card into the models folder, then publishes a registry that knows
 * them. The task works in a fixed order: id check, folder, inspection of the source, overwrite
 * checks, copy, card. The card is written last, so a failure before that point leaves no new card
 * naming a file that never arrived. Every step returns its error to the caller, and the only
 * shared state touched is the slot's registry, swapped in after the disk work is done.
 */
#include "engine/user_model.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "engine/model_summary.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kDefaultSide = 224;
constexpr std::uint32_t kDefaultChannels = 3;
constexpr std::uint64_t kDetectorClasses = 80;
// Taken when the source path has no file name or one that is not valid UTF-8.
constexpr std::string_view kFallbackFileName = "user_model.onnx";

// The id names the card file, so it must stay one plain name inside the models folder.
bool is_safe_model_id(std::string_view id) {
  // Both separators are refused on every platform, and ".." anywhere in the id, so "a..b" fails as
  // well.
  if (id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
      id.find("..") != std::string_view::npos) {
    return false;
  }
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Read as unsigned: where char is signed, the bytes of a Korean id would be negative and fail
    // the control test below.
    const auto u = static_cast<unsigned char>(id[i]);
    if (u < 0x20 || u == 0x7f) return false;
    // U+0080..U+009F, the C1 controls.
    if (u == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9F) return false;
  }
  return true;
}

std::string refused_overwrite(std::string_view owner, std::string_view file) {
  return fmt::format("다른 모델({})이 쓰는 파일이라 덮어쓸 수 없습니다: {}", owner, file);
}

// Every card file of the folder that reads, whatever the registry would keep of it.
std::vector<ModelMetadata> cards_on_disk(const fs::path& dir) {
  std::vector<ModelMetadata> cards;
  // With an error code the walk does not throw; it stops at the first error and keeps the cards
  // read so far.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    // The comparison is case-sensitive, so a card ending in ".YAML" is not looked at.
    if (ext != ".yaml" && ext != ".yml") continue;
    if (auto card = read_model_card(it->path())) cards.push_back(std::move(*card));
  }
  return cards;
}

// Refuses a write that would replace another model's card or file.
Result<void> check_nothing_destroyed(const fs::path& dir, std::string_view model_id,
                                     const fs::path& card_path, std::string_view file_name,
                                     bool replaces_model_file) {
  std::error_code ec;
  if (fs::exists(card_path, ec)) {
    const std::string card_name = card_path.filename().string();
    auto existing = read_model_card(card_path);
    // The owner of a card that cannot be read is unknown, so it is left alone and the message can
    // only name the requested id.
    if (!existing) return fail(refused_overwrite(model_id, card_name));
    // The fixed description marks a card as written by registration. A card with the same id but
    // another description was made some other way and is kept.
    if (existing->model_id != model_id || existing->description != kUserModelDescription) {
      return fail(refused_overwrite(existing->model_id, card_name));
    }
  }
  // With no other file to be replaced, the remaining cards need not be read.
  if (!replaces_model_file) return {};
  for (const ModelMetadata& card : cards_on_disk(dir)) {
    // The model's own card may name the file, so registering the same id again can replace its
    // earlier copy.
    if (card.model_id == model_id) continue;
    // A card can name more than one file, and a match with any of them refuses the write.
    const std::vector<std::string> names = card_file_names(card);
    if (std::find(names.begin(), names.end(), file_name) != names.end()) {
      return fail(refused_overwrite(card.model_id, file_name));
    }
  }
  return {};
}

// Copies under a temporary name beside the target, then renames it into place.
Result<void> copy_into_place(const fs::path& from, const fs::path& to) {
  if (auto copied = files::copy_file(from, to); !copied) return fail(fmt::format("모델 파일 복사 실패: {}", copied.error()));
  return {};
}

}  // namespace

// The comparison is exact: "ocr" is refused, but "OCR" falls through to classification.
Result<ModelCategory> user_model_category(std::string_view text) {
  if (text == "ocr") {
    return fail(
        "OCR 모델은 검출/인식/사전 파일이 함께 필요해 YAML 로 직접 등록해야 합니다 (docs/user-guide.md 의 Models 참고).");
  }
  for (const ModelCategory c :
       {ModelCategory::ObjectDetection, ModelCategory::Segmentation, ModelCategory::Embedding}) {
    if (text == model_category_name(c)) return c;
  }
  return ModelCategory::Classification;
}

ModelMetadata user_model_card(std::string model_id, ModelCategory category, std::string file,
                              std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
  ModelMetadata card;
  // The name is copied first, because the next line moves the id away.
  card.name = model_id;
  card.model_id = std::move(model_id);
  card.description = std::string(kUserModelDescription);
  card.category = category;
  card.file = std::move(file);
  card.input = {width, height, channels, std::nullopt};
  card.output.confidence_threshold = kDefaultConfidenceThreshold;
  card.postprocess.iou_threshold = kDefaultIouThreshold;
  // There is no default branch, so a compiler can warn when a new category is not handled here.
  switch (category) {
    case ModelCategory::ObjectDetection:
      card.input.preprocess = "yolo_letterbox";
      card.output.type = "boxes";
      // A fixed count for every detector registered this way; none is read from the model file.
      card.output.num_classes = kDetectorClasses;
      card.postprocess.type = "nms";
      break;
    case ModelCategory::Classification:
      card.input.preprocess = "imagenet";
      card.output.type = "classification";
      card.postprocess.type = "softmax_topk";
      break;
    // These two share a card: the output is left raw and nothing is run on it afterwards.
    case ModelCategory::Segmentation:
    case ModelCategory::Embedding:
      card.input.preprocess = "imagenet";
      card.output.type = "raw";
      card.postprocess.type = "none";
      break;
    // user_model_category never answers this category, so only a caller that sets it directly gets
    // here.
    case ModelCategory::Ocr:
      card.input.preprocess = "ocr";
      card.output.type = "sequence";
      card.postprocess.type = "ctc_decode";
      break;
  }
  return card;
}

Result<ModelMetadata> register_user_model_task(const UserModelRequest& request, const ModelsDir& models_dir) {
  // Trimming only decides whether an id was given. The id itself keeps its spaces.
  const bool id_given = request.model_id && !text::trim(*request.model_id).empty();
  if (id_given && !is_safe_model_id(*request.model_id)) {
    return fail(fmt::format("모델 ID 에 쓸 수 없는 글자가 있습니다: {}", *request.model_id));
  }
  const std::uint32_t width = request.width.value_or(kDefaultSide);
  const std::uint32_t height = request.height.value_or(kDefaultSide);
  const std::uint32_t channels = request.channels.value_or(kDefaultChannels);

  const fs::path dir = models_dir();
  std::error_code ec;
  // A folder that already exists is not an error here.
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("models 폴더 생성 실패: {}", ec.message()));

  // Inspected before anything is copied, so a file that cannot be read as a model leaves the
  // existing cards and models as they were. It also supplies the id when none was given.
  auto summary = inspect_model_file(request.model_path);
  if (!summary) return std::move(summary).take_error();

  std::string file_name = request.model_path.filename().string();
  if (file_name.empty() || !text::is_valid_utf8(file_name)) file_name = std::string(kFallbackFileName);
  const fs::path destination = dir / file_name;
  // True when the user picks a file already in the models folder, even through a link. It must
  // then be neither copied onto itself nor treated as a replacement. A destination that does not
  // exist gives false.
  const bool same_file = fs::equivalent(request.model_path, destination, ec) && !ec;
  const std::string model_id = id_given ? *request.model_id : summary->model_id;
  const fs::path card_path = dir / fmt::format("{}.yaml", model_id);

  const bool replaces_model_file = !same_file && fs::exists(destination, ec);
  // Must run before the copy, since after it the other model's file would already be gone.
  if (auto checked = check_nothing_destroyed(dir, model_id, card_path, file_name, replaces_model_file); !checked) {
    return std::move(checked).take_error();
  }
  if (!same_file) {
    if (auto copied = copy_into_place(request.model_path, destination); !copied) {
      return std::move(copied).take_error();
    }
  }

  ModelMetadata card = user_model_card(model_id, request.category, file_name, width, height, channels);
  const std::string yaml = write_model_card(card);
  if (auto written = files::atomic_write(card_path, yaml); !written) {
    return fail(fmt::format("YAML 파일 작성 실패: {}", written.error()));
  }
  return card;
}

Result<ModelInfo> register_user_model(RegistrySlot& slot, const UserModelRequest& request) {
  auto card = register_user_model_task(request, slot.models_dir);
  if (!card) return std::move(card).take_error();
  // Scanned only after the card is on disk, otherwise the new model would be missing from the
  // list.
  ModelRegistry fresh = scan_model_registry(slot.models_dir);
  {
    // The lock covers just the swap, so readers never wait for the disk. The old registry ends up
    // in `fresh` and is freed after the lock is released.
    const std::lock_guard lock(slot.mutex);
    std::swap(slot.registry, fresh);
  }
  // Built from the card in hand, not looked up in the slot, so the lock is not needed again.
  return model_info(slot.models_dir, *card);
}

}  // namespace velmora::engine
