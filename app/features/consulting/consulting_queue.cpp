/*
 * Shows the consulting queue as a table whose rows are painted rather than built from widgets, and
 * reports what the user asks of a row. New lines enter through the view's setLines: the model
 * turns them into row changes, then fit chooses the columns, their widths, the row heights and the
 * table's own height. The delegate's geometry methods serve painting, hit testing and controlRect
 * alike, so a control is drawn where it answers. A click, a menu entry or a key ends in the acted
 * signal, carrying a row number and an action. Widths and heights are cached between fits, and a
 * change of lines or font must drop the ones it affects.
 */
#include "features/consulting/consulting_queue.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/painted_controls.h"

namespace morvanta::inline consulting {
namespace {

using Column = QueueLinesModel::Column;
// Indexed by Column. Patient is 0 because fit gives it whatever the others leave: they add up to
// 970, so at kTableWidth (1240) the name gets 270. Changing a width here changes that share unless
// kTableWidth moves with it.
constexpr int kWidths[QueueLinesModel::kColumns] = {36, 104, 130, 0, 110, 110, 100, 110, 270};
constexpr const char* kHeaders[QueueLinesModel::kColumns] = {
    "#", "Ticket", "Hospital No.", "Patient", "Age / Sex", "Visit", "Wait", "Status", "Action"};
// As wide as the table is meant to be; narrower, the lesser columns give way.
constexpr int kTableWidth = 1240;
// The visit type, age and sex, the place, the wait and the status give way first; narrower
// still, as in a 640 pixel window, the hospital number and then the ticket go too, so that
// the name keeps its room and every row's actions stay in sight.
constexpr int kGivingWay[] = {Column::cVisit, Column::cAgeSex,          Column::cNumber, Column::cWait,
                              Column::cStatus, Column::cHospitalNumber, Column::cTicket};
// The least the name is cut to before the table scrolls sideways.
constexpr int kPatientNarrowest = 120;
constexpr int kPadding = 8;      // above and below a row's content
constexpr int kCellInset = 6;    // a cell's content from its left edge
constexpr int kTagHeight = 20;
constexpr int kTagGap = 6;
constexpr int kButtonGap = 4;
constexpr Argb kNameBlue = status::blue;
constexpr Argb kMutedGrey = colour::muted;
// The emergency red at 5 % over the card's white.
constexpr Argb kEmergencyTint = colour::redTint;

QFont sized(QFont f, int pixels, QFont::Weight weight) {
  f.setPixelSize(pixels);
  f.setWeight(weight);
  return f;
}

// The stem of a control's key, which the entry's id completes. The consult stem does not depend on
// whether the line is open, so that control keeps its key when its label changes from
// "Consultation" to "Open".
const char* keyStem(DoctorQueueAction action) {
  switch (action) {
    case DoctorQueueAction::patient:
      return "consulting.patient.";
    case DoctorQueueAction::inRoom:
      return "consulting.inRoom.";
    case DoctorQueueAction::done:
      return "consulting.done.";
    case DoctorQueueAction::consult:
      break;
  }
  return "consulting.open.";
}

QString menuLabel(const QueueLine& line, DoctorQueueAction action) {
  switch (action) {
    case DoctorQueueAction::patient:
      return "Open the patient's record";
    case DoctorQueueAction::inRoom:
      return "In room";
    case DoctorQueueAction::done:
      return "Done";
    case DoctorQueueAction::consult:
      break;
  }
  return line.open ? "Consultation" : "Open";
}

}  // namespace

// --- The model ---

void QueueLinesModel::setLines(std::vector<QueueLine> lines) {
  // Rows are matched by entryId alone, so an entry whose status or wait changed still counts as
  // the same row and is updated in place rather than removed and inserted again.
  const auto same = [](const QueueLine& a, const QueueLine& b) { return a.entryId == b.entryId; };
  const std::size_t least = std::min(lines_.size(), lines.size());
  std::size_t head = 0;
  while (head < least && same(lines_[head], lines[head])) ++head;
  // The tail may only use rows the head has not claimed. When A A becomes A, the head takes 1 and
  // the tail must stay at 0; without the limit one row would be counted at both ends and the
  // number to insert would be -1.
  std::size_t tail = 0;
  while (tail < least - head && same(lines_[lines_.size() - 1 - tail], lines[lines.size() - 1 - tail])) ++tail;
  const int first = static_cast<int>(head);
  // What lies between the common head and tail is replaced as a block. From A B C D to A X C D the
  // head is 1 and the tail 2, so one row goes and one comes, both at position 1. Two entries that
  // swap places are removed and inserted again.
  const int gone = static_cast<int>(lines_.size() - head - tail);
  const int come = static_cast<int>(lines.size() - head - tail);
  // The begin and end calls need a range of at least one row, so an empty block is skipped here
  // and below.
  if (gone > 0) {
    beginRemoveRows({}, first, first + gone - 1);
    lines_.erase(lines_.begin() + first, lines_.begin() + first + gone);
    endRemoveRows();
  }
  if (come > 0) {
    beginInsertRows({}, first, first + come - 1);
    // The new rows are copied, not moved: the loop below still compares each kept line with its
    // counterpart in lines, and a moved-from one would differ and overwrite the row just inserted.
    lines_.insert(lines_.begin() + first, lines.begin() + first, lines.begin() + first + come);
    endInsertRows();
  }
  // Both lists now have the same length and the same entry at each position. The inserted rows
  // already equal their source, so only head and tail rows whose contents changed are announced.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i] == lines[i]) continue;
    lines_[i] = lines[i];
    emit dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), kColumns - 1));
  }
}

