/*
 * Turns print fonts into faces that can both measure text and be drawn by Cairo. PdfMeasurer
 * parses the font files into PrintFace objects and fills the gaps with standard faces, whose
 * widths come from the table below. A measurement picks a face through Fonts::faceFor, sums its
 * advances in ems and scales by the type size. PrintFace::drawingFace makes the Cairo face on
 * demand, from the parsed file or from a URW clone. FreeType faces are reference counted, so a
 * PrintFace and Cairo can each hold one and let go in either order.
 */
#include "printing/pdf_writer.h"

#include <algorithm>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include "core/text.h"

namespace morvanta::inline printing {
namespace {

// Advance widths of the standard faces per thousand em, by Latin-1 code, from
// the published metrics. Codes with no glyph (the C0 and C1 controls) hold the
// width of "?", which is what they measure as.
constexpr std::array<std::array<short, 256>, 3> kStandardWidths{{
// Helvetica
{{
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556,
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 556,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556,
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
    400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
    667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
    556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
}},
// HelveticaBold
{{
    611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611,
    611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611,
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,
    975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,
    333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584, 611,
    611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611,
    611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611, 611,
    278, 333, 556, 556, 556, 556, 280, 556, 333, 737, 370, 556, 584, 333, 737, 333,
    400, 584, 333, 333, 333, 611, 556, 278, 333, 333, 365, 556, 834, 834, 834, 611,
    722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
    556, 556, 556, 556, 556, 556, 889, 556, 556, 556, 556, 556, 278, 278, 278, 278,
    611, 611, 611, 611, 611, 611, 611, 584, 611, 611, 611, 611, 611, 556, 611, 556,
}},
// Courier
{{
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
}},
}};

// Ascent and descent are in ems, the descent positive. The drawing files are tried in order;
// family and weight matter only when neither file opens and Cairo is asked for a face by name.
struct StandardMetrics {
  double ascent;
  double descent;
  const char* drawingFiles[2];
  const char* family;
  cairo_font_weight_t weight;
};
// Indexed by the value of StandardFont, as kStandardWidths is, so the enum and both tables must
// keep the same order.
constexpr std::array<StandardMetrics, 3> kStandardMetrics{{
    {0.718, 0.207,
     {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"},
     "Nimbus Sans", CAIRO_FONT_WEIGHT_NORMAL},
    {0.718, 0.207,
     {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf", "/usr/share/fonts/type1/urw-base35/NimbusSans-Bold.t1"},
     "Nimbus Sans", CAIRO_FONT_WEIGHT_BOLD},
    {0.629, 0.157,
     {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf",
      "/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Regular.t1"},
     "Nimbus Mono PS", CAIRO_FONT_WEIGHT_NORMAL},
}};

// Lies above Latin-1, so a standard face never supports it, and text set in one has it replaced by
// "N".
constexpr char32_t kNaira = U'\u20A6';

// One FreeType library for the process. It must outlive every face, and Cairo
// may hold faces until it exits, so it is never released.
FT_Library library() {
  // The initialiser runs once. If FreeType fails to start, the null is kept and not retried:
  // openFace then gives null for every file, and the standard faces are drawn through Cairo's own
  // font lookup.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) return static_cast<FT_Library>(nullptr);
    return l;
  }();
  return lib;
}

// FreeType calls this with the face when its last reference goes, which may be well after the
// PrintFace that opened it was destroyed.
void releaseBytes(void* object) {
  auto* face = static_cast<FT_Face>(object);
  delete static_cast<Bytes*>(face->generic.data);
}

// A face that keeps its file's bytes until FreeType lets it go.
FT_Face openFace(Bytes bytes) {
  FT_Library lib = library();
  if (lib == nullptr || bytes.empty()) return nullptr;
  // FreeType reads from the caller's buffer without copying it, so the bytes move to the heap,
  // where they keep one address for as long as the face lives.
  auto* held = new Bytes(std::move(bytes));
  FT_Face face = nullptr;
  // On failure there is no face to carry the finalizer, so the bytes are deleted here.
  if (FT_New_Memory_Face(lib, held->data(), static_cast<FT_Long>(held->size()), 0, &face) != 0) {
    delete held;
    return nullptr;
  }
  face->generic.data = held;
  face->generic.finalizer = releaseBytes;
  return face;
}

// The URW clone a standard face is drawn with, loaded once.
FT_Face standardDrawingFace(StandardFont font) {
  // Opened on first use and held for the life of the process. A font with no readable file leaves
  // null in its slot, which drawingFace takes as the sign to fall back.
  static std::array<FT_Face, 3> faces = [] {
    std::array<FT_Face, 3> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      for (const char* path : kStandardMetrics[i].drawingFiles) {
        FT_Face face = nullptr;
        if (library() != nullptr && FT_New_Face(library(), path, 0, &face) == 0) {
          out[i] = face;
          break;
        }
      }
    }
    return out;
  }();
  return faces[static_cast<std::size_t>(font)];
}

// Cairo tells user data apart by the address of the key, so its contents are irrelevant.
const cairo_user_data_key_t kFaceKey{};

void doneFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

}  // namespace

// Builds all three on the first call. A standard face has standard_ set and face_ null, and
// drawingFace relies on that pairing. Widths go from thousandths to ems: Helvetica "A" is 667 in
// the table and 0.667 here.
std::shared_ptr<const PrintFace> PrintFace::standard(StandardFont font) {
  static const std::array<std::shared_ptr<const PrintFace>, 3> faces = [] {
    std::array<std::shared_ptr<const PrintFace>, 3> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::shared_ptr<PrintFace> face(new PrintFace());
      face->standard_ = static_cast<StandardFont>(i);
      face->ascent_ = kStandardMetrics[i].ascent;
      face->descent_ = kStandardMetrics[i].descent;
      for (std::size_t c = 0; c < 256; ++c) face->latin_[c] = kStandardWidths[i][c] / 1000.0;
      out[i] = std::move(face);
    }
    return out;
  }();
  return faces[static_cast<std::size_t>(font)];
}

