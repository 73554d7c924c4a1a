// Child processes with the system's own small programs: pipes both ways, what a child inherits,
// stopping one that ignores SIGTERM, and a flood of standard error that must not block anyone.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

using Args = std::vector<std::string>;

ChildProcess start(const std::string& program, const Args& args, SpawnStreams streams) {
  auto child = ChildProcess::spawn(program, args, streams);
  if (!child) ADD_FAILURE() << program << ": " << child.error();
  return std::move(*child);
}

TEST(ChildProcess, RoundTripsBytesThroughItsPipes) {
  ChildProcess cat = start("/bin/cat", {}, {Stream::kPipe, Stream::kPipe, Stream::kNull});
  std::string sent(300'000, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
  // Written on a thread of its own: the child's output pipe fills long before we are done.
  std::thread writer([&] {
    EXPECT_TRUE(cat.write_all(sent));
    cat.close_stdin();
  });
  auto got = cat.read_stdout_to_end();
  writer.join();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, sent);
  EXPECT_EQ(*cat.wait(), 0);
  EXPECT_EQ(*cat.wait(), 0) << "a second wait gives the same status";
}

TEST(ChildProcess, ReadFullStopsAtTheEndOfTheStream) {
  ChildProcess echo = start("/bin/echo", {"-n", "abcde"}, {Stream::kNull, Stream::kPipe, Stream::kNull});
  std::vector<char> buffer(3);
  EXPECT_EQ(*echo.read_full(buffer), 3u);
  EXPECT_EQ(*echo.read_full(buffer), 2u) << "a short last piece";
  EXPECT_EQ(*echo.read_full(buffer), 0u);
  EXPECT_EQ(*echo.wait(), 0);
}

TEST(ChildProcess, ChildrenInheritOnlyTheirOwnStandardStreams) {
  // Another child's pipes are open in this process while the second one starts.
  ChildProcess cat = start("/bin/cat", {}, {Stream::kPipe, Stream::kPipe, Stream::kPipe});
  ChildProcess ls = start("/bin/ls", {"/proc/self/fd"}, {Stream::kNull, Stream::kPipe, Stream::kNull});
  std::istringstream names(*ls.read_stdout_to_end());
  std::set<std::string> fds;
  for (std::string name; names >> name;) fds.insert(name);
  // 3 is the listing's own handle on the folder it reads.
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", "3"}));
  // With no stray copy of its input's write end anywhere, closing ours ends the first child.
  cat.close_stdin();
  EXPECT_EQ(*cat.read_stdout_to_end(), "");
  EXPECT_EQ(*cat.wait(), 0);
}

TEST(ChildProcess, TerminateKillsAChildThatIgnoresSigterm) {
  ChildProcess stubborn =
      start("/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do :; done"}, {Stream::kNull, Stream::kPipe, Stream::kNull});
  std::vector<char> line(6);
  ASSERT_EQ(*stubborn.read_full(line), 6u) << "the trap is set before we signal";
  stubborn.terminate(std::chrono::milliseconds(50));
  EXPECT_EQ(*stubborn.wait(), 128 + SIGKILL);
  stubborn.terminate();  // already reaped: nothing is signalled
  EXPECT_EQ(*stubborn.wait(), 128 + SIGKILL);
}

TEST(ChildProcess, TerminateAfterExitAndWritesToAGoneChildAreHarmless) {
  ChildProcess gone = start("/bin/true", {}, {Stream::kPipe, Stream::kNull, Stream::kNull});
  EXPECT_EQ(*gone.wait(), 0);
  gone.terminate();
  // SIGPIPE is ignored: the write fails instead of ending the test program.
  const auto written = gone.write_all(std::string(1 << 20, 'x'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Broken pipe");
}

TEST(ChildProcess, AProgramThatCannotStartIsTheSystemsText) {
  for (const auto& [program, text] : std::vector<std::pair<std::string, std::string>>{
           {"/nonexistent/ffmpeg", "No such file or directory"}, {"/", "Permission denied"}}) {
    SCOPED_TRACE(program);
    const auto child = ChildProcess::spawn(program, {}, {});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), text);
  }
}

TEST(StderrDrain, MegabytesOfStandardErrorNeitherBlockNorGrowWithoutBound) {
  // 9 MB of lines on standard error, then one last line; standard output stays quiet until then.
  ChildProcess chatty = start("/bin/sh",
                              {"-c", "yes 'noise noise noise' | head -n 500000 >&2; echo 'last line' >&2; echo done"},
                              {Stream::kNull, Stream::kPipe, Stream::kPipe});
  StderrDrain drain(chatty);
  EXPECT_EQ(*chatty.read_stdout_to_end(), "done\n");
  EXPECT_EQ(*chatty.wait(), 0);
  const std::string text = read_ffmpeg_stderr(drain);
  EXPECT_LE(text.size(), 2 * StderrDrain::kKeep);
  EXPECT_TRUE(text.starts_with("noise noise noise\n")) << "the kept part starts at a whole line";
  EXPECT_TRUE(text.ends_with("noise\nlast line\n")) << text.substr(text.size() - std::min<std::size_t>(text.size(), 60));
}

TEST(StderrDrain, TextThatIsNotUtf8ReadsAsEmpty) {
  ChildProcess bad = start("/bin/sh", {"-c", "printf 'bad \\377 byte' >&2"}, {Stream::kNull, Stream::kNull, Stream::kPipe});
  StderrDrain drain(bad);
  EXPECT_EQ(read_ffmpeg_stderr(drain), "");
  ChildProcess good = start("/bin/sh", {"-c", "printf '오류 줄\\n' >&2"}, {Stream::kNull, Stream::kNull, Stream::kPipe});
  StderrDrain good_drain(good);
  EXPECT_EQ(read_ffmpeg_stderr(good_drain), "오류 줄\n");
}

}  // namespace
}  // namespace velmora::platform
