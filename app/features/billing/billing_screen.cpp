/*
 * Draws the cashier's home: the cash session with the quick actions, then four figures, then
 * today's receipts. reload() reads the model into fields; redraw() takes a snapshot of them with
 * drawnNow() and compares it with the last one, so that parts whose data is unchanged can stay.
 * The parts have fixed places, 0 for the top row, 1 for the figures and 2 for the receipts card,
 * and whole draws and part draws must agree on them. The session and void dialogs answer through
 * callbacks that call startReload(), so their effect is read from the model again rather than
 * patched in.
 */
#include "features/billing/billing_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>

#include "clock/clock.h"
#include "core/format.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_rules.h"
#include "features/billing/void_receipt_dialog.h"
#include "features/printing/print_preview.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/billing_widgets.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline billing {
namespace {

// Measured on the width left after resizeEvent() takes off 48: a screen 1048 wide counts as 1000
// and is wide, one of 1047 is narrow.
constexpr int kWideFrom = 1000;

// Compares whole routes, so a page name is the part after "billing:". A page missing from this
// list is not found even if it has a route, and its quick action then does nothing.
std::optional<BillingPage> pageNamed(const std::string& name) {
  for (BillingPage p : {BillingPage::payments, BillingPage::deposits, BillingPage::refunds,
                        BillingPage::missingNumbers, BillingPage::cashUp, BillingPage::lodgements,
                        BillingPage::admissions}) {
    if (routeOf(p) == "billing:" + name) return p;
  }
  return std::nullopt;
}

}  // namespace

BillingScreen::BillingScreen(EngineShellModel& shell, EngineBillingModel& model, Actions actions,
                             std::optional<BillingPage> openAtOnce, PrintingModel* printing, QWidget* parent)
    : BillingPageBase(shell, model,
                      {{"billing.charge.view", "billing.receipt.issue"}, "billing.receipt.issue",
                       "open Billing / Cashier."},
                      "Billing / Cashier", {}, parent),
      actions_(std::move(actions)),
      openAtOnce_(openAtOnce),
      printing_(printing) {
  setObjectName("billing.home");
  // The frame first, with the progress indicator; the reads once it is
  // shown, at its width.
  redraw();
  // A zero timer fires once control is back in the event loop. Giving this as its context drops
  // the call if the screen is destroyed first.
  QTimer::singleShot(0, this, [this] { startReload(); });
}

void BillingScreen::showEvent(QShowEvent* event) {
  BillingPageBase::showEvent(event);
  // The page the shell asked for opens over the home once, on the turn of the
  // loop after the home is first shown (its first frame).
  if (openAtOnce_ && !opened_) {
    // Set before the timer is queued, since a widget gets a show event each time it reappears;
    // coming back to the home must not open the page again.
    opened_ = true;
    QTimer::singleShot(0, this, [this, page = *openAtOnce_] {
      if (actions_.openPage) actions_.openPage(page);
    });
  }
}

void BillingScreen::resizeEvent(QResizeEvent* event) {
  BillingPageBase::resizeEvent(event);
  // Only crossing the threshold matters: other resizes just store the width, which avoids a
  // rebuild at every step of a dragged window edge.
  const int width = event->size().width() - 48;
  // The frame shown before the first read is the same at every width.
  if ((width >= kWideFrom) != (width_ >= kWideFrom) && !loading_) {
    // Stored before redraw(), because drawnNow() works out wide or narrow from width_.
    width_ = width;
    redraw();
  }
  width_ = width;
}

// Everything is read into locals first and moved into the fields together at the end. If a read
// throws on the way, the fields still hold the previous set, with receipts, session and figures
// that belong together. redraw() runs even when permission is lacking, so that a page whose
// permission was withdrawn is drawn anew.
void BillingScreen::reload() {
  guardedReload(this, [&] {
    if (allowed()) {
      std::vector<Receipt> today = model_.receiptsToday();
      const std::optional<std::string> user = model_.currentUserId();
      std::optional<CashSession> session = user ? model_.openSessionOf(*user) : std::nullopt;
      std::optional<std::int64_t> expected;
      if (session) {
        // A refused read leaves the value empty instead of ending the reload; the till tile and
        // the session panel then show the session's float.
        BillingOutcome<std::int64_t> out = runBilling([&] { return model_.expectedCash(session->sessionId); });
        expected = out.value;
      }
      std::size_t provisional = 0;
      try {
        provisional = static_cast<std::size_t>(model_.provisionalReceiptCount());
      } catch (const BillingRefused&) {
        // When the model refuses its own count, the provisional receipts among today's are counted
        // instead, so the tile covers today alone.
        for (const Receipt& r : today) provisional += r.provisional ? 1 : 0;
      }
      receipts_ = std::move(today);
      session_ = std::move(session);
      expected_ = expected;
      provisional_ = provisional;
      loading_ = false;
    }
    redraw();
  });
}

