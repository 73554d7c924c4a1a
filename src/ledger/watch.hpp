#pragma once
// The folder watch: a thread that looks into one folder every 2 seconds, takes each file whose size
// held still since the last look, enters it into the ledger (e-tax files through the import,
// pictures and PDFs through the model) and moves it into "처리완료" or "실패". One pass is a plain
// call with everything it reaches passed in, so tests drive passes one by one with a fake clock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/db.hpp"
#include "engine/model_runner.hpp"
#include "ledger/file_records.hpp"
#include "ledger/ledger_state.hpp"
#include "ledger/tax_invoice_import.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::events {
class EventSink;
}

namespace velmora::ledger {

struct LedgerRecord;

inline constexpr std::string_view kWatchMemo = "폴더 감시 자동 등록";
inline constexpr std::string_view kDoneFolder = "처리완료";
inline constexpr std::string_view kFailedFolder = "실패";
inline constexpr std::string_view kWaitingForOcr =
    "OCR 모델이 로드되지 않아 대기 중입니다. 상단에서 OCR 모델을 로드하세요.";
inline constexpr std::string_view kWaitingForDb = "DB 가 연결되지 않아 대기 중입니다. 장부 화면에서 DB 를 연결하세요.";
inline constexpr std::string_view kNothingReadable = "읽을 수 있는 칸이 없어 장부에 넣지 않았습니다";
inline constexpr std::string_view kNotTaxList = "세금계산서 XML·홈택스 목록 엑셀이 아닙니다";

// Everything a pass reaches. The model is null when none is loaded or it is not an OCR model.
struct WatchServices {
  std::function<std::shared_ptr<const engine::ModelRunner>()> model;
  db::HistorySlot& history;
  pdf::PdfEnv pdf;
  std::function<std::optional<std::filesystem::path>()> storage;
  // The e-tax import of the application, as its command runs it.
  TaxInvoiceImportEnv import_env;
  const timeutil::Clock& clock;
  events::EventSink& events;
};

struct WatchFile {
  std::filesystem::path path;
  std::uintmax_t size = 0;
};

// A regular file directly in the folder with one of the nine extensions; links are passed over.
std::optional<WatchFile> scan_watch_file(const std::filesystem::directory_entry& entry);
// How a file is moved without ever replacing another: rename(2) with RENAME_NOREPLACE, or, on a
// file system that does not offer the flag (network and FUSE file systems), a hard link at the new
// name (which fails on a taken name) and then the old name removed.
enum class MoveMethod { kRename, kLink };
// The error is the errno of the failed step (EEXIST for a taken name), 0 on success.
int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                    MoveMethod method = MoveMethod::kRename);

// Moves the file into `sub` beside it; a taken name gets "{stem}_{%Y%m%d_%H%M%S}", then "_2", ...
// The move never replaces a file.
Result<std::filesystem::path> move_to_done(const std::filesystem::path& path, std::string_view sub,
                                           const timeutil::Clock& clock);
// True when the first sheet holds "승인번호" in one of its first 30 rows.
bool is_hometax_list(const std::filesystem::path& path);

// Where a watched folder keeps the files it handled but could not move: a small file of its own in
// `state_dir`, named after the folder's path, so a later watch of the same folder (also a read-only
// one) does not take them again.
std::filesystem::path watch_state_file(const std::filesystem::path& state_dir, const std::filesystem::path& dir);

// The watch thread's memory between passes.
class WatchPass {
 public:
  // Without a state file the files kept back are remembered for this watch only.
  explicit WatchPass(std::filesystem::path dir, std::optional<std::filesystem::path> state_file = std::nullopt);
  // One look into the folder; true when it handled files.
  bool run(const WatchServices& services, SharedWatchStatus& shared);

 private:
  struct FileOutcome {
    bool ok = false;
    std::uint64_t count = 0;  // records entered
    std::string reason;
    std::uint64_t skipped = 0;  // records the ledger held already
  };
  FileOutcome handle_file(const WatchServices& services, const engine::ModelRunner& model,
                          const std::filesystem::path& path);
  void republish(const WatchServices& services, SharedWatchStatus& shared);
  void save_kept() const;

  std::filesystem::path dir_;
  std::optional<std::filesystem::path> state_file_;
  std::map<std::filesystem::path, std::uintmax_t> sizes_;
  // Files handled whose move failed, as (path, size, modification time): never taken twice.
  std::set<std::tuple<std::filesystem::path, std::uintmax_t, std::filesystem::file_time_type>> kept_;
};

}  // namespace velmora::ledger
