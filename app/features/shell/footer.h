#pragma once

#include <QFrame>

#include "features/shell/shell_frame.h"

class QLabel;

namespace morvanta::inline ui {
class ElidedLabel;
}  // namespace morvanta::ui

namespace morvanta::inline shell {

// Version, facility, NHIA number, daily quote, date and clock, and the tier of
// the last sync, along the bottom.
class Footer : public QFrame {
  Q_OBJECT
 public:
  explicit Footer(QWidget* parent = nullptr);
  void refresh(const ShellFrame& frame);

  QString facilityText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The quote and the date give way first when the window is narrow; the
  // facility's name is cut.
  void fitWidth();

  ElidedLabel* facility_;
  QLabel* nhiaSeparator_;
  QLabel* nhia_;
  ElidedLabel* quote_;
  QLabel* quoteSeparator_;
  ElidedLabel* date_;
  QLabel* clock_;
  QLabel* tier_;
  QString facilityFull_;
  bool hasQuote_ = false;
};

}  // namespace morvanta::shell