// Collects everything the drawing depends on, permissions included, so that two snapshots can be
// compared. Data shown on the page but left out of Drawn would not cause a part to be redrawn when
// it changes.
BillingScreen::Drawn BillingScreen::drawnNow() {
  const EffectivePermissions permissions = model_.host().permissions();
  Drawn now;
  now.wide = width_ >= kWideFrom;
  now.takesCash = permissions.allows("billing.session.open");
  now.actions = billingActions([&](std::string_view key) { return permissions.allows(key); },
                               actions_.wardsHandleMoney && actions_.wardsHandleMoney());
  const bool mayVoid = permissions.allows("billing.receipt.void");
  // The receipts' patients not yet named, each once, named in one read
  // rather than one a receipt.
  std::vector<std::string> unnamed;
  // Views into the receipts' own strings, valid because receipts_ does not change while the set is
  // in use.
  std::set<std::string_view> asked;
  for (const Receipt& r : receipts_) {
    // insert() reports false for an id already asked for, so three receipts of one patient put the
    // id in the list once.
    if (!names_.contains(r.patientId) && asked.insert(r.patientId).second) unnamed.push_back(r.patientId);
  }
  if (!unnamed.empty()) {
    std::vector<std::optional<std::string>> found = model_.patientNames(unnamed);
    // Not cached while missing: the record may arrive with the next sync.
    for (std::size_t i = 0; i < unnamed.size(); ++i) {
      // Answers are matched by position: found[i] is taken as the name of unnamed[i]. The id is
      // moved out of the list here, so the list must not be read afterwards.
      if (found[i]) names_.emplace(std::move(unnamed[i]), std::move(found[i]));
    }
  }
  now.receipts.reserve(receipts_.size());
  for (const Receipt& r : receipts_) now.receipts.push_back({r, patientName(r.patientId), mayVoid});
  now.session = session_;
  now.expected = expected_;
  now.provisional = provisional_;
  return now;
}

