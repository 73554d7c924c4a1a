#include <uuid/uuid.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "engine/model_runner.hpp"
#include "engine/quality.hpp"
#include "image/image.hpp"
#include "ledger/file_records.hpp"
#include "ledger/ledger.hpp"
#include "phone/phone.hpp"
#include "util/events.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace velmora::phone {

namespace fs = std::filesystem;
using json::Json;

Json phone_reply_to_json(const PhoneReply& reply) {
  Json out = Json::object();
  out["ok"] = reply.ok;
  out["count"] = reply.count;
  out["vendor"] = reply.vendor;
  out["total"] = reply.total ? Json(*reply.total) : Json(nullptr);
  out["doc_date"] = reply.doc_date;
  out["need_check"] = reply.need_check;
  out["error"] = reply.error;
  out["tip"] = reply.tip;
  out["name"] = reply.name;
  return out;
}

PhoneReply error_reply(std::string error) {
  PhoneReply reply;
  reply.error = std::move(error);
  return reply;
}

namespace {

constexpr std::uint32_t kTipSide = 64;
constexpr double kDarkBelow = 55.0;
constexpr double kGlareAbove = 235.0;
constexpr std::uint32_t kStretchSide = 400;
constexpr int kFaintRange = 170;
constexpr std::size_t kSmallTextLowConfidence = 3;

std::optional<image::Image> grey_within(const image::ImageView& picture, std::uint32_t side) {
  // Shrunk to side x side; a smaller picture stays as it is.
  const image::ImageSize size{picture.width, picture.height};
  const auto [w, h] = picture.width <= side && picture.height <= side ? size : image::fit_within(size, side, side);
  auto small = image::resize_image(picture, w, h, image::Filter::Triangle);
  if (!small) return std::nullopt;
  return image::convert_image(small->view(), image::PixelFormat::Grey8);
}

std::string new_staging_name(bool is_pdf) {
  uuid_t id;
  uuid_generate_random(id);
  std::array<char, 37> text{};
  uuid_unparse_lower(id, text.data());
  return fmt::format("{}.{}", text.data(), is_pdf ? "pdf" : "jpg");
}

Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!files::atomic_write(path, text, 0600)) return fail(fmt::format("파일을 쓸 수 없습니다: {}", path.string()));
  return ok();
}

// The frame marker of a JPEG (SOF0 to SOF15 but DHT, JPG and DAC), or 0 when a scan or the end
// comes first or the markers do not hold together.
std::uint8_t jpeg_frame_marker(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 0;
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return marker;
    if (marker == 0xDA || marker == 0xD9) return 0;
    at += 2 + ((std::size_t{bytes[at + 2]} << 8) | bytes[at + 3]);
  }
  return 0;
}

// Whether the body can carry the size its header declares. A Huffman-coded JPEG (SOF0 to SOF7)
// spends at least one bit on every 8 x 8 block of its first component, sampled at most 4 x 4
// coarser than the picture: fewer bytes than that are a header that lies, and decoding it would
// fill the whole declared size from next to nothing.
bool body_can_carry(std::span<const std::uint8_t> body, image::ImageFormat format, const image::ImageSize& size) {
  constexpr std::uint64_t kPixelsPerBit = 8 * 8 * 4 * 4;
  if (format != image::ImageFormat::Jpeg || jpeg_frame_marker(body) > 0xC7) return true;
  return std::uint64_t{body.size()} * 8 * kPixelsPerBit >= std::uint64_t{size.width} * size.height;
}

// The upright picture, when within the pixel cap by its header and its bytes can carry it; nullopt
// when the header is unreadable or either check fails, without decoding.
std::optional<image::Image> decode_upload(std::span<const std::uint8_t> body) {
  const image::ImageFormat format = image::guess_image_format(body);
  auto size = image::read_image_size(body, format);
  if (!size || std::uint64_t{size->width} * size->height > kMaxUploadPixels) return std::nullopt;
  if (!body_can_carry(body, format, *size)) return std::nullopt;
  auto opened = image::open_image_bytes(body);
  if (!opened) return std::nullopt;
  return std::move(opened->image);
}

std::string reply_summary(const PhoneReply& reply) {
  if (!reply.ok) return reply.error;
  return reply.total ? fmt::format("{} {}", reply.vendor, *reply.total) : fmt::format("{} ", reply.vendor);
}

}  // namespace

