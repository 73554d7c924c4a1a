#pragma once
// The phone inbox: a small HTTP server on the local network whose upload page sends receipt photos
// and PDFs, and the processing that turns each upload into ledger records with evidence copies.
// Everything the outside world varies (the address probe, the bind address, the clock, the model,
// the upload handler) is a parameter, so tests run it on loopback with fakes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <qrcodegen/qrcodegen.hpp>

#include "db/db.hpp"
#include "engine/model_runner.hpp"
#include "image/image.hpp"
#include "pdf/pdf.hpp"
#include "phone/upload_floor.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::events {
class EventSink;
}
namespace velmora::timeutil {
class Clock;
}

namespace velmora::phone {

namespace detail {
class HttpListener;
}

// ---- Upload processing ---------------------------------------------------------------------------

// The answer to one upload and the payload of "phone-item"; keys in declaration order.
struct PhoneReply {
  bool ok = false;
  std::uint64_t count = 0;
  std::string vendor;
  std::optional<std::int64_t> total;
  std::string doc_date;
  bool need_check = false;
  std::string error;
  std::string tip;
  std::string name;  // the file's name on the phone, when the page sent it
};
json::Json phone_reply_to_json(const PhoneReply& reply);
PhoneReply error_reply(std::string error);

inline constexpr std::string_view kTipBlurred = "사진이 흐려요. 흔들리지 않게 잠깐 멈췄다가 다시 찍어 주세요";
inline constexpr std::string_view kTipDark = "사진이 어두워요. 밝은 곳에서 다시 찍어 주세요";
inline constexpr std::string_view kTipGlare = "빛이 반사돼요. 조명을 피해서 다시 찍어 주세요";
inline constexpr std::string_view kTipSmallText = "글자가 잘 안 보여요. 영수증을 화면에 꽉 차게, 더 가까이 찍어 주세요";
inline constexpr std::string_view kNoOcrModel = "PC 에서 OCR 모델을 먼저 로드해 주세요";
inline constexpr std::string_view kNoLedgerDb = "PC 에서 장부 DB 를 먼저 연결해 주세요";
inline constexpr std::string_view kUnreadablePicture = "사진을 읽지 못했어요";
inline constexpr std::string_view kNothingRead = "읽을 내용이 없어요";
// A photo in which recognition read no field at all (noise, a blank page): never entered.
inline constexpr std::string_view kNoFieldRead = "읽을 수 있는 칸이 없어 장부에 넣지 않았어요. 문서가 화면에 꽉 차게 다시 찍어 주세요";
// "이미 장부에 있는 {kind}예요" (이에요 after a closed syllable), the kind the document has.
std::string already_in_ledger(std::string_view kind);

// 40 megapixels by the header: larger pictures are refused before decoding.
inline constexpr std::uint64_t kMaxUploadPixels = 40'000'000;

// What one upload reaches: the loaded model (null when none or not an OCR model), the history
// slot, the data folder for "phone-inbox", the storage folder for evidence, the PDF engine, the
// clock, the event sink, and the gate that lets two uploads recognise at once.
struct UploadEnv {
  std::function<std::shared_ptr<const engine::ModelRunner>()> model;
  db::HistorySlot& history;
  Result<std::filesystem::path> app_data_dir;
  std::function<std::optional<std::filesystem::path>()> storage;
  pdf::PdfEnv pdf;
  const timeutil::Clock& clock;
  events::EventSink& events;
  std::counting_semaphore<2>& recognitions;
};

// The upload handler of the server: stages, reads, files and saves; logs its two lines and sends
// "phone-item" with the reply.
PhoneReply process_phone_upload(const UploadEnv& env, std::span<const std::uint8_t> body, bool is_pdf,
                                std::string_view name = {});
// The advice for the next photo from the picture's sharpness and brightness; empty when fine.
std::string quality_tip(const image::ImageView& picture);
// A contrast-stretched RGB copy when the picture is faint (1 %..99 % grey range under 170).
std::optional<image::Image> stretch_faint_contrast(const image::ImageView& picture);
// Recognises the upload into ledger records: the decoded picture (upright, or its stretched copy)
// when there is one, else the staged PDF; the staged file is filed as evidence and names the source.
Result<PhoneReply> phone_upload_to_ledger(const UploadEnv& env, const engine::ModelRunner& model,
                                          std::optional<image::Image> picture, const std::filesystem::path& staging,
                                          std::string_view tip, bool is_pdf);

// ---- Server --------------------------------------------------------------------------------------

// `name`: the file's name on the phone ("X-File-Name", base64 of its UTF-8), empty when not sent.
using UploadHandler = std::function<PhoneReply(std::span<const std::uint8_t> body, bool is_pdf, std::string_view name)>;

inline constexpr std::size_t kTokenLength = 24;
inline constexpr std::string_view kTokenAlphabet = "abcdefghijkmnopqrstuvwxyz23456789";
inline constexpr std::size_t kBodyLimit = 20'971'520;
// Connections one peer address may hold at once while their requests come in or their answers go
// out, and uploads it may have waiting or in progress besides; further ones are closed unanswered.
inline constexpr std::size_t kConnectionsPerPeer = 16;
inline constexpr std::size_t kWaitingUploadsPerPeer = 16;

// `length` characters drawn uniformly from kTokenAlphabet by the system's CSPRNG.
std::string random_token(std::size_t length);
// Level M, the smallest version, no level boost; nullopt when the text does not fit.
std::optional<qrcodegen::QrCode> encode_link_qr(std::string_view text);
// Quiet zone 4, square modules of ceil(220 / width) pixels, one path of dark squares.
std::string render_qr_svg(const qrcodegen::QrCode& code);
// The local IPv4 address the default route leaves by (UDP connect, nothing sent).
Result<std::string> probe_local_ipv4();
// The stored upload page.
std::string_view upload_page_html();

// The running server. Destroying it stops the server and waits for the uploads in progress.
class PhoneServer {
 public:
  PhoneServer(std::string url, std::string qr_svg, std::string token, std::unique_ptr<detail::HttpListener> http,
              std::thread accept);
  PhoneServer(PhoneServer&&) noexcept;
  PhoneServer& operator=(PhoneServer&&) = delete;
  PhoneServer(const PhoneServer&) = delete;
  ~PhoneServer();

