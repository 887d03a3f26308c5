/*
 * Shows receipts as a table whose row controls are painted, not built as widgets. New lines go to
 * the model, which touches only the rows that differ where it can, and the view then fits its
 * height to the number of rows. The delegate works out where a row's controls lie, and painting,
 * clicks, the cursor and tooltips all use that one answer. Clicks, the row menu and the opening
 * key end in the acted signal with a receipt id and an action; the voiding, printing or opening is
 * left to whoever listens.
 */
#include "features/billing/todays_receipts.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <set>

#include "core/format.h"
#include "features/billing/billing_rules.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/painted_controls.h"

namespace morvanta::inline billing {
namespace {

using M = TodaysReceiptsModel;

// The widths the desk's table always had; the patient takes what is left.
constexpr int kWidths[M::kColumns] = {140, 80, 0, 130, 130, 100, 110};
// Below the room for every column the method goes, then the time.
constexpr int kGivingWay[] = {M::cMethod, M::cTime};
// The patient column's width once the table scrolls sideways, and the room kept for it when
// resizeEvent decides which columns to hide.
constexpr int kPatientLeast = 160;
constexpr int kRowHeight = 44;
constexpr int kCellPadding = 12;  // before a cell's text
constexpr int kControlGap = 2;
constexpr Argb kVoidedNumber = colour::muted;
constexpr Argb kVoidedAmount = colour::faint;

const char* const kHeaders[M::kColumns] = {"Receipt No.", "Time", "Patient", "Method", "Amount", "Status", ""};

bool isVoided(const Receipt& r) { return r.status == "voided"; }

// The patient case leaves the switch for the final return, so every path returns a text without a
// default label that would hide a newly added action from compiler warnings.
QString actionLabel(ReceiptAction action) {
  switch (action) {
    case ReceiptAction::reprint:
      return "Print this receipt again";
    case ReceiptAction::voidReceipt:
      return "Void";
    case ReceiptAction::openPatient:
      break;
  }
  return "Open the patient";
}

}  // namespace

// --- The model ---

TodaysReceiptsModel::TodaysReceiptsModel(QObject* parent) : QAbstractTableModel(parent) {}

// A table's cells have no children, so Qt expects 0 for a valid parent; otherwise the model would
// look like a tree.
int TodaysReceiptsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int TodaysReceiptsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TodaysReceiptsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return QString(kHeaders[section]);
  if (role == Qt::TextAlignmentRole) {
    // Matches the alignment data gives the cells, so the amount's heading stands over its figures.
    // The flags go out as an int because that is how they are read back from the variant.
    return static_cast<int>((section == cAmount ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  }
  return {};
}

// Holds the text, fonts and colours of a cell, while the delegate does the drawing. A role without
// a value for a column returns an empty variant, which paint takes as leave to use its own
// default.
QVariant TodaysReceiptsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TodaysReceipt& l = line(index.row());
  const Receipt& r = l.receipt;
  const bool voided = isVoided(r);
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case cNumber: return qs(r.receiptNumber);
        case cTime: return qs(storedTime(r.issuedAt, formatClock));
        case cPatient: return l.patient;
        case cMethod: return qs(methodLabel(r.method));
        case cAmount: return qs(formatNaira(r.amountKobo));
        case cStatus: return qs(receiptStatusLabel(r));
        default: return {};
      }
    case Qt::FontRole:
      if (column == cNumber) {
        QFont face = tabularFont(13, 500);
        // A voided receipt stays in the list with its number struck through and greyed, so the row
        // can still be found.
        face.setStrikeOut(voided);
        return face;
      }
      if (column == cAmount) return tabularFont(13);
      return {};
    case Qt::ForegroundRole:
      if (column == cNumber && voided) return qColour(kVoidedNumber);
      if (column == cAmount) return qColour(amountColour(r.amountKobo, voided ? std::optional(kVoidedAmount) : std::nullopt, std::nullopt));
      return qColour(colour::ink);
    case Qt::BackgroundRole:
      // The empty variant matters: paint fills the background only when this one is valid.
      return voided ? QVariant(qColour(tintOnWhite(status::red, 0.04))) : QVariant();
    case Qt::TextAlignmentRole:
      return static_cast<int>((column == cAmount ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case kKeyRole:
      return qs("billing.receipt." + r.receiptId);
    case kColourRole:
      // Travels as an unsigned 64-bit number, and paint turns it back into a colour with the
      // matching call; change both together.
      return static_cast<qulonglong>(receiptStatusColour(r));
    default:
      return {};
  }
}

// Turns the old list into the new one with row signals instead of a reset where possible, so the
// view can keep its selection and current row across a refresh. Rows are matched by receipt id,
// not by position.
void TodaysReceiptsModel::setLines(std::vector<TodaysReceipt> lines) {
  // Rows keep their order from one read to the next (by time, newest
  // first): the rows gone come out, then the new go in where they stand.
  std::set<std::string> kept;
  for (const TodaysReceipt& l : lines) kept.insert(l.receipt.receiptId);
  // Goes from the bottom up, so removing rows does not shift those still to be looked at, and
  // takes neighbours out in one signal. With A B C D and only A and D kept, D stays, then the scan
  // runs from C past B to A and removes rows 1 to 2.
  for (int i = rowCount() - 1; i >= 0;) {
    int first = i;
    while (first >= 0 && !kept.contains(line(first).receipt.receiptId)) --first;
    if (first < i) {
      beginRemoveRows({}, first + 1, i);
      lines_.erase(lines_.begin() + first + 1, lines_.begin() + i + 1);
      endRemoveRows();
    }
    i = first - 1;
  }
  // Taken after the removal, so it holds just the rows that survived. That is how the loop below
  // tells a new receipt from one that changed place.
  std::set<std::string> had;
  for (const TodaysReceipt& l : lines_) had.insert(l.receipt.receiptId);
  // After each pass the first j + 1 rows equal the new list's, so an insertion point is at most
  // the current row count. From B A to C B A: C is unknown and goes in at 0, then B and A match at
  // 1 and 2. From B A to A B: A is known but not at 0, so the model resets.
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const int at = static_cast<int>(j);
    if (j < lines_.size() && lines_[j].receipt.receiptId == lines[j].receipt.receiptId) {
      // Only a row whose content differs is announced, so an unchanged refresh repaints nothing.
      if (!(lines_[j] == lines[j])) {
        lines_[j] = lines[j];
        emit dataChanged(index(at, 0), index(at, kColumns - 1));
      }
    } else if (!had.contains(lines[j].receipt.receiptId)) {
      beginInsertRows({}, at, at);
      lines_.insert(lines_.begin() + at, lines[j]);
      endInsertRows();
    } else {
      // A row moved: its order is not the one kept, so the rows start again.
      beginResetModel();
      // lines is emptied by this move, which is why the loop must be left straight after the
      // reset.
      lines_ = std::move(lines);
      endResetModel();
      return;
    }
  }
}