// A valid parent means a cell, and cells of a table have no children; the same goes for
// columnCount.
int QueueLinesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int QueueLinesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant QueueLinesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const QueueLine& l = line(index.row());
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case cNumber: return l.number;
        case cTicket: return l.ticket;
        case cHospitalNumber: return l.hospitalNumber.value_or("syncing\u2026");
        case cPatient: return l.name.value_or("Patient not on this device yet");
        case cAgeSex: return l.ageSex;
        case cVisit: return l.visit;
        // The wait is blank once the line is no longer open. The action column has no text at all
        // and falls to the default, since the delegate paints its buttons.
        case cWait: return l.open ? l.wait : QString();
        case cStatus: return l.status;
        default: return {};
      }
    case Qt::ToolTipRole:
      if (index.column() == cPatient && l.name) return *l.name;
      return {};
    case Qt::AccessibleTextRole:
      // The same sentence for each column of the row, so a screen reader hears the ticket, name
      // and status wherever it stands.
      return l.ticket + ". " + l.name.value_or("Patient not on this device yet") + ". " + l.status;
    case kKeyRole:
      return qs("consulting.row." + l.entryId);
    // The keys of what the row offers now, in the order of queueActions. An open line with a name
    // whose patient is already in the room gives patient, open and done, without inRoom.
    case kControlKeysRole: {
      QStringList keys;
      for (const DoctorQueueAction a : queueActions(l)) keys << queueControlKey(l, a);
      return keys;
    }
    default:
      return {};
  }
}

QVariant QueueLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
  return QString(kHeaders[section]);
}

int QueueLinesModel::rowOf(const std::string& entryId) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].entryId == entryId) return static_cast<int>(i);
  }
  return -1;
}

// The actions a row offers, in menu order. Consulting is offered in any state; the record needs a
// name, and "In room" and "Done" need an open line. QueueLinesDelegate::controlsIn applies the
// same conditions to what it places, so the two must change together.
std::vector<DoctorQueueAction> queueActions(const QueueLine& line) {
  std::vector<DoctorQueueAction> out;
  if (line.name) out.push_back(DoctorQueueAction::patient);
  if (line.open && !line.inRoom) out.push_back(DoctorQueueAction::inRoom);
  out.push_back(DoctorQueueAction::consult);
  if (line.open) out.push_back(DoctorQueueAction::done);
  return out;
}

QString queueControlKey(const QueueLine& line, DoctorQueueAction action) { return qs(keyStem(action) + line.entryId); }

// --- The delegate ---

QueueLinesDelegate::QueueLinesDelegate(QWidget* view)
    : QStyledItemDelegate(view),
      view_(view),
      inRoom_(button(ButtonKind::text, "In room")),
      consult_(button(ButtonKind::filled, "Consultation")),
      done_(button(ButtonKind::text, "Done")),
      again_(button(ButtonKind::text, "Open")) {
  // These four buttons serve as patterns: they are measured and painted for all rows but not
  // shown. As children of the view they take on its styling, and they are hidden explicitly
  // because Qt would otherwise show them along with their parent.
  for (QPushButton* b : {inRoom_, consult_, done_, again_}) {
    b->setParent(view);
    b->hide();
    b->setFocusPolicy(Qt::NoFocus);
  }
}

