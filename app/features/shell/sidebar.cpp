#include "features/shell/sidebar.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <optional>

#include "theming/brand_widgets.h"
#include "widgets/icons.h"
#include "widgets/kit.h"

namespace morvanta::inline shell {

QString iconGlyph(ModuleId id) {
  using M = ModuleId;
  switch (id) {
    case M::dashboard: return "\u25A6";
    case M::reception: return "\u260E";
    case M::registerPatient: return "\u271A";
    case M::patientQueue: return "\u2630";
    case M::appointments: return "\u25F7";
    case M::patients: return "\u263A";
    case M::consulting: return "\u270E";
    case M::laboratory: return "\u2697";
    case M::radiology: return "\u25CE";
    case M::pharmacy: return "\u211E";
    case M::wards: return "\u25A4";
    case M::maternity: return "\u2661";
    case M::immunisation: return "\u2713";
    case M::registers: return "\u25A5";
    case M::theatre: return "\u2702";
    case M::billing: return "\u20A6";
    case M::finance: return "\u2211";
    case M::expenses: return "\u25A7";
    case M::hmo: return "\u25C8";
    case M::staff: return "\u2637";
    case M::incidents: return "\u26A0";
    case M::feedback: return "\u2709";
    case M::documents: return "\u25A3";
    case M::equipment: return "\u2699";
    case M::reports: return "\u25B2";
    case M::administration: return "\u2302";
    case M::system: return "\u25A2";
  }
  return " ";
}

namespace {
constexpr int kFullWidth = 248;
constexpr int kRailWidth = 68;
}  // namespace

Sidebar::Sidebar(QWidget* parent) : QFrame(parent) {
  setObjectName("sidebar");
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QFrame;
  header->setObjectName("sidebarHeader");
  headerLayout_ = new QHBoxLayout(header);
  headerLayout_->setContentsMargins(14, 14, 14, 14);
  logo_ = new FacilityLogo(FacilityLogo::Kind::sidebar, 48);
  names_ = new QWidget;
  auto* names = new QVBoxLayout(names_);
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(2);
  name_ = new QLabel;
  name_->setObjectName("facilityName");
  motto_ = new QLabel;
  motto_->setObjectName("facilityMotto");
  for (QLabel* l : {name_, motto_}) {
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
  }
  names->addWidget(name_);
  names->addWidget(motto_);
  names->addStretch(1);
  headerLayout_->addWidget(logo_, 0, Qt::AlignTop);
  headerLayout_->addSpacing(10);
  headerLayout_->addWidget(names_, 1);
  layout->addWidget(header);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(
      "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
      "QScrollBar:vertical { background: transparent; width: 6px; margin: 4px 2px; }"
      "QScrollBar::handle:vertical { background: " + rgbaOf(colour::white, 0.35) + "; border-radius: 3px; min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
  auto* list = new QWidget;
  entries_ = new QVBoxLayout(list);
  entries_->setContentsMargins(10, 12, 10, 12);
  entries_->setSpacing(2);
  entries_->addStretch(1);
  scroll->setWidget(list);
  layout->addWidget(scroll, 1);

  footMotto_ = new QLabel;
  footMotto_->setObjectName("sidebarMotto");
  footMotto_->setTextFormat(Qt::PlainText);
  footMotto_->setAlignment(Qt::AlignCenter);
  footMotto_->setWordWrap(true);
  footMotto_->setContentsMargins(14, 8, 14, 16);
  layout->addWidget(footMotto_);
}

namespace {
// A module's mark drawn white and centred in a square, so that every label
// starts at the same place whatever the mark's width.
QIcon glyphIcon(const QString& glyph, int size) { return coloured(Icon::text(glyph), Qt::white, size); }

// At most `lines` lines of the label's width, the rest cut with an ellipsis.
QString elided(const QString& text, const QFont& font, int width, int lines) {
  QFontMetrics metrics(font);
  QStringList words = text.split(' ', Qt::SkipEmptyParts);
  QStringList out;
  QString line;
  for (int i = 0; i < words.size(); ++i) {
    QString candidate = line.isEmpty() ? words[i] : line + " " + words[i];
    if (metrics.horizontalAdvance(candidate) <= width || line.isEmpty()) {
      line = candidate;
      continue;
    }
    out << line;
    line = words[i];
    if (out.size() == lines - 1) {
      line = words.mid(i).join(' ');
      break;
    }
  }
  if (!line.isEmpty()) out << metrics.elidedText(line, Qt::ElideRight, width);
  return out.join('\n');
}
}  // namespace

void Sidebar::refresh(const FacilityBranding& branding, const std::vector<SidebarEntry>& entries) {
  logo_->setBranding(branding);
  QString name = branding.name.empty() ? "Your facility" : QString::fromStdString(branding.name);
  name_->setText(elided(name, name_->font(), 160, 3));
  name_->setToolTip(name);
  QString motto = branding.motto ? QString::fromStdString(*branding.motto) : QString();
  motto_->setText(elided(motto, motto_->font(), 160, 2));
  motto_->setVisible(branding.motto.has_value());
  footMotto_->setText(branding.motto ? "\"" + motto + "\"" : QString());
  hasMotto_ = branding.motto.has_value();
  footMotto_->setVisible(hasMotto_ && !rail_);
  // The shell refreshes after every change the engine reports, a sync pass's
  // included: the same entries keep their buttons, rather than styling a
  // new set each time.
  if (entries == entriesShown_ && !buttons_.empty()) return;
  entriesShown_ = entries;
  if (buttons_.empty()) {
    rebuildEntries();
  } else {
    updateEntries();
  }
}

QSize Sidebar::sizeHint() const { return {rail_ ? kRailWidth : kFullWidth, QFrame::sizeHint().height()}; }
QSize Sidebar::minimumSizeHint() const { return {kRailWidth, QFrame::minimumSizeHint().height()}; }

void Sidebar::setRail(bool rail) {
  if (rail == rail_) return;
  rail_ = rail;
  updateGeometry();
  names_->setVisible(!rail);
  headerLayout_->setContentsMargins(rail ? 10 : 14, 14, rail ? 10 : 14, 14);
  footMotto_->setVisible(hasMotto_ && !rail);
  rebuildEntries();
}

QPushButton* Sidebar::newEntryButton(const SidebarEntry& e) {
  auto* button = new QPushButton(entryText(e));
  if (rail_) button->setToolTip(QString::fromStdString(e.module->label));
  button->setProperty("rail", rail_);
  const int iconSize = e.child ? 12 : 16;
  button->setIcon(glyphIcon(iconGlyph(e.module->id), iconSize));
  button->setIconSize(QSize(iconSize, iconSize));
  button->setObjectName(QString("nav.") + QString::fromUtf8(nameOf(e.module->id).data(),
                                                            static_cast<qsizetype>(nameOf(e.module->id).size())));
  button->setProperty("nav", true);
  button->setProperty("child", e.child);
  button->setProperty("selected", e.selected);
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  ModuleId id = e.module->id;
  connect(button, &QPushButton::clicked, this, [this, id] { emit activated(id); });
  return button;
}

QString Sidebar::entryText(const SidebarEntry& e) const {
  if (rail_) return {};
  QString mark;
  if (!e.module->children.empty()) mark = e.expanded ? "  \u25B4" : "  \u25BE";
  // "&" would mark a shortcut key on a button: labels show it as written.
  return "  " + QString::fromStdString(e.module->label).replace("&", "&&") + mark;
}

void Sidebar::updateEntries() {
  // An entry that stays keeps its button, its text and selection set again
  // where they changed: a move to another module restyles the two entries
  // whose selection changed and builds only the entries a group opened.
  std::map<ModuleId, QPushButton*> kept = std::move(buttons_);
  buttons_.clear();
  int at = 0;
  for (const SidebarEntry& e : entriesShown_) {
    const ModuleId id = e.module->id;
    QPushButton* button = nullptr;
    if (auto it = kept.find(id); it != kept.end() && it->second->property("child").toBool() == e.child) {
      button = it->second;
      kept.erase(it);
      if (const QString text = entryText(e); button->text() != text) button->setText(text);
      if (button->property("selected").toBool() != e.selected) {
        button->setProperty("selected", e.selected);
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->update();
      }
      if (entries_->indexOf(button) != at) {
        entries_->removeWidget(button);
        entries_->insertWidget(at, button);
      }
      ++at;
    } else {
      button = newEntryButton(e);
      entries_->insertWidget(at++, button);
      // Shown now, not at the next turn of the loop, so that the list never
      // stands empty between a refresh and the next paint.
      button->show();
    }
    buttons_[id] = button;
  }
  // The keyboard on an entry that goes moves to the sidebar; deleted later:
  // refresh may run inside an entry's own click.
  for (auto& [id, button] : kept) {
    if (window()->focusWidget() == button) button->clearFocus();
    entries_->removeWidget(button);
    button->hide();
    button->deleteLater();
  }
}

void Sidebar::rebuildEntries() {
  // The keyboard on an entry moves to the same module's new entry. Let go
  // first: hidden with it, Qt would pass it down the chain.
  std::optional<ModuleId> focused;
  for (auto& [id, button] : buttons_) {
    if (window()->focusWidget() != button) continue;
    focused = id;
    button->clearFocus();
  }
  // Deleted later: refresh may run inside an entry's own click.
  for (auto& [id, button] : buttons_) {
    entries_->removeWidget(button);
    button->hide();
    button->deleteLater();
  }
  buttons_.clear();
  int at = 0;
  for (const SidebarEntry& e : entriesShown_) {
    const ModuleId id = e.module->id;
    QPushButton* button = newEntryButton(e);
    entries_->insertWidget(at++, button);
    // Shown now, not at the next turn of the loop, so that the list never
    // stands empty between a refresh and the next paint.
    button->show();
    buttons_[id] = button;
  }
  if (QPushButton* again = focused ? entry(*focused) : nullptr) again->setFocus(Qt::OtherFocusReason);
}

QPushButton* Sidebar::entry(ModuleId id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

}  // namespace morvanta::shell
