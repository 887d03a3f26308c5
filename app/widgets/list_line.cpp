/*
 * Builds rows for a list out of plain widgets and box layouts. Each container is put in its parent
 * before it is filled, so children land in their final widget tree and Qt owns them from there. A
 * line made without `into` has no parent, and the caller must give it one.
 */
#include "widgets/list_line.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>

#include "support/plain_widgets.h"
#include "widgets/components.h"
#include "theming/theme.h"

namespace morvanta::inline ui {
namespace {

QLabel* wrappedText(QBoxLayout* into, const QString& text, const QString& style) {
  QLabel* l = plainLabel(text);
  into->addWidget(l);
  // Styled only after joining the layout, so the move to a new parent does not style it twice.
  l->setWordWrap(true);
  l->setStyleSheet(style);
  return l;
}

}  // namespace

QWidget* listLine(const std::string& key, const QString& first, const QString& second, std::vector<QWidget*> ends,
                  bool narrow, QBoxLayout* into) {
  auto* line = new QFrame;
  line->setObjectName(qs(key));
  if (into) into->addWidget(line);
  // The id selector keeps the border off the labels inside, which are QFrames too. Dots are
  // escaped because a style sheet reads them as class selectors: "bill.12" becomes
  // `QFrame#bill\.12`.
  line->setStyleSheet("QFrame#" + qs(key).replace('.', "\\.") + " { border-top: 1px solid " + hexOf(colour::rule) + "; }");
  QBoxLayout* row = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout(line)) : new QHBoxLayout(line);
  row->setContentsMargins(0, 10, 0, 6);
  row->setSpacing(narrow ? 6 : 12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // Joined to the row before any label goes in, so that wrappedText adds to a layout that already
  // belongs to `line`. Stretch 1 gives the texts the spare room.
  row->addLayout(texts, 1);
  wrappedText(texts, first, "font-weight: 700;");
  wrappedText(texts, second, "color: " + hexOf(colour::muted) + "; font-size: 12px;");
  auto* tail = new QHBoxLayout;
  tail->setSpacing(8);
  row->addLayout(tail);
  for (QWidget* w : ends) tail->addWidget(w, 0, Qt::AlignVCenter);
  // Under the text nothing else takes the spare width, so this stretch holds the widgets at the
  // left.
  if (narrow) tail->addStretch(1);
  return line;
}

QWidget* pillHolder(const PillLook& look, const std::string& key) {
  auto* holder = new QWidget;
  holder->setObjectName(qs(key));
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new Pill(qs(look.text), look.colour));
  return holder;
}

QWidget* stackedColumn(std::vector<QWidget*> parts) {
  auto* box = new QWidget;
  auto* c = new QVBoxLayout(box);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(4);
  for (QWidget* w : parts) c->addWidget(w);
  return box;
}

}  // namespace morvanta::ui