std::string quality_tip(const image::ImageView& picture) {
  if (engine::sharpness_score(picture) < engine::kBlurredBelow) return std::string(kTipBlurred);
  const auto grey = grey_within(picture, kTipSide);
  if (!grey || grey->empty()) return {};
  std::uint64_t sum = 0;
  for (std::uint8_t v : grey->pixels()) sum += v;
  const double mean = static_cast<double>(sum) / static_cast<double>(grey->pixels().size());
  if (mean < kDarkBelow) return std::string(kTipDark);
  if (mean > kGlareAbove) return std::string(kTipGlare);
  return {};
}

std::optional<image::Image> stretch_faint_contrast(const image::ImageView& picture) {
  const auto grey = grey_within(picture, kStretchSide);
  if (!grey || grey->empty()) return std::nullopt;
  std::array<std::uint64_t, 256> histogram{};
  for (std::uint8_t v : grey->pixels()) ++histogram[v];
  const std::uint64_t n = grey->pixels().size();
  const auto first_reaching = [&](std::uint64_t needed) {
    std::uint64_t running = 0;
    for (int v = 0; v < 256; ++v) {
      running += histogram[static_cast<std::size_t>(v)];
      if (running >= needed) return v;
    }
    return 255;
  };
  const int lo = first_reaching(n / 100);
  const int hi = first_reaching(n * 99 / 100);
  if (!(lo < hi && hi - lo < kFaintRange)) return std::nullopt;
  image::Image rgb = image::convert_image(picture, image::PixelFormat::Rgb8);
  const float gain = 255.0f / static_cast<float>(hi - lo);
  std::array<std::uint8_t, 256> map{};
  for (int v = 0; v < 256; ++v) {
    const float mapped = std::clamp(gain * static_cast<float>(v - lo), 0.0f, 255.0f);
    map[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(mapped);
  }
  for (std::uint8_t& v : rgb.pixels()) v = map[v];
  return rgb;
}

Result<PhoneReply> phone_upload_to_ledger(const UploadEnv& env, const engine::ModelRunner& model,
                                          std::optional<image::Image> picture, const fs::path& staging,
                                          std::string_view tip, bool is_pdf) {
  const ledger::RecordSource source{model, env.pdf, env.clock};
  const timeutil::SystemTime now = env.clock.now();
  const std::string time = timeutil::format_local(now, "%m-%d %H:%M:%S");
  const ledger::EntryEnv entry_env{env.storage ? env.storage() : std::nullopt, env.clock};
  // The photo or PDF as the phone sent it names the document and is filed, whichever copy was read.
  const ledger::FileDoor door{kNoFieldRead, db::kNoDatabase, [&](ledger::RecordPair& pair) {
                                records::ExtractedFields& fields = pair.fields;
                                fields.source = "phone";
                                if (tip.find("흐려요") != std::string_view::npos) fields.quality = "흐림";
                                if (fields.doc_date.empty()) {
                                  fields.doc_date = timeutil::format_local(now, "%Y-%m-%d");
                                  fields.low_confidence.emplace_back("doc_date");
                                  fields.warnings.emplace_back(ledger::kDateGuessed);
                                }
                                ledger::LedgerRecord record;
                                record.fields = fields;
                                record.file_name = is_pdf ? fmt::format("휴대폰 PDF {} #p{}", time, pair.page.value_or(1))
                                                          : fmt::format("휴대폰 {}", time);
                                record.memo = "휴대폰으로 보냄";
                                return record;
                              }};
  auto entered = ledger::enter_file(source, staging, std::move(picture), env.history, entry_env, door);
  if (!entered) return std::move(entered).take_error();
  if (!entered->error.empty()) {
    if (entered->saved == 0) return fail(std::move(entered->error));
    // Pages saved before stay; answering an error would have the phone send them again.
    logging::log_line("ERROR", logging::format_capped("휴대폰 사진: {}페이지 저장 실패: {}", entered->error_page,
                                                      entered->error));
  }
  PhoneReply reply;
  std::string duplicate_kind;
  for (const ledger::Entry& entry : entered->entries) {
    if (entry.outcome == ledger::EntryOutcome::kDuplicate) {
      if (duplicate_kind.empty()) duplicate_kind = ledger::kind_name(entry.record.fields);
      continue;
    }
    const ledger::LedgerRecord& saved = entry.record;
    if (reply.count == 0) {
      reply.vendor = saved.fields.vendor;
      reply.total = saved.fields.total_amount;
      reply.doc_date = saved.fields.doc_date;
      reply.need_check = !saved.fields.suspects.empty();
      reply.tip = std::string(tip);
      if (reply.tip.empty() && saved.fields.low_confidence.size() >= kSmallTextLowConfidence) reply.tip = kTipSmallText;
    }
    ++reply.count;
  }
  if (reply.count > 0) {
    reply.ok = true;
    return reply;
  }
  return fail(duplicate_kind.empty() ? std::string(kNothingRead) : already_in_ledger(duplicate_kind));
}

std::string already_in_ledger(std::string_view kind) {
  // A Hangul syllable with a final consonant takes "이에요".
  std::size_t at = 0;
  std::optional<char32_t> last;
  while (at < kind.size()) last = text::next_code_point(kind, at);
  const bool closed = last && text::is_hangul_syllable(*last) && (*last - 0xAC00) % 28 != 0;
  return fmt::format("이미 장부에 있는 {}{}", kind, closed ? "이에요" : "예요");
}

namespace {

// Recognition reads the decoded picture (or its stretched copy); the staged file is what is filed.
Result<PhoneReply> handle_upload(const UploadEnv& env, std::span<const std::uint8_t> body, bool is_pdf,
                                 const std::string& tip, std::optional<image::Image> picture,
                                 std::vector<fs::path>& staged) {
  const std::shared_ptr<const engine::ModelRunner> model = env.model ? env.model() : nullptr;
  if (!model) return fail(std::string(kNoOcrModel));
  if (!db::open_db_path(env.history)) return fail(std::string(kNoLedgerDb));
  if (!is_pdf && !picture) return fail(std::string(kUnreadablePicture));
  if (!env.app_data_dir) return fail(env.app_data_dir.error());
  // Staged uploads are receipts and invoices: no other user of the machine may list or read them,
  // and a link put in the inbox's place neither receives them nor has its target made private.
  auto inbox = files::held_folder(*env.app_data_dir, "phone-inbox", true);
  if (!inbox) return std::move(inbox).take_error();
  const fs::path staging = *inbox / new_staging_name(is_pdf);
  staged.push_back(staging);
  if (auto written = write_file(staging, body); !written) return std::move(written).take_error();
  if (picture) {
    if (auto stretched = stretch_faint_contrast(picture->view())) {
      picture = std::move(*stretched);
      logging::log_line("INFO", "휴대폰 사진: 옅어서 대비를 늘려 읽음");
    }
  }
  return phone_upload_to_ledger(env, *model, std::move(picture), staging, tip, is_pdf);
}

}  // namespace

PhoneReply process_phone_upload(const UploadEnv& env, std::span<const std::uint8_t> body, bool is_pdf,
                                std::string_view name) {
  const auto started = std::chrono::steady_clock::now();
  logging::log_line("INFO", logging::format_capped("휴대폰 받음: {} KB{}", body.size() / 1024, is_pdf ? " (PDF)" : ""));
  PhoneReply reply;
  {
    // Decoding and recognition are the heavy part; two uploads at a time, the rest wait here.
    env.recognitions.acquire();
    struct Release {
      std::counting_semaphore<2>& gate;
      ~Release() { gate.release(); }
    } release{env.recognitions};
    std::optional<image::Image> picture;
    std::string tip;
    if (!is_pdf) {
      picture = decode_upload(body);
      if (picture) tip = quality_tip(picture->view());
    }
    std::vector<fs::path> staged;
    auto handled = handle_upload(env, body, is_pdf, tip, std::move(picture), staged);
    for (const fs::path& path : staged) {
      std::error_code ec;
      fs::remove(path, ec);
    }
    reply = handled ? std::move(*handled) : error_reply(handled.error());
  }
  reply.name = name;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  logging::log_line("INFO", logging::format_capped("휴대폰 사진: {} ({:.1f}초){}", reply_summary(reply), seconds,
                                        reply.tip.empty() ? std::string() : fmt::format(" · {}", reply.tip)));
  env.events.emit("phone-item", phone_reply_to_json(reply));
  return reply;
}

}  // namespace velmora::phone
