#pragma once

#include <QFrame>

#include <optional>

#include "shell/shell_state.h"

namespace morvanta::inline ui {

// How current this device's data is, as a tinted box: a dot, the label and
// the detail. With escalate set the staleness reads one level worse.
class StalenessBanner : public QFrame {
  Q_OBJECT
 public:
  explicit StalenessBanner(const std::optional<Staleness>& staleness, bool escalate = false,
                           QWidget* parent = nullptr);
  const StalenessPresentation& presentation() const { return shown_; }

 private:
  StalenessPresentation shown_;
};

}  // namespace morvanta::ui
