#pragma once

#include <QPushButton>

#include "shell/update_view.h"

namespace morvanta::inline update {

// The top bar's pill while a newer release is known: its colour says whether
// the release is required, its text the phase. No room at all otherwise.
class UpdateChip : public QPushButton {
  Q_OBJECT
 public:
  explicit UpdateChip(QWidget* parent = nullptr);
  void refresh(const UpdateStatus& status);
  const UpdateChipView& shown() const { return chip_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  UpdateChipView chip_;
};

}  // namespace morvanta::update
