#pragma once
// Photo fitting: marketplace presets and the user's options (preset.hpp), the cut-out step in those
// options (cut_out_photo.hpp), fitting one decoded photo to one preset with its encoding
// (apply_preset.hpp), the pure geometry behind it (geometry.hpp), the photos decoded for it
// (photo_load.hpp), the photos a run finds and the names it writes (photo_files.hpp), and the preview
// and the batch run (photo_run.hpp; the preview is in photo_preview.cpp). The command handlers are
// in commands.hpp, the feature's state in photo_state.hpp.
#include "photo/apply_preset.hpp"
#include "photo/cut_out_photo.hpp"
#include "photo/geometry.hpp"
#include "photo/photo_run.hpp"
#include "photo/preset.hpp"
