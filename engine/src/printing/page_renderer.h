#pragma once

// Laid-out pages drawn with Cairo: to PDF for the page job, to PNG for a person
// to look at. Each page is drawn at its own size, its operations in order.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/types.h"
#include "printing/pdf_writer.h"
#include "printing/print_page.h"

namespace morvanta::inline printing {

// One PDF with a page per laid-out page. Text is set in the measurer's faces
// (the standard ones in their URW clones); an image that is not a PNG the
// decoder takes is left out and the rest of the page still draws.
// With a sheet, each page that fits on it is drawn on a page of the sheet's
// size from its top-left corner; a larger page keeps its own size.
struct PdfSheet {
  double width;
  double height;
};
Bytes renderPdf(const std::vector<PrintPage>& pages, const PdfMeasurer& measurer,
                const std::optional<PdfSheet>& sheet = std::nullopt);

// One page as a PNG at `dpi`, on white.
Bytes renderPng(const PrintPage& page, const PdfMeasurer& measurer, double dpi = 144);

// Points to device units for a printer of a given resolution, as a page is
// sized on a device that addresses whole dots.
namespace DeviceUnits {
// Device units per point: dpi / 72.
inline double scale(double dpi) { return dpi / 72; }
// A position or size to the nearest dot, halves away from zero.
long toDevice(double points, double scale);
// A font's character height: minus its size in dots.
long fontHeight(double size, double scale);
// Every line is 0.6 pt, held between 1 and 20 dots.
long penWidth(double scale);
// A rotation in radians to tenths of a degree, counter-clockwise.
long escapement(double rotation);
// 24-bit RGB to the byte order with red lowest; bits above 23 dropped.
std::uint32_t colourRef(std::uint32_t rgb);
}  // namespace DeviceUnits

}  // namespace morvanta::printing
