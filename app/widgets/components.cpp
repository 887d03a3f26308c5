#include "widgets/components.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <map>

#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {
namespace {

// A cell of a table row: a fixed width plus the gap, or an equal share.
void addCell(QHBoxLayout* row, QWidget* cell, const ColumnWidth& width) {
  auto* box = new QWidget;
  // Its column, for a table that lets columns give way.
  box->setProperty("tableColumn", row->count());
  auto* inner = new QHBoxLayout(box);
  inner->setContentsMargins(0, 0, 12, 0);
  inner->addWidget(cell);
  if (width) {
    box->setFixedWidth(*width + 12);
    row->addWidget(box, 0);
  } else {
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(box, 1);
  }
}

}  // namespace

QLabel* figureLabel(const QString& text, int pixelSize, int weight, Argb colour) {
  auto* l = plainLabel(text);
  l->setFont(tabularFont(pixelSize, weight));
  l->setStyleSheet("color: " + hexOf(colour) + "; font-family: \"JetBrains Mono\"; font-size: " +
                   QString::number(pixelSize) + "px; font-weight: " + QString::number(weight) + ";");
  return l;
}

QPushButton* button(ButtonKind kind, const QString& label, const QString& key, Icon icon) {
  auto* b = new QPushButton(label);
  if (!key.isEmpty()) b->setObjectName(key);
  b->setCursor(Qt::PointingHandCursor);
  QColor iconColour = qColour(status::blue);
  switch (kind) {
    case ButtonKind::filled:
      b->setProperty("filled", true);
      iconColour = Qt::white;
      break;
    case ButtonKind::tonal:
      b->setStyleSheet("QPushButton { background: " + rgbaOf(status::blue, 0.14) +
                       "; color: " + hexOf(colour::blueDeep) + "; border: none; padding: 10px 18px; font-weight: 600; }"
                       "QPushButton:disabled { color: " + hexOf(colour::faint) + "; }");
      break;
    case ButtonKind::outlined:
      b->setStyleSheet("QPushButton { background: " + hexOf(colour::white) + "; color: " + hexOf(status::blue) + "; border: 1px solid " + hexOf(colour::faint) + ";"
                       " padding: 10px 18px; font-weight: 600; } QPushButton:disabled { color: " + hexOf(colour::faint) + "; }");
      break;
    case ButtonKind::text:
      b->setFlat(true);
      b->setStyleSheet("QPushButton { background: transparent; color: " + hexOf(status::blue) + "; border: none; padding: 10px 12px;"
                       " font-weight: 600; } QPushButton:hover { background: " + hexOf(colour::hover) + "; }");
      break;
  }
  if (!icon.empty()) {
    b->setIcon(coloured(icon, iconColour, 16));
    b->setIconSize(QSize(16, 16));
  }
  return b;
}

void dangerLook(QPushButton* b) {
  b->setStyleSheet(QString("QPushButton { background: %1; color: " + hexOf(colour::white) + "; } QPushButton:hover { background: %2; }"
                           " QPushButton:disabled { background: " + hexOf(colour::redSoft) + "; }")
                       .arg(hexOf(status::red), hexOf(darkened(status::red))));
}

QWidget* centredColumn(QWidget* content, int maxWidth, bool fromTop) {
  auto* area = new QWidget;
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(32, 32, 32, 32);
  content->setMaximumWidth(maxWidth);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The content takes the width up to its maximum, then stays centred.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(content, 100);
  row->addStretch(1);
  if (!fromTop) column->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);
  return area;
}

