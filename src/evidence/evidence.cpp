#include "evidence/evidence.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "util/ascii.hpp"
#include "util/crypto.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace velmora::evidence {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEvidenceFolder = "Velmora 증빙";

using naming::Placement;

// Puts one whole copy at a candidate name unless something is there already. The copy is written
// once under a hidden name and hard-linked to each candidate: link() refuses an existing name, so a
// file is never replaced and never seen half-written. File systems without hard links fall back to
// exclusive creation and writing in place.
class CopyPlacer {
 public:
  CopyPlacer(const fs::path& folder, std::string_view bytes) : bytes_(bytes) {
    // Ends like our other temporary files, so start-up removes one a killed upload left.
    std::string tmpl = (folder / ".velmora-evidence-XXXXXX.vlm-tmp").string();
    files::Fd fd(::mkstemps(tmpl.data(), static_cast<int>(files::kTempEnding.size())));
    if (fd.get() < 0) return;
    // Held while it stands, so no sweep takes it from under the links still to be made.
    if (!files::hold_pending(AT_FDCWD, tmpl.c_str(), fd.get())) return;
    if (!files::write_all_synced(fd.get(), bytes) || ::fchmod(fd.get(), 0644) != 0) {
      ::unlink(tmpl.c_str());
      return;
    }
    staged_ = tmpl;
    held_ = std::move(fd);
  }
  ~CopyPlacer() {
    if (!staged_.empty()) ::unlink(staged_.c_str());
  }
  CopyPlacer(const CopyPlacer&) = delete;
  CopyPlacer& operator=(const CopyPlacer&) = delete;

  Result<Placement> place(const fs::path& candidate) {
    if (!staged_.empty()) {
      if (::link(staged_.c_str(), candidate.c_str()) == 0) return Placement::kPlaced;
      const int err = errno;
      if (err == EEXIST) return Placement::kTaken;
      if (err != EPERM && err != ENOTSUP && err != EXDEV && err != EMLINK) {
        return fail(files::errno_text(err));
      }
      ::unlink(staged_.c_str());
      staged_.clear();
    }
    files::Fd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
      if (errno == EEXIST) return Placement::kTaken;
      return fail(files::errno_text(errno));
    }
    if (auto written = files::write_all_synced(fd.get(), bytes_); !written) {
      ::unlink(candidate.c_str());
      return std::move(written).take_error();
    }
    return Placement::kPlaced;
  }

 private:
  std::string_view bytes_;
  std::string staged_;
  files::Fd held_;  // the staged copy, held (files::hold_pending)
};

}  // namespace

std::optional<fs::path> evidence_root(const Result<fs::path>& storage_root) {
  if (!storage_root) return std::nullopt;
  return *storage_root;
}

std::optional<Digest> file_digest(const fs::path& path) {
  const auto bytes = files::read_all(path);
  if (!bytes) return std::nullopt;
  return crypto::sha256(*bytes);
}

std::string evidence_stem(std::string_view doc_date, std::string_view vendor,
                          std::optional<std::int64_t> total_amount, const timeutil::Clock& clock) {
  const std::string date = doc_date.size() == 10
                               ? std::string(doc_date)
                               : timeutil::format_local(clock.now(), "%Y-%m-%d");
  std::string_view party = text::trim(vendor);
  if (party.empty()) party = "거래처미상";
  std::string stem = fmt::format("{}_{}", date, party);
  if (total_amount) stem += fmt::format("_{}원", *total_amount);
  return naming::sanitize_file_name(stem);
}

Result<fs::path> file_evidence(const fs::path& storage, const fs::path& source,
                               std::string_view doc_date, std::optional<std::string_view> stem,
                               const timeutil::Clock& clock) {
  const std::string month = text::code_point_count(doc_date) >= 7
                                ? naming::sanitize_file_name(
                                      text::first_code_points(text::to_valid_utf8(doc_date), 7))
                                : timeutil::format_local(clock.now(), "%Y-%m");
  // Made and entered through the storage folder, never through a link, and written through the
  // folder held open.
  auto folder = files::Folder::open_below(storage, fs::path(std::string(kEvidenceFolder)) / month);
  if (!folder) {
    return fail(fmt::format("증빙 폴더를 만들 수 없습니다 ({}): {}", (storage / kEvidenceFolder / month).string(),
                            folder.error()));
  }

  const std::string source_name = source.filename().string();
  const bool name_ok = !source_name.empty() && text::is_valid_utf8(source_name);
  // The ending without its full stop; "bin" when there is none or nothing follows the full stop.
  const std::string ending = name_ok ? naming::split_stem_ending(source_name).second : "";
  const std::string ext = text::ascii_lower(ending.size() > 1 ? ending.substr(1) : std::string("bin"));
  std::string base;
  if (stem) {
    // Callers pass evidence_stem(); sanitising again changes nothing there and keeps any other
    // stem inside the folder.
    base = naming::sanitize_file_name(*stem);
  } else {
    const std::string source_stem = name_ok ? source.stem().string() : std::string();
    base = naming::sanitize_file_name(source_stem.empty() ? std::string("증빙") : source_stem);
  }

  const auto bytes = files::read_all(source);
  if (!bytes) return fail(fmt::format("원본을 읽지 못했습니다: {}", source.string()));
  const Digest digest = crypto::sha256(*bytes);

  CopyPlacer placer(folder->reach(""), *bytes);
  const auto filed = naming::place_first_free(
      folder->reach(""), {std::move(base), "." + ext, naming::Suffix::kUnderscore},
      [&](const fs::path& candidate) -> Result<Placement> {
        auto placed = placer.place(candidate);
        if (!placed) return placed;
        // The same content already filed under this name is the answer; anything else moves on.
        if (*placed == Placement::kTaken && file_digest(candidate) == digest) {
          return Placement::kPlaced;
        }
        return placed;
      });
  if (!filed) return fail(fmt::format("증빙 복사 실패: {}", filed.error()));
  return folder->shown(filed->filename().string());
}

}  // namespace velmora::evidence
