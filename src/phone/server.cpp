// The phone server on cpp-httplib. Bounds whatever peers send: eight request threads, 32 accepted
// connections waiting (the accept thread then waits), heads within 8 KiB and reads that time out
// after 5 s, bodies read in pieces up to the limit plus one byte, 120 s for one upload, one
// request per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "phone/phone.hpp"
#include "util/files.hpp"
#include "util/threads.hpp"

namespace velmora::phone {

namespace {

constexpr std::size_t kRequestThreads = 8;
constexpr std::size_t kWaitingConnections = 32;
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kKeepAliveSeconds = 5;
constexpr auto kUploadDeadline = std::chrono::seconds(120);
constexpr int kSavedPortTries = 10;
constexpr std::size_t kMinSavedToken = 16;
constexpr int kQrMinWidthPx = 220;
constexpr int kQuietZone = 4;

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

// Request threads for the server: a fixed pool whose queue holds at most kWaitingConnections;
// the accept thread blocks in enqueue while it is full.
class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool() {
    for (std::size_t i = 0; i < kRequestThreads; ++i) {
      workers_.push_back(threads::start_thread("phone-request", [this] { work(); }));
    }
  }
  ~BoundedPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kWaitingConnections || stopping_; });
    if (stopping_) return;
    queue_.push_back(std::move(fn));
    ready_.notify_one();
  }

  void shutdown() override {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_ && workers_.empty()) return;
      stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& t : workers_) {
      if (t.joinable()) t.join();
    }
    workers_.clear();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      fn();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

void not_found(httplib::Response& res) {
  res.status = 404;
  res.set_content("", "text/plain; charset=UTF-8");
}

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

httplib::Response& json_response(httplib::Response& res, int status, const json::Json& value) {
  res.status = status;
  res.set_content(json::dump(value), std::string(kJsonType));
  return res;
}

void error_response(httplib::Response& res, int status, std::string_view text) {
  json::Json body = json::Json::object();
  body["error"] = text;
  body["ok"] = false;
  json_response(res, status, body);
}

void phone_reply_response(httplib::Response& res, const PhoneReply& reply) {
  json_response(res, 200, phone_reply_to_json(reply));
}

enum class BodyRead { Ok, TooLarge, Broken };

// Reads the body in the library's pieces; stops one byte past `limit` and at the deadline.
BodyRead read_body_limited(const httplib::ContentReader& reader, std::size_t limit, std::vector<std::uint8_t>& body) {
  const auto deadline = std::chrono::steady_clock::now() + kUploadDeadline;
  bool too_large = false;
  bool late = false;
  const bool done = reader([&](const char* data, std::size_t size) {
    if (std::chrono::steady_clock::now() > deadline) {
      late = true;
      return false;
    }
    const std::size_t room = limit + 1 - body.size();
    body.insert(body.end(), data, data + std::min(size, room));
    if (body.size() > limit) {
      too_large = true;
      return false;
    }
    return true;
  });
  if (too_large) return BodyRead::TooLarge;
  if (!done || late) return BodyRead::Broken;
  return BodyRead::Ok;
}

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

std::string_view request_path(const httplib::Request& req) {
  const std::string_view target = req.target;
  return target.substr(0, target.find('?'));
}

void handle_upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                   const UploadHandler& handler) {
  const std::string type = req.get_header_value("Content-Type");
  const bool is_pdf = type.starts_with("application/pdf");
  if (!req.has_header("Content-Type") || (!is_pdf && !type.starts_with("image/"))) {
    return error_response(res, 415, "사진과 PDF 만 받아요");
  }
  if (req.has_header("Content-Length")) {
    const std::string declared = req.get_header_value("Content-Length");
    char* end = nullptr;
    errno = 0;
    const unsigned long long length = std::strtoull(declared.c_str(), &end, 10);
    if (errno != 0 || end == declared.c_str() || length > kBodyLimit) {
      return error_response(res, 413, "파일이 너무 커요 (20MB 까지)");
    }
  }
  std::vector<std::uint8_t> body;
  switch (read_body_limited(reader, kBodyLimit, body)) {
    case BodyRead::TooLarge: return error_response(res, 413, "파일이 너무 커요 (20MB 까지)");
    case BodyRead::Broken: return error_response(res, 400, "받다가 끊겼어요");
    case BodyRead::Ok: break;
  }
  if (is_pdf && (body.size() <= 3 || std::string_view(reinterpret_cast<const char*>(body.data()), 4) != "%PDF")) {
    return error_response(res, 415, "PDF 파일이 아니에요");
  }
  phone_reply_response(res, handler(body, is_pdf));
}