namespace {
// Holds the brand panel at its width while there is room, and asks for none
// of it as a minimum, so that the window may be made narrower than panel and
// form together; below the threshold the panel goes.
class PanelHolder : public QWidget {
 public:
  PanelHolder(QWidget* screen, QWidget* panel) : panel_(panel) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(panel);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    screen->installEventFilter(this);
  }
  QSize sizeHint() const override { return {panel_->width(), QWidget::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      setVisible(static_cast<QResizeEvent*>(event)->size().width() >= kBrandPanelFrom);
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  QWidget* panel_;
};
}  // namespace

void besidePanel(QWidget* screen, QWidget* panel, QWidget* content, int maxWidth, bool fromTop) {
  auto* row = new QHBoxLayout(screen);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(new PanelHolder(screen, panel));
  row->addWidget(centredColumn(content, maxWidth, fromTop), 1);
}

QLabel* styledLabel(const QString& text, const char* style, const QString& key) {
  auto* l = plainLabel(text);
  if (!key.isEmpty()) l->setObjectName(key);
  l->setWordWrap(true);
  setTextStyle(l, style);
  return l;
}

namespace {

// A header's row: the texts beside the actions or, when the width given would leave the texts
// too little room, the actions under them. It turns as it is given its width, and answers a
// height for a width as it will stand at that width: a rebuilt header is laid out once, at its
// height and in its arrangement, rather than beside its actions first and turned a pass later,
// which shifted everything under it for as long as that pass took to come.
class HeaderRow : public QBoxLayout {
 public:
  // A page's header: its title and subtitle wrap, down to a width below which they would
  // wrap word by word beside the actions.
  HeaderRow(QWidget* header, QVBoxLayout* texts, QHBoxLayout* actions)
      : QBoxLayout(LeftToRight, header), texts_(texts), actions_(actions), narrowsTheTexts_(true) {
    setContentsMargins(0, 0, 0, 0);
    addLayout(texts_, 1);
    addLayout(actions_);
  }
  // A card's title row: the title does not wrap, and once it and what stands beside it do not
  // fit across, that goes under it, so that the row never holds the card wider than the wider
  // of the two.
  HeaderRow(QVBoxLayout* texts, QHBoxLayout* actions)
      : QBoxLayout(LeftToRight), texts_(texts), actions_(actions), narrowsTheTexts_(false) {
    setContentsMargins(0, 0, 0, 0);
    addLayout(texts_, 1);
    addLayout(actions_);
  }

  QSize minimumSize() const override {
    const QSize across = QBoxLayout::minimumSize();
    if (narrowsTheTexts_ || actions_->isEmpty()) return across;
    return {std::max(texts_->minimumSize().width(), actions_->minimumSize().width()), across.height()};
  }
  bool hasHeightForWidth() const override {
    return (!narrowsTheTexts_ && !actions_->isEmpty()) || QBoxLayout::hasHeightForWidth();
  }

  void setGeometry(const QRect& rect) override {
    const Direction turned = directionAt(rect.width());
    if (turned != direction()) {
      setDirection(turned);
      actions_->setAlignment(turned == TopToBottom ? Qt::AlignLeft : Qt::Alignment());
    }
    QBoxLayout::setGeometry(rect);
  }

  int heightForWidth(int width) const override {
    const Direction turned = directionAt(width);
    if (turned == direction()) return QBoxLayout::heightForWidth(width);
    const int actions = actions_->sizeHint().height();
    if (turned == TopToBottom) return textsHeight(width) + gap(turned) + actions;
    return std::max(textsHeight(width - actionsWidth()), actions);
  }

 private:
  Direction directionAt(int width) const {
    if (actions_->isEmpty()) return LeftToRight;
    // Below this a page's title and subtitle would wrap word by word beside the actions.
    constexpr int narrowestWrappedTexts = 320;
    const int narrowest = narrowsTheTexts_ ? narrowestWrappedTexts : texts_->sizeHint().width();
    return width - actionsWidth() < narrowest ? TopToBottom : LeftToRight;
  }
  int actionsWidth() const { return actions_->sizeHint().width() + gap(LeftToRight); }
  // The spacing between the texts and the actions, across or down: a card's own, a page's
  // from the style.
  int gap(Direction d) const {
    if (!narrowsTheTexts_) return spacing();
    const QWidget* header = parentWidget();
    const auto metric = d == LeftToRight ? QStyle::PM_LayoutHorizontalSpacing : QStyle::PM_LayoutVerticalSpacing;
    return std::max(0, header->style()->pixelMetric(metric, nullptr, header));
  }
  int textsHeight(int width) const {
    return texts_->hasHeightForWidth() ? texts_->heightForWidth(width) : texts_->sizeHint().height();
  }