// Gives the pattern button for an action; open matters only for consulting. The patient action has
// no button and yields null, which buttonSize does not check, so it must be called only for the
// actions of the action column.
QPushButton* QueueLinesDelegate::look(DoctorQueueAction action, bool open) const {
  switch (action) {
    case DoctorQueueAction::inRoom:
      return inRoom_;
    case DoctorQueueAction::done:
      return done_;
    case DoctorQueueAction::consult:
      return open ? consult_ : again_;
    case DoctorQueueAction::patient:
      break;
  }
  return nullptr;
}

QSize QueueLinesDelegate::buttonSize(DoctorQueueAction action, bool open) const {
  QPushButton* b = look(action, open);
  // A widget that has not been shown may not have its style applied yet, and its size hint would
  // then be that of an unstyled button.
  b->ensurePolished();
  return b->sizeHint();
}

// The room an open row's three buttons take, with the two gaps between them and the left inset. It
// assumes "In room" is present, since controlsIn keeps its place even when it is not drawn.
int QueueLinesDelegate::actionsWidth() const {
  return buttonSize(DoctorQueueAction::inRoom, true).width() + buttonSize(DoctorQueueAction::consult, true).width() +
         buttonSize(DoctorQueueAction::done, true).width() + 2 * kButtonGap + kCellInset;
}

int QueueLinesDelegate::ticketsWidth(const QueueLinesModel& model) const {
  // A ticket keeps its width from one read of the queue to the next: only the
  // tickets new to these lines are measured, and only these lines' are kept.
  const QFontMetrics m(tabularFont(13, 500));
  // Measured in the font paint uses for tickets; the two must stay the same. The column adds both
  // insets and a spare pixel, 13 in all: a ticket 91 pixels wide still fits the usual 104, while
  // one of 95 widens the column to 108.
  QHash<QString, int> widths;
  widths.reserve(model.rowCount());
  int widest = kWidths[QueueLinesModel::cTicket];
  for (int r = 0; r < model.rowCount(); ++r) {
    const QString& ticket = model.line(r).ticket;
    const auto known = ticketWidths_.constFind(ticket);
    const int w = known != ticketWidths_.constEnd() ? *known : m.horizontalAdvance(ticket);
    widths.insert(ticket, w);
    widest = std::max(widest, w + 2 * kCellInset + 1);
  }
  ticketWidths_ = std::move(widths);
  return widest;
}

// The clickable part of the patient cell: only as wide as the name itself, cut at the cell's edge,
// so a click on the empty space beside a short name does nothing. Without a name it is one pixel
// wide and only its position and height are of use.
QRect QueueLinesDelegate::nameRect(const QRect& cell, const QueueLine& line) const {
  const QFont font = sized(view_->font(), 13, line.name ? QFont::DemiBold : QFont::Normal);
  const QFontMetrics m(font);
  const int width = std::min(cell.width() - kCellInset, m.horizontalAdvance(line.name.value_or("")) + 1);
  return {cell.left() + kCellInset, cell.top() + kPadding, std::max(0, width), m.height() + 4};
}

int QueueLinesDelegate::nameBottom(const QRect& cell, const QueueLine& line) const {
  // The name's line is as tall as its font, whatever the name: no need to measure it.
  const QFontMetrics m(sized(view_->font(), 13, line.name ? QFont::DemiBold : QFont::Normal));
  // Must equal nameRect's bottom. With a font 17 pixels high and a cell starting at 0, the name
  // runs from 8 for 21 pixels, so its last row of pixels is 28.
  return cell.top() + kPadding + m.height() + 4 - 1;
}

std::vector<QRect> QueueLinesDelegate::tagRects(const QRect& cell, const QueueLine& line) const {
  // They wrap under one another where the column is narrow, never widening the row.
  std::vector<QRect> out;
  if (line.tags.empty()) return out;
  const QFontMetrics m(sized(view_->font(), 12, QFont::Normal));
  const int left = cell.left() + kCellInset;
  const int right = cell.right() - kCellInset;
  int x = left;
  int y = nameBottom(cell, line) + 3;
  for (const QueueLine::TagLook& t : line.tags) {
    // The 16 is the tag's side padding, which paint subtracts again when it cuts the text. A tag
    // wider than the column is held to the column's width.
    const int w = std::min(m.horizontalAdvance(t.text) + 16, right - left + 1);
    // A tag that starts a line stays there however wide it is, or it would wrap for ever
    // downwards. In a cell 120 wide, the text room is 108: tags of 60 and 50 do not fit side by
    // side, since the second would start at 72 and end at 122, past 114, so it goes 24 pixels
    // lower.
    if (x > left && x + w > right + 1) {
      x = left;
      y += kTagHeight + 4;
    }
    out.emplace_back(x, y, w, kTagHeight);
    x += w + kTagGap;
  }
  return out;
}

