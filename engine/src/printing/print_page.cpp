/*
 * Gives page kinds their sizes in points, reads a page word and moves drawing operations, with A4
 * for an unknown word and null for a missing image.
 */
#include "printing/print_page.h"

#include <array>

#include "core/text.h"

namespace morvanta::inline printing {

const PrintPageGeometry& geometryOf(PrintPageKind kind) {
  // The kind's value is the index, so the rows keep the order of PrintPageKind. A4 leaves 595.28 -
  // 2 * 40 = 515.28 points for content.
  static constexpr std::array<PrintPageGeometry, 5> kGeometry{{
      {595.28, 841.89, 40, false},
      {419.53, 595.28, 30, false},
      {226.77, 0, 8, true},
      {242.65, 153.07, 10, false},
      {175.75, 82.2, 5, false},
  }};
  return kGeometry[static_cast<std::size_t>(kind)];
}

PrintPageKind printPageKindOf(const std::optional<std::string_view>& value) {
  if (!value) return PrintPageKind::A4;
  const std::string word = lowerCase(trimWhiteSpaceView(*value));
  if (word == "a5") return PrintPageKind::A5;
  if (word == "thermal" || word == "receipt") return PrintPageKind::Thermal;
  if (word == "card") return PrintPageKind::Card;
  if (word == "label") return PrintPageKind::Label;
  return PrintPageKind::A4;
}

// The pointer looks into the shared map, so it must not outlive the last holder of images.
const Bytes* PrintPage::image(const std::string& key) const {
  if (!images) return nullptr;
  const auto found = images->find(key);
  return found == images->end() ? nullptr : &found->second;
}

PrintOp translate(const PrintOp& op, double dx, double dy) {
  // A line has two ends to move; the other operations share x and y, and a new one without them
  // does not compile here.
  return std::visit(
      [&](auto copy) -> PrintOp {
        using T = decltype(copy);
        if constexpr (std::is_same_v<T, PrintLineOp>) {
          copy.x1 += dx;
          copy.x2 += dx;
          copy.y1 += dy;
          copy.y2 += dy;
          copy.thickness = 0.6;
        } else {
          copy.x += dx;
          copy.y += dy;
        }
        return copy;
      },
      op);
}

}  // namespace morvanta::printing
