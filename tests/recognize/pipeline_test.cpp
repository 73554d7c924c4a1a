// Recognising one file through each kind of model: the table of pipeline cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recognize/recognize.hpp"
#include "engine/flatten_steps.hpp"
#include "engine/model_card.hpp"
#include "engine/model_category.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "engine/ocr.hpp"
#include "engine/session_builder.hpp"
#include "image/image.hpp"
#include "pdf/pdf.hpp"
#include "recognize/pipeline_test_support.hpp"
#include "support/fake_model.hpp"
#include "support/fixed_clock.hpp"
#include "support/ocr_fixtures.hpp"
#include "support/page_photo.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace velmora::recognize {
namespace {

using records::ProcessResult;
namespace fs = std::filesystem;
using engine::ModelCategory;
using records::OcrLine;
using image::Image;
using testing::FakeModel;

// A reading good enough that nobody tries the page turned: more than 19 letters and digits.
constexpr const char* kPlainReceipt = "영수증 가나상회 2024-01-05 합계 12,000원";

// The size of the picture the record shows, which must be `name` in a new work folder; nothing
// (with the failure recorded) when it is not.
std::optional<image::ImageSize> view_picture(const ProcessResult& r, std::string_view name) {
  if (!r.view_path) {
    // ADD_FAILURE and not an ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that answers something.
    ADD_FAILURE() << "no view_path";
    return std::nullopt;
  }
  const fs::path view = *r.view_path;
  EXPECT_EQ(view.filename(), name);
  // The parent folder must pass the same test as the work folders for PDF pages, so a view written
  // beside the source file would fail here.
  EXPECT_TRUE(pdf::is_pdf_work_dir(view.parent_path()));
  auto size = image::decode_image_file(view);
  if (!size) return std::nullopt;
  return *size;
}

// A blank sheet lying square on a dark desk: flattening finds it.
Image desk_photo() {
  // The corners run clockwise from the top left and span 520 - 120 = 400 by 390 - 90 = 300 pixels,
  // the sheet's own size, so it is laid down without scaling or tilt.
  return testing::page_photo(grey(400, 300, 235).view(), 640, 480,
                             {engine::QuadPoint{120, 90}, {520, 90}, {520, 390}, {120, 390}}, 70);
}

// Black and white squares of 4 pixels: sharp everywhere.
Image checkerboard(std::uint32_t w, std::uint32_t h) {
  Image img = grey(w, h, 255);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The square's column and row are added and an even sum is painted black: pixel (0,0) gives
      // 0 + 0, black; (4,0) gives 1 + 0 and stays white; (4,4) gives 1 + 1, black again. A pixel
      // is three bytes, hence x * 3.
      if ((x / 4 + y / 4) % 2 == 0) std::fill_n(img.row(y) + x * 3, 3, 0);
    }
  }
  return img;
}

// The JPEG with an EXIF orientation tag (big-endian TIFF header) after its SOI marker.
std::string jpeg_with_orientation(const Image& picture, std::uint8_t orientation) {
  const std::string jpeg = as_text(*image::encode_jpeg(picture.view(), 95));
  // The lengths are given by hand because the header holds zero bytes, and a plain literal would
  // end at the first of them. The last of the 19 bytes is the high half of the 16-bit orientation
  // value, and the byte added next is its low half.
  const std::string tiff = std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19) +
                           std::string(1, static_cast<char>(orientation)) + std::string(6, '\0');
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  // A JPEG segment's length counts its own two bytes but not the marker. Here the payload is 6 +
  // 19 + 1 + 6 = 32 bytes, so 34 is written, high byte first.
  const std::size_t len = payload.size() + 2;
  // The first two bytes of the JPEG are the SOI marker; the new segment goes between them and the
  // rest, which stays as encoded.
  return jpeg.substr(0, 2) + "\xFF\xE1" + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF) + payload +
         jpeg.substr(2);
}

// Writes the lines in the form the pipeline reads from the ".textlayer.json" file beside a
// picture. No lines give "[]", which is a valid layer and not a missing one.
std::string layer_json(const std::vector<OcrLine>& lines) {
  std::string out = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ",";
    out += json::dump(records::to_json(lines[i]));
  }
  return out + "]";
}

engine::ModelOutput ocr_reading(std::vector<OcrLine> lines) {
  engine::OcrOutput out;
  // Joined before the lines are moved into the result below; after the move the vector could no
  // longer be relied on.
  out.text = engine::join_ocr_lines(lines);
  // Fixed, whatever the lines carry, so a check can tell the reading's confidence from that of a
  // line.
  out.confidence = 0.9f;
  out.lines = std::move(lines);
  return out;
}

