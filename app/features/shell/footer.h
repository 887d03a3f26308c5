#pragma once

#include <QFrame>

#include "features/shell/shell_frame.h"

class QLabel;

namespace morvanta {

// Version, facility, NHIA number, daily quote, date and clock, and the tier of
// the last sync, along the bottom.
class Footer : public QFrame {
  Q_OBJECT
 public:
  explicit Footer(QWidget* parent = nullptr);
  void refresh(const ShellFrame& frame);

  QString facilityText() const;

 private:
  QLabel* facility_;
  QLabel* nhiaSeparator_;
  QLabel* nhia_;
  QLabel* quote_;
  QLabel* quoteSeparator_;
  QLabel* date_;
  QLabel* clock_;
  QLabel* tier_;
  QString facilityFull_;
};

}  // namespace morvanta
