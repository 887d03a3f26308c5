/*
 * Shows the queue as a table with tabs, search, a department chooser and actions on each row.
 * setRows stores the rows, and rebuild derives the rest from them: tab counts, shown_, the model's
 * cells and offers_, the last three matching index for index. fitColumns then shares out the width
 * and placeActionCells adds buttons near the visible rows. Button handlers keep an entry id,
 * because a reload replaces rows_ and with it what shown_ points to. Writes go through run, which
 * ends by asking the owner to refresh; new rows come back through setRows.
 */
#include "features/reception/queue_table.h"

#include <algorithm>
#include <iterator>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "engine_link/engine_loop.h"
#include "core/format.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/reception_widgets.h"
#include "features/reception/triage_dialog.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "visits/visit_vocabulary.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"

namespace morvanta::inline reception {

namespace {

// The order here is the order of kWidths, kHeaders and the items that rebuild appends; a new
// column has to go into all of them at the same place.
enum Column { cPosition, cTime, cNumber, cName, cAgeSex, cType, cDepartment, cWait, cStatus, cAction, kColumns };
// Starting widths in pixels, which fitColumns may raise. The name has 0 because it is given its
// own minimum and then whatever room is left.
constexpr int kWidths[kColumns] = {36, 70, 118, 0, 70, 110, 120, 90, 92, 176};
// Lesser columns give way in this order on a narrow window; the position,
// the number, the name, the status and the actions stay.
constexpr int kGivingWay[] = {cTime, cType, cAgeSex, cDepartment, cWait};
// Narrower still, as in a 640 pixel window, the number goes too and then the name gives of
// its width, so that every row's actions stay in sight; the search still finds a row by its
// number.
constexpr int kLastToGo = cNumber;
// A cell's text sits between the style's margins.
constexpr int kCellPadding = 16;
const char* const kHeaders[kColumns] = {"#",          "Time",       "Hospital No.", "Patient Name", "Age / Sex",
                                        "Visit Type", "Department", "Wait",         "Status",       "Action"};

// What the delegate paints beside the text: tags after a name, a status chip.
constexpr int kTagsRole = Qt::UserRole + 1;  // list of {text, colour, key}
constexpr int kChipRole = Qt::UserRole + 2;  // colour of the status chip
// The entry's id, kept on the first cell of its row.
constexpr int kEntryRole = Qt::UserRole + 3;

struct TagSpec {
  QString text;
  Argb colour;
  QString key;
};

// Packs each tag as a list of text, colour and key. tagsRoom and the delegate read the parts by
// position, so the order must not change.
QVariant tagsValue(const std::vector<TagSpec>& tags) {
  QVariantList out;
  for (const TagSpec& t : tags) out << QVariant(QVariantList{t.text, static_cast<qulonglong>(t.colour), t.key});
  return out;
}

// Measuring and painting both take their font from here, so a tag's box fits its text. Applying it
// twice changes nothing, as paintTag and tagWidth together do.
QFont tagFont(QFont f) {
  f.setPixelSize(11);
  f.setWeight(QFont::DemiBold);
  return f;
}

int tagWidth(const QFont& base, const QString& text) {
  // The 14 pixels are the box's side margins, 7 on either side of the centred text.
  return QFontMetrics(tagFont(base)).horizontalAdvance(text) + 14;
}

// Gaps after a name and between its tags.
constexpr int kNameToTags = 8;
constexpr int kBetweenTags = 6;

// The room a name's tags take after it, the gap before them included.
int tagsRoom(const QFont& base, const QVariantList& tags) {
  // Two tags 40 and 60 wide take 8 + 40 + 6 + 60 = 114. A room of 0 marks the first tag reliably,
  // since a tag's own margins make it wider than nothing.
  int room = 0;
  for (const QVariant& t : tags) {
    room += (room == 0 ? kNameToTags : kBetweenTags) + tagWidth(base, t.toList()[0].toString());
  }
  return room;
}

// A rounded label on a tint of its colour, its text darkened: returns the
// width it took.
int paintTag(QPainter* p, const QRect& cell, int x, const QString& text, Argb colour, double tint) {
  // The painter's font, pen and brush are left changed, so the caller must save and restore the
  // painter around this.
  const QFont f = tagFont(p->font());
  p->setFont(f);
  const int w = tagWidth(f, text);
  const QRect r(x, cell.center().y() - 10, w, 20);
  QColor fill = qColour(colour);
  fill.setAlphaF(tint);
  p->setPen(Qt::NoPen);
  p->setBrush(fill);
  p->drawRoundedRect(r, 10, 10);
  p->setPen(qColour(darkened(colour)));
  p->drawText(r, Qt::AlignCenter, text);
  return w;
}

// Paints the two kinds of cell that the standard delegate cannot: a status chip, and a name
// followed by tags. A cell with neither role goes to the base class after its bottom rule is
// drawn.
class QueueDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QVariant chip = index.data(kChipRole);
    const QVariant tags = index.data(kTagsRole);
    p->save();
    // The row's thin bottom rule under every cell; the style tints the
    // plain cells itself, this paints the tint of the others.
    if (const QVariant bg = index.data(Qt::BackgroundRole); bg.isValid() && (chip.isValid() || tags.isValid())) {
      // Painted before the rule and the text, which would otherwise be covered by it.
      p->fillRect(option.rect, bg.value<QBrush>());
    }
    p->setPen(qColour(colour::rule));
    p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    p->restore();
    if (!chip.isValid() && !tags.isValid()) {
      QStyledItemDelegate::paint(p, option, index);
      return;
    }
    p->save();
    const QRect cell = option.rect.adjusted(6, 0, -4, 0);
    if (chip.isValid()) {
      paintTag(p, cell, cell.left(), index.data(Qt::DisplayRole).toString(),
               static_cast<Argb>(chip.toULongLong()), 0.14);
    } else {
      // Nothing is painted past the cell: the name gives way to its tags
      // down to half the cell, and the tags with no room left are not shown,
      // nor is room kept for them.
      p->setClipRect(option.rect);
      p->setPen(qColour(colour::ink));
      p->setFont(option.font);
      const QString name = index.data(Qt::DisplayRole).toString();
      QVariantList tagList = tags.toList();
      const int textWidth = option.fontMetrics.horizontalAdvance(name);
      int nameRoom = cell.width();
      int nameWidth = textWidth;
      // Drops tags from the end until the rest fit. In a cell 200 wide with a name of 150, tags
      // needing 78 leave the name max(100, 122) = 122, and 122 + 78 fits. Tags needing 120 leave
      // it 100, and 220 does not fit, so the last tag goes and the sum is done again.
      for (; !tagList.empty(); tagList.removeLast()) {
        const int room = tagsRoom(option.font, tagList);
        nameRoom = std::max(cell.width() / 2, cell.width() - room);
        nameWidth = std::min(textWidth, nameRoom);
        if (nameWidth + room <= cell.width()) break;
        // With a tag dropped the name gets the full cell back; this is what stands if no tag is
        // left.
        nameRoom = cell.width();
        nameWidth = textWidth;
      }
      p->drawText(QRect(cell.left(), cell.top(), nameRoom, cell.height()), Qt::AlignVCenter | Qt::AlignLeft,
                  option.fontMetrics.elidedText(name, Qt::ElideRight, nameRoom));
      // Tags follow the width the name really takes, not the room it was allowed, so they stay
      // close to a short name.
      int x = cell.left() + nameWidth + kNameToTags;
      for (const QVariant& t : tagList) {
        const QVariantList parts = t.toList();
        x += paintTag(p, cell, x, parts[0].toString(), static_cast<Argb>(parts[1].toULongLong()), 0.12) + kBetweenTags;
      }
    }
    p->restore();
  }
};

