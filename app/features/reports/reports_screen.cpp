/*
 * Builds the reports page, runs the chosen report or the daily brief, and shows the answer. Each
 * reload starts a run under a new generation number; its answer comes back through take(), which
 * drops it if a later run has started and otherwise updates the brief in place or calls redraw().
 * A Frame records what the last drawing depended on, so an unchanged page is left alone. Each
 * result table becomes one view for the rows and, where there are totals, a second for them, both
 * laid out from the same column fit and filtered by refilter() through tables_.
 */
#include "features/reports/reports_screen.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <utility>

#include "core/text.h"
#include "engine_link/engine_loop.h"
#include "features/billing/billing_components.h"
#include "features/printing/print_preview.h"
#include "features/printing/printing_model.h"
#include "features/reports/daily_brief_panel.h"
#include "features/reports/daily_brief_rules.h"
#include "features/reports/engine_reports_model.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "reports/report_csv.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/icons.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/staleness_banner.h"

namespace morvanta::inline reports {
namespace {

// Compared in resizeEvent() with the width left inside the page's margins: from here up the list
// stands beside the results, below it the list goes on top.
constexpr int kBesideFrom = 1000;
constexpr int kListWidth = 320;
// What a cell's and a header's padding, and the view's own margins, add to the text.
constexpr int kCellPadding = 22;
constexpr int kHeaderPadding = 20;
// fitHeight() multiplies by this and tableViewOf() fixes the rows to it, so the view's height and
// its rows stay in agreement only through this one constant.
constexpr int kRowHeight = 30;
constexpr int kHeaderHeight = 34;
constexpr Argb kLinkBlue = status::blue;

// In a style sheet selector a bare dot ends the object name, so "reports.period" is written as
// "reports\.period" there; without the backslash the rule would match nothing.
QString escapedName(const QString& name) { return QString(name).replace(".", "\\."); }

// The rule is tied to the object name because QLabel is itself a QFrame: a plain QFrame selector
// would put the border around each label inside the card too.
QFrame* reportsCard(const QString& key) {
  auto* card = new QFrame;
  card->setObjectName(key);
  card->setStyleSheet(QString("QFrame#%1 { background: white; border: 1px solid " + hexOf(colour::rule) + "; border-radius: 12px; }")
                          .arg(escapedName(key)));
  return card;
}

// Works on ISO day text and lets QDate handle month and year ends, so the last day of a month
// gives the first of the next. Text that is no valid day comes back unchanged.
std::string addOneDay(const std::string& day) {
  const QDate d = QDate::fromString(qs(day), Qt::ISODate);
  return d.isValid() ? d.addDays(1).toString(Qt::ISODate).toStdString() : day;
}

// Link cells in blue over a dotted line; the rest as the view draws them.
class ReportCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The base class calls the initStyleOption() below, so the text is already in link blue here
    // and only the dotted line is left to add.
    QStyledItemDelegate::paint(painter, option, index);
    if (!index.data(ReportTableModel::kLinkRole).toBool()) return;
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    const QFontMetrics metrics(o.font);
    const QRect box = o.rect.adjusted(12, 0, -12, 0);
    // A text too long for its cell is elided, so the line is capped at the box and does not run
    // into the next column.
    const int width = std::min(metrics.horizontalAdvance(o.text), box.width());
    // In a cell 100 wide starting at 0 the box runs from 12 to 87; a right-aligned text of 40 then
    // gets its line from 47 to 87, a left-aligned one from 12 to 52.
    const int left = (o.displayAlignment & Qt::AlignRight) ? box.right() - width : box.left();
    const int baseline = o.rect.center().y() + metrics.ascent() / 2 + 2;
    // The view paints its other cells with the same painter, so the dotted pen must not outlive
    // this cell.
    painter->save();
    QPen dotted{QColor(hexOf(kLinkBlue))};
    dotted.setStyle(Qt::DotLine);
    painter->setPen(dotted);
    painter->drawLine(left, baseline, left + width, baseline);
    painter->restore();
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(ReportTableModel::kLinkRole).toBool()) return;
    option->palette.setColor(QPalette::Text, QColor(hexOf(kLinkBlue)));
    option->palette.setColor(QPalette::HighlightedText, QColor(hexOf(kLinkBlue)));
  }
};

// Makes a view that never scrolls or takes focus by itself: fitHeight() gives it the height of its
// rows, and the frame around it does any sideways scrolling.
QTableView* tableViewOf(ReportTableModel* rows, const QString& key, bool header) {
  auto* view = new QTableView;
  view->setObjectName(key);
  view->setModel(rows);
  // setModel() does not take ownership, so the model is made a child of the view and goes when the
  // view goes.
  rows->setParent(view);
  view->setItemDelegate(new ReportCellDelegate(view));
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setFocusPolicy(Qt::NoFocus);
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setTextElideMode(Qt::ElideRight);
  view->setFrameShape(QFrame::NoFrame);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(kRowHeight);
  view->setMouseTracking(true);
  QHeaderView* h = view->horizontalHeader();
  h->setVisible(header);
  // Fixed: the view's height is worked out before the header is polished.
  h->setFixedHeight(kHeaderHeight);
  h->setMinimumSectionSize(1);
  h->setSectionResizeMode(QHeaderView::Fixed);
  h->setStretchLastSection(false);
  h->setHighlightSections(false);
  view->setStyleSheet(
      "QTableView { background: white; border: none; }"
      "QTableView::item { border-bottom: 1px solid " + hexOf(colour::cool) + "; padding: 0 6px; }"
      "QHeaderView::section { background: " + hexOf(colour::page) + "; color: " + hexOf(status::slate) + "; border: none; padding: 6px 6px; font-weight: 600; }");
  return view;
}

// The style sheet draws headers at weight 600, but the font of an unpolished header does not have
// it yet. Measuring with the lighter font would make columns too narrow for their titles.
QFont headerFontOf(const QTableView* view) {
  QFont f = view->horizontalHeader()->font();
  f.setWeight(QFont::DemiBold);
  return f;
}