// Searches from the top and returns -1 when the receipt is not listed.
int TodaysReceiptsModel::rowOf(const std::string& receiptId) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].receipt.receiptId == receiptId) return static_cast<int>(i);
  }
  return -1;
}

// The one place that decides which controls a row has. Painting, hit testing and the menu all ask
// it, and its order is the order from left to right. Void needs both the permission carried by the
// line and a receipt still issued.
std::vector<ReceiptAction> receiptControls(const TodaysReceipt& line) {
  std::vector<ReceiptAction> out{ReceiptAction::reprint};
  if (line.mayVoid && line.receipt.status == "issued") out.push_back(ReceiptAction::voidReceipt);
  return out;
}

// Names one action on one receipt: for id "r7", voiding gives "billing.void.r7". The same key
// names the menu's items and finds a control in controlRect.
QString receiptActionKey(const TodaysReceipt& line, ReceiptAction action) {
  const char* prefix = "billing.receipt.patient.";
  if (action == ReceiptAction::reprint) prefix = "billing.reprint.";
  if (action == ReceiptAction::voidReceipt) prefix = "billing.void.";
  return qs(prefix + line.receipt.receiptId);
}

// --- The delegate ---

TodaysReceiptsDelegate::TodaysReceiptsDelegate(QWidget* view)
    : QStyledItemDelegate(view),
      printer_(button(ButtonKind::text, "", {}, Icon::of(Mark::printer))),
      void_(button(ButtonKind::text, "Void")) {
  // The kit's void button in the red of a void, as the row's own was.
  void_->setStyleSheet(void_->styleSheet() + QString(" QPushButton { color: %1; }").arg(hexOf(status::red)));
  // These two buttons are never shown. They serve as patterns for size and look, painted into each
  // row that needs them; the view is their parent and so deletes them.
  for (QPushButton* b : {printer_, void_}) {
    b->setParent(view);
    b->hide();
    b->setFocusPolicy(Qt::NoFocus);
  }
}