// Has two ways through. With an earlier snapshot, and permission still held, it changes the parts
// that differ and returns. Otherwise it builds the page anew: on the first read, after a loss of
// permission, or when the page was still half drawn.
void BillingScreen::redraw() {
  // A page not yet whole is drawn whole.
  if (partial_) {
    // Clearing the flag makes the waiting finishPage() do nothing, and dropping the snapshot sends
    // this call to the whole draw. Part draws would fail here, as places 1 and 2 are not on the
    // page yet.
    partial_ = false;
    drawn_.reset();
  }
  std::optional<Drawn> now;
  if (!loading_ && allowed()) {
    now = drawnNow();
    // Once drawn, a notice (a sync pass brings many) draws again only the
    // parts whose figures changed, the tiles taking theirs in place while the
    // row keeps its width; the banner always follows the sync.
    if (drawn_) {
      const Drawn& was = *drawn_;
      redrawBanner();
      if (std::tie(now->wide, now->takesCash, now->actions, now->session, now->expected) !=
          std::tie(was.wide, was.takesCash, was.actions, was.session, was.expected)) {
        redrawPart(0, topRow(*now));
      }
      if (std::tie(now->wide, now->receipts, now->session, now->expected, now->provisional) !=
          std::tie(was.wide, was.receipts, was.session, was.expected, was.provisional)) {
        // The tiles are guarded pointers that turn null when a tile is destroyed, so they are
        // tested before being reused. A change of width needs a new grid, because the number of
        // tiles in a row differs.
        if (now->wide == was.wide && std::all_of(tiles_.begin(), tiles_.end(), [](const QPointer<Kpi>& t) { return t; })) {
          std::array<Figure, 4> shown = figuresNow();
          for (std::size_t i = 0; i < tiles_.size(); ++i) {
            // The press handler is replaced along with the text, since it carries the event ids of
            // the receipts counted; an old one would open yesterday's list under new figures.
            tiles_[i]->setFigure(shown[i].value, shown[i].caption, std::move(shown[i].onPress));
          }
        } else {
          redrawPart(1, figures(now->wide));
        }
      }
      if (now->receipts.empty() != was.receipts.empty()) {
        // The card is rebuilt when the list goes from empty to filled or back, because the empty
        // text comes or goes with it. receiptsCard() runs before redrawPart() is entered, so the
        // lasting table has already moved to the new card when the old one is replaced.
        redrawPart(2, receiptsCard(now->receipts));
      } else {
        // The table exists by now: a snapshot with partial_ cleared means receiptsCard() has run
        // at least once.
        receiptsView_->setLines(now->receipts);
      }
      drawn_ = std::move(now);
      return;
    }
  }
  // Copied, not moved, as now is still read below. An empty snapshot is stored too, so that the
  // next draw after permission returns is a whole one.
  drawn_ = now;
  auto* header = new ScreenHeader("Billing / Cashier",
                                  "Take payments, issue receipts and keep the till and the number series accounted for.");
  std::vector<QWidget*> body;
  if (now) {
    body.push_back(topRow(*now));
    // The first permitted draw shows the top row alone and leaves the figures and the receipts to
    // a later turn of the loop, so the session and the actions appear sooner. Later whole draws
    // put all three parts in at once.
    if (splitFirst_) {
      splitFirst_ = false;
      partial_ = true;
      atNextTimerTurn(this, [this] { finishPage(); });
    } else {
      body.push_back(figures(now->wide));
      body.push_back(receiptsCard(now->receipts));
    }
  } else if (loading_) {
    body.push_back(progressIndicator("billing.progress"));
  }
  draw(header, body, false);
}

void BillingScreen::finishPage() {
  // A redraw() that came in between has already drawn the whole page; adding the parts again would
  // show them twice.
  if (!partial_) return;
  partial_ = false;
  if (!drawn_) return;
  // The figures go in before the receipts to land in places 1 and 2, where redraw() looks for
  // them.
  addPart(figures(drawn_->wide));
  addPart(receiptsCard(drawn_->receipts));
}

QWidget* BillingScreen::topRow(const Drawn& now) {
  auto* top = new QWidget;
  // The two layout classes share only a base, so one side is cast to QBoxLayout for the
  // conditional to have a single type.
  QBoxLayout* row = now.wide ? static_cast<QBoxLayout*>(new QHBoxLayout(top)) : new QVBoxLayout(top);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  row->addWidget(sessionPanel(now.takesCash), 1);
  row->addWidget(actionsPanel(now.actions), 1);
  return top;
}

// Permission is tested first, so a user who may not take cash sees no session even when one is
// open. The session itself comes from the fields, not from the snapshot, so redraw() must be
// called after they change.
QWidget* BillingScreen::sessionPanel(bool takesCash) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (!takesCash) {
    column->addWidget(mutedText("Your role does not take cash (billing.session.open). POS, transfer and other methods "
                                "need no session.",
                                "billing.session.refused"));
  } else if (!session_) {
    column->addWidget(mutedText("No session open. Cash cannot be taken until one is; every other method works without "
                                "it.",
                                "billing.session.none"));
    QPushButton* open = button(ButtonKind::filled, "Open Session", "billing.session.openButton");
    connect(open, &QPushButton::clicked, this, [this] { openSession(); });
    column->addWidget(open, 0, Qt::AlignLeft);
  } else {
    column->addWidget(plainLabel(qs("Open since " + storedTime(session_->openedAt, formatDateTime)), "billing.session.open"));
    column->addWidget(new MoneyLine("Float", session_->floatKobo));
    column->addWidget(new MoneyLine("Expected cash", expected_.value_or(session_->floatKobo), true, std::nullopt,
                                    std::nullopt, QString("billing.session.expected")));
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    QPushButton* close = button(ButtonKind::outlined, "Close Session", "billing.session.closeButton");
    connect(close, &QPushButton::clicked, this, [this] { closeSession(); });
    row->addWidget(close);
    auto* history = new DrillLink([this] { sessionHistory(); }, "History");
    history->setObjectName("billing.session.history");
    row->addWidget(history);
    row->addStretch(1);
    column->addWidget(buttons);
  }
  auto* panel = new Panel("My Cash Session", content);
  panel->setObjectName("billing.session");
  return panel;
}

