/*
 * Shows the birth register as items of one list view. The model holds the shared register and
 * makes a row's texts and controls on first request; the delegate turns a row and a width into one
 * layout, which painting, clicks, tooltips and heights read alike. Measurements are cached on the
 * rows and stamped with an age, so a change of font or style makes them stale without a walk over
 * the list. The view either grows to the height of its rows or scrolls at a fixed one, and clicks,
 * keys and menu items leave it through the same signal, acted.
 */
#include "features/registers/birth_rows.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>

#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/painted_controls.h"

namespace morvanta::inline registers {
namespace {

// As a record line: texts and controls side by side from this width, the
// controls under the texts below it.
constexpr int kSideBySideFrom = 560;
constexpr int kGap = 12;          // between the texts and the controls
constexpr int kControlGap = 6;    // between two controls
constexpr int kTextGap = 2;       // between the title and the subtitle
constexpr int kRowPadding = 9;    // above and below a row's content
// Used both to measure a text in layoutOf and to draw it in paint, so that it wraps at the same
// words and fills the height reserved for it.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
constexpr int kUnfittedHeight = 56;  // a row's height before the list is shown

// Babies of one delivery share its id, so the index is needed to tell them apart: delivery "d7"
// with index 2 gives "registers.birth.d7.2".
QString keyOf(const BirthEntry& e) {
  return qs("registers.birth." + e.delivery.deliveryId + "." + std::to_string(e.babyIndex));
}

// Names the menu's items and the printer's tooltip. The open case leaves the switch so that the
// function ends in a return for it and for a value outside the enum.
const char* labelOf(BirthAction action) {
  switch (action) {
    case BirthAction::notify:
      return "Notify";
    case BirthAction::certificate:
      return "Certificate issued";
    case BirthAction::print:
      return "Print the notification";
    case BirthAction::open:
      break;
  }
  return "Open the baby's record";
}

}  // namespace

// --- The model ---

namespace {

BirthRow rowFor(const BirthEntry& e, bool mayRecord) {
  BirthRow row{keyOf(e), qs(birthTitle(e)), qs(birthSubtitle(e)), birthControls(e, mayRecord), e.delivery.deliveryId,
               e.babyIndex, e.babyPatientId};
  // Without this mark row() would make the row again at each call and throw away the measurements
  // cached on it.
  row.made = true;
  return row;
}

}  // namespace

namespace {

// Turns a null pointer into an empty register, so that births_ can be dereferenced without a test
// elsewhere in the model.
BirthRowsModel::Births sharedOrEmpty(BirthRowsModel::Births births) {
  return births ? std::move(births) : std::make_shared<const std::vector<BirthEntry>>();
}

}  // namespace

// births_ is declared before rows_ and so is already set, and not null, when rows_ takes its size
// from it. The rows start blank, one for each entry.
BirthRowsModel::BirthRowsModel(Births births, bool mayRecord, QObject* parent)
    : QAbstractListModel(parent),
      births_(sharedOrEmpty(std::move(births))),
      mayRecord_(mayRecord),
      rows_(births_->size()) {}

// Copies the entries into a register of the model's own; the caller's vector need not outlive the
// call.
BirthRowsModel::BirthRowsModel(const std::vector<BirthEntry>& births, bool mayRecord, QObject* parent)
    : BirthRowsModel(std::make_shared<const std::vector<BirthEntry>>(births), mayRecord, parent) {}

// The caller keeps the position within rowCount(); it is not tested here. The reference points
// into rows_, so it must not be held across setBirths, which erases, inserts and replaces rows.
const BirthRow& BirthRowsModel::row(int at) const {
  const auto i = static_cast<std::size_t>(at);
  BirthRow& r = rows_[i];
  if (!r.made) r = rowFor((*births_)[i], mayRecord_);
  return r;
}

bool BirthRowsModel::setBirths(const std::vector<BirthEntry>& births, bool mayRecord) {
  return setBirths(std::make_shared<const std::vector<BirthEntry>>(births), mayRecord);
}

// Matches rows by delivery and baby index from both ends and replaces only the middle. From A B C
// D to A X D, head is 1 and tail is 1, so two rows are removed at position 1 and one is inserted
// there.
bool BirthRowsModel::setBirths(Births shared, bool mayRecord) {
  shared = sharedOrEmpty(std::move(shared));
  if (mayRecord != mayRecord_) {
    // Every row's controls change with the key: the list is made again.
    beginResetModel();
    births_ = std::move(shared);
    mayRecord_ = mayRecord;
    // Blank rows drop the old texts, controls and heights together; row() makes them from the new
    // register as they are asked for.
    rows_.assign(births_->size(), BirthRow{});
    endResetModel();
    return true;
  }
  // The pointers are compared first, which spares comparing the entries when the same register is
  // handed over again.
  if (shared == births_ || *shared == *births_) return false;
  const std::vector<BirthEntry>& births = *shared;
  const std::vector<BirthEntry>& was = *births_;
  const auto sameRow = [](const BirthEntry& a, const BirthEntry& b) {
    return a.delivery.deliveryId == b.delivery.deliveryId && a.babyIndex == b.babyIndex;
  };
  // The rows kept at the start and at the end; what lies between is new.
  const std::size_t least = std::min(was.size(), births.size());
  std::size_t head = 0;
  while (head < least && sameRow(was[head], births[head])) ++head;
  // The tail may only use what the head left, or a row would be counted at both ends. With the
  // same three rows before and after, head is 3 and tail stays 0, so gone and come are 0 and not
  // -3.
  std::size_t tail = 0;
  while (tail < least - head && sameRow(was[was.size() - 1 - tail], births[births.size() - 1 - tail])) ++tail;
  const int first = static_cast<int>(head);
  const int gone = static_cast<int>(was.size() - head - tail);
  const int come = static_cast<int>(births.size() - head - tail);
  // The list the rows were made from stays alive until they are compared.
  const Births kept = std::exchange(births_, std::move(shared));
  const std::vector<BirthEntry>& before = *kept;
  if (gone > 0) {
    // The last row is given inclusively, hence the -1: two rows gone from position 1 are rows 1 to
    // 2. The erase has to stand between the begin and end calls, which keep the view's indexes in
    // step with rowCount().
    beginRemoveRows({}, first, first + gone - 1);
    rows_.erase(rows_.begin() + first, rows_.begin() + first + gone);
    endRemoveRows();
  }
  if (come > 0) {
    beginInsertRows({}, first, first + come - 1);
    // The new rows are blank and cost nothing until the view asks for them.
    rows_.insert(rows_.begin() + first, static_cast<std::size_t>(come), BirthRow{});
    endInsertRows();
  }
  // A kept row is made again only when its entry changed.
  const auto refresh = [&](std::size_t oldAt, std::size_t newAt) {
    // An equal entry leaves the row alone, with its texts and its measured height. A changed one
    // blanks it, which also drops the height, since a new text may wrap differently.
    if (before[oldAt] == (*births_)[newAt]) return;
    rows_[newAt] = BirthRow{};
    const QModelIndex at = index(static_cast<int>(newAt));
    emit dataChanged(at, at);
  };
  // Runs after the removal and insertion, when rows_ has its new positions. A head row keeps its
  // number; a tail row is counted from the end, so with four rows before and three now, i = 1
  // compares old row 3 with new row 2.
  for (std::size_t i = 0; i < head; ++i) refresh(i, i);
  for (std::size_t i = 1; i <= tail; ++i) refresh(before.size() - i, births_->size() - i);
  return true;
}

// Counts rows_ and not births_, because setBirths exchanges births_ before it announces the change
// of rows. A valid parent has no children, as the list is flat.
int BirthRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Asking for any role makes the row if it is still blank. An index that is invalid or past the end
// gives an empty value, as does a role not listed here.
QVariant BirthRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const BirthRow& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return r.title;
    case Qt::AccessibleTextRole:
      return r.title + ". " + r.subtitle;
    case kKeyRole:
      return r.key;
    case kSubtitleRole:
      return r.subtitle;
    case kPillRole:
      return r.controls.pill ? QVariant(qs(*r.controls.pill)) : QVariant();
    case kControlKeysRole: {
      QStringList keys;
      for (const BirthAction a : birthActions(r)) {
        // Opening the record has an empty key and is left out, so the list holds only controls
        // that are painted.
        if (QString key = birthControlKey(r, a); !key.isEmpty()) keys << key;
      }
      return keys;
    }
    default:
      return {};
  }
}

