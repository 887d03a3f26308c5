/*
 * Draws the pharmacy's main page (a header, four figures, a row of tabs and the tab in use) from
 * copies of the model's data held in the widget. reload() reads into locals, stores them together
 * and ends in redraw(), which empties the page and builds it again from those copies. The timer,
 * the model's change notice, the tab, filter and store choices and finished dialogs all lead to
 * reload(). The long tables outlive a rebuild on a hidden shelf, while the other widgets are made
 * anew, so their handlers carry copies of the rows they act on.
 */
#include "features/pharmacy/pharmacy_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <string_view>

#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "core/format.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_page.h"
#include "features/billing/billing_rules.h"
#include "features/pharmacy/count_page.h"
#include "features/pharmacy/pharmacy_dialogs.h"
#include "features/pharmacy/pharmacy_rules.h"
#include "features/pharmacy/pharmacy_table.h"
#include "features/pharmacy/pharmacy_widgets.h"
#include "features/pharmacy/stock_dialogs.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/figure_card.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline pharmacy {
namespace {

constexpr const char* kPrescriptionView = "pharmacy.prescription.view";
constexpr const char* kStockView = "pharmacy.stock.view";
// Marks two kinds of row: a prescription whose allergy warning was overridden, and a drug with
// expired stock on hand.
constexpr Argb kRowTint = colour::redTint;  // the red at 4 % over white
// The most a drug's label claims of the stock table: with every lesser column
// given way, three stores still fit a 1000-pixel window.
constexpr int kStockNameRoom = 190;
constexpr int kStoreColumn = 72;

QLabel* screenCell(const QString& text, const QString& style = {}) {
  QLabel* l = plainLabel(text);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
}

QLabel* rightCell(const QString& text, const QString& style = {}) {
  QLabel* l = screenCell(text, style);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

// Puts several widgets under each other in one table cell. The box becomes their parent through
// its layout, so the caller hands over the widgets and keeps only the box.
QWidget* stacked(std::vector<QWidget*> parts) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  for (QWidget* w : parts) {
    // A pill keeps its own width; a line takes the column's.
    if (qobject_cast<Pill*>(w)) {
      column->addWidget(w, 0, Qt::AlignLeft);
    } else {
      column->addWidget(w);
    }
  }
  return box;
}

// One line of a cell, cut with "…" to the column's width.
ElidedLabel* cutLine(const QString& text, const QString& style = {}) {
  auto* l = new ElidedLabel(text);
  l->setToolTip(text);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
}

// Names the line and hands the same pointer back, so that a row can be built, named and pushed in
// one expression.
QWidget* keyed(QWidget* line, const std::string& key) {
  line->setObjectName(qs(key));
  return line;
}

// Gives an empty string both for an absent id and for an id the map does not know, so a cell stays
// blank in either case.
std::string nameIn(const std::map<std::string, std::string>& names, const std::optional<std::string>& id) {
  if (!id) return {};
  const auto found = names.find(*id);
  return found == names.end() ? std::string() : found->second;
}

// The stretch after the pill takes up the spare width of the column. Without it the layout would
// widen the pill to fill the cell.
QWidget* pillCell(const QString& text, Argb colour, Icon icon = {}) {
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new Pill(text, colour, icon));
  row->addStretch(1);
  return holder;
}

PharmacyCell moneyLine(std::int64_t kobo) {
  return PharmacyCell{.lines = {{.text = qs(formatNaira(kobo)), .mono = true}}, .right = true};
}

QPushButton* textButton(const QString& label, const std::string& key) {
  return button(ButtonKind::text, label, qs(key));
}

}  // namespace

// A member with neither view permission gets only the refusal. The early return then leaves the
// timer stopped, the model's notice unconnected and column_ unset, which is why reload() tests
// refused_ and redraw() and resizeEvent() test column_. Otherwise the page is drawn once without
// data, and the first read is put off so that the window appears before the model is asked.
PharmacyScreen::PharmacyScreen(EngineShellModel& shell, EnginePharmacyModel& model,
                               std::function<void(const std::string&)> openPatient, PharmacyTab tab, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), openPatient_(std::move(openPatient)), tab_(tab) {
  setObjectName("pharmacy");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  timer_ = new QTimer(this);
  timer_->setInterval(kReloadMs);
  reloadOn(timer_, &QTimer::timeout, this, &PharmacyScreen::reload);
  if (!allows(kPrescriptionView) && !allows(kStockView)) {
    refused_ = true;
    auto* refused = new PermissionRefused(kPrescriptionView, model_.host().permissions(), "open the Pharmacy module.");
    refused->setObjectName("pharmacy.refused");
    outer->addWidget(refused);
    return;
  }
  // The shell asks for the first tab; a member who may not see it (a store
  // keeper has no prescriptions) opens on the first tab they have.
  tab_ = offeredOr(tab_);
  stack_ = new QStackedWidget;
  outer->addWidget(stack_);
  page_ = new QWidget;
  auto* pageLayout = new QVBoxLayout(page_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(pageLayout);
  stack_->addWidget(page_);
  // The long lists live through every redraw; between them they wait here.
  shelf_ = new QWidget(this);
  shelf_->hide();
  // The column order is a contract with dispenseTab(), which fills eight cells for each row by
  // position. The table starts on the shelf and moves into the page only when there are
  // prescriptions to list.
  queueTable_ = new PharmacyTable({{"Prescribed", 62},
                                   {"Patient", 140},
                                   {"Prescription", std::nullopt},
                                   {"Priced", 120},
                                   {"Amount", 90, true},
                                   {"Payment", 116},
                                   {"Status", 90},
                                   {"Action", 100}},
                                  76, "pharmacy.queue.table", shelf_);
  // The time, the pricing and the amount give way before the patient and the action.
  queueTable_->setGivingWay({0, 3, 4, 6}, 120);
  queueTable_->setRestRoom(172);
  reloadOn(&model_, &EnginePharmacyModel::changed, this, &PharmacyScreen::reloadSoon);
  timer_->start();
  // No read has been made yet, so this draws the header, the staleness banner and the progress
  // indicator only.
  redraw();
  // The first reads in turns of their own, once the frame is on screen.
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Pharmacy"));
    reloadSoon();
  });
}

bool PharmacyScreen::allows(const char* key) const { return model_.host().permissions().allows(key); }

// Only the figures depend on the width, and only on which side of one limit it lies, so dragging
// the window rebuilds the page just when that limit is crossed. The limit here must stay equal to
// the one figures() passes to figureStrip(), or the strip would keep its old form until the next
// reload.
void PharmacyScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int width = event->size().width();
  const bool crossed = (width > kWideFrom + 48) != (width_ > kWideFrom + 48);
  width_ = width;
  // The frame shown before the first read is the same at every width.
  if (crossed && column_ && !loading_) redraw();
}