QWidget* BillingScreen::actionsPanel(const std::vector<BillingAction>& actions) {
  auto* content = new QWidget;
  auto* flow = new FlowLayout(content, 8);
  for (const BillingAction& a : actions) {
    QPushButton* b = button(ButtonKind::tonal, qs(a.label), qs(a.key));
    // Looked up when the button is made and captured by value. A press does nothing when the name
    // matched no page or no openPage handler was given.
    const std::optional<BillingPage> page = pageNamed(a.page);
    connect(b, &QPushButton::clicked, this, [this, page] {
      if (page && actions_.openPage) actions_.openPage(*page);
    });
    flow->addWidget(b);
  }
  auto* panel = new Panel("Quick Actions", content);
  panel->setObjectName("billing.actions");
  return panel;
}

// The order is a contract: figures() and the loop in redraw() pair these with the tiles by index.
// The id lists are captured by value, so a press opens the receipts behind the figure on show,
// even if receipts_ has been replaced since.
std::array<BillingScreen::Figure, 4> BillingScreen::figuresNow() {
  const KpiText receipts = receiptsKpi(receipts_);
  const KpiText till = tillKpi(session_, expected_);
  const KpiText voids = voidsKpi(receipts_);
  const KpiText provisional = provisionalKpi(provisional_);
  const std::vector<std::string> issued = issueEventsOf(receipts_);
  const std::vector<std::string> voided = voidEventsOf(receipts_);
  return {{
      {qs(receipts.value), qs(receipts.caption),
       [this, issued] { drill([&] { return model_.drillEvents("Today's receipts", issued); }); }},
      {qs(till.value), qs(till.caption),
       [this] {
         if (session_) sessionHistory();
       }},
      {qs(voids.value), qs(voids.caption),
       [this, voided] { drill([&] { return model_.drillEvents("Voids today", voided); }); }},
      {qs(provisional.value), qs(provisional.caption),
       [this] {
         if (actions_.openPage) actions_.openPage(BillingPage::missingNumbers);
       }},
  }};
}

QWidget* BillingScreen::figures(bool wide) {
  std::array<Figure, 4> shown = figuresNow();
  tiles_ = {
      new Kpi("receipts", Icon::text("\u20A6"), status::blue, shown[0].value, "Today's Receipts", shown[0].caption,
              std::move(shown[0].onPress)),
      new Kpi("till", Icon::text("\u25A3"), status::green, shown[1].value, "Cash in Till", shown[1].caption,
              std::move(shown[1].onPress)),
      new Kpi("voids", Icon::text("\u2715"), status::red, shown[2].value, "Voids Today", shown[2].caption,
              std::move(shown[2].onPress)),
      new Kpi("provisional", Icon::of(Mark::hourglass), status::amber, shown[3].value, "Provisional Receipts",
              shown[3].caption, std::move(shown[3].onPress)),
  };
  std::vector<QWidget*> tiles(tiles_.begin(), tiles_.end());
  auto* box = new QWidget;
  box->setObjectName("billing.figures");
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(16);
  const int perRow = wide ? 4 : 2;
  box->setProperty("perRow", perRow);
  // Division gives the row and the remainder the column: tile 3 sits at row 0, column 3 with four
  // in a row, and at row 1, column 1 with two.
  for (int i = 0; i < static_cast<int>(tiles.size()); ++i) grid->addWidget(tiles[static_cast<std::size_t>(i)], i / perRow, i % perRow);
  for (int c = 0; c < perRow; ++c) grid->setColumnStretch(c, 1);
  return box;
}

// names_ holds found names alone, both here and in drawnNow(); the dereference at the end relies
// on that. An empty entry would break it, and would also stop the patient from being looked up
// again.
QString BillingScreen::patientName(const std::string& patientId) {
  auto found = names_.find(patientId);
  if (found == names_.end()) {
    std::optional<std::string> name;
    if (const std::optional<PatientSummary> p = model_.patient(patientId)) name = p->fullName();
    // Not cached while missing: the record may arrive with the next sync.
    if (!name) return "Patient syncing";
    found = names_.emplace(patientId, name).first;
  }
  return qs(*found->second);
}

