/*
 * Turns one primary colour into the look of a whole widget tree. withBranding passes the
 * branding's colour to applyTheme, which sets a palette for what the platform style draws and a
 * style sheet for the rest. Both builders depend on their argument alone, so the same colour gives
 * the same result. The font helpers serve code that sets fonts itself, and setTextStyle picks
 * among the sheet's textStyle rules, so it shows only under a themed widget.
 */
#include "theming/theme.h"

#include <QStyle>
#include <QWidget>

#include <cmath>

namespace morvanta::inline ui {

// Scales red, green and blue by 1 - amount and leaves alpha as it was: 0xFF64748B at 0.10 turns
// 100, 116 and 139 into 90, 104 and 125, which is 0xFF5A687D. Nothing clamps the amount, so it
// must stay within 0 to 1; a negative one could push a channel past 255 and spill into its
// neighbour.
Argb blendTowardBlack(Argb colour, double amount) {
  auto channel = [&](int shift) {
    double v = static_cast<double>((colour >> shift) & 0xFF) * (1.0 - amount);
    return static_cast<Argb>(std::lround(v)) << shift;
  };
  return (colour & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

QString hexOf(Argb colour) { return QColor::fromRgb(colour & 0xFFFFFFu).name(QColor::HexRgb).toUpper(); }

// Keeps the alpha, which fromRgb would drop: colour::shadow stays translucent.
QColor qColour(Argb colour) { return QColor::fromRgba(colour); }

QPalette morvantaPalette(Argb primary) {
  QPalette p;
  QColor ink = qColour(colour::ink);
  QColor white(Qt::white);
  p.setColor(QPalette::Window, qColour(colour::page));
  p.setColor(QPalette::WindowText, ink);
  p.setColor(QPalette::Base, white);
  p.setColor(QPalette::AlternateBase, qColour(colour::page));
  p.setColor(QPalette::Text, ink);
  p.setColor(QPalette::PlaceholderText, qColour(status::slate));
  p.setColor(QPalette::Button, white);
  p.setColor(QPalette::ButtonText, ink);
  p.setColor(QPalette::Highlight, qColour(primary));
  p.setColor(QPalette::HighlightedText, white);
  p.setColor(QPalette::Link, qColour(primary));
  p.setColor(QPalette::ToolTipBase, ink);
  p.setColor(QPalette::ToolTipText, white);
  p.setColor(QPalette::BrightText, qColour(status::red));
  // setColor without a group writes the disabled group too, so these three must come after the
  // general roles or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, qColour(status::slate));
  p.setColor(QPalette::Disabled, QPalette::WindowText, qColour(status::slate));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, qColour(status::slate));
  return p;
}

QString morvantaStyleSheet(Argb primary) {
  // The fixed colours are written out here as text, and many equal a constant of colours.h, such
  // as #0F172A for ink, so a change there needs the same change here. Order counts among rules of
  // equal weight: a selected nav button keeps its 0.18 ground under the pointer because that rule
  // follows the hover rule.
  QString sheet = R"(
QWidget { font-family: "Inter"; font-size: 13px; color: #0F172A; }
QWidget#page, QStackedWidget#content { background: #F4F7FB; }
QFrame[card="true"] { background: #FFFFFF; border: 1px solid #E2E8F0; border-radius: 12px; }
QLineEdit, QComboBox, QPlainTextEdit, QTextEdit, QSpinBox {
  background: #FFFFFF; border: 1px solid #CBD5E1; border-radius: 8px; padding: 6px 12px; }
QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid @primary; }
/* The sheet draws the fields' rounded border; a drop-down's or a menu button's own button part, left to the
   platform style, would draw a bevel over it. */
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none;
  background: transparent; }
QComboBox::down-arrow { image: url(:/theme/arrow-down.png); width: 8px; height: 5px; }
/* The open list of a drop-down is a window of its own, which the platform style paints as a grey menu:
   it drops under the field as a white list, the choice under the pointer tinted. */
QComboBox { combobox-popup: 0; }
QComboBox QAbstractItemView { background: #FFFFFF; border: 1px solid #CBD5E1; padding: 4px; outline: none; }
QComboBox QAbstractItemView::item { min-height: 28px; padding: 0px 8px; border-radius: 6px; color: #0F172A; }
QComboBox QAbstractItemView::item:selected { background: @tint; color: @primary; }
QPushButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right; }
QLineEdit:disabled { background: #F1F5F9; color: #94A3B8; }
QPushButton { border-radius: 8px; padding: 8px 16px; border: 1px solid #CBD5E1; background: #FFFFFF; }
QPushButton[filled="true"] { background: @primary; color: #FFFFFF; border: none; padding: 14px 20px; font-weight: 600; }
QPushButton[filled="true"]:hover { background: @dark10; }
QPushButton[filled="true"]:disabled { background: #CBD5E1; color: #F8FAFC; }
QLabel[textStyle="display"] { font-family: "Plus Jakarta Sans"; font-size: 34px; font-weight: 800; }
QLabel[textStyle="headline"] { font-family: "Plus Jakarta Sans"; font-size: 22px; font-weight: 700; letter-spacing: -0.5px; }
QLabel[textStyle="title"] { font-family: "Plus Jakarta Sans"; font-size: 16px; font-weight: 600; }
QLabel[textStyle="body"] { color: #0F172A; }
QLabel[textStyle="small"] { color: #475569; font-size: 12px; }
QLabel[textStyle="mono"] { font-family: "JetBrains Mono"; }
QFrame#sidebar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @primary, stop:1 @dark30); }
QFrame#sidebarHeader { background: #FFFFFF; }
QLabel#facilityName { color: @primary; font-family: "Plus Jakarta Sans"; font-size: 15px; font-weight: 700; }
QLabel#facilityMotto { color: #64748B; font-size: 11px; font-style: italic; }
QLabel#sidebarMotto { color: rgba(255, 255, 255, 0.8); font-size: 11px; font-style: italic; font-weight: 300; }
QPushButton[nav="true"] { color: #FFFFFF; background: transparent; border: none; border-radius: 8px; outline: none;
  text-align: left; padding: 9px 12px; font-size: 13px; }
QPushButton[nav="true"][child="true"] { padding: 6px 12px 6px 34px; font-size: 12px; }
QPushButton[nav="true"][rail="true"] { text-align: center; padding: 9px 0px; }
QPushButton[nav="true"][rail="true"][child="true"] { padding: 6px 0px; }
QPushButton[nav="true"]:hover { background: rgba(255, 255, 255, 0.10); }
QPushButton[nav="true"][selected="true"] { background: rgba(255, 255, 255, 0.18); font-weight: 700; }
QFrame#topBar { background: #FFFFFF; border-bottom: 1px solid #E2E8F0; }
QFrame#footer { background: #FFFFFF; border-top: 1px solid #E2E8F0; }
QFrame#footer QLabel { color: #475569; font-size: 12px; }
QToolButton { border: none; border-radius: 8px; padding: 6px; background: transparent; }
QToolButton:hover { background: #F1F5F9; }
QToolButton::menu-indicator { image: none; width: 0px; }
QLabel#avatar { background: @primary; color: #FFFFFF; border-radius: 16px; font-weight: 700; font-size: 12px; }
QFrame#topDivider { background: #E2E8F0; }
QLabel#kbdBadge { background: #F1F5F9; color: #475569; border: 1px solid #E2E8F0; border-radius: 4px;
  padding: 1px 6px; font-size: 11px; }
QToolTip { color: #FFFFFF; background: #0F172A; border: none; padding: 4px 8px; }
)";
  // Each call replaces its token throughout the sheet. No token is the start of another, so their
  // order is free; a new one named @primarySoft would be broken by this first call. With
  // 0xFF155E9E as primary, @primary becomes #155E9E, @dark10 #13558E and @dark30 #0F426F.
  sheet.replace("@primary", hexOf(primary));
  sheet.replace("@dark10", hexOf(blendTowardBlack(primary, 0.10)));
  sheet.replace("@dark30", hexOf(blendTowardBlack(primary, 0.30)));
  const QColor tint = qColour(primary);
  // Spelt as rgba because hexOf has no alpha to give; 0xFF155E9E yields rgba(21, 94, 158, 0.12).
  sheet.replace("@tint", QString("rgba(%1, %2, %3, 0.12)").arg(tint.red()).arg(tint.green()).arg(tint.blue()));
  return sheet;
}

void applyTheme(QWidget* content, Argb primary) {
  content->setPalette(morvantaPalette(primary));
  // The same sheet again would still repolish every widget under the content: the whole
  // window on each refresh of the shell, the screen's scroll clamped to its top meanwhile.
  const QString sheet = morvantaStyleSheet(primary);
  // The comparison is with the content's own sheet, which is replaced as a whole: rules set
  // directly on the content by other code would be lost here, while sheets on its children stay.
  if (content->styleSheet() != sheet) content->setStyleSheet(sheet);
}

void withBranding(QWidget* content, const FacilityBranding& branding) { applyTheme(content, branding.primaryColour); }

QFont headingFont(int pixelSize, int weight) {
  QFont f(kHeadingFamily);
  // Pixels, not points, to agree with the px sizes in the style sheet.
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QFont monoFont(int pixelSize) {
  QFont f(kMonoFamily);
  // If the family is not installed, the hint steers Qt to another fixed-width font, so that
  // columns of figures still line up.
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(pixelSize);
  return f;
}

void setTextStyle(QWidget* widget, const char* style) {
  widget->setProperty("textStyle", style);
  // The sheet's property selectors are matched when a widget is polished, so setting the property
  // alone would leave an already polished label in its old style. A name without a rule in the
  // sheet leaves the label with the general QWidget look.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

}  // namespace morvanta::ui