  const std::string& url() const { return url_; }
  const std::string& qr_svg() const { return qr_svg_; }
  const std::string& token() const { return token_; }
  std::uint16_t port() const { return port_; }
  // Closes the port and every connection whose request is still coming in (an upload's body
  // included, answered 400); does not wait for uploads being processed, which answer on their own.
  void stop();
  // Whether an upload is still being read or processed.
  bool uploads_running() const;

 private:
  std::string url_;
  std::string qr_svg_;
  std::string token_;
  std::uint16_t port_;
  std::unique_ptr<detail::HttpListener> http_;
  std::thread accept_;
};

// Where the server listens, how it learns the address it shows, and the least an upload must move.
struct PhoneNetwork {
  std::string bind_host = "0.0.0.0";
  std::function<Result<std::string>()> local_address = probe_local_ipv4;
  std::chrono::milliseconds bind_retry_gap{100};
  UploadFloor upload_floor;
};

// The port and token a previous run saved; used when the port is not 0 and the token not empty.
struct SavedLink {
  std::uint16_t port = 0;
  std::string token;
};

inline constexpr std::string_view kNoNetwork = "이 PC 가 와이파이·네트워크에 연결되어 있지 않습니다";

// Probes the address, binds (the saved port 10 times, then any port), picks the token, makes the
// QR code and starts the accept thread. Errors: kNoNetwork or "창구를 열지 못했습니다: {}".
Result<PhoneServer> open_phone_server(const PhoneNetwork& network, const std::optional<SavedLink>& saved,
                                      UploadHandler handler);

// The feature state: the running server, stopped ones whose uploads still run, how it binds, and
// the recognition gate of the uploads.
struct PhoneInbox {
  std::mutex mutex;
  // Before the servers, so that uploads still running at exit find it until they are done.
  std::counting_semaphore<2> recognitions{2};
  PhoneNetwork network;
  std::optional<PhoneServer> server;
  std::list<PhoneServer> stopped;
};

}  // namespace velmora::phone
