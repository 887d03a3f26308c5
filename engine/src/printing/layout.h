#pragma once

// The page layout: a document tree into pages of drawing operations. A4, A5,
// card and label pages have a fixed size; a thermal page grows with its content.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printing/document_tree.h"
#include "printing/pdf_writer.h"
#include "printing/print_page.h"

namespace morvanta::inline printing {

struct PrintImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // From a PNG or JPEG header; nothing for anything else.
  static std::optional<PrintImageSize> of(const Bytes& bytes);
};

class PrintLayout {
 public:
  PrintLayout(const PdfMeasurer& measurer, std::shared_ptr<const PrintImages> images);

  // Never empty.
  std::vector<PrintPage> paginate(const DocumentTree& tree) const;

  // A block list laid out at a width from (0, 0) into `ops`, with no page
  // breaks; returns the height used.
  double layoutInto(const std::vector<PrintBlock>& blocks, std::vector<PrintOp>& ops,
                    const std::optional<std::string>& pageLabel, double width) const;

  // The paragraph's style for a run (the bullet's style: a run with no flags).
  static PrintTextStyle styleOf(const PrintParagraph& paragraph, const PrintRun& run);
  // Widths of n columns sharing `available`, from the first row's cells.
  static std::vector<double> columnWidths(const PrintTable& table, int columns, double available);
  // Those widths where every column holds its longest word; otherwise widths
  // from the measured text, so that no cell's text runs into the next: each
  // column at least its longest word, as near its asked (or, when it asks
  // none, its unwrapped) width as the table's width lets it be. A table whose
  // longest words cannot all stand side by side has its text set smaller, by
  // `textScale`, until they can.
  struct TableWidths {
    std::vector<double> widths;
    double textScale = 1;
  };
  TableWidths measuredWidths(const PrintTable& table, int columns, double available,
                             const std::optional<std::string>& pageLabel) const;

  struct Flow;

 private:
  double layoutScaled(const std::vector<PrintBlock>& blocks, std::vector<PrintOp>& ops,
                      const std::optional<std::string>& pageLabel, double width, double textScale) const;
  void layoutBlocks(const std::vector<PrintBlock>& blocks, Flow& flow) const;
  void paragraph(const PrintParagraph& p, Flow& flow) const;
  void box(const PrintBox& b, Flow& flow) const;
  void table(const PrintTable& t, Flow& flow) const;
  void svg(const PrintSvgBlock& s, Flow& flow) const;
  void image(const PrintImageBlock& i, Flow& flow) const;
  struct Extent {
    double longestWord = 0;
    double widestLine = 0;
  };
  Extent extentOf(const std::vector<PrintBlock>& blocks, const std::optional<std::string>& pageLabel) const;

  const PdfMeasurer& measurer_;
  std::shared_ptr<const PrintImages> images_;
};

}  // namespace morvanta::printing
