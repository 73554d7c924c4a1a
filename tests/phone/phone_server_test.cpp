// The phone server on 127.0.0.1 with a fake upload handler: routes, checks, limits, the link.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "phone/phone.hpp"
#include "support/loopback_socket.hpp"

namespace velmora::phone {
namespace {

using json::Json;

PhoneNetwork loopback_network() {
  PhoneNetwork network;
  network.bind_host = "127.0.0.1";
  network.local_address = []() -> Result<std::string> { return std::string("192.168.0.7"); };
  network.bind_retry_gap = std::chrono::milliseconds(0);
  return network;
}

// A handler that answers what it received: `vendor` the body size, `doc_date` "pdf" or "picture",
// `name` the file name.
struct Recorder {
  // The test thread is blocked in its own request while the server answers, so the handler runs on
  // another thread and the count has to be atomic.
  std::atomic<int> calls{0};
  UploadHandler handler() {
    // The lambda keeps a pointer to this recorder, which therefore has to outlive the server that
    // holds the handler.
    return [this](std::span<const std::uint8_t> body, bool is_pdf, std::string_view name) {
      ++calls;
      PhoneReply reply;
      reply.name = name;
      reply.ok = true;
      reply.count = 1;
      reply.vendor = std::to_string(body.size());
      reply.doc_date = is_pdf ? "pdf" : "picture";
      return reply;
    };
  }
};

// The order of the members matters. The recorder is built before the server that calls it and
// destroyed after it, and the client is built last because it needs the port the server got.
struct Running {
  Recorder recorder;
  PhoneServer server;
  httplib::Client client;
  explicit Running(std::optional<SavedLink> saved = std::nullopt)
      : server(*open_phone_server(loopback_network(), saved, recorder.handler())), client("127.0.0.1", server.port()) {
    client.set_read_timeout(30, 0);
  }
  // An empty `rest` gives the page's own path, "/" and the token; "/ping" gives "/token/ping".
  std::string route(std::string_view rest) const { return "/" + server.token() + std::string(rest); }
};

// Reads until the server closes or the socket's receive limit passes, then closes `fd`.
std::string read_to_close(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is an orderly close and a negative result is a reset or the receive limit. In each case
    // the bytes read so far are returned, so a failed expectation can print them.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// One raw exchange: sends `request`, reads until the server closes or 10 s pass.
std::string raw_exchange(std::uint16_t port, const std::string& request) {
  // The 10 s limit holds for each receive, so an answer that keeps arriving may take longer in
  // all.
  const int fd = testing::connect_loopback(port, 10);
  // This text has no status line in it, so the caller's checks fail and the cause shows in their
  // output.
  if (fd < 0) return "<connect failed>";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  return read_to_close(fd);
}

// Waits up to `wait` for the server to answer or close; true when nothing came.
bool quiet_for(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  // poll gives 0 on a timeout alone; data, a close by the peer or an error all count as not quiet.
  return ::poll(&p, 1, static_cast<int>(wait.count())) == 0;
}

// Waits up to `wait` for the server to close `fd` without answering; true when it did.
bool closed_within(int fd, std::chrono::milliseconds wait) {
  // Returns at once when something arrives, so the receive below has data, an end of stream or an
  // error waiting and does not block.
  if (quiet_for(fd, wait)) return false;
  char c = 0;
  const ssize_t n = ::recv(fd, &c, 1, 0);
  // A server that closes with unread bytes in its buffer makes TCP send a reset instead of a
  // normal end, so ECONNRESET counts as closed too. A byte received means it answered, which gives
  // false.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

TEST(PhoneServerRoutes, AnswerOnlyTheTokensPageUploadAndPing) {
  Running r;
  struct Case {
    std::string name, method, path;
    int status;
  };
  // As long as a real token, so it is the content and not the length that makes it wrong.
  const std::string bad = "/" + std::string(24, 'a');
  const std::vector<Case> cases = {
      {"page", "GET", r.route(""), 200},
      {"page with slash", "GET", r.route("/"), 200},
      {"ping", "GET", r.route("/ping"), 200},
      {"ping with query", "GET", r.route("/ping?x=1"), 200},
      {"upload by GET", "GET", r.route("/up"), 404},
      {"index file", "GET", r.route("/index.html"), 404},
      {"root", "GET", "/", 404},
      {"wrong token page", "GET", bad, 404},
      {"wrong token ping", "GET", bad + "/ping", 404},
      {"token prefix only", "GET", r.route("").substr(0, 10), 404},
      {"HEAD page", "HEAD", r.route(""), 404},
      {"OPTIONS ping", "OPTIONS", r.route("/ping"), 404},
      {"PUT upload", "PUT", r.route("/up"), 404},
      {"DELETE page", "DELETE", r.route(""), 404},
      {"POST ping", "POST", r.route("/ping"), 404},
      {"POST wrong token", "POST", bad + "/up", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    // An accepted type, so that the 404 comes from the route and not from the check of the type.
    if (c.method == "POST" || c.method == "PUT") req.set_header("Content-Type", "image/jpeg");
    auto res = r.client.send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // An unknown route and a wrong token get the same empty answer, so a caller can't tell from it
    // whether the token was right.
    if (c.status == 404) {
      EXPECT_EQ(res->body, "");
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=UTF-8");
    }
  }
  auto page = r.client.Get(r.route("").c_str());
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<title>영수증 보내기</title>"), std::string::npos);
  EXPECT_NE(page->body.find("lang=\"ko\""), std::string::npos);
  auto ping = r.client.Get(r.route("/ping?x=1").c_str());
  EXPECT_EQ(ping->body, "{\"ok\":true}");
  EXPECT_EQ(ping->get_header_value("Content-Type"), "application/json; charset=utf-8");
  // None of the requests above is a valid upload, so the handler has not run.
  EXPECT_EQ(r.recorder.calls.load(), 0);
}

TEST(PhoneServerUpload, ChecksTypeAndSignatureBeforeTheHandler) {
  Running r;
  struct Case {
    std::string name, type, body;
    int status;
    std::string answer;  // the error object, or the handler's doc_date
  };
  // "Image/jpeg" is refused because the comparison is case-sensitive. For PDFs the four bytes
  // "%PDF" are enough and three are not, and parameters after the type do no harm.
  const std::vector<Case> cases = {
      {"jpeg", "image/jpeg", "jpegbytes", 200, "picture"},
      {"heic passes", "image/heic", "heic", 200, "picture"},
      {"capital I", "Image/jpeg", "x", 415, R"j({"error":"사진과 PDF 만 받아요","ok":false})j"},
      {"text", "text/plain", "x", 415, R"j({"error":"사진과 PDF 만 받아요","ok":false})j"},
      {"pdf of four bytes", "application/pdf", "%PDF", 200, "pdf"},
      {"pdf with parameters", "application/pdf; x=1", "%PDF-1.7", 200, "pdf"},
      {"three bytes", "application/pdf", "%PD", 415, R"j({"error":"PDF 파일이 아니에요","ok":false})j"},
      {"not a pdf", "application/pdf", "<html>", 415, R"j({"error":"PDF 파일이 아니에요","ok":false})j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = r.client.Post(r.route("/up").c_str(), c.body, c.type.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    // Accepted bodies are answered by the recorder: doc_date tells which kind the server took it
    // for and vendor is the size it passed on, "8" for "%PDF-1.7".
    if (c.status == 200) {
      const Json reply = Json::parse(res->body);
      EXPECT_EQ(reply.at("doc_date"), c.answer);
      EXPECT_EQ(reply.at("vendor"), std::to_string(c.body.size()));
    } else {
      EXPECT_EQ(res->body, c.answer);
    }
  }
  // No Content-Type at all.
  const std::string answer = raw_exchange(r.server.port(), "POST " + r.route("/up") +
                                                                " HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx");
  EXPECT_NE(answer.find("HTTP/1.1 415"), std::string::npos) << answer;
  // Two pictures and two PDFs got through; the four refused cases and the raw request did not
  // reach the handler.
  EXPECT_EQ(r.recorder.calls.load(), 4);
}

TEST(PhoneServerUpload, PassesTheFileNameThePageSent) {
  Running r;
  // A name that is missing or can't be decoded costs the upload nothing but its name: the handler
  // still runs and receives an empty one.
  const std::pair<const char*, std::string> cases[] = {
      {"7JiB7IiY7KadIDEuanBn", "영수증 1.jpg"},  // base64 of the UTF-8 name
      {"not base64!", ""},
      {"/w==", ""},  // one byte that is not UTF-8
      {nullptr, ""},
  };
  for (const auto& [sent, name] : cases) {
    SCOPED_TRACE(sent ? sent : "no header");
    httplib::Headers headers;
    if (sent) headers.emplace("X-File-Name", sent);
    auto res = r.client.Post(r.route("/up"), headers, "jpegbytes", "image/jpeg");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body).at("name"), name);
  }
}

TEST(PhoneServerUpload, HoldsTheTwentyMegabyteLimitDeclaredAndChunked) {
  Running r;
  const std::string too_large = R"j({"error":"파일이 너무 커요 (20MB 까지)","ok":false})j";
  // Exactly at the limit, which has to pass; the requests one byte longer below have to fail.
  const std::string exact(kBodyLimit, 'j');
  auto declared = r.client.Post(r.route("/up").c_str(), exact, "image/jpeg");
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->status, 200);
  EXPECT_EQ(Json::parse(declared->body).at("vendor"), std::to_string(kBodyLimit));

  // Declared one byte too long: answered before the body is read, and the connection closed.
  const std::string head = "POST " + r.route("/up") + " HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\n" +
                           "Content-Length: 20971521\r\n\r\n";
  // Just the head is sent. A server that waited for the body would not give this answer, since no
  // body ever comes.
  const std::string over = raw_exchange(r.server.port(), head);
  EXPECT_NE(over.find("HTTP/1.1 413"), std::string::npos) << over;
  EXPECT_NE(over.find(too_large), std::string::npos);

  const auto chunked = [&](std::size_t total) {
    return r.client.Post(
        r.route("/up").c_str(),
        [total, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
          // Pieces of up to 1 MiB: a total of 20971520 bytes takes 20 of them, and one byte more
          // adds a 21st piece of a single byte.
          const std::string piece(std::min<std::size_t>(1 << 20, total - sent), 'c');
          if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
          sent += piece.size();
          // Ends the chunked body; without it the client would go on asking for more.
          if (sent == total) sink.done();
          return true;
        },
        "image/jpeg");
  };
  auto chunked_exact = chunked(kBodyLimit);
  ASSERT_TRUE(chunked_exact);
  EXPECT_EQ(chunked_exact->status, 200);
  auto chunked_over = chunked(kBodyLimit + 1);
  if (chunked_over) {  // the server may close before the client has sent all of it
    EXPECT_EQ(chunked_over->status, 413);
    EXPECT_EQ(chunked_over->body, too_large);
  }
  // The two uploads of exactly the limit were handled; the two above it were refused before the
  // handler.
  EXPECT_EQ(r.recorder.calls.load(), 2);
}

TEST(PhoneServerHead, ClosesAHeadStillTricklingFiveSecondsAfterConnecting) {
  Running r;
  // There is no blank line at the end, so the head stays incomplete even after its last byte.
  const std::string head = "GET " + r.route("/ping") + " HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  const auto started = std::chrono::steady_clock::now();
  const int fd = testing::connect_loopback(r.server.port(), 10);
  ASSERT_GE(fd, 0);
  // A byte every 1.5 s: no single read waits long, but the head never ends. Closed while it still
  // trickles, so the trickle did not keep it; never before its five seconds.
  bool closed = false;
  // Bytes go out at about 0, 1.5, 3 and 4.5 s, so a close at five seconds is noticed during the
  // fourth wait. The length of the head bounds the loop if the server never closes.
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    (void)::send(fd, &head[i], 1, MSG_NOSIGNAL);
    closed = closed_within(fd, std::chrono::milliseconds(1500));
  }
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(fd);
  EXPECT_TRUE(closed);
  // The clock was started before connecting, so the time measured here can't be shorter than the
  // server's own wait.
  EXPECT_GE(took, std::chrono::seconds(5));
  // Other connections are still served after the slow one was dropped.
  EXPECT_EQ(r.client.Get(r.route("/ping").c_str())->status, 200);
}

TEST(PhoneServerHead, AnswersAHeadSentInPiecesWithinTheDeadline) {
  Running r;
  const std::string head = "GET " + r.route("/ping") + " HTTP/1.1\r\nHost: x\r\n\r\n";
  const int fd = testing::connect_loopback(r.server.port(), 10);
  ASSERT_GE(fd, 0);
  // Integer division may leave a remainder, which goes into the last piece: a head of 56 bytes is
  // sent as 18, 18 and 20.
  const std::size_t third = head.size() / 3;
  (void)::send(fd, head.data(), third, MSG_NOSIGNAL);
  // An incomplete head must get no answer. The two pauses add up to 1.8 s, well inside the five
  // seconds the server allows.
  EXPECT_TRUE(quiet_for(fd, std::chrono::milliseconds(900)));
  (void)::send(fd, head.data() + third, third, MSG_NOSIGNAL);
  EXPECT_TRUE(quiet_for(fd, std::chrono::milliseconds(900)));
  (void)::send(fd, head.data() + 2 * third, head.size() - 2 * third, MSG_NOSIGNAL);
  // Also closes `fd`, so the test must not close it again.
  const std::string answer = read_to_close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n{\"ok\":true}")) << answer;
}

TEST(PhoneServerWire, ReadsHeadsAndBodiesAsBrowsersAndToolsSendThem) {
  Running r;
  const std::string ping = "GET " + r.route("/ping") + " HTTP/1.1\r\n";
  const std::string up = "POST " + r.route("/up") + " HTTP/1.1\r\nContent-Type: image/jpeg\r\n";
  // A ping head padded with one header to `size` bytes in all.
  const auto padded = [&](std::size_t size) {
    // Everything but the padding, so that the sizes add up: with 56 bytes here, a head of 8192
    // gets 8136 letters.
    const std::string fixed = ping + "X-Pad: \r\n\r\n";
    return ping + "X-Pad: " + std::string(size - fixed.size(), 'p') + "\r\n\r\n";
  };
  struct Case {
    // An empty answer_part is found at position 0 of any answer, so those cases check just the
    // start and the Connection header.
    std::string name, request, answer_start, answer_part;
  };
  // The chunked body has pieces of 3 and 2 bytes, hence vendor "5"; its extension and trailer are
  // not counted. Chunk sizes are hexadecimal: 1400001 is 20971521, one byte over the limit, and is
  // refused from the size line alone. A length that is no number gets the same 413 as one too
  // large. The body that stops is answered after five seconds, before the 10 s limit of
  // raw_exchange runs out.
  const std::vector<Case> cases = {
      {"bare line feeds", "GET " + r.route("/ping") + " HTTP/1.0\nHost: x\n\n", "HTTP/1.1 200 OK", "{\"ok\":true}"},
      {"head of exactly 8 KiB", padded(8192), "HTTP/1.1 200 OK", "{\"ok\":true}"},
      {"head one byte over", padded(8193), "HTTP/1.1 431 ", ""},
      {"method of no route", "BREW " + r.route("") + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
      {"other version", "GET " + r.route("/ping") + " HTTP/2.0\r\n\r\n", "HTTP/1.1 400 ", ""},
      {"header without colon", ping + "Host x\r\n\r\n", "HTTP/1.1 400 ", ""},
      {"folded header", ping + "Host: x\r\n y\r\n\r\n", "HTTP/1.1 400 ", ""},
      {"chunked with extension and trailer", up + "Transfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nX-Sum: 1\r\n\r\n",
       "HTTP/1.1 200 OK", "\"vendor\":\"5\""},
      {"chunk declared past the limit", up + "Transfer-Encoding: chunked\r\n\r\n1400001\r\n", "HTTP/1.1 413 ",
       "파일이 너무 커요 (20MB 까지)"},
      {"bad chunk size", up + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 ", "받다가 끊겼어요"},
      {"other transfer coding", up + "Transfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 400 ", "받다가 끊겼어요"},
      {"body that stops coming for 5 s", up + "Content-Length: 10\r\n\r\nabc", "HTTP/1.1 400 ", "받다가 끊겼어요"},
      {"length that is no number", up + "Content-Length: 12abc\r\n\r\n", "HTTP/1.1 413 ", "파일이 너무 커요 (20MB 까지)"},
      {"no length: no body", up + "\r\n", "HTTP/1.1 200 OK", "\"vendor\":\"0\""},
      {"expect 100-continue", up + "Expect: 100-continue\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK", "\"vendor\":\"3\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = raw_exchange(r.server.port(), c.request);
    EXPECT_TRUE(answer.starts_with(c.answer_start)) << answer;
    EXPECT_NE(answer.find(c.answer_part), std::string::npos) << answer;
    // Every answer announces the close, which is what lets raw_exchange read until the end of the
    // stream.
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
  }
  // The handled ones are the chunked upload, the one without a length and the one with Expect.
  EXPECT_EQ(r.recorder.calls.load(), 3);
}

TEST(PhoneServerLink, ReusesTheSavedPortAndTokenAfterARestart) {
  std::uint16_t port = 0;
  std::string token;
  {
    Running first;
    port = first.server.port();
    token = first.server.token();
    EXPECT_EQ(first.server.url(), "http://192.168.0.7:" + std::to_string(port) + "/" + token);
    // The port has to be free again before `again` can take it below.
    first.server.stop();
    // Stopped: nothing listens on the port any more.
    httplib::Client probe("127.0.0.1", port);
    probe.set_connection_timeout(1, 0);
    EXPECT_FALSE(probe.Get("/"));
  }
  Running again(SavedLink{port, token});
  EXPECT_EQ(again.server.port(), port);
  EXPECT_EQ(again.server.token(), token);
  EXPECT_EQ(again.client.Get(again.route("/ping").c_str())->status, 200);

  // A saved token shorter than 16 characters is replaced; a taken port gives another one.
  Running short_token(SavedLink{0, "short"});
  // The saved "short" has five characters, so a new token of full length is drawn.
  EXPECT_EQ(short_token.server.token().size(), kTokenLength);
  // `again` is still running and holds this port.
  Running clash(SavedLink{port, token});
  EXPECT_NE(clash.server.port(), port);
  // The token changes together with the port, so the old link is not half kept.
  EXPECT_NE(clash.server.token(), token);
}

TEST(PhoneServerLink, NoAddressFailsWithTheNetworkText) {
  PhoneNetwork network = loopback_network();
  network.local_address = []() -> Result<std::string> { return fail(std::string(kNoNetwork)); };
  Recorder recorder;
  auto opened = open_phone_server(network, std::nullopt, recorder.handler());
  ASSERT_FALSE(opened);
  // Spelled out instead of using kNoNetwork, so that a change to the constant shows up here.
  EXPECT_EQ(opened.error(), "이 PC 가 와이파이·네트워크에 연결되어 있지 않습니다");
}

TEST(PhoneToken, DrawsUniformlyFromTheThirtyThreeCharacters) {
  EXPECT_EQ(kTokenAlphabet.size(), 33u);
  std::map<char, std::size_t> counts;
  // With 24 characters a token this gives 48000 characters, about 1455 for each of the 33.
  constexpr std::size_t kDraws = 2000;
  for (std::size_t i = 0; i < kDraws; ++i) {
    const std::string token = random_token(kTokenLength);
    ASSERT_EQ(token.size(), kTokenLength);
    for (char c : token) {
      ASSERT_NE(kTokenAlphabet.find(c), std::string_view::npos) << c;
      ++counts[c];
    }
  }
  // Has to come before the loop below, where counts[c] would insert a zero for a character that
  // was never drawn.
  EXPECT_EQ(counts.size(), 33u);
  const double expected = static_cast<double>(kDraws * kTokenLength) / 33.0;
  double chi2 = 0;
  for (char c : kTokenAlphabet) {
    const double d = static_cast<double>(counts[c]) - expected;
    // Pearson's statistic: the squared deviations, each divided by the expected count. Taking a
    // random byte modulo 33 would favour 25 of the characters (8 chances in 256 against 7) and add
    // about 147, far over the bound.
    chi2 += d * d / expected;
  }
  // 32 degrees of freedom: 70 is far beyond the 0.9999 quantile (about 66).
  EXPECT_LT(chi2, 70.0);
}

TEST(PhoneQr, DrawsOneSquarePerDarkModuleAtLeast220PixelsWide) {
  const std::string url = "http://192.168.0.7:51234/abcdefghijkmnopqrstuvwxy";
  const auto code = encode_link_qr(url);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->getErrorCorrectionLevel(), qrcodegen::QrCode::Ecc::MEDIUM);
  const std::string svg = render_qr_svg(*code);
  // Four empty modules on each side form the quiet zone a scanner needs.
  const int modules = code->getSize() + 8;
  // Rounds up, so the picture can't fall below 220 pixels. For 33 modules: 41 with the margin,
  // (220 + 40) / 41 = 6 pixels a cell, 246 in all.
  const int cell = (220 + modules - 1) / modules;
  const int size = modules * cell;
  EXPECT_GE(size, 220);
  EXPECT_TRUE(svg.starts_with("<?xml"));
  const std::string dims = "width=\"" + std::to_string(size) + "\" height=\"" + std::to_string(size) + "\" viewBox=\"0 0 " +
                           std::to_string(size) + " " + std::to_string(size) + "\"";
  EXPECT_NE(svg.find(dims), std::string::npos) << svg.substr(0, 300);
  EXPECT_NE(svg.find("shape-rendering=\"crispEdges\""), std::string::npos);

  std::set<std::pair<int, int>> drawn;
  // The regex is a named variable because the iterator keeps a pointer to it.
  const std::regex square("M(\\d+),(\\d+)h" + std::to_string(cell));
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), square); it != std::sregex_iterator(); ++it) {
    // Turns pixels back into module coordinates: with cells of 6 pixels, M24,30 is 4,5 with the
    // margin and 0,1 without it.
    drawn.insert({std::stoi((*it)[1]) / cell - 4, std::stoi((*it)[2]) / cell - 4});
  }
  std::set<std::pair<int, int>> dark;
  for (int y = 0; y < code->getSize(); ++y) {
    for (int x = 0; x < code->getSize(); ++x) {
      if (code->getModule(x, y)) dark.insert({x, y});
    }
  }
  // Equal sets mean that no dark module is missing and no light one is drawn.
  EXPECT_EQ(drawn, dark);
}

}  // namespace
}  // namespace velmora::phone