// The key exists only on a made row, so the search makes each row it passes; a key that is not
// there makes the whole list.
int BirthRowsModel::rowOf(const QString& key) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (row(static_cast<int>(i)).key == key) return static_cast<int>(i);
  }
  return -1;
}

// The order here is the order of the painted controls and of the menu's items. A row with a
// certificate control and a record gives certificate, then open.
std::vector<BirthAction> birthActions(const BirthRow& row) {
  std::vector<BirthAction> out;
  if (row.controls.notify) out.push_back(BirthAction::notify);
  if (row.controls.certificate) out.push_back(BirthAction::certificate);
  if (row.controls.printer) out.push_back(BirthAction::print);
  if (row.babyPatientId) out.push_back(BirthAction::open);
  return out;
}

// For a baby whose record is "p4", notify gives "registers.notify.p4".
QString birthControlKey(const BirthRow& row, BirthAction action) {
  const char* prefix = nullptr;
  switch (action) {
    case BirthAction::notify: prefix = "registers.notify."; break;
    case BirthAction::certificate: prefix = "registers.certificate."; break;
    case BirthAction::print: prefix = "registers.printBirth."; break;
    case BirthAction::open: return {};
  }
  // Each action has either set the prefix or returned by now, so it is not null; a new action
  // needs its own case above.
  return qs(prefix + row.babyPatientId.value_or(""));
}