  QVBoxLayout* texts_;
  QHBoxLayout* actions_;
  bool narrowsTheTexts_;
};

}  // namespace

Panel::Panel(const QString& title, QWidget* child, QWidget* trailing, Icon icon, std::optional<Argb> cardColour,
             QWidget* parent)
    : QFrame(parent) {
  setObjectName("panel");
  setProperty("card", true);
  if (cardColour) setStyleSheet("QFrame#panel { background: " + hexOf(*cardColour) + "; }");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 16);
  column->setSpacing(12);
  // A card with nothing to say in its title row has none, rather than a gap.
  if (!title.isEmpty() || !icon.empty() || trailing) {
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    if (!icon.empty()) titleRow->addWidget(iconLabel(icon, qColour(status::blue), 18));
    auto* heading = plainLabel(title);
    heading->setObjectName("panel.title");
    heading->setStyleSheet("font-family: \"Plus Jakarta Sans\"; font-size: 15px; font-weight: 600; border: none;");
    titleRow->addWidget(heading, 1);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addLayout(titleRow);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    if (trailing) {
      actions->addWidget(trailing);
      // Under the title it keeps its own width instead of taking the row.
      actions->addStretch(0);
    }
    // Where the title and what stands beside it do not fit across the card, it goes under the
    // title rather than holding the card, and the page, wider than the window.
    auto* header = new HeaderRow(texts, actions);
    header->setSpacing(8);
    column->addLayout(header);
  }
  if (child) column->addWidget(child);
}


ScreenHeader::ScreenHeader(const QString& title, const QString& subtitle, std::vector<QWidget*> actions,
                           std::vector<QString> breadcrumb, QWidget* parent)
    : QWidget(parent) {
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  if (!breadcrumb.empty()) {
    QStringList parts(breadcrumb.begin(), breadcrumb.end());
    auto* crumbs = plainLabel(parts.join("  \u203A  "));
    crumbs->setObjectName("screen.breadcrumb");
    crumbs->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px;");
    texts->addWidget(crumbs);
  }
  auto* heading = plainLabel(title);
  heading->setObjectName("screen.title");
  heading->setStyleSheet("font-family: \"Plus Jakarta Sans\"; font-size: 26px; font-weight: 500;");
  // A long title beside the actions must not hold the page wider than a
  // narrow window: the header then gets the room to put the actions under it.
  heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* under = plainLabel(subtitle);
  under->setObjectName("screen.subtitle");
  setTextStyle(under, "small");
  // On a narrow window the subtitle wraps rather than pushing the actions out of sight.
  under->setWordWrap(true);
  texts->addWidget(heading);
  texts->addWidget(under);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  for (QWidget* action : actions) row->addWidget(action);
  // Under the title the actions keep their own widths instead of sharing the row.
  row->addStretch(0);
  new HeaderRow(this, texts, row);
}

namespace {

class ScrollHold : public QObject {
 public:
  explicit ScrollHold(QScrollBar* bar) : QObject(bar), wanted_(bar->value()) {
    setObjectName("scrollHold");
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
      // A clamp to a shorter page is not a move of the reader's.
      if (value == bar->maximum() && wanted_ > value) return;
      wanted_ = value;
    });
    // Emitted before the bar clamps its value to the new range.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
      if (wanted_ <= maximum && bar->value() != wanted_) bar->setValue(wanted_);
    });
  }
  void want(int value) { wanted_ = value; }

 private:
  int wanted_;
};

