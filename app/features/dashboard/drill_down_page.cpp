/*
 * Builds a fixed page from one drill-down: everything is laid out in the constructor and nothing
 * is refilled later. The entries become rows in a scrolling list, and without entries the empty
 * text takes the list's place in the same card.
 */
#include "features/dashboard/drill_down_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/format.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"

namespace morvanta::inline dashboard {

namespace {

QWidget* entryRow(const DrillEntry& entry) {
  auto* row = new QWidget;
  row->setObjectName("drill.entry");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 8, 16, 8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // Words now, not ids: the raw type and id sit in the detail.
  QLabel* title = plainLabel(qs(entry.title), "drill.entryTitle");
  setTextStyle(title, "body");
  title->setWordWrap(true);
  texts->addWidget(title);
  // An entry without detail gets no label at all, so no blank line or spacing is left under its
  // title.
  if (!entry.detail.empty()) {
    QLabel* detail = plainLabel(qs(entry.detail), "drill.entryDetail");
    setTextStyle(detail, "small");
    detail->setWordWrap(true);
    texts->addWidget(detail);
  }
  layout->addLayout(texts, 1);
  if (entry.time) {
    QLabel* time = plainLabel(qs(formatDateTime(*entry.time)), "drill.entryTime");
    setTextStyle(time, "small");
    layout->addWidget(time, 0, Qt::AlignTop);
  }
  return row;
}

}  // namespace

// The drill-down is moved into the member first, so the body has to read drill_ and not the
// parameter, which has been emptied by then.
DrillDownPage::DrillDownPage(DrillDown drill, std::function<void()> back, QWidget* parent)
    : QWidget(parent), drill_(std::move(drill)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 24);
  column->setSpacing(8);

  QPushButton* backButton = button(ButtonKind::text, "Back", "drill.back", Icon::text("\u2190"));
  // The callback is moved into the click handler, which then owns it. An empty one makes the press
  // do nothing.
  connect(backButton, &QPushButton::clicked, this, [back = std::move(back)] {
    if (back) back();
  });
  column->addWidget(backButton, 0, Qt::AlignLeft);

  QLabel* title = plainLabel(qs(drill_.title), "drill.title");
  setTextStyle(title, "headline");
  column->addWidget(title);
  QLabel* explanation = plainLabel(qs(drill_.explanation), "drill.explanation");
  setTextStyle(explanation, "small");
  explanation->setWordWrap(true);
  column->addWidget(explanation);
  column->addSpacing(8);

  auto* card = new QFrame;
  card->setObjectName("drill.card");
  card->setProperty("card", true);
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  if (drill_.entries.empty()) {
    QLabel* empty = plainLabel(qs(drill_.emptyText), "drill.empty");
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    empty->setStyleSheet("color: " + hexOf(colour::faint) + "; font-size: 14px; border: none;");
    cardLayout->addWidget(empty, 1);
  } else {
    auto* scroll = new QScrollArea;
    scroll->setObjectName("drill.list");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    auto* list = new QWidget;
    // A sheet without a selector reaches the child widgets too, so the rows let the card show
    // through. The dividers need their own background to be seen.
    list->setStyleSheet("background: transparent;");
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    for (std::size_t i = 0; i < drill_.entries.size(); ++i) {
      // Dividers go between rows only: three entries get two, with none above the first.
      if (i > 0) {
        auto* divider = new QFrame;
        divider->setFixedHeight(1);
        divider->setStyleSheet("background: " + hexOf(colour::rule) + "; border: none;");
        rows->addWidget(divider);
      }
      rows->addWidget(entryRow(drill_.entries[i]));
    }
    // Takes the spare height, so that a few entries stay together at the top of the card.
    rows->addStretch(1);
    scroll->setWidget(list);
    cardLayout->addWidget(scroll, 1);
  }
  column->addWidget(card, 1);
}

// Searches all descendants for the object name set in entryRow(), so the two names must stay the
// same.
QList<QWidget*> DrillDownPage::entryRows() const {
  return findChildren<QWidget*>("drill.entry");
}

}  // namespace morvanta::dashboard