QString QueueLinesDelegate::nameShown(const QRect& cell, const QueueLine& line) const {
  // Cut at its end, never at its start: the whole name is the tooltip.
  const QFontMetrics m(sized(view_->font(), 13, line.name ? QFont::DemiBold : QFont::Normal));
  return m.elidedText(line.name.value_or("Patient not on this device yet"), Qt::ElideRight, cell.width() - 2 * kCellInset);
}

int QueueLinesDelegate::heightAt(int patientWidth, const QueueLine& line) const {
  // A cell of no height will do, because nameBottom and tagRects read only its top, left and
  // right. They must not come to depend on its height, which is what is being worked out here.
  const QRect cell(0, 0, patientWidth, 0);
  int bottom = nameBottom(cell, line) + 1;
  for (const QRect& r : tagRects(cell, line)) bottom = std::max(bottom, r.bottom() + 1);
  const int buttons = buttonSize(DoctorQueueAction::consult, true).height() + 2 * kPadding;
  // Example with a name font 17 pixels high and a button of 32: the name alone needs 29 + 8 = 37,
  // so the buttons decide with 48. One line of tags ends at 51, and the row becomes 59.
  return std::max(bottom + kPadding, buttons);
}

// The controls of one cell and their rectangles, in the cell's own coordinates. paint, editorEvent
// and controlRect all rely on it, so a control moved here moves for the eye, the mouse and a
// lookup by key together. Columns other than the patient and the action have none.
std::vector<std::pair<DoctorQueueAction, QRect>> QueueLinesDelegate::controlsIn(const QRect& cell, const QueueLine& line,
                                                                          int column) const {
  std::vector<std::pair<DoctorQueueAction, QRect>> out;
  if (column == QueueLinesModel::cPatient) {
    if (line.name) out.emplace_back(DoctorQueueAction::patient, nameRect(cell, line));
    return out;
  }
  if (column != QueueLinesModel::cAction) return out;
  int x = cell.left() + kCellInset;
  const auto place = [&](DoctorQueueAction action, bool shown) {
    const QSize size = buttonSize(action, line.open);
    const QRect at(QPoint(x, cell.top() + (cell.height() - size.height()) / 2), size);
    if (shown) out.emplace_back(action, at);
    // The place is used up whether or not the button is shown, which is what holds the later
    // buttons still.
    x += size.width() + kButtonGap;
  };
  if (line.open) {
    // Once the patient is in the room "In room" goes, but its place stays:
    // the next click where "Consultation" stood must not land on "Done".
    place(DoctorQueueAction::inRoom, !line.inRoom);
    place(DoctorQueueAction::consult, true);
    place(DoctorQueueAction::done, true);
  } else {
    place(DoctorQueueAction::consult, true);
  }
  return out;
}

void QueueLinesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const QueueLinesModel*>(index.model());
  if (!model) return;
  const QueueLine& line = model->line(index.row());
  const QRect cell = option.rect;
  painter->save();
  if (line.emergency) painter->fillRect(cell, qColour(kEmergencyTint));
  painter->setPen(qColour(colour::rule));
  painter->drawLine(cell.bottomLeft(), cell.bottomRight());
  const auto* view = qobject_cast<const QAbstractItemView*>(view_);
  // Selection is switched off in the view, so this frame is the only mark of the row the keyboard
  // acts on. It is drawn in the patient cell, a column that is not hidden at any width.
  if (view && view->hasFocus() && view->currentIndex().row() == index.row() && index.column() == QueueLinesModel::cPatient) {
    painter->setPen(QPen(qColour(kNameBlue), 1));
    // A one pixel outline reaches a pixel beyond its rectangle to the right and below; the
    // adjustment keeps it inside the cell and just above the rule.
    painter->drawRect(cell.adjusted(0, 0, -1, -2));
  }
  const QRect text = cell.adjusted(kCellInset, kPadding, -kCellInset, -kPadding);
  const auto plain = [&](const QFont& font, Argb colour, const QString& value, int flags) {
    painter->setFont(font);
    painter->setPen(qColour(colour));
    painter->drawText(text, flags, QFontMetrics(font).elidedText(value, Qt::ElideRight, text.width()));
  };
  const int centred = Qt::AlignLeft | Qt::AlignVCenter;
  const QString shown = index.data(Qt::DisplayRole).toString();
  switch (index.column()) {
    case QueueLinesModel::cTicket:
      plain(tabularFont(13, 500), colour::ink, shown, centred);
      break;
    case QueueLinesModel::cHospitalNumber:
      if (line.hospitalNumber) {
        plain(tabularFont(13, 500), colour::ink, shown, centred);
      } else {
        plain(sized(view_->font(), 11, QFont::Normal), kMutedGrey, shown, centred);
      }
      break;
    case QueueLinesModel::cPatient: {
      const QRect name = nameRect(cell, line);
      painter->setFont(sized(view_->font(), 13, line.name ? QFont::DemiBold : QFont::Normal));
      painter->setPen(qColour(line.name ? kNameBlue : colour::ink));
      // nameRect gives only the start and height here. Its width fits the real name and would
      // leave a single pixel for the text shown when there is none.
      painter->drawText(QRect(name.left(), name.top(), cell.width() - 2 * kCellInset, name.height()), centred,
                        nameShown(cell, line));
      const std::vector<QRect> tags = tagRects(cell, line);
      const QFont tagFont = sized(view_->font(), 12, QFont::Normal);
      for (std::size_t i = 0; i < tags.size(); ++i) {
        const QueueLine::TagLook& t = line.tags[i];
        // Cut only where the column is narrower than the tag.
        const QFontMetrics m(tagFont);
        const QString text = m.horizontalAdvance(t.text) + 16 <= tags[i].width()
                                 ? t.text
                                 : m.elidedText(t.text, Qt::ElideRight, tags[i].width() - 16);
        paintTintedLabel(painter, tags[i], text, tagFont, t.colour, 0.12, 4, darkened(t.colour));
      }
      break;
    }
    case QueueLinesModel::cStatus: {
      const QFont font = sized(view_->font(), 12, QFont::DemiBold);
      const QFontMetrics m(font);
      // As with the tags, 16 is the padding around the text. A chip wider than the cell shrinks to
      // it and its text is cut to match.
      const int whole = m.horizontalAdvance(shown) + 16;
      const int w = std::min(whole, text.width());
      const QRect chip(text.left(), cell.center().y() - 11, w, 22);
      paintTintedLabel(painter, chip, whole <= w ? shown : m.elidedText(shown, Qt::ElideRight, w - 16), font,
                       line.statusColour, 0.14, 10, darkened(line.statusColour));
      break;
    }
    case QueueLinesModel::cAction:
      break;
    default:
      plain(sized(view_->font(), 13, QFont::Normal), colour::ink, shown, centred);
      break;
  }
  painter->restore();
  // Drawn after the restore, so the buttons start from the painter as the view handed it over and
  // not from the pen set for the rule.
  if (index.column() == QueueLinesModel::cAction) {
    for (const auto& [action, at] : controlsIn(cell, line, QueueLinesModel::cAction)) {
      QPushButton* b = look(action, line.open);
      if (b == consult_) {
        paintKitButton(painter, b, at);
        continue;
      }
      // A text button is its label in the kit's blue, as the kit draws it.
      painter->save();
      painter->setFont(sized(view_->font(), 13, QFont::DemiBold));
      painter->setPen(qColour(kNameBlue));
      painter->drawText(at, Qt::AlignCenter, b->text());
      painter->restore();
    }
  }
}

// Only a fallback height, that of the consult button with its padding; tags are not counted.
QSize QueueLinesDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The view sets each row's height itself, from heightAt.
  return {option.rect.width(), buttonSize(DoctorQueueAction::consult, true).height() + 2 * kPadding};
}

