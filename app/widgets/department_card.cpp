/*
 * Builds the top of a request card and leaves the rest to the caller, who appends to `column()`
 * below the header row. The constructor reads `Top` once, so a change of state needs a new card.
 * `waiting` decides both the frame's colours and which pills the header gets.
 */
#include "widgets/department_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {

QLabel* cardText(const std::string& text, const char* key, double px, const QString& more) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Points take the fraction that a font's whole pixel size would lose: at 96 dpi, 14 px becomes
  // 10.5pt.
  l->setStyleSheet(QString("font-size: %1pt;").arg(px * 0.75) + more);
  return l;
}

QLabel* cardText(const std::string& text, const char* key, double px, Argb colour, const QString& more) {
  // `more` comes last, so a colour set there wins over `colour`.
  return cardText(text, key, px, "color: " + hexOf(colour) + ";" + more);
}

DepartmentCard::DepartmentCard(const QString& key, const Top& top, QWidget* parent) : QFrame(parent) {
  setObjectName(key);
  setProperty("departmentCard", true);
  const Argb border = top.waiting ? status::red : colour::rule;
  // Labels and pills are QFrames too; matching on the property keeps this border off them.
  setStyleSheet(QString("QFrame[departmentCard=\"true\"] { border: 1px solid %1; border-radius: 10px; background: %2; }")
                    .arg(hexOf(border), top.waiting ? rgbaOf(status::red, 0.04) : QString(hexOf(colour::white))));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(14, 12, 14, 12);
  column_->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(cardText(top.title, top.titleKey, 14, "font-weight: 700;"), 1);
  if (top.status) header->addWidget(new Pill(qs(top.status->first), top.status->second), 0, Qt::AlignTop);
  // `waiting` takes precedence: `acknowledgedBy` is ignored while it is set.
  if (top.waiting) {
    header->addWidget(new Pill("Critical, not yet acknowledged", status::red, Icon::of(Mark::errorOutline)), 0,
                      Qt::AlignTop);
    if (top.acknowledge) {
      QPushButton* ack = button(ButtonKind::filled, "Acknowledge", top.acknowledgeKey);
      ack->setStyleSheet(QString("QPushButton { background: %1; padding: 6px 14px; } QPushButton:hover { background: %2; }")
                             .arg(hexOf(status::red), hexOf(darkened(status::red))));
      // The lambda copies the action because `top` may be gone by the time of a click.
      connect(ack, &QPushButton::clicked, this, [acknowledge = top.acknowledge] { acknowledge(); });
      header->addWidget(ack, 0, Qt::AlignTop);
    }
  } else if (top.acknowledgedBy) {
    header->addWidget(new Pill(qs("Acknowledged by " + *top.acknowledgedBy), status::green, Icon::of(Mark::checkCircle)),
                      0, Qt::AlignTop);
  }
  // Joining the card's layout makes the card the parent of the header's widgets.
  column_->addLayout(header);
}

}  // namespace morvanta::ui
