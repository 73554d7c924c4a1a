#pragma once
// Subject cut-out and subject focus for the photo feature.
#include "cutout/focus_point.hpp"
