#pragma once
// The people counter as other folders see it: count lines, day files and counting one frame.
#include "counter/counter_state.hpp"
#include "counter/counting.hpp"
#include "counter/day.hpp"
#include "counter/line.hpp"