std::shared_ptr<const PrintFace> PrintFace::fromFile(Bytes bytes) {
  FT_Face face = openFace(std::move(bytes));
  if (face == nullptr) return nullptr;
  // The em size is a divisor below and the character walk needs a Unicode map, so a font without
  // either, or with bitmaps only, is refused and its face released.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  std::shared_ptr<PrintFace> out(new PrintFace());
  out->face_ = face;
  const double unitsPerEm = face->units_per_EM;
  // The horizontal header's line metrics are used when the font has that table, FreeType's general
  // ones otherwise. Font files store the descender as a negative number, hence the sign change:
  // -500 in a 2000-unit em gives 0.25.
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  out->ascent_ = (hhea != nullptr ? hhea->Ascender : face->ascender) / unitsPerEm;
  out->descent_ = -(hhea != nullptr ? hhea->Descender : face->descender) / unitsPerEm;
  // A negative mark rather than zero, so that a glyph with no width still counts as supported.
  out->latin_.fill(-1);
  FT_UInt glyph = 0;
  // FreeType sets the glyph index to 0 when the map is exhausted, which ends the walk. Advances
  // are read unscaled in font units, so 1200 in a 2000-unit em is stored as 0.6. A code whose
  // advance cannot be read is skipped and counts as unsupported.
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph)) {
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) continue;
    const double em = static_cast<double>(advance) / unitsPerEm;
    if (code < 256) {
      out->latin_[code] = em;
    } else {
      out->others_.emplace(static_cast<char32_t>(code), em);
    }
  }
  return out;
}

// Drops only this object's references. If Cairo still holds the font face, the FreeType face stays
// alive through the reference drawingFace added. For a standard face face_ is null, as the clone
// is shared and not owned here.
PrintFace::~PrintFace() {
  if (drawing_ != nullptr) cairo_font_face_destroy(drawing_);
  if (face_ != nullptr) FT_Done_Face(face_);
}

// A standard face accepts all of Latin-1, control codes included, because its width table has an
// entry for each. A parsed face supports just the codes whose advance was read.
bool PrintFace::supports(char32_t codePoint) const {
  if (standard_) return codePoint < 256;
  if (codePoint < 256) return latin_[codePoint] >= 0;
  return others_.contains(codePoint);
}

// The clamp turns the -1 mark into 0, so a missing glyph never shortens a line.
double PrintFace::advance(char32_t codePoint) const {
  if (codePoint < 256) return std::max(0.0, latin_[codePoint]);
  if (standard_) return 0;
  const auto found = others_.find(codePoint);
  return found == others_.end() ? 0 : found->second;
}

// The result belongs to this object, so a caller that keeps it longer needs its own Cairo
// reference. Dereferencing standard_ is valid whenever face_ is null, since fromFile returns only
// objects with face_ set. A null result is not cached, so a later call tries again.
cairo_font_face_t* PrintFace::drawingFace() const {
  if (drawing_ != nullptr) return drawing_;
  FT_Face face = face_ != nullptr ? face_ : standardDrawingFace(*standard_);
  if (face == nullptr) {
    // No URW file: Cairo's own choice of a matching face.
    const StandardMetrics& m = kStandardMetrics[static_cast<std::size_t>(*standard_)];
    drawing_ = cairo_toy_font_face_create(m.family, CAIRO_FONT_SLANT_NORMAL, m.weight);
    return drawing_;
  }
  // Hinting would fit glyphs to the pixel grid, while the layout measured them from unhinted
  // advances.
  cairo_font_face_t* drawing = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
  if (cairo_font_face_status(drawing) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(drawing);
    return nullptr;
  }
  // Cairo may keep the font face after this face is gone: it holds its own
  // reference to the FreeType face.
  FT_Reference_Face(face);
  // Once attached, the added reference is dropped by doneFace when Cairo destroys the font face.
  // If attaching fails, Cairo will not do that, so it is dropped by hand before the font face
  // goes.
  if (cairo_font_face_set_user_data(drawing, &kFaceKey, face, doneFace) != CAIRO_STATUS_SUCCESS) {
    FT_Done_Face(face);
    cairo_font_face_destroy(drawing);
    return nullptr;
  }
  drawing_ = drawing;
  return drawing_;
}

