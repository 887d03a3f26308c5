#include "features/shell/phase_placeholder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "features/shell/sidebar.h"
#include "theming/theme.h"

namespace morvanta::inline shell {

PhasePlaceholder::PhasePlaceholder(const ShellModule& module, QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->addStretch(1);
  auto* column = new QWidget;
  // At most 520 wide, narrower in a narrow window.
  column->setMaximumWidth(520);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(column);
  auto* icon = new QLabel(iconGlyph(module.id));
  icon->setAlignment(Qt::AlignCenter);
  icon->setStyleSheet("color: " + hexOf(colour::faint) + "; font-size: 64px;");
  auto* label = new QLabel(QString::fromStdString(module.label));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  setTextStyle(label, "headline");
  auto* text = new QLabel(QString::fromStdString(placeholderText(module)));
  text->setObjectName("placeholder.text");
  text->setTextFormat(Qt::PlainText);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 14px;");
  layout->addWidget(icon);
  layout->addWidget(label);
  layout->addSpacing(8);
  layout->addWidget(text);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(column, 100);
  row->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(2);
}

}  // namespace morvanta::shell