// Shows the rebuilt parts and lays the page out now, before anything paints. A widget added
// to a shown layout shows only a turn later; laid out before then, the page is as short as if
// it were not there, the scroll clamps to that, and a frame paints the page out of place
// before the parts show and the hold puts the scroll back.
void settleNow(QWidget* content) {
  for (QWidget* w : content->findChildren<QWidget*>()) {
    if (w->isHidden() && !w->isWindow() && w->testAttribute(Qt::WA_LaidOut) &&
        !w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->parentWidget()->isVisible()) {
      w->show();
    }
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

ScrollHold* holdOf(QScrollBar* bar) {
  auto* hold = bar->findChild<ScrollHold*>("scrollHold", Qt::FindDirectChildrenOnly);
  return hold ? hold : new ScrollHold(bar);
}

// Waits for the popup to hide, then runs each screen's step once.
class PopupWait : public QObject {
 public:
  explicit PopupWait(QWidget* popup) : QObject(popup) {
    setObjectName("popupWait");
    popup->installEventFilter(this);
  }
  ~PopupWait() override { flush(); }
  void add(QWidget* screen, std::function<void()> later, const void* step) {
    for (const Waiting& w : waiting_) {
      if (w.screen == screen && w.step == step) return;
    }
    waiting_.push_back({screen, step, std::move(later)});
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && watched == parent()) {
      flush();
      deleteLater();
    }
    return false;
  }

 private:
  // After the triggered action has run: a menu hides before it triggers.
  void flush() {
    for (Waiting& w : waiting_) {
      if (w.screen) QTimer::singleShot(0, w.screen.data(), std::move(w.later));
    }
    waiting_.clear();
  }

  struct Waiting {
    QPointer<QWidget> screen;
    const void* step;
    std::function<void()> later;
  };
  std::vector<Waiting> waiting_;
};

// Whether a popup is open over the screen; if so `later` runs once, after it closes.
bool deferWhilePopupOpen(QWidget* screen, std::function<void()> later, const void* step) {
  QWidget* popup = QApplication::activePopupWidget();
  if (!popup) return false;
  // A menu's owner is its parent, a drop-down's list sits in a window the drop-down parents.
  bool over = false;
  for (QWidget* w = popup; w && !over; w = w->parentWidget()) over = w == screen;
  if (!over) return false;
  auto* wait = popup->findChild<PopupWait*>("popupWait", Qt::FindDirectChildrenOnly);
  if (!wait) wait = new PopupWait(popup);
  wait->add(screen, std::move(later), step);
  return true;
}

}  // namespace

void holdScrollPlace(QScrollArea* area) { holdOf(area->verticalScrollBar()); }

void reloadUnlessPopupOpen(QWidget* screen, std::function<void()> reload, const void* step) {
  // Checked again once the popup closes: another may have opened in its place.
  if (deferWhilePopupOpen(screen, [screen, reload, step] { reloadUnlessPopupOpen(screen, reload, step); }, step)) {
    return;
  }
  reload();
}

KeptPlace::KeptPlace(QWidget* page) : page_(page) {
  // The page's own scroll area: one it holds, else the one it sits in.
  auto* area = page->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* w = page->parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea*>(w);
  if (area) {
    area_ = area;
    scrolled_ = area->verticalScrollBar()->value();
    holdOf(area->verticalScrollBar());
  }
  // A table scrolled sideways to reach its actions stays scrolled: else, rebuilt, it jumps
  // back under the pointer and the click meant for one button lands on another.
  for (const TableFrame* table : page->findChildren<TableFrame*>()) {
    sideways_.push_back(table->horizontalScrollBar()->value());
  }
  // The window's focus, which is the application's while the window is active.
  QWidget* focused = page->window()->focusWidget();
  if (!focused || !page->isAncestorOf(focused)) return;
  key_ = focused->objectName();
  if (key_.isEmpty()) return;
  index_ = std::max<qsizetype>(0, page->findChildren<QWidget*>(key_).indexOf(focused));
  if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
    cursor_ = edit->cursorPosition();
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(focused)) {
    cursor_ = text->textCursor().position();
  }
  // Given directly, the focus moves without the scroll area following it.
  page->setFocus();
}

void KeptPlace::restore() const {
  if (area_) {
    QScrollBar* bar = area_->verticalScrollBar();
    holdOf(bar)->want(scrolled_);
    if (QWidget* content = area_->widget(); content && content->isVisible()) settleNow(content);
    if (scrolled_ <= bar->maximum()) bar->setValue(scrolled_);
  }
  // Only a page rebuilt with the same tables: another set of them has other places.
  if (std::any_of(sideways_.begin(), sideways_.end(), [](int v) { return v > 0; })) {
    const QList<TableFrame*> tables = page_->findChildren<TableFrame*>();
    if (static_cast<std::size_t>(tables.size()) == sideways_.size()) {
      for (qsizetype i = 0; i < tables.size(); ++i) {
        const int value = sideways_[static_cast<std::size_t>(i)];
        if (value > 0) tables[i]->horizontalScrollBar()->setValue(value);
      }
    }
  }
  if (key_.isEmpty()) return;
  const QList<QWidget*> named = page_->findChildren<QWidget*>(key_);
  if (named.isEmpty()) return;
  QWidget* field = named.at(std::min(index_, named.size() - 1));
  field->setFocus();
  if (cursor_ < 0) return;
  if (auto* edit = qobject_cast<QLineEdit*>(field)) {
    edit->setCursorPosition(std::min(cursor_, static_cast<int>(edit->text().size())));
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(field)) {
    {
      QTextCursor at = text->textCursor();
      at.setPosition(std::min(cursor_, static_cast<int>(text->toPlainText().size())));
      text->setTextCursor(at);
    }
  }
}

