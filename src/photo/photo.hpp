#pragma once
// Photo fitting: marketplace presets and the user's options (preset.hpp), the cut-out step in those
// options (cut_out_photo.hpp), fitting one decoded photo to one preset with its encoding
// (apply_preset.hpp), the pure geometry behind it (geometry.hpp), and the preview and the batch run
// over files and folders (photo_run.hpp). The command handlers are in commands.hpp, the feature's
// state in photo_state.hpp.
#include "photo/apply_preset.hpp"
#include "photo/cut_out_photo.hpp"
#include "photo/geometry.hpp"
#include "photo/photo_run.hpp"
#include "photo/preset.hpp"
