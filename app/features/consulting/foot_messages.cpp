/*
 * Queues texts and shows one at a time through Snackbar; a single-shot timer marks the foot as
 * busy and calls next().
 */
#include "features/consulting/foot_messages.h"

#include <QTimer>
#include <QWidget>

#include "widgets/kit.h"

namespace morvanta::inline consulting {

FootMessages::FootMessages(QWidget* anchor) : QObject(anchor), anchor_(anchor), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  timer_->setInterval(Snackbar::kShownMs);
  connect(timer_, &QTimer::timeout, this, &FootMessages::next);
}

void FootMessages::post(const QString& text) {
  emit posted(text);
  waiting_.push_back(text);
  // While the timer runs a message is on show, so the new one waits for the timeout.
  if (!timer_->isActive()) next();
}

void FootMessages::next() {
  current_.clear();
  if (waiting_.empty() || !anchor_) return;
  current_ = waiting_.front();
  waiting_.pop_front();
  Snackbar::show(anchor_, current_);
  timer_->start();
}

}  // namespace morvanta::consulting
