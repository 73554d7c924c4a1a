#include "app/setup.hpp"

#include "batch/batch_state.hpp"
#include "blur/blur_state.hpp"
#include "camera/camera_state.hpp"
#include "command/feature_states.hpp"
#include "counter/counter_state.hpp"
#include "db/db.hpp"
#include "engine/engine_state.hpp"
#include "ledger/ledger_state.hpp"
#include "mask_doc/mask_doc_state.hpp"
#include "pdf/pdf_state.hpp"
#include "phone/phone_state.hpp"
#include "photo/photo_state.hpp"
#include "pii/pii_state.hpp"
#include "ready/ready_state.hpp"
#include "table/table_state.hpp"

namespace velmora::app {

// A feature adds its line here when it brings a state.
void add_feature_states(command::FeatureStates& states) {
  // The loaded engine and the run flags. First, so it goes last: every job below may run the model.
  states.add<engine::AppState>();
  // The open history database. Next, so it is closed after the rest: the jobs of the states after it (the
  // batch runs, the folder watch, the phone inbox) write to it.
  states.add<db::HistorySlot>();
  // Next, so it is destroyed after the rest: the jobs of the states after it read names with its model.
  states.add<pii::PiiState>();
  states.add<mask_doc::MaskDocState>();
  states.add<blur::BlurState>();
  states.add<camera::CameraState>();
  states.add<counter::CounterState>();
  states.add<photo::PhotoState>();
  states.add<pdf::PdfState>();
  // After the PDF state: destroyed first, so its runners are stopped before the engine goes.
  states.add<batch::BatchJobs>();
  // Also after the PDF state: its runs read PDFs.
  states.add<ready::ReadyState>();
  states.add<table::TableState>();
  states.add<ledger::LedgerState>();
  states.add<phone::PhoneInbox>();
}

}  // namespace velmora::app
