/*
 * Takes an HTTP/1.x request apart from raw socket bytes and puts an answer together, on
 * non-blocking sockets with a deadline on each wait. The listener's loop gathers bytes until
 * take_request_head cuts a complete head off their front; whatever is left over becomes the
 * pending bytes of a Connection. On a request thread, serve_upload runs the upload route, and
 * read_body_limited takes the body through a BodyStream, which drains those pending bytes before
 * it receives more. The head must therefore be taken first and the leftover handed on, or the body
 * loses its beginning. Framing lines and body data share that one pending buffer, so each reader
 * removes exactly what it used.
 */
#include "phone/http_connection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <limits>
#include <source_location>

#include <fmt/format.h>

#include "util/ascii.hpp"
#include "util/text.hpp"
#include "util/threads.hpp"

namespace velmora::phone::detail {

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;
// A chunk-size line or a trailer line; extensions are allowed, nothing long.
constexpr std::size_t kChunkLineLimit = 1024;
constexpr std::string_view kTextType = "text/plain; charset=UTF-8";

// Milliseconds for poll(), rounded up so that a wait never ends before its deadline.
int wait_ms(SteadyClock::time_point deadline) {
  // With 0.2 ms left this gives 1; rounding down would give 0, which wait_for takes as expired.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  // A deadline already passed becomes 0, because poll() takes a negative timeout as waiting
  // forever.
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits for `events` on `fd`; false when `deadline` passed first or poll failed.
bool wait_for(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    const int ms = wait_ms(deadline);
    if (ms == 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, ms);
    // Also true when poll reports only an error or hang-up; the caller's next recv or send then
    // finds out which.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

// ---- Connection ----------------------------------------------------------------------------------

Connection::Connection(int fd, std::string pending) : fd_(fd), pending_(std::move(pending)), piece_(kReadPiece) {}

Connection::~Connection() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
}

// Tries recv first and polls only when the socket has nothing, so bytes already queued cost no
// extra wait. One call appends a single piece, possibly far less than `max`; callers loop for
// more.
bool Connection::fill(SteadyClock::time_point deadline, std::size_t max) {
  const std::size_t want = std::min(max, piece_.size());
  for (;;) {
    // Tested on every round, so interrupted calls cannot stretch the wait, and an expired deadline
    // fails even if bytes are queued.
    if (SteadyClock::now() >= deadline) return false;
    const ssize_t n = ::recv(fd_, piece_.data(), want, 0);
    if (n > 0) {
      pending_.append(piece_.data(), static_cast<std::size_t>(n));
      return true;
    }
    // Zero means the peer finished sending, or the listener shut the read side to stop this
    // upload.
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (!would_block(errno) || !wait_for(fd_, POLLIN, deadline)) return false;
  }
}

bool Connection::send_all(std::string_view bytes) {
  // Set once for the whole call; partial sends do not move it, and it is consulted only when the
  // socket takes no more.
  const auto deadline = SteadyClock::now() + kReadWait;
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by default
    // ends the process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || !would_block(errno) || !wait_for(fd_, POLLOUT, deadline)) return false;
  }
  return true;
}

// ---- Head ----------------------------------------------------------------------------------------

namespace {

bool is_token(std::string_view s) {
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  const auto token_char = [&](char c) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || kMarks.find(c) != std::string_view::npos;
  };
  return !s.empty() && std::all_of(s.begin(), s.end(), token_char);
}

std::string_view trim_blanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  // A value of blanks only has no first character to keep, and substr with npos would throw.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Just past the first empty line (lines end in CR LF or LF), or npos while it has not come.
std::size_t head_end(std::string_view bytes) {
  // For "GET / HTTP/1.1" and two CR LF pairs, the first newline is at 15 and "\r\n" follows, so
  // the head ends at 18, the full length.
  for (std::size_t nl = bytes.find('\n'); nl != std::string_view::npos; nl = bytes.find('\n', nl + 1)) {
    const std::string_view rest = bytes.substr(nl + 1);
    if (rest.starts_with('\n')) return nl + 2;
    if (rest.starts_with("\r\n")) return nl + 3;
  }
  return std::string_view::npos;
}

// The lines of a head up to its empty line, without their line ends.
std::vector<std::string_view> head_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < head.size()) {
    // The head must end in a newline, as the cut made by head_end does; with npos, `nl + 1` would
    // wrap to 0 and the loop would start over.
    const std::size_t nl = head.find('\n', pos);
    std::string_view line = head.substr(pos, nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

// "METHOD target HTTP/1.x", single spaces.
bool parse_request_line(std::string_view line, RequestHead& head) {
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  // A second blank right after the first leaves the target empty, and a third one ends up in the
  // version; both are refused below.
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  // The cast keeps bytes above 0x7f out of the control range where char is signed.
  const auto control = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; };
  if (!is_token(method) || target.empty() || std::any_of(target.begin(), target.end(), control)) return false;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  head.method = method;
  head.target = target;
  return true;
}

std::optional<RequestHead> parse_head(std::string_view bytes) {
  const std::vector<std::string_view> lines = head_lines(bytes);
  RequestHead head;
  if (lines.empty() || !parse_request_line(lines.front(), head)) return std::nullopt;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    // One bad line refuses the whole head. A blank before the colon or at the line's start is no
    // token character, so "Host : a" and folded lines fail here.
    if (colon == std::string_view::npos || !is_token(lines[i].substr(0, colon))) return std::nullopt;
    head.headers.emplace_back(lines[i].substr(0, colon), trim_blanks(lines[i].substr(colon + 1)));
  }
  return head;
}

}  // namespace

