// The history database: init_db of an existing file against Debian's argon2 program (same password,
// salt and parameters; wall time of the whole program), list_records over 10,000 records of two
// items each against bench/anchors/list_records.py (Python's sqlite3, python3-cryptography and json
// doing the same select, open and parse on the same file), and search_documents_db("") over 10,000
// stored results plus 10,000 records. Medians; prints figures and asserts nothing. The peers come
// from bench/anchors/setup_history.
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "db/db.hpp"
#include "ledger/ledger.hpp"
#include "util/crypto.hpp"
#include "util/time.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

// Also handed to the Python script as its round count, so both sides of that comparison repeat
// equally often.
constexpr int kRounds = 7;
constexpr int kRows = 10000;
// Serves both as a key input of the database and as the password piped to argon2, so the two hash
// the same bytes.
const std::string kFingerprint = crypto::sha256_hex("Bench CPU|bench-host");
const fs::path kAnchors = VELMORA_BENCH_ANCHORS;
// Built from `kAnchors`, so it must stay below it: globals in one file are initialised in the
// order they are defined.
const fs::path kDebian = kAnchors / ".debian";
// Printable, so the argon2 program can take the very same salt on its command line.
constexpr char kSalt[] = "history-bench-16";

// Wall time rather than CPU time of this process, because the argon2 work happens in a child
// process. Whatever `f` creates and destroys inside itself is timed too.
double seconds(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs argv with `input` on stdin and stdout into `out`; false when it did not run or failed.
bool run(std::vector<std::string> args, const std::string& input, const fs::path& out,
         const std::vector<std::string>& extra_env = {}) {
  const fs::path in = out.string() + ".in";
  // The temporary stream is flushed and closed at the end of this statement, so the child finds
  // the whole input when it opens the file. A file also avoids feeding a pipe while the child
  // runs.
  std::ofstream(in) << input;
  std::vector<char*> argv;
  // These pointers refer to the strings in `args`, which must not be changed until the spawn is
  // done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text(extra_env);
  // The text is completed before any pointer is taken, since a growing vector moves its strings.
  // Extra entries come first, so glibc's getenv finds them ahead of an inherited variable of the
  // same name.
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  // Truncating means that each run leaves only its own output. Descriptor 2 is not redirected, so
  // the child's error messages still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so `args[0]` has to be a path. It returns the error number
  // itself, with 0 for success.
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // The status is looked at only once waitpid has returned this child; an end by signal or a
  // non-zero exit code both give false.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A missing or empty file gives an empty string, which the caller's sscanf then fails to match.
std::string first_line(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

// Every open in this program has to use the same inputs, because the file's key depends on them.
db::KeyInputs keys() { return db::KeyInputs{kFingerprint, crypto::SecretBytes(std::string(32, 'b'))}; }

// A file whose salt row is kSalt, then opened once so its tables and check row exist.
db::HistoryDb make_file(const fs::path& path) {
  {
    // The inner block closes this connection before open_history_db opens the file. The SQL spells
    // the salt out as a literal, so a change to `kSalt` has to be made here as well.
    auto conn = db::Connection::open(path.string(), 5000);
    if (!conn || !conn->exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
                             "INSERT INTO meta (key, value) VALUES ('kdf_salt', CAST('history-bench-16' AS BLOB));")) {
      std::exit(1);
    }
  }
  auto db = db::open_history_db(path.string(), keys());
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    std::exit(1);
  }
  return std::move(*db);
}

void fill(db::HistoryDb& db) {
  timeutil::SystemClock clock;
  // One transaction spans all the inserts; without it SQLite would commit each statement on its
  // own, and filling would take far longer.
  if (!db.connection().exec("BEGIN")) std::exit(1);
  for (int i = 0; i < kRows; ++i) {
    ledger::LedgerRecord r;
    r.file_name = "scan_" + std::to_string(i) + ".jpg";
    r.fields.doc_type = "세금계산서";
    r.fields.vendor = "가나다상사 " + std::to_string(i % 97);
    r.fields.biz_no = "123-45-67891";
    r.fields.doc_date = "2026-03-04";
    r.fields.supply_amount = 100000 + i;
    r.fields.vat_amount = 10000;
    r.fields.total_amount = 110000 + i;
    r.fields.approval_no = "20260304-" + std::to_string(i);
    r.fields.items = {{"사무용품", 2.0, 25000, 50000}, {"복사지", 10.0, 5000 + i, 50000}};
    if (!ledger::save_record(db, r, clock)) std::exit(1);
    if (!db::insert_document(db, "photo_" + std::to_string(i) + ".jpg", "ocr", "paddle", false,
                             R"({"result_type":"ocr","file_name":"photo.jpg"})")) {
      std::exit(1);
    }
  }
  if (!db.connection().exec("COMMIT")) std::exit(1);
}

}  // namespace

