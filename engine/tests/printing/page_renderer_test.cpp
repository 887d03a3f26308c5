/*
 * Renders pages from the layout to PDF and PNG and reads the results back, the PDF through
 * poppler's command line tools and the PNG through decodePng. The two document tests share
 * FourPages, which lays out a statement and keeps the measurer that both renderers need. The
 * remaining tests check the conversion from points to printer units and that operations which
 * cannot be drawn do not stop the rest of a page.
 */
#include "printing/page_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>

#include <unistd.h>

#include "png_builder.h"
#include "print_fonts_fixture.h"
#include "printing/layout.h"
#include "printing/png_decoder.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;

// Returns what the command prints, or "" if it cannot be started. Callers add 2>&1 so that a
// tool's own complaint appears in the failure message.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

void write(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::string statement(int rows) {
  std::string html =
      "<html><head><title>Statement MV-000123</title></head><body>"
      "<h1>Statement of account</h1><img src='facility.logo' width='40' height='20'/>"
      "<img src='patient.photo' width='40' height='40'/>"
      "<div class='watermark'>COPY</div>"
      "<table class='lines'><tr><th width='20%'>Date</th><th>Description</th><th class='right'>Amount</th></tr>";
  for (int i = 0; i < rows; ++i) {
    html += "<tr><td>5 Mar 2026</td><td>Consultation " + std::to_string(i + 1) +
            "</td><td class='right'>&#8358;1,500.00</td></tr>";
  }
  return html + "</table><footer><p class='small muted'>Morvanta General &#183; <pagenumber/></p></footer></body></html>";
}

// 4 pages exactly, the logo a red PNG and the photograph a JPEG.
struct FourPages {
  // The pages are measured and rendered with the same fonts, so the measurer is kept beside them
  // for the tests to pass on.
  PdfMeasurer measurer{test::installedFontSet()};
  std::vector<PrintPage> pages;
  FourPages() {
    auto images = std::make_shared<const PrintImages>(
        PrintImages{{"facility.logo", test::solidPng(8, 4, 0xE0, 0x10, 0x10)},
                    {"patient.photo", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 10, 0, 10, 3, 0, 0, 0, 0, 0}}});
    const PrintLayout layout(measurer, images);
    // Adds rows until the fourth page appears. Five rows are far shorter than a page, so a step
    // cannot jump from three pages to five.
    for (int rows = 100; pages.size() < 4; rows += 5) pages = layout.paginate(DocumentTree::parse(statement(rows)));
  }
};