// Lays the columns out again whenever the rows' view changes width, the
// totals' view in step with it, and says under the table which columns gave way.
class ColumnFitter : public QObject {
 public:
  // Being a child of the rows' view, the fitter lives as long as the view it watches. The totals'
  // view may be null, for a table without totals.
  ColumnFitter(QTableView* rows, QTableView* totals, std::vector<ColumnNeed> needs, QLabel* note)
      : QObject(rows), rows_(rows), totals_(totals), needs_(std::move(needs)), note_(note) {
    rows->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == rows_ && event->type() == QEvent::Resize) apply(rows_->width());
    // False lets the view go on to handle the resize itself; the fitter only listens.
    return false;
  }
  void apply(int room) {
    const ColumnFit fit = fitColumns(needs_, room);
    if (totals_) {
      // fitColumns() leaves a hidden column at width 0, so the first width above 0 is the first
      // column in view: widths of 0, 0, 180 and 90 put the totals' label in column 2.
      std::size_t first = 0;
      while (first < fit.widths.size() && fit.widths[first] == 0) ++first;
      static_cast<ReportTableModel*>(totals_->model())->setLabelColumn(static_cast<int>(first));
    }
    // Both views get the same widths and the same hidden columns, otherwise the totals would no
    // longer stand under the figures they add up.
    for (QTableView* view : {rows_, totals_}) {
      if (!view) continue;
      for (std::size_t c = 0; c < fit.widths.size(); ++c) {
        const bool gone = std::find(fit.hidden.begin(), fit.hidden.end(), c) != fit.hidden.end();
        view->setColumnHidden(static_cast<int>(c), gone);
        if (!gone) view->horizontalHeader()->resizeSection(static_cast<int>(c), fit.widths[c]);
      }
    }
    // Named in the order the table has them, not the order they gave way in.
    std::vector<std::size_t> gone = fit.hidden;
    std::sort(gone.begin(), gone.end());
    std::vector<std::string> titles;
    for (const std::size_t c : gone) {
      titles.push_back(rows_->model()->headerData(static_cast<int>(c), Qt::Horizontal).toString().toStdString());
    }
    note_->setText(qs(hiddenColumnsNote(titles)));
    // isHidden() tells whether the view itself was hidden, as refilter() does when no row matches,
    // and stays useful while the page is being built and nothing is on screen yet.
    note_->setVisible(!titles.empty() && !rows_->isHidden());
  }

 private:
  QTableView* rows_;
  QTableView* totals_;
  std::vector<ColumnNeed> needs_;
  QLabel* note_;
};

// Columns that give way, in this order, when a table cannot show every
// column at its width: side notes, a code beside its name, and counts
// before the money the report is for; revenue's pending discounts and its
// count of charges, which the figures above it and the drill-down hold,
// before a service line's name is cut.
const std::vector<std::string>& givingWay() {
  // Matched against ColumnNeed::key by fitColumns(), which walks the list from the front; a key
  // that a table does not have is simply passed over, so one list serves all tables.
  static const std::vector<std::string> keys = {
      "normal_side",  "account_code",  "sessions",      "receipts",
      "oldest_charge", "cash_kobo",    "deposits_kobo", "refunds_kobo",
      "declared_kobo", "pending_discount_kobo", "charges"};
  return keys;
}

// Three rows under a header come to 34 + 3 * 30 + 2 = 126, and the headerless totals row to 32. It
// must be called again whenever the number of rows in view changes.
void fitHeight(QTableView* view, std::size_t rows) {
  const int header = view->horizontalHeader()->isHidden() ? 0 : kHeaderHeight;
  view->setFixedHeight(header + static_cast<int>(rows) * kRowHeight + 2);
}

}  // namespace

// The full stop is kept and the space dropped, so "Sales by day. One row each." gives "Sales by
// day."; a summary with only a closing full stop is returned whole.
std::string firstSentence(const std::string& summary) {
  const std::size_t stop = summary.find(". ");
  return stop == std::string::npos ? summary : summary.substr(0, stop + 1);
}

// Two reports, A and B, that both need permission p read "2 reports are not shown: A, B. p would
// show them." An empty list gives an empty text.
std::string hiddenReportsNote(const std::vector<ReportDefinition>& hidden) {
  if (hidden.empty()) return {};
  std::string titles;
  std::vector<std::string> keys;
  for (const ReportDefinition& d : hidden) {
    if (!titles.empty()) titles += ", ";
    titles += d.title;
    // Several reports can need the same permission; it is named once, in the order first met.
    if (std::find(keys.begin(), keys.end(), d.permission) == keys.end()) keys.push_back(d.permission);
  }
  std::string joined;
  for (const std::string& k : keys) joined += (joined.empty() ? "" : " and ") + k;
  const bool one = hidden.size() == 1;
  return std::to_string(hidden.size()) + " " + (one ? "report is" : "reports are") + " not shown: " + titles + ". " +
         joined + " would show " + (one ? "it" : "them") + ".";
}

// An empty list gives an empty text, and refilter() relies on that: a label without text means
// that no column gave way.
std::string hiddenColumnsNote(const std::vector<std::string>& titles) {
  if (titles.empty()) return {};
  std::string joined;
  for (const std::string& t : titles) joined += (joined.empty() ? "" : ", ") + t;
  const bool one = titles.size() == 1;
  return std::to_string(titles.size()) + " " + (one ? "column is" : "columns are") + " not shown: " + joined +
         ". A wider window shows " + (one ? "it" : "them") + ".";
}