PermissionRefused::PermissionRefused(const std::string& key, const EffectivePermissions& permissions,
                                     const QString& action, QWidget* parent)
    : QWidget(parent) {
  setObjectName("permissionRefused");
  auto* outer = new QVBoxLayout(this);
  auto* box = new QWidget;
  box->setMaximumWidth(520);
  auto* column = new QVBoxLayout(box);
  column->setSpacing(10);
  column->addWidget(iconLabel(Icon::of(Mark::lock), qColour(status::slate), 40), 0, Qt::AlignHCenter);
  auto* heading = plainLabel("You cannot " + action);
  heading->setObjectName("refusal.heading");
  heading->setAlignment(Qt::AlignCenter);
  heading->setWordWrap(true);
  setTextStyle(heading, "title");
  auto* text = plainLabel(QString::fromStdString(refusalText(key, permissions)));
  text->setObjectName("refusal.text");
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setStyleSheet("color: " + hexOf(status::slate) + ";");
  column->addWidget(heading);
  column->addWidget(text);
  // Centred by stretches rather than an alignment: an aligned box gets its size hint, and the
  // wrapped lines inside it were cut off instead of growing the box to their height.
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  centred->addWidget(box, 4);
  centred->addStretch(1);
  outer->addStretch(1);
  outer->addLayout(centred);
  outer->addStretch(1);
}

Tag::Tag(const QString& text, Argb colour, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setStyleSheet("QLabel { color: " + hexOf(darkened(colour)) + "; background: " + rgbaOf(colour, 0.12) +
                "; border-radius: 4px; padding: 2px 8px; font-size: 12px; }");
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

Pill::Pill(const QString& text, Argb colour, Icon icon, QWidget* parent) : QFrame(parent) {
  setObjectName("pill");
  setStyleSheet("QFrame#pill { background: " + rgbaOf(colour, 0.12) + "; border-radius: 12px; }");
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // Never lower than twice the radius: the style draws a radius that does
  // not fit as square corners.
  setMinimumHeight(24);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 3, 10, 3);
  row->setSpacing(5);
  if (!icon.empty()) row->addWidget(iconLabel(icon, qColour(colour), 14));
  auto* label = new ElidedLabel(text);
  label->setObjectName("pill.text");
  label->setStyleSheet("color: " + hexOf(colour) + "; font-weight: 600; font-size: 12px;");
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  row->addWidget(label);
}

LabelledValue::LabelledValue(Icon icon, const QString& value, bool monospaced, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(iconLabel(icon, qColour(status::slate), 16), 0, Qt::AlignTop);
  auto* text = plainLabel(value);
  text->setObjectName("labelledValue.value");
  text->setWordWrap(true);
  if (monospaced) text->setFont(tabularFont(13));
  if (monospaced) setTextStyle(text, "mono");
  row->addWidget(text, 1, Qt::AlignTop);
}

ErrorLine::ErrorLine(std::optional<QString> error, QWidget* parent) : QWidget(parent) {
  setObjectName("errorLine");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(iconLabel(Icon::of(Mark::errorOutline), qColour(status::red), 16), 0, Qt::AlignTop);
  text_ = plainLabel({});
  text_->setObjectName("errorLine.text");
  text_->setWordWrap(true);
  text_->setStyleSheet("color: " + hexOf(status::red) + ";");
  row->addWidget(text_, 1, Qt::AlignTop);
  // Built before it has a parent: only hidden here, it shows with the parent it is put in.
  text_->setText(error.value_or(QString()));
  if (!error) hide();
}

void ErrorLine::setError(const std::optional<QString>& error) {
  text_->setText(error.value_or(QString()));
  setVisible(error.has_value());
}

QString ErrorLine::error() const { return isHidden() ? QString() : text_->text(); }