int main() {
  // mkdtemp overwrites the six X characters in place, hence a writable array and not a pointer to
  // a literal.
  char tmpl[] = "/tmp/velmora-history-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  const fs::path file = dir / "history.db";
  db::HistoryDb db = make_file(file);

  std::vector<double> ours;
  for (int i = 0; i < kRounds; ++i) {
    ours.push_back(seconds([&] {
      // The opened database is a temporary, so closing it again falls inside the measured time.
      if (!db::open_history_db(file.string(), keys())) std::exit(1);
    }));
  }
  std::printf("init_db (existing file):  %.1f ms (median of %d)\n", median(ours) * 1e3, kRounds);
  const fs::path argon2 = kDebian / "usr/bin/argon2";
  std::vector<double> theirs;
  // A missing program ends the loop at once and leaves `theirs` empty, which is reported below as
  // not run; a program that is there but fails ends the benchmark.
  for (int i = 0; i < kRounds && fs::exists(argon2); ++i) {
    theirs.push_back(seconds([&] {
      // The ratio means something only while these match the parameters used by open_history_db.
      // `-k` counts KiB, so 19456 is 19 MiB. The password is sent without a newline, which argon2
      // would hash as part of it.
      if (!run({argon2.string(), kSalt, "-id", "-v", "13", "-k", "19456", "-t", "2", "-p", "1", "-l", "32", "-r"},
               kFingerprint, dir / "argon2.txt")) {
        std::exit(1);
      }
    }));
  }
  if (theirs.empty()) {
    std::printf("argon2 program: not run (run bench/anchors/setup_history)\n");
  } else {
    std::printf("argon2 program:           %.1f ms\n", median(theirs) * 1e3);
    std::printf("ratio init_db/argon2:     %.2f (target at most 1.2)\n", median(ours) / median(theirs));
  }

  // Comes after the opening times, so those are taken on a file without records.
  fill(db);
  std::vector<double> listing;
  std::size_t rows = 0;
  for (int i = 0; i < kRounds; ++i) {
    listing.push_back(seconds([&] {
      auto records = ledger::list_records(db);
      if (!records) std::exit(1);
      rows = records->size();
    }));
  }
  std::printf("list_records (%zu records): %.1f ms\n", rows, median(listing) * 1e3);
  const crypto::SecretBytes key = db::db_content_key(db);
  // The script is a separate process and receives the content key as one line of hex on stdin, two
  // digits a byte.
  const std::string key_hex = crypto::to_hex(reinterpret_cast<const std::uint8_t*>(key.view().data()), key.size());
  const fs::path py_out = dir / "python.txt";
  const std::string python_path = "PYTHONPATH=" + (kDebian / "usr/lib/python3/dist-packages").string();
  double python_ms = 0;
  // The output is read only after a successful run. A first line of "ms 80.0" sets `python_ms` to
  // 80; our median is in seconds, so 0.060 becomes 60 and the ratio 0.75.
  if (run({"/usr/bin/python3", (kAnchors / "list_records.py").string(), file.string(), std::to_string(kRounds)},
          key_hex + "\n", py_out, {python_path}) &&
      std::sscanf(first_line(py_out).c_str(), "ms %lf", &python_ms) == 1) {
    std::printf("python list_records:      %s\n", first_line(py_out).c_str());
    std::printf("ratio list_records/python: %.2f (target at most 1.0)\n", median(listing) * 1e3 / python_ms);
  } else {
    std::printf("python list_records: not run (run bench/anchors/setup_history)\n");
  }

  std::vector<double> search;
  for (int i = 0; i < kRounds; ++i) {
    search.push_back(seconds([&] {
      if (!ledger::search_documents_db(db, "", 200)) std::exit(1);
    }));
  }
  std::printf("search_documents_db(\"\") over %d results + %d records: %.1f ms\n", kRows, kRows,
              median(search) * 1e3);
  // `db` is still open here; on Linux its files can be unlinked now and go away for good when it
  // closes at the end of main.
  fs::remove_all(dir);
  return 0;
}
