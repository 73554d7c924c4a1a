#pragma once
// Recognition of one file: one picture (or rendered PDF page) in, one `ProcessResult` out, with the
// loaded model handed in through the engine's model seam. Receipts, statements, tax invoices and
// any model's pictures go through here, from the workspace, the batch, the ledger and the phone.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model_runner.hpp"
#include "image/image.hpp"
#include "records/records.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::recognize {

// The record a file starts from: `result_type` "error", the card's `model_id`, the file's name
// ("unknown" when it has none) and path, size 0 by 0, time 0, every optional field null.
records::ProcessResult new_error_result(const engine::ModelRunner& model, std::string_view path);

// The pipeline proper: reads the file once, decodes it upright and goes on as process_image.
Result<void> process_file(const engine::ModelRunner& model, std::string_view path, records::ProcessResult& result,
                          const timeutil::Clock& clock);
// From the decoded, upright picture of `file` on: uses the file's text layer (OCR cards only) or
// flattens a photographed page and runs the model on the picture, reads the document fields of
// text results and checks the picture for blur. Fills `result` as it goes; what was written before
// a failure stays. `clock` gives the dates the field checks compare against.
Result<void> process_image(const engine::ModelRunner& model, const std::filesystem::path& file, image::Image picture,
                           records::ProcessResult& result, const timeutil::Clock& clock);

// One file's record with its processing time; never fails: a failure, also an unexpected
// exception, is the record's `error` with `result_type` "error". Any thread.
records::ProcessResult process_file_timed(const engine::ModelRunner& model, std::string_view path,
                                 const timeutil::Clock& clock);
// The same for a picture already decoded upright, named by the file it came from.
records::ProcessResult process_image_timed(const engine::ModelRunner& model, const std::filesystem::path& file,
                                  image::Image picture, const timeutil::Clock& clock);

// The blocking bodies of the two recognition commands. The batch runs its files at the same time
// on the data-parallel pool and answers one record per path, in the order of `paths`.
records::ProcessResult process_document_task(const engine::ModelRunner& model, std::string_view path,
                                    const timeutil::Clock& clock);
std::vector<records::ProcessResult> process_batch_task(const engine::ModelRunner& model, std::span<const std::string> paths,
                                              const timeutil::Clock& clock);

// The answers of the two commands once a model is loaded. process_document logs
// "추론 {} → {} ({}ms)" for every file and, for a failed one, "추론: {}" at ERROR, answering the
// error text; process_batch logs nothing and answers the array of records.
Result<json::Json> process_document_reply(const engine::ModelRunner& model, std::string_view path,
                                          const timeutil::Clock& clock);
Result<json::Json> process_batch_reply(const engine::ModelRunner& model, std::span<const std::string> paths,
                                       const timeutil::Clock& clock);

}  // namespace velmora::recognize