// Tells how wide a column's header needs to be for its text, hidden or not.
class QueueHeader final : public QHeaderView {
 public:
  using QHeaderView::QHeaderView;
  // The size function is protected in QHeaderView, hence the subclass. fitColumns casts the view's
  // header to this type, so the view must keep a header of this class.
  int textWidth(int column) const { return sectionSizeFromContents(column).width(); }
};

// Cells are made read-only, as a double click would otherwise open an editor. The caller holds the
// item until appendRow gives it to the model.
QStandardItem* cellItem(const QString& text, std::optional<Argb> colour = std::nullopt, bool mono = false) {
  auto* item = new QStandardItem(text);
  item->setEditable(false);
  if (colour) item->setForeground(qColour(*colour));
  if (mono) item->setFont(monoFont(11));
  return item;
}

}  // namespace

// Builds the widgets first and fills them last: setDepartment needs the combo box, and rebuild
// needs the search field, tabs, model, view and empty text.
QueueTable::QueueTable(EngineReceptionModel& model, Options options, QWidget* parent)
    : QWidget(parent), model_(model), options_(std::move(options)) {
  setObjectName("queue.table");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  QLabel* title = plainLabel(options_.title, "queue.title");
  title->setStyleSheet("font-size: 18pt; font-weight: 700;");
  search_ = new QLineEdit;
  search_->setObjectName("queue.search");
  search_->setPlaceholderText("Search in queue");
  top->addWidget(title, 1);
  top->addWidget(search_);
  search_->setMinimumWidth(120);
  search_->setMaximumWidth(240);
  column->addLayout(top);

  // The tools wrap on a narrow screen; only the table scrolls sideways.
  auto* toolRow = new QWidget;
  auto* tools = new FlowLayout(toolRow, 6);
  for (const QueueTabInfo& t : queueTabs()) {
    auto* b = new QPushButton;
    b->setObjectName(QString("queue.tab.") + t.name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // Copied for the handler, which outlives this turn of the loop.
    const QueueTab which = t.tab;
    connect(b, &QPushButton::clicked, this, [this, which] {
      tab_ = which;
      rebuild();
    });
    // The place in tabs_ must equal the place in queueTabs(), because rebuild pairs them by index.
    tabs_.push_back(b);
    tools->addWidget(b);
  }
  department_ = new QComboBox;
  department_->setObjectName("queue.department");
  if (!options_.departmentChooser) department_->hide();
  // The activated signal comes from the user's choice alone, so setDepartment can refill and set
  // the box without triggering this handler.
  connect(department_, &QComboBox::activated, this, [this](int index) {
    const QString code = department_->itemData(index).toString();
    // The entry for all departments carries no code, which becomes nullopt here. The choice is
    // only reported: options_.department changes when the owner calls setDepartment.
    const std::optional<std::string> chosen = code.isEmpty() ? std::nullopt : std::optional(code.toStdString());
    if (options_.onDepartment) options_.onDepartment(chosen);
  });
  tools->addWidget(department_);
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "queue.refresh");
  connect(refresh, &QPushButton::clicked, this, [this] {
    if (options_.refresh) options_.refresh();
  });
  tools->addWidget(refresh);
  QPushButton* print = button(ButtonKind::outlined, "Print Queue", "queue.print");
  // Without this device's printing there is nothing to print on.
  if (!options_.printing) print->hide();
  connect(print, &QPushButton::clicked, this, [this] {
    if (!options_.printing) return;
    guardedNow(this, [&] {
      // The preview is given the department but neither the tab nor the search text, so those two
      // do not narrow the printed list.
      options_.printing->previewQueueList(this, options_.department,
                                          "Positions and waits are as at the moment of printing.");
    });
  });
  tools->addWidget(print);
  column->addWidget(toolRow);

  empty_ = plainLabel({}, "queue.empty");
  empty_->setWordWrap(true);
  empty_->setStyleSheet("color: " + hexOf(colour::muted) + "; padding: 24px 4px;");
  empty_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  column->addWidget(empty_);

  cells_ = new QStandardItemModel(0, kColumns, this);
  for (int c = 0; c < kColumns; ++c) cells_->setHeaderData(c, Qt::Horizontal, kHeaders[c]);
  view_ = new QTableView;
  view_->setObjectName("queue.view");
  view_->setModel(cells_);
  // A view does not take ownership of its delegate; the parent given here is what deletes it.
  view_->setItemDelegate(new QueueDelegate(view_));
  view_->setHorizontalHeader(new QueueHeader(Qt::Horizontal, view_));
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setDefaultSectionSize(44);
  // Widths are set by fitColumns alone, so the user cannot drag them.
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The style's minimum would widen the narrow "#" column.
  view_->horizontalHeader()->setMinimumSectionSize(24);
  view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setShowGrid(false);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setWordWrap(false);
  view_->setTextElideMode(Qt::ElideRight);
  // Watches for resizes of the viewport. The header has to be in place by now, since a resize runs
  // fitColumns, which casts it.
  view_->viewport()->installEventFilter(this);
  view_->setStyleSheet("QTableView { border: none; background: " + hexOf(colour::white) + "; }"
                       "QHeaderView::section { background: " + hexOf(colour::page) + "; border: none; padding: 6px; font-weight: 600;"
                       " color: " + hexOf(status::slate) + "; }");
  view_->setMinimumHeight(240);
  column->addWidget(view_, 1);
  // Scrolling brings up rows that have no buttons yet.
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, &QueueTable::placeActionCells);

  connect(search_, &QLineEdit::textChanged, this, &QueueTable::rebuild);
  setDepartment(options_.department);
  rebuild();
}