// Shares out the room in three steps: hide lesser columns, give figures their full width and text
// what is left, then spread any spare room. The total can still exceed the room when the figures
// and the least text widths do not fit; the table's frame then scrolls. Hidden columns keep width
// 0 and are listed in the order they gave way.
ColumnFit fitColumns(const std::vector<ColumnNeed>& columns, int room) {
  ColumnFit fit;
  fit.widths.assign(columns.size(), 0);
  // A cut figure would read as a different amount, so a numeric column is never narrower than its
  // natural width; text may shrink to kLeastText, or to its own width if that is less.
  const auto least = [](const ColumnNeed& c) { return c.numeric ? c.natural : std::min(c.natural, ColumnFit::kLeastText); };
  const auto shown = [&](std::size_t c) { return std::find(fit.hidden.begin(), fit.hidden.end(), c) == fit.hidden.end(); };
  const auto sumOf = [&](auto width) {
    int sum = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (shown(c)) sum += width(columns[c]);
    }
    return sum;
  };
  // A lesser column gives way before any name is cut.
  for (const std::string& key : givingWay()) {
    // Checked before each key, so no more columns go than needed. With a name at 300, sessions at
    // 80, charges at 90 and an amount at 120, the sum is 590; in a room of 520 sessions goes, 510
    // fits, and charges stays.
    if (sumOf([](const ColumnNeed& c) { return c.natural; }) <= room) break;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].key == key && shown(c)) fit.hidden.push_back(c);
    }
  }
  std::vector<std::size_t> text;
  int figures = 0;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (!shown(c)) continue;
    if (columns[c].numeric) {
      fit.widths[c] = columns[c].natural;
      figures += columns[c].natural;
    } else {
      text.push_back(c);
    }
  }
  // Negative when the figures alone are wider than the room; each text column then falls back to
  // its least width in the loop below.
  int budget = room - figures;
  // The text columns share what the figures leave: the shorter ones whole,
  // the rest evenly, none below its least.
  std::sort(text.begin(), text.end(), [&](std::size_t a, std::size_t b) { return columns[a].natural < columns[b].natural; });
  // Going from the shortest up, what a short column does not use passes to the longer ones. A
  // budget of 300 over naturals of 60, 150 and 200 gives 60, then 240 / 2 = 120, then 120,
  // provided kLeastText is not above 120.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int share = budget / static_cast<int>(text.size() - i);
    const ColumnNeed& c = columns[text[i]];
    fit.widths[text[i]] = std::max(least(c), std::min(c.natural, share));
    budget -= fit.widths[text[i]];
  }
  // Room to spare: the text columns widen evenly, or every column when there is no text.
  const int spare = room - std::accumulate(fit.widths.begin(), fit.widths.end(), 0);
  if (spare > 0) {
    // If no column is shown at all, this stays empty and the loop below, with its division by the
    // size, does not run.
    std::vector<std::size_t> wider = text;
    if (wider.empty()) {
      for (std::size_t c = 0; c < columns.size(); ++c) {
        if (shown(c)) wider.push_back(c);
      }
    }
    for (std::size_t i = 0; i < wider.size(); ++i) {
      // The remainder goes out one pixel at a time from the front, so the widths add up to the
      // room exactly: a spare 10 over three columns is shared as 4, 3 and 3.
      fit.widths[wider[i]] += spare / static_cast<int>(wider.size()) +
                              (static_cast<int>(i) < spare % static_cast<int>(wider.size()) ? 1 : 0);
    }
  }
  fit.total = std::accumulate(fit.widths.begin(), fit.widths.end(), 0);
  return fit;
}

// --- ReportTableModel ---

ReportTableModel::ReportTableModel(ReportTable table, bool totals, int utcOffsetMinutes, QObject* parent)
    : QAbstractTableModel(parent), table_(std::move(table)), totals_(totals), utcOffsetMinutes_(utcOffsetMinutes) {
  // A totals model keeps the columns and the totals but drops its copy of the rows; it has one row
  // at most and takes no part in filtering.
  if (totals_) {
    table_.rows.clear();
    return;
  }
  // The row texts are made once, with the same offset the cells are formatted with, and each later
  // filter is matched against them. kept_ then holds the positions in table_.rows of the rows in
  // view.
  texts_ = reportRowTexts(table_, utcOffsetMinutes_);
  kept_ = matchingRows(texts_, "");
}

int ReportTableModel::rowCount(const QModelIndex& parent) const {
  // A table has no rows below a cell, and Qt's models answer 0 for a valid parent to say so.
  if (parent.isValid()) return 0;
  if (totals_) return table_.totals ? 1 : 0;
  return static_cast<int>(kept_.size());
}

int ReportTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.columns.size());
}

// Null stands for a cell that is not there: an invalid index, a row beyond the filtered ones, or a
// row with fewer cells than columns. The pointer goes into this model's own table, so it must not
// be kept beyond the model.
const ReportCell* ReportTableModel::cellAt(const QModelIndex& index) const {
  if (!index.isValid() || index.column() >= columnCount()) return nullptr;
  const std::vector<ReportCell>* cells = nullptr;
  if (totals_) {
    if (!table_.totals) return nullptr;
    cells = &*table_.totals;
  } else {
    if (static_cast<std::size_t>(index.row()) >= kept_.size()) return nullptr;
    // A view's row is a place in kept_, not in the table: with kept_ holding 2 and 5, row 1 of the
    // view is row 5 of the table.
    cells = &table_.rows[kept_[static_cast<std::size_t>(index.row())]].cells;
  }
  const auto at = static_cast<std::size_t>(index.column());
  return at < cells->size() ? &(*cells)[at] : nullptr;
}

std::string ReportTableModel::textAt(const QModelIndex& index) const {
  const ReportCell* cell = cellAt(index);
  return cell ? formatCell(*cell, table_.columns[static_cast<std::size_t>(index.column())], utcOffsetMinutes_) : std::string();
}

// A column's natural width is the widest of its title, its cells and its total, each with its
// padding. It goes over table_.rows and not kept_, so the answer is the same under any filter.
std::vector<ColumnNeed> ReportTableModel::needs(const QFont& headerFont) const {
  std::vector<ColumnNeed> out;
  const QFontMetrics header(headerFont);
  for (std::size_t c = 0; c < table_.columns.size(); ++c) {
    const ReportColumn& column = table_.columns[c];
    ColumnNeed need{column.key, header.horizontalAdvance(qs(column.label)) + kHeaderPadding, isNumeric(column.type)};
    const auto measure = [&](const ReportCell& cell, bool bold) {
      // The same fontOf() answers Qt::FontRole in data(), so the text is measured in the font it
      // is drawn in.
      QFont f = fontOf(column, bold);
      need.natural = std::max(need.natural, QFontMetrics(f).horizontalAdvance(qs(formatCell(cell, column, utcOffsetMinutes_))) +
                                                kCellPadding);
    };
    for (const ReportRow& row : table_.rows) {
      if (c < row.cells.size()) measure(row.cells[c], false);
    }
    // Totals are drawn bold, which is usually wider, so a column measured by its rows alone could
    // cut its own total.
    if (table_.totals && c < table_.totals->size()) measure((*table_.totals)[c], true);
    out.push_back(std::move(need));
  }
  return out;
}

