#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>

class QTimer;
class QWidget;

namespace morvanta::inline consulting {

// Messages at the foot of the window, four seconds each, one after another
// in the order they were posted.
class FootMessages : public QObject {
  Q_OBJECT
 public:
  explicit FootMessages(QWidget* anchor);
  void post(const QString& text);
  // The one on show, empty when none.
  QString current() const { return current_; }
  const std::deque<QString>& waiting() const { return waiting_; }

 signals:
  // Each message as it is posted, before its turn.
  void posted(const QString& text);

 private:
  void next();
  QPointer<QWidget> anchor_;
  QTimer* timer_;
  QString current_;
  std::deque<QString> waiting_;
};

}  // namespace morvanta::consulting