// Refills the chooser from the model's current departments and records the choice, without loading
// rows: that is left to the caller.
void QueueTable::setDepartment(const std::optional<std::string>& department) {
  options_.department = department;
  department_->clear();
  department_->addItem("All departments", QString());
  for (const QueueDepartment& d : model_.departments()) department_->addItem(qs(d.name), qs(d.code));
  // findData gives -1 for a code not in the list, and the max below turns that into index 0, the
  // first entry.
  const int at = department ? department_->findData(qs(*department)) : 0;
  department_->setCurrentIndex(std::max(0, at));
}

// shown_ points into rows_, so replacing the rows has to end in rebuild, which points it at the
// new ones.
void QueueTable::setRows(std::vector<QueueRow> rows) {
  rows_ = std::move(rows);
  if (options_.unpaid) {
    std::vector<std::string> visitIds;
    // Asks about every row, not just those on show, so that changing the tab or the search needs
    // no new question.
    for (const QueueRow& r : rows_) visitIds.push_back(r.entry.visitId);
    // Until an answer comes the set on show stays.
    if (auto answer = guardedNow(this, [&] { return options_.unpaid(visitIds); })) unpaid_ = std::move(*answer);
  }
  rebuild();
}

// Gives null when the entry has left the queue. The pointer holds only until the next setRows, so
// callers copy the row before opening a dialog.
const QueueRow* QueueTable::rowOf(const std::string& entryId) const {
  for (const QueueRow& r : rows_) {
    if (r.entry.entryId == entryId) return &r;
  }
  return nullptr;
}

