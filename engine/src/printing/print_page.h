#pragma once

// Laid-out pages: simple drawing operations in points from the page's top-left,
// y growing downwards, that the page renderer and the preview draw as they are.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/types.h"

namespace morvanta::inline printing {

enum class PrintPageKind { A4, A5, Thermal, Card, Label };

struct PrintPageGeometry {
  double width;
  double height;  // 0 on a continuous kind: its content sets the height
  double margin;
  bool continuous;
  double contentWidth() const { return width - 2 * margin; }
};
const PrintPageGeometry& geometryOf(PrintPageKind kind);

// "a5", "thermal" or "receipt", "card", "label" (trimmed, any case); anything
// else, or nothing, is A4.
PrintPageKind printPageKindOf(const std::optional<std::string_view>& value);

enum class PrintAlign { Left, Centre, Right };
enum class PrintFontFamily { Body, Heading, Mono };

struct PrintTextStyle {
  PrintFontFamily family = PrintFontFamily::Body;
  double size = 10;
  bool bold = false;
  std::uint32_t colour = 0x0F172A;  // 24-bit RGB
  bool operator==(const PrintTextStyle&) const = default;
};

struct PrintTextOp {
  double x = 0;  // start of the baseline
  double y = 0;
  std::string text;
  PrintTextStyle style;
  double rotation = 0;  // radians, counter-clockwise on the page, about (x, y)
};
struct PrintLineOp {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double thickness = 0.6;
  std::uint32_t colour = 0;
};
struct PrintRectOp {
  double x = 0, y = 0, width = 0, height = 0;
  std::uint32_t colour = 0;
};
struct PrintImageOp {
  double x = 0, y = 0, width = 0, height = 0;
  std::string key;  // into PrintPage::images
};
using PrintOp = std::variant<PrintTextOp, PrintLineOp, PrintRectOp, PrintImageOp>;

// Encoded image files (PNG or JPEG) by key; one map shared by every page of a document.
using PrintImages = std::map<std::string, Bytes>;

struct PrintPage {
  double width = 0;
  double height = 0;
  std::vector<PrintOp> ops;
  std::shared_ptr<const PrintImages> images;

  const Bytes* image(const std::string& key) const;
};

// A copy moved by (dx, dy).
PrintOp translate(const PrintOp& op, double dx, double dy);

}  // namespace morvanta::printing