// The detection checks look at labels and counts, so every box gets the same place and confidence.
records::DetectionBox box(std::string label) {
  records::DetectionBox b;
  b.x2 = b.y2 = 0.5f;
  b.label = std::move(label);
  b.confidence = 0.8f;
  return b;
}

struct Fixture {
  testing::TempDir dir;
  std::vector<fs::path> work_dirs;  // flattening folders to remove afterwards
  // The work folders lie outside dir, so they have to be removed here. The test loop enters them
  // before the checks run, and a failed check therefore leaves nothing behind.
  ~Fixture() {
    for (const auto& d : work_dirs) fs::remove_all(d);
  }
};

// One row of the table. The setup runs before the file is processed and the check after it; the
// check also gets the fake, so that it can ask how often the model ran and on which bytes.
struct Case {
  std::string name;
  ModelCategory category;
  // Writes the file (and what lies beside it), teaches the fake; answers the path.
  std::function<std::string(Fixture&, FakeModel&)> setup;
  // Returns nothing, so an ASSERT inside it ends this check alone and the loop goes on to the next
  // case.
  std::function<void(const ProcessResult&, const FakeModel&)> check;
};

std::vector<Case> pipeline_cases() {
  // The lambdas below capture this by copy: they are called after the function has returned, when
  // a reference to it would dangle.
  const auto grid = testing::read_ocr_fixture("etax_grid");
  std::vector<Case> cases;
  cases.push_back({"text layer with an OCR card: read as the page's text, no model, no blur check",
                   ModelCategory::Ocr,
                   [grid](Fixture& f, FakeModel&) {
                     const std::string page = write_file(f.dir / "page-001.png", png_of(grey(300, 400, 255)));
                     // The layer is found by name: the picture's whole file name, extension
                     // included, with ".textlayer.json" added.
                     write_file(f.dir / "page-001.png.textlayer.json", layer_json(grid));
                     return page;
                   },
                   [grid](const ProcessResult& r, const FakeModel& m) {
                     EXPECT_EQ(m.run_count(), 0u);
                     EXPECT_EQ(r.result_type, records::ResultType::Ocr);
                     EXPECT_EQ(r.text_source, records::TextSource::Text);
                     // Text taken from the layer was not guessed from pixels, so it counts as
                     // fully certain.
                     EXPECT_EQ(r.ocr_confidence, 1.0f);
                     EXPECT_FALSE(r.view_path);
                     EXPECT_EQ(r.image_width, 300u);
                     EXPECT_EQ(r.image_height, 400u);
                     EXPECT_EQ(r.extracted_text, engine::join_ocr_lines(grid));
                     ASSERT_TRUE(r.ocr_lines);
                     EXPECT_EQ(r.ocr_lines->size(), grid.size());
                     ASSERT_TRUE(r.fields);
                     EXPECT_EQ(r.fields->source, "pdf");
                     EXPECT_EQ(r.fields->approval_no, "202401054100001234567890");
                     EXPECT_EQ(r.fields->quality, "");  // a blank page, never checked for blur
                     // Exact text does not spare the content checks: the number is read as it
                     // stands in the layer and is still marked.
                     EXPECT_EQ(r.fields->suspects, std::vector<std::string>{"biz_no"});
                   }});
  cases.push_back({"a text layer running down a turned page is read and shown upright", ModelCategory::Ocr,
                   [grid](Fixture& f, FakeModel&) {
                     // The grid as a /Rotate 90 page shows it: the page turned a quarter clockwise.
                     const std::string page = write_file(f.dir / "page-001.png", png_of(grey(400, 300, 255)));
                     // The picture is 400 by 300, the sideways form of the 300 by 400 page above,
                     // and the lines are turned with it so that both agree.
                     write_file(f.dir / "page-001.png.textlayer.json", layer_json(pdf::turn_lines(grid, 90)));
                     return page;
                   },
                   [grid](const ProcessResult& r, const FakeModel& m) {
                     EXPECT_EQ(m.run_count(), 0u);
                     EXPECT_EQ(r.text_source, records::TextSource::Text);
                     // The page is turned upright on the strength of the layer alone: a view is
                     // written though the model never ran.
                     const auto size = view_picture(r, "upright.png");
                     ASSERT_TRUE(size);
                     EXPECT_EQ(size->width, 300u);
                     EXPECT_EQ(size->height, 400u);
                     EXPECT_EQ(r.image_width, 300u);
                     EXPECT_EQ(r.image_height, 400u);
                     ASSERT_TRUE(r.ocr_lines);
                     ASSERT_EQ(r.ocr_lines->size(), grid.size());
                     // Turned back, the first line must lie where the grid has it. The tolerance
                     // covers the rounding of floats on the way through the turns and the JSON.
                     EXPECT_NEAR((*r.ocr_lines)[0].x1, grid[0].x1, 1e-5);
                     EXPECT_NEAR((*r.ocr_lines)[0].y2, grid[0].y2, 1e-5);
                     ASSERT_TRUE(r.fields);
                     EXPECT_EQ(r.fields->approval_no, "202401054100001234567890");
                     EXPECT_EQ(r.fields->suspects, std::vector<std::string>{"biz_no"});
                   }});
  // A phone scanner's Latin-only OCR of a Korean receipt passes for words; the page's own reading
  // is Korean, and it stands instead.
  cases.push_back({"a Korean picture under a Latin text layer is read by the model", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel& m) {
                     const std::string page = write_file(f.dir / "scan.png", png_of(grey(300, 400, 255)));
                     // The layer's total is 12,000 and the model's is 28,770, so the amount in the
                     // fields tells which of the two texts was used.
                     write_file(f.dir / "scan.png.textlayer.json",
                                layer_json({{"OIA MART Yeoksam", 1.0f, 0.1f, 0.1f, 0.9f, 0.15f},
                                            {"Total 12,000", 1.0f, 0.1f, 0.5f, 0.9f, 0.55f}}));
                     m.answer_otherwise(ocr_reading({{"행복한마트 역삼점", 0.95f, 0.1f, 0.1f, 0.9f, 0.15f},
                                                     {"합계 28,770", 0.95f, 0.1f, 0.5f, 0.9f, 0.55f}}));
                     return page;
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     EXPECT_EQ(r.text_source, records::TextSource::Ocr);
                     ASSERT_TRUE(r.fields);
                     EXPECT_EQ(r.fields->total_amount, 28770);
                   }});
  cases.push_back({"a Latin text layer over a page the model reads as Latin stands", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel& m) {
                     const std::string page = write_file(f.dir / "invoice.png", png_of(grey(300, 400, 255)));
                     write_file(f.dir / "invoice.png.textlayer.json",
                                layer_json({{"Acme Trading", 1.0f, 0.1f, 0.1f, 0.9f, 0.15f},
                                            {"Total 12,000", 1.0f, 0.1f, 0.5f, 0.9f, 0.55f}}));
                     // Misspelt and without a total, so the 12000 checked below can have come from
                     // nowhere but the text layer.
                     m.answer_otherwise(ocr_reading({{"Acme Tradng", 0.9f, 0.1f, 0.1f, 0.9f, 0.15f}}));
                     return page;
                   },
                   [](const ProcessResult& r, const FakeModel& m) {
                     EXPECT_GE(m.run_count(), 1u);  // looked at, and set aside
                     EXPECT_EQ(r.text_source, records::TextSource::Text);
                     EXPECT_FALSE(r.view_path);
                     ASSERT_TRUE(r.fields);
                     EXPECT_EQ(r.fields->total_amount, 12000);
                   }});
  cases.push_back({"an empty text layer is used", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel&) {
                     const std::string page = write_file(f.dir / "p.png", png_of(grey(30, 40, 255)));
                     // An empty array with spaces around it is still a well-formed layer. It says
                     // that the page has no text, and the model is not asked for a second opinion.
                     write_file(f.dir / "p.png.textlayer.json", " [ ] ");
                     return page;
                   },
                   [](const ProcessResult& r, const FakeModel& m) {
                     EXPECT_EQ(m.run_count(), 0u);
                     EXPECT_EQ(r.result_type, records::ResultType::Ocr);
                     EXPECT_EQ(r.text_source, records::TextSource::Text);
                     // Empty, not null: the page was read and held nothing. The fields are
                     // likewise present.
                     EXPECT_EQ(r.extracted_text, "");
                     ASSERT_TRUE(r.ocr_lines);
                     EXPECT_TRUE(r.ocr_lines->empty());
                     EXPECT_TRUE(r.fields);
                   }});
  cases.push_back({"a malformed text layer is ignored", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel& m) {
                     const std::string page = write_file(f.dir / "p.png", png_of(grey(30, 40, 255)));
                     m.answer_file(page, ocr_reading({{kPlainReceipt, 0.8f, 0.1f, 0.1f, 0.5f, 0.2f}}));
                     // Valid JSON, but the line has no confidence and no box. The layer is refused
                     // and the page goes to the model as if there were none.
                     write_file(f.dir / "p.png.textlayer.json", R"([{"text":"x"}])");
                     return page;
                   },
                   [](const ProcessResult& r, const FakeModel& m) {
                     // One run is enough because the receipt text holds 23 letters and digits,
                     // above the 19 that would send the pipeline on to turned copies.
                     EXPECT_EQ(m.run_count(), 1u);
                     EXPECT_EQ(r.text_source, records::TextSource::Ocr);
                     EXPECT_EQ(r.extracted_text, kPlainReceipt);
                     // The 0.9 that ocr_reading sets for the whole reading, not the 0.8 of its one
                     // line.
                     EXPECT_EQ(r.ocr_confidence, 0.9f);
                     ASSERT_TRUE(r.fields);
                     EXPECT_EQ(r.fields->source, "ocr");
                   }});
  // The text layer and the flattening belong to reading text, so the two other categories must see
  // the photo as it was taken.
  for (const auto category : {ModelCategory::ObjectDetection, ModelCategory::Classification}) {
    cases.push_back({std::string(engine::model_category_name(category)) +
                         " ignores the text layer and never flattens a photographed page",
                     category,
                     [](Fixture& f, FakeModel&) {
                       // The same empty layer would be used with an OCR card, as the case above
                       // shows, so it is the category that makes it ignored here.
                       write_file(f.dir / "desk.png.textlayer.json", "[]");
                       return write_file(f.dir / "desk.png", png_of(desk_photo()));
                     },
                     [](const ProcessResult& r, const FakeModel& m) {
                       EXPECT_EQ(m.run_count(), 1u);
                       EXPECT_FALSE(r.view_path);
                       EXPECT_FALSE(r.text_source);
                       // The size of the whole photo; a flattened sheet would have given another
                       // one.
                       EXPECT_EQ(r.image_width, 640u);
                       EXPECT_EQ(r.image_height, 480u);
                     }});
  }
  cases.push_back({"a page whose lines stand upside down is read turned at once, not as it stands first",
                   ModelCategory::Ocr,
                   [](Fixture& f, FakeModel& m) {
                     Image page = grey(60, 40, 255);
                     // A black corner of 6 by 6 pixels. Without it the page would look the same
                     // after half a turn, and the fake could not tell the two pictures apart.
                     for (std::uint32_t y = 0; y < 6; ++y) std::fill_n(page.row(y), 6 * 3, std::uint8_t{0});
                     // Tells the fake to report this picture's lines as upside down. The good
                     // reading is taught for the turned copy alone.
                     m.upside_down(png_of(page));
                     const Image turned = image::rotate_image(page.view(), 180);
                     m.answer(png_of(turned), ocr_reading({{kPlainReceipt, 0.9f, 0.1f, 0.1f, 0.5f, 0.2f}}));
                     return write_file(f.dir / "head.png", png_of(page));
                   },
                   [](const ProcessResult& r, const FakeModel& m) {
                     // The single run must be the turned page: a first try on the page as it
                     // stands would make it two.
                     EXPECT_EQ(m.run_count(), 1u);
                     EXPECT_EQ(r.extracted_text, kPlainReceipt);
                     const auto size = view_picture(r, "upright.png");
                     ASSERT_TRUE(size);
                     // Half a turn keeps width and height, so the view is still 60 by 40.
                     EXPECT_EQ(size->width, 60u);
                     EXPECT_EQ(r.image_width, 60u);
                     EXPECT_EQ(r.image_height, 40u);
                   }});
  cases.push_back({"a JPEG turned by its EXIF tag reaches the model upright", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel&) {
                     Image wide = grey(40, 20, 255);
                     for (std::uint32_t y = 0; y < 20; ++y) std::fill_n(wide.row(y), 20 * 3, 0);  // left half dark
                     // The pixels are stored 40 wide and 20 high; orientation 6 asks the viewer to
                     // turn them a quarter clockwise, which makes the picture 20 by 40.
                     return write_file(f.dir / "turned.jpg", jpeg_with_orientation(wide, 6));
                   },
                   [](const ProcessResult& r, const FakeModel& m) {
                     EXPECT_EQ(r.image_width, 20u);
                     EXPECT_EQ(r.image_height, 40u);
                     const auto seen = m.received();
                     ASSERT_EQ(seen.size(), 1u);
                     const std::vector<std::uint8_t> bytes(seen[0].begin(), seen[0].end());
                     // The model gets a new PNG and not the file's own bytes, so the turn is
                     // already in the pixels and does not hang on a tag the model might not read.
                     EXPECT_EQ(image::guess_image_format(bytes), image::ImageFormat::Png);
                     const auto upright = image::decode_image(bytes);
                     ASSERT_TRUE(upright);
                     EXPECT_EQ(upright->width(), 20u);
                     EXPECT_EQ(upright->height(), 40u);
                     // Turned a quarter clockwise: the dark left half is now on top.
                     EXPECT_LT(upright->view().pixel(10, 5)[0], 60);
                     // Row 35 lies in the lower half, which was the light right half before the
                     // turn. JPEG does not keep exact values, so the checks use limits instead of
                     // 0 and 255.
                     EXPECT_GT(upright->view().pixel(10, 35)[0], 200);
                   }});
  cases.push_back({"a photographed page is flattened into flat.png in a new work folder", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel&) {
                     return write_file(f.dir / "desk.png", png_of(desk_photo()));
                   },
                   [](const ProcessResult& r, const FakeModel& m) {
                     const auto size = view_picture(r, "flat.png");
                     ASSERT_TRUE(size);
                     const fs::path flat = *r.view_path;
                     EXPECT_EQ(r.image_width, size->width);
                     EXPECT_EQ(r.image_height, size->height);
                     // The photo is 640 wide; the record must give the size of the picture it
                     // shows, which is the flattened one.
                     EXPECT_NE(r.image_width, 640u);
                     // The flattened page first, then the photo as taken, which reads no better.
                     const auto seen = m.received();
                     ASSERT_EQ(seen.size(), 2u);
                     // The same pixels (the view is written at its own compression level).
                     EXPECT_EQ(testing::picture_key_of_bytes(seen[0]),
                               testing::picture_key_of_bytes(testing::read_text_file(flat)));
                     // The second reading gets the file's bytes untouched, not a copy encoded
                     // again.
                     EXPECT_EQ(seen[1], testing::read_text_file(r.file_path));
                   }});
  cases.push_back({"a photo that reads better as taken keeps that reading and no flat.png", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel& m) {
                     const std::string path = write_file(f.dir / "desk.png", png_of(desk_photo()));
                     // Tied to the photo by its path. The bytes of the flattened page are not
                     // known beforehand, so its reading is taught on the next line as the answer
                     // to whatever else comes.
                     m.answer_file(path, ocr_reading({{kPlainReceipt, 0.95f, 0.1f, 0.1f, 0.9f, 0.2f}}));
                     m.answer_otherwise(ocr_reading({{"영수", 0.95f, 0.1f, 0.1f, 0.9f, 0.2f}}));
                     return path;
                   },
                   [](const ProcessResult& r, const FakeModel& m) {
                     // Both were read, the flattened page and the photo, before the photo's text
                     // was chosen.
                     EXPECT_EQ(m.run_count(), 2u);
                     // With the flattened page set aside there is no view to show, and the size
                     // goes back to that of the photo.
                     EXPECT_FALSE(r.view_path);
                     EXPECT_EQ(r.image_width, 640u);
                     EXPECT_EQ(r.image_height, 480u);
                     EXPECT_EQ(r.extracted_text, kPlainReceipt);
                   }});
  cases.push_back({"a flattened reading that lost lines the photo as taken holds gives way to it, though it scores higher",
                   ModelCategory::Ocr,
                   [](Fixture& f, FakeModel& m) {
                     const std::string path = write_file(f.dir / "desk.png", png_of(desk_photo()));
                     // Four lines at 0.75, with the date and the total that the flattened reading
                     // lacks. Its three lines score 0.99, and the last repeats words of the first
                     // two, so neither a high score nor added text may make up for what is gone.
                     m.answer_file(path, ocr_reading({{"행복한마트 역삼점", 0.75f, 0.1f, 0.1f, 0.9f, 0.15f},
                                                      {"사업자번호 220-81-62517", 0.75f, 0.1f, 0.2f, 0.9f, 0.25f},
                                                      {"일시 2024-03-15", 0.75f, 0.1f, 0.3f, 0.9f, 0.35f},
                                                      {"합계 28,770", 0.75f, 0.1f, 0.4f, 0.9f, 0.45f}}));
                     // Only the lit top half of the sheet, read well.
                     m.answer_otherwise(ocr_reading({{"행복한마트 역삼점", 0.99f, 0.1f, 0.1f, 0.9f, 0.2f},
                                                     {"사업자번호 220-81-62517", 0.99f, 0.1f, 0.3f, 0.9f, 0.4f},
                                                     {"행복한마트역삼점 사업자번호", 0.99f, 0.1f, 0.5f, 0.9f, 0.6f}}));
                     return path;
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     EXPECT_FALSE(r.view_path);
                     ASSERT_TRUE(r.fields);
                     // The total stands in the photo's reading alone, so this amount shows which
                     // one was kept.
                     EXPECT_EQ(r.fields->total_amount, 28770);
                   }});
  cases.push_back({"a poor reading gives way to a clearly better one of the page turned", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel& m) {
                     // The board is 100 by 140 squares. Half a turn moves square (i, j) to (99 -
                     // i, 139 - j), whose sum is 238 - (i + j): the same parity, so the same
                     // picture. A quarter turn swaps black and white and gives a new one.
                     const std::string png = png_of(checkerboard(400, 560));
                     // Three letters at a low confidence, poor enough to start the search through
                     // the turned pages.
                     m.answer(png, ocr_reading({{"qxz", 0.4f, 0.1f, 0.1f, 0.9f, 0.2f}}));
                     m.answer_otherwise(ocr_reading({{kPlainReceipt, 0.95f, 0.1f, 0.1f, 0.9f, 0.2f}}));
                     return write_file(f.dir / "turned.png", png);
                   },
                   [](const ProcessResult& r, const FakeModel& m) {
                     // Turned by 180 first: the board is the same picture and reads as poorly; then
                     // 90, which reads well and ends the search before 270.
                     EXPECT_EQ(m.run_count(), 3u);
                     EXPECT_EQ(r.extracted_text, kPlainReceipt);
                     const auto size = view_picture(r, "upright.png");
                     ASSERT_TRUE(size);
                     // The quarter turn swaps the sides: 400 by 560 becomes 560 by 400, and the
                     // record's size follows the view.
                     EXPECT_EQ(size->width, 560u);
                     EXPECT_EQ(size->height, 400u);
                     EXPECT_EQ(r.image_width, 560u);
                     EXPECT_EQ(r.image_height, 400u);
                   }});
  cases.push_back({"full-width forms are read as plain ones", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel& m) {
                     const std::string png = png_of(checkerboard(400, 560));
                     // Full-width colon, commas and digits, as a model may return them. The amount
                     // in the last line has to become 55,922 before it can be read as the number
                     // 55922.
                     m.answer(png, ocr_reading({{"상호：가나상회", 0.95f, 0.1f, 0.1f, 0.9f, 0.15f},
                                                {"부가세 5，083.80", 0.95f, 0.1f, 0.2f, 0.9f, 0.25f},
                                                {"합계 ５５，９２２원", 0.95f, 0.1f, 0.3f, 0.9f, 0.35f}}));
                     return write_file(f.dir / "wide.png", png);
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     ASSERT_TRUE(r.fields);
                     EXPECT_EQ(r.fields->vendor, "가나상회");
                     // Amounts are whole numbers, so 5,083.80 is rounded to 5084 and not cut to
                     // 5083.
                     EXPECT_EQ(r.fields->vat_amount, 5084);
                     EXPECT_EQ(r.fields->total_amount, 55922);
                     // The plain forms replace the wide ones in the text and in the lines as well,
                     // not just in the fields.
                     EXPECT_EQ(r.extracted_text, "상호:가나상회\n부가세 5,083.80\n합계 55,922원");
                     ASSERT_TRUE(r.ocr_lines);
                     EXPECT_EQ((*r.ocr_lines)[2].text, "합계 55,922원");
                   }});
  cases.push_back({"a sharp tax-invoice form: checked like every other result", ModelCategory::Ocr,
                   [grid](Fixture& f, FakeModel& m) {
                     const std::string png = png_of(checkerboard(400, 560));
                     // The same grid as in the text layer cases, now as a model's reading, so that
                     // the blur check applies. The board's hard edges pass it.
                     m.answer(png, ocr_reading(grid));
                     return write_file(f.dir / "sharp.png", png);
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     EXPECT_FALSE(r.view_path);
                     ASSERT_TRUE(r.fields);
                     EXPECT_EQ(r.fields->doc_type, "세금계산서");
                     // Empty means that no blur was found. The next check compares the whole list,
                     // so a blur warning would fail it too.
                     EXPECT_EQ(r.fields->quality, "");
                     // The supplier number's check digit is wrong: said, not passed over.
                     EXPECT_EQ(r.fields->warnings,
                               std::vector<std::string>{
                                   "사업자번호 123-45-67890 의 검증숫자가 맞지 않습니다. 잘못 읽었을 수 있습니다."});
                     EXPECT_EQ(r.fields->suspects, std::vector<std::string>{"biz_no"});
                   }});
  cases.push_back({"a straightened reading: fields from its level rows, boxes over the picture", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel& m) {
                     const std::string png = png_of(checkerboard(400, 560));
                     // Over the tilted picture the label and its amount stand at different heights.
                     engine::OcrOutput reading;
                     // In the picture the label ends at 0.52 and the amount begins at 0.53, so by
                     // height they share no row. In the level lines both run from 0.50 to 0.52,
                     // and the amount can be matched to its label.
                     reading.lines = {{"합계", 0.9f, 0.1f, 0.50f, 0.2f, 0.52f}, {"9,000", 0.9f, 0.6f, 0.53f, 0.7f, 0.55f}};
                     reading.level_lines = {{"합계", 0.9f, 0.1f, 0.50f, 0.2f, 0.52f}, {"9,000", 0.9f, 0.6f, 0.50f, 0.7f, 0.52f}};
                     m.answer(png, reading);
                     return write_file(f.dir / "tilted.png", png);
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     ASSERT_TRUE(r.fields);
                     EXPECT_EQ(r.fields->total_amount, 9000);
                     ASSERT_TRUE(r.ocr_lines);
                     ASSERT_EQ(r.ocr_lines->size(), 2u);
                     // The record keeps the place in the picture, 0.53 and not the level 0.50, so
                     // that a box drawn from it lies over the print.
                     EXPECT_FLOAT_EQ((*r.ocr_lines)[1].y1, 0.53f);
                   }});
  cases.push_back({"a blurred tax-invoice form: 흐림 and the checks once", ModelCategory::Ocr,
                   [grid](Fixture& f, FakeModel& m) {
                     // One even grey has no edges at all, which is as blurred as a picture can be.
                     const std::string png = png_of(grey(400, 560, 128));
                     m.answer(png, ocr_reading(grid));
                     return write_file(f.dir / "blurred.png", png);
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     ASSERT_TRUE(r.fields);
                     EXPECT_EQ(r.fields->quality, "흐림");
                     ASSERT_FALSE(r.fields->warnings.empty());
                     // The blur warning has to come first, ahead of what the checks on single
                     // fields add.
                     EXPECT_EQ(r.fields->warnings.front(),
                               "사진이 많이 흐립니다 — 잘못 읽었을 수 있으니 모든 칸을 원본과 비교하거나 다시 찍어 주세요.");
                     const auto& s = r.fields->suspects;
                     // The number is named once, although the blur and its wrong check digit could
                     // both be grounds for marking it.
                     EXPECT_EQ(std::count(s.begin(), s.end(), "biz_no"), 1);
                   }});
  cases.push_back({"detections counted per label, labels in order", ModelCategory::ObjectDetection,
                   [](Fixture& f, FakeModel& m) {
                     m.answer_otherwise(engine::DetectionOutput{{box("person"), box("car"), box("person"), box("person")}});
                     return write_file(f.dir / "street.png", png_of(grey(64, 48, 90)));
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     EXPECT_EQ(r.result_type, records::ResultType::ObjectDetection);
                     // Sorted by label, not in the order found: the person came first, yet the car
                     // leads the text.
                     EXPECT_EQ(r.extracted_text, "car x1, person x3");
                     ASSERT_TRUE(r.detections);
                     // The text sums up, but the list keeps the four boxes one by one.
                     EXPECT_EQ(r.detections->size(), 4u);
                     EXPECT_FALSE(r.fields);
                     EXPECT_FALSE(r.ocr_confidence);
                   }});
  cases.push_back({"no detections: an empty text", ModelCategory::ObjectDetection,
                   [](Fixture& f, FakeModel& m) {
                     m.answer_otherwise(engine::DetectionOutput{});
                     return write_file(f.dir / "empty.png", png_of(grey(64, 48, 90)));
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     // An empty text and an empty list, not null: the detector ran and found
                     // nothing.
                     EXPECT_EQ(r.extracted_text, "");
                     ASSERT_TRUE(r.detections);
                     EXPECT_TRUE(r.detections->empty());
                   }});
  cases.push_back({"classification: the first class is the text", ModelCategory::Classification,
                   [](Fixture& f, FakeModel& m) {
                     // Class 3 stands before class 1, so the text must come from the first entry
                     // as the model ordered them, not from the lowest class number.
                     m.answer_otherwise(engine::ClassificationOutput{{{3, "cat", 0.75f}, {1, "dog", 0.2f}}});
                     return write_file(f.dir / "pet.png", png_of(grey(64, 48, 90)));
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     EXPECT_EQ(r.result_type, records::ResultType::Classification);
                     EXPECT_EQ(r.extracted_text, "cat");
                     // The confidence of the first class is stored in the field that OCR results
                     // use for theirs.
                     EXPECT_EQ(r.ocr_confidence, 0.75f);
                     ASSERT_TRUE(r.predictions);
                     EXPECT_EQ(r.predictions->size(), 2u);
                   }});
  cases.push_back({"empty classification: no text, no confidence", ModelCategory::Classification,
                   [](Fixture& f, FakeModel& m) {
                     m.answer_otherwise(engine::ClassificationOutput{});
                     return write_file(f.dir / "pet.png", png_of(grey(64, 48, 90)));
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     EXPECT_EQ(r.result_type, records::ResultType::Classification);
                     // Without a first class there is nothing to name, so the text is null here,
                     // where a detector with no finds gives an empty one. The list of predictions
                     // is present all the same.
                     EXPECT_FALSE(r.extracted_text);
                     EXPECT_FALSE(r.ocr_confidence);
                     ASSERT_TRUE(r.predictions);
                     EXPECT_TRUE(r.predictions->empty());
                   }});
  cases.push_back({"a model error: its display text, the size kept", ModelCategory::Classification,
                   [](Fixture& f, FakeModel& m) {
                     m.answer_otherwise(engine::EngineError{engine::EngineErrorKind::Config, "지원하지 않는 카테고리"});
                     return write_file(f.dir / "pet.png", png_of(grey(64, 48, 90)));
                   },
                   [](const ProcessResult& r, const FakeModel&) {
                     EXPECT_EQ(r.result_type, records::ResultType::Error);
                     // The part before the colon comes from the Config kind, the rest is the
                     // message the error carried.
                     EXPECT_EQ(r.error, "설정 오류: 지원하지 않는 카테고리");
                     // The picture was decoded before the model failed, so its size is still
                     // known.
                     EXPECT_EQ(r.image_width, 64u);
                     EXPECT_FALSE(r.fields);
                   }});
  cases.push_back({"a missing file", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel&) { return (f.dir / "없음.png").string(); },
                   [](const ProcessResult& r, const FakeModel& m) {
                     EXPECT_EQ(m.run_count(), 0u);
                     EXPECT_EQ(r.result_type, records::ResultType::Error);
                     // The message gives the file's name without its folder. The name is not ASCII
                     // and must come through unharmed, here and in file_name.
                     EXPECT_EQ(r.error, "이미지 읽기 실패: 없음.png: 파일이 없어요");
                     EXPECT_EQ(r.file_name, "없음.png");
                     // The file was never opened as a picture, so the size stays at the 0 that a
                     // new error record starts with.
                     EXPECT_EQ(r.image_width, 0u);
                   }});
  cases.push_back({"a file that is no picture", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel&) { return write_file(f.dir / "note.png", "hello"); },
                   [](const ProcessResult& r, const FakeModel& m) {
                     EXPECT_EQ(m.run_count(), 0u);
                     ASSERT_TRUE(r.error);
                     // The file could be read but not decoded, so the message starts differently
                     // from the one for a missing file.
                     EXPECT_EQ(r.error, "이미지 디코딩 실패: note.png: 사진 파일이 아니에요");
                   }});
  cases.push_back({"a folder", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel&) {
                     // Named like a picture, so the name cannot give it away; the folder has to be
                     // noticed on disk, and it gets a message of its own.
                     fs::create_directories(f.dir / "scan.jpg");
                     return (f.dir / "scan.jpg").string();
                   },
                   [](const ProcessResult& r, const FakeModel& m) {
                     EXPECT_EQ(m.run_count(), 0u);
                     EXPECT_EQ(r.error, "이미지 읽기 실패: scan.jpg: 파일이 아니라 폴더예요");
                   }});
  cases.push_back({"a JPEG cut short", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel&) {
                     // It starts as a JPEG does and then stops. The start is enough to take it for
                     // a picture, so the message speaks of a broken one and not of a file that is
                     // no picture.
                     return write_file(f.dir / "cut.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF");
                   },
                   [](const ProcessResult& r, const FakeModel& m) {
                     EXPECT_EQ(m.run_count(), 0u);
                     EXPECT_EQ(r.error, "이미지 디코딩 실패: cut.jpg: 사진 파일이 중간에 끊겼거나 망가졌어요");
                   }});
  cases.push_back({"a picture by a name of another kind", ModelCategory::Ocr,
                   [](Fixture& f, FakeModel&) { return write_file(f.dir / "memo.txt", "plain words"); },
                   [](const ProcessResult& r, const FakeModel& m) {
                     EXPECT_EQ(m.run_count(), 0u);
                     // Word for word the refusal that note.png gets, so the extension makes no
                     // difference to the message.
                     EXPECT_EQ(r.error, "이미지 디코딩 실패: memo.txt: 사진 파일이 아니에요");
                   }});
  return cases;
}

TEST(ProcessFile, PipelineCases) {
  for (const Case& c : pipeline_cases()) {
    SCOPED_TRACE(c.name);
    // A new folder and a new fake for each case, so that taught answers and run counts do not
    // carry over from one to the next.
    Fixture f;
    FakeModel model(c.category, "card-1");
    const std::string path = c.setup(f, model);
    const ProcessResult r = process_file_timed(model, path, kPipelineClock);
    // Entered before the checks so that the folder goes whatever they find. The whole parent
    // folder is deleted, so a view must lie in a folder made for it alone.
    if (r.view_path) f.work_dirs.push_back(fs::path(*r.view_path).parent_path());
    EXPECT_EQ(r.model_id, "card-1");
    EXPECT_EQ(r.file_path, path);
    // Holds for every case: an error text is present exactly when the record is of the error type.
    EXPECT_EQ(r.error.has_value(), r.result_type == records::ResultType::Error);
    c.check(r, model);
  }
}

}  // namespace
}  // namespace velmora::recognize