QPushButton* TodaysReceiptsDelegate::look(ReceiptAction action) const {
  return action == ReceiptAction::voidReceipt ? void_ : printer_;
}

// Lays the row's controls out from the cell's left edge, centred in height. The rectangles are in
// the same coordinates as the cell passed in, which lets painting and hit testing share them.
std::vector<std::pair<ReceiptAction, QRect>> TodaysReceiptsDelegate::controlsIn(const QRect& cell,
                                                                             const TodaysReceipt& line) const {
  std::vector<std::pair<ReceiptAction, QRect>> out;
  int x = cell.left();
  for (const ReceiptAction a : receiptControls(line)) {
    QPushButton* b = look(a);
    // A hidden button may not have had its style applied yet; without this the size hint could be
    // measured before the style sheet counts.
    b->ensurePolished();
    // right() is the last pixel inside the cell, hence the + 1. In a cell 110 wide, a first button
    // of 32 and the gap of 2 leave 76 for the second, which is cut to that if it wants more.
    const QSize size = b->sizeHint().boundedTo(QSize(cell.right() + 1 - x, cell.height()));
    out.emplace_back(a, QRect(QPoint(x, cell.center().y() - size.height() / 2), size));
    x += size.width() + kControlGap;
  }
  return out;
}

// The part of the cell the name covers, at most the cell's own text width. Only this part opens
// the patient, so a click on the blank space beside a short name just selects the row.
QRect TodaysReceiptsDelegate::patientIn(const QRect& cell, const QStyleOptionViewItem& option,
                                        const TodaysReceipt& line) const {
  const QRect text = cell.adjusted(kCellPadding, 0, -4, 0);
  const int width = std::min(text.width(), option.fontMetrics.horizontalAdvance(line.patient));
  return {text.left(), text.top(), width, text.height()};
}

void TodaysReceiptsDelegate::paintTag(QPainter* painter, const QRect& cell, const QString& text, Argb colour) const {
  // As the kit's tag: the text darkened on a light tint, 8 pixels each side.
  QFont face = painter->font();
  face.setPixelSize(12);
  const QFontMetrics metrics(face);
  // The tag is the text's width plus 16, but no wider than the cell allows: in a cell of 100, a
  // text of 60 gives 76, while one of 80 is held to 88.
  const QRect at(cell.left() + kCellPadding, cell.center().y() - (metrics.height() + 4) / 2,
                 std::min(cell.width() - kCellPadding, metrics.horizontalAdvance(text) + 16), metrics.height() + 4);
  QColor tint = qColour(colour);
  tint.setAlphaF(0.12);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(tint);
  painter->drawRoundedRect(at, 4, 4);
  painter->setFont(face);
  painter->setPen(qColour(darkened(colour)));
  painter->drawText(at, Qt::AlignCenter, text);
  painter->restore();
}

void TodaysReceiptsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // The line is taken straight from the model by row number, so this works only when the view sits
  // directly on it. Behind a proxy model the cast gives null and nothing is painted.
  const auto* model = qobject_cast<const TodaysReceiptsModel*>(index.model());
  if (!model) return;
  const TodaysReceipt& line = model->line(index.row());
  painter->save();
  // Selection comes before the tint of a voided row, so a selected voided receipt looks selected.
  if (option.state & QStyle::State_Selected) {
    painter->fillRect(option.rect, qColour(tintOnWhite(status::blue, 0.08)));
  } else if (const QVariant bg = index.data(Qt::BackgroundRole); bg.isValid()) {
    painter->fillRect(option.rect, bg.value<QColor>());
  }
  // Drawn after the fill, which would otherwise cover the line between rows.
  painter->setPen(qColour(colour::rule));
  painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
  painter->restore();

  switch (index.column()) {
    case M::cStatus:
      paintTag(painter, option.rect, index.data().toString(),
               static_cast<Argb>(index.data(M::kColourRole).toULongLong()));
      return;
    case M::cActions:
      for (const auto& [action, at] : controlsIn(option.rect, line)) paintKitButton(painter, look(action), at);
      return;
    default:
      break;
  }
  painter->save();
  // Only the number and the amount have a font of their own; other columns fall back to the
  // view's.
  const QVariant font = index.data(Qt::FontRole);
  painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
  painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
  const QRect text = option.rect.adjusted(kCellPadding, 0, -kCellPadding / 2, 0);
  const QFontMetrics metrics(painter->font());
  painter->drawText(text, index.data(Qt::TextAlignmentRole).toInt(), metrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
  painter->restore();
}

