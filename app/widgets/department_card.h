#pragma once

// The frame both departments' request cards share: a light grey border, red
// with a faint red fill while a critical finding waits for a clinician; the
// top row with the title, the status while nothing is released, and the
// critical finding's state; and the card's small texts.

#include <QFrame>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "host/facility_branding.h"

class QLabel;
class QVBoxLayout;

namespace morvanta::inline ui {

// A word-wrapped plain text at a pixel size that may fall between whole
// pixels, with more style when given.
QLabel* cardText(const std::string& text, const char* key, double px, const QString& more = {});
QLabel* cardText(const std::string& text, const char* key, double px, Argb colour, const QString& more = {});

class DepartmentCard : public QFrame {
  Q_OBJECT
 public:
  struct Top {
    std::string title;
    const char* titleKey = nullptr;
    // The status pill, shown only while nothing is released.
    std::optional<std::pair<std::string, Argb>> status;
    bool waiting = false;  // a critical finding nobody has acknowledged
    // Offered while the finding waits, when given, under `acknowledgeKey`.
    std::function<void()> acknowledge;
    QString acknowledgeKey;
    // The name in "Acknowledged by <name>" once acknowledged.
    std::optional<std::string> acknowledgedBy;
  };

  DepartmentCard(const QString& key, const Top& top, QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }

 private:
  QVBoxLayout* column_;
};

}  // namespace morvanta::ui