// Redoes the whole table from rows_, the tab and the search text. It reads no queue rows from the
// model, so it can run at each keystroke.
void QueueTable::rebuild() {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    const QueueTabInfo& t = queueTabs()[i];
    int count = 0;
    // Counts cover all rows of the tab whatever is typed in the search, so a tab may say 5 while
    // fewer rows are on show.
    for (const QueueRow& r : rows_) count += tabIncludes(t.tab, r.entry.status) ? 1 : 0;
    tabs_[i]->setText(QString("%1 (%2)").arg(t.label).arg(count));
    const bool selected = t.tab == tab_;
    tabs_[i]->setStyleSheet(
        selected ? QString("QPushButton { border: none; border-bottom: 2px solid %1; color: %1; font-weight: 700;"
                           " text-decoration: underline; padding: 6px 10px; }")
                       .arg(hexOf(status::blue))
                 : QString("QPushButton { border: none; color: " + hexOf(status::slate) + "; padding: 6px 10px; }"));
  }

  const std::string search = search_->text().toStdString();
  // No row is given its action cell until its offer is worked out again.
  offers_.clear();
  shown_.clear();
  for (const QueueRow& r : rows_) {
    if (tabIncludes(tab_, r.entry.status) && queueRowMatches(r, search)) shown_.push_back(&r);
  }
  // The view deletes the old row widgets later: nothing may find them by
  // their keys meanwhile.
  for (int row = 0; row < cells_->rowCount(); ++row) {
    if (QWidget* old = view_->indexWidget(cells_->index(row, cAction))) {
      for (QWidget* w : old->findChildren<QWidget*>()) w->setObjectName({});
      old->setObjectName({});
    }
  }
  cells_->removeRows(0, cells_->rowCount());
  const bool none = shown_.empty();
  empty_->setVisible(none);
  view_->setVisible(!none);
  empty_->setText(rows_.empty() ? "Nobody in the queue yet today. Open a visit from a patient's profile, or arrive an "
                                  "appointment, and the ticket appears here."
                                : "No entry matches. Try another name or tab.");
  // Cells and offers are both empty at this point, so there is nothing to measure or to give
  // buttons.
  if (none) return;

  const std::vector<QueueDepartment> departments = model_.departments();
  const Instant now = model_.now();
  // Ages are reckoned on the facility's day, which depends on its settings.
  const auto day = facilityDay(now, model_.host().settings());
  const EffectivePermissions permissions = model_.host().permissions();
  const bool triage = model_.triageEnabled();
  offers_.reserve(shown_.size());
  int line = 0;
  // Both widths are measured afresh from the rows on show, so a long name or wait that is filtered
  // out no longer claims room.
  waitWidth_ = 0;
  taggedNameWidth_ = 0;
  for (const QueueRow* r : shown_) {
    // Counts from 1 over the rows on show, so it follows the filter and is not the row's place in
    // rows_.
    ++line;
    const QueueEntry& e = r->entry;
    // A row can arrive before its patient is on this device. The number, name and age cells each
    // have a form for that, and the row stays usable.
    const std::optional<PatientSummary> patient = summaryOf(r->patient);
    QList<QStandardItem*> items;
    items << cellItem(qs(queuePositionText(*r, line)), std::nullopt, true);
    QString time;
    if (!e.enteredAt.empty()) {
      try {
        time = qs(formatClock(parseTime(e.enteredAt)));
      } catch (const std::exception&) {
        // A time that cannot be read is left out.
      }
    }
    items << cellItem(time);
    items << (patient ? cellItem(qs(patient->hospitalNumber), std::nullopt, true)
                      : cellItem("syncing\u2026", status::slate));
    auto* name = cellItem(patient ? qs(patient->fullName()) : QString("Patient not on this device yet"));
    std::vector<TagSpec> tags;
    // The order matters: the delegate drops tags from the end when room is short, so the priority
    // is the last to go.
    if (e.priority != "standard") {
      tags.push_back(e.priority == "emergency" ? TagSpec{"Emergency", status::red, "queue.priority." + qs(e.entryId)}
                                               : TagSpec{"Urgent", status::amber, "queue.priority." + qs(e.entryId)});
    }
    if (r->cardUnpaid) tags.push_back({"Card not paid", status::amber, "queue.cardUnpaid." + qs(e.entryId)});
    if (unpaid_.contains(e.visitId)) tags.push_back({"Unpaid", status::amber, "queue.unpaid." + qs(e.entryId)});
    // Set even when the list is empty. The role's presence sends the cell to the delegate's own
    // name painting, so names with and without tags look alike.
    name->setData(tagsValue(tags), kTagsRole);
    if (!tags.empty()) {
      taggedNameWidth_ = std::max(taggedNameWidth_, view_->fontMetrics().horizontalAdvance(name->text()) +
                                                         tagsRoom(view_->font(), name->data(kTagsRole).toList()));
    }
    items << name;
    items << cellItem(patient ? qs(ageAndSex(*patient, day)) : QString());
    items << cellItem(r->visit && isVisitType(r->visit->type) ? qs(visitTypeLabel(r->visit->type)) : QString());
    items << cellItem(qs(departmentName(departments, e.departmentCode)));
    const WaitCell wait = queueWaitCell(*r);
    items << cellItem(qs(wait.text), wait.colour);
    // The full text is on hand as a tooltip, on the wait cell just added.
    items.back()->setToolTip(qs(wait.text));
    waitWidth_ = std::max(waitWidth_, view_->fontMetrics().horizontalAdvance(qs(wait.text)) + kCellPadding);
    auto* chip = cellItem(qs(queueStatusLabel(e.status)));
    chip->setData(static_cast<qulonglong>(queueStatusColour(e.status)), kChipRole);
    items << chip;
    // An empty cell that holds the place for the buttons placeActionCells puts over it.
    items << cellItem({});
    items.front()->setData(qs(e.entryId), kEntryRole);
    // The tint goes on all cells of the row, the status and name included, which the delegate
    // fills itself.
    if (e.priority == "emergency") {
      QColor tint = qColour(status::red);
      tint.setAlphaF(0.05);
      for (QStandardItem* item : items) item->setBackground(tint);
    }
    cells_->appendRow(items);
    // One offer for each appended row, in the same order: placeActionCells takes the offer by row
    // number.
    offers_.push_back(queueRowOffer(*r, permissions, triage));
  }
  fitColumns();
  placeActionCells();
}