// Used both for drawing and for measuring; a size or weight changed elsewhere than here would
// leave the columns fitted to the wrong text.
QFont ReportTableModel::fontOf(const ReportColumn& column, bool bold) {
  QFont f = isNumeric(column.type) ? tabularFont(13) : QFont();
  if (!isNumeric(column.type)) f.setPixelSize(13);
  f.setBold(bold);
  return f;
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const ReportColumn& column = table_.columns[static_cast<std::size_t>(index.column())];
  const ReportCell* cell = cellAt(index);
  switch (role) {
    case Qt::DisplayRole:
      // The totals' label moves to the first column still shown.
      if (totals_ && index.column() == labelColumn_ && labelColumn_ > 0 && textAt(index).empty()) {
        // Reached only if the column has no total of its own, so the label from column 0 fills an
        // empty cell and never replaces a sum.
        return qs(textAt(this->index(index.row(), 0)));
      }
      return qs(textAt(index));
    case Qt::ToolTipRole:
      // A text cut at a narrow width reads whole here.
      return isNumeric(column.type) ? QVariant() : QVariant(qs(textAt(index)));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                                 (isNumeric(column.type) ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::FontRole:
      return fontOf(column, totals_);
    case Qt::BackgroundRole:
      return totals_ ? QVariant(qColour(colour::hover)) : QVariant();
    case kLinkRole:
      // True for a cell that has events behind it. The delegate colours by this role, and the
      // click handler in tablePanel() makes the same test before it drills.
      return cell && !cell->eventIds.empty();
    case kKeyRole: {
      // Goes by the row's own key, so the name of a cell does not change when a filter moves it
      // up. The index must be a row of the current filter, since kept_ is read here without a
      // range check.
      const std::string row = totals_ ? "totals" : table_.rows[kept_[static_cast<std::size_t>(index.row())]].key;
      return qs("reports.cell." + table_.key + "." + row + "." + column.key);
    }
    // Names the row as a whole, so every cell of a row gives the same answer.
    case kKeyRole + 10:
      return totals_ ? qs("reports.totals." + table_.key)
                     : qs("reports.row." + table_.key + "." +
                          table_.rows[kept_[static_cast<std::size_t>(index.row())]].key);
    default:
      return {};
  }
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  const ReportColumn& column = table_.columns[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return qs(column.label);
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                               (isNumeric(column.type) ? Qt::AlignRight : Qt::AlignLeft));
  }
  return {};
}