QWidget* BillingScreen::receiptsCard(std::vector<TodaysReceipt> lines) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  QPushButton* refresh = button(ButtonKind::text, "Refresh", "billing.refresh");
  connect(refresh, &QPushButton::clicked, this, [this] { startReload(); });
  if (receipts_.empty()) {
    column->addWidget(mutedText("No receipts today yet. Take a payment from Patient Payments and it appears here.",
                                "billing.receipts.empty"));
  }
  // One table for the screen's life: a reload changes its rows, and the
  // selection and the place in the list stay.
  if (!receiptsView_) {
    // The connection is made together with the table, once; made on every rebuild, one press would
    // run act() several times.
    receiptsView_ = new TodaysReceiptsView;
    connect(receiptsView_, &TodaysReceiptsView::acted, this,
            [this](const std::string& receiptId, ReceiptAction action) {
              guardedNow(this, [&] { act(receiptId, action); });
            });
  }
  receiptsView_->setLines(std::move(lines));
  // Placed before it is shown: a widget shown without a parent is a window.
  column->addWidget(receiptsView_);
  receiptsView_->setVisible(!receipts_.empty());
  auto* panel = new Panel("Today's Receipts", content, refresh);
  panel->setObjectName("billing.receipts");
  return panel;
}

// The id is looked up in the current list because the row pressed may have gone in a reload; in
// that case nothing happens.
void BillingScreen::act(const std::string& receiptId, ReceiptAction action) {
  const auto found = std::find_if(receipts_.begin(), receipts_.end(),
                                  [&](const Receipt& r) { return r.receiptId == receiptId; });
  if (found == receipts_.end()) return;
  // A copy: the action may reload the screen, and the list with it.
  const Receipt receipt = *found;
  switch (action) {
    case ReceiptAction::openPatient:
      if (actions_.openPatient) actions_.openPatient(receipt.patientId);
      break;
    case ReceiptAction::reprint:
      reprint(receipt);
      break;
    case ReceiptAction::voidReceipt:
      voidReceipt(receipt);
      break;
  }
}

void BillingScreen::openSession() {
  // The callback holds a guarded pointer and not this, so an answer that arrives after the screen
  // is destroyed is dropped. No session id means none was opened, and the page stays as it is.
  QPointer<BillingScreen> self(this);
  showOpenSessionDialog(this, model_, [self](const std::optional<std::string>& session) {
    if (!self || !session) return;
    Snackbar::show(self, "Cash session opened. Cash receipts now count towards your till.");
    self->startReload();
  });
}

void BillingScreen::closeSession() {
  // The dialog is given *session_, so an open session is required; it may have gone since the
  // button was drawn.
  if (!session_) return;
  QPointer<BillingScreen> self(this);
  showCloseSessionDialog(this, model_, *session_, [self](bool closed) {
    if (!self || !closed) return;
    Snackbar::show(self, "Cash session closed. The cash-up is on record.");
    self->startReload();
  });
}

void BillingScreen::sessionHistory() {
  if (!session_) return;
  const std::string id = session_->sessionId;
  drill([&] { return model_.drillHistory("Cash session", "cash_session", id); });
}

void BillingScreen::reprint(const Receipt& receipt) {
  if (!printing_) return;
  // The lambda takes the model's pointer and a copy of the id, so it depends on neither the screen
  // nor the receipt passed in. The printing model must outlive the preview.
  PrintingModel* printing = printing_;
  const std::string id = receipt.receiptId;
  showPrintPreview(this, *printing, [printing, id] { return printing->prepareReceipt(id); },
                   QString("Every print of a receipt is recorded: who printed it, and when."));
}

void BillingScreen::voidReceipt(const Receipt& receipt) {
  QPointer<BillingScreen> self(this);
  // Copied for the message, so the callback does not refer to act()'s local receipt, which is gone
  // once act() returns.
  const std::string number = receipt.receiptNumber;
  showVoidReceiptDialog(this, model_, model_.host().permissions(), receipt, [self, number](bool voided) {
    if (!self || !voided) return;
    Snackbar::show(self, qs("Receipt " + number + " voided. It stays on the missing-numbers report with its reason."));
    self->startReload();
  });
}

}  // namespace morvanta::billing