void QueueTable::placeActionCells() {
  const int rows = cells_->rowCount();
  // While rebuild appends rows, the model is one row ahead of offers_. A scroll signal arriving
  // then stops here and does not pair rows with the wrong offers.
  if (rows == 0 || static_cast<std::size_t>(rows) != offers_.size()) return;
  // The rows in sight and a few on either side: the view shows no other row's
  // widgets, and a queue of hundreds would otherwise build hundreds of them.
  const int first = view_->rowAt(0);
  // rowAt gives -1 where no row lies. With 3 rows in a tall view the bottom edge meets none, so
  // the last row, 2, is taken instead.
  const int last = view_->rowAt(view_->viewport()->height() - 1);
  const int from = std::max(0, (first < 0 ? 0 : first) - kActionRowsAround);
  const int to = std::min(rows - 1, (last < 0 ? rows - 1 : last) + kActionRowsAround);
  for (int row = from; row <= to; ++row) {
    const QModelIndex at = cells_->index(row, cAction);
    // A cell already built is kept, so repeated calls while scrolling add only what is lacking.
    if (view_->indexWidget(at)) continue;
    view_->setIndexWidget(at, actionCell(*shown_[static_cast<std::size_t>(row)], offers_[static_cast<std::size_t>(row)]));
  }
}

