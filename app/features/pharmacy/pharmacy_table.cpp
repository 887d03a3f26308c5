/*
 * Lays out, paints and clicks through table cells made of text lines, tags and buttons that are
 * drawn rather than built as widgets. One layout function serves the painting, the mouse handling
 * and the rectangle lookups, so what is drawn and what reacts agree as long as they pass the same
 * rectangle, cell and font. Rows are known by their key, which lets a refill keep the selection
 * even when the model resets. The table is as tall as its rows and leaves vertical scrolling to a
 * scroll area around it, while its columns are refitted, and some hidden, whenever the width or
 * the rows change.
 */
#include "features/pharmacy/pharmacy_table.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/kit.h"
#include "widgets/painted_controls.h"

namespace morvanta::inline pharmacy {
namespace {

constexpr int kPadding = 4;
constexpr int kTagHeight = 22;
constexpr int kActionHeight = 28;
constexpr int kGap = 4;
// Also the first term of fitHeight's sum, so the header and the table's height change together.
constexpr int kHeaderHeight = 40;
// The header's titles, as every table of the app writes them.
constexpr Argb kHeaderInk = status::slate;

// A mono line takes its whole font from tabularFont and ignores the base font.
QFont lineFont(const QFont& base, const PharmacyCell::Line& line) {
  if (line.mono) return tabularFont(line.pixelSize, line.bold ? QFont::Bold : QFont::Normal);
  QFont f = base;
  f.setPixelSize(line.pixelSize);
  f.setWeight(line.bold ? QFont::Bold : QFont::Normal);
  return f;
}

// Shared by placesOf and the delegate: a tag measured in one font and drawn in another would be
// cut or sit loose.
QFont tagFont(QFont f) {
  f.setPixelSize(12);
  f.setWeight(QFont::DemiBold);
  return f;
}

int lineHeight(const PharmacyCell::Line& line) { return line.pixelSize + 6; }

// Where each part of a cell goes: the lines and tags as one block, the
// actions as another, each centred in the row's height.
struct CellPlaces {
  // Entry i of each list belongs to entry i of the same list in the cell; painting and clicking
  // index both together.
  std::vector<QRect> lines;
  std::vector<QRect> tags;
  std::vector<QRect> actions;
};

// In a 60 px row, a 14 px line (20 px tall) and one tag make a block of 20 + 4 + 22 = 46, so the
// line starts 7 px down and the tag at 7 + 20 + 4 = 31, leaving 7 px below.
CellPlaces placesOf(const QRect& cellRect, const PharmacyCell& cell, const QFont& font) {
  CellPlaces out;
  const QRect inner = cellRect.adjusted(kPadding, 0, -kPadding, 0);
  int block = 0;
  for (const auto& line : cell.lines) block += lineHeight(line);
  // The gap counts only when something stands above the tag, so a cell with a single tag and no
  // lines is centred on 22 px, not 26.
  for (std::size_t i = 0; i < cell.tags.size(); ++i) block += kTagHeight + (block > 0 ? kGap : 0);
  // A block taller than the row starts at the top and runs over the bottom, where paint clips it,
  // instead of losing its first line.
  int y = inner.top() + std::max(0, (inner.height() - block) / 2);
  for (const auto& line : cell.lines) {
    out.lines.emplace_back(inner.left(), y, inner.width(), lineHeight(line));
    y += lineHeight(line);
  }
  const QFontMetrics tagMetrics(tagFont(font));
  for (const auto& tag : cell.tags) {
    // Being past the starting point means a line or tag is already placed. This has to match the
    // gap rule of the sum above, or the block would no longer be centred.
    if (y > inner.top() + std::max(0, (inner.height() - block) / 2)) y += kGap;
    // The 20 px leave more than the 16 that paint takes off before eliding, so a tag loses text
    // only when the cell is too narrow for it.
    const int w = std::min(inner.width(), tagMetrics.horizontalAdvance(tag.text) + 20);
    // QRect's right() is the last pixel inside, hence the + 1 that makes the tag end exactly
    // there.
    const int x = cell.right ? inner.right() - w + 1 : inner.left();
    out.tags.emplace_back(x, y, w, kTagHeight);
    y += kTagHeight;
  }
  const int actions = static_cast<int>(cell.actions.size());
  // Two actions take 2 * 28 + 4 = 60 px. They are centred on their own and start at the left, even
  // in a cell aligned right.
  const int tall = actions * kActionHeight + std::max(0, actions - 1) * kGap;
  int ay = inner.top() + std::max(0, (inner.height() - tall) / 2);
  // Same size and weight as paintAction sets, since the label's width decides the button's.
  QFont bold = font;
  bold.setPixelSize(13);
  bold.setWeight(QFont::DemiBold);
  const QFontMetrics actionMetrics(bold);
  for (const auto& action : cell.actions) {
    const int w = std::min(inner.width(), actionMetrics.horizontalAdvance(action.label) + 24);
    out.actions.emplace_back(inner.left(), ay, w, kActionHeight);
    ay += kActionHeight + kGap;
  }
  return out;
}

// Leaves its font, pen and brush set on the painter; the caller's save and restore put them back.
void paintAction(QPainter* p, const QRect& r, const PharmacyCell::Action& action, const QColor& primary,
                 const QFont& font) {
  QFont f = font;
  f.setPixelSize(13);
  f.setWeight(QFont::DemiBold);
  p->setFont(f);
  QColor fill = Qt::transparent;
  QColor ink = primary;
  QPen border = Qt::NoPen;
  switch (action.kind) {
    case ButtonKind::filled:
      fill = primary;
      ink = Qt::white;
      break;
    case ButtonKind::tonal:
      // Only the fill is made translucent: the label keeps the full primary colour.
      fill = primary;
      fill.setAlphaF(0.14);
      break;
    case ButtonKind::outlined: border = QPen(qColour(colour::rule)); break;
    case ButtonKind::text: break;
  }
  p->setPen(border);
  p->setBrush(fill);
  // The half pixel inset keeps a one pixel border inside r, which is also the area that takes the
  // click.
  p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  p->setPen(ink);
  p->drawText(r, Qt::AlignCenter, QFontMetrics(f).elidedText(action.label, Qt::ElideRight, r.width() - 8));
}

class PharmacyDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The base class's paint is never called, so whatever a cell shows, its background and selection
  // included, has to be drawn here. A row with fewer cells than columns leaves the rest undrawn.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* model = qobject_cast<const PharmacyRowsModel*>(index.model());
    const PharmacyCell* cell = model ? model->cell(index) : nullptr;
    if (!cell) return;
    const PharmacyRow& row = model->rows()[static_cast<std::size_t>(index.row())];
    const QColor primary = option.palette.color(QPalette::Highlight);
    p->save();
    if (option.state & QStyle::State_Selected) {
      QColor tint = primary;
      tint.setAlphaF(0.08);
      // White goes first because the selection tint is only 8% opaque. The row's own tint does not
      // show while it is selected.
      p->fillRect(option.rect, Qt::white);
      p->fillRect(option.rect, tint);
    } else {
      p->fillRect(option.rect, row.tint ? qColour(*row.tint) : QColor(Qt::white));
    }
    p->setPen(qColour(colour::rule));
    p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    // Set once the background and rule are drawn; it keeps a block taller than the row from
    // spilling into its neighbours.
    p->setClipRect(option.rect);
    const CellPlaces places = placesOf(option.rect, *cell, option.font);
    for (std::size_t i = 0; i < cell->lines.size(); ++i) {
      const auto& line = cell->lines[i];
      const QFont f = lineFont(option.font, line);
      p->setFont(f);
      QFontMetrics metrics(f);
      const QRect& r = places.lines[i];
      const QString shown = metrics.elidedText(line.text, Qt::ElideRight, r.width());
      p->setPen(qColour(line.colour.value_or(colour::ink)));
      p->drawText(r, (cell->right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, shown);
      // Only the first line is underlined as a link, the same line that editorEvent and linkRect
      // treat as one.
      if (i == 0 && cell->open) {
        const int w = metrics.horizontalAdvance(shown);
        // The underline follows the elided text, not the cell's width, so in a right-aligned cell
        // it starts that far from the right edge.
        const int x = cell->right ? r.right() - w : r.left();
        const int y = r.center().y() + metrics.ascent() / 2 + 2;
        p->drawLine(x, y, x + w, y);
      }
    }
    const QFont tf = tagFont(option.font);
    for (std::size_t i = 0; i < cell->tags.size(); ++i) {
      const auto& tag = cell->tags[i];
      const QRect& r = places.tags[i];
      QColor fill = qColour(tag.colour);
      fill.setAlphaF(0.12);
      p->setPen(Qt::NoPen);
      p->setBrush(fill);
      p->drawRoundedRect(r, kTagHeight / 2, kTagHeight / 2);
      p->setFont(tf);
      p->setPen(qColour(tag.colour));
      p->drawText(r, Qt::AlignCenter, QFontMetrics(tf).elidedText(tag.text, Qt::ElideRight, r.width() - 16));
    }
    for (std::size_t i = 0; i < cell->actions.size(); ++i) {
      paintAction(p, places.actions[i], cell->actions[i], primary, option.font);
    }
    p->restore();
  }

