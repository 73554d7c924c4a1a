#pragma once
// Spots between two searched frames of a video. Searching every frame costs too much, and a box
// reused where it was found leaves a moving face or plate half bare on the frames after; so the
// frames between two searches wait for the second, and each spot found in both is moved along the
// way between its two places.
#include <span>
#include <vector>

#include "blur/blur.hpp"

namespace velmora::blur {

// The spots of a frame a fraction `t` (0 < t < 1) of the way from a searched frame with the spots
// `before` to the next searched one with `after`; `earlier` are the spots of the search before
// `before`, which tell how each spot was moving. A spot of `before` is found again in `after` as
// one of the same kind, sizes within a factor of two, its centre moved from where its motion would
// take it by at most twice its size or a third of the frame each way, the pairs that moved least
// first. When most of the pairs move alike (a pan), the spots are matched again from where the pan
// (or their own motion) puts them, each taken only by the nearest spot there or one within its own
// size, so a face the next search missed in a crowd goes on with the pan rather than to a face
// several sizes away; each spot found in both is at its place in between, and every spot found in only one of
// them where it was found (a face appearing or leaving is hidden on every frame around the search
// that saw it), moved as the spots found in both moved. A spot whose motion is known also covers
// where that motion would have taken it: a face that turns or bounces between two searches leaves
// the straight way between them.
std::vector<Spot> spots_between(std::span<const Spot> before, std::span<const Spot> after, float t,
                                std::span<const Spot> earlier = {});

// The spots of a searched frame: what it found, what the search before found that this one did not
// (a face the model misses on one search stays hidden through it), and what the search after found
// that this one did not (a face it missed is hidden on it by the next search's finding). A spot
// missed here is moved as it was moving (from `earlier`, the search before `before`) or else as the
// spots found on both sides moved, as in a pan.
std::vector<Spot> spots_at_search(std::span<const Spot> before, std::span<const Spot> found,
                                  std::span<const Spot> after, std::span<const Spot> earlier = {});

}  // namespace velmora::blur