// Builds one row's buttons from its offer. The widget is returned without a parent, and
// setIndexWidget hands it to the view. Handlers capture ids by value because the row reference may
// not outlive the next reload.
QWidget* QueueTable::actionCell(const QueueRow& row, const QueueRowOffer& offer) {
  const std::string id = row.entry.entryId;
  auto* cell = new QWidget;
  cell->setObjectName(qs("queue.row." + id));
  auto* line = new QHBoxLayout(cell);
  line->setContentsMargins(4, 4, 4, 4);
  line->setSpacing(4);
  const QString compact = "padding: 4px 8px; font-size: 12px;";
  if (offer.view) {
    QPushButton* view = button(ButtonKind::text, "View", qs("queue.view." + id));
    view->setStyleSheet(view->styleSheet() + "QPushButton { " + compact + " }");
    const std::string patientId = row.entry.patientId;
    connect(view, &QPushButton::clicked, this, [this, patientId] {
      if (options_.openPatient) options_.openPatient(patientId);
    });
    line->addWidget(view);
  }
  if (offer.send) {
    auto* send = new QPushButton("Send");
    send->setObjectName(qs("queue.send." + id));
    send->setCursor(Qt::PointingHandCursor);
    send->setStyleSheet(QString("QPushButton { background: %1; color: " + hexOf(colour::white) + "; border: none; border-radius: 6px; %2 "
                                "font-weight: 600; }")
                            .arg(hexOf(status::green), compact));
    connect(send, &QPushButton::clicked, this, [this, id] { sendOn(id); });
    line->addWidget(send);
  }
  auto* more = new QPushButton("More");
  more->setObjectName(qs("queue.menu." + id));
  more->setStyleSheet("QPushButton { border: 1px solid " + hexOf(colour::fieldBorder) + "; border-radius: 6px; " + compact +
                      " padding-right: 18px; }");
  // Owned by the button, so the menu and its actions go when the row's cell is deleted.
  auto* menu = new QMenu(more);
  for (const QueueAction& a : offer.menu) {
    QAction* action = menu->addAction(qs(a.label));
    action->setObjectName(qs("queue.action." + a.value));
    // The value, not the label, is what runMenu compares, so labels can change freely while values
    // must match its branches.
    const std::string value = a.value;
    connect(action, &QAction::triggered, this, [this, id, value] { runMenu(id, value); });
  }
  more->setMenu(menu);
  line->addWidget(more);
  line->addStretch(1);
  return cell;
}

