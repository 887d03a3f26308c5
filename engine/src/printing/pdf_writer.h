#pragma once

// The print fonts and the measurer the page layout sizes text with: the three
// print faces from their font files, the standard faces where a file is
// missing, synthetic bold, and the replacement of characters a face lacks.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/types.h"
#include "printing/print_page.h"

struct FT_FaceRec_;
struct _cairo_font_face;

namespace morvanta::inline printing {

// The font files the app reads once at start: Inter, Plus Jakarta Sans and
// JetBrains Mono. A missing one is none.
struct PdfFontSet {
  std::optional<Bytes> body;
  std::optional<Bytes> heading;
  std::optional<Bytes> mono;
};

enum class StandardFont { Helvetica, HelveticaBold, Courier };

// One face text is measured and drawn in. Immutable once built; the drawing
// faces are made on first use.
class PrintFace {
 public:
  // Shared for the life of the process.
  static std::shared_ptr<const PrintFace> standard(StandardFont font);
  // Nothing when the bytes are not a font that can be read.
  static std::shared_ptr<const PrintFace> fromFile(Bytes bytes);

  ~PrintFace();
  PrintFace(const PrintFace&) = delete;
  PrintFace& operator=(const PrintFace&) = delete;

  bool isStandard() const { return standard_.has_value(); }
  const std::optional<StandardFont>& standardFont() const { return standard_; }

  bool supports(char32_t codePoint) const;
  // Advance of the code point's glyph in ems; 0 when the face has none.
  double advance(char32_t codePoint) const;
  double ascent() const { return ascent_; }    // ems above the baseline
  double descent() const { return descent_; }  // ems below the baseline, positive

  // The face for Cairo; null when it cannot be made.
  _cairo_font_face* drawingFace() const;

 private:
  PrintFace() = default;

  std::optional<StandardFont> standard_;
  FT_FaceRec_* face_ = nullptr;
  double ascent_ = 0;
  double descent_ = 0;
  // Advances in ems, read once from the face's metrics for every mapped code
  // point; Latin-1 kept apart so the common text needs no hashing. -1: no glyph.
  std::array<double, 256> latin_{};
  std::unordered_map<char32_t, double> others_;
  mutable _cairo_font_face* drawing_ = nullptr;
};

struct Fonts {
  std::shared_ptr<const PrintFace> body;
  std::shared_ptr<const PrintFace> heading;
  std::shared_ptr<const PrintFace> mono;
  std::shared_ptr<const PrintFace> bodyBold;  // Helvetica-Bold when there is no body file

  const PrintFace& faceFor(const PrintTextStyle& style) const;
  // Bold text with no bold face of its own: drawn and measured widened.
  bool syntheticBold(const PrintTextStyle& style) const;
  // The text unchanged when the face shows all of it; otherwise each missing
  // character becomes "?", and the naira sign "N".
  static std::string supported(const PrintFace& face, std::string_view text);
};

class PdfMeasurer {
 public:
  // Parses each font file once; a file that cannot be read counts as absent.
  explicit PdfMeasurer(PdfFontSet fontSet = {});

  double width(std::string_view text, const PrintTextStyle& style) const;
  double ascent(const PrintTextStyle& style) const;
  double descent(const PrintTextStyle& style) const;

  const Fonts& fonts() const { return fonts_; }
  const PdfFontSet& fontSet() const { return fontSet_; }

 private:
  PdfFontSet fontSet_;
  Fonts fonts_;
};

}  // namespace morvanta::printing
