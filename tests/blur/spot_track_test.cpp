#include "blur/spot_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::blur {
namespace {

constexpr float kW = 1280, kH = 720;

// A plate w x h px with its left edge at x, in fractions of a 1280 x 720 frame.
Spot plate_at(float x, float y, float w, float h) { return {"plate", x / kW, y / kH, (x + w) / kW, (y + h) / kH, true}; }

// Whether `spot`, grown as the mosaic grows a plate (a tenth of its size on each side), covers the
// whole of `truth`, to a tenth of a pixel.
bool covers(const Spot& spot, const Spot& truth) {
  const float gx = (spot.x2 - spot.x1) * 0.1f, gy = (spot.y2 - spot.y1) * 0.1f;
  const float px = 0.1f / kW, py = 0.1f / kH;
  return spot.x1 - gx <= truth.x1 + px && spot.x2 + gx >= truth.x2 - px && spot.y1 - gy <= truth.y1 + py &&
         spot.y2 + gy >= truth.y2 - py;
}

bool any_covers(const std::vector<Spot>& spots, const Spot& truth) {
  for (const Spot& s : spots) {
    if (covers(s, truth)) return true;
  }
  return false;
}

// Plates of 19 to 80 px moving 1, 3 and 8 px a frame (and back), searched on every third frame: each
// frame between two searches has a spot over the whole plate. The box of the last search reused as
// it was leaves the plate's leading characters bare once it moves more than its growth.
TEST(SpotsBetween, APlateIsCoveredOnEveryFrameAtEverySpeed) {
  struct Case {
    float speed, width;
    bool reused_covers;  // whether reusing the searched box would have covered it
  };
  const Case cases[] = {
      {1, 40, true}, {1, 80, true}, {3, 19, false}, {3, 40, false}, {3, 80, true}, {8, 19, false},
      {8, 40, false}, {8, 80, false}, {-8, 40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.speed << " px a frame, " << c.width << " px wide");
    const float height = c.width * 110.0f / 520.0f;
    bool reused_held = true;
    for (int search = 0; search < 30; search += 3) {
      const auto at = [&](int frame) { return plate_at(400 + c.speed * static_cast<float>(frame), 500, c.width, height); };
      const std::vector<Spot> before = {at(search)};
      const std::vector<Spot> after = {at(search + 3)};
      for (int i = 1; i < 3; ++i) {
        const std::vector<Spot> spots = spots_between(before, after, static_cast<float>(i) / 3.0f);
        EXPECT_TRUE(any_covers(spots, at(search + i))) << "frame " << search + i;
        reused_held = reused_held && covers(before[0], at(search + i));
      }
    }
    EXPECT_EQ(reused_held, c.reused_covers);
  }
}

// Spots found on only one side stay where they were found; two cars are each followed, each by its
// own plate; a face and a plate are never taken for one another.
TEST(SpotsBetween, FollowsEachSpotAndKeepsTheUnmatched) {
  const Spot left0 = plate_at(100, 500, 40, 9), left3 = plate_at(124, 500, 40, 9);
  const Spot right0 = plate_at(900, 400, 60, 13), right3 = plate_at(876, 400, 60, 13);
  const Spot face{"face", left0.x1, left0.y1, left0.x2, left0.y2, true};
  const Spot leaving = plate_at(1200, 100, 40, 9), arriving = plate_at(0, 300, 40, 9);
  const std::vector<Spot> before = {right0, left0, leaving};
  const std::vector<Spot> after = {left3, face, right3, arriving};
  const std::vector<Spot> spots = spots_between(before, after, 1.0f / 3.0f);
  ASSERT_EQ(spots.size(), 5u);
  EXPECT_TRUE(covers(spots[0], plate_at(892, 400, 60, 13)));
  EXPECT_TRUE(covers(spots[1], plate_at(108, 500, 40, 9)));
  EXPECT_TRUE(covers(spots[2], leaving));
  EXPECT_EQ(spots[3].kind, "face");
  EXPECT_TRUE(covers(spots[4], arriving));
}

// A face the model misses on one search stays hidden on it, and so does one only the next search
// finds (the first frame of a clip is never bare); one found again is not doubled.
TEST(SpotsAtSearch, KeepsWhatTheSearchesBeforeAndAfterFoundAndThisOneMissed) {
  const Spot face0{"face", 0.40f, 0.20f, 0.45f, 0.28f, true};
  const Spot face3{"face", 0.41f, 0.20f, 0.46f, 0.28f, true};
  const Spot face6{"face", 0.42f, 0.20f, 0.47f, 0.28f, true};
  const Spot hooded{"face", 0.70f, 0.30f, 0.73f, 0.35f, true};
  const Spot plate{"plate", 0.10f, 0.80f, 0.16f, 0.82f, true};
  const std::vector<Spot> before = {face0, hooded};
  const std::vector<Spot> found = {face3};
  const std::vector<Spot> after = {plate, face6};
  const std::vector<Spot> spots = spots_at_search(before, found, after);
  ASSERT_EQ(spots.size(), 3u);
  EXPECT_EQ(spots[0].x1, face3.x1);
  EXPECT_EQ(spots[1].x1, hooded.x1);
  EXPECT_EQ(spots[2].kind, "plate");
  EXPECT_EQ(spots_at_search({}, {}, after).size(), 2u);
}

// A face of 36 px in a 1280 px frame running 20 to 60 px a frame (up to five of its sizes between
// two searches) is followed and covered on the frames between; two faces passing each other close
// by are each followed, not swapped.
TEST(SpotsBetween, FollowsFastFacesAndTheNearestPairsFirst) {
  const auto face_at = [](float x, float y) { return Spot{"face", x / kW, y / kH, (x + 36) / kW, (y + 36) / kH, true}; };
  const auto face_covers = [](const Spot& spot, const Spot& truth) {
    const float gx = (spot.x2 - spot.x1) * 0.2f, gy = (spot.y2 - spot.y1) * 0.2f;
    return spot.x1 - gx <= truth.x1 && spot.x2 + gx >= truth.x2 && spot.y1 - gy <= truth.y1 && spot.y2 + gy >= truth.y2;
  };
  for (const float speed : {20.0f, 40.0f, 60.0f, -60.0f}) {
    SCOPED_TRACE(speed);
    const std::vector<Spot> before = {face_at(600, 300)};
    const std::vector<Spot> after = {face_at(600 + 3 * speed, 300 + speed)};
    for (int i = 1; i < 3; ++i) {
      const auto spots = spots_between(before, after, static_cast<float>(i) / 3.0f);
      ASSERT_EQ(spots.size(), 1u);
      EXPECT_TRUE(face_covers(spots[0], face_at(600 + i * speed, 300 + i * speed / 3))) << i;
    }
  }
  // B (at 600) is nearer X (540) than Y (700), but A (at 500) is nearer X still: A becomes X and B
  // becomes Y, though B comes first.
  const std::vector<Spot> before = {face_at(600, 300), face_at(500, 300)};
  const std::vector<Spot> after = {face_at(540, 300), face_at(700, 300)};
  const auto spots = spots_between(before, after, 0.5f);
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_NEAR(spots[0].x1 * kW, 650, 0.01);
  EXPECT_NEAR(spots[1].x1 * kW, 520, 0.01);
}

// In a pan the faces a search missed move with those it found: a face missed at the searched frame
// and one found only by the next search are where the pan puts them, and what the pan takes out of
// the frame is dropped once less than a quarter of it is left.
TEST(SpotsAtSearch, SpotsMissedInAPanMoveWithTheOthers) {
  const auto face_at = [](float x, float y) { return Spot{"face", x / kW, y / kH, (x + 20) / kW, (y + 26) / kH, true}; };
  // The picture moves 12 px left from one search to the next.
  const std::vector<Spot> before = {face_at(300, 100), face_at(500, 300), face_at(700, 500), face_at(900, 200),
                                    face_at(5, 400)};
  const std::vector<Spot> found = {face_at(288, 100), face_at(488, 300), face_at(688, 500)};
  const std::vector<Spot> after = {face_at(276, 100), face_at(476, 300), face_at(676, 500), face_at(1100, 50)};
  const std::vector<Spot> spots = spots_at_search(before, found, after);
  // The three found, the one missed moved on with them, the one leaving on the left cut at the
  // edge (13 of its 20 px are left), and the one the next search found moved back.
  ASSERT_EQ(spots.size(), 6u);
  EXPECT_NEAR(spots[3].x1 * kW, 888, 0.01);
  EXPECT_NEAR(spots[4].x1 * kW, 0, 0.01);
  EXPECT_NEAR(spots[4].x2 * kW, 13, 0.01);
  EXPECT_NEAR(spots[5].x1 * kW, 1112, 0.01);

  // Two searches on, the face at the left edge has 1 px left: dropped.
  const std::vector<Spot> leaving = {face_at(-7, 400), face_at(276, 100), face_at(476, 300), face_at(676, 500)};
  const std::vector<Spot> next = {face_at(264, 100), face_at(464, 300), face_at(664, 500)};
  EXPECT_EQ(spots_at_search(leaving, next, {}).size(), 3u);
}

// A row of small faces in a pan of 8 px a search, 26 px apart: the next search misses one of them
// and finds one the search before missed, five sizes away. The missed face goes on with the pan
// (its neighbours' places are nearer than the far face, and theirs), and the far one is where the
// pan brings it: every face covered on the frames between, and no spot on none.
TEST(SpotsBetween, AFaceMissedInACrowdMovesWithThePanNotToAFarFace) {
  const auto face_at = [](float x) { return Spot{"face", x / kW, 300 / kH, (x + 14) / kW, 318 / kH, true}; };
  const auto face_covers = [](const Spot& spot, const Spot& truth) {
    const float gx = (spot.x2 - spot.x1) * 0.2f, gy = (spot.y2 - spot.y1) * 0.2f;
    return spot.x1 - gx <= truth.x1 && spot.x2 + gx >= truth.x2 && spot.y1 - gy <= truth.y1 && spot.y2 + gy >= truth.y2;
  };
  std::vector<Spot> before, after;
  for (int k = 0; k < 6; ++k) {
    const float x = 300 + 26 * static_cast<float>(k);
    if (k != 5) before.push_back(face_at(x));
    if (k != 2) after.push_back(face_at(x - 8));
  }
  for (const float t : {1.0f / 3.0f, 2.0f / 3.0f}) {
    SCOPED_TRACE(t);
    const std::vector<Spot> spots = spots_between(before, after, t);
    EXPECT_EQ(spots.size(), 6u);
    for (int k = 0; k < 6; ++k) {
      const Spot truth = face_at(300 + 26 * static_cast<float>(k) - 8 * t);
      EXPECT_TRUE(std::any_of(spots.begin(), spots.end(), [&](const Spot& s) { return face_covers(s, truth); })) << k;
    }
    for (const Spot& s : spots) {
      EXPECT_TRUE(std::any_of(before.begin(), before.end(), [&](const Spot& b) {
        return std::abs((s.x1 - b.x1) * kW + 8 * t) < 1.0f;
      }) || std::abs(s.x1 * kW - (430 - 8 * t)) < 1.0f) << s.x1 * kW;
    }
  }
}

}  // namespace
}  // namespace velmora::blur