// --- The view ---

TodaysReceiptsView::TodaysReceiptsView(QWidget* parent)
    : QTableView(parent), model_(new TodaysReceiptsModel(this)), delegate_(new TodaysReceiptsDelegate(this)) {
  setObjectName("billing.receipts.table");
  setAccessibleName("Today's receipts");
  setModel(model_);
  setItemDelegate(delegate_);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  QHeaderView* header = horizontalHeader();
  header->setMinimumSectionSize(24);
  header->setHighlightSections(false);
  header->setSectionsClickable(false);
  // A width of 0 marks the column that takes the remaining room; the others are fixed.
  for (int c = 0; c < M::kColumns; ++c) {
    if (kWidths[c] > 0) {
      header->setSectionResizeMode(c, QHeaderView::Fixed);
      header->resizeSection(c, kWidths[c]);
    } else {
      header->setSectionResizeMode(c, QHeaderView::Stretch);
    }
  }
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setShowGrid(false);
  setFrameShape(QFrame::NoFrame);
  setWordWrap(false);
  // Without tracking, the view would hear of mouse moves only while a button is held, and the
  // cursor would not change over a control.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setStyleSheet(QString("QTableView { border: none; background: transparent; }"
                        "QHeaderView::section { background: %1; border: none; padding: 8px 0 8px %2px;"
                        " color: " + hexOf(status::slate) + "; font-weight: 700; font-size: 12px; }")
                    .arg(hexOf(colour::page))
                    .arg(kCellPadding));
  // Only changes in the number of rows affect the height, so changed cell contents need no refit.
  connect(model_, &QAbstractItemModel::rowsInserted, this, &TodaysReceiptsView::fit);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &TodaysReceiptsView::fit);
  connect(model_, &QAbstractItemModel::modelReset, this, &TodaysReceiptsView::fit);
  fit();
}

void TodaysReceiptsView::setLines(std::vector<TodaysReceipt> lines) { model_->setLines(std::move(lines)); }

// Makes the view exactly tall enough for its rows, as its vertical scroll bar is turned off. When
// the table scrolls sideways the bar's height is added, or it would cover the last row.
void TodaysReceiptsView::fit() {
  const int scrollBar = sideways_ ? horizontalScrollBar()->sizeHint().height() : 0;
  setFixedHeight(horizontalHeader()->sizeHint().height() + kRowHeight * model_->rowCount() + scrollBar + 2);
}

// The fixed columns take 690 and the patient at least 160, so all fit from 850 pixels. At 800 the
// room is -50; hiding the method gives back 130 and the time stays. Below 720 the time goes as
// well, and below 640 the table scrolls sideways.
void TodaysReceiptsView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  // The lesser columns give way so that the number, the patient, the amount
  // and the row's controls stay in sight; narrower still, the patient keeps
  // its least width and the table scrolls sideways.
  int room = viewport()->width() - kPatientLeast;
  for (int c = 0; c < M::kColumns; ++c) room -= kWidths[c];
  for (const int c : kGivingWay) {
    const bool hide = room < 0;
    setColumnHidden(c, hide);
    if (hide) room += kWidths[c];
  }
  const bool sideways = room < 0;
  // sideways_ is set before fit, which reads it. Acting only on a change also ends the chain when
  // the new height brings another resize event.
  if (sideways != sideways_) {
    sideways_ = sideways;
    horizontalHeader()->setSectionResizeMode(M::cPatient, sideways ? QHeaderView::Fixed : QHeaderView::Stretch);
    if (sideways) horizontalHeader()->resizeSection(M::cPatient, kPatientLeast);
    setHorizontalScrollBarPolicy(sideways ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    fit();
  }
}

std::optional<std::string> TodaysReceiptsView::selectedReceipt() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  return model_->line(rows.front().row()).receipt.receiptId;
}

// Gives code outside painting the same kind of option the delegate gets, so patientIn can measure
// a name with the view's font.
QStyleOptionViewItem TodaysReceiptsView::optionAt(const QModelIndex& index) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  return option;
}