void install_routes(httplib::Server& http, const std::string& token, UploadHandler handler) {
  // All routing is ours: the library would answer HEAD from the GET route and match decoded paths.
  http.set_pre_routing_handler([token](const httplib::Request& req, httplib::Response& res) {
    const std::string_view path = request_path(req);
    if (req.method == "GET") {
      if (is_route(path, token, "") || is_route(path, token, "/")) {
        res.status = 200;
        res.set_content(std::string(upload_page_html()), "text/html; charset=utf-8");
      } else if (is_route(path, token, "/ping")) {
        json::Json ok = json::Json::object();
        ok["ok"] = true;
        json_response(res, 200, ok);
      } else {
        not_found(res);
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST" && is_route(path, token, "/up")) return httplib::Server::HandlerResponse::Unhandled;
    not_found(res);
    return httplib::Server::HandlerResponse::Handled;
  });
  http.Post(".*", [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                 const httplib::ContentReader& reader) {
    handle_upload(req, res, reader, handler);
  });
}

}  // namespace

// ---- The server ----------------------------------------------------------------------------------

PhoneServer::PhoneServer(std::string url, std::string qr_svg, std::string token, std::uint16_t port,
                         std::shared_ptr<httplib::Server> http, std::shared_ptr<std::atomic<bool>> stop,
                         std::thread accept)
    : url_(std::move(url)), qr_svg_(std::move(qr_svg)), token_(std::move(token)), port_(port),
      http_(std::move(http)), stop_(std::move(stop)), accept_(std::move(accept)) {}

PhoneServer::PhoneServer(PhoneServer&& other) noexcept
    : url_(std::move(other.url_)), qr_svg_(std::move(other.qr_svg_)), token_(std::move(other.token_)),
      port_(other.port_), http_(std::move(other.http_)), stop_(std::move(other.stop_)),
      accept_(std::move(other.accept_)) {}

PhoneServer::~PhoneServer() { stop(); }

void PhoneServer::stop() {
  if (stop_) stop_->store(true);
  if (http_) http_->stop();
  if (accept_.joinable()) accept_.join();
}

namespace {

// The accept loop: the library's listen loop, which hands each connection to the bounded pool.
std::thread spawn_phone_server(std::shared_ptr<httplib::Server> http) {
  return threads::start_thread("phone-accept", [http] { http->listen_after_bind(); });
}

}  // namespace

Result<PhoneServer> open_phone_server(const PhoneNetwork& network, const std::optional<SavedLink>& saved,
                                      UploadHandler handler) {
  auto address = network.local_address();
  if (!address) return std::move(address).take_error();

  auto http = std::make_shared<httplib::Server>();
  http->new_task_queue = [] { return new BoundedPool(); };
  http->set_read_timeout(kReadTimeoutSeconds, 0);
  http->set_write_timeout(kReadTimeoutSeconds, 0);
  http->set_keep_alive_timeout(kKeepAliveSeconds);
  // One request per connection: an error answer then ends the connection without reading the
  // body behind it, and no idle connection holds a request thread.
  http->set_keep_alive_max_count(1);
  http->set_payload_max_length(kBodyLimit + 1);
  // The library's default adds SO_REUSEPORT, which would let a second server share the port.
  http->set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  int port = -1;
  bool on_saved_port = false;
  if (saved) {
    for (int attempt = 0; attempt < kSavedPortTries; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(network.bind_retry_gap);
      if (http->bind_to_port(network.bind_host, saved->port)) {
        port = saved->port;
        on_saved_port = true;
        break;
      }
    }
  }
  if (port < 0) {
    port = http->bind_to_any_port(network.bind_host);
    if (port < 0) return fail(fmt::format("창구를 열지 못했습니다: {}", files::errno_text(errno)));
  }
  std::string token = on_saved_port && saved->token.size() >= kMinSavedToken ? saved->token : random_token(kTokenLength);
  std::string url = fmt::format("http://{}:{}/{}", *address, port, token);
  const auto code = encode_link_qr(url);
  std::string svg = code ? render_qr_svg(*code) : std::string();
  install_routes(*http, token, std::move(handler));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread accept;
  try {
    accept = spawn_phone_server(http);
  } catch (const std::exception& e) {
    return fail(fmt::format("창구를 열지 못했습니다: {}", e.what()));
  }
  // stop() only reaches a server that is already listening.
  const auto ready_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!http->is_running() && std::chrono::steady_clock::now() < ready_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return PhoneServer(std::move(url), std::move(svg), std::move(token), static_cast<std::uint16_t>(port),
                     std::move(http), std::move(stop), std::move(accept));
}

}  // namespace velmora::phone
