#include "batch/commands.hpp"

#include "app/dispatcher.hpp"
#include "batch/export.hpp"

namespace velmora::batch {

using json::Json;

namespace {

using Export = Result<std::string> (*)(std::span<const einvoice::ProcessResult>, const std::string&);

Result<Json> export_results(app::Call& call, Export write) {
  auto results = read_process_result_list(call.args().json("results"));
  if (!results) return std::move(results).take_error();
  return app::reply_result(write(*results, call.args().text("outputPath")));
}

}  // namespace

std::optional<std::string> check_process_result(const Json& value) {
  auto read = read_process_result(value);
  if (read) return std::nullopt;
  return read.error();
}

Result<Json> handle_export_jsonl(app::Call& call) { return export_results(call, export_jsonl); }
Result<Json> handle_export_csv(app::Call& call) { return export_results(call, export_csv); }

}  // namespace velmora::batch
