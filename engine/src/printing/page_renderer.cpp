/*
 * Draws laid-out pages with Cairo, either as one PDF of many pages or as a PNG of a single page.
 * Both paths send a page's operations through drawPage() in list order, so later ones cover
 * earlier ones, and collect the encoded bytes through the same stream callback. An operation that
 * cannot be drawn is skipped, while an error from Cairo itself is thrown after its objects are
 * released. The unit conversions at the end also give the PNG its scale and pen width.
 */
#include "printing/page_renderer.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <stdexcept>

#include "core/text.h"
#include "printing/png_decoder.h"

namespace morvanta::inline printing {
namespace {

// Cairo calls this repeatedly with pieces of the output. `closure` is the Bytes to append to,
// which must live until the surface is finished.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

void setColour(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

bool finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Throws, so call it after the Cairo objects are destroyed; they are plain handles that unwinding
// would not release.
void checked(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string("The pages could not be drawn: ") + cairo_status_to_string(status));
  }
}

void drawImage(cairo_t* cr, const PrintPage& page, const PrintImageOp& op) {
  const Bytes* bytes = page.image(op.key);
  // Written as a negation so that NaN is refused too. A zero size would give a scale Cairo cannot
  // invert, which puts the context into a lasting error and stops all later drawing.
  if (bytes == nullptr || !(op.width > 0) || !(op.height > 0)) return;
  const std::optional<DecodedImage> decoded = decodePng(*bytes);
  if (!decoded) return;
  const int w = static_cast<int>(decoded->width);
  const int h = static_cast<int>(decoded->height);
  if (w > 32767 || h > 32767) return;  // beyond what a Cairo surface holds
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* in = decoded->bgr.data();
  for (int y = 0; y < h; ++y) {
    // Rows are found by the stride, which Cairo chooses and which may be longer than the pixels
    // need.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x, in += 3) {
      // An RGB24 pixel is a 32-bit word with red in bits 16 to 23 and blue lowest, while the
      // decoded bytes come blue first.
      row[x] = 0xFF000000u | static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[0];
    }
  }
  // Cairo has to be told that pixels were written behind its back, or it may use an older copy.
  cairo_surface_mark_dirty(surface);
  cairo_save(cr);
  cairo_translate(cr, op.x, op.y);
  // One surface pixel becomes op.width / w units wide, so the picture fills the layout's rectangle
  // whatever its pixel size.
  cairo_scale(cr, op.width / w, op.height / h);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

// Bold without a bold face, as it was measured: each character 0.02 of the
// size further on, and its outline thickened by stroking. The glyphs are
// shown with their text, so that the PDF's text can still be found.
void drawSyntheticBold(cairo_t* cr, const std::string& text, double size) {
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  cairo_text_cluster_t* clusters = nullptr;
  int clusterCount = 0;
  cairo_text_cluster_flags_t flags{};
  if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 0, 0, text.data(), static_cast<int>(text.size()),
                                       &glyphs, &count, &clusters, &clusterCount, &flags) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  // Each cluster is one character here; one outside the basic plane counts
  // two units in the measure.
  double shift = 0;
  int glyph = 0;
  std::size_t at = 0;
  for (int c = 0; c < clusterCount; ++c) {
    // The shift adds up along the text: at size 10 the third character moves 0.4. `glyph` runs on
    // across clusters, as one cluster may hold several glyphs.
    for (int g = 0; g < clusters[c].num_glyphs && glyph < count; ++g) glyphs[glyph++].x += shift;
    const DecodedCodePoint d = decodeUtf8At(text, at);
    at += static_cast<std::size_t>(clusters[c].num_bytes);
    shift += (d.codePoint >= 0x10000 ? 2 : 1) * 0.02 * size;
  }
  cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), glyphs, count, clusters, clusterCount, flags);
  // The outline is stroked over the shown text. A pen of 0.03 of the size thickens a stem by half
  // of that on each side.
  cairo_glyph_path(cr, glyphs, count);
  cairo_set_line_width(cr, 0.03 * size);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_glyph_free(glyphs);
  cairo_text_cluster_free(clusters);
}