bool QueueLinesDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
  // Acts on the release of the left button. The position is compared with the same rectangles that
  // paint drew, so a click elsewhere in the cell is left unhandled.
  if (event->type() != QEvent::MouseButtonRelease) return QStyledItemDelegate::editorEvent(event, model, option, index);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const auto* lines = qobject_cast<const QueueLinesModel*>(model);
  if (mouse->button() != Qt::LeftButton || !lines) return false;
  const QPoint at = mouse->position().toPoint();
  for (const auto& [action, rect] : controlsIn(option.rect, lines->line(index.row()), index.column())) {
    if (rect.contains(at)) {
      emit acted(index.row(), action);
      return true;
    }
  }
  return false;
}

// --- The view ---

QueueLinesView::QueueLinesView(QWidget* parent)
    : QTableView(parent), model_(new QueueLinesModel(this)), delegate_(new QueueLinesDelegate(this)) {
  setObjectName("consulting.queue");
  setAccessibleName("Queue");
  setModel(model_);
  setItemDelegate(delegate_);
  verticalHeader()->hide();
  // Fixed sections keep the user from dragging them, so the sizes fit sets are the ones in force.
  // The minimum must stay below the narrowest column, the 36 of "#", or that column would be
  // forced wider than fit reckoned.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(24);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setMinimumSectionSize(24);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Not needed, as fit makes the table as tall as its header and rows; scrolling down is left to
  // whatever holds the table.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::StrongFocus);
  setShowGrid(false);
  setFrameShape(QFrame::NoFrame);
  setWordWrap(false);
  setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  // The table's look, once for the whole table: the header as the kit's table header.
  setStyleSheet("QTableView { background: transparent; border: none; }"
                " QHeaderView::section { background: " + hexOf(colour::page) + "; color: " + hexOf(status::slate) + "; font-weight: 700; font-size: 12px;"
                " border: none; padding: 8px 6px; }");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(delegate_, &QueueLinesDelegate::acted, this, &QueueLinesView::acted);
  fit();
}

void QueueLinesView::setLines(std::vector<QueueLine> lines) {
  model_->setLines(std::move(lines));
  // Both caches depend on the lines and must be dropped before fit, which would otherwise keep the
  // old rows' heights and the old ticket width.
  heightsFitted_ = false;
  ticketsWidth_.reset();
  // Keys act on the current row, so the first row becomes current when there is none; a current
  // row that survived the change is left alone.
  if (!currentIndex().isValid() && model_->rowCount() > 0) setCurrentIndex(model_->index(0, QueueLinesModel::cPatient));
  fit();
}

void QueueLinesView::fit() {
  // Setting sizes below can resize the table, and resizeEvent calls fit again. The flag makes that
  // inner call return at once.
  if (fitting_) return;
  fitting_ = true;
  const int room = width();
  const int actions = std::max(kWidths[QueueLinesModel::cAction], delegate_->actionsWidth());
  // Measured once for the lines: the resizes of a page being laid out call
  // this several times over, and every ticket is measured for it.
  if (!ticketsWidth_) ticketsWidth_ = delegate_->ticketsWidth(*model_);
  const int tickets = *ticketsWidth_;
  const auto widthOf = [&](int column) {
    return column == QueueLinesModel::cAction ? actions : column == QueueLinesModel::cTicket ? tickets : kWidths[column];
  };
  // Buttons wider than their column take of the name's room first; so does a ticket wider
  // than its column, but without sending another column away, since the name keeps room to give.
  int needed = kTableWidth + actions - kWidths[QueueLinesModel::cAction];
  std::vector<int> hidden;
  // Columns go one at a time until the rest fits. With 1000 pixels and actions of 270: 1240 loses
  // Visit (1130), Age / Sex (1020) and "#" (984), and stops. The remaining fixed columns take 714
  // and the name gets 286. At 640 all seven go and the name gets 370.
  for (const int column : kGivingWay) {
    if (needed <= room) break;
    needed -= widthOf(column);
    hidden.push_back(column);
  }
  hidden_ = hidden;
  int fixed = 0;
  for (int c = 0; c < QueueLinesModel::kColumns; ++c) {
    const bool hide = std::find(hidden_.begin(), hidden_.end(), c) != hidden_.end();
    // Called for shown columns as well as hidden ones, so a column comes back when the table grows
    // wide again.
    setColumnHidden(c, hide);
    if (hide || c == QueueLinesModel::cPatient) continue;
    const int w = widthOf(c);
    setColumnWidth(c, w);
    fixed += w;
  }
  // Once every lesser column has gone the name narrows, cut with "…", before the table
  // scrolls sideways.
  setColumnWidth(QueueLinesModel::cPatient, std::max(room - fixed, kPatientNarrowest));
  const int patientWidth = columnWidth(QueueLinesModel::cPatient);
  // The rows' heights follow the lines and the patient's width alone: the
  // resizes of a page being laid out, several of them at the same width,
  // leave them as they are.
  if (!heightsFitted_ || patientWidth != fittedWidth_) {
    rowsHeight_ = 0;
    for (int r = 0; r < model_->rowCount(); ++r) {
      const int h = delegate_->heightAt(patientWidth, model_->line(r));
      // Only rows whose height differs are touched, which spares the table a new layout when
      // nothing changed.
      if (rowHeight(r) != h) setRowHeight(r, h);
      rowsHeight_ += h;
    }
    fittedWidth_ = patientWidth;
    heightsFitted_ = true;
  }
  // Room for the horizontal scroll bar is added only when the columns overrun the table; otherwise
  // it would cover the last row. With the lesser columns gone and actions of 270, that happens
  // below 390 pixels, where the name is held at 120.
  const int total = horizontalHeader()->sizeHint().height() + rowsHeight_ +
                    (horizontalHeader()->length() > room ? horizontalScrollBar()->sizeHint().height() : 0);
  if (height() != total) setFixedHeight(total);
  fitting_ = false;
}