  // Acts on the release alone, so a click runs its action once; other events return false and stay
  // with the view for its usual selection.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const auto* rows = qobject_cast<const PharmacyRowsModel*>(model);
    const PharmacyCell* cell = rows ? rows->cell(index) : nullptr;
    if (!cell) return false;
    // Worked out afresh from the same rectangle and font as paint, so nothing has to be remembered
    // between drawing and clicking.
    const CellPlaces places = placesOf(option.rect, *cell, option.font);
    const QPoint at = mouse->position().toPoint();
    for (std::size_t i = 0; i < cell->actions.size(); ++i) {
      if (!places.actions[i].contains(at)) continue;
      // A copy: the action may reload the rows it came from.
      const std::function<void()> run = cell->actions[i].run;
      // After this call the cell pointer may dangle, so nothing of it is read again. A button with
      // no action still takes the click, which then does not reach a link beneath it.
      if (run) run();
      return true;
    }
    // The link reacts over the full width of the first line, not just over its words.
    if (cell->open && !places.lines.empty() && places.lines.front().contains(at)) {
      const std::function<void()> open = cell->open;
      open();
      return true;
    }
    return false;
  }
};

// The titles on the header's grey, bold and small, a long one wrapping
// under itself rather than being cut.
class PharmacyHeader final : public QHeaderView {
 public:
  PharmacyHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

