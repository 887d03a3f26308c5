// The petty-cash side of the finance service: the float's state, its issue,
// the custodian's spends and retirements, and the top-ups paid into it.
#include <chrono>

#include "clock/clock.h"
#include "core/format.h"
#include "core/json.h"
#include "core/money.h"
#include "core/text.h"
#include "finance/finance_service.h"
#include "visits/local_day.h"

namespace morvanta::inline finance {
namespace {

// Refusal shared by issueFloat() and custodian(), so a missing setup reads the same whether money
// goes in or comes out.
constexpr const char* kNoCustodian =
    "No petty cash custodian is named for this facility. Ask the administrator to set one under Setup, Approvals & "
    "petty cash.";
constexpr const char* kTopUpNotHere = "That request is not on this machine yet. Sync, then try again.";

// In use takes three things at once: a settings row, its active flag, and a named custodian.
// custodian() leans on this before it dereferences both the settings and the custodian's id.
bool pettyCashInUse(const PettyCashState& state) {
  return state.settings && state.settings->active && state.settings->custodianUserId;
}

void checkSource(const std::string& source) {
  if (source != "cash" && source != "bank") {
    throw FinanceRefused("Say where the money comes from.", {{"source", "Choose one."}});
  }
}

// Both bounds are inclusive: 1 kobo and kMaxAmountKobo itself pass, while 0, a negative amount and
// kMaxAmountKobo + 1 are refused.
void checkAmount(std::int64_t kobo) {
  if (kobo < 1) throw FinanceRefused("Give the amount.", {{"amount", "More than nothing."}});
  if (kobo > kMaxAmountKobo) throw FinanceRefused(kAmountTooLarge, {{"amount", kAmountTooLargeHint}});
}

// The payload may be complete already, as in issueFloat(), or an empty object that the caller goes
// on filling, as in spend().
NewEvent pettyCashEvent(const std::string& type, const std::string& id, Json payload) {
  NewEvent e;
  e.eventType = type;
  e.aggregateType = "petty_cash";
  e.aggregateId = id;
  e.payload = std::move(payload);
  return e;
}

}  // namespace

// Builds the float's state afresh on every call and writes nothing. Settings come from the control
// plane, open spends and the pending top-up from the projected tables, and the expected cash from
// the ledger.
PettyCashState FinanceService::pettyCash() {
  PettyCashState state;
  state.settings = controlPlane_.pettyCash();
  const std::optional<std::chrono::sys_days> today = parseDay(localToday());
  // The retired ids are gathered by SQLite: a thousand retirements' lists
  // need not be parsed here to find the few spends still open.
  Statement s = db_.prepare(PettyCashSpend::table().select() +
                            " WHERE spend_id NOT IN "
                            "(SELECT j.value FROM petty_cash_retirements r, json_each(r.spend_ids) j) "
                            "ORDER BY spent_on, spend_id");
  while (s.step()) {
    OpenSpend open{PettyCashSpend::table().read(s), 0};
    const std::optional<std::chrono::sys_days> on = parseDay(open.spend.spentOn);
    // Counted in calendar days, so month ends come out right: spent on 28 March and read on 2
    // April gives 5. A day that does not parse leaves the age at 0.
    if (on && today) open.ageDays = (*today - *on).count();
    state.openSpends.push_back(std::move(open));
  }
  // The newest top-up still on its way. One that was rejected, withdrawn or paid no longer counts,
  // and so does not hold up the next retirement; a placeholder, whose raised_at is empty, is
  // passed over too.
  Statement t = db_.prepare(FinanceRequest::table().select() +
                            " WHERE request_type = 'petty_cash_replenishment' "
                            "AND status IN ('waiting', 'approved') AND raised_at <> '' "
                            "ORDER BY raised_at DESC, request_id DESC LIMIT 1");
  if (t.step()) state.pendingTopUp = FinanceRequest::table().read(t);
  // The book balance, not a sum over the spend rows. A spend row can therefore be listed as open
  // before the balance reflects it, which retire() has to check for.
  state.expectedKobo = ledger_.balance();
  return state;
}

// Gate for spend() and retire(). It hands back the state it checked, so the caller works out its
// amounts from the same reading. The "system" actor passes as well as the custodian.
PettyCashState FinanceService::custodian(const Actor& actor, const std::string& verbPhrase) {
  PettyCashState state = pettyCash();
  if (!pettyCashInUse(state)) throw FinanceRefused(kNoCustodian);
  const std::string& custodianId = *state.settings->custodianUserId;
  if (actor.userId != custodianId && actor.userId != "system") {
    // Looked up just to put a name in the refusal; a custodian whose staff record is not found is
    // described as the one named under Setup.
    const std::optional<StaffUser> user = controlPlane_.user(custodianId);
    throw FinanceRefused("Only the custodian, " + (user ? user->name : std::string("named under Setup")) + ", may " +
                         verbPhrase + ".");
  }
  return state;
}

// Puts the first money into the float. This needs the expense-recording grant, not the custodian's
// identity; the custodian is merely named in the event as the holder.
std::vector<EventEnvelope> FinanceService::issueFloat(const Actor& actor, std::int64_t amountKobo,
                                                      const std::string& source) {
  require(actor, "issue petty cash");
  const std::optional<PettyCashSettingsRow> settings = controlPlane_.pettyCash();
  if (!settings || !settings->active || !settings->custodianUserId) throw FinanceRefused(kNoCustodian);
  checkAmount(amountKobo);
  checkSource(source);
  const std::string issueId = ids_.next();
  Json p = Json::object();
  p["issue_id"] = issueId;
  p["custodian_user_id"] = *settings->custodianUserId;
  p["amount_kobo"] = amountKobo;
  p["source"] = source;
  p["issued_by"] = actor.userId;
  // Issuing 5,000,000 kobo from the bank debits 1020 and credits 1010 by that amount. The
  // parameter source hides the member function of the same name, hence the qualified call.
  return appendWithJournal(actor, {pettyCashEvent("pettycash.float_issued", issueId, std::move(p))},
                           {{"1020", amountKobo, 0}, {FinanceService::source(source), 0, amountKobo}},
                           "Petty cash float", issueId, "pettycash.float_issued");
}

std::vector<EventEnvelope> FinanceService::spend(const std::optional<std::string>& accountCode, const Actor& actor,
                                                 std::int64_t amountKobo, const std::vector<LabAttachment>& attachments,
                                                 const std::optional<std::string>& description,
                                                 const std::optional<std::string>& payee) {
  const PettyCashState state = custodian(actor, "record a spend");
  checkAmount(amountKobo);
  // The float may be spent down to exactly nothing: with 300,000 kobo expected, 300,000 passes and
  // 300,001 is refused.
  if (amountKobo > state.expectedKobo) {
    const std::string held = formatNairaShort(state.expectedKobo);
    throw FinanceRefused("The float holds " + held + " on this machine. Retire the spends and have it topped up first.",
                         {{"amount", "At most " + held + "."}});
  }
  // Throws when no code is given, which is why accountCode can be dereferenced further down
  // without another test.
  expenseAccount(accountCode);
  const std::optional<std::string> clippedPayee = clipTrimmedOrNone(payee, 160);
  if (!clippedPayee) throw FinanceRefused("Say who was paid.", {{"payee", "Who was paid."}});
  const std::optional<std::string> clippedDescription = clipTrimmedOrNone(description, 500);
  if (!clippedDescription) throw FinanceRefused("Say what it was for.", {{"description", "What it was for."}});
  const std::string day = localToday();
  // Comes after the checks above, so that a spend refused for its amount, account, payee or
  // description leaves no file behind in the blob store.
  const Json descriptors = store(attachments);

  const std::string spendId = ids_.next();
  NewEvent e = pettyCashEvent("pettycash.spent", spendId, Json::object());
  for (const Json& d : descriptors) e.blobRefs.push_back(d["blob"].get<std::string>());
  e.payload["spend_id"] = spendId;
  e.payload["amount_kobo"] = amountKobo;
  e.payload["account_code"] = *accountCode;
  e.payload["payee"] = *clippedPayee;
  e.payload["description"] = *clippedDescription;
  e.payload["spent_on"] = day;
  e.payload["attachments"] = descriptors;
  e.payload["recorded_by"] = actor.userId;
  // The credit to 1020 lowers the expected cash straight away, but the spend itself stays open
  // until a retirement lists its id.
  return appendWithJournal(actor, {std::move(e)}, {{*accountCode, amountKobo, 0}, {"1020", 0, amountKobo}},
                           "Petty cash: " + *clippedDescription, spendId, "pettycash.spent");
}

// Closes the open spends against a cash count, books any difference, and asks for a top-up back to
// the imprest. The retirement, the request and the journal go through one appendWithJournal()
// call, so they are kept or lost together.
std::vector<EventEnvelope> FinanceService::retire(const Actor& actor, std::int64_t countedKobo) {
  const PettyCashState state = custodian(actor, "retire petty cash");
  // Zero is a valid count: the float may be wholly spent.
  if (countedKobo < 0) throw FinanceRefused("Give the cash counted in hand.", {{"counted", "What is in hand."}});
  if (countedKobo > kMaxAmountKobo) throw FinanceRefused(kAmountTooLarge, {{"counted", kAmountTooLargeHint}});
  // The top-up is the imprest less the count, so a second retirement before the first top-up
  // arrives would ask for the same shortfall twice.
  if (state.pendingTopUp) {
    throw FinanceRefused("A top-up asked for on " + dayOf(state.pendingTopUp->raisedAt) +
                         " is not yet paid in. Retire again after it is.");
  }
  // A spend pulled a page before its journal is not yet in the book
  // balance: counting against it would post a false variance.
  for (const OpenSpend& open : state.openSpends) {
    if (!ledger_.journalForSource("pettycash.spent", open.spend.spendId)) {
      throw FinanceRefused("A spend from another machine has not fully arrived. Sync, then retire again.");
    }
  }
  // With an imprest of 5,000,000 kobo, 3,200,000 expected and 3,150,000 counted, the variance is
  // -50,000 and the top-up 1,850,000. The top-up follows the count, so it makes good the missing
  // cash too.
  const std::int64_t variance = subtractAmounts(countedKobo, state.expectedKobo);
  const std::int64_t topUp = subtractAmounts(state.settings->imprestKobo, countedKobo);
  std::optional<std::pair<std::int64_t, std::string>> level;
  // A count at or above the imprest leaves the level empty, and no request is raised. levelFor()
  // throws when no levels are set, and it does so here, before anything is appended.
  if (topUp >= 1) level = levelFor("petty_cash_replenishment", topUp);

  const std::string retirementId = ids_.next();
  // Made before either payload, so that the retirement can name its request and the request its
  // retirement.
  const std::optional<std::string> requestId = level ? std::optional(ids_.next()) : std::nullopt;
  Json spendIds = Json::array();
  // Being on this list is what closes a spend: pettyCash() leaves out the ids found in
  // retirements, and the spend's own row carries no flag.
  for (const OpenSpend& open : state.openSpends) spendIds.push_back(open.spend.spendId);
  Json r = Json::object();
  r["retirement_id"] = retirementId;
  r["spend_ids"] = std::move(spendIds);
  r["expected_kobo"] = state.expectedKobo;
  r["counted_kobo"] = countedKobo;
  r["variance_kobo"] = variance;
  r["request_id"] = textOrNull(requestId);
  r["retired_by"] = actor.userId;
  // The retirement must stay first, because appendWithJournal() ties the journal to the id of the
  // first event.
  std::vector<NewEvent> events{pettyCashEvent("pettycash.retired", retirementId, std::move(r))};
  if (level) {
    std::string detail = std::to_string(state.openSpends.size()) + " spends of " + formatNairaShort(state.openKobo()) +
                         " retired; " + formatNairaShort(countedKobo) + " in hand";
    if (variance != 0) {
      detail += std::string(", ") + (variance < 0 ? "short" : "over") + " by " +
                formatNairaShort(variance < 0 ? subtractAmounts(0, variance) : variance);
    }
    detail += ".";
    NewEvent raised;
    raised.eventType = "request.raised";
    raised.aggregateType = "request";
    raised.aggregateId = *requestId;
    Json& p = raised.payload;
    p["request_id"] = *requestId;
    p["request_type"] = "petty_cash_replenishment";
    p["amount_kobo"] = topUp;
    p["title"] = "Petty cash back to " + formatNairaShort(state.settings->imprestKobo);
    p["detail"] = detail;
    p["account_code"] = nullptr;
    p["payee"] = nullptr;
    p["attachments"] = Json::array();
    p["retirement_id"] = retirementId;
    p["level"] = level->first;
    p["level_role_id"] = level->second;
    p["requested_by"] = actor.userId;
    events.push_back(std::move(raised));
  }
  // Stays empty when the count matches the books. appendWithJournal() then posts no journal and
  // the memo goes unused.
  std::vector<JournalLine> lines;
  const std::int64_t shortBy = variance < 0 ? subtractAmounts(0, variance) : 0;
  // Moves the book balance to the count. Being 50,000 short debits 5200 and credits 1020, taking
  // 3,200,000 down to 3,150,000; cash over does the reverse.
  if (variance < 0) lines = {{"5200", shortBy, 0}, {"1020", 0, shortBy}};
  if (variance > 0) lines = {{"1020", variance, 0}, {"5200", 0, variance}};
  return appendWithJournal(actor, std::move(events), lines,
                           std::string("Petty cash ") + (variance < 0 ? "short" : "over") + " at retirement",
                           retirementId, "pettycash.retired");
}

// Pays an approved top-up into the float. The amount is the approved one, never the caller's. The
// event carries the request's id, from which the projector makes a payment row and turns the
// status to paid.
std::vector<EventEnvelope> FinanceService::replenish(const std::string& requestId, const Actor& actor,
                                                     const std::string& source) {
  require(actor, "top up petty cash");
  const std::optional<RequestItem> found = item(requestId);
  if (!found) throw FinanceRefused(kTopUpNotHere);
  const FinanceRequest& r = found->request;
  if (r.requestType != "petty_cash_replenishment") throw FinanceRefused("That is not a petty cash top-up.");
  if (r.status == "paid") throw FinanceRefused("This top-up was paid in.");
  if (r.status != "approved") {
    throw FinanceRefused("This top-up is " + statusWord(r.status) + ". It is paid in once approved.");
  }
  // Two machines that have not synced could both see the request as approved and both pay it;
  // tying payment to the raising machine leaves one place to do it.
  if (r.raisedOnDevice != deviceId_) {
    throw FinanceRefused("A top-up is paid in on the machine it was asked on, so it is paid once. Pay it there.");
  }
  checkSource(source);
  const std::string replenishmentId = ids_.next();
  Json p = Json::object();
  p["replenishment_id"] = replenishmentId;
  p["request_id"] = requestId;
  p["amount_kobo"] = r.amountKobo;
  p["source"] = source;
  p["replenished_by"] = actor.userId;
  return appendWithJournal(actor, {pettyCashEvent("pettycash.replenished", replenishmentId, std::move(p))},
                           {{"1020", r.amountKobo, 0}, {FinanceService::source(source), 0, r.amountKobo}},
                           "Petty cash topped up", replenishmentId, "pettycash.replenished");
}

}  // namespace morvanta::finance