// Reads everything into locals first and assigns the members only after the last read. A read that
// throws halfway therefore leaves the old set whole, and the page does not mix new stock with old
// alerts. The reads run in this call, so code after reload() can use the new members at once, as
// startCount() does.
void PharmacyScreen::reload() {
  guardedReload(this, [&] {
    if (refused_) return;
    ++reloads_;
    // The screen can be gone by the time the reads return, and this lambda would then write into a
    // dead object. The pointer turns null in that case, and it is tested before the members are
    // touched and again before drawing.
    QPointer<PharmacyScreen> alive(this);
    bool first = false;
    // A read that fails leaves what is shown; the next reload tries again.
    guardedNow(this, [&] {
      std::vector<Store> stores = model_.stores();
      std::map<std::string, CatalogDrug> drugs;
      // The key is copied from the drug before the drug itself is moved into the map, since a pair
      // builds its first member before its second.
      for (CatalogDrug& d : model_.drugs()) drugs.emplace(d.drugId, std::move(d));
      // What a turn before read, else read now.
      std::optional<PharmacyAlerts> fresh = std::move(freshAlerts_);
      // Moving out of an optional leaves it engaged with an emptied value. The reset makes the
      // next reload read the alerts again unless reloadSoon() has put new ones here.
      freshAlerts_.reset();
      PharmacyAlerts alerts = fresh ? std::move(*fresh) : model_.alerts();
      // A tab's own list is read while it is shown; the others keep what they had.
      std::vector<PrescriptionItem> queue = !allows(kPrescriptionView)    ? std::vector<PrescriptionItem>{}
                                            : tab_ == PharmacyTab::dispense ? model_.queue(filter_)
                                                                            : queue_;
      std::vector<StockLevel> levels = !allows(kStockView)             ? std::vector<StockLevel>{}
                                       : tab_ == PharmacyTab::stock ? model_.stockLevels(store_)
                                                                    : levels_;
      // Read on every tab, not just on Counts, as startCount() looks for its new count in this
      // list right after a reload.
      std::vector<StockCount> counts = model_.counts();
      std::vector<Dispense> history = tab_ == PharmacyTab::history ? model_.dispensingHistory() : history_;
      std::vector<StockDocument> documents = tab_ == PharmacyTab::history ? model_.documents() : documents_;
      std::map<std::string, std::string> staff = model_.staffNames();
      std::map<std::string, std::string> names = patientNames_;
      // The shown rows' patients not yet named, each once, named in one read.
      std::vector<std::string> unnamed;
      // The views point at the ids inside history, which is neither changed nor moved while the
      // set is in use. A set of views into unnamed would break as that vector grows.
      std::set<std::string_view> asked;
      for (std::size_t i = 0; i < history.size() && i < kHistoryShown; ++i) {
        const std::string& id = history[i].patientId;
        // An id is taken when it has no name yet and insert() reports it as new. With rows for A,
        // B, A and B already named, unnamed ends up holding A once.
        if (!names.contains(id) && asked.insert(id).second) unnamed.push_back(id);
      }
      // Names are kept from one reload to the next, so a history with no new patients costs no
      // lookup at all.
      if (!unnamed.empty()) {
        std::vector<std::string> found = model_.patientNames(unnamed);
        nameLookups_ += static_cast<int>(unnamed.size());
        // Names are matched to ids by position, so patientNames() has to answer with one entry for
        // each id, in the order asked.
        for (std::size_t i = 0; i < unnamed.size(); ++i) names.emplace(std::move(unnamed[i]), std::move(found[i]));
      }
      // The last point at which this can stop without a trace: below it there are only moves, so
      // the members change together.
      if (!alive) return;
      stores_ = std::move(stores);
      drugs_ = std::move(drugs);
      alerts_ = std::move(alerts);
      queue_ = std::move(queue);
      levels_ = std::move(levels);
      counts_ = std::move(counts);
      history_ = std::move(history);
      documents_ = std::move(documents);
      staffNames_ = std::move(staff);
      patientNames_ = std::move(names);
      // Stays false when a read fails. A failed first read then goes straight to redraw(), which
      // still finds loading_ set and shows the progress indicator until a later reload succeeds.
      first = loading_;
    });
    if (!alive) return;
    if (!first) return redraw();
    // The first page has a turn of the loop of its own, after its reads'.
    QTimer::singleShot(0, this, [this] {
      // Two reloads may finish before this turn comes, and each queues a first drawing. The second
      // finds loading_ already cleared and has nothing left to do.
      if (!loading_) return;
      loading_ = false;
      guardedReload(this, [this] { redraw(); });
    });
  });
}

// Spreads one reload over two turns of the event loop, so that painting and input get a chance
// between the alerts and the other reads. It hands the alerts to reload() through freshAlerts_. If
// reading them fails, that stays as it was and reload() asks the model itself when it finds
// nothing there.
void PharmacyScreen::reloadSoon() {
  // The notices of one sync pass come in a burst: one reload answers them all.
  if (reloadPending_) return;
  reloadPending_ = true;
  // The alerts are the longest read: they have a turn of the loop to
  // themselves, and the rest of the reload comes in the next.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the read, not after it: a change announced while the alerts are being read
    // then queues a reload of its own and is not lost.
    reloadPending_ = false;
    QPointer<PharmacyScreen> alive(this);
    guardedReload(this, [&] {
      if (refused_) return;
      guardedNow(this, [&] {
        PharmacyAlerts alerts = model_.alerts();
        // The result is held in a local until the screen is known to exist, as freshAlerts_ is a
        // member of it.
        if (alive) freshAlerts_ = std::move(alerts);
      });
    });
    if (!alive) return;
    // Naming this as the context object lets Qt drop the call if the screen is destroyed before
    // the turn comes.
    QTimer::singleShot(0, this, [this] { guardedReload(this, [this] { reload(); }); });
  });
}

// Must read and not only redraw, because the lists of the hidden tabs are left as they were at
// their last reading. A tab that is not on offer is replaced by the first one that is.
void PharmacyScreen::setTab(PharmacyTab tab) {
  tab_ = offeredOr(tab);
  reload();
}

// An empty filter stands for "open", the prescriptions still to hand over, so filter_ keeps a
// value that the segmented control and the model's queue can both use.
void PharmacyScreen::setFilter(const std::string& filter) {
  filter_ = filter.empty() ? "open" : filter;
  reload();
}

// No id means all stores. The choice narrows both what is read from the model and which store
// columns stockTab() shows.
void PharmacyScreen::setStore(const std::optional<std::string>& storeId) {
  store_ = storeId;
  reload();
}

// Rebuilds the whole page from the members without reading the main lists again. The order
// matters: the kept tables go to the shelf, the layout is emptied, the new widgets go in, and the
// place is restored last, when the page has its content back.
void PharmacyScreen::redraw() {
  if (!column_) return;
  const KeptPlace place(page_);
  for (PharmacyTable* table : {queueTable_, stockTable_}) {
    // Moved out before clearLayout(), which would otherwise take the tables away with the tab
    // around them. Changing a widget's parent also hides it in Qt, so the tabs call show() when
    // they take a table back. stockTable_ is null until the stock tab has first had rows to show.
    if (table) table->setParent(shelf_);
  }
  for (const auto& [key, table] : alertTables_) table->setParent(shelf_);
  clearLayout(column_);
  column_->addWidget(header());
  column_->addWidget(new StalenessBanner(model_.host().staleness(), false));
  if (loading_) {
    // The figures and the tabs' lists come with the first read.
    column_->addWidget(progressIndicator("pharmacy.progress"));
  } else {
    column_->addWidget(figures());
    column_->addWidget(tabs(), 0, Qt::AlignLeft);
    switch (tab_) {
      case PharmacyTab::dispense: column_->addWidget(dispenseTab()); break;
      case PharmacyTab::stock: column_->addWidget(stockTab()); break;
      case PharmacyTab::alerts: column_->addWidget(alertsTab()); break;
      case PharmacyTab::counts: column_->addWidget(countsTab()); break;
      case PharmacyTab::history: column_->addWidget(historyTab()); break;
    }
  }
  // Takes up the height left under a short tab, so that the panels stay at the top and are not
  // stretched.
  column_->addStretch(1);
  place.restore();
}