// --- The delegate ---

BirthRowsDelegate::BirthRowsDelegate(QWidget* view)
    : QStyledItemDelegate(view),
      view_(view),
      notify_(button(ButtonKind::tonal, "Notify")),
      certificate_(button(ButtonKind::text, "Certificate issued")),
      printer_(button(ButtonKind::text, {}, {}, Icon::of(Mark::printer))) {
  // The buttons serve as patterns to measure and paint from. As children of the view they take on
  // its font and style sheet and are deleted with it; hidden and without focus, they take no
  // clicks and no turn of the Tab key.
  for (QPushButton* b : {notify_, certificate_, printer_}) {
    b->setParent(view);
    b->hide();
    b->setFocusPolicy(Qt::NoFocus);
  }
}

// Opening the record has no button and gives null. layoutOf leaves that action out, so paint does
// not pass the null on.
QPushButton* BirthRowsDelegate::look(BirthAction action) const {
  switch (action) {
    case BirthAction::notify:
      return notify_;
    case BirthAction::certificate:
      return certificate_;
    case BirthAction::print:
      return printer_;
    case BirthAction::open:
      break;
  }
  return nullptr;
}

void BirthRowsDelegate::renderPill(QPainter* painter, const BirthControls& controls, const QRect& at) const {
  // pillSize gives a height of at least 24, so 12 is the value used for such a pill; a lower
  // rectangle would take half its own height.
  paintTintedLabel(painter, at, qs(controls.pill.value_or("")), measures().pill, controls.pillTone, 0.12,
                   std::min(12.0, at.height() / 2.0), controls.pillTone);
}

// The view's font as the style sheet made it: the row's texts are the
// labels' sizes of a record line.
const BirthRowsDelegate::Measures& BirthRowsDelegate::measures() const {
  // Measured on first use rather than in the constructor, and kept until forgetMeasures, since
  // asking for fonts and button sizes at each row would slow a long list.
  if (!measures_) {
    QFont title = view_->font();
    title.setWeight(QFont::DemiBold);
    QFont subtitle = view_->font();
    subtitle.setPixelSize(12);
    QFont pill = view_->font();
    pill.setPixelSize(12);
    pill.setWeight(QFont::DemiBold);
    measures_.emplace(Measures{title, subtitle, pill, QFontMetrics(title), QFontMetrics(subtitle), QFontMetrics(pill), {}});
    for (const BirthAction a : {BirthAction::notify, BirthAction::certificate, BirthAction::print}) {
      // The enumerator is the index, so slot 0, for open, keeps a default size, which is not
      // valid. Another action would need a larger array.
      measures_->controls[static_cast<std::size_t>(a)] = look(a)->sizeHint();
    }
  }
  return *measures_;
}

// Takes the same time for any number of rows: a stale one is noticed by its age when rowHeight
// next meets it.
void BirthRowsDelegate::forgetMeasures() const {
  measures_.reset();
  ++measuresAge_;
}