void ReportTableModel::setLabelColumn(int column) {
  // ColumnFitter calls this at each resize, mostly with the same column; returning early saves a
  // repaint of the totals.
  if (column == labelColumn_) return;
  labelColumn_ = column;
  if (columnCount() > 0 && rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void ReportTableModel::setFilter(const std::string& filter) {
  // The totals row stands for the whole table and stays as it is whatever the filter.
  if (totals_) return;
  // The number of rows and what each one shows can both change, so the view is told to forget all
  // its indexes rather than being sent single insertions and removals.
  beginResetModel();
  kept_ = matchingRows(texts_, filter);
  endResetModel();
}

// --- ReportsScreen ---

ReportsScreen::ReportsScreen(EngineShellModel& shell, EngineReportsModel& model, EngineLoop& loop,
                             PrintingModel* printing, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), loop_(loop), printing_(printing) {
  setObjectName("reports.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  stack_ = new DrillStack;
  outer->addWidget(stack_);
  page_ = new QWidget;
  auto* pageLayout = new QVBoxLayout(page_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(pageLayout);
  column_->addStretch(1);
  stack_->setPage(page_);
  // The period starts as one day, today at both ends; pickDay() keeps the two in order from then
  // on.
  from_ = to_ = model_.today();
  reloadOn(&model_, &EngineReportsModel::changed, this, &ReportsScreen::reload);
  // With the screen as its context, the call is dropped if the screen is destroyed before the
  // loop's next turn.
  QTimer::singleShot(0, this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Reports"));
  });
  // With a run to wait for, the first page is drawn at the loop's next turn,
  // after the frame the click opened: the build and the draw are two shorter
  // turns rather than one long one.
  firstDrawLater_ = true;
  reload();
  firstDrawLater_ = false;
  // A reload that neither drew the page nor queued its first drawing would leave the screen blank.
  if (!drawn_ && !firstDrawQueued_) redraw();
}

ReportsScreen::~ReportsScreen() = default;

// Splits the definitions by what the permissions of the moment allow. The caller passes null when
// it only needs the allowed ones, as reload() does.
std::vector<ReportDefinition> ReportsScreen::visible(std::vector<ReportDefinition>* hidden) const {
  const EffectivePermissions permissions = model_.host().permissions();
  std::vector<ReportDefinition> shown;
  for (ReportDefinition& d : model_.definitions()) {
    if (permissions.allows(d.permission)) {
      shown.push_back(std::move(d));
    } else if (hidden) {
      hidden->push_back(std::move(d));
    }
  }
  return shown;
}

void ReportsScreen::reload() {
  guardedReload(this, [&] {
    // With no report allowed nothing is run; the drawing shows the refusal in place of the page.
    if (visible(nullptr).empty()) {
      redrawUnlessSame();
      return;
    }
    // Ties the answer to this request. If run 4 is still going when another report is opened as
    // run 5, the answer of run 4 finds generation_ at 5 and is dropped by take().
    const int mine = ++generation_;
    // Counts runs still out, outdated ones included. Both callbacks of a run end in take(), which
    // counts it down again.
    ++running_;
    // The answer may come after the screen has been closed; the pointer is null by then and the
    // callback does nothing.
    QPointer<ReportsScreen> self(this);
    if (selected_ == kBrief) {
      loop_.spawn<ReportsOutcome<DailyBrief>>(
          model_.dailyBriefInTurns(briefAccessFor(model_.host().permissions())),
          [self, mine](ReportsOutcome<DailyBrief> out) {
            if (self) self->take(mine, std::move(out.error), std::nullopt, std::move(out.value));
          },
          [self, mine](const std::string& failure) {
            if (self) self->take(mine, ReportsError{std::string(kReportNotRun) + failure}, std::nullopt, std::nullopt);
          });
    } else {
      ReportQuery query;
      // The run gets its own copy of the period, so a day picked while it works affects only the
      // next run.
      query.from = from_;
      query.to = to_;
      // A report over a month of a busy hub's records takes longer than a
      // turn of the window's loop: it runs off the window's thread.
      loop_.spawn<ReportsOutcome<ReportResult>>(
          model_.runOffThread(selected_, std::move(query)),
          [self, mine](ReportsOutcome<ReportResult> out) {
            if (self) self->take(mine, std::move(out.error), std::move(out.value), std::nullopt);
          },
          [self, mine](const std::string& failure) {
            if (self) self->take(mine, ReportsError{std::string(kReportNotRun) + failure}, std::nullopt, std::nullopt);
          });
    }
    // A reload after every change the engine reports: the page stays as it
    // is until the answer comes, unless the spinner, the definitions or the
    // period it shows changed.
    redrawUnlessSame();
  });
}

void ReportsScreen::take(int generation, std::optional<ReportsError> error, std::optional<ReportResult> result,
                         std::optional<DailyBrief> brief) {
  // Counted down before the generation is looked at, because a dropped run has ended too;
  // otherwise the count would never get back to zero.
  --running_;
  // A later run for another report, period or notice is under way: this one
  // would put an answer to an older question in view.
  if (generation != generation_) {
    ++dropped_;
    return;
  }
  // All three are replaced together, so a failed run also takes the earlier figures out of view
  // and no two kinds of answer are held at once.
  error_ = std::move(error);
  result_ = std::move(result);
  brief_ = std::move(brief);
  // A brief read again, most often after a sync pass, changes a few figures:
  // they change in place, the rest of the page stays.
  if (!error_ && brief_ && !brief_->refused && briefPanel_ && drawn_ && *drawn_ == frameNow() &&
      briefPanel_->update(*brief_)) {
    // The panel took the new figures itself, and the frame is the same, so the staleness banner is
    // the one thing left to bring up to date.
    keepBanner();
    return;
  }
  // Needed even when the frame is the same: a Frame does not record the figures, so comparing it
  // would miss a new answer to the same question.
  redraw();
}

void ReportsScreen::open(const std::string& id) {
  selected_ = id;
  // The filter was typed for the rows of the report being left. The old answer itself is not
  // cleared: it stays in view until take() replaces it.
  filter_.clear();
  reload();
}

void ReportsScreen::showToday() {
  from_ = to_ = model_.today();
  reload();
}

// Keeps the first day from passing the last by moving the other end along: with days 3 to 5,
// choosing the 8th as the first day gives 8 to 8. The days are compared as text, which works
// because ISO days sort in date order.
void ReportsScreen::pickDay(bool fromDay, const std::string& day) {
  if (fromDay) {
    from_ = day;
    if (to_ < day) to_ = day;
  } else {
    to_ = day;
    if (from_ > day) from_ = day;
  }
  reload();
}

void ReportsScreen::chooseDay(bool fromDay) {
  auto* dialog = new PopupDialog(this);
  dialog->setObjectName("reports.dayDialog");
  dialog->setWindowTitle(fromDay ? "The first day" : "The last day");
  auto* column = new QVBoxLayout(dialog);
  auto* calendar = new QCalendarWidget;
  calendar->setObjectName("reports.calendar");
  calendar->setMinimumDate(QDate(2020, 1, 1));
  // The day after today can still be chosen, but nothing later.
  calendar->setMaximumDate(QDate::fromString(qs(addOneDay(model_.today())), Qt::ISODate));
  calendar->setSelectedDate(QDate::fromString(qs(fromDay ? from_ : to_), Qt::ISODate));
  column->addWidget(calendar);
  auto actions = dialogActions(dialog, column, "reports", "Use this day", "reports.pick");
  QObject::connect(actions.confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  // Double-clicking a day, or pressing Enter on it, does the same as the confirm button.
  QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
  QPointer<ReportsScreen> self(this);
  openModal(dialog, [self, dialog, calendar, fromDay] {
    // Runs once the dialog is done; a cancelled dialog leaves the period alone and starts no run.
    if (self && dialog->result() == QDialog::Accepted) {
      self->pickDay(fromDay, calendar->selectedDate().toString(Qt::ISODate).toStdString());
    }
  });
}

void ReportsScreen::drill(const std::string& title, const std::vector<std::string>& eventIds) {
  std::optional<DrillDown> page = guardedNow(this, [&] { return model_.drill(title, eventIds); });
  // Without a page from the guarded call nothing is pushed, and the reports page stays in front.
  if (page) stack_->push(*page);
}

void ReportsScreen::print() {
  if (!result_ || !printing_) return;
  PrintingModel* printing = printing_;
  // The preview prepares its pages from this copy, so a run that answers while it is open cannot
  // change or remove what is being printed.
  ReportResult held = *result_;
  showPrintPreview(this, *printing, [printing, held] { return printing->prepareReport(held); });
}

void ReportsScreen::exportCsv() {
  if (!result_) return;
  const ReportResult held = *result_;
  // runReport() turns an exception into out.error, so the message below reads the path only when
  // there is no error.
  ReportsOutcome<std::filesystem::path> out = runReport([&] { return model_.exportCsv(held); });
  Snackbar::show(this, out.error ? qs(out.error->message) : qs("Saved to " + out.value->string()));
}

void ReportsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The page's margins take 48 of the width.
  const bool wide = event->size().width() - 48 >= kBesideFrom;
  // The page is built anew only when the limit is crossed: going from 1100 to 1060 leaves it as it
  // is, and from 1048 to 1047 the room falls from 1000 to 999 and the list moves to the top.
  if (wide != wide_) {
    wide_ = wide;
    // A first draw still to come takes the new width.
    if (drawn_) redraw();
  }
}

QWidget* ReportsScreen::headerOf() {
  std::vector<QWidget*> actions;
  // Saving and printing need a result, so a brief, an error or a first run in progress has only
  // the button to run again.
  if (result_) {
    QPushButton* save = button(ButtonKind::outlined, "Export CSV", "reports.export", Icon::text("\u2913"));
    connect(save, &QPushButton::clicked, this, [this] { exportCsv(); });
    QPushButton* printButton = button(ButtonKind::outlined, "Print", "reports.print", Icon::of(Mark::printer));
    printButton->setEnabled(printing_ != nullptr);
    connect(printButton, &QPushButton::clicked, this, [this] { print(); });
    actions = {save, printButton};
  }
  QPushButton* again = button(ButtonKind::filled, "Run again", "reports.refresh", Icon::text("\u21BB"));
  connect(again, &QPushButton::clicked, this, [this] { reload(); });
  actions.push_back(again);
  return new ScreenHeader("Reports",
                          "The same definitions the portal runs, over what this device holds. Every figure opens the "
                          "events behind it.",
                          std::move(actions));
}

QWidget* ReportsScreen::listPanel(const std::vector<ReportDefinition>& shown,
                                  const std::vector<ReportDefinition>& hidden) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  for (const ReportDefinition& d : shown) {
    // Copied because the press handler outlives the list of definitions this loop goes through.
    const std::string id = d.id;
    auto* t = new PressableFrame([this, id] { open(id); });
    t->setObjectName(qs("reports.item." + id));
    t->setCursor(Qt::PointingHandCursor);
    const bool chosen = id == selected_;
    t->setStyleSheet(QString("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                         .arg(escapedName(t->objectName()), chosen ? hexOf(colour::blueWash) : hexOf(colour::paleWash),
                              chosen ? hexOf(status::blue) : hexOf(colour::rule)));
    auto* lines = new QVBoxLayout(t);
    lines->setContentsMargins(12, 8, 12, 8);
    lines->setSpacing(2);
    QLabel* title = plainLabel(qs(d.title));
    title->setWordWrap(true);
    title->setStyleSheet("font-weight: 600; border: none; background: transparent;");
    lines->addWidget(title);
    QLabel* summary = plainLabel(qs(firstSentence(d.summary)));
    summary->setObjectName(qs("reports.summary." + id));
    summary->setWordWrap(true);
    summary->setStyleSheet("color: " + hexOf(colour::muted) + "; border: none; background: transparent;");
    lines->addWidget(summary);
    column->addWidget(t);
  }
  if (!hidden.empty()) {
    QLabel* note = plainLabel(qs(hiddenReportsNote(hidden)), "reports.hidden");
    note->setWordWrap(true);
    note->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    column->addWidget(note);
  }
  return new Panel("Reports", box);
}

QWidget* ReportsScreen::periodCard() {
  QFrame* card = reportsCard("reports.period");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(8);
  row->addWidget(plainLabel("Days"));
  QPushButton* first = button(ButtonKind::outlined, qs(formatDay(from_)), "reports.from", Icon::of(Mark::calendar));
  connect(first, &QPushButton::clicked, this, [this] { chooseDay(true); });
  row->addWidget(first);
  row->addWidget(plainLabel("to"));
  QPushButton* last = button(ButtonKind::outlined, qs(formatDay(to_)), "reports.to", Icon::of(Mark::calendar));
  connect(last, &QPushButton::clicked, this, [this] { chooseDay(false); });
  row->addWidget(last);
  QPushButton* today = button(ButtonKind::text, "Today", "reports.today");
  connect(today, &QPushButton::clicked, this, guardedSlot(this, [this] { showToday(); }));
  row->addWidget(today);
  row->addStretch(1);
  return card;
}

// Builds one table from the bottom up: models and views, then the measured columns, then the
// fitter and the frame around the views. The entry added to tables_ is what refilter() works from;
// the rows' view gets its height only there.
QWidget* ReportsScreen::tablePanel(const ReportTable& table, int utcOffsetMinutes) {
  auto* rows = new ReportTableModel(table, false, utcOffsetMinutes);
  QTableView* view = tableViewOf(rows, qs("reports.table." + table.key), true);
  QTableView* totals = nullptr;
  std::vector<QWidget*> parts{view};
  if (table.totals) {
    // The totals' model takes the same table, so its columns have the same numbers as those of the
    // rows and one fit serves both.
    totals = tableViewOf(new ReportTableModel(table, true, utcOffsetMinutes), qs("reports.totals." + table.key), false);
    fitHeight(totals, 1);
    parts.push_back(totals);
  }
  const auto open = [this](QTableView* v) {
    connect(v, &QTableView::clicked, this, [this, v](const QModelIndex& index) {
      // tableViewOf() gives each of these views a ReportTableModel, which is what makes the cast
      // hold.
      auto* m = static_cast<ReportTableModel*>(v->model());
      const ReportCell* cell = m->cellAt(index);
      if (!cell || cell->eventIds.empty()) return;
      const std::string label = m->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
      // The drill-down is headed by the column and the cell as shown, so a 12 under Charges opens
      // as "Charges: 12".
      drill(label + ": " + m->textAt(index), cell->eventIds);
    });
  };
  open(view);
  if (totals) open(totals);
  // Measured over the whole table, so a filter never moves the columns.
  std::vector<ColumnNeed> needs = rows->needs(headerFontOf(view));
  const auto hint = [&table](const char* kind) {
    QLabel* l = plainLabel("", qPrintable(qs(std::string("reports.") + kind + "." + table.key)));
    l->setWordWrap(true);
    l->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    return l;
  };
  QLabel* columnsHidden = hint("columnsHidden");
  auto* fitter = new ColumnFitter(view, totals, needs, columnsHidden);
  // Narrower than what is left after every column that gives way, the frame scrolls sideways.
  auto* frame = new TableFrame(fitColumns(needs, 0).total, parts);
  QLabel* empty = hint("empty");
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(frame);
  column->addWidget(columnsHidden);
  column->addWidget(empty);
  // The fitter otherwise acts only on a resize of the rows' view, so the first layout is made here
  // from the width the frame has now.
  fitter->apply(frame->content()->width());
  tables_.push_back({rows, view, totals, empty, columnsHidden, table.empty});
  // Stored as a plain QObject pointer, which refilter() casts back to find the frame it has to
  // hide or fit again.
  tables_.back().view->setProperty("reportsFrame", QVariant::fromValue(static_cast<QObject*>(frame)));
  return new Panel(qs(table.title), box);
}

QWidget* ReportsScreen::resultView(const ReportResult& result) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  QFrame* card = reportsCard("reports.result");
  auto* inCard = new QVBoxLayout(card);
  inCard->setContentsMargins(16, 14, 16, 14);
  inCard->setSpacing(8);
  auto* titleRow = new QHBoxLayout;
  QLabel* title = plainLabel(qs(result.title), "reports.result.title");
  title->setWordWrap(true);
  title->setStyleSheet("font-size: 17px; font-weight: 700; border: none;");
  titleRow->addWidget(title, 1);
  QLabel* period = plainLabel(qs(result.period), "reports.result.period");
  period->setStyleSheet("color: " + hexOf(colour::muted) + "; border: none;");
  titleRow->addWidget(period, 0, Qt::AlignRight | Qt::AlignTop);
  inCard->addLayout(titleRow);
  QLabel* description = plainLabel(qs(result.description), "reports.result.description");
  description->setWordWrap(true);
  description->setStyleSheet("color: " + hexOf(status::slate) + "; border: none;");
  inCard->addWidget(description);
  if (!result.figures.empty()) {
    auto* tiles = new QWidget;
    auto* flow = new FlowLayout(tiles, 10);
    for (const ReportFigure& f : result.figures) {
      // Left empty for a figure with no events behind it, so such a tile has nothing to do when
      // pressed and keeps the normal cursor.
      std::function<void()> press;
      if (!f.eventIds.empty()) {
        // The tile holds its own label and ids, because result_ can be replaced while the tile is
        // still there.
        press = [this, label = f.label, ids = f.eventIds] { drill(label, ids); };
      }
      auto* t = new PressableFrame(std::move(press));
      t->setObjectName(qs("reports.figure." + f.key));
      if (!f.eventIds.empty()) t->setCursor(Qt::PointingHandCursor);
      // A large amount widens its tile rather than losing its last figures.
      t->setFixedWidth(std::max(200, QFontMetrics(tabularFont(22, 700)).horizontalAdvance(qs(formatFigure(f))) + 32));
      t->setStyleSheet(QString("QFrame#%1 { background: " + hexOf(colour::paleWash) + "; border: 1px solid " + hexOf(colour::rule) + "; border-radius: 10px; }")
                           .arg(escapedName(t->objectName())));
      auto* lines = new QVBoxLayout(t);
      lines->setContentsMargins(12, 10, 12, 10);
      lines->setSpacing(2);
      QLabel* value = figureLabel(qs(formatFigure(f)), 22, 700, colour::ink);
      value->setObjectName(qs("reports.value." + f.key));
      lines->addWidget(value);
      QLabel* label = plainLabel(qs(f.label));
      label->setWordWrap(true);
      label->setStyleSheet("font-weight: 600; border: none; background: transparent;");
      lines->addWidget(label);
      if (!f.note.empty()) {
        QLabel* note = plainLabel(qs(f.note));
        note->setWordWrap(true);
        note->setStyleSheet("color: " + hexOf(colour::muted) + "; border: none; background: transparent;");
        lines->addWidget(note);
      }
      flow->addWidget(t);
    }
    inCard->addWidget(tiles);
  }
  for (const ReportException& e : result.exceptions) {
    // Blue stands for each severity not named below.
    Argb colour = status::blue;
    if (e.severity == ReportSeverity::critical) colour = status::red;
    if (e.severity == ReportSeverity::high) colour = status::amber;
    auto* line = new QWidget;
    line->setObjectName(qs("reports.exception." + e.code));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    row->addWidget(iconLabel(Icon::text("\u26A0"), QColor(hexOf(colour)), 16), 0, Qt::AlignTop);
    QLabel* text = plainLabel(qs(e.title + " \u2013 " + e.text));
    text->setWordWrap(true);
    text->setStyleSheet("border: none;");
    row->addWidget(text, 1);
    inCard->addWidget(line);
  }
  column->addWidget(card);

  auto* search = new QLineEdit;
  search->setObjectName("reports.search");
  search->setPlaceholderText("Filter the rows");
  search->addAction(coloured(Icon::of(Mark::search), qColour(colour::muted), 16), QLineEdit::LeadingPosition);
  search->setClearButtonEnabled(true);
  // Set before the signal is connected: putting back the filter of the last drawing must not run
  // refilter() while this page's tables are not yet built.
  search->setText(qs(filter_));
  connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Kept as typed, so a redraw can put the same text back in the field; refilter() trims and
    // lower-cases a copy.
    filter_ = text.toStdString();
    refilter();
  });
  column->addWidget(search);

  // The entries point at widgets, so those of an earlier drawing have to go before tablePanel()
  // adds the new ones.
  tables_.clear();
  for (const ReportTable& t : result.tables) column->addWidget(tablePanel(t, result.utcOffsetMinutes));
  for (std::size_t i = 0; i < result.notes.size(); ++i) {
    QLabel* note = plainLabel(qs(result.notes[i]), qPrintable(qs("reports.note." + std::to_string(i))));
    note->setWordWrap(true);
    note->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    column->addWidget(note);
  }
  // Applies a filter kept from the last drawing and, with or without one, gives each table its
  // height and hides its empty text.
  refilter();
  return box;
}