// Makes the closing step shared by the dialogs opened from this screen: on success a short message
// and a reload, on anything else nothing. It holds a guarded pointer because a dialog may report
// back after the screen is gone.
std::function<void(bool)> PharmacyScreen::afterDialog(const QString& done) {
  QPointer<PharmacyScreen> self(this);
  return [self, done](bool did) {
    if (!self || !did) return;
    Snackbar::show(self, done);
    self->reload();
  };
}

QWidget* PharmacyScreen::header() {
  std::vector<QWidget*> actions;
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "pharmacy.refresh");
  connect(refresh, &QPushButton::clicked, this, &PharmacyScreen::reload);
  actions.push_back(refresh);
  // Moving stock between stores needs the same permission as receiving it. The batches dialog
  // applies the same rule to its own move button.
  if (allows("pharmacy.stock.receive")) {
    QPushButton* move = button(ButtonKind::outlined, "Move stock", "pharmacy.transfer");
    connect(move, &QPushButton::clicked, this,
            [this] { showTransferDialog(this, model_, afterDialog("Stock moved.")); });
    QPushButton* receive = button(ButtonKind::filled, "Receive a delivery", "pharmacy.receive");
    connect(receive, &QPushButton::clicked, this,
            [this] { showReceiveDialog(this, model_, afterDialog("Delivery received into stock.")); });
    actions.push_back(move);
    actions.push_back(receive);
  }
  auto* h = new ScreenHeader("Pharmacy", "Prescriptions to hand over, the stock of every store, and what needs attention.",
                             actions);
  h->setObjectName("pharmacy.header");
  return h;
}

// Builds the four cards from alerts_, which is refreshed on every reload whatever the tab, so the
// figures stay current while a tab's list may be older. A card for a problem turns green when its
// list is empty.
QWidget* PharmacyScreen::figures() {
  const bool stockView = allows(kStockView);
  const auto toAlerts = [this, stockView] {
    // A tap changes the tab without reading anything again.
    if (!stockView) return;
    tab_ = PharmacyTab::alerts;
    // redraw() removes the card that was pressed, so it waits until the card's own handler has
    // returned.
    QTimer::singleShot(0, this, &PharmacyScreen::redraw);
  };
  const auto count = [](std::size_t n) { return QString::number(static_cast<qulonglong>(n)); };
  std::vector<FigureCard*> shown{
      new FigureCard("Prescriptions waiting", QString::number(alerts_.waitingPrescriptions), Icon::text("\u211E"),
                         status::blue,
                         [this] {
                           // Someone who may see stock but not prescriptions has no tab for this
                           // figure and lands on their first tab instead.
                           tab_ = offeredOr(PharmacyTab::dispense);
                           QTimer::singleShot(0, this, &PharmacyScreen::redraw);
                         },
                         "pharmacy.figure.toDispense"),
      new FigureCard("At or below reorder level", count(alerts_.lowStock.size()), Icon::of(Mark::info),
                         alerts_.lowStock.empty() ? status::green : status::amber, toAlerts, "pharmacy.figure.low"),
      new FigureCard("Batches expiring in 90 days", count(alerts_.expiring.size()), Icon::of(Mark::clock),
                         alerts_.expiring.empty() ? status::green : status::amber, toAlerts,
                         "pharmacy.figure.expiring"),
      new FigureCard("Expired, still on a shelf", count(alerts_.expired.size()), Icon::of(Mark::errorOutline),
                         alerts_.expired.empty() ? status::green : status::red, toAlerts, "pharmacy.figure.expired"),
  };
  return figureStrip(shown, width_ > kWideFrom + 48, "pharmacy.figures");
}

// The one place that decides which tabs a member has and in what order. The first entry doubles as
// the fallback of offeredOr(), so changing the order also changes where a member lands. History is
// added without a test, so the list is never empty.
std::vector<std::pair<PharmacyTab, QString>> PharmacyScreen::offeredTabs() const {
  std::vector<std::pair<PharmacyTab, QString>> offered;
  if (allows(kPrescriptionView)) offered.emplace_back(PharmacyTab::dispense, "To dispense");
  if (allows(kStockView)) {
    offered.emplace_back(PharmacyTab::stock, "Stock");
    offered.emplace_back(PharmacyTab::alerts, "Expiry and reorder");
  }
  if (allows("pharmacy.count.perform") || allows("pharmacy.count.approve")) {
    offered.emplace_back(PharmacyTab::counts, "Counts");
  }
  offered.emplace_back(PharmacyTab::history, "History");
  return offered;
}

// Keeps a tab that is offered and otherwise gives the first one. A member holding only the stock
// view who asks for the prescriptions gets Stock.
PharmacyTab PharmacyScreen::offeredOr(PharmacyTab tab) const {
  const auto offered = offeredTabs();
  for (const auto& [t, label] : offered) {
    if (t == tab) return tab;
  }
  // front() needs a list with at least one entry, which the unconditional History tab provides.
  return offered.front().first;
}

QWidget* PharmacyScreen::tabs() {
  // The names stand in the order of the enum's values, since a tab's number picks its name here
  // and the position found below is cast back to a tab. A new tab needs its name at the matching
  // place and a higher bound in the loop.
  static const char* kNames[] = {"dispense", "stock", "alerts", "counts", "history"};
  std::vector<std::pair<std::string, QString>> offered;
  for (const auto& [t, label] : offeredTabs()) offered.emplace_back(kNames[static_cast<int>(t)], label);
  auto* control = new SegmentedControl(offered);
  control->setObjectName("pharmacy.tabs");
  control->setValue(kNames[static_cast<int>(tab_)]);
  connect(control, &SegmentedControl::changed, this, [this](const std::string& v) {
    for (int i = 0; i < 5; ++i) {
      // setTab() rebuilds the page, this control included, so it runs in the next turn and not
      // inside the control's signal.
      if (v == kNames[i]) QTimer::singleShot(0, this, [this, i] { setTab(static_cast<PharmacyTab>(i)); });
    }
  });
  return control;
}

// The caller chooses the words for a drug that is not in the catalogue just read: the alerts pass
// an empty string, the history a phrase that reads well in a row.
std::string PharmacyScreen::drugLabelOf(const std::string& drugId, const std::string& missing) const {
  const auto found = drugs_.find(drugId);
  return found == drugs_.end() ? missing : ControlPlane::drugLabel(found->second);
}