QSize BirthRowsDelegate::controlSize(BirthAction action) const {
  return measures().controls[static_cast<std::size_t>(action)];
}

QSize BirthRowsDelegate::pillSize(const BirthControls& controls) const {
  // As the kit's pill: ten pixels each side, never lower than 24.
  const QFontMetrics& m = measures().pillMetrics;
  // With a text 60 wide and metrics 15 high the pill is 80 by 24; the lower limit holds until the
  // metrics pass 18.
  return {m.horizontalAdvance(qs(controls.pill.value_or(""))) + 20, std::max(24, m.height() + 6)};
}

// The one source of positions, so that a control is hit where it is drawn. Only the left, top and
// width of the rectangle count; heightAt passes a height of 0. The text widths it caches on the
// row are cleared by rowHeight, so after a change of font a row has to go through rowHeight before
// its layout is right.
BirthRowsDelegate::Layout BirthRowsDelegate::layoutOf(const QRect& rect, const BirthRow& row) const {
  Layout out;
  // The controls at their natural sizes, in the order the row shows them.
  std::vector<std::pair<std::optional<BirthAction>, QSize>> trailing;
  if (row.controls.pill) trailing.emplace_back(std::nullopt, pillSize(row.controls));
  for (const BirthAction a : birthActions(row)) {
    if (a != BirthAction::open) trailing.emplace_back(a, controlSize(a));
  }
  int trailingWidth = 0;
  // The gap is added from the second control on: widths of 70, 100 and 30 add up to 70, 176 and
  // 212.
  for (const auto& [action, size] : trailing) trailingWidth += size.width() + (trailingWidth > 0 ? kControlGap : 0);

  const QRect content = rect.adjusted(0, kRowPadding, 0, -kRowPadding);
  const bool sideBySide = content.width() >= kSideBySideFrom;
  // At a width of 800 with 212 of controls the texts get 800 - 212 - 12 = 576; at 500 they get the
  // full 500. The lower limit of 1 keeps the width positive when the controls are wider than the
  // row.
  const int textWidth =
      std::max(1, sideBySide && trailingWidth > 0 ? content.width() - trailingWidth - kGap : content.width());
  const QFontMetrics& tm = measures().titleMetrics;
  const QFontMetrics& sm = measures().subtitleMetrics;
  // A text as wide as its line or narrower takes one line, measured once per
  // row; only a text that wraps is laid out at the width.
  if (row.titleAdvance < 0) row.titleAdvance = tm.horizontalAdvance(row.title);
  if (row.subtitleAdvance < 0) row.subtitleAdvance = sm.horizontalAdvance(row.subtitle);
  const auto heightOf = [&](const QFontMetrics& m, int advance, const QString& text) {
    if (advance <= textWidth) return m.height();
    // The rectangle is far taller than a row, so the result is the height the wrapped text needs.
    return m.boundingRect(QRect(0, 0, textWidth, 100000), kTextFlags, text).height();
  };
  out.title = QRect(content.left(), content.top(), textWidth, heightOf(tm, row.titleAdvance, row.title));
  // QRect's bottom is its last pixel, one less than top plus height. A title at 9 and 18 high has
  // its bottom at 26, so the subtitle starts at 26 + 1 + 2 = 29.
  out.subtitle = QRect(content.left(), out.title.bottom() + 1 + kTextGap, textWidth,
                       heightOf(sm, row.subtitleAdvance, row.subtitle));
  const int textsHeight = out.subtitle.bottom() + 1 - content.top();

  // Side by side the controls stand at the right, top-aligned; below, they
  // start at the left under the texts and wrap within the width.
  int x = sideBySide ? content.right() + 1 - trailingWidth : content.left();
  int y = sideBySide ? content.top() : content.top() + textsHeight + kGap;
  int lineHeight = 0;
  int bottom = content.top() + textsHeight;
  for (const auto& [action, size] : trailing) {
    // The first control of a line stays on it even if it is too wide, or it would leave an empty
    // line above it. At a width of 200, controls of 70 and 100 end at 176; the next, 30 wide,
    // would run from 182 to 212 and moves to a new line.
    if (!sideBySide && x > content.left() && x + size.width() > content.right() + 1) {
      x = content.left();
      y += lineHeight + kControlGap;
      lineHeight = 0;
    }
    const QRect at(QPoint(x, y), size);
    if (action) {
      out.controls.emplace_back(*action, at);
    } else {
      out.pill = at;
    }
    x += size.width() + kControlGap;
    lineHeight = std::max(lineHeight, size.height());
    bottom = std::max(bottom, at.bottom() + 1);
  }
  // Measured from the rectangle's top, so the upper padding is already in it and only the lower
  // one is added. The lower edge is that of the texts or of the lowest control, whichever is
  // further down.
  out.height = bottom - rect.top() + kRowPadding;
  return out;
}