// Finds a control by its key, in viewport coordinates. Gives nothing when the receipt is not
// listed or its row does not offer that action, such as voiding a voided receipt.
std::optional<QRect> TodaysReceiptsView::controlRect(const QString& key) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    const TodaysReceipt& l = model_->line(row);
    if (key == receiptActionKey(l, ReceiptAction::openPatient)) {
      const QModelIndex at = model_->index(row, M::cPatient);
      return delegate_->patientIn(visualRect(at), optionAt(at), l);
    }
    for (const auto& [action, rect] : delegate_->controlsIn(visualRect(model_->index(row, M::cActions)), l)) {
      if (receiptActionKey(l, action) == key) return rect;
    }
  }
  return std::nullopt;
}

// Tells which control lies under a viewport point, using the rectangles that were painted. Empty
// space, other columns and the gap between two buttons give nothing.
std::optional<std::pair<int, ReceiptAction>> TodaysReceiptsView::actionAt(const QPoint& at) const {
  const QModelIndex index = indexAt(at);
  if (!index.isValid()) return std::nullopt;
  const TodaysReceipt& l = model_->line(index.row());
  if (index.column() == M::cPatient && delegate_->patientIn(visualRect(index), optionAt(index), l).contains(at)) {
    return std::pair(index.row(), ReceiptAction::openPatient);
  }
  if (index.column() != M::cActions) return std::nullopt;
  for (const auto& [action, rect] : delegate_->controlsIn(visualRect(index), l)) {
    if (rect.contains(at)) return std::pair(index.row(), action);
  }
  return std::nullopt;
}

// The base class goes first so that its own handling of the click is finished before listeners
// hear of the action.
void TodaysReceiptsView::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (const auto hit = actionAt(event->position().toPoint())) {
    emit acted(model_->line(hit->first).receipt.receiptId, hit->second);
  }
}

void TodaysReceiptsView::mouseMoveEvent(QMouseEvent* event) {
  QTableView::mouseMoveEvent(event);
  viewport()->setCursor(actionAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Answers tooltip requests itself and reports them handled. Only the printer gets a tip, because
// its button shows an icon without words.
bool TodaysReceiptsView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const auto hit = actionAt(help->pos());
    if (hit && hit->second == ReceiptAction::reprint) {
      QToolTip::showText(help->globalPos(), actionLabel(hit->second), viewport());
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QTableView::viewportEvent(event);
}

// Offers the row's actions in a menu, for the keyboard and the context click. Opening the patient
// comes first, then the same controls the row paints.
void TodaysReceiptsView::showActions(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const TodaysReceipt& l = model_->line(row);
  auto* menu = new QMenu(this);
  menu->setObjectName("billing.receipt.actions");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  std::vector<ReceiptAction> actions{ReceiptAction::openPatient};
  for (const ReceiptAction a : receiptControls(l)) actions.push_back(a);
  for (const ReceiptAction a : actions) {
    QAction* item = menu->addAction(actionLabel(a));
    item->setObjectName(receiptActionKey(l, a));
    // The id is copied rather than the line referred to, because the model may be refreshed while
    // the menu is open.
    connect(item, &QAction::triggered, this, [this, id = l.receipt.receiptId, a] { emit acted(id, a); });
  }
  // popup returns at once, so the menu lives on the heap and deletes itself on closing.
  menu->popup(viewport()->mapToGlobal(visualRect(model_->index(row, 0)).bottomLeft()));
}

void TodaysReceiptsView::keyPressEvent(QKeyEvent* event) {
  // With no current row this is -1, both shortcuts are passed over and the key goes to the table,
  // as do the keys for moving about.
  const int row = currentIndex().isValid() ? currentIndex().row() : -1;
  const bool menuKey = asksForRowActions(event);
  if (row >= 0 && menuKey) {
    showActions(row);
    return;
  }
  if (row >= 0 && asksToOpenRow(event)) {
    emit acted(model_->line(row).receipt.receiptId, ReceiptAction::openPatient);
    return;
  }
  QTableView::keyPressEvent(event);
}

void TodaysReceiptsView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex at = indexAt(viewport()->mapFrom(this, event->pos()));
  if (!at.isValid()) return;
  // Makes the row current, so that the highlight and later keys refer to the row whose menu is
  // open.
  setCurrentIndex(at);
  showActions(at.row());
}

}  // namespace morvanta::billing
