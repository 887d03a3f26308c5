#include "widgets/guarded_call.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QtGlobal>

#include <vector>

#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {

void FormErrors::show(const Refused& refused) {
  clear();
  if (line_) line_->setError(QString::fromStdString(refused.what()));
  for (const auto& [field, message] : refused.fields()) {
    auto it = fields_.find(field);
    if (it != fields_.end()) it->second(QString::fromStdString(message));
  }
}

void FormErrors::showSentence(const QString& sentence) {
  clear();
  if (line_) line_->setError(sentence);
}

void FormErrors::clear() {
  if (line_) line_->setError(std::nullopt);
  for (auto& [field, setter] : fields_) setter(std::nullopt);
}

namespace {

// The reloads under way, innermost last: each takes the first failure of a
// guarded read made while it runs.
thread_local std::vector<std::optional<std::string>*> reloadsUnderWay;

}  // namespace

namespace guarded_detail {

void noteFailedRead(const std::string& text) {
  if (reloadsUnderWay.empty() || *reloadsUnderWay.back()) return;
  *reloadsUnderWay.back() = text;
}

std::optional<std::string> attempt(const std::function<void()>& handler) {
  try {
    handler();
    return std::nullopt;
  } catch (...) {
    return failureText(std::current_exception());
  }
}

void showFailure(QWidget* owner, const std::function<void(const QString&)>& failed, const std::string& text) {
  qWarning("morvanta: %s", text.c_str());
  if (failed) {
    failed(QString::fromStdString(text));
  } else if (owner) {
    Snackbar::show(owner, QString::fromStdString(text));
  }
}

void showRefusal(QWidget* owner, FormErrors* form, const std::function<void(const Refused&)>& refused,
                 const std::function<void(const QString&)>& failed, const Refused& refusal) {
  if (refused) {
    refused(refusal);
  } else if (form) {
    form->show(refusal);
  } else {
    showFailure(owner, failed, refusal.what());
  }
}

}  // namespace guarded_detail

namespace {

constexpr const char* kReadFailureKey = "screen.failure";

// Covers the whole screen and follows its size.
class ReadFailure : public QWidget {
 public:
  explicit ReadFailure(QWidget* screen) : QWidget(screen) {
    setObjectName(kReadFailureKey);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    text_ = new QLabel;
    text_->setObjectName("screen.failure.text");
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(text_);
    column->addStretch(2);
    screen->installEventFilter(this);
  }
  void showFor(const QString& cause) {
    text_->setText("This page could not be read: " + cause +
                   "\nIt is read again at the next change on this machine.");
    setGeometry(parentWidget()->rect());
    raise();
    show();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }

 private:
  QLabel* text_;
};

ReadFailure* failureOver(QWidget* screen) {
  return screen ? screen->findChild<ReadFailure*>(kReadFailureKey, Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

QWidget* readFailureOf(QWidget* screen) {
  ReadFailure* failure = failureOver(screen);
  return failure && !failure->isHidden() ? failure : nullptr;
}

bool guardedReload(QWidget* screen, const std::function<void()>& reads) {
  QPointer<QWidget> alive(screen);
  if (ReadFailure* failure = failureOver(screen)) failure->hide();
  std::optional<std::string> broke;
  reloadsUnderWay.push_back(&broke);
  try {
    reads();
  } catch (const Refused& r) {
    broke = r.what();
  } catch (...) {
    broke = failureText(std::current_exception());
  }
  reloadsUnderWay.pop_back();
  if (!broke) return true;
  // The reload within another: the outer one fails with it.
  guarded_detail::noteFailedRead(*broke);
  if (alive) showReadFailure(alive, *broke);
  return false;
}

void showReadFailure(QWidget* screen, const std::string& cause) {
  guarded_detail::attempt([&] {
    qWarning("morvanta: a page could not be read: %s", cause.c_str());
    ReadFailure* failure = failureOver(screen);
    if (!failure) failure = new ReadFailure(screen);
    failure->showFor(QString::fromStdString(cause));
  });
}

}  // namespace morvanta::ui