void drawPage(cairo_t* cr, const PrintPage& page, const PdfMeasurer& measurer, double lineWidth) {
  const Fonts& fonts = measurer.fonts();
  for (const PrintOp& op : page.ops) {
    if (const auto* text = std::get_if<PrintTextOp>(&op)) {
      // A position that is not finite would leave the context in an error state, and later
      // operations would vanish with it.
      if (!finite({text->x, text->y, text->rotation, text->style.size}) || !(text->style.size > 0)) continue;
      const PrintFace& face = fonts.faceFor(text->style);
      cairo_font_face_t* drawing = face.drawingFace();
      if (drawing == nullptr) continue;
      // The characters the layout measured, so that the text fills the width it was given.
      const std::string shown = Fonts::supported(face, sanitiseUtf8(text->text));
      // Font, colour, move and rotation hold for this text alone; restoring keeps them from adding
      // up over the page.
      cairo_save(cr);
      cairo_set_font_face(cr, drawing);
      cairo_set_font_size(cr, text->style.size);
      setColour(cr, text->style.colour);
      cairo_translate(cr, text->x, text->y);
      if (text->rotation != 0) cairo_rotate(cr, -text->rotation);  // y grows downwards
      if (fonts.syntheticBold(text->style)) {
        drawSyntheticBold(cr, shown, text->style.size);
      } else {
        cairo_move_to(cr, 0, 0);
        cairo_show_text(cr, shown.c_str());
      }
      cairo_restore(cr);
    } else if (const auto* line = std::get_if<PrintLineOp>(&op)) {
      if (!finite({line->x1, line->y1, line->x2, line->y2})) continue;
      // The pen comes from the caller, which knows the output: 0.6 for a PDF, a whole number of
      // pixels for a PNG.
      cairo_set_line_width(cr, lineWidth);
      setColour(cr, line->colour);
      cairo_move_to(cr, line->x1, line->y1);
      cairo_line_to(cr, line->x2, line->y2);
      cairo_stroke(cr);
    } else if (const auto* rect = std::get_if<PrintRectOp>(&op)) {
      if (!finite({rect->x, rect->y, rect->width, rect->height})) continue;
      setColour(cr, rect->colour);
      cairo_rectangle(cr, rect->x, rect->y, rect->width, rect->height);
      cairo_fill(cr);
    } else if (const auto* image = std::get_if<PrintImageOp>(&op)) {
      if (!finite({image->x, image->y, image->width, image->height})) continue;
      drawImage(cr, page, *image);
    }
  }
}

// A side that is NaN, infinite or below 1 becomes 1, so a surface has a real size.
double usable(double size) { return std::isfinite(size) && size >= 1 ? size : 1; }

}  // namespace

Bytes renderPdf(const std::vector<PrintPage>& pages, const PdfMeasurer& measurer, const std::optional<PdfSheet>& sheet) {
  Bytes out;
  // A hair of tolerance: a page of the sheet's own size counts as fitting.
  const bool onSheet = sheet && std::isfinite(sheet->width) && std::isfinite(sheet->height) && sheet->width >= 1 &&
                       sheet->height >= 1;
  const auto sizeOf = [&](const PrintPage& page) {
    const double w = usable(page.width);
    const double h = usable(page.height);
    // A page that fits goes at the sheet's top left corner, unscaled. One that is too large in
    // either direction keeps its own size.
    if (onSheet && w <= sheet->width + 0.5 && h <= sheet->height + 0.5) return std::pair{sheet->width, sheet->height};
    return std::pair{w, h};
  };
  // Cairo wants a size before the first page is seen; without pages 1 by 1 will do.
  const auto [firstWidth, firstHeight] = pages.empty() ? std::pair{1.0, 1.0} : sizeOf(pages.front());
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendTo, &out, firstWidth, firstHeight);
  cairo_t* cr = cairo_create(surface);
  for (const PrintPage& page : pages) {
    const auto [width, height] = sizeOf(page);
    // Must come before anything is drawn on the page, as Cairo applies the size to the page as a
    // whole.
    cairo_pdf_surface_set_size(surface, width, height);
    drawPage(cr, page, measurer, 0.6);
    cairo_show_page(cr);
  }
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  // Writes the rest of the PDF into `out`, so its status is read after this and `out` is complete
  // only now.
  cairo_surface_finish(surface);
  const cairo_status_t finished = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  checked(drawn);
  checked(finished);
  return out;
}

Bytes renderPng(const PrintPage& page, const PdfMeasurer& measurer, double dpi) {
  const double s = DeviceUnits::scale(dpi);
  const double w = std::ceil(usable(page.width) * s);
  const double h = std::ceil(usable(page.height) * s);
  // Also catches a NaN scale, and comes before the casts to int, which a value out of range would
  // make undefined.
  if (!(w <= 32767 && h <= 32767)) checked(CAIRO_STATUS_INVALID_SIZE);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
  cairo_t* cr = cairo_create(surface);
  // A new RGB24 surface is black, so the paper is painted first.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, s, s);
  // The context multiplies widths by `s`, so the pixel width is divided by it: at a scale of 4 the
  // pen is 2.4, rounded to 2 pixels, and passed as 0.5.
  drawPage(cr, page, measurer, static_cast<double>(DeviceUnits::penWidth(s)) / s);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  Bytes out;
  const cairo_status_t written = drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_write_to_png_stream(surface, appendTo, &out) : drawn;
  cairo_surface_destroy(surface);
  checked(written);
  return out;
}

namespace DeviceUnits {

// Rounds to the nearest unit, with halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
long toDevice(double points, double scale) { return std::lround(points * scale); }

// Negative by the Windows GDI convention, where a negative height means the character height
// rather than the cell height.
long fontHeight(double size, double scale) { return -toDevice(size, scale); }

// At least one pixel, so thin lines do not vanish at low resolution, and at most 20.
long penWidth(double scale) { return std::lround(std::clamp(0.6 * scale, 1.0, 20.0)); }

// Radians to tenths of a degree: the watermark's pi / 5 becomes 360.
long escapement(double rotation) { return std::lround(1800 * rotation / std::numbers::pi); }

// Swaps red and blue and leaves green in place: 0xF1F5F9 becomes 0xF9F5F1.
std::uint32_t colourRef(std::uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

}  // namespace DeviceUnits

}  // namespace morvanta::printing
