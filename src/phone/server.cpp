// The phone server: the token, the QR code, the local address, the routes and the start. The HTTP
// transport is our own (http_listener, http_connection): one event loop reads every head within
// 5 s and 8 KiB and answers all but uploads itself; eight request threads read upload bodies in
// pieces never past the limit, 120 s for one upload and never below a floor rate after a grace,
// two at a time for one peer and the last free one only for a peer that has none; one request per
// connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "phone/http_listener.hpp"
#include "phone/phone.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"
#include "util/threads.hpp"

namespace velmora::phone {

namespace {

constexpr int kSavedPortTries = 10;
constexpr std::size_t kMinSavedToken = 16;
constexpr int kQrMinWidthPx = 220;
constexpr int kQuietZone = 4;

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

}  // namespace

// ---- Token and QR code ---------------------------------------------------------------------------

std::string random_token(std::size_t length) {
  // 33 symbols: bytes below 231 (7 x 33) map evenly, the rest are drawn again.
  constexpr unsigned kAccept = 231;
  std::string out;
  out.reserve(length);
  std::array<unsigned char, 64> pool{};
  while (out.size() < length) {
    if (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1) throw std::runtime_error("RAND_bytes failed");
    for (unsigned char b : pool) {
      if (b >= kAccept) continue;
      out.push_back(kTokenAlphabet[b % kTokenAlphabet.size()]);
      if (out.size() == length) break;
    }
  }
  return out;
}

std::optional<qrcodegen::QrCode> encode_link_qr(std::string_view text) {
  try {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const std::vector<qrcodegen::QrSegment> segments{qrcodegen::QrSegment::makeBytes(bytes)};
    return qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string render_qr_svg(const qrcodegen::QrCode& code) {
  const int modules = code.getSize() + 2 * kQuietZone;
  const int cell = std::max(1, (kQrMinWidthPx + modules - 1) / modules);
  const int size = modules * cell;
  std::string path;
  for (int y = 0; y < code.getSize(); ++y) {
    for (int x = 0; x < code.getSize(); ++x) {
      if (!code.getModule(x, y)) continue;
      path += fmt::format("M{},{}h{}v{}h-{}z", (x + kQuietZone) * cell, (y + kQuietZone) * cell, cell, cell, cell);
    }
  }
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\" "
      "shape-rendering=\"crispEdges\"><rect width=\"{0}\" height=\"{0}\" fill=\"#fff\"/>"
      "<path fill=\"#000\" d=\"{1}\"/></svg>",
      size, path);
}

// ---- Local address -------------------------------------------------------------------------------

namespace {

std::optional<std::string> route_address(const char* target, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, target, &remote.sin_addr);
  std::optional<std::string> found;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET) {
      const std::uint32_t host = ntohl(local.sin_addr.s_addr);
      const bool usable = host != 0 && (host >> 24) != 127;
      std::array<char, INET_ADDRSTRLEN> text{};
      if (usable && ::inet_ntop(AF_INET, &local.sin_addr, text.data(), text.size()) != nullptr) found = text.data();
    }
  }
  ::close(fd);
  return found;
}

}  // namespace

Result<std::string> probe_local_ipv4() {
  if (auto a = route_address("10.255.255.255", 1)) return *a;
  if (auto a = route_address("192.0.2.1", 80)) return *a;
  return fail(std::string(kNoNetwork));
}

// ---- Requests ------------------------------------------------------------------------------------