std::vector<std::pair<BirthAction, QRect>> BirthRowsDelegate::controlsIn(const QRect& rect, const BirthRow& row) const {
  return layoutOf(rect, row).controls;
}

int BirthRowsDelegate::heightAt(int width, const BirthRow& row) const {
  return layoutOf(QRect(0, 0, width, 0), row).height;
}

int BirthRowsDelegate::rowHeight(int width, const BirthRowsModel& rows, int at) const {
  // Each row is measured once per width and kept on the row: a hub's list is
  // laid out again at every width the window takes and after every reload.
  const BirthRow& row = rows.row(at);
  // A blank row has age -1 and the count starts at 0, so a new row passes through here too.
  // Setting the width to -1 makes the next test measure the row again even at an unchanged width.
  if (row.heightAge != measuresAge_) {
    row.heightAge = measuresAge_;
    row.heightWidth = -1;
    row.titleAdvance = -1;
    row.subtitleAdvance = -1;
  }
  if (row.heightWidth != width) {
    row.height = heightAt(width, row);
    row.heightWidth = width;
  }
  return row.height;
}

void BirthRowsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const BirthRowsModel*>(index.model());
  if (!model) return;
  const BirthRow& row = model->row(index.row());
  const Layout l = layoutOf(option.rect, row);
  painter->save();
  // Only a row with a record is tinted under the mouse, as a click beside its controls does
  // something only there.
  if (option.state & QStyle::State_MouseOver && row.babyPatientId) {
    painter->fillRect(option.rect, qColour(colour::paleWash));
  }
  if (option.state & QStyle::State_HasFocus && view_->hasFocus()) {
    painter->setPen(QPen(qColour(status::blue), 1));
    // A pen one pixel wide draws the right and bottom edges just outside the rectangle given, so
    // it is made one smaller to stay within the row.
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  }
  painter->setPen(qColour(colour::ink));
  painter->setFont(measures().title);
  painter->drawText(l.title, kTextFlags | Qt::TextDontClip, row.title);
  painter->setPen(qColour(status::slate));
  painter->setFont(measures().subtitle);
  painter->drawText(l.subtitle, kTextFlags | Qt::TextDontClip, row.subtitle);
  // The pill and the buttons are painted with the painter as it came, not with the subtitle's pen
  // and font.
  painter->restore();
  if (l.pill) renderPill(painter, row.controls, *l.pill);
  for (const auto& [action, at] : l.controls) paintKitButton(painter, look(action), at);
}

QSize BirthRowsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto* model = qobject_cast<const BirthRowsModel*>(index.model());
  const auto* view = qobject_cast<const QAbstractItemView*>(view_);
  // The viewport's width, the same that fit() works with, so that a height cached for one serves
  // the other.
  const int width = view ? view->viewport()->width() : view_->width();
  if (!model) return {width, 0};
  // Until the list is shown its width is a stand-in: the rows are measured
  // once it has its own.
  if (!view_->isVisible()) return {width, kUnfittedHeight};
  return {width, rowHeight(width, *model, index.row())};
}

// Acts on the release of the left button; other events go to the base class. A control under the
// pointer wins, and a click elsewhere in the row, even in the gap between two controls, opens the
// record if there is one.
bool BirthRowsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return QStyledItemDelegate::editorEvent(event, model, option, index);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const auto* rows = qobject_cast<const BirthRowsModel*>(model);
  if (mouse->button() != Qt::LeftButton || !rows || !option.rect.contains(mouse->position().toPoint())) return false;
  const BirthRow& row = rows->row(index.row());
  for (const auto& [action, at] : controlsIn(option.rect, row)) {
    if (at.contains(mouse->position().toPoint())) {
      emit acted(index.row(), action);
      return true;
    }
  }
  if (row.babyPatientId) emit acted(index.row(), BirthAction::open);
  return true;
}

