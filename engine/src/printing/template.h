#pragma once

// Print templates: literal text with tags in double braces, parsed into a
// tree once and rendered against a document's context as HTML or as ESC/POS
// bytes with their plain-text mirror.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/types.h"
#include "printing/escpos.h"

namespace morvanta::inline printing {

enum class TemplateEngine { Html, EscPos };

// The engine a stored template names: "html" or "escpos".
TemplateEngine templateEngineOf(std::string_view word);

class TemplateError : public std::runtime_error {
 public:
  TemplateError(std::string message, std::optional<int> line);
  const std::string& message() const noexcept { return message_; }
  const std::optional<int>& line() const noexcept { return line_; }

 private:
  std::string message_;
  std::optional<int> line_;
};

struct FormatterCall {
  std::string name;
  std::optional<std::string> argument;
  bool operator==(const FormatterCall&) const = default;
};

struct TemplateNode;

struct TextNode {
  std::string text;
};
struct VarNode {
  std::string path;
  std::vector<FormatterCall> formatters;
};
struct SectionNode {
  std::string kind;  // "if", "each", "centre", "right", "bold", "double"
  std::string path;  // empty for a style block
  std::vector<TemplateNode> children;
  std::vector<TemplateNode> elseChildren;
  bool inElse = false;
};
struct DirectiveNode {
  std::string name;  // "init", "cut", "feed", "rule", "drawer"
  std::optional<std::string> argument;
};

struct TemplateNode {
  int line = 1;
  std::variant<TextNode, VarNode, SectionNode, DirectiveNode> node;
};

struct Template {
  std::vector<TemplateNode> nodes;

  // Raises TemplateError at the first fault, and nothing else.
  static Template parse(std::string_view source, TemplateEngine engine);
};

// A barcode of a thermal render: what it encodes and the text that stands for
// it in the mirror, so that a page printer can draw the symbol in its place.
struct PrintedBarcode {
  bool qr = false;
  std::string text;
  int size = 0;  // printer dots: the bar height, or a QR module's side
  std::string mirror;
};

struct EscPosRender {
  Bytes bytes;
  std::string mirror;
  std::vector<PrintedBarcode> barcodes;  // in the order they print
};

class TemplateRenderer {
 public:
  // `utcOffsetMinutes`: the facility's offset; a printed time that carries a
  // zone is shown at it, one without a zone as written.
  explicit TemplateRenderer(int columns, int utcOffsetMinutes = 0)
      : columns_(columns), utcOffsetMinutes_(utcOffsetMinutes) {}

  // Raises BarcodeRefused when a barcode formatter's text cannot be encoded.
  std::string renderHtml(const Template& tmpl, const Json& context) const;
  EscPosRender renderEscPos(const Template& tmpl, const Json& context) const;

  static bool truthy(const Json& value);
  // Kobo of a whole number, a text holding one, or a real number rounded;
  // anything else as its text.
  static std::string formatNaira(const Json& value);
  // 5 Mar 2026; a text that is no date unchanged.
  std::string formatDate(std::string_view text) const;
  // 14:07 (24-hour); empty for a date without a time of day.
  std::string formatPrintedClock(std::string_view text) const;

 private:
  int columns_;
  int utcOffsetMinutes_;
};

namespace HtmlOutput {
// & first, then <, > and the double quote; the apostrophe stays.
std::string escapeHtml(std::string_view text);
}  // namespace HtmlOutput

}  // namespace morvanta::printing