// The view points into this RequestHead, so it must not outlive it or a change to its headers.
std::optional<std::string_view> RequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::ascii_equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

Result<std::optional<RequestHead>, HeadError> take_request_head(std::string& bytes) {
  const std::size_t end = head_end(bytes);
  if (end == std::string_view::npos) {
    // At 8193 bytes without an end, the head can no longer end within the limit. Below that,
    // `bytes` stays untouched for the next call.
    if (bytes.size() > kHeadLimit) return HeadError::TooLarge;
    return std::optional<RequestHead>();
  }
  if (end > kHeadLimit) return HeadError::TooLarge;
  std::optional<RequestHead> head = parse_head(std::string_view(bytes).substr(0, end));
  // parse_head has copied its strings by now, so the source may go. What remains is the start of
  // the body.
  bytes.erase(0, end);
  if (!head) return HeadError::Malformed;
  return head;
}

// ---- Body ----------------------------------------------------------------------------------------

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  // A sign, a blank or an empty value stops here, before the number parser sees it.
  if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
  return text::parse_unsigned_decimal(value);
}

namespace {

// The body's bytes as they arrive: each wait at most kReadWait, all of it within kUploadDeadline,
// and never below the floor rate once its grace has passed.
class BodyStream {
 public:
  // Bytes that came along with the head count as received, so they help the upload meet the floor
  // rate. The clocks start here, not when the connection was accepted.
  BodyStream(Connection& conn, const UploadFloor& floor)
      : conn_(conn), floor_(floor), start_(SteadyClock::now()), deadline_(start_ + kUploadDeadline),
        received_(conn.pending().size()) {}

  // Moves the next `n` bytes into `out`.
  bool take(std::size_t n, std::vector<std::uint8_t>& out) {
    std::string& pending = conn_.pending();
    while (n > 0) {
      // `pending` refers to the buffer that more() fills, so it holds at least one byte after a
      // true return. On failure `out` keeps the part already moved.
      if (pending.empty() && !more()) return false;
      const std::size_t part = std::min(n, pending.size());
      out.insert(out.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(part));
      pending.erase(0, part);
      n -= part;
    }
    return true;
  }

  // The next line without its line end; nullopt when it is longer than `max` or does not come.
  std::optional<std::string> line(std::size_t max) {
    std::string& pending = conn_.pending();
    for (;;) {
      const std::size_t nl = pending.find('\n');
      if (nl != std::string::npos && nl <= max) {
        std::string out = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (out.ends_with('\r')) out.pop_back();
        return out;
      }
      // With exactly `max` bytes and no newline, the next byte may still be the newline, so only a
      // larger buffer gives up.
      if (nl != std::string::npos || pending.size() > max || !more()) return std::nullopt;
    }
  }

 private:
  bool more() {
    const SteadyClock::time_point now = SteadyClock::now();
    const SteadyClock::time_point behind = floor_deadline();
    if (now >= behind) return false;
    const std::size_t before = conn_.pending().size();
    // The nearest of three limits ends the wait: this pause, the whole upload, or the moment the
    // floor is missed.
    if (!conn_.fill(std::min({now + kReadWait, deadline_, behind}), kReadPiece)) return false;
    received_ += conn_.pending().size() - before;
    return true;
  }

  // When the bytes received so far fall below the floor rate, unless more come.
  SteadyClock::time_point floor_deadline() const {
    if (floor_.bytes_per_second == 0) return deadline_;
    // Each byte buys time. At a floor of 1000 bytes per second with a grace of 10 s, 5000 bytes
    // earn 5 s and the grace still rules; 30000 bytes move the limit to 30 s after the start.
    const auto earned = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(static_cast<double>(received_) / static_cast<double>(floor_.bytes_per_second)));
    return start_ + std::max<SteadyClock::duration>(floor_.grace, earned);
  }

  Connection& conn_;
  UploadFloor floor_;
  SteadyClock::time_point start_;
  SteadyClock::time_point deadline_;
  std::size_t received_;
};

