// The command table: every command the page can send, with its arguments in reading order, the
// way it runs and its handler.
#include "app/command_table.hpp"

#include "app/app_commands.hpp"
#include "batch/commands.hpp"
#include "blur/commands.hpp"
#include "camera/commands.hpp"
#include "command/call.hpp"
#include "counter/commands.hpp"
#include "engine/commands.hpp"
#include "ledger/commands.hpp"
#include "ledger/ledger.hpp"
#include "mask/commands.hpp"
#include "mask_doc/commands.hpp"
#include "pdf/commands.hpp"
#include "phone/commands.hpp"
#include "photo/commands.hpp"
#include "pii/pii.hpp"
#include "ready/commands.hpp"
#include "recognize/commands.hpp"
#include "table/commands.hpp"

namespace velmora::app {

// The rows' argument rules, as command/call.hpp declares them.
using command::any_json, command::count, command::count_or_null, command::flag, command::flag_or_null, command::id,
    command::options, command::options_or_sequence, command::path, command::path_list, command::path_or_null, command::raw_bytes, command::record, command::record_or_sequence,
    command::record_or_sequence_or_null, command::records, command::records_or_sequences, command::small_count_or_null,
    command::text, command::text_list, command::text_or_null, command::text_pairs;

namespace {
// The handlers declared in app_commands.hpp all run this way, and so do the rows that stop or
// cancel work begun by a row of another kind. Such a row finds its work by the value the starting
// row was given: photo_stop takes the "id" of photo_run, and batch_cancel the "jobId" of
// batch_start or batch_resume.
constexpr command::RunKind direct = command::RunKind::kDirect;
// Used by the rows that start or resume longer work: batch_start, batch_resume, blur_video_start,
// ipcam_start, phone_start, photo_run, ready_run and watch_start. Each has a direct row as its
// partner for ending the work. Where several pieces of work can be told apart, both rows take the
// same id; phone_start and watch_start take none, and neither do phone_stop and watch_stop. A new
// row of this kind needs a partner as well if the page is to be able to end what it starts.
constexpr command::RunKind worker = command::RunKind::kDirectWorker;
// The kind belongs to the row and does not follow from the prefix of its name: photo_preview and
// ready_preview are tasks while photo_run and ready_run are workers, and pdf_set_password is
// direct while pdf_open is a task. Among the tasks, table_scan has a stop row, table_stop, which
// finds it by "path" because the scan takes no id.
constexpr command::RunKind task = command::RunKind::kTask;
}  // namespace

// A row ties together the name the page sends, the argument rules, the run kind and the handler.
// The handler asks for its arguments again by name, so a name must be the same in both places: the
// row for set_cpu_only declares flag("cpuOnly") and handle_set_cpu_only reads flag("cpuOnly"). A
// path argument can be read as text, as handle_open_path does with "path". start_application
// passes the table to Dispatcher::create once, and a name that has no row here is answered with
// "Command {} not found".
std::vector<command::CommandRow> command_table() {
  // The rows stand in ascending byte order of their names, so a new row has one place and a
  // repeated name would show up beside its twin. The prefix does not always tell the namespace of
  // the handler: pii_scan_folder is in mask, results_save in camera, process_batch in recognize
  // and delete_document_db in ledger. Rules ending in _or_null are for arguments that may be
  // absent; for set_storage_dir the handler turns a null "path" into nullopt. Rules with a
  // template argument name the function that reads the value, followed by the argument's name and
  // a type name.
  return {
      {"analyze_model", {path("modelPath")}, task, engine::handle_analyze_model},
      {"auto_prepare", {}, task, engine::handle_auto_prepare},
      {"batch_cancel", {text("jobId")}, direct, batch::handle_batch_cancel},
      {"batch_discard", {text("jobId")}, direct, batch::handle_batch_discard},
      {"batch_pending", {}, direct, batch::handle_batch_pending},
      {"batch_plan", {path_list("paths")}, task, batch::handle_batch_plan},
      {"batch_resume", {text("jobId")}, worker, batch::handle_batch_resume},
      {"batch_start", {text("jobId"), records<batch::read_batch_item>("items", "BatchItem"), flag("saveDb")}, worker,
       batch::handle_batch_start},
      {"blur_models", {}, direct, blur::handle_blur_models},
      {"blur_save", {record_or_sequence<blur::read_photo>("photo", "Photo"), text_or_null("out")}, task,
       blur::handle_blur_save},
      {"blur_scan", {path("path"), options_or_sequence<blur::read_blur_options>("options", "BlurOptions")}, task,
       blur::handle_blur_scan},
      {"blur_video_start",
       {text("id"), path("path"), options_or_sequence<blur::read_blur_options>("options", "BlurOptions")}, worker,
       blur::handle_blur_video_start},
      {"blur_video_stop", {text("id")}, direct, blur::handle_blur_video_stop},
      {"camera_frame", {raw_bytes()}, task, camera::handle_camera_frame},
      {"camera_start", {}, direct, camera::handle_camera_start},
      {"camera_stop", {}, direct, camera::handle_camera_stop},
      {"cards_export_vcf", {path("outputPath")}, direct, ledger::handle_cards_export_vcf},
      {"count_days", {text("id"), text("from"), text("to")}, direct, counter::handle_count_days},
      {"count_export", {text_pairs("cams"), text("from"), text("to"), path("out")}, direct, counter::handle_count_export},
      {"count_line_get", {text("id")}, direct, counter::handle_count_line_get},
      {"count_line_set", {text("id"), record_or_sequence_or_null<counter::read_line>("line", "Line")},
       direct, counter::handle_count_line_set},
      {"delete_document_db", {id("id")}, direct, ledger::handle_delete_document_db},
      {"einvoice_import", {path_list("paths")}, task, ledger::handle_einvoice_import},
      {"export_csv", {records<batch::read_process_result>("results", "ProcessResult"), path("outputPath")}, direct,
       batch::handle_export_csv},
      {"export_jsonl", {records<batch::read_process_result>("results", "ProcessResult"), path("outputPath")}, direct,
       batch::handle_export_jsonl},
      {"get_document_db", {id("id")}, direct, ledger::handle_get_document_db},
      {"get_system_info", {}, direct, handle_get_system_info},
      {"init_db", {path("dbPath")}, direct, ledger::handle_init_db},
      {"ipcam_addon_status", {}, direct, camera::handle_ipcam_addon_status},
      {"ipcam_install_addon", {path("source")}, direct, camera::handle_ipcam_install_addon},
      {"ipcam_list", {}, direct, camera::handle_ipcam_list},
      {"ipcam_running", {}, direct, camera::handle_ipcam_running},
      {"ipcam_save", {records_or_sequences<camera::read_camera_config>("cameras", "CameraConfig")}, direct,
       camera::handle_ipcam_save},
      {"ipcam_start", {text("id"), text("url"), small_count_or_null("fps")}, worker,
       camera::handle_ipcam_start},
      {"ipcam_stop", {text("id")}, direct, camera::handle_ipcam_stop},
      {"ipcam_stop_all", {}, direct, camera::handle_ipcam_stop_all},
      {"ledger_damaged_count", {}, direct, ledger::handle_ledger_damaged_count},
      {"ledger_delete", {id("id")}, direct, ledger::handle_ledger_delete},
      {"ledger_export_html", {path("outputPath"), text_or_null("title")}, direct, ledger::handle_ledger_export_html},
      {"ledger_export_xlsx", {path("outputPath")}, direct, ledger::handle_ledger_export_xlsx},
      {"ledger_import_xlsx", {path("filePath")}, direct, ledger::handle_ledger_import_xlsx},
      {"ledger_list", {}, direct, ledger::handle_ledger_list},
      {"ledger_publish", {path("dir")}, direct, ledger::handle_ledger_publish},
      {"ledger_save",
       {record<ledger::ledger_record_from_json_value>("record", "LedgerRecord"), path_or_null("sourcePath")}, direct,
       ledger::handle_ledger_save},
      {"list_models", {}, direct, engine::handle_list_models},
      {"load_model", {text("modelId")}, task, engine::handle_load_model},
      {"log_dir", {}, direct, handle_log_dir},
      {"mask_doc_save",
       {path("path"), records_or_sequences<mask_doc::read_doc_span>("spans", "DocSpan"), path_or_null("out")},
       task, mask_doc::handle_mask_doc_save},
      {"mask_doc_scan", {path("path"), options<pii::read_mask_options>("options", "MaskOptions")}, task,
       mask_doc::handle_mask_doc_scan},
      {"mask_save", {record<mask::read_mask_doc>("doc", "MaskDoc"), path_or_null("out")}, task, mask::handle_mask_save},
      {"mask_scan", {path("path"), options<pii::read_mask_options>("options", "MaskOptions")}, task,
       mask::handle_mask_scan},
      {"open_path", {path("path")}, direct, handle_open_path},
      {"open_url", {text("url")}, direct, handle_open_url},
      {"our_biz_no", {}, direct, handle_our_biz_no},
      {"pdf_open", {path("filePath")}, task, pdf::handle_pdf_open},
      {"pdf_render_page", {path("docDir"), count("index")}, task, pdf::handle_pdf_render_page},
      {"pdf_set_password", {path("filePath"), text("password")}, direct, pdf::handle_pdf_set_password},
      {"pdf_to_images", {path("filePath")}, task, pdf::handle_pdf_to_images},
      {"phone_start", {}, worker, phone::handle_phone_start},
      {"phone_stop", {}, direct, phone::handle_phone_stop},
      {"photo_default_out", {}, direct, photo::handle_photo_default_out},
      {"photo_presets", {}, direct, photo::handle_photo_presets},
      {"photo_preview",
       {path("path"), record<photo::read_preset>("preset", "Preset"),
        options<photo::read_photo_options>("options", "PhotoOptions")},
       task, photo::handle_photo_preview},
      {"photo_run",
       {text("id"), path_list("paths"), records<photo::read_preset>("presets", "Preset"),
        options<photo::read_photo_options>("options", "PhotoOptions"), path_or_null("out")},
       worker, photo::handle_photo_run},
      {"photo_stop", {text("id")}, direct, photo::handle_photo_stop},
      {"pii_scan_folder",
       {path("root"), path_or_null("out"), options<pii::read_mask_options>("options", "MaskOptions"),
        flag("aiReady"), flag_or_null("pseudonym")},
       task, mask::handle_pii_scan_folder},
      {"process_batch", {path_list("filePaths")}, task, recognize::handle_process_batch},
      {"process_document", {path("filePath")}, task, recognize::handle_process_document},
      {"read_image_as_data_url", {path("filePath")}, direct, handle_read_image_as_data_url},
      {"ready_default_out", {}, direct, ready::handle_ready_default_out},
      {"ready_list", {path_list("paths")}, direct, ready::handle_ready_list},
      {"ready_preview", {path("path"), options("options", "ReadyOptions")}, task, ready::handle_ready_preview},
      {"ready_run",
       {text("id"), path_list("paths"), options("options", "ReadyOptions"), path_or_null("out")},
       worker, ready::handle_ready_run},
      {"ready_stop", {text("id")}, direct, ready::handle_ready_stop},
      {"refresh_models", {}, direct, engine::handle_refresh_models},
      {"register_user_model_cmd",
       {path("modelPath"), text("category"), text_or_null("modelId"), small_count_or_null("width"),
        small_count_or_null("height"), small_count_or_null("channels")},
       task, engine::handle_register_user_model},
      {"results_dir", {text("kind")}, direct, camera::handle_results_dir},
      {"results_log_counts",
       {text("kind"), text("source"), records<camera::read_count_row>("counts", "CountRow")},
       direct, camera::handle_results_log_counts},
      {"results_save", {text("kind"), text("name"), text("png"), any_json("meta")}, direct,
       camera::handle_results_save},
      {"run_benchmark", {count_or_null("runs")}, task, engine::handle_run_benchmark},
      {"save_result_to_db",
       {text("fileName"), text("domainType"), text("modelId"), flag("isVerified"), text("jsonContent")},
       direct, ledger::handle_save_result_to_db},
      {"search_documents_db", {text("keyword"), small_count_or_null("limit")}, direct,
       ledger::handle_search_documents_db},
      {"set_cpu_only", {flag("cpuOnly")}, direct, handle_set_cpu_only},
      {"set_detect_fine", {flag("on")}, direct, handle_set_detect_fine},
      {"set_our_biz_no", {text("bizNo")}, direct, handle_set_our_biz_no},
      {"set_storage_dir", {path_or_null("path")}, direct, handle_set_storage_dir},
      {"storage_info", {}, direct, handle_storage_info},
      {"table_save",
       {records_or_sequences<table::read_sheet_in>("sheets", "SheetIn"), path("out"), flag("oneSheet"),
        flag("headerOnce")},
       task, table::handle_table_save},
      {"table_scan", {path("path")}, task, table::handle_table_scan},
      {"table_stop", {text("path")}, direct, table::handle_table_stop},
      {"unload_model", {}, direct, engine::handle_unload_model},
      {"watch_start", {path("dir"), path_or_null("publishDir")}, worker, ledger::handle_watch_start},
      {"watch_status", {}, direct, ledger::handle_watch_status},
      {"watch_stop", {}, direct, ledger::handle_watch_stop},
  };
}

}  // namespace velmora::app