void ReportsScreen::refilter() {
  const std::string filter = lowerCase(trimWhiteSpaceView(filter_));
  for (ShownTable& t : tables_) {
    t.rows->setFilter(filter);
    const std::size_t shown = t.rows->shown();
    // The view has no scroll bar, so a height left from the earlier filter would cut rows off or
    // leave a gap above the totals.
    fitHeight(t.view, shown);
    // The totals are not worked out again for the filtered rows; they only go when no row is left
    // above them.
    if (t.totals) t.totals->setVisible(shown > 0);
    t.empty->setVisible(shown == 0);
    // Without a filter the table itself has no rows and says so in its own words; with one, the
    // text names the filter that matched nothing.
    if (shown == 0) t.empty->setText(filter.empty() ? qs(t.emptyText) : qs("No row matches \"" + filter + "\"."));
    t.view->setVisible(shown > 0);
    // The fitter leaves a text here when columns gave way, so the note can come back with the rows
    // after a filter had hidden both.
    t.columnsHidden->setVisible(shown > 0 && !t.columnsHidden->text().isEmpty());
    if (auto* frame = qobject_cast<TableFrame*>(t.view->property("reportsFrame").value<QObject*>())) {
      // Fitted at the width the frame has: sized to its hint, the content took its least width,
      // and the table kept it once shown again.
      frame->setVisible(shown > 0);
      frame->fit();
    }
  }
}