DrillLink::DrillLink(std::function<void()> onPress, const QString& label, QWidget* parent)
    : QPushButton(label, parent) {
  setObjectName("drillLink");
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet("QPushButton#drillLink { border: none; padding: 2px 6px; color: " + hexOf(status::blue) + "; font-weight: 600; }");
  connect(this, &QPushButton::clicked, this, [onPress = std::move(onPress)] {
    if (onPress) onPress();
  });
}

namespace {

// The cells of each table column under the root, header and lines alike.
std::map<int, std::vector<QWidget*>> columnCells(const QWidget* root) {
  std::map<int, std::vector<QWidget*>> cells;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const QVariant column = w->property("tableColumn");
    if (column.isValid()) cells[column.toInt()].push_back(w);
  }
  return cells;
}

// A column's cell of fixed width, not one that takes a share of what is left.
bool fixedCell(const QWidget* box) { return box->minimumWidth() == box->maximumWidth(); }

// What a row's columns of fixed width take, but those in `hidden`, with the row's margins
// and every cell's own; the columns without a width have what is left.
int fixedPart(const QWidget* row, const std::vector<int>& hidden) {
  const QLayout* layout = row->layout();
  if (!layout) return 0;
  int width = layout->contentsMargins().left() + layout->contentsMargins().right();
  for (const auto& [column, boxes] : columnCells(row)) {
    if (boxes.empty() || std::find(hidden.begin(), hidden.end(), column) != hidden.end()) continue;
    const QWidget* box = boxes.front();
    if (fixedCell(box)) {
      width += box->maximumWidth();
    } else if (const QLayout* inner = box->layout()) {
      width += inner->contentsMargins().left() + inner->contentsMargins().right();
    }
  }
  return width;
}

// The columns of a row without a width.
std::vector<int> flexibleColumns(const QWidget* row) {
  std::vector<int> columns;
  for (const auto& [column, boxes] : columnCells(row)) {
    if (!boxes.empty() && !fixedCell(boxes.front())) columns.push_back(column);
  }
  return columns;
}

// The least the column's cells take on any row, inside their margins: narrower, a header's
// title or a line's tag would push the row's later cells out of their columns.
int cellsLeast(const QWidget* content, int column) {
  int least = 0;
  const QLayout* rows = content->layout();
  for (int i = 0; i < rows->count(); ++i) {
    const QWidget* row = rows->itemAt(i)->widget();
    const QLayout* cells = row ? row->layout() : nullptr;
    const QLayoutItem* cell = cells ? cells->itemAt(column) : nullptr;
    const QWidget* box = cell ? cell->widget() : nullptr;
    if (!box || !box->layout() || box->property("tableColumn") != QVariant(column)) continue;
    const QMargins margins = box->layout()->contentsMargins();
    least = std::max(least, box->minimumSizeHint().width() - margins.left() - margins.right());
  }
  return least;
}

// The rows of a table, one under another with nothing between them. Its height for a width is
// the sum of its rows' heights for that width, which each row's layout item keeps until the row
// changes. A plain column works out each row's least height for the width as well, which no row
// keeps: asked at the width of its size hint and at the width it is given, it measured every
// row's wrapped text again, twice, on every reload.
class RowColumn : public QVBoxLayout {
 public:
  explicit RowColumn(QWidget* parent) : QVBoxLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
  }
  int heightForWidth(int width) const override {
    if (!hasHeightForWidth()) return -1;
    int height = 0;
    for (int i = 0; i < count(); ++i) {
      const QLayoutItem* item = itemAt(i);
      height += item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }
    return height;
  }
  // The plain column's, for a caller that asks: it reads what the plain height for the width leaves.
  int minimumHeightForWidth(int width) const override {
    QVBoxLayout::heightForWidth(width);
    return QVBoxLayout::minimumHeightForWidth(width);
  }
};

}  // namespace

TableFrame::TableFrame(int minimumWidth, std::vector<QWidget*> rows, QWidget* parent)
    : QScrollArea(parent), minimumWidth_(minimumWidth) {
  setObjectName("tableFrame");
  setFrameShape(QFrame::NoFrame);
  // The rows sit on whatever the frame is placed on.
  setStyleSheet("QScrollArea#tableFrame, QScrollArea#tableFrame > QWidget > QWidget { background: transparent; }");
  viewport()->setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* column = new RowColumn(content);
  for (QWidget* row : rows) column->addWidget(row);
  column->addStretch(1);
  content->setAutoFillBackground(false);
  setWidget(content);
  setWidgetResizable(false);
  content->setMinimumWidth(minimumWidth_);
  content->adjustSize();
}