namespace {

using detail::BodyRead;
using detail::HttpResponse;
using detail::RequestHead;

HttpResponse not_found() { return {404, "text/plain; charset=UTF-8", ""}; }

HttpResponse json_response(int status, const json::Json& value) {
  return {status, std::string(kJsonType), json::dump(value)};
}

HttpResponse error_response(int status, std::string_view text) {
  json::Json body = json::Json::object();
  body["error"] = text;
  body["ok"] = false;
  return json_response(status, body);
}

HttpResponse phone_reply_response(const PhoneReply& reply) { return json_response(200, phone_reply_to_json(reply)); }

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The path up to the first "?" as it came, and whether it is the token's prefix plus `rest`.
bool is_route(std::string_view path, std::string_view token, std::string_view rest) {
  if (path.size() != 1 + token.size() + rest.size() || path.front() != '/') return false;
  if (path.substr(1 + token.size()) != rest) return false;
  return constant_time_equal(path.substr(1, token.size()), token);
}

std::string_view request_path(const RequestHead& head) {
  const std::string_view target = head.target;
  return target.substr(0, target.find('?'));
}

// Routing on the raw path: HEAD, OPTIONS and every method but GET and POST answer 404. An upload
// whose head passes its checks goes on (nullopt) to have its body read.
std::optional<HttpResponse> handle_phone_request(const RequestHead& head, std::string_view token) {
  const std::string_view path = request_path(head);
  if (head.method == "GET") {
    if (is_route(path, token, "") || is_route(path, token, "/")) {
      return HttpResponse{200, "text/html; charset=utf-8", std::string(upload_page_html())};
    }
    if (is_route(path, token, "/ping")) {
      json::Json ok = json::Json::object();
      ok["ok"] = true;
      return json_response(200, ok);
    }
    return not_found();
  }
  if (head.method != "POST" || !is_route(path, token, "/up")) return not_found();
  const std::string_view type = head.header("Content-Type").value_or("");
  if (!head.header("Content-Type") || (!type.starts_with("application/pdf") && !type.starts_with("image/"))) {
    return error_response(415, "사진과 PDF 만 받아요");
  }
  if (const auto declared = head.header("Content-Length")) {
    const std::optional<std::uint64_t> length = detail::parse_content_length(*declared);
    if (!length || *length > kBodyLimit) return error_response(413, "파일이 너무 커요 (20MB 까지)");
  }
  return std::nullopt;
}

// The name the page sent, for the PC to say which file failed; a name that does not decode is left out.
std::string file_name(const RequestHead& head) {
  constexpr std::size_t kLongestName = 255;
  const auto sent = head.header("X-File-Name");
  if (!sent) return {};
  auto name = base64::decode(*sent);
  if (!name || name->size() > kLongestName || !text::is_valid_utf8(*name)) return {};
  return *std::move(name);
}

HttpResponse handle_upload(const RequestHead& head, detail::Connection& conn, const UploadHandler& handler,
                           const UploadFloor& floor) {
  const bool is_pdf = head.header("Content-Type").value_or("").starts_with("application/pdf");
  std::vector<std::uint8_t> body;
  switch (detail::read_body_limited(conn, head, kBodyLimit, body, floor)) {
    case BodyRead::TooLarge: return error_response(413, "파일이 너무 커요 (20MB 까지)");
    case BodyRead::Broken: return error_response(400, "받다가 끊겼어요");
    case BodyRead::Ok: break;
  }
  if (is_pdf && (body.size() <= 3 || std::string_view(reinterpret_cast<const char*>(body.data()), 4) != "%PDF")) {
    return error_response(415, "PDF 파일이 아니에요");
  }
  return phone_reply_response(handler(body, is_pdf, file_name(head)));
}

}  // namespace

// ---- The server ----------------------------------------------------------------------------------

PhoneServer::PhoneServer(std::string url, std::string qr_svg, std::string token,
                         std::unique_ptr<detail::HttpListener> http, std::thread accept)
    : url_(std::move(url)), qr_svg_(std::move(qr_svg)), token_(std::move(token)), port_(http->port()),
      http_(std::move(http)), accept_(std::move(accept)) {}

PhoneServer::PhoneServer(PhoneServer&& other) noexcept
    : url_(std::move(other.url_)), qr_svg_(std::move(other.qr_svg_)), token_(std::move(other.token_)),
      port_(other.port_), http_(std::move(other.http_)), accept_(std::move(other.accept_)) {}

PhoneServer::~PhoneServer() {
  stop();
  http_.reset();
}

void PhoneServer::stop() {
  if (http_) http_->unblock();
  if (accept_.joinable()) accept_.join();
}

bool PhoneServer::uploads_running() const { return http_ && http_->uploads_running(); }

namespace {

std::thread spawn_phone_server(detail::HttpListener& http) {
  return threads::start_thread("phone-accept", [&http] { http.phone_accept_loop(); });
}

struct Bound {
  std::unique_ptr<detail::HttpListener> http;
  bool on_saved_port = false;
};

// The saved port up to 10 times, then any free port.
Result<Bound> bind_phone_server(const PhoneNetwork& network, const std::optional<SavedLink>& saved) {
  if (saved) {
    for (int attempt = 0; attempt < kSavedPortTries; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(network.bind_retry_gap);
      if (auto http = detail::HttpListener::listen(network.bind_host, saved->port)) return Bound{std::move(*http), true};
    }
  }
  auto http = detail::HttpListener::listen(network.bind_host, 0);
  if (!http) return fail(fmt::format("창구를 열지 못했습니다: {}", http.error()));
  return Bound{std::move(*http), false};
}

}  // namespace

Result<PhoneServer> open_phone_server(const PhoneNetwork& network, const std::optional<SavedLink>& saved,
                                      UploadHandler handler) {
  auto address = network.local_address();
  if (!address) return std::move(address).take_error();
  auto bound = bind_phone_server(network, saved);
  if (!bound) return std::move(bound).take_error();
  std::unique_ptr<detail::HttpListener> http = std::move(bound->http);

  const std::uint16_t port = http->port();
  std::string token = bound->on_saved_port && saved->token.size() >= kMinSavedToken ? saved->token : random_token(kTokenLength);
  std::string url = fmt::format("http://{}:{}/{}", *address, port, token);
  const auto code = encode_link_qr(url);
  std::string svg = code ? render_qr_svg(*code) : std::string();
  std::thread accept;
  try {
    http->start_request_threads(detail::Routes{
        [token](const RequestHead& head) { return handle_phone_request(head, token); },
        [handler = std::move(handler), floor = network.upload_floor](const RequestHead& head, detail::Connection& conn) {
          return handle_upload(head, conn, handler, floor);
        }},
        network.upload_floor.fair_share);
    accept = spawn_phone_server(*http);
  } catch (const std::exception& e) {
    return fail(fmt::format("창구를 열지 못했습니다: {}", e.what()));
  }
  return PhoneServer(std::move(url), std::move(svg), std::move(token), std::move(http), std::move(accept));
}

}  // namespace velmora::phone
