#pragma once

#include <QWidget>

#include <functional>

#include "shell/drill_down.h"

class QLabel;

namespace morvanta::inline dashboard {

// One drill-down as a page of the shell: Back, the title, the explanation and
// the entries (or the empty text) in a card that fills the rest.
class DrillDownPage : public QWidget {
  Q_OBJECT
 public:
  DrillDownPage(DrillDown drill, std::function<void()> back, QWidget* parent = nullptr);

  const DrillDown& drill() const { return drill_; }
  // The rows shown, one widget each; none when the empty text is shown.
  QList<QWidget*> entryRows() const;

 private:
  DrillDown drill_;
};

}  // namespace morvanta::dashboard