void TableFrame::setGivingWay(std::vector<int> columns) {
  givingWay_ = std::move(columns);
  fit();
}

void TableFrame::setFlexibleLeast(int least) {
  flexibleLeast_ = least;
  fit();
}

int TableFrame::fixedWidthOf(const QWidget* row) { return fixedPart(row, {}); }

std::vector<int> TableFrame::hiddenColumns() const { return hidden_; }

void TableFrame::setRows(const std::vector<QWidget*>& rows, bool deleteAtOnce) {
  QWidget* content = widget();
  auto* column = static_cast<QVBoxLayout*>(content->layout());
  const std::set<QWidget*> wanted(rows.begin(), rows.end());
  auto drop = [column, deleteAtOnce](QWidget* gone) {
    column->removeWidget(gone);
    gone->hide();
    // Leaving the window walks its whole focus chain; a deletion does not.
    if (deleteAtOnce) {
      delete gone;
      return;
    }
    gone->setParent(nullptr);
    gone->deleteLater();
  };
  // Only the rows that come or go move in the layout: taking every row out
  // and back would lay the whole table out again.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QWidget* row = rows[i];
    const int at = static_cast<int>(i);
    while (QLayoutItem* item = column->itemAt(at)) {
      QWidget* there = item->widget();
      if (!there || there == row || wanted.contains(there)) break;
      drop(there);
    }
    if (QLayoutItem* item = column->itemAt(at); item && item->widget() == row) continue;
    const bool isNew = column->indexOf(row) < 0;
    if (!isNew) column->removeWidget(row);
    column->insertWidget(at, row);
    if (!isNew) continue;
    for (auto& [place, widgets] : columnCells(row)) {
      const bool hide = std::find(hidden_.begin(), hidden_.end(), place) != hidden_.end();
      for (QWidget* w : widgets) w->setVisible(!hide);
    }
    // Shown now, not on the next turn of the loop.
    row->show();
  }
  // What is left after the rows, but the closing stretch, goes.
  while (QLayoutItem* item = column->itemAt(static_cast<int>(rows.size()))) {
    QWidget* there = item->widget();
    if (!there) break;
    drop(there);
  }
  fit();
}

void TableFrame::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fit();
}

void TableFrame::fit() {
  QWidget* content = widget();
  // A column is as wide on every row: the first row tells the widths, unless
  // it lacks a column that gives way. Every cell is visited only when what
  // gives way changes, which on a long table saves most of a reload.
  const QLayoutItem* top = content->layout()->itemAt(0);
  std::map<int, std::vector<QWidget*>> cells = columnCells(top && top->widget() ? top->widget() : content);
  const bool partial = top && top->widget();
  if (partial && std::any_of(givingWay_.begin(), givingWay_.end(), [&](int c) { return !cells.contains(c); })) {
    cells = columnCells(content);
  }
  const int room = viewport()->width();
  int needed = minimumWidth_;
  std::vector<int> hidden;
  for (int column : givingWay_) {
    if (needed <= room) break;
    const auto found = cells.find(column);
    if (found == cells.end() || found->second.empty()) continue;
    const QWidget* first = found->second.front();
    // Only a fixed column gives its width back.
    if (first->minimumWidth() != first->maximumWidth()) continue;
    needed -= first->maximumWidth();
    hidden.push_back(column);
  }
  // Still too wide with every lesser column gone: the columns without a width give of theirs.
  if (needed > room && flexibleLeast_ && partial) {
    const QWidget* row = top->widget();
    int least = fixedPart(row, hidden);
    for (int column : flexibleColumns(row)) least += std::max(*flexibleLeast_, cellsLeast(content, column));
    needed = std::min(needed, std::max(room, least));
  }
  if (hidden != hidden_) {
    hidden_ = hidden;
    for (auto& [column, widgets] : columnCells(content)) {
      const bool hide = std::find(hidden_.begin(), hidden_.end(), column) != hidden_.end();
      for (QWidget* w : widgets) w->setVisible(!hide);
    }
  }
  content->setMinimumWidth(needed);
  const int width = std::max(needed, room);
  // A line whose text wraps is as tall as its text at the width the rows are given: the
  // preferred height takes such a line at a width of its own, as a rule too tall.
  const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
  content->resize(width, height);
  // As tall as its rows, never taller: it never scrolls up and down, so more would be blank.
  setFixedHeight(content->height() + (width > room ? horizontalScrollBar()->height() : 0));
}

