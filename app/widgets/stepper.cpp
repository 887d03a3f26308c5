#include "widgets/stepper.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QStringList>
#include <QToolButton>

#include <numeric>

#include "shell/status_colours.h"
#include "theming/theme.h"

namespace morvanta::inline ui {
namespace {

// The title broken onto two lines where the longer line is shortest; empty for
// a title of one word.
QStringList twoLinesOf(const QString& full, const QFontMetrics& metrics) {
  const QStringList words = full.split(' ', Qt::SkipEmptyParts);
  QStringList best;
  int shortest = -1;
  for (qsizetype k = 1; k < words.size(); ++k) {
    const QString first = words.mid(0, k).join(' '), second = words.mid(k).join(' ');
    const int longer = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
    if (shortest < 0 || longer < shortest) {
      shortest = longer;
      best = {first, second};
    }
  }
  return best;
}

// What a button's width holds besides its text.
constexpr int kTextMargin = 10;

}  // namespace

Stepper::Stepper(std::vector<QString> titles, const QString& keyPrefix, QWidget* parent) : QWidget(parent) {
  setObjectName("stepper");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto* b = new QToolButton;
    b->setObjectName(keyPrefix + QString::number(i));
    b->setProperty("title", titles[i]);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Narrow windows cut the titles rather than widen the form.
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const int index = static_cast<int>(i);
    connect(b, &QToolButton::clicked, this, [this, index] {
      if (index < current_) emit tapped(index);
    });
    QFont bold = b->font();
    bold.setWeight(QFont::Bold);
    oneLine_.push_back(QFontMetrics(bold).horizontalAdvance("\u2460  " + titles[i]) + 2 * kTextMargin);
    row->addWidget(b, oneLine_.back());
    steps_.push_back(b);
  }
  setCurrent(0);
}

QAbstractButton* Stepper::step(int index) const {
  return index >= 0 && index < static_cast<int>(steps_.size()) ? steps_[static_cast<std::size_t>(index)] : nullptr;
}

void Stepper::setCurrent(int step) {
  current_ = step;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const int index = static_cast<int>(i);
    QAbstractButton* b = steps_[i];
    // The circled figures of the Enclosed Alphanumerics block.
    const QString mark = QString(QChar(0x2460 + index));
    b->setProperty("fullText", mark + "  " + b->property("title").toString());
    b->setEnabled(index < step || index == step);
    b->setCursor(index < step ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QString colour = index < step ? hexOf(status::green) : index == step ? hexOf(status::blue) : hexOf(colour::faint);
    b->setStyleSheet(QString("QToolButton { border: none; border-bottom: %1px solid %2; padding: 8px 4px;"
                             " color: %3; font-weight: %4; background: transparent; }")
                         .arg(index == step ? 3 : 1)
                         .arg(index == step ? hexOf(status::blue) : hexOf(colour::rule))
                         .arg(index == step ? hexOf(colour::ink) : colour)
                         .arg(index == step ? 700 : 400));
    b->setToolTip(b->property("title").toString());
  }
  fitTexts();
}

void Stepper::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  shareRow();
  fitTexts();
}

void Stepper::shareRow() {
  // Each takes a share of the row by the length of its title, so that a long title
  // is not cut while a short one leaves room over. Short of room for every title on
  // one line, a step whose share would not hold its two lines is given what they
  // need, while the row holds every step's two lines.
  auto* row = static_cast<QHBoxLayout*>(layout());
  const std::size_t n = steps_.size();
  const int room = width() - row->spacing() * static_cast<int>(n > 0 ? n - 1 : 0);
  const auto sum = [](const std::vector<int>& v) { return std::accumulate(v.begin(), v.end(), 0); };
  // Two lines' width in the face the buttons are shown in, bold as the current step is.
  std::vector<int> twoLines;
  for (QAbstractButton* b : steps_) {
    QFont bold = b->font();
    bold.setWeight(QFont::Bold);
    const QFontMetrics metrics(bold);
    const QString full = b->property("fullText").toString();
    const QStringList two = twoLinesOf(full, metrics);
    twoLines.push_back(kTextMargin + (two.isEmpty() ? metrics.horizontalAdvance(full)
                                                    : std::max(metrics.horizontalAdvance(two[0]),
                                                               metrics.horizontalAdvance(two[1]))));
  }
  std::vector<int> share = oneLine_;
  if (sum(oneLine_) > room && sum(twoLines) <= room) {
    std::vector<bool> held(n, false);
    for (bool again = true; again;) {
      again = false;
      int left = room, weight = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (held[i]) {
          left -= twoLines[i];
        } else {
          weight += oneLine_[i];
        }
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (held[i]) continue;
        share[i] = left * oneLine_[i] / std::max(weight, 1);
        if (share[i] < twoLines[i]) {
          held[i] = true;
          again = true;
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (held[i]) share[i] = twoLines[i];
    }
  }
  bool changed = false;
  for (std::size_t i = 0; i < n; ++i) {
    const int index = static_cast<int>(i);
    if (row->stretch(index) == share[i]) continue;
    row->setStretch(index, share[i]);
    changed = true;
  }
  // The buttons take their new widths now, before their texts are fitted to them.
  if (changed) row->activate();
}

void Stepper::fitTexts() {
  for (QAbstractButton* b : steps_) {
    QFont f = b->font();
    if (b->styleSheet().contains("font-weight: 700")) f.setWeight(QFont::Bold);
    const QFontMetrics metrics(f);
    const int room = std::max(0, b->width() - kTextMargin);
    const QString full = b->property("fullText").toString();
    QString shown = full;
    if (metrics.horizontalAdvance(full) > room) {
      // Short of room the title goes onto two lines, and only a line that still does
      // not fit is cut.
      const QStringList two = twoLinesOf(full, metrics);
      shown = two.isEmpty() ? metrics.elidedText(full, Qt::ElideRight, room)
                            : metrics.elidedText(two[0], Qt::ElideRight, room) + "\n" +
                                  metrics.elidedText(two[1], Qt::ElideRight, room);
    }
    // A single "&" would mark a shortcut letter.
    b->setText(shown.replace("&", "&&"));
  }
}

CountBadge::CountBadge(int count, QWidget* parent) : QLabel(QString::number(count), parent) {
  setObjectName("countBadge");
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setMinimumWidth(22);
  setStyleSheet(QString("QLabel { background: %1; color: white; border-radius: 10px; padding: 1px 7px;"
                        " font-size: 11px; font-weight: 700; }")
                    .arg(hexOf(status::amber)));
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

}  // namespace morvanta::ui