// Gathers what decides how the page is built, not the figures on it. Something new that changes
// the header, the list or the period card must be added here, or redrawUnlessSame() will take the
// page as unchanged.
ReportsScreen::Frame ReportsScreen::frameNow() const {
  Frame frame;
  frame.shown = visible(&frame.hidden);
  frame.selected = selected_;
  frame.from = from_;
  frame.to = to_;
  frame.wide = wide_;
  // The same test as the progress branch in resultsColumn(); the two must stay in agreement. A run
  // over an answer already in view shows no spinner.
  frame.spinner = !error_ && loading() && !brief_ && !result_;
  frame.result = result_.has_value();
  return frame;
}

void ReportsScreen::redrawUnlessSame() {
  if (!drawn_ && firstDrawLater_ && loading()) {
    firstDrawQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      // An answer may have drawn the page before this turn came, and a second drawing would only
      // repeat it.
      if (!drawn_) redraw();
    });
    return;
  }
  if (!drawn_ || !(*drawn_ == frameNow())) {
    redraw();
    return;
  }
  keepBanner();
}

void ReportsScreen::keepBanner() {
  auto* banner = static_cast<StalenessBanner*>(banner_);
  // There is no banner before the first drawing, nor on the page that refuses.
  if (!banner) return;
  const std::optional<Staleness> now = model_.host().staleness();
  // Time passing does not by itself replace the banner; only a change in what it would show does.
  if (banner->presentation() == presentStaleness(now)) return;
  replaceSlot(column_, banner_, new StalenessBanner(now, false), 1);
}