// A button with an eliding label inside it, because a plain button's text would not be cut with
// "…" to a narrow column.
QWidget* PharmacyScreen::patientLink(const std::string& patientId, const std::string& name, const QString& key) {
  auto* link = new QPushButton;
  link->setObjectName(key);
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setStyleSheet("QPushButton { text-align: left; border: none; padding: 0; }");
  auto* inside = new QHBoxLayout(link);
  inside->setContentsMargins(0, 0, 0, 0);
  auto* text = new ElidedLabel(qs(name));
  text->setObjectName("pharmacy.patientName");
  text->setStyleSheet("font-weight: 700; color: " + hexOf(colour::ink) + ";");
  // Lets the press through to the button below. Otherwise the label would lie over the button and
  // catch the mouse.
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  inside->addWidget(text);
  // A push button takes its size hint from its own text, which is empty here, and not from the
  // layout inside it, so the height is set by hand.
  link->setMinimumHeight(20);
  connect(link, &QPushButton::clicked, this, [this, patientId] {
    if (openPatient_) openPatient_(patientId);
  });
  return link;
}

// Turns queue_ into rows of the kept table. The table enters the page only when there is something
// to list; with an empty queue it stays on the shelf and a line of text takes its place. The
// filter sits in the panel's header, so it can be changed even when its result is empty.
QWidget* PharmacyScreen::dispenseTab() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* filter = new SegmentedControl({{"open", "Still to hand over"}, {"today", "Prescribed today"}, {"all", "Everything"}});
  filter->setObjectName("pharmacy.filter");
  filter->setValue(filter_);
  connect(filter, &SegmentedControl::changed, this,
          [this](const std::string& v) { QTimer::singleShot(0, this, [this, v] { setFilter(v); }); });
  if (queue_.empty()) {
    column->addWidget(mutedText("Nothing waiting. A prescription appears here as soon as the doctor writes it and the "
                                "machines sync.",
                                "pharmacy.empty"));
  } else {
    column->addWidget(queueTable_);
    // Coming from the shelf leaves the table hidden, so it has to be shown again.
    queueTable_->show();
    const bool mayDispense = allows("pharmacy.dispense");
    std::vector<PharmacyRow> rows;
    rows.reserve(queue_.size());
    for (const PrescriptionItem& item : queue_) {
      const Prescription& p = item.prescription;
      // The prescription's id identifies the row; the tint is set only when an allergy warning was
      // overridden, and a tag in the prescription cell says so in words.
      PharmacyRow row{p.prescriptionId, p.allergyOverride ? std::optional<Argb>(kRowTint) : std::nullopt, {}};
      PharmacyCell who{.lines = {{.text = qs(item.patientName), .bold = true}}};
      if (item.hospitalNumber) who.lines.push_back({.text = qs(*item.hospitalNumber), .pixelSize = 12, .mono = true});
      // Copied for the closure: the row outlives this loop, and the next reload replaces queue_
      // and the item with it.
      const std::string patientId = p.patientId;
      who.open = [this, patientId] {
        if (openPatient_) openPatient_(patientId);
      };
      PharmacyCell what{.lines = {{.text = qs(p.drug), .bold = true}}};
      const std::string detail = prescriptionDetail(item);
      if (!detail.empty()) what.lines.push_back({.text = qs(detail), .colour = status::slate, .pixelSize = 12});
      if (p.allergyOverride) what.tags.push_back({"Allergy override", status::red});
      // A prescription without a priced drug shows a dash. With one, the label is followed by the
      // quantities: 20 priced and 5 handed over ends in "× 20 · 5 given", while nothing handed
      // over leaves the last part out.
      std::string priced = "\u2014";
      if (item.pricedDrug) {
        priced = ControlPlane::drugLabel(*item.pricedDrug) + " \u00D7 " + std::to_string(p.pricedQuantity.value_or(0));
        if (p.dispensedQuantity >= 1) priced += " \u00B7 " + std::to_string(p.dispensedQuantity) + " given";
      }
      PharmacyCell actions;
      // What may still be done depends on how far the prescription has come. Not yet priced: Price
      // only. Priced with none given: Reprice and Dispense. Priced at 20 with 5 given: Dispense
      // only, as the price is fixed once any of it has been handed over. Dispensed or cancelled:
      // nothing.
      if (mayDispense && p.status != "dispensed" && p.status != "cancelled") {
        if (p.dispensedQuantity == 0) {
          // A time that is present but empty counts as not priced. The test for Dispense below
          // follows the same rule, so the two buttons agree.
          const bool repricing = p.pricedAt.has_value() && !p.pricedAt->empty();
          actions.actions.push_back({repricing ? "Reprice" : "Price", repricing ? ButtonKind::text : ButtonKind::tonal,
                                     [this, item] {
                                       showPriceDialog(this, item, model_,
                                                       afterDialog("Priced. The charge is on the patient's bill."));
                                     }});
        }
        if (p.pricedAt && !p.pricedAt->empty()) {
          actions.actions.push_back({"Dispense", ButtonKind::filled, [this, item] {
                                       showDispenseDialog(this, item, model_, model_.host().permissions(),
                                                          afterDialog("Handed over."));
                                     }});
        }
      }
      // One cell for each column, in the order set in the constructor. An amount of zero is left
      // blank and not written as a zero sum.
      row.cells = {PharmacyCell{.lines = {{.text = qs(storedTime(p.prescribedAt, formatClock))}}},
                   std::move(who),
                   std::move(what),
                   PharmacyCell{.lines = {{.text = qs(priced)}}},
                   item.dueKobo != 0 ? moneyLine(item.dueKobo) : PharmacyCell{},
                   PharmacyCell{.tags = {{qs(paymentStateLabel(item.paymentState)), paymentColour(item.paymentState)}}},
                   PharmacyCell{.tags = {{qs(prescriptionStatusLabel(p.status)), prescriptionStatusColour(p.status)}}},
                   std::move(actions)};
      rows.push_back(std::move(row));
    }
    queueTable_->setRows(std::move(rows));
  }
  auto* panel = new Panel("Prescriptions", content, filter);
  panel->setObjectName("pharmacy.queue");
  return panel;
}