// Shares out the viewport's width. With starting widths totalling 882 and a name minimum of 316,
// 1198 is needed. For a room of 1000, time goes (1128), then type (1018), then age and sex (948);
// the 52 left over go to the name, making it 368.
void QueueTable::fitColumns() {
  int widths[kColumns];
  std::copy(std::begin(kWidths), std::end(kWidths), widths);
  // The wait column grows to its longest text on show.
  widths[cWait] = std::max(widths[cWait], waitWidth_);
  // No header runs on into the next: "Age / Sex" is wider than its ages.
  const auto* header = static_cast<const QueueHeader*>(view_->horizontalHeader());
  for (int c = 0; c < kColumns; ++c) {
    if (c != cName) widths[c] = std::max(widths[c], header->textWidth(c));
  }
  const int room = view_->viewport()->width();
  // The lesser columns give way before a name with tags is cut, as far as
  // the room goes with them all gone: beyond that the name is cut down to
  // half its cell, and a tag that still does not fit is not shown.
  int kept = 0;
  for (int c = 0; c < kColumns; ++c) {
    const bool givesWay = std::find(std::begin(kGivingWay), std::end(kGivingWay), c) != std::end(kGivingWay);
    // What stays with all lesser columns hidden: 36 + 118 + 92 + 176 = 422 at the starting widths.
    // A tagged name can claim no more than the room beyond that, unless kNameMinimum is larger.
    if (c != cName && !givesWay) kept += widths[c];
  }
  const int nameMinimum =
      std::max(kNameMinimum, std::min(taggedNameWidth_ + kCellPadding, room - kept));
  int needed = nameMinimum;
  for (int c = 0; c < kColumns; ++c) needed += widths[c];
  std::vector<int> hidden;
  // Columns go strictly in the listed order and the loop stops as soon as the rest fit, even if
  // hiding a later one alone would have done.
  for (int c : kGivingWay) {
    if (needed <= room) break;
    needed -= widths[c];
    hidden.push_back(c);
  }
  if (needed > room) {
    needed -= widths[kLastToGo];
    hidden.push_back(kLastToGo);
  }
  // Narrower than its narrowest name the table scrolls sideways.
  const int nameCut = std::clamp(needed - room, 0, nameMinimum - kNameNarrowest);
  needed -= nameCut;
  hidden_ = hidden;
  for (int c = 0; c < kColumns; ++c) {
    const bool hide = std::find(hidden.begin(), hidden.end(), c) != hidden.end();
    view_->setColumnHidden(c, hide);
    // Spare room and a cut exclude each other, so the name is either widened or narrowed here,
    // never both.
    if (!hide) view_->setColumnWidth(c, c == cName ? nameMinimum - nameCut + std::max(0, room - needed) : widths[c]);
  }
}

// A new width needs a new share-out, and a new height may uncover rows without buttons. The event
// is passed on, as the view needs it too.
bool QueueTable::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() && event->type() == QEvent::Resize) {
    fitColumns();
    placeActionCells();
  }
  return QWidget::eventFilter(watched, event);
}

void QueueTable::afterward() {
  if (options_.refresh) options_.refresh();
}

// Runs one write, reports its failure if any, and refreshes in both cases, so the rows follow the
// model even when the write was refused. The table may be gone once the call returns, so alive is
// tested before it is touched.
void QueueTable::run(const std::function<void()>& call) {
  QPointer<QueueTable> alive(this);
  const std::optional<QString> failure = attemptWrite(call);
  if (!alive) return;
  if (failure) Snackbar::show(this, *failure);
  afterward();
}

