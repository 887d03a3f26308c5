// Rendered page documents: reading raises FormatError and nothing else, and a
// tree that reads gives its plain text and lays out into at least one page.
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "printing/document_tree.h"
#include "printing/layout.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  DocumentTree tree;
  try {
    tree = DocumentTree::parse(html);
  } catch (const FormatError&) {
    return 0;
  }
  (void)tree.plainText();
  static const PdfMeasurer measurer;
  static const auto images = std::make_shared<const PrintImages>(PrintImages{{"facility.logo", Bytes(30, 0x89)}});
  if (PrintLayout(measurer, images).paginate(tree).empty()) __builtin_trap();
  return 0;
}