// Lists the stock by drug, with one column for each store shown. The worth in the header adds up
// the same rows as the table, so it follows the choice of store. The table is kept while its
// column titles stay the same and replaced when they change.
QWidget* PharmacyScreen::stockTab() {
  std::vector<const StockLevel*> rows;
  for (const StockLevel& l : levels_) {
    // A drug no longer active is listed for as long as its total is not zero, so stock that
    // remains is not lost from sight. An active drug is listed even at zero.
    if (l.total() != 0 || l.drug.active) rows.push_back(&l);
  }
  // Sorted by the label the reader sees. The pointers refer into levels_, which is not changed
  // while the tab is being built.
  std::sort(rows.begin(), rows.end(), [](const StockLevel* a, const StockLevel* b) {
    return ControlPlane::drugLabel(a->drug) < ControlPlane::drugLabel(b->drug);
  });
  std::int64_t worth = 0;
  for (const StockLevel* l : rows) worth = addAmounts(worth, l->valueKobo);

  auto* trailing = new QWidget;
  auto* trailRow = new QHBoxLayout(trailing);
  trailRow->setContentsMargins(0, 0, 0, 0);
  trailRow->addWidget(plainLabel("Worth "));
  trailRow->addWidget(moneyCell(worth, std::nullopt, "pharmacy.stockValue", std::nullopt, 700));
  trailRow->addWidget(plainLabel(" at cost"));
  trailRow->addSpacing(12);
  auto* storeChoice = new QComboBox;
  storeChoice->setObjectName("pharmacy.store");
  storeChoice->addItem("All stores");
  for (const Store& s : stores_) storeChoice->addItem(qs(s.name), qs(s.storeId));
  // findData() gives -1 for a store no longer in the list, and the maximum turns that into 0, the
  // "All stores" entry.
  storeChoice->setCurrentIndex(store_ ? std::max(0, storeChoice->findData(qs(*store_))) : 0);
  // activated is sent for a choice made by the user only, so setting the current index from code
  // just above does not start another reload.
  connect(storeChoice, &QComboBox::activated, this, [this, storeChoice](int index) {
    // Read at once and carried by value, because the box itself may be gone when the next turn
    // runs. "All stores" was added without data, so its variant is invalid and becomes "no store".
    const QVariant id = storeChoice->itemData(index);
    QTimer::singleShot(0, this, [this, id] {
      setStore(id.isValid() ? std::optional<std::string>(id.toString().toStdString()) : std::nullopt);
    });
  });
  trailRow->addWidget(storeChoice);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  if (rows.empty()) {
    column->addWidget(mutedText("No stock yet. Receive a delivery to start the ledger.", "pharmacy.stock.empty"));
  } else {
    std::vector<const Store*> shown;
    for (const Store& s : stores_) {
      if (!store_ || s.storeId == *store_) shown.push_back(&s);
    }
    std::vector<PharmacyColumn> heads{{"Drug", std::nullopt}, {"Unit", 70}};
    // A level is a few digits: a store's column is narrow, its name wrapping
    // under the header, so that four stores leave the drug its room.
    for (const Store* s : shown) heads.push_back({qs(s->name), kStoreColumn, true});
    heads.insert(heads.end(), {{"Total", 70, true}, {"Value", 110, true}, {"Nearest expiry", 190}, {"", 160}});
    QStringList titles;
    // The titles serve as the table's identity, so a store that is added, removed or renamed also
    // leads to a new table.
    for (const PharmacyColumn& c : heads) titles << c.title;
    // The stores shown make the columns: another choice of store, another table.
    if (!stockTable_ || stockTable_->property("titles").toStringList() != titles) {
      // redraw() has put the old table on the shelf, so no layout of the page still holds it. On
      // the first pass the pointer is null, which delete accepts.
      delete stockTable_;
      stockTable_ = new PharmacyTable(heads, 52, "pharmacy.stock.table", shelf_);
      stockTable_->setProperty("titles", titles);
    }
    // Taken once, so that all rows count their days to expiry from the same moment.
    const Instant now = model_.now();
    QFont bold = font();
    // The labels are drawn bold, and measuring them in the normal weight would give too small a
    // width.
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    int widestName = 0;
    std::vector<PharmacyRow> lines;
    lines.reserve(rows.size());
    for (const StockLevel* l : rows) {
      // A long name is cut with "…" to its column, the whole of it in its tooltip.
      const QString name = qs(ControlPlane::drugLabel(l->drug));
      widestName = std::max(widestName, boldMetrics.horizontalAdvance(name));
      PharmacyRow line{l->drug.drugId, l->expiredQuantity > 0 ? std::optional<Argb>(kRowTint) : std::nullopt, {}};
      PharmacyCell drug{.lines = {{.text = name, .bold = true}}};
      // The drug is copied into the closure, since l points into levels_ and the next reload
      // replaces that list.
      drug.open = [this, d = l->drug] { showBatches(d); };
      line.cells = {std::move(drug), PharmacyCell{.lines = {{.text = qs(l->drug.unit)}}}};
      for (const Store* s : shown) {
        const auto held = l->byStore.find(s->storeId);
        // A store missing from the map holds none of the drug. A count below zero is possible and
        // is shown in red.
        const std::int64_t n = held == l->byStore.end() ? 0 : held->second;
        line.cells.push_back(PharmacyCell{
            .lines = {{.text = QString::number(n), .colour = n < 0 ? std::optional<Argb>(status::red) : std::nullopt}},
            .right = true});
      }
      line.cells.push_back(PharmacyCell{.lines = {{.text = QString::number(l->total()), .bold = true}}, .right = true});
      line.cells.push_back(moneyLine(l->valueKobo));
      // Counted from the UTC date, as the stock list always has been.
      PharmacyCell expiry;
      // Without a date for the next expiry the cell stays empty, but it is still added below to
      // keep the later cells in their columns.
      if (l->nextExpiry) {
        const ExpiryLook look = expiryLook(*l->nextExpiry, utcDaysTo(*l->nextExpiry, now));
        expiry.tags.push_back({qs(look.text), look.colour});
      }
      line.cells.push_back(std::move(expiry));
      PharmacyCell flags;
      // A reorder level of 0 means that none is set. With a level of 20, a total of 20 is flagged
      // and a total of 21 is not. The total follows the levels read for the chosen store.
      if (l->drug.reorderLevel > 0 && l->drug.reorderLevel >= l->total()) {
        flags.tags.push_back({qs("Reorder at " + std::to_string(l->drug.reorderLevel)), status::amber});
      }
      if (l->expiredQuantity > 0) flags.tags.push_back({qs(std::to_string(l->expiredQuantity) + " expired"), status::red});
      line.cells.push_back(std::move(flags));
      lines.push_back(std::move(line));
    }
    // The drug's column keeps room for its label, up to a long one's, and the
    // lesser columns give way to it: the value, the unit, the flags, then the
    // nearest expiry. Narrower still, the drug's column gives of its room too.
    const int stores = static_cast<int>(shown.size());
    // The widest label counts up to the limit, with a margin added inside and outside it. A widest
    // name of 150 pixels asks for 166, one of 300 pixels for 198.
    stockTable_->setRestRoom(std::min(widestName + 8, kStockNameRoom) + 8);
    // The positions after the store columns move with their number. With three stores the list is
    // 6, 1, 8, 7: value, unit, flags, nearest expiry. The total, at 5, is left out and does not
    // give way.
    stockTable_->setGivingWay({3 + stores, 1, 5 + stores, 4 + stores}, 72);
    stockTable_->setRows(std::move(lines));
    column->addWidget(stockTable_);
    stockTable_->show();
  }
  auto* panel = new Panel("Stock on hand", content, trailing);
  panel->setObjectName("pharmacy.stockCard");
  return panel;
}

// The common way to a write-off from the batches dialog and from the alerts, so both end with the
// same message and reload.
void PharmacyScreen::writeOff(const BatchLevel& level, const std::string& title) {
  showWriteOffDialog(this, level, title, model_, afterDialog("Written off."));
}