QSize QueueLinesView::sizeHint() const { return {QTableView::sizeHint().width(), height()}; }

// No least width, so a layout may squeeze the table as far as it likes and fit answers by hiding
// columns. The height is the one fit has set.
QSize QueueLinesView::minimumSizeHint() const { return {0, height()}; }

void QueueLinesView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  fit();
}

void QueueLinesView::changeEvent(QEvent* event) {
  // Both events can alter the text's height and the buttons' size, so the rows are measured again.
  QTableView::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
    // The tickets' font is the kit's own, whatever the table's: their width stays.
    heightsFitted_ = false;
    fit();
  }
}

// Finds a control by its key and gives its rectangle in the viewport's coordinates. The answer is
// none when the row does not offer the action at present, such as "In room" for a patient already
// there, or when no row has that entry.
std::optional<QRect> QueueLinesView::controlRect(const QString& key) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QueueLine& line = model_->line(row);
    for (const int column : {int(QueueLinesModel::cPatient), int(QueueLinesModel::cAction)}) {
      if (isColumnHidden(column)) continue;
      const QRect cell = visualRect(model_->index(row, column));
      for (const auto& [action, at] : delegate_->controlsIn(cell, line, column)) {
        if (queueControlKey(line, action) == key) return at;
      }
    }
  }
  return std::nullopt;
}

QString QueueLinesView::nameAsShown(int row) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  return delegate_->nameShown(visualRect(model_->index(row, QueueLinesModel::cPatient)), model_->line(row));
}

void QueueLinesView::showActions(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const QueueLine& line = model_->line(row);
  auto* menu = new QMenu(this);
  menu->setObjectName("consulting.row.actions");
  // The menu is opened with popup, which returns at once, so it has to outlive this method and
  // delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const DoctorQueueAction a : queueActions(line)) {
    QAction* item = menu->addAction(menuLabel(line, a));
    item->setObjectName(queueControlKey(line, a));
    connect(item, &QAction::triggered, this, [this, row, a] { emit acted(row, a); });
  }
  const QRect rect = visualRect(model_->index(row, QueueLinesModel::cPatient));
  menu->popup(viewport()->mapToGlobal(rect.bottomLeft()));
}

void QueueLinesView::keyPressEvent(QKeyEvent* event) {
  // With no current row, as in an empty queue, the key goes on to the table's own handling.
  const int row = currentIndex().isValid() ? currentIndex().row() : -1;
  const bool menuKey = asksForRowActions(event);
  if (row >= 0 && menuKey) {
    showActions(row);
    return;
  }
  if (row >= 0 && asksToOpenRow(event)) {
    emit acted(row, DoctorQueueAction::consult);
    return;
  }
  QTableView::keyPressEvent(event);
}

void QueueLinesView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex at = indexAt(viewport()->mapFrom(this, event->pos()));
  if (!at.isValid()) return;
  // The row whose menu opens becomes the current one, so the focus frame and the next key press
  // refer to that same row.
  setCurrentIndex(model_->index(at.row(), QueueLinesModel::cPatient));
  showActions(at.row());
}

}  // namespace morvanta::consulting
