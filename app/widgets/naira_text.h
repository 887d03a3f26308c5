#pragma once

#include <QLabel>

#include <cstdint>
#include <optional>

#include "host/facility_branding.h"

namespace morvanta::inline ui {

// An amount of money written "₦1,500.00" in the monospaced face with
// tabular figures; below zero in the negative colour when one is given.
class NairaText : public QLabel {
  Q_OBJECT
 public:
  NairaText(std::int64_t kobo, int pixelSize = 13, int weight = 400, std::optional<Argb> colour = std::nullopt,
            std::optional<Argb> negativeColour = std::nullopt, Qt::Alignment alignment = Qt::AlignLeft,
            QWidget* parent = nullptr);
  Argb colour() const { return colour_; }
  // Shows another amount in the same place; the style is set again only
  // when the amount's colour changes.
  void setKobo(std::int64_t kobo);

 private:
  void applyStyle();

  int pixelSize_;
  int weight_;
  std::optional<Argb> base_;
  std::optional<Argb> negative_;
  Argb colour_;
};

}  // namespace morvanta::ui
