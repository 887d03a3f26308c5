#pragma once

// The date and time row of a form: the time shown and "Change", which asks
// for a day and then a time; closing either step changes nothing.
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QDialog;
class QLabel;

namespace morvanta::inline ui {

class When : public QWidget {
  Q_OBJECT
 public:
  // The row's key is the prefix; its controls' the prefix with ".at" (the
  // time shown) and ".pick".
  When(const std::string& prefix, QDateTime at, std::function<void(QDateTime)> changed, QWidget* parent = nullptr);
  QDateTime at() const { return at_; }
  void setAt(QDateTime at);
  // The picker opened by "Change", while it is open.
  QDialog* picker() const { return picker_; }

 private:
  void pick();
  QDateTime at_;
  std::function<void(QDateTime)> changed_;
  QLabel* shown_;
  QPointer<QDialog> picker_;
};

}  // namespace morvanta::ui