TEST(PageRendererTest, FourA4PagesToPdf) {
  const FourPages doc;
  const Bytes pdf = renderPdf(doc.pages, doc.measurer);
  ASSERT_GT(pdf.size(), 4u);
  EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
  // The process id keeps test runs at the same time from writing to one file.
  const fs::path file = fs::temp_directory_path() / ("morvanta-four-pages-" + std::to_string(::getpid()) + ".pdf");
  write(file, pdf);
  std::string info;
  // pdfinfo pads its columns with blanks; squeezing each run to one lets the checks below ignore
  // the padding. The options -f and -l make it list the size of each page.
  for (char c : run("pdfinfo -f 1 -l 4 '" + file.string() + "' 2>&1")) {
    if (c != ' ' || info.empty() || info.back() != ' ') info += c;
  }
  EXPECT_NE(info.find("Pages: 4\n"), std::string::npos) << info;
  for (int page = 1; page <= 4; ++page) {
    EXPECT_NE(info.find("Page " + std::to_string(page) + " size: 595.28 x 841.89 pts"), std::string::npos) << info;
  }
  const std::string text = run("pdftotext -layout '" + file.string() + "' - 2>&1");
  // The blank after "Consultation 1" keeps rows 10 to 19 and 100 onwards from matching.
  for (const char* expected : {"Statement of account", "Consultation 1 ", "\u20A61,500.00", "Page 3 of 4", "Page 4 of 4",
                               "Morvanta General \u00B7 Page 1 of 4"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text.substr(0, 2000);
  }
  fs::remove(file);
}

TEST(PageRendererTest, APageToPngShowsItsTextAndImage) {
  const FourPages doc;
  const Bytes png = renderPng(doc.pages.front(), doc.measurer, 144);
  // Kept under the build folder for a person to look at.
  write(fs::current_path() / "printed" / "statement-page-1.png", png);
  const auto image = decodePng(png);
  ASSERT_TRUE(image);
  // 144 dpi is 2 pixels a point: 595.28 × 2 = 1190.56 and 841.89 × 2 = 1683.78, both rounded up.
  EXPECT_EQ(image->width, 1191u);
  EXPECT_EQ(image->height, 1684u);
  const auto pixel = [&](double xPt, double yPt) {
    // Three bytes a pixel in blue, green, red order, with no padding between rows.
    const std::size_t at = (static_cast<std::size_t>(yPt * 2) * image->width + static_cast<std::size_t>(xPt * 2)) * 3;
    return std::array<int, 3>{image->bgr[at + 2], image->bgr[at + 1], image->bgr[at]};  // r, g, b
  };
  EXPECT_EQ(pixel(5, 5), (std::array<int, 3>{255, 255, 255}));
  // The logo sits below the heading, 40 by 20 from the left margin.
  std::size_t red = 0;
  std::size_t dark = 0;
  for (std::size_t i = 0; i < image->bgr.size(); i += 3) {
    if (image->bgr[i + 2] == 0xE0 && image->bgr[i + 1] == 0x10 && image->bgr[i] == 0x10) ++red;
    // All three channels must be low, so neither the red logo nor the pale watermark counts as
    // text.
    if (image->bgr[i] < 0x40 && image->bgr[i + 1] < 0x40 && image->bgr[i + 2] < 0x40) ++dark;
  }
  EXPECT_GE(red, 70u * 30u);  // all of 80 by 40 pixels but the blended edges
  EXPECT_GT(dark, 2000u);     // text
}

TEST(PageRendererTest, DeviceUnitsRoundEachValueOnItsOwn) {
  const double at600 = DeviceUnits::scale(600);
  const double at96 = DeviceUnits::scale(96);
  // 600 dpi is 8.333 units a point, so size 10 is 83. The minus sign is the Windows way to ask for
  // character height instead of cell height.
  EXPECT_EQ(DeviceUnits::fontHeight(10, at600), -83);
  EXPECT_EQ(DeviceUnits::penWidth(at600), 5);
  EXPECT_EQ(DeviceUnits::penWidth(at96), 1);
  // Eight times the resolution of 600 dpi makes the pen only four times as wide.
  EXPECT_EQ(DeviceUnits::penWidth(DeviceUnits::scale(4800)), 20);
  // Radians become tenths of a degree: pi / 5 is 36 degrees, so 360.
  EXPECT_EQ(DeviceUnits::escapement(0.6283185307179586), 360);
  EXPECT_EQ(DeviceUnits::escapement(-std::numbers::pi / 2), -900);
  const struct {
    double points;
    double scale;
    long device;
  } cases[] = {
      {0.5, 1, 1}, {-0.5, 1, -1}, {1.49, 1, 1}, {595.28, at600, 4961}, {841.89, at600, 7016}, {40, at96, 53},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceUnits::toDevice(c.points, c.scale), c.device) << c.points;
  EXPECT_EQ(DeviceUnits::colourRef(0x123456), 0x563412u);
  // Red and blue change places and the top byte is dropped.
  EXPECT_EQ(DeviceUnits::colourRef(0xFF0F172A), 0x2A170Fu);
}

TEST(PageRendererTest, OddOperationsAreSkippedAndThePageStillDraws) {
  const PdfMeasurer measurer;
  PrintPage page{100, 50, {}, std::make_shared<const PrintImages>(PrintImages{{"k", test::solidPng(2, 2, 0, 0, 0)}})};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The sound rectangle stands last on purpose: its colour shows that drawing went on past
  // everything before it.
  page.ops = {PrintImageOp{0, 0, 0, 10, "k"},  PrintImageOp{0, 0, 10, 10, "absent"},
              PrintTextOp{nan, 1, "x", {}, 0}, PrintTextOp{1, 1, "bad \xFF utf-8", {}, 0},
              PrintTextOp{1, 1, "size 0", PrintTextStyle{PrintFontFamily::Body, 0, false, 0}, 0},
              PrintLineOp{0, 0, nan, 1, 0.6, 0}, PrintRectOp{10, 10, 5, 5, 0xFF0000}};
  EXPECT_NO_THROW(renderPdf({page}, measurer));
  const auto image = decodePng(renderPng(page, measurer, 72));
  ASSERT_TRUE(image);
  // At 72 dpi a pixel is a point, so this is the point (12, 12), inside the rectangle from 10 to
  // 15.
  const std::size_t at = (12 * 100 + 12) * 3;
  EXPECT_EQ(image->bgr[at + 2], 0xFF);
  EXPECT_EQ(image->bgr[at], 0x00);
}

}  // namespace
}  // namespace morvanta
