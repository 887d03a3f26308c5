/*
 * Lists the lodgements held by the billing model and records new ones through a dialog. The screen
 * reads lodgements and open sessions together in reload(), and hands the sessions to each dialog
 * that it opens. The dialog writes through the model itself and closes as accepted only when that
 * gave no error; the screen then reloads, which brings the new lodgement into the list.
 */
#include "features/finance/lodgements_screen.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/format.h"
#include "features/finance/finance_rules.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/billing_widgets.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"

namespace morvanta::inline finance {
namespace {

QLabel* elidedMono(const std::string& text) {
  QLabel* l = new ElidedLabel(qs(text));
  l->setStyleSheet(QString("font-family: '%1'; font-size: 13px;").arg(kMonoFamily));
  return l;
}

}  // namespace

// --- The dialog ---

LodgementDialog::LodgementDialog(EngineBillingModel& model, std::vector<CashSession> open, QWidget* parent)
    : BillingDialog("Record a lodgement", 480, parent), model_(model), open_(std::move(open)) {
  setObjectName("lodge.dialog");
  bank_ = new QLineEdit;
  bank_->setObjectName("lodge.bank");
  form()->addWidget(field("Bank", bank_, "bank"));
  amount_ = new NairaField("Amount", std::nullopt, {}, false, QString("lodge.amount"));
  form()->addWidget(amount_);
  // Sends an error filed under "amount" to the amount field's own display. confirm() uses the same
  // key for a missing amount, so the two must stay alike.
  bindError("amount", [this](const std::optional<QString>& m) { amount_->setError(m); });
  reference_ = new QLineEdit;
  reference_->setObjectName("lodge.reference");
  form()->addWidget(field("Teller or reference (optional)", reference_));
  session_ = new QComboBox;
  session_->setObjectName("lodge.session");
  // The item's data is an empty string, which confirm() turns into no session id. As the first
  // item added it is also the current one unless a session is chosen below.
  session_->addItem("Not from a session", QString());
  const std::map<std::string, std::string> names = model_.staffNames();
  for (const CashSession& s : open_) session_->addItem(qs(sessionChoice(s, names)), qs(s.sessionId));
  // Starts on the signed-in person's own session when ownSession finds one among the open ones. If
  // findData found no match it would give -1, which leaves the box without a current item, and
  // confirm() would read that as no session.
  if (const std::optional<std::string> own = ownSession(open_, model_.currentUserId())) {
    session_->setCurrentIndex(session_->findData(qs(*own)));
  }
  form()->addWidget(field("From a cash session (optional)", session_));
  finish("Record lodgement", "lodge.confirm");
  bank_->setFocus();
}

void LodgementDialog::confirm() {
  // A missing amount is the one thing the dialog checks itself, before the model is called. The
  // bank is passed on trimmed, even when that leaves it empty, and a blank reference becomes none.
  const std::optional<std::int64_t> amount = amount_->kobo();
  if (!amount) {
    showError(BillingError{"Enter the amount.", {{"amount", "Enter an amount."}}});
    return;
  }
  const QString chosen = session_->currentData().toString();
  const std::optional<std::string> sessionId =
      chosen.isEmpty() ? std::nullopt : std::optional(chosen.toStdString());
  const std::string bank = bank_->text().trimmed().toStdString();
  const std::optional<std::string> reference = noneIfBlank(reference_->text());
  // Busy is lifted only on failure, so that the entries can be corrected and sent again; on
  // success the dialog closes instead.
  setBusy(true);
  // lodge's result is not used: the outcome's error alone decides whether the dialog closes.
  BillingOutcome<bool> out = runBilling([&] { model_.lodge(*amount, bank, reference, sessionId); });
  if (out.error) {
    setBusy(false);
    showError(out.error);
    return;
  }
  accept();
}

// --- The screen ---

LodgementsScreen::LodgementsScreen(EngineShellModel& shell, EngineBillingModel& model, std::function<void()> back,
                                   QWidget* parent)
    : BillingPageBase(shell, model, {{"finance.cash.lodge"}, "finance.cash.lodge", "record lodgements."},
                      "Finance - Lodgements", std::move(back), parent) {
  setObjectName("lodgements.screen");
  setBackLabel("Back");
  startReload();
}

void LodgementsScreen::reload() {
  guardedReload(this, [&] {
    // Without permission nothing is read and loading_ keeps its value, yet the redraw below still
    // runs.
    if (allowed()) {
      lodgements_ = model_.lodgements();
      sessions_ = model_.openSessions();
      loading_ = false;
    }
    redraw();
  });
}

void LodgementsScreen::record() {
  auto* dialog = new LodgementDialog(model_, sessions_, this);
  // The dialog's end may come after the screen is gone, so the callback holds a guarded pointer
  // and not a bare this.
  QPointer<LodgementsScreen> self(this);
  openModal(dialog, [self, dialog] {
    // self is tested before dialog is touched, because the dialog was given this screen as its
    // parent and may have been destroyed with it. A cancelled dialog neither shows the message nor
    // reloads.
    if (!self || dialog->result() != QDialog::Accepted) return;
    Snackbar::show(self, kRecorded);
    self->startReload();
  });
}

void LodgementsScreen::redraw() {
  QPushButton* add = button(ButtonKind::filled, "Record lodgement", "lodgements.record");
  connect(add, &QPushButton::clicked, this, [this] { record(); });
  auto* header = new ScreenHeader(
      "Lodgements", "Cash taken to the bank; each one moves money from cash on hand to the bank in the ledger.", {add});
  draw(header, {listCard()});
}

QWidget* LodgementsScreen::listCard() {
  auto* card = new QFrame;
  card->setObjectName("lodgements.list");
  card->setProperty("card", true);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 16, 16, 16);
  // Before the first read the list is empty as well, so loading is tested first to keep the empty
  // text from showing too early.
  if (loading_) {
    column->addWidget(progressIndicator("lodgements.progress"));
    return card;
  }
  if (lodgements_.empty()) {
    column->addWidget(mutedText("No lodgements recorded on this device.", "lodgements.empty"));
    return card;
  }
  const ColumnWidth lodged = 160, reference = 120, session = 70, amount = 120, link = 110;
  std::vector<QWidget*> rows{new TableHeader({{"Lodged", lodged},
                                              {"Bank", std::nullopt},
                                              {"Reference", reference},
                                              {"Session", session},
                                              {">Amount", amount},
                                              {"", link}})};
  for (const Lodgement& l : lodgements_) {
    // An empty time leaves the cell blank; otherwise the one stored time is formatted twice, as a
    // date and as a clock time, with a comma between.
    const std::string at = l.lodgedAt.empty()
                               ? std::string()
                               : storedTime(l.lodgedAt, formatShortDate) + ", " + storedTime(l.lodgedAt, formatClock);
    QLabel* bank = plainLabel(qs(l.bank));
    QFont semi = bank->font();
    semi.setWeight(QFont::DemiBold);
    bank->setFont(semi);
    // Tells only whether the cash came out of a session, not which one.
    QLabel* from = plainLabel(l.sessionId ? "yes" : "none");
    from->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    QLabel* ref = elidedMono(l.reference.value_or(""));
    ref->setObjectName(qs("lodgements.reference." + l.lodgementId));
    // Copied for the link's lambda, since l refers into lodgements_, which a reload replaces.
    const std::string title = "Lodgement at " + l.bank;
    const std::string eventId = l.eventId;
    auto* event = new DrillLink([this, title, eventId] { drill([&] { return model_.drillEvents(title, {eventId}); }); },
                                "Show event");
    event->setObjectName(qs("lodgements.event." + l.lodgementId));
    auto* line = new TableLine({{elidedMono(at), lodged},
                                {bank, std::nullopt},
                                {ref, reference},
                                {from, session},
                                {moneyCell(l.amountKobo), amount},
                                {event, link}});
    line->setKey(qs("lodgements.row." + l.lodgementId));
    rows.push_back(line);
  }
  // The fixed columns take 160 + 120 + 70 + 120 + 110 = 580 of the 720, which leaves 140 for the
  // bank's name.
  column->addWidget(new TableFrame(720, std::move(rows)));
  return card;
}

}  // namespace morvanta::finance
