#include "support/plain_widgets.h"

#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <array>
#include <utility>

namespace morvanta {
namespace {

// A label that remembers the heights it measured for a few widths. Nested
// layouts ask a wrapping label its height for the same width many times in
// one pass, and each answer lays the whole text out again; the label asks
// QLabel again whenever anything the height depends on has changed. It adds
// no meta-object of its own: to style sheets, tests and casts it is a QLabel.
class MeasuredLabel : public QLabel {
 public:
  using QLabel::QLabel;

  int heightForWidth(int width) const override {
    if (text().isEmpty()) return QLabel::heightForWidth(width);
    Inputs now = inputs();
    if (!(now == measuredFor_)) {
      measuredFor_ = std::move(now);
      used_ = 0;
    }
    for (int i = 0; i < used_; ++i) {
      if (heights_[static_cast<std::size_t>(i)].first == width) return heights_[static_cast<std::size_t>(i)].second;
    }
    const int height = QLabel::heightForWidth(width);
    // The oldest width makes room once every place is taken.
    if (used_ < static_cast<int>(heights_.size())) ++used_;
    std::move_backward(heights_.begin(), heights_.begin() + used_ - 1, heights_.begin() + used_);
    heights_[0] = {width, height};
    return height;
  }

 private:
  // What QLabel's own answer depends on.
  struct Inputs {
    QString text;
    QFont font;
    Qt::TextFormat format = Qt::PlainText;
    Qt::Alignment alignment;
    bool wordWrap = false;
    int margin = 0;
    int indent = 0;
    int frameWidth = 0;
    QMargins contents;
    QSize least;
    QSize most;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    const QWidget* buddy = nullptr;
    bool operator==(const Inputs&) const = default;
  };
  Inputs inputs() const {
    return {text(),       font(),   textFormat(),       alignment(),   wordWrap(),      margin(), indent(),
            frameWidth(), contentsMargins(), minimumSize(), maximumSize(), layoutDirection(), buddy()};
  }

  mutable Inputs measuredFor_;
  mutable std::array<std::pair<int, int>, 8> heights_{};
  mutable int used_ = 0;
};

}  // namespace

QLabel* plainLabel(const QString& text, const char* objectName) {
  auto* label = new MeasuredLabel(text);
  label->setTextFormat(Qt::PlainText);
  if (objectName) label->setObjectName(objectName);
  return label;
}

QWidget* stackedWidgets(const std::vector<QWidget*>& parts, int spacing) {
  auto* box = new QWidget;
  auto* c = new QVBoxLayout(box);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(spacing);
  for (QWidget* w : parts) c->addWidget(w);
  return box;
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A focused widget that hides hands the focus to the next one in the
      // chain, and the keys typed next land in some other field: the owner
      // holds it instead until the rebuilt field takes it back.
      QWidget* focused = w->window()->focusWidget();
      if (focused && (focused == w || w->isAncestorOf(focused))) {
        if (QWidget* owner = layout->parentWidget()) {
          owner->setFocus(Qt::OtherFocusReason);
        } else {
          focused->clearFocus();
        }
      }
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    if (QLayout* nested = item->layout()) clearLayout(nested);
    delete item;
  }
}

}  // namespace morvanta