// Only the printer gets a tooltip, as its button is the one without a text.
bool BirthRowsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  const auto* rows = qobject_cast<const BirthRowsModel*>(index.model());
  if (event->type() == QEvent::ToolTip && rows) {
    for (const auto& [action, at] : controlsIn(option.rect, rows->row(index.row()))) {
      if (action == BirthAction::print && at.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), labelOf(action), view);
        return true;
      }
    }
    // Takes the tip away once the pointer has left the printer for another part of the row;
    // returning true keeps the base class from showing one of its own.
    QToolTip::hideText();
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- The view ---

BirthRowsView::BirthRowsView(const std::vector<BirthEntry>& births, bool mayRecord, QWidget* parent)
    : BirthRowsView(std::make_shared<const std::vector<BirthEntry>>(births), mayRecord, parent) {}

BirthRowsView::BirthRowsView(BirthRowsModel::Births births, bool mayRecord, QWidget* parent)
    : QListView(parent),
      model_(new BirthRowsModel(std::move(births), mayRecord, this)),
      delegate_(new BirthRowsDelegate(this)) {
  setObjectName("registers.births");
  setAccessibleName("Birth register");
  setModel(model_);
  setItemDelegate(delegate_);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows differ in height as texts and controls wrap, so the view must ask for each one's size.
  setUniformItemSizes(false);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  viewport()->setAutoFillBackground(false);
  setStyleSheet("QListView { background: transparent; border: none; }");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(delegate_, &BirthRowsDelegate::acted, this, &BirthRowsView::acted);
  // fittedWidth_ is still -1, so this sets the list up although scrolls_ already has its value for
  // a short one.
  chooseHeight();
  // Gives the menu key and Enter a row to act on before an arrow key has been pressed.
  if (model_->rowCount() > 0) setCurrentIndex(model_->index(0));
}

void BirthRowsView::setBirths(const std::vector<BirthEntry>& births, bool mayRecord) {
  setBirths(std::make_shared<const std::vector<BirthEntry>>(births), mayRecord);
}

void BirthRowsView::setBirths(BirthRowsModel::Births births, bool mayRecord) {
  if (!model_->setBirths(std::move(births), mayRecord)) return;
  // A reset of the model, or the removal of every row, leaves no current row; the first one takes
  // its place so that the keyboard keeps working.
  if (!currentIndex().isValid() && model_->rowCount() > 0) setCurrentIndex(model_->index(0));
  // Read before chooseHeight changes it: only a list that scrolled before and still does can keep
  // its place.
  const bool scrolled = scrolls_;
  chooseHeight();
  if (scrolled && scrolls_) {
    // The rows kept keep their heights; the new ones are measured as the
    // list is laid out again, where it stands.
    doItemsLayout();
    return;
  }
  // The width may be the same while the rows are not; without this fit() would return early and
  // leave the old height.
  fittedWidth_ = -1;
  fit();
}

bool BirthRowsView::measuredAt(int width) const {
  // The rows are laid out in their order: the last one measured, all are.
  const int rows = model_->rowCount();
  return rows == 0 || delegate_->measured(model_->row(rows - 1), width);
}

void BirthRowsView::updateGeometries() {
  QListView::updateGeometries();
  // Once every row is measured a whole layout is quick, and keeps the place
  // in the list where a batch's would lose it.
  if (scrolls_ && layoutMode() == QListView::Batched && measuredAt(viewport()->width())) {
    setLayoutMode(QListView::SinglePass);
  }
}

// From 60 rows the list scrolls at its fixed height; with 59 it is left to fit() to set the
// height, as that depends on the width. The early return needs a width already fitted, so a list
// not yet fitted is set up in full.
void BirthRowsView::chooseHeight() {
  const bool scrolls = model_->rowCount() >= kScrollsFrom;
  if (scrolls == scrolls_ && fittedWidth_ >= 0) return;
  scrolls_ = scrolls;
  setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setLayoutMode(QListView::SinglePass);
  setBatchSize(50);
  if (scrolls) setFixedHeight(kScrollingHeight);
}

