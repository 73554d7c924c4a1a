#include "blur/video_mosaic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "blur/faces.hpp"
#include "blur/people_plates.hpp"
#include "blur/spot_track.hpp"
#include "blur/video_plan.hpp"
#include "image/image.hpp"
#include "platform/process.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::blur {

namespace fs = std::filesystem;
using platform::ChildProcess;
using platform::SpawnStreams;
using platform::Stream;

namespace {

constexpr std::string_view kStopped = "멈춤";
constexpr std::string_view kNoFrame =
    "영상을 풀지 못했어요 (지원하지 않는 형식일 수 있어요 — MP4 로 바꿔 다시 해 보세요)";
constexpr auto kProgressEvery = std::chrono::milliseconds(300);
constexpr std::size_t kSearchEvery = 3;  // faces, people and plates are searched on every third frame
// People and the cars whose plates are read are large in a frame: the object detector sees a frame
// within 480 px a side (a 1280 x 720 frame at 480 x 288, some half the pixels of its card's 640),
// where a person 40 px tall in the frame is still 15 px. The plates are read on the frame itself.
constexpr std::uint32_t kFrameDetectorSide = 480;

using Clock = std::chrono::steady_clock;

Error run_failed(const Error& e) { return fail(fmt::format("ffmpeg 실행 실패: {}", e.message)); }

// The last line of `text` that is not blank, trimmed; empty when there is none.
std::string last_line(std::string_view text) {
  const auto lines = text::split_lines(text);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::string_view trimmed = text::trim(*line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

Result<VideoFacts> probe(const VideoJob& job) {
  // ffmpeg would wait on a pipe for ever, holding the job.
  if (auto refused = files::refuse_irregular(job.input)) return fail(std::move(*refused));
  auto child = ChildProcess::spawn(job.ffmpeg, probe_arguments(job.input), {Stream::kNull, Stream::kNull, Stream::kPipe});
  if (!child) return run_failed(std::move(child).take_error());
  platform::StderrDrain drain(*child);
  (void)child->wait();  // only the text counts
  return parse_probe(text::to_valid_utf8(drain.finish()));
}

std::string encoder_list(const fs::path& ffmpeg) {
  auto child = ChildProcess::spawn(ffmpeg, std::vector<std::string>{"-hide_banner", "-encoders"},
                                   {Stream::kNull, Stream::kPipe, Stream::kNull});
  if (!child) return {};
  auto out = child->read_stdout_to_end();
  (void)child->wait();
  return out ? text::to_valid_utf8(*out) : std::string();
}

struct FramesOutcome {
  Result<void> result;
  std::uint64_t frames = 0;
};

// The frame loop: every third frame is searched for faces, people and plates. Frames wait for the
// next search: those between two searches get their spots moved along from one search to the next,
// and a searched frame gets also what the next search found that it did not. Frame n is held in
// slot n % kSlots until it is written.
class FrameLoop {
 public:
  FrameLoop(const VideoJob& job, const VideoFacts& facts, ChildProcess& decoder, ChildProcess& encoder,
            events::EventSink& sink)
      : job_(job), facts_(facts), decoder_(decoder), encoder_(encoder), sink_(sink) {}

  FramesOutcome run() {
    FramesOutcome outcome;
    outcome.result = frames();
    outcome.frames = written_;
    return outcome;
  }

 private:
  static constexpr std::size_t kSlots = kSearchEvery + 1;

  Result<void> frames() {
    std::uint64_t n = 0;
    for (;; ++n) {
      if (job_.stop->load()) return fail(std::string(kStopped));
      const std::size_t slot = n % kSlots;
      if (pool_.size() <= slot) {
        // The image core refuses sizes whose bytes overflow or pass its memory cap.
        auto made = image::Image::create(facts_.width, facts_.height, image::PixelFormat::Rgb8);
        if (!made) return fail("프레임 크기 오류");
        pool_.push_back(std::move(*made));
      }
      image::Image& frame = pool_[slot];
      auto got = decoder_.read_full(std::span<char>(reinterpret_cast<char*>(frame.data()), frame.pixels().size()));
      if (!got) return std::move(got).take_error();
      if (*got < frame.pixels().size()) break;  // the end, maybe inside a dropped last frame
      if (n % kSearchEvery != 0) continue;
      if (auto searched = search_and_write(n); !searched) return searched;
    }
    if (n == 0) return {};
    // The frames after the last search: the last of them is searched too.
    const std::uint64_t last = n - 1;
    if (last != searched_) {
      if (auto searched = search_and_write(last); !searched) return searched;
    }
    return write(searched_, spots_at_search(before_held_, last_found_, {}, earlier_));
  }

  // Searches frame n, then writes the searched frame held before it and the frames between.
  Result<void> search_and_write(std::uint64_t n) {
    auto found = search(pool_[n % kSlots]);
    if (!found) return std::move(found).take_error();
    if (n > 0) {
      if (auto w = write(searched_, spots_at_search(before_held_, last_found_, *found, earlier_)); !w) return w;
      const auto gap = static_cast<float>(n - searched_);
      for (std::uint64_t i = searched_ + 1; i < n; ++i) {
        const float t = static_cast<float>(i - searched_) / gap;
        if (auto w = write(i, spots_between(last_found_, *found, t, before_held_)); !w) return w;
      }
    }
    earlier_ = std::move(before_held_);
    before_held_ = std::move(last_found_);
    last_found_ = std::move(*found);
    searched_ = n;
    return {};
  }

  Result<std::vector<Spot>> search(const image::Image& frame) {
    std::vector<Spot> spots;
    if (job_.options.faces) {
      auto faces = detect_faces(*job_.engines->face, frame.view(),
                                face_plan(frame.width(), frame.height(), FaceSearch::kVideoFrame, job_.engines->face->kind));
      if (!faces) return fail(faces.error().display());
      spots = std::move(*faces);
    }
    const bool fine = job_.fine_detection != nullptr && job_.fine_detection->load();
    auto others = detect_people_plates(*job_.engines, frame.view(), job_.options.plates, job_.options.people, fine,
                                       kFrameDetectorSide);
    if (!others) return fail(others.error().display());
    spots.insert(spots.end(), others->begin(), others->end());
    return spots;
  }

  Result<void> write(std::uint64_t n, const std::vector<Spot>& spots) {
    image::Image& frame = pool_[n % kSlots];
    apply_mosaic(frame, spots);
    if (job_.on_frame) job_.on_frame(written_, spots);
    auto written = encoder_.write_all(
        std::string_view(reinterpret_cast<const char*>(frame.data()), frame.pixels().size()));
    if (!written) return fail(fmt::format("영상 쓰기 실패: {}", written.error()));
    ++written_;
    const auto now = Clock::now();
    if (now - last_progress_ >= kProgressEvery) {
      last_progress_ = now;
      emit_blur_progress(sink_, {job_.id, "running", written_, std::max(facts_.total, written_), std::nullopt,
                                 std::nullopt});
    }
    return {};
  }

  const VideoJob& job_;
  const VideoFacts& facts_;
  ChildProcess& decoder_;
  ChildProcess& encoder_;
  events::EventSink& sink_;
  std::vector<image::Image> pool_;  // the frames waiting to be written
  std::uint64_t searched_ = 0;      // the last searched frame, held until the next search
  std::vector<Spot> last_found_;    // what its search found
  std::vector<Spot> before_held_;   // what the search before it found
  std::vector<Spot> earlier_;       // and the one before that
  std::uint64_t written_ = 0;
  Clock::time_point last_progress_ = Clock::now() - std::chrono::seconds(1);
};

FramesOutcome video_mosaic_frames(const VideoJob& job, const VideoFacts& facts, ChildProcess& decoder,
                                  ChildProcess& encoder, events::EventSink& sink) {
  return FrameLoop(job, facts, decoder, encoder, sink).run();
}

// Whether the hidden name in the folder held open still leads to the file the encoder wrote.
bool pending_is_ours(const VideoOutput& out) {
  struct stat named {};
  struct stat ours {};
  return ::fstatat(out.folder.fd(), out.pending_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(out.pending->get(), &ours) == 0 && S_ISREG(named.st_mode) && named.st_dev == ours.st_dev &&
         named.st_ino == ours.st_ino;
}

void remove_pending(const VideoOutput& out) {
  if (pending_is_ours(out)) ::unlinkat(out.folder.fd(), out.pending_name.c_str(), 0);
}

// The job from the probe to the renamed output; the error is the final event's text.
Result<void> run_video_job(const VideoJob& job, events::EventSink& sink) {
  auto facts = probe(job);
  if (!facts) return std::move(facts).take_error();

  auto decoder = ChildProcess::spawn(job.ffmpeg, decoder_arguments(job.input, *facts),
                                     {Stream::kNull, Stream::kPipe, Stream::kNull});
  if (!decoder) return run_failed(std::move(decoder).take_error());
  // ffmpeg writes the pending file through the descriptor it inherits, never by its name.
  const fs::path inherited = fmt::format("/dev/fd/{}", platform::kInheritedFd);
  const auto codec = codec_arguments(encoder_list(job.ffmpeg), *facts);
  auto encoder =
      ChildProcess::spawn(job.ffmpeg, encoder_arguments(job.input, *facts, job.options.keep_audio, codec, inherited),
                          {Stream::kPipe, Stream::kNull, Stream::kPipe, job.output.pending->get()});
  if (!encoder) return run_failed(std::move(encoder).take_error());
  if (!decoder->has_stdout()) return fail("ffmpeg 출력 없음");
  if (!encoder->has_stdin()) return fail("ffmpeg 입력 없음");
  // Drained while frames are written: a full error pipe would stop the encoder, and us with it.
  platform::StderrDrain encoder_errors(*encoder);

  FramesOutcome loop = video_mosaic_frames(job, *facts, *decoder, *encoder, sink);

  encoder->close_stdin();
  decoder->terminate();
  if (loop.result && loop.frames == 0) loop.result = fail(std::string(kNoFrame));
  (void)decoder->wait();
  const auto exit_code = encoder->wait();
  if (!exit_code) return fail(exit_code.error());
  if (!loop.result) {
    const std::string& error = loop.result.error();
    const std::string line = last_line(platform::read_ffmpeg_stderr(encoder_errors));
    if (error == kStopped || line.empty()) return fail(error);
    return fail(fmt::format("{} — {}", error, line));
  }
  if (*exit_code != 0) {
    const std::string line = last_line(platform::read_ffmpeg_stderr(encoder_errors));
    return fail(fmt::format("영상 만들기 실패: {}", line));
  }
  // The finished video takes its name only now; the name was kept free while it was made. The
  // hidden name must still lead to the file written.
  const VideoOutput& out = job.output;
  if (!pending_is_ours(out)) return fail("영상 쓰기 실패: 임시 파일이 바뀌었어요");
  if (::renameat(out.folder.fd(), out.pending_name.c_str(), out.folder.fd(), out.name.c_str()) != 0) {
    return fail(fmt::format("저장하지 못했어요: {}", files::errno_text(errno)));
  }
  return {};
}

}  // namespace

json::Json blur_progress_json(const BlurProgress& progress) {
  json::Json j = json::Json::object();
  j["id"] = progress.id;
  j["state"] = progress.state;
  j["done"] = progress.done;
  j["total"] = progress.total;
  j["out"] = progress.out ? json::Json(*progress.out) : json::Json(nullptr);
  j["error"] = progress.error ? json::Json(*progress.error) : json::Json(nullptr);
  return j;
}

void emit_blur_progress(events::EventSink& sink, const BlurProgress& progress) {
  sink.emit(kBlurProgressEvent, blur_progress_json(progress));
}

void video_mosaic_worker(const VideoJob& job, events::EventSink& sink) {
  const Result<void> result = run_video_job(job, sink);
  if (result) {
    const std::string shown = job.output.path().string();
    logging::log_line("INFO", logging::format_capped("영상 모자이크 저장: {}", shown));
    emit_blur_progress(sink, {job.id, "done", 0, 0, shown, std::nullopt});
    return;
  }
  // Nothing half-made stays behind, nor the reservation of the name.
  remove_pending(job.output);
  if (result.error() == kStopped) {
    emit_blur_progress(sink, {job.id, "stopped", 0, 0, std::nullopt, std::nullopt});
    return;
  }
  logging::log_line("ERROR", logging::format_capped("영상 모자이크 실패: {}", result.error()));
  emit_blur_progress(sink, {job.id, "error", 0, 0, std::nullopt, result.error()});
}

}  // namespace velmora::blur
