#include "widgets/stepper.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QStringList>
#include <QToolButton>

#include "shell/status_colours.h"
#include "theming/theme.h"

namespace morvanta {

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
    // Each takes a share of the row by the length of its title, so that a long title
    // is not cut while a short one leaves room over.
    QFont bold = b->font();
    bold.setWeight(QFont::Bold);
    row->addWidget(b, QFontMetrics(bold).horizontalAdvance("\u2460  " + titles[i]) + 20);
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
    QString colour = index < step ? hexOf(status::green) : index == step ? hexOf(status::blue) : "#94A3B8";
    b->setStyleSheet(QString("QToolButton { border: none; border-bottom: %1px solid %2; padding: 8px 4px;"
                             " color: %3; font-weight: %4; background: transparent; }")
                         .arg(index == step ? 3 : 1)
                         .arg(index == step ? hexOf(status::blue) : "#E2E8F0")
                         .arg(index == step ? "#0F172A" : colour)
                         .arg(index == step ? 700 : 400));
    b->setToolTip(b->property("title").toString());
  }
  fitTexts();
}

void Stepper::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitTexts();
}

void Stepper::fitTexts() {
  for (QAbstractButton* b : steps_) {
    QFont f = b->font();
    if (b->styleSheet().contains("font-weight: 700")) f.setWeight(QFont::Bold);
    const QFontMetrics metrics(f);
    const int room = std::max(0, b->width() - 10);
    const QString full = b->property("fullText").toString();
    QString shown = full;
    if (metrics.horizontalAdvance(full) > room) {
      // Short of room the title goes onto two lines, broken where the longer line is
      // shortest, and only a line that still does not fit is cut.
      const QStringList words = full.split(' ', Qt::SkipEmptyParts);
      int best = -1;
      for (qsizetype k = 1; k < words.size(); ++k) {
        const QString first = words.mid(0, k).join(' '), second = words.mid(k).join(' ');
        const int longer = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
        if (best < 0 || longer < best) {
          best = longer;
          shown = metrics.elidedText(first, Qt::ElideRight, room) + "\n" +
                  metrics.elidedText(second, Qt::ElideRight, room);
        }
      }
      if (best < 0) shown = metrics.elidedText(full, Qt::ElideRight, room);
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

}  // namespace morvanta
