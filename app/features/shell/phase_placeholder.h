#pragma once

#include <QWidget>

#include "navigation/shell_modules.h"

namespace morvanta::inline shell {

// What the content area shows for a module whose screen has not arrived.
class PhasePlaceholder : public QWidget {
  Q_OBJECT
 public:
  explicit PhasePlaceholder(const ShellModule& module, QWidget* parent = nullptr);
};

}  // namespace morvanta::shell