// The heights come from the rows' caches where they are fresh, so after a layout this is a plain
// sum. No rows give 0.
int BirthRowsView::contentHeight(int width) const {
  int total = 0;
  for (int i = 0; i < model_->rowCount(); ++i) total += delegate_->rowHeight(width, *model_, i);
  return total;
}

// Reports the height already fixed by fit() or chooseHeight, so that the layout around the list
// does not ask for another. The minimum width of 0 below lets the list narrow and its texts wrap.
QSize BirthRowsView::sizeHint() const { return {QListView::sizeHint().width(), height()}; }

QSize BirthRowsView::minimumSizeHint() const { return {0, height()}; }

void BirthRowsView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  fit();
}

void BirthRowsView::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  // fit() does nothing while the list is hidden, so this is where its first true width is used.
  fit();
}

void BirthRowsView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
    // Forgotten before the base class sees the event, so that a layout it starts reads the new
    // fonts; fit() follows once the base class is done.
    delegate_->forgetMeasures();
    fittedWidth_ = -1;
  }
  QListView::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) fit();
}

void BirthRowsView::fit() {
  // The rows' heights follow the width; a hidden list's width is not yet its
  // own, and laying a hub's rows out at it is wasted.
  if (!isVisible()) return;
  const int width = viewport()->width();
  if (width == fittedWidth_) return;
  // Noted before the layout and setFixedHeight, since a new height comes back here through
  // resizeEvent: the same width then ends the call.
  fittedWidth_ = width;
  // A long list lays its rows out a batch at a time, as the view does.
  if (scrolls_) setLayoutMode(measuredAt(width) ? QListView::SinglePass : QListView::Batched);
  doItemsLayout();
  // Comes after the layout, which has left the rows' heights in their caches.
  if (!scrolls_) setFixedHeight(contentHeight(width));
}

// Gives none for a row out of range and for open, which has no rectangle. A row scrolled out of
// sight gives a rectangle outside the viewport.
std::optional<QRect> BirthRowsView::controlRect(int row, BirthAction action) const {
  if (row < 0 || row >= model_->rowCount()) return std::nullopt;
  const QRect rect = visualRect(model_->index(row));
  for (const auto& [a, at] : delegate_->controlsIn(rect, model_->row(row))) {
    if (a == action) return at;
  }
  return std::nullopt;
}

// Makes the rows it passes, as rowOf does. An empty key finds none: it matches open, which has no
// place in the layout.
std::optional<QRect> BirthRowsView::controlRect(const QString& key) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    for (const BirthAction a : birthActions(model_->row(row))) {
      if (birthControlKey(model_->row(row), a) == key) return controlRect(row, a);
    }
  }
  return std::nullopt;
}

void BirthRowsView::showActions(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const std::vector<BirthAction> actions = birthActions(model_->row(row));
  if (actions.empty()) return;
  // popup() returns at once, so the menu lives on the heap and deletes itself when closed.
  auto* menu = new QMenu(this);
  menu->setObjectName("registers.birth.actions");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const BirthAction a : actions) {
    QAction* item = menu->addAction(labelOf(a));
    item->setObjectName(birthControlKey(model_->row(row), a));
    connect(item, &QAction::triggered, this, [this, row, a] { emit acted(row, a); });
  }
  const QRect rect = visualRect(model_->index(row));
  // The row's rectangle is in the viewport's coordinates and has to be mapped from there, not from
  // the view.
  menu->popup(viewport()->mapToGlobal(rect.bottomLeft()));
}

void BirthRowsView::keyPressEvent(QKeyEvent* event) {
  const int row = currentIndex().isValid() ? currentIndex().row() : -1;
  const bool menuKey = asksForRowActions(event);
  if (row >= 0 && menuKey) {
    showActions(row);
    return;
  }
  if (row >= 0 && asksToOpenRow(event)) {
    // On a row without a record the key is taken but nothing is sent.
    if (model_->row(row).babyPatientId) emit acted(row, BirthAction::open);
    return;
  }
  QListView::keyPressEvent(event);
}

void BirthRowsView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex at = indexAt(viewport()->mapFrom(this, event->pos()));
  if (!at.isValid()) return;
  // The row pointed at becomes the current one, so that the keyboard goes on from the row whose
  // menu was shown.
  setCurrentIndex(at);
  showActions(at.row());
}

}  // namespace morvanta::registers