// Carries out the menu entry named by value. An entry no longer in the queue, a value without a
// branch, or a visit action on a row without a visit does nothing.
void QueueTable::runMenu(const std::string& entryId, const std::string& value) {
  const QueueRow* found = rowOf(entryId);
  if (!found) return;
  // Copied, since a reload while a dialog is open replaces rows_ and would leave the pointer
  // dangling.
  const QueueRow row = *found;
  const QString name = qs(queueRowName(row));
  QPointer<QueueTable> alive(this);
  if (value == "call") {
    askText(
        this, "Call", "Room (optional)", "Call " + name,
        [this, alive, entryId](const std::optional<QString>& room) {
          // No value means there is no answer, and nothing is written. An empty text is an answer:
          // the patient is called without a room.
          if (!room || !alive) return;
          run([&] { model_.call(entryId, room->isEmpty() ? std::nullopt : std::optional(room->toStdString())); });
        },
        false);
  } else if (value == "in_room") {
    run([&] { model_.inRoom(entryId); });
  } else if (value == "done") {
    run([&] { model_.done(entryId); });
  } else if (value == "left") {
    askText(this, "Record", "Reason (required)", "Patient left",
            [this, alive, entryId](const std::optional<QString>& reason) {
              if (!reason || !alive) return;
              run([&] { model_.left(entryId, reason->toStdString()); });
            });
  } else if (value == "triage" && row.visit) {
    // Stays empty when there is no patient summary or no age can be told from it.
    std::optional<std::int64_t> age;
    if (const std::optional<PatientSummary> p = summaryOf(row.patient)) {
      if (auto years = p->ageAt(facilityDay(model_.now(), model_.host().settings()))) age = *years;
    }
    // The dialog is given the model and reports whether it recorded anything, so a refresh is all
    // that remains and run is not used.
    showTriageDialog(this, model_, age, name, row.visit->visitId, [this, alive](bool recorded) {
      if (recorded && alive) afterward();
    });
  } else if (value == "cancel_visit" && row.visit) {
    // Kept by value for the answer's handler, as the local row ends with this function.
    const std::string visitId = row.visit->visitId;
    askText(this, "Cancel visit", "Reason (required)", "Cancel this visit",
            [this, alive, visitId](const std::optional<QString>& reason) {
              if (!reason || !alive) return;
              run([&] { model_.cancelVisit(visitId, reason->toStdString()); });
            });
  } else if (value == "history") {
    showHistory(row);
  }
}

// Asks for a department, moves the entry there, then prints a ticket if this device is set to. All
// of it after the dialog happens inside run, so the queue is refreshed at the end.
void QueueTable::sendOn(const std::string& entryId) {
  const QueueRow* found = rowOf(entryId);
  if (!found) return;
  const QueueRow row = *found;
  QPointer<QueueTable> alive(this);
  showSendDialog(
      this, model_, qs(queueRowName(row)),
      [this, alive, entryId](const std::optional<std::string>& code) {
        if (!code || !alive) return;
        run([&] {
          // If this throws, the message and the ticket below are skipped and run deals with the
          // failure.
          const TransferredEntry moved = model_.sendTo(entryId, *code);
          if (!alive) return;
          Snackbar::show(this, qs(sentOnText(departmentName(model_.departments(), *code), moved)));
          QueuePrinting* printing = options_.printing;
          if (!printing) return;
          // The transfer stands whatever the printer does.
          try {
            // The ticket is for the entry the transfer created, not for entryId, which names the
            // one sent on.
            if (printing->ticketOnSend() && printing->hasReceiptPrinter()) printing->printQueueTicket(moved.newEntryId);
          } catch (const std::exception& e) {
            // Caught here, inside the write, so that a printing error is shown as such and does
            // not reach run as a failed transfer.
            if (alive) Snackbar::show(this, qs(std::string("The ticket did not print: ") + e.what()));
          }
        });
      },
      row.entry.departmentCode);
}

// Reads the entry's history and shows it in a dialog. A failed read puts its text in a snackbar
// and opens no dialog; nothing is written, so no refresh follows.
void QueueTable::showHistory(const QueueRow& row) {
  const std::optional<DrillDown> drill = guardedNow(
      this, [&] { return model_.drillHistory("Queue entry " + row.entry.ticketNumber, "queue", row.entry.entryId); },
      [this](const QString& text) { Snackbar::show(this, text); });
  if (!drill) return;
  showDrillDialog(this, *drill, "queue.history");
}

}  // namespace morvanta::reception