// Opens the batches of one drug across all stores, whatever store the tab is narrowed to, as the
// read takes only the drug's id. It returns the open dialog, or null when the screen went away
// during the read.
PopupDialog* PharmacyScreen::showBatches(const CatalogDrug& drug) {
  QPointer<PharmacyScreen> alive(this);
  std::vector<BatchLevel> levels;
  guardedNow(this, [&] {
    for (BatchLevel& l : model_.batchLevels(drug.drugId)) {
      // Batches used up are dropped, but a negative quantity is kept and shown.
      if (l.quantity != 0) levels.push_back(std::move(l));
    }
  });
  if (!alive) return nullptr;
  // Ordered by expiry date. The sort is stable, so batches with the same date keep the order in
  // which the model gave them.
  std::stable_sort(levels.begin(), levels.end(),
                   [](const BatchLevel& a, const BatchLevel& b) { return a.batch.expiresOn < b.batch.expiresOn; });
  // Either of the two stock permissions is enough to write off; alertsTab() uses the same pair.
  const bool mayWriteOff = allows("pharmacy.stock.receive") || allows("pharmacy.stock.adjust");
  const std::string label = ControlPlane::drugLabel(drug);
  auto* dialog = new PopupDialog(this);
  dialog->setObjectName("pharmacy.batches");
  dialog->setWindowTitle(qs(label));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(10);
  QLabel* title = plainLabel(qs(label), "dialog.title");
  title->setStyleSheet("font-size: 18px; font-weight: 700;");
  column->addWidget(title);
  if (levels.empty()) {
    column->addWidget(mutedText("No stock of this drug in any store.", "pharmacy.batches.empty"));
  } else {
    std::vector<QWidget*> rows{new TableHeader(
        {{"Batch", 120}, {"Store", std::nullopt}, {"Expires", 200}, {">On hand", 80}, {">Cost", 110}, {"", 100}})};
    for (const BatchLevel& l : levels) {
      QLabel* number = screenCell(qs(l.batch.batchNumber));
      number->setFont(tabularFont(13));
      QWidget* action = nullptr;
      // There must be something on hand to write off, so a row below zero gets an empty cell in
      // place of the button.
      if (mayWriteOff && l.quantity > 0) {
        QPushButton* w = textButton("Write off", "pharmacy.batches.writeOff." + l.batch.batchId);
        // The batch and the label are captured by value, because levels and its loop variable end
        // with this function while the button lives on in the dialog.
        connect(w, &QPushButton::clicked, this, [this, dialog, l, label] {
          // The list closes before the next dialog opens, so quantities read before the write-off
          // do not stay on screen behind it.
          dialog->reject();
          writeOff(l, label);
        });
        action = w;
      } else {
        action = screenCell({});
      }
      rows.push_back(keyed(new TableLine({{number, 120},
                                          {screenCell(qs(storeName(stores_, l.storeId))), std::nullopt},
                                          {new ExpiryPill(l.batch.expiresOn, daysToExpiryOf(model_, l.batch)), 200},
                                          {rightCell(QString::number(l.quantity)), 80},
                                          {moneyCell(l.batch.unitCostKobo), 110},
                                          {action, 100}}),
                           "pharmacy.batch." + l.batch.batchId));
    }
    column->addWidget(new TableFrame(700, rows));
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (allows("pharmacy.stock.receive")) {
    QPushButton* move = button(ButtonKind::outlined, "Move between stores", "pharmacy.batches.move");
    connect(move, &QPushButton::clicked, this, [this, dialog, drug] {
      dialog->reject();
      // The drug is passed on as the last argument, which the header's "Move stock" leaves out
      // because no drug has been picked there.
      showTransferDialog(this, model_, afterDialog("Stock moved."), drug);
    });
    buttons->addWidget(move);
  }
  QPushButton* close = button(ButtonKind::text, "Close", "pharmacy.batches.close");
  connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  buttons->addWidget(close);
  column->addLayout(buttons);
  // The height grows by 44 for each batch up to 620: three batches give 292, eleven would give 644
  // and are held at 620. An empty list counts as one row, which leaves room for its message.
  dialog->resize(780, std::min(620, 160 + 44 * static_cast<int>(std::max<std::size_t>(levels.size(), 1))));
  openModal(dialog);
  return dialog;
}

// Keeps one table for each key and creates it on first use. The columns count only at that moment:
// a later call with the same key gets the existing table and its columns are ignored, so a key
// must stay tied to one set of columns.
PharmacyTable* PharmacyScreen::alertTable(const std::string& key, std::vector<PharmacyColumn> columns) {
  // A reference to the map's own entry, which starts as null for a new key, so the assignment
  // below also stores the table.
  PharmacyTable*& table = alertTables_[key];
  if (!table) table = new PharmacyTable(std::move(columns), 52, qs(key + ".table"), shelf_);
  table->show();
  return table;
}

// Builds three panels from alerts_: expired batches, batches soon to expire, and drugs at or below
// their reorder level. It reads none of these lists itself, so a tap on a figure can show the tab
// at once.
QWidget* PharmacyScreen::alertsTab() {
  const bool mayWriteOff = allows("pharmacy.stock.receive") || allows("pharmacy.stock.adjust");
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  // Shared by the two batch lists. The key names the panel and, with ".table" added, the kept
  // table, so the two calls need different keys.
  const auto batches = [&](const std::vector<BatchLevel>& list, const QString& title, const QString& empty,
                           const std::string& key) {
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    if (list.empty()) {
      inner->addWidget(mutedText(empty));
    } else {
      PharmacyTable* table = alertTable(key, {{"Drug", std::nullopt},
                                              {"Batch", 120},
                                              {"Store", 150},
                                              {"Expires", 200},
                                              {"On hand", 80, true},
                                              {"Value", 120, true},
                                              {"", 100}});
      std::vector<PharmacyRow> rows;
      rows.reserve(list.size());
      for (const BatchLevel& l : list) {
        const bool known = drugs_.contains(l.batch.drugId);
        const std::string label = drugLabelOf(l.batch.drugId, "");
        PharmacyCell action;
        // Writing off is offered only for a drug found in the catalogue, whose label becomes the
        // dialog's title. Other rows carry a plain word in that column.
        if (!known) {
          action.lines.push_back({.text = "stock", .colour = status::slate});
        } else if (mayWriteOff) {
          action.actions.push_back({"Write off", ButtonKind::text, [this, l, label] { writeOff(l, label); }});
        }
        const ExpiryLook look = expiryLook(l.batch.expiresOn, daysToExpiryOf(model_, l.batch));
        // The value at cost is quantity times unit cost: 12 units at 2500 kobo make 30000 kobo, or
        // 300 naira. The product comes back as an optional, and a row without one shows a zero
        // amount.
        const std::optional<std::int64_t> value = checkedTimes(l.quantity, l.batch.unitCostKobo);
        // A batch may lie in several stores: one row for each.
        PharmacyRow row{l.batch.batchId + "@" + l.storeId, std::nullopt, {}};
        row.cells = {PharmacyCell{.lines = {{.text = qs(label), .bold = true}}},
                     PharmacyCell{.lines = {{.text = qs(l.batch.batchNumber), .mono = true}}},
                     PharmacyCell{.lines = {{.text = qs(storeName(stores_, l.storeId))}}},
                     PharmacyCell{.tags = {{qs(look.text), look.colour}}},
                     PharmacyCell{.lines = {{.text = QString::number(l.quantity)}}, .right = true},
                     moneyLine(value.value_or(0)),
                     std::move(action)};
        rows.push_back(std::move(row));
      }
      table->setRows(std::move(rows));
      inner->addWidget(table);
    }
    auto* panel = new Panel(title, content);
    panel->setObjectName(qs(key));
    column->addWidget(panel);
  };
  batches(alerts_.expired, "Expired, still on a shelf", "Nothing expired is on a shelf.", "pharmacy.expired");
  batches(alerts_.expiring, "Expiring in the next 90 days", "Nothing expires in the next 90 days.",
          "pharmacy.expiring");
  auto* content = new QWidget;
  auto* inner = new QVBoxLayout(content);
  inner->setContentsMargins(0, 0, 0, 0);
  if (alerts_.lowStock.empty()) {
    inner->addWidget(mutedText("Every drug is above its reorder level."));
  } else {
    PharmacyTable* table =
        alertTable("pharmacy.low", {{"Drug", std::nullopt}, {"On hand", 100, true}, {"Reorder at", 100, true}});
    std::vector<PharmacyRow> rows;
    rows.reserve(alerts_.lowStock.size());
    // These drugs come with their own catalogue entry inside the level, so the label needs no
    // lookup in drugs_.
    for (const StockLevel& l : alerts_.lowStock) {
      PharmacyRow row{l.drug.drugId, std::nullopt, {}};
      row.cells = {PharmacyCell{.lines = {{.text = qs(ControlPlane::drugLabel(l.drug)), .bold = true}}},
                   PharmacyCell{.lines = {{.text = QString::number(l.total()), .colour = status::amber, .bold = true}},
                                .right = true},
                   PharmacyCell{.lines = {{.text = QString::number(l.drug.reorderLevel)}}, .right = true}};
      rows.push_back(std::move(row));
    }
    table->setRows(std::move(rows));
    inner->addWidget(table);
  }
  auto* panel = new Panel("At or below the reorder level", content);
  panel->setObjectName("pharmacy.low");
  column->addWidget(panel);
  return box;
}

// Lists the counts as last read. The table here is made anew at each redraw, unlike the long lists
// on the shelf, so its buttons capture a copy of their count.
QWidget* PharmacyScreen::countsTab() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  // Stays null for a member who may neither perform nor approve counts, and the panel then has
  // nothing at the end of its header.
  QWidget* trailing = nullptr;
  if (allows("pharmacy.count.perform") || allows("pharmacy.count.approve")) {
    QPushButton* start = button(ButtonKind::filled, "Start a count", "pharmacy.startCount");
    connect(start, &QPushButton::clicked, this, &PharmacyScreen::startCount);
    trailing = start;
  }
  QLabel* rule = mutedText("A count is blind by default: the counter never sees the system figure. Someone who did "
                           "not count signs it off, explaining every difference.");
  column->addWidget(rule);
  if (counts_.empty()) {
    column->addWidget(mutedText("No counts yet.", "pharmacy.counts.empty"));
  } else {
    std::vector<QWidget*> rows{new TableHeader({{"Opened", 170},
                                                {"Store", std::nullopt},
                                                {"Opened by", 170},
                                                {"Status", 120},
                                                {"Closed", 170},
                                                {"", 100}})};
    for (const StockCount& c : counts_) {
      const KindLook look = countStatusLook(c.status);
      // Both labels lead to the same openCount(); only the wording follows the status.
      QPushButton* go = textButton(c.status == "open" ? "Continue" : "View", "pharmacy.count.open." + c.countId);
      connect(go, &QPushButton::clicked, this, [this, c] { openCount(c); });
      rows.push_back(keyed(new TableLine({{screenCell(qs(storedTime(c.openedAt, formatDateTime))), 170},
                                          {screenCell(qs(storeName(stores_, c.storeId)), "font-weight: 700;"),
                                           std::nullopt},
                                          {screenCell(qs(nameIn(staffNames_, c.openedBy))), 170},
                                          {pillCell(qs(look.label), look.colour), 120},
                                          {screenCell(qs(storedTime(c.closedAt.value_or(""), formatDateTime))), 170},
                                          {go, 100}}),
                           "pharmacy.count." + c.countId));
    }
    column->addWidget(new TableFrame(900, rows));
  }
  auto* panel = new Panel("Stock counts", content, trailing);
  panel->setObjectName("pharmacy.countsCard");
  return panel;
}