void ReportsScreen::redraw() {
  Frame frame = frameNow();
  const std::vector<ReportDefinition>& shown = frame.shown;
  const std::vector<ReportDefinition>& hidden = frame.hidden;
  // Taken before any widget is replaced and restored after the new ones are in, so the order of
  // these steps matters.
  const KeptPlace place(page_);
  tables_.clear();
  briefPanel_ = nullptr;
  std::optional<Frame> was = std::move(drawn_);
  // An optional that was moved from still counts as filled. Emptied here and set only at the end,
  // it also means that a drawing cut short by an exception is not taken for a finished one.
  drawn_.reset();
  if (shown.empty()) {
    replaceSlot(column_, header_, nullptr, 0);
    replaceSlot(column_, banner_, nullptr, 0);
    auto* refused = new PermissionRefused("reports.operational", model_.host().permissions(), "run reports.");
    refused->setObjectName("reports.refused");
    replaceSlot(column_, body_, refused, 0);
    // The old body is being replaced, so these must not go on pointing into it; a null results_
    // also keeps the next drawing off the short way below.
    bodyLayout_ = nullptr;
    results_ = nullptr;
    drawn_ = std::move(frame);
    return;
  }
  // The answer to a run that showed the spinner: the header, the banner and
  // the list stay as they are, only the column the answer goes in is new.
  if (was && results_ && was->spinner && !frame.spinner) {
    Frame before = *was;
    // With the spinner left out of the comparison, a brief or an error matches and takes the short
    // way. A report's result also changes the result flag, so the page is built in full and the
    // header gains its Export and Print buttons.
    before.spinner = false;
    if (before == frame) {
      keepBanner();
      replaceSlot(bodyLayout_, results_, resultsColumn(), 1);
      // A stretch belongs to the widget's place in the layout, so the new column needs it set
      // again to take the width beside the list.
      bodyLayout_->setStretchFactor(results_, 1);
      place.restore();
      drawn_ = std::move(frame);
      return;
    }
  }
  replaceSlot(column_, header_, headerOf(), 0);
  replaceSlot(column_, banner_, new StalenessBanner(model_.host().staleness(), false), 1);

  QWidget* results = resultsColumn();

  auto* body = new QWidget;
  body->setObjectName("reports.body");
  QBoxLayout* layout = wide_ ? static_cast<QBoxLayout*>(new QHBoxLayout(body)) : new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  QWidget* list = listPanel(shown, hidden);
  // Only beside the results is the width held; on top of them the list uses the full width.
  if (wide_) list->setFixedWidth(kListWidth);
  layout->addWidget(list, 0, Qt::AlignTop);
  layout->addWidget(results, 1);
  replaceSlot(column_, body_, body, 2);
  bodyLayout_ = layout;
  results_ = results;
  place.restore();
  // Moved last, because shown and hidden refer into it and were needed for the list.
  drawn_ = std::move(frame);
}

// Shows one state, tested in this order: error, spinner, refused brief, brief, result. Until a run
// for another report answers, the earlier answer is still the one drawn.
QWidget* ReportsScreen::resultsColumn() {
  auto* results = new QWidget;
  auto* right = new QVBoxLayout(results);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(16);
  // The brief is run without a period, so the day buttons would have no effect on it.
  if (selected_ != kBrief) right->addWidget(periodCard());
  if (error_) {
    QFrame* card = reportsCard("reports.error");
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(16, 16, 16, 16);
    QLabel* text = plainLabel(qs(error_->message), "reports.error.text");
    text->setWordWrap(true);
    text->setStyleSheet("border: none;");
    l->addWidget(text);
    right->addWidget(card);
  } else if (loading() && !brief_ && !result_) {
    right->addWidget(progressIndicator("reports.progress"));
  } else if (brief_ && brief_->refused) {
    QLabel* refused = plainLabel(qs(*brief_->refused), "reports.brief.refused");
    refused->setWordWrap(true);
    right->addWidget(new Panel("Today at a glance", refused, nullptr, Icon::of(Mark::calendar)));
  } else if (brief_) {
    // Remembered so that take() can put new figures into this panel; redraw() sets it to null
    // before the panel is replaced.
    briefPanel_ = new DailyBriefPanel(
        *brief_, [this](const std::string& title, const std::vector<std::string>& ids) { drill(title, ids); }, {},
        false);
    right->addWidget(briefPanel_);
  } else if (result_) {
    right->addWidget(resultView(*result_));
  }
  // Takes up the height left over, so a short answer stays at the top.
  right->addStretch(1);
  return results;
}

}  // namespace morvanta::reports
