/*
 * Lays out a list row as texts beside a wrapping group of controls and turns the two into a column
 * when the row gets narrow. recordLine hands back an empty row with the two layouts the caller
 * fills, and the row itself picks its direction on each resize, so callers need not watch the
 * width. The other helpers build the column of rows and the small parts put into them.
 */
#include "widgets/record_line.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "support/plain_widgets.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {

namespace {

// Below this width the buttons go under the texts rather than squeezing them
// into a column a word wide.
constexpr int kSideBySideFrom = 560;

class LineRow final : public QWidget {
 public:
  LineRow() : line_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
    line_->setContentsMargins(0, 4, 0, 4);
    line_->setSpacing(12);
  }
  QBoxLayout* line() const { return line_; }
  void setTrailing(QWidget* trailing) {
    trailing_ = trailing;
    line_->addWidget(trailing, 0, Qt::AlignTop);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    const auto direction = width() < kSideBySideFrom ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // At 559 pixels the row is a column, at 560 side by side; a resize that stays on one side of
    // the limit leaves the layout alone.
    if (line_->direction() != direction) {
      line_->setDirection(direction);
      // Under the texts the buttons take the whole width and wrap in it.
      if (trailing_) line_->setAlignment(trailing_, direction == QBoxLayout::TopToBottom ? Qt::Alignment() : Qt::AlignTop);
    }
    QWidget::resizeEvent(event);
  }

 private:
  QBoxLayout* line_;
  QWidget* trailing_ = nullptr;
};

}  // namespace

RecordLine recordLine(const QString& key) {
  auto* row = new LineRow;
  row->setObjectName(key);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // The stretch of 1 gives spare width to the texts, as the controls are added with 0.
  row->line()->addLayout(texts, 1);
  auto* right = new QWidget;
  auto* trailing = new FlowLayout(right, 6);
  row->setTrailing(right);
  // The row has no parent yet, so the caller has to place or own it; both layouts belong to it.
  return {row, texts, trailing};
}

QWidget* stackedLines(const std::vector<QWidget*>& lines, int spacing) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  for (QWidget* l : lines) column->addWidget(l);
  return body;
}

QWidget* atStart(QWidget* control) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(control);
  line->addStretch(1);
  return row;
}

QLabel* wrappedText(const QString& text, const char* key, const QString& style) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet(style);
  return l;
}

}  // namespace morvanta::ui
