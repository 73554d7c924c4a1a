// Flattening a simulated 12-megapixel photo of a page: `flatten_document` against OpenCV's usual
// pipeline on the same picture (resize to 640 on the long side, grey, 11 x 11 Gaussian blur with
// sigma 2, Otsu threshold, outer contours, polygon approximation of the largest, perspective
// transform and warpPerspective to the same output size), both on one thread, in the same run.
// Prints CPU times and their ratio; asserts nothing.
//
//   flatten_bench [rounds]
//
// The photo is made at run time: a ruled page warped onto a darker desk through a tilted
// quadrilateral, with light sensor-like grain.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <tbb/global_control.h>

#include "bench_common.hpp"
#include "bench_photo.hpp"
#include "engine/flatten.hpp"
#include "engine/flatten_steps.hpp"
#include "image/image.hpp"
#include "support/page_photo.hpp"

#ifdef VELMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using velmora::bench::cpu_seconds;
using velmora::image::Image;
using velmora::image::ImageView;

Image page_photo() {
  const Image page = velmora::testing::ruled_page(2100, 2970, 90, 6, 232, 60);
  const velmora::engine::Quad quad = {velmora::engine::QuadPoint{1150, 260}, {2950, 380}, {3150, 2780}, {900, 2650}};
  Image photo = velmora::testing::page_photo(page.view(), velmora::bench::kPhotoWidth, velmora::bench::kPhotoHeight,
                                             quad, 75);
  std::mt19937 rng(12345);
  std::normal_distribution<float> noise(0.0f, 4.0f);
  for (std::uint8_t& v : photo.pixels()) v = static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0.0f, 255.0f));
  return photo;
}

#ifdef VELMORA_BENCH_OPENCV
// The usual sheet finder; false when the largest contour does not come out as four points.
bool opencv_flatten(const ImageView& photo, int out_w, int out_h, cv::Mat& out) {
  const cv::Mat src(static_cast<int>(photo.height), static_cast<int>(photo.width), CV_8UC3,
                    const_cast<std::uint8_t*>(photo.data), photo.stride);
  const double k = 640.0 / std::max(photo.width, photo.height);
  cv::Mat small, grey, blurred, bw;
  cv::resize(src, small, cv::Size(), k, k, cv::INTER_LINEAR);
  cv::cvtColor(small, grey, cv::COLOR_RGB2GRAY);
  cv::GaussianBlur(grey, blurred, cv::Size(11, 11), 2.0);
  cv::threshold(blurred, bw, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(bw, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  if (contours.empty()) return false;
  const auto largest = std::max_element(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
    return cv::contourArea(a) < cv::contourArea(b);
  });
  std::vector<cv::Point> approx;
  cv::approxPolyDP(*largest, approx, 0.02 * cv::arcLength(*largest, true), true);
  if (approx.size() != 4) return false;
  // Corners by the sums and differences of their coordinates, as usual.
  std::array<cv::Point2f, 4> corners;
  const auto by = [&](auto key, bool largest_first) {
    return *std::max_element(approx.begin(), approx.end(), [&](const cv::Point& a, const cv::Point& b) {
      return largest_first ? key(a) < key(b) : key(a) > key(b);
    });
  };
  const auto sum = [](const cv::Point& p) { return p.x + p.y; };
  const auto diff = [](const cv::Point& p) { return p.x - p.y; };
  const cv::Point tl = by(sum, false), tr = by(diff, true), br = by(sum, true), bl = by(diff, false);
  for (const auto& [i, p] : {std::pair{0, tl}, {1, tr}, {2, br}, {3, bl}}) {
    corners[i] = cv::Point2f(static_cast<float>(p.x / k), static_cast<float>(p.y / k));
  }
  const std::array<cv::Point2f, 4> rect = {cv::Point2f(0, 0), cv::Point2f(static_cast<float>(out_w), 0),
                                           cv::Point2f(static_cast<float>(out_w), static_cast<float>(out_h)),
                                           cv::Point2f(0, static_cast<float>(out_h))};
  const cv::Mat m = cv::getPerspectiveTransform(corners.data(), rect.data());
  cv::warpPerspective(src, out, m, cv::Size(out_w, out_h));
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
  const Image photo = page_photo();
  std::printf("input: %ux%u RGB page photo; %d rounds, medians of CPU time\n", photo.width(), photo.height(), rounds);

  // A first call sizes the output both sides produce.
  const std::optional<Image> flat = velmora::engine::flatten_document(photo.view());
  if (!flat) {
    std::printf("ours: the page was not found\n");
    return 1;
  }
#ifdef VELMORA_BENCH_OPENCV
  cv::setNumThreads(1);
#endif
  // Rounds alternate between the two, so that both meet the same load on a shared machine.
  std::vector<double> ours, theirs;
  for (int i = 0; i < rounds; ++i) {
    const double t0 = cpu_seconds();
    const std::optional<Image> again = velmora::engine::flatten_document(photo.view());
    ours.push_back(cpu_seconds() - t0);
#ifdef VELMORA_BENCH_OPENCV
    cv::Mat out;
    const double t1 = cpu_seconds();
    const bool found = opencv_flatten(photo.view(), static_cast<int>(flat->width()), static_cast<int>(flat->height()), out);
    theirs.push_back(cpu_seconds() - t1);
    if (!found) {
      std::printf("opencv: the page was not found\n");
      return 1;
    }
#endif
  }
  std::printf("ours:   cpu %.1f ms, output %ux%u\n", median(ours) * 1e3, flat->width(), flat->height());
#ifdef VELMORA_BENCH_OPENCV
  std::printf("opencv: cpu %.1f ms (OpenCV %s, one thread)\n", median(theirs) * 1e3, CV_VERSION);
  std::printf("ratio ours/opencv (cpu): %.2f\n", median(ours) / median(theirs));
#else
  std::printf("opencv: not built (libopencv-imgproc-dev missing)\n");
#endif
  return 0;
}