TableHeader::TableHeader(const std::vector<std::pair<QString, ColumnWidth>>& columns, QWidget* parent)
    : QFrame(parent) {
  setObjectName("tableHeader");
  setStyleSheet("QFrame#tableHeader { background: " + hexOf(colour::page) + "; }");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 0, 8);
  row->setSpacing(0);
  for (const auto& [label, width] : columns) {
    const HeaderLabel shown = headerLabel(label.toStdString(), width.has_value());
    auto* l = plainLabel(QString::fromStdString(shown.text));
    l->setObjectName("tableHeader.label");
    l->setAlignment((shown.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // A title longer than its fixed column wraps rather than being cut.
    if (width) l->setWordWrap(true);
    l->setStyleSheet("color: " + hexOf(status::slate) + "; font-weight: 700; font-size: 12px;");
    addCell(row, l, width);
  }
}

TableLine::TableLine(const std::vector<std::pair<QWidget*, ColumnWidth>>& cells, std::optional<Argb> background,
                     QWidget* parent)
    : QFrame(parent) {
  setObjectName("tableLine");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 0, 8);
  row->setSpacing(0);
  for (const auto& [cell, width] : cells) addCell(row, cell, width);
  // Styled once its cells are in: each cell taken in by a styled line would
  // be styled again. The rule picks the line by its class, not its name, so a
  // screen may name the line as it likes and the line keeps its rule and tint.
  setStyleSheet("morvanta--ui--TableLine { border: none; border-bottom: 1px solid " + hexOf(colour::rule) + "; background: " +
                (background ? hexOf(*background) : QString("transparent")) + "; }");
}

void TableLine::setKey(const QString& key) { setObjectName(key); }

PressableFrame::PressableFrame(std::function<void()> onPress, QWidget* parent)
    : QFrame(parent), onPress_(std::move(onPress)) {
  if (onPress_) setCursor(Qt::PointingHandCursor);
}

void PressableFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onPress_ && rect().contains(event->position().toPoint())) {
    QTimer::singleShot(0, this, [this] { onPress_(); });
  }
  QFrame::mouseReleaseEvent(event);
}

void replaceSlot(QBoxLayout* column, QWidget*& slot, QWidget* next, int at) {
  if (slot) {
    column->removeWidget(slot);
    slot->hide();
    slot->setParent(nullptr);
    slot->deleteLater();
  }
  slot = next;
  if (next) {
    column->insertWidget(at, next);
    // Shown now, not on the next turn of the loop.
    next->show();
  }
}

bool gatePage(QStackedWidget* stack, QWidget* page, QWidget*& refused, bool allowed,
              const std::function<QWidget*()>& refusal) {
  if (!allowed) {
    if (!refused) {
      refused = refusal();
      stack->insertWidget(0, refused);
    }
    stack->setCurrentWidget(refused);
    return false;
  }
  if (refused) {
    stack->removeWidget(refused);
    refused->deleteLater();
    refused = nullptr;
    // Only then: a drill-down shown above the page stays in view.
    stack->setCurrentWidget(page);
  }
  return true;
}

QLabel* fieldMessageLabel(const QString& key) {
  QLabel* l = plainLabel({});
  l->setObjectName(key);
  l->setWordWrap(true);
  l->setStyleSheet(QString("color: %1; font-size: 12px;").arg(hexOf(status::red)));
  l->hide();
  return l;
}

QVBoxLayout* tileColumn(QFrame* tile, const QString& key) {
  tile->setObjectName(key);
  tile->setStyleSheet(QString("QFrame#%1 { border: 1px solid " + hexOf(colour::rule) + "; border-radius: 10px; background: white; }")
                          .arg(QString(key).replace('.', "\\.")));
  auto* column = new QVBoxLayout(tile);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(6);
  return column;
}

}  // namespace morvanta::ui
