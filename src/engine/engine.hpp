#pragma once
// The engine's one public header for other folders: ONNX sessions and their builder, the model
// registry, model cards and the models folder, loading into the application's slots, the model
// seam (`ModelRunner`, `run_model`), detection, classification, OCR (text boxes, recognition, whole
// pages), deskew, flattening of photographed pages, sharpness, and the benchmark. The runtime's
// own handles (ort_api.hpp, ort_owners.hpp, session_access.hpp) stay inside the folder.
#include "engine/benchmark.hpp"
#include "engine/classify.hpp"
#include "engine/deskew.hpp"
#include "engine/detect_objects.hpp"
#include "engine/detection.hpp"
#include "engine/fill_image.hpp"
#include "engine/flatten.hpp"
#include "engine/model_card.hpp"
#include "engine/model_category.hpp"
#include "engine/model_loader.hpp"
#include "engine/model_registry.hpp"
#include "engine/model_runner.hpp"
#include "engine/model_summary.hpp"
#include "engine/models_dir.hpp"
#include "engine/ocr.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/page_ocr.hpp"
#include "engine/quality.hpp"
#include "engine/records.hpp"
#include "engine/run_model.hpp"
#include "engine/session.hpp"
#include "engine/session_builder.hpp"
#include "engine/engine_state.hpp"
#include "engine/text_detection.hpp"
#include "engine/user_model.hpp"