// Bold selects another face only for body text, and only when bodyBold is set. Mono and heading
// text gets the same face either way, leaving syntheticBold to decide whether it is widened.
const PrintFace& Fonts::faceFor(const PrintTextStyle& style) const {
  switch (style.family) {
    case PrintFontFamily::Mono:
      return *mono;
    case PrintFontFamily::Heading:
      return *heading;
    case PrintFontFamily::Body:
      break;
  }
  return style.bold && bodyBold ? *bodyBold : *body;
}

// True only for bold text set in a parsed file. With a body file, bold body text is widened;
// without one it uses Helvetica-Bold and is not. Bold text in a standard heading or mono face is
// not widened either.
bool Fonts::syntheticBold(const PrintTextStyle& style) const {
  if (!style.bold) return false;
  if (style.family == PrintFontFamily::Body && bodyBold) return false;
  return !faceFor(style).isStandard();
}

// The first pass only checks, so text the face fully supports is copied as it stands. The
// replacement rule must match the one in PdfMeasurer::width, or text would be drawn at a different
// width from the one laid out.
std::string Fonts::supported(const PrintFace& face, std::string_view text) {
  bool all = true;
  forEachCodePoint(text, [&](char32_t cp, std::string_view) { all = all && face.supports(cp); });
  if (all) return std::string(text);
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t cp, std::string_view bytes) {
    if (face.supports(cp)) {
      out += bytes;
    } else {
      out += cp == kNaira ? 'N' : '?';
    }
  });
  return out;
}

PdfMeasurer::PdfMeasurer(PdfFontSet fontSet) : fontSet_(std::move(fontSet)) {
  // Parses a copy of the bytes, so fontSet_ keeps the originals for callers of fontSet().
  const auto parsed = [](const std::optional<Bytes>& bytes) -> std::shared_ptr<const PrintFace> {
    return bytes ? PrintFace::fromFile(*bytes) : nullptr;
  };
  const std::shared_ptr<const PrintFace> body = parsed(fontSet_.body);
  const std::shared_ptr<const PrintFace> heading = parsed(fontSet_.heading);
  const std::shared_ptr<const PrintFace> mono = parsed(fontSet_.mono);
  fonts_.body = body ? body : PrintFace::standard(StandardFont::Helvetica);
  // A missing heading file borrows the parsed body face before falling back to Helvetica-Bold.
  fonts_.heading = heading ? heading : body ? body : PrintFace::standard(StandardFont::HelveticaBold);
  fonts_.mono = mono ? mono : PrintFace::standard(StandardFont::Courier);
  // Set only when the body itself is standard. Setting it beside a parsed body would switch bold
  // body text to Helvetica-Bold and turn off its widening.
  if (!body) fonts_.bodyBold = PrintFace::standard(StandardFont::HelveticaBold);
}

// Sums advances in ems, then scales by the size: "Hi" in Helvetica at size 10 is (0.722 + 0.222) *
// 10 = 9.44. No kerning is applied.
double PdfMeasurer::width(std::string_view text, const PrintTextStyle& style) const {
  const PrintFace& face = fonts_.faceFor(style);
  double ems = 0;
  std::size_t utf16Units = 0;
  // The same as measuring Fonts::supported of the text, without building it.
  forEachCodePoint(text, [&](char32_t cp, std::string_view) {
    // Counts a code point above U+FFFF as two units. The count affects synthetic bold alone, where
    // each unit adds 2% of the size: ten units at size 12 add 2.4.
    utf16Units += cp >= 0x10000 ? 2 : 1;
    ems += face.supports(cp) ? face.advance(cp) : face.advance(cp == kNaira ? U'N' : U'?');
  });
  double width = ems * style.size;
  if (fonts_.syntheticBold(style)) width += static_cast<double>(utf16Units) * style.size * 0.02;
  return width;
}

double PdfMeasurer::ascent(const PrintTextStyle& style) const { return fonts_.faceFor(style).ascent() * style.size; }

double PdfMeasurer::descent(const PrintTextStyle& style) const {
  return fonts_.faceFor(style).descent() * style.size;
}

}  // namespace morvanta::printing