// Hex digits, then optional ";" extensions; a size past 64 bits is taken as the largest.
std::optional<std::uint64_t> parse_chunk_size(std::string_view line) {
  // "1A;x=1" leaves "1A", which is 26; without a semicolon the whole line is taken.
  const std::string_view digits = trim_blanks(line.substr(0, line.find(';')));
  if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return std::nullopt;
  std::uint64_t size = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
  // The largest value lets the limit check in read_chunked report TooLarge instead of Broken.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return size;
}

BodyRead read_trailers(BodyStream& in) {
  std::size_t seen = 0;
  for (;;) {
    const std::optional<std::string> line = in.line(kChunkLineLimit);
    if (!line) return BodyRead::Broken;
    if (line->empty()) return BodyRead::Ok;
    // Trailers are read and dropped. Each non-empty line adds to the sum, so an endless run of
    // short ones still stops.
    seen += line->size();
    if (seen > kHeadLimit) return BodyRead::Broken;
  }
}

BodyRead read_chunked(BodyStream& in, std::size_t limit, std::vector<std::uint8_t>& body) {
  for (;;) {
    const std::optional<std::string> size_line = in.line(kChunkLineLimit);
    if (!size_line) return BodyRead::Broken;
    const std::optional<std::uint64_t> size = parse_chunk_size(*size_line);
    if (!size) return BodyRead::Broken;
    if (*size == 0) return read_trailers(in);
    // Subtracting avoids the overflow that adding a huge size could cause, but needs body.size()
    // to be within `limit`, so `body` should come in empty. With a limit of 100 and 60 bytes held,
    // 40 more pass and 41 do not.
    if (*size > limit - body.size()) return BodyRead::TooLarge;
    if (!in.take(static_cast<std::size_t>(*size), body)) return BodyRead::Broken;
    // Only a line end may follow the data; anything else means the size and the data disagree.
    const std::optional<std::string> end = in.line(2);
    if (!end || !end->empty()) return BodyRead::Broken;
  }
}

}  // namespace

BodyRead read_body_limited(Connection& conn, const RequestHead& head, std::size_t limit, std::vector<std::uint8_t>& body,
                           const UploadFloor& floor) {
  // Marks the body read on every way out, exceptions included. The listener cuts slow uploads only
  // while reading_body() is true, so one that is being answered is left alone.
  struct Done {
    Connection& conn;
    ~Done() { conn.mark_body_read(); }
  } done{conn};
  const std::optional<std::string_view> expect = head.header("Expect");
  if (expect && text::ascii_equal_ignoring_case(*expect, "100-continue")) {
    // A client that sent this header may hold its body back until it gets this line, so it goes
    // out before the first read.
    if (!conn.send_all("HTTP/1.1 100 Continue\r\n\r\n")) return BodyRead::Broken;
  }
  BodyStream in(conn, floor);
  if (const std::optional<std::string_view> coding = head.header("Transfer-Encoding")) {
    // The whole value must be "chunked"; a list such as "gzip, chunked" is refused. When this
    // header is present, Content-Length is not looked at.
    if (!text::ascii_equal_ignoring_case(*coding, "chunked")) return BodyRead::Broken;
    // Reserved at once, so growing never holds two copies; pages never written take no memory.
    body.reserve(limit);
    return read_chunked(in, limit, body);
  }
  const std::optional<std::string_view> declared = head.header("Content-Length");
  if (!declared) return BodyRead::Ok;  // a request with neither header has no body
  const std::optional<std::uint64_t> length = parse_content_length(*declared);
  if (!length) return BodyRead::Broken;
  // Checked before reserving, so a huge declared length never leads to a huge allocation, and no
  // body byte is read for it.
  if (*length > limit) return BodyRead::TooLarge;
  body.reserve(static_cast<std::size_t>(*length));
  return in.take(static_cast<std::size_t>(*length), body) ? BodyRead::Ok : BodyRead::Broken;
}

// ---- Answer --------------------------------------------------------------------------------------

namespace {

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    // Only the phrase falls back; the status number is sent as given.
    default: return "Internal Server Error";
  }
}

}  // namespace

HttpResponse empty_response(int status) { return {status, std::string(kTextType), ""}; }

// Content-Length counts the body's bytes. Head and body form one string, so the listener's loop
// can send it piece by piece just as send_all does.
std::string response_bytes(const HttpResponse& response) {
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                     response.status, reason_phrase(response.status), response.content_type, response.body.size(),
                     response.body);
}

// Sends one answer whether the route returns or throws. The connection stays open here; the
// request thread closes it afterwards under the listener's lock.
void serve_upload(Connection& conn, const RequestHead& head, const Routes& routes) {
  HttpResponse response;
  try {
    response = routes.upload(head, conn);
  } catch (...) {
    // The request thread lives on for the next upload.
    threads::log_current_exception("phone-request", std::source_location::current());
    response = empty_response(500);
  }
  (void)conn.send_all(response_bytes(response));
}

}  // namespace velmora::phone::detail