 protected:
  void paintSection(QPainter* p, const QRect& rect, int section) const override {
    p->save();
    p->fillRect(rect, qColour(colour::page));
    p->setPen(qColour(colour::rule));
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    p->setFont(f);
    p->setPen(qColour(kHeaderInk));
    const auto align = static_cast<Qt::Alignment>(model()->headerData(section, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
    // In line with the cells' text; the other side spares its margin for a long title.
    const bool right = align & Qt::AlignRight;
    p->drawText(rect.adjusted(right ? 2 : kPadding, 2, right ? -kPadding : -2, -2), static_cast<int>(align) | Qt::TextWordWrap,
                model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString());
    p->restore();
  }
};

}  // namespace

// Serves as the tooltip, where text elided in the cell can be read whole; button labels are left
// out.
QString PharmacyCell::fullText() const {
  QStringList parts;
  for (const auto& line : lines) parts << line.text;
  for (const auto& tag : tags) parts << tag.text;
  return parts.join("\n");
}

// --- PharmacyRowsModel ---

PharmacyRowsModel::PharmacyRowsModel(std::vector<PharmacyColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

// A flat table: a valid parent is a cell, and cells have no children.
int PharmacyRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PharmacyRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// Null for an invalid index, one out of range, or a row with fewer cells than columns, so callers
// test it. The pointer holds only until the next setRows.
const PharmacyCell* PharmacyRowsModel::cell(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return nullptr;
  const PharmacyRow& row = rows_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<std::size_t>(index.column());
  return column < row.cells.size() ? &row.cells[column] : nullptr;
}

QVariant PharmacyRowsModel::data(const QModelIndex& index, int role) const {
  const PharmacyCell* c = cell(index);
  if (!c) return {};
  switch (role) {
    case Qt::DisplayRole: return c->lines.empty() ? QVariant() : QVariant(c->lines.front().text);
    case Qt::ToolTipRole: {
      const QString full = c->fullText();
      return full.isEmpty() ? QVariant() : QVariant(full);
    }
    // Answered only where a cell exists. selectedKey reads it from the first column, so each row
    // needs at least one cell.
    case kKeyRole: return QString::fromStdString(rows_[static_cast<std::size_t>(index.row())].key);
    default: return {};
  }
}

QVariant PharmacyRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  const PharmacyColumn& c = columns_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return c.title;
  if (role == Qt::TextAlignmentRole) {
    // Cast to int because the header reads it back with toInt.
    return static_cast<int>((c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  }
  return {};
}

// The first match wins, so keys should be unique among the rows; -1 means there is none.
int PharmacyRowsModel::rowOf(const std::string& key) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

// With the same keys in the same order, A, B to A, B, the cells are swapped in place and the
// selection stays. Any other change, B, A included, resets the model, and views drop their
// selection.
void PharmacyRowsModel::setRows(std::vector<PharmacyRow> rows) {
  // The form with four iterators also compares the lengths, so an added or removed row counts as a
  // change.
  const bool sameKeys = std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                                   [](const PharmacyRow& a, const PharmacyRow& b) { return a.key == b.key; });
  if (sameKeys) {
    rows_ = std::move(rows);
    // Two empty lists count as equal, but there is no valid index to announce then.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// --- PharmacyTable ---

PharmacyTable::PharmacyTable(std::vector<PharmacyColumn> columns, int rowHeight, const QString& key, QWidget* parent)
    : QTableView(parent), rows_(new PharmacyRowsModel(std::move(columns), this)), rowHeight_(rowHeight) {
  setObjectName(key);
  setModel(rows_);
  setItemDelegate(new PharmacyDelegate(this));
  // Replaced before the settings below, which would otherwise go to the default header that is
  // thrown away here.
  setHorizontalHeader(new PharmacyHeader(this));
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(rowHeight_);
  // Columns can't be dragged: fitColumns alone decides their widths.
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setMinimumSectionSize(24);
  horizontalHeader()->setFixedHeight(kHeaderHeight);
  horizontalHeader()->setHighlightSections(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setFrameShape(QFrame::NoFrame);
  setWordWrap(false);
  setMouseTracking(true);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // As tall as its rows: the page scrolls, and paints only the rows in sight.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  fitHeight();
}

// The key is read before the refill because a reset clears the selection. It is chosen again only
// if it was lost, and a key no longer present leaves nothing selected. Choosing it makes the row
// current, which may scroll the page to it.
void PharmacyTable::setRows(std::vector<PharmacyRow> rows) {
  const std::optional<std::string> selected = selectedKey();
  rows_->setRows(std::move(rows));
  if (selected && !selectedKey()) selectKey(*selected);
  fitHeight();
  fitColumns();
}

// The columns hide in the order given; least is the narrowest the column without a width may
// become.
void PharmacyTable::setGivingWay(std::vector<int> columns, int least) {
  givingWay_ = std::move(columns);
  least_ = least;
  fitColumns();
}

// The width that columns are hidden to win for the column without one.
void PharmacyTable::setRestRoom(int room) {
  restRoom_ = room;
  fitColumns();
}

std::vector<int> PharmacyTable::hiddenColumns() const {
  std::vector<int> out;
  for (int c = 0; c < rows_->columnCount(); ++c) {
    if (isColumnHidden(c)) out.push_back(c);
  }
  return out;
}

void PharmacyTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  fitColumns();
}

// With widths 120, 80 and 100, a rest room of 200, a smaller least and a table 450 wide, 300 + 200
// is too much. If the 80 gives way first, 220 + 200 fits, nothing more is hidden, and the rest
// column gets 450 - 220 = 230.
void PharmacyTable::fitColumns() {
  const auto& columns = rows_->columns();
  const int count = static_cast<int>(columns.size());
  int rest = -1;
  int fixed = 0;
  for (int c = 0; c < count; ++c) {
    // Everything is shown again first, so columns hidden at a narrow width come back when the
    // table widens.
    setColumnHidden(c, false);
    if (columns[static_cast<std::size_t>(c)].width) {
      fixed += *columns[static_cast<std::size_t>(c)].width;
    } else {
      // If several columns have no width, the last one takes the rest.
      rest = c;
    }
  }
  const int room = width();
  for (int c : givingWay_) {
    if (fixed + std::max(restRoom_, least_) <= room) break;
    // Skips positions outside the table and the column without a width, which is never hidden.
    if (c < 0 || c >= count || !columns[static_cast<std::size_t>(c)].width) continue;
    setColumnHidden(c, true);
    fixed -= *columns[static_cast<std::size_t>(c)].width;
  }
  for (int c = 0; c < count; ++c) {
    if (const ColumnWidth w = columns[static_cast<std::size_t>(c)].width) setColumnWidth(c, *w);
  }
  // Once nothing is left to give way the rest narrows, down to its least.
  if (rest >= 0) setColumnWidth(rest, std::max(room - fixed, givingWay_.empty() ? std::max(restRoom_, least_) : least_));
}

// Five rows of 56 px with no scroll bar showing give 40 + 280 + 2 = 322.
void PharmacyTable::fitHeight() {
  const int bar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
  setFixedHeight(kHeaderHeight + rowHeight_ * rows_->rowCount() + bar + 2);
}

std::optional<std::string> PharmacyTable::selectedKey() const {
  const QModelIndexList chosen = selectionModel()->selectedRows();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front().data(PharmacyRowsModel::kKeyRole).toString().toStdString();
}

// An unknown key leaves the selection as it is.
void PharmacyTable::selectKey(const std::string& key) {
  const int row = rows_->rowOf(key);
  if (row < 0) return;
  setCurrentIndex(rows_->index(row, 0));
  selectRow(row);
}

// In the viewport's coordinates, as visualRect gives them. Empty when the row, the label or a
// visible column for it is not found.
QRect PharmacyTable::actionRect(const std::string& key, const QString& label) const {
  const int row = rows_->rowOf(key);
  if (row < 0) return {};
  for (int c = 0; c < rows_->columnCount(); ++c) {
    const QModelIndex index = rows_->index(row, c);
    const PharmacyCell* cell = rows_->cell(index);
    if (!cell || isColumnHidden(c)) continue;
    const CellPlaces places = placesOf(visualRect(index), *cell, font());
    for (std::size_t i = 0; i < cell->actions.size(); ++i) {
      if (cell->actions[i].label == label) return places.actions[i];
    }
  }
  return {};
}

QRect PharmacyTable::linkRect(const std::string& key, int column) const {
  const int row = rows_->rowOf(key);
  if (row < 0) return {};
  const QModelIndex index = rows_->index(row, column);
  const PharmacyCell* cell = rows_->cell(index);
  // An out of range column gives a null cell, which is tested before anything else.
  if (!cell || !cell->open || cell->lines.empty() || isColumnHidden(column)) return {};
  return placesOf(visualRect(index), *cell, font()).lines.front();
}

void PharmacyTable::keyPressEvent(QKeyEvent* event) {
  // Enter does what the row's last button does (the one that moves it on),
  // else follows its first link.
  if (asksToOpenRow(event) && currentIndex().isValid()) {
    const int row = currentIndex().row();
    std::function<void()> run;
    // From the right, so the rightmost cell with buttons decides; if its last button has no
    // action, the search goes on to the left. Hidden columns are searched too, so Enter still
    // reaches a button whose column gave way.
    for (int c = rows_->columnCount() - 1; c >= 0 && !run; --c) {
      const PharmacyCell* cell = rows_->cell(rows_->index(row, c));
      if (cell && !cell->actions.empty()) run = cell->actions.back().run;
    }
    for (int c = 0; c < rows_->columnCount() && !run; ++c) {
      const PharmacyCell* cell = rows_->cell(rows_->index(row, c));
      if (cell && cell->open) run = cell->open;
    }
    if (run) {
      // A copy of the cell's function, so it survives an action that replaces the rows.
      run();
      event->accept();
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

void PharmacyTable::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (!current.isValid()) return;
  // The page scrolls, not the view: keep the row the keys moved to in sight.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(w);
    if (!area || !area->widget()) continue;
    const QRect r = visualRect(current);
    // From the viewport's coordinates to those of the scrolled page, which ensureVisible expects.
    const QPoint at = viewport()->mapTo(area->widget(), r.center());
    // A row's height above and below the centre keeps the whole row in sight with half a row to
    // spare on each side.
    area->ensureVisible(at.x(), at.y(), 0, rowHeight_);
    // Only the nearest scroll area moves.
    break;
  }
}

}  // namespace morvanta::pharmacy