// Asks for the store and whether the count is blind, opens the count in the model and then goes
// straight to its page. The dialog offers the default dispensary first and a blind count unless
// the box is cleared.
void PharmacyScreen::startCount() {
  std::optional<std::string> chosen = defaultDispensary(stores_);
  // Shared pointers, because the values are written by the dialog's controls and read by the Start
  // button after this function has returned.
  auto blind = std::make_shared<bool>(true);
  auto store = std::make_shared<std::optional<std::string>>(chosen);
  auto* dialog = new PopupDialog(this);
  dialog->setObjectName("pharmacy.startCountDialog");
  dialog->setWindowTitle("Start a count");
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(10);
  QLabel* title = plainLabel("Start a count", "dialog.title");
  title->setStyleSheet("font-size: 18px; font-weight: 700;");
  column->addWidget(title);
  column->addWidget(new StoreDropdown(stores_, chosen, [store](const std::string& id) { *store = id; }, "Store",
                                      "count.store"));
  auto* blindBox = new QCheckBox("Blind count");
  blindBox->setObjectName("count.blindSwitch");
  blindBox->setChecked(true);
  connect(blindBox, &QCheckBox::toggled, dialog, [blind](bool on) { *blind = on; });
  column->addWidget(blindBox);
  column->addWidget(mutedText("Recommended: the counter does not see the system figure."));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton* back = button(ButtonKind::text, "Back", "count.back");
  QPushButton* start = button(ButtonKind::filled, "Start", "count.start");
  connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
  QPointer<PharmacyScreen> self(this);
  connect(start, &QPushButton::clicked, dialog, [self, dialog, blind, store] {
    dialog->accept();
    // Without a chosen store nothing is opened. That can happen when there is no default
    // dispensary and none was picked.
    if (!self || !*store) return;
    const std::string storeId = **store;
    const bool isBlind = *blind;
    // Two kinds of failure come back: an empty result when the guarded call itself did not
    // complete, which ends here, and an error inside the result, whose message is shown to the
    // user.
    auto out = guardedNow(self.data(), [&] {
      return runPharmacy([&] { return self->model_.openCount(isBlind, storeId); });
    });
    if (!self || !out) return;
    if (out->error) {
      Snackbar::show(self, qs(out->error->message));
      return;
    }
    // The model returns only the new count's id, so the list is read again first and the count is
    // then found in it by that id.
    self->reload();
    for (const StockCount& c : self->counts_) {
      if (c.countId == *out->value) {
        self->openCount(c);
        break;
      }
    }
  });
  buttons->addWidget(back);
  buttons->addWidget(start);
  column->addLayout(buttons);
  dialog->resize(420, dialog->sizeHint().height());
  openModal(dialog);
}

// Puts the count's page over the main one in the stack. Only one can be open, so a second request
// is ignored until the first page is gone. Reloads that arrive meanwhile rebuild page_ behind it
// and leave the count's page alone.
void PharmacyScreen::openCount(const StockCount& count) {
  if (countPage_) return;
  QPointer<PharmacyScreen> self(this);
  countPage_ = new CountPage(model_, count, storeName(stores_, count.storeId), model_.host().permissions(),
                             [self](std::optional<bool> result) {
                               if (!self) return;
                               // The page goes once the press that closed it is over.
                               QTimer::singleShot(0, self, [self, result] {
                                 // Tested again when the turn comes: if the page reported twice,
                                 // the first call has already removed it and cleared the pointer.
                                 if (!self || !self->countPage_) return;
                                 self->stack_->removeWidget(self->countPage_);
                                 self->countPage_->deleteLater();
                                 // Cleared at once, though the widget is deleted later, as a set
                                 // pointer would keep openCount() from opening another count.
                                 self->countPage_ = nullptr;
                                 self->stack_->setCurrentWidget(self->page_);
                                 // Only a result of true means that the count was closed. Leaving
                                 // the page without a result, or with false, brings the main page
                                 // back without the message.
                                 if (result == true) {
                                   Snackbar::show(self, "The count is closed; the stock is adjusted to what was counted.");
                                 }
                                 self->reload();
                               });
                             });
  stack_->addWidget(countPage_);
  stack_->setCurrentWidget(countPage_);
}

