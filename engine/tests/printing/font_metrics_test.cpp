/*
 * Checks the widths, ascents and descents that PdfMeasurer reports and the face its Fonts choose
 * for a style. A measurer built without arguments uses the standard PDF faces; one built from a
 * PdfFontSet uses the given files, with a fallback per family. The first test needs no font files,
 * while the other two need the installed print fonts.
 */
#include <gtest/gtest.h>

#include "print_fonts_fixture.h"
#include "printing/pdf_writer.h"

namespace morvanta {
namespace {

// The default size of 10 makes a thousandth of the size 0.01, which keeps the expected numbers
// easy to derive.
PrintTextStyle style(PrintFontFamily family, bool bold = false, double size = 10) {
  return PrintTextStyle{family, size, bold, 0};
}

TEST(FontMetricsTest, WithoutFontFilesTheStandardFacesMeasureWithTheirPublishedWidths) {
  const PdfMeasurer measurer;
  const PrintTextStyle body = style(PrintFontFamily::Body);
  // The naira sign is not in Helvetica: it measures as "N".
  EXPECT_DOUBLE_EQ(measurer.width("\u20A61,500.00", body), measurer.width("N1,500.00", body));
  // N is 722 thousandths, six digits are 556 each and the comma and the point 278 each: 4614 in
  // all, or 46.14 at size 10.
  EXPECT_NEAR(measurer.width("N1,500.00", body), 46.14, 1e-9);
  const struct {
    const char* text;
    PrintTextStyle style;
    double width;  // thousandths of the size
  } cases[] = {
      {"W", body, 944},
      {"'", body, 191},
      {"`", body, 333},
      {"\u00E9", body, 556},
      {"\u00A0", body, 278},
      {"\x01", body, 556},       // a control has no glyph: "?"
      {"\u2022", body, 556},     // no bullet outside Latin-1: "?"
      {"\xC2\x80", body, 556},    // U+0080, a C1 control: "?"
      {"?", style(PrintFontFamily::Body, true), 611},
      {"'", style(PrintFontFamily::Heading), 238},
      {"iW", style(PrintFontFamily::Mono), 1200},
      {"iW", style(PrintFontFamily::Mono, true), 1200},  // plain Courier, nothing added
  };
  for (const auto& c : cases) {
    // Thousandths times size 10 is a division by 100, so "W" at 944 must measure 9.44.
    EXPECT_NEAR(measurer.width(c.text, c.style), c.width / 100.0, 1e-9) << c.text;
  }
  // The text to be written goes through the same replacements as the text measured, so the two
  // agree: the bullet becomes "?", the naira sign "N", and the accented letter stays.
  EXPECT_EQ(Fonts::supported(*measurer.fonts().body, "\u2022 \u20A6 \u00E9"), "? N \u00E9");
  EXPECT_NEAR(measurer.ascent(body), 7.18, 1e-9);
  // The descent is a positive distance below the baseline, not a negative coordinate.
  EXPECT_NEAR(measurer.descent(body), 2.07, 1e-9);
  // Courier at size 20: 629 thousandths give 12.58, and 157 give 3.14.
  EXPECT_NEAR(measurer.ascent(style(PrintFontFamily::Mono, false, 20)), 12.58, 1e-9);
  EXPECT_NEAR(measurer.descent(style(PrintFontFamily::Mono, false, 20)), 3.14, 1e-9);
}

TEST(FontMetricsTest, FaceAndSyntheticBoldByFamilyAndFontFiles) {
  const auto inter = test::interFile();
  const auto jakarta = test::jakartaFile();
  const auto mono = test::monoFile();
  // Without the font files the test fails here instead of being skipped.
  ASSERT_TRUE(inter && jakarta && mono) << "the print fonts of scripts/install-deps";
  // A heading without its own file borrows the body file, but body and mono borrow from no other
  // family and fall back to a standard face. Bold is synthetic only on a face from a file;
  // Helvetica has a real bold face, and mono text on Courier stays plain. A body file that cannot
  // be read counts as absent and does not throw.
  const struct {
    const char* name;
    PdfFontSet set;
    PrintTextStyle style;
    std::optional<StandardFont> standard;  // none: a font file's face
    bool synthetic;
  } cases[] = {
      {"body bold, body file", {inter, {}, {}}, style(PrintFontFamily::Body, true), std::nullopt, true},
      {"body bold, no body file", {{}, jakarta, mono}, style(PrintFontFamily::Body, true), StandardFont::HelveticaBold, false},
      {"body regular, no file", {}, style(PrintFontFamily::Body), StandardFont::Helvetica, false},
      {"heading, heading file", {{}, jakarta, {}}, style(PrintFontFamily::Heading, true), std::nullopt, true},
      {"heading, body file only", {inter, {}, {}}, style(PrintFontFamily::Heading, true), std::nullopt, true},
      {"heading, no files", {}, style(PrintFontFamily::Heading, true), StandardFont::HelveticaBold, false},
      {"mono bold, mono file", {{}, {}, mono}, style(PrintFontFamily::Mono, true), std::nullopt, true},
      {"mono bold, no mono file", {inter, jakarta, {}}, style(PrintFontFamily::Mono, true), StandardFont::Courier, false},
      {"unreadable body file", {Bytes{1, 2, 3}, {}, {}}, style(PrintFontFamily::Body, true), StandardFont::HelveticaBold, false},
  };
  for (const auto& c : cases) {
    const PdfMeasurer measurer(c.set);
    EXPECT_EQ(measurer.fonts().faceFor(c.style).standardFont(), c.standard) << c.name;
    EXPECT_EQ(measurer.fonts().syntheticBold(c.style), c.synthetic) << c.name;
  }
  // With the body file alone the heading is measured in the very same face.
  const PdfMeasurer bodyOnly(PdfFontSet{inter, {}, {}});
  EXPECT_EQ(bodyOnly.fonts().heading, bodyOnly.fonts().body);
}

TEST(FontMetricsTest, TrueTypeFacesMeasureFromTheirFilesAndReplaceWhatTheyLack) {
  const PdfMeasurer measurer(test::installedFontSet());
  const PdfMeasurer standard;
  const PrintTextStyle body = style(PrintFontFamily::Body);
  const PrintTextStyle bold = style(PrintFontFamily::Body, true);

  EXPECT_GT(measurer.width("Morvanta", body), 0);
  // A width different from the standard face shows that the file's own widths are in use.
  EXPECT_NE(measurer.width("Morvanta", body), standard.width("Morvanta", body));
  // Synthetic bold: 0.02 of the size per UTF-16 unit of the text as given.
  const std::string text = "Ab\U0001F600";  // the emoji counts two units and measures as "?"
  // "Ab" has two units and the emoji a surrogate pair, so 4 * 10 * 0.02 = 0.8 is added. Counting
  // after the replacement, as "Ab?", would give 0.6.
  EXPECT_NEAR(measurer.width(text, bold) - measurer.width(text, body), 4 * 10 * 0.02, 1e-9);
  // The surrogate pair is replaced by one "?", not by two.
  EXPECT_DOUBLE_EQ(measurer.width(text, body), measurer.width("Ab?", body));
  EXPECT_DOUBLE_EQ(measurer.width("\u4E2D", body), measurer.width("?", body));
  EXPECT_EQ(Fonts::supported(*measurer.fonts().body, "\u4E2D \u00E9"), "? \u00E9");
  // The body file has the naira sign, so here it stays, unlike in Helvetica, where it turns into
  // "N".
  const std::string plain = "Receipt \u00B7 \u20A6";
  EXPECT_EQ(Fonts::supported(*measurer.fonts().body, plain), plain);

  for (const PrintTextStyle& s : {body, bold, style(PrintFontFamily::Heading, true), style(PrintFontFamily::Mono)}) {
    // Exactly 0, also for the bold styles, since the added width is counted per unit of text.
    EXPECT_EQ(measurer.width("", s), 0);
    EXPECT_EQ(standard.width("", s), 0);
    // Depends on the face and the size only.
    PrintTextStyle twice = s;
    twice.size = 2 * s.size;
    EXPECT_GT(measurer.ascent(s), 0);
    EXPECT_GT(measurer.descent(s), 0);
    EXPECT_NEAR(measurer.ascent(twice), 2 * measurer.ascent(s), 1e-9);
    EXPECT_NEAR(measurer.descent(twice), 2 * measurer.descent(s), 1e-9);
  }
}

}  // namespace
}  // namespace morvanta