// Shows two tables, the medicines handed over and the stock documents, each cut at kHistoryShown
// rows. Most of it comes from the members, but the wording of a return is asked of the model while
// its row is being built.
QWidget* PharmacyScreen::historyTab() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  const bool mayReturn = allows("pharmacy.dispense");

  auto* given = new QWidget;
  auto* givenColumn = new QVBoxLayout(given);
  givenColumn->setContentsMargins(0, 0, 0, 0);
  if (history_.empty()) {
    givenColumn->addWidget(mutedText("Nothing dispensed yet.", "pharmacy.history.empty"));
  } else {
    std::vector<QWidget*> rows{new TableHeader({{"When", 170},
                                                {"Drug", std::nullopt},
                                                {"Patient", 180},
                                                {">Qty", 80},
                                                {"Store", 140},
                                                {"By", 140},
                                                {"", 90}})};
    // The same limit as in reload(), which looks up patient names for these rows only. Raising it
    // here alone would leave the added rows without a name.
    for (std::size_t i = 0; i < history_.size() && i < kHistoryShown; ++i) {
      const Dispense& d = history_[i];
      std::vector<QWidget*> drug{cutLine(qs(drugLabelOf(d.drugId, "A drug no longer in use")), "font-weight: 700;")};
      // A second, smaller line under the drug, added only when the dispensing has something out of
      // the ordinary to report.
      const std::string exceptions = dispenseExceptions(d, staffNames_);
      if (!exceptions.empty()) {
        drug.push_back(cutLine(qs(exceptions), "color: " + hexOf(status::amber) + "; font-size: 12px;"));
      }
      const auto name = patientNames_.find(d.patientId);
      std::string qty = std::to_string(d.quantity);
      // The returned part stands in brackets after the quantity given: 10 handed over with 3
      // brought back reads "10 (−3)".
      if (d.returnedQuantity >= 1) qty += " (\u2212" + std::to_string(d.returnedQuantity) + ")";
      QLabel* qtyCell = rightCell(qs(qty));
      qtyCell->setObjectName(qs("pharmacy.history.qty." + d.dispenseId));
      QWidget* action = nullptr;
      // The button stays until everything has come back. With 10 given it is there at 3 returned
      // and gone at 10.
      if (mayReturn && d.returnedQuantity < d.quantity) {
        QPushButton* r = textButton("Return", "pharmacy.return." + d.dispenseId);
        const std::string label = drugLabelOf(d.drugId, "the drug");
        connect(r, &QPushButton::clicked, this,
                [this, d, label] { showReturnDialog(this, d, label, model_, afterDialog("Returned to stock.")); });
        action = r;
      } else {
        action = screenCell({});
      }
      rows.push_back(keyed(
          new TableLine({{screenCell(qs(storedTime(d.dispensedAt, formatDateTime))), 170},
                         {stacked(drug), std::nullopt},
                         {patientLink(d.patientId, name == patientNames_.end() ? std::string() : name->second,
                                      qs("pharmacy.history.patient." + d.dispenseId)),
                          180},
                         {qtyCell, 80},
                         {screenCell(qs(storeName(stores_, d.storeId))), 140},
                         {screenCell(qs(nameIn(staffNames_, d.dispensedBy))), 140},
                         {action, 90}}),
          "pharmacy.history." + d.dispenseId));
    }
    auto* table = new TableFrame(1000, rows);
    // Who gave it, from where and when give way before the drug, the patient,
    // the quantity and the return: those stay in sight on a narrow window.
    table->setGivingWay({5, 4, 0});
    table->setFlexibleLeast(120);
    table->setObjectName("pharmacy.history.table");
    givenColumn->addWidget(table);
  }
  auto* givenPanel = new Panel("Dispensing history", given);
  givenPanel->setObjectName("pharmacy.historyCard");
  column->addWidget(givenPanel);

  auto* docs = new QWidget;
  auto* docsColumn = new QVBoxLayout(docs);
  docsColumn->setContentsMargins(0, 0, 0, 0);
  if (documents_.empty()) {
    docsColumn->addWidget(mutedText("None yet.", "pharmacy.documents.empty"));
  } else {
    std::vector<QWidget*> rows{new TableHeader({{"When", 170},
                                                {"What", 110},
                                                {"Store", 220},
                                                {"Reference or reason", std::nullopt},
                                                {">Units", 80},
                                                {">Value", 120},
                                                {"By", 140}})};
    for (std::size_t i = 0; i < documents_.size() && i < kHistoryShown; ++i) {
      const StockDocument& d = documents_[i];
      const KindLook look = documentKindLook(d.kind);
      std::string where = storeName(stores_, d.storeId);
      // Only a document with a second store has one, and it then reads as a path from the first
      // store to the second.
      if (d.otherStoreId) where += " \u2192 " + storeName(stores_, *d.otherStoreId);
      // A return names its dispense in words, and says that no money went
      // back with the stock: a refund is the cashier's.
      std::optional<EnginePharmacyModel::ReturnInWords> returned;
      // The guarded call wraps an answer that is itself optional, and value_or() folds the two
      // into one. If the read fails or has no answer, the row falls back on the document's own
      // reference and cost.
      if (d.kind == "return") returned = guardedNow(this, [&] { return model_.returnInWords(d); }).value_or(std::nullopt);
      std::optional<std::string> reference = d.reference;
      if (returned) reference = returned->reference + ". " + kNoRefundWithAReturn;
      std::string why;
      // Joins the parts that have text with a dot between them. Reference "A12" and reason
      // "Damaged" give "A12 · Damaged", while a missing or empty part leaves no stray dot.
      for (const std::optional<std::string>& part : {reference, d.reason}) {
        if (part && !part->empty()) why += (why.empty() ? "" : " \u00B7 ") + *part;
      }
      QWidget* whyCell = cutLine(qs(why));
      whyCell->setToolTip(qs(why));
      // A return shows what the patient was charged when that is known. Other documents, and
      // returns without a charge, show their total cost.
      const std::int64_t value = returned && returned->chargedKobo ? *returned->chargedKobo : d.totalCostKobo;
      rows.push_back(keyed(new TableLine({{screenCell(qs(storedTime(d.recordedAt, formatDateTime))), 170},
                                          {pillCell(qs(look.label), look.colour), 110},
                                          {screenCell(qs(where)), 220},
                                          {whyCell, std::nullopt},
                                          {rightCell(QString::number(d.totalQuantity)), 80},
                                          {value != 0 ? moneyCell(value) : screenCell({}), 120},
                                          {screenCell(qs(nameIn(staffNames_, d.actorUserId))), 140}}),
                           "pharmacy.document." + d.documentId));
    }
    docsColumn->addWidget(new TableFrame(1000, rows));
  }
  auto* docsPanel = new Panel("Deliveries, transfers, write-offs and returns", docs);
  docsPanel->setObjectName("pharmacy.documentsCard");
  column->addWidget(docsPanel);
  return box;
}

}  // namespace morvanta::pharmacy
