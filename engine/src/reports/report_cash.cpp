// Cash collected against cash banked: money in and out of the tills over a
// range of days, per cashier and for the facility, ending in what is still
// in the till.
#include <algorithm>
#include <map>
#include <set>

#include "core/format.h"
#include "core/money.h"
#include "reports/report_engine.h"

namespace morvanta::inline reports {

namespace {

// Builds the cash report by folding one read of sessions, receipts, refunds, deposits and
// lodgements into a group per user id, then turning the groups into table rows, totals, headline
// figures and exceptions. Sessions have to be folded first, because the lodgement pass looks up
// which cashier each session belonged to. Totals are summed from the groups rather than from the
// raw records, so the later tables and figures depend on the loop that writes the cashier rows.
// Amounts stay as whole kobo throughout, and event ids travel beside them so that a cell can point
// to the records behind it.
struct CashGroup {
  std::int64_t sessions = 0;
  std::vector<std::string> receiptEvents;
  std::vector<std::string> movementEvents;
  std::vector<std::string> varianceEvents;
  std::int64_t collected = 0;
  std::int64_t cash = 0;
  std::int64_t refunds = 0;
  std::int64_t deposits = 0;
  std::int64_t lodged = 0;
  std::int64_t inTill = 0;
  // What the tills hold beyond their floats: takings not yet lodged.
  std::int64_t unbanked = 0;
  // None while the cashier has no closed session in the period.
  std::optional<std::int64_t> counted;
  std::optional<std::int64_t> variance;
};

ReportCell cashMoney(std::int64_t kobo, std::vector<std::string> events = {}) {
  return ReportCell{kobo, std::move(events)};
}

ReportCell cashText(std::string text) { return ReportCell{std::move(text), {}}; }

// Keeps "nothing to show" apart from zero: an absent amount gives a default cell without events,
// while a present 0 is still shown as money.
ReportCell cashMaybe(const std::optional<std::int64_t>& kobo, std::vector<std::string> events = {}) {
  if (!kobo) return ReportCell{};
  return ReportCell{*kobo, std::move(events)};
}

}  // namespace

ReportResult ReportEngine::cash(const ReportDefinition& definition, const ReportQuery& query) {
  const Bounds period = bounds(query);
  const BillingService::CashMovements read = billing_.cashBetween(period.start, period.end);

  std::map<std::string, CashGroup> groups;  // by user id, as text
  // Filled by the session loop and read by the lodgement loop. It holds only sessions of this
  // period, so a failed lookup means the lodgement's session lies outside it.
  std::map<std::string, std::string> cashierOfSession;
  for (const CashSession& s : read.sessions) {
    cashierOfSession.emplace(s.sessionId, s.cashierUserId);
    CashGroup& g = groups[s.cashierUserId];
    ++g.sessions;
    // Worked out once per session, since it feeds both running sums. With a float of 10,000 and
    // 4,000 expected, a session adds 4,000 to the till and 0 to unbanked; another with a float of
    // 5,000 and 12,000 expected adds 12,000 and 7,000. Unbanked is then 7,000, where unclamped
    // differences would give 1,000.
    const std::int64_t expected = billing_.expectedCash(s);
    g.inTill = addAmounts(g.inTill, expected);
    // The float was never taken from anyone; a session that lodged part of
    // it has nothing unbanked, and does not hide another's takings.
    g.unbanked = addAmounts(g.unbanked, std::max<std::int64_t>(0, subtractAmounts(expected, s.floatKobo)));
    // Sessions in any other state have already added to the session count, the till and the
    // unbanked sum; only the count and variance below wait for closing.
    if (s.status != "closed") continue;
    // The first closed session turns the optional from empty into a number, even if nothing was
    // declared, in which case it adds 0.
    g.counted = addAmounts(g.counted.value_or(0), s.declaredKobo.value_or(0));
    g.variance = addAmounts(g.variance.value_or(0), s.varianceKobo.value_or(0));
    // Only sessions that were out of balance are cited. The opening event stands in when there is
    // no closing event id.
    if (s.varianceKobo.value_or(0) != 0) g.varianceEvents.push_back(s.closedEventId.value_or(s.openedEventId));
  }
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> byMethod;  // count, amount
  std::map<std::string, std::vector<std::string>> methodEvents;
  for (const Receipt& r : read.receipts) {
    // Indexing creates the group when it is missing, so someone who issued a receipt without
    // having a session in the period still gets a row, with zero sessions. The same holds for
    // refunds, deposits and lodgements below.
    CashGroup& g = groups[r.issuedBy];
    g.receiptEvents.push_back(r.issuedEventId);
    g.collected = addAmounts(g.collected, r.amountKobo);
    if (r.method == "cash") g.cash = addAmounts(g.cash, r.amountKobo);
    // Binds references into the map entry, so the updates below are stored. A method seen for the
    // first time starts at zero for both.
    auto& [count, amount] = byMethod[r.method];
    ++count;
    amount = addAmounts(amount, r.amountKobo);
    methodEvents[r.method].push_back(r.issuedEventId);
  }
  // Stays empty through the three loops below, which write to each group's own list; it is filled
  // from the groups when the rows are built.
  std::vector<std::string> movementEvents;
  for (const Refund& r : read.refunds) {
    CashGroup& g = groups[r.paidBy];
    g.refunds = addAmounts(g.refunds, r.amountKobo);
    g.movementEvents.push_back(r.eventId);
  }
  for (const Deposit& d : read.deposits) {
    CashGroup& g = groups[d.takenBy];
    g.deposits = addAmounts(g.deposits, d.amountKobo);
    g.movementEvents.push_back(d.eventId);
  }
  for (const Lodgement& l : read.lodgements) {
    // A lodgement from a session of the period is its cashier's; one from an
    // earlier session, or from none, is whoever banked it.
    const auto session = l.sessionId ? cashierOfSession.find(*l.sessionId) : cashierOfSession.end();
    CashGroup& g = groups[session != cashierOfSession.end() ? session->second : l.lodgedBy];
    g.lodged = addAmounts(g.lodged, l.amountKobo);
    g.movementEvents.push_back(l.eventId);
  }

  Names who = names();
  ReportTable byCashier{"by_cashier",
                        "By cashier",
                        {{"cashier", "Cashier", ReportColumnType::text},
                         {"sessions", "Sessions", ReportColumnType::count},
                         {"receipts", "Receipts", ReportColumnType::count},
                         {"receipts_kobo", "Collected", ReportColumnType::money},
                         {"cash_kobo", "Of which cash", ReportColumnType::money},
                         {"refunds_kobo", "Refunds", ReportColumnType::money},
                         {"deposits_kobo", "Deposits", ReportColumnType::money},
                         {"lodged_kobo", "Banked", ReportColumnType::money},
                         {"in_till_kobo", "In the till", ReportColumnType::money},
                         {"declared_kobo", "Counted", ReportColumnType::money},
                         {"variance_kobo", "Variance", ReportColumnType::money}},
                        {},
                        std::nullopt,
                        "No money was taken on these days."};
  std::int64_t sessions = 0, collected = 0, cashTaken = 0, refunds = 0, deposits = 0, lodged = 0, inTill = 0,
               unbanked = 0, counted = 0, variance = 0;
  std::vector<std::string> varianceEvents;
  // Rows come out in string order of user id, not by name. Refunds, deposits and lodgements share
  // one event list per cashier, so each of those three cells cites all of that cashier's
  // movements.
  for (const auto& [userId, g] : groups) {
    byCashier.rows.push_back(
        {userId,
         {cashText(who.user(userId)), ReportCell{g.sessions, {}},
          ReportCell{static_cast<std::int64_t>(g.receiptEvents.size()), g.receiptEvents},
          cashMoney(g.collected, g.receiptEvents), cashMoney(g.cash, g.receiptEvents),
          cashMoney(g.refunds, g.movementEvents), cashMoney(g.deposits, g.movementEvents),
          cashMoney(g.lodged, g.movementEvents), cashMoney(g.inTill), cashMaybe(g.counted),
          cashMaybe(g.variance, g.varianceEvents)}});
    sessions += g.sessions;
    collected = addAmounts(collected, g.collected);
    cashTaken = addAmounts(cashTaken, g.cash);
    refunds = addAmounts(refunds, g.refunds);
    deposits = addAmounts(deposits, g.deposits);
    lodged = addAmounts(lodged, g.lodged);
    inTill = addAmounts(inTill, g.inTill);
    unbanked = addAmounts(unbanked, g.unbanked);
    // A cashier without a closed session adds 0 here, so the total is a number even where every
    // row's cell is blank.
    counted = addAmounts(counted, g.counted.value_or(0));
    variance = addAmounts(variance, g.variance.value_or(0));
    movementEvents.insert(movementEvents.end(), g.movementEvents.begin(), g.movementEvents.end());
    varianceEvents.insert(varianceEvents.end(), g.varianceEvents.begin(), g.varianceEvents.end());
  }
  // Every receipt's event, then every refund's, deposit's and lodgement's.
  std::vector<std::string> moneyEvents;
  // Receipt events follow the cashier order of the groups, not the order in which the receipts
  // were read.
  for (const auto& [userId, g] : groups) moneyEvents.insert(moneyEvents.end(), g.receiptEvents.begin(), g.receiptEvents.end());
  moneyEvents.insert(moneyEvents.end(), movementEvents.begin(), movementEvents.end());
  // Matches the sum of the rows' receipt counts, because each receipt is put in exactly one group.
  const auto receiptCount = static_cast<std::int64_t>(read.receipts.size());
  byCashier.totals = std::vector<ReportCell>{
      cashText("Total"),        ReportCell{sessions, {}}, ReportCell{receiptCount, {}},
      cashMoney(collected, moneyEvents), cashMoney(cashTaken), cashMoney(refunds),
      cashMoney(deposits),      cashMoney(lodged),        cashMoney(inTill),
      cashMoney(counted),       cashMoney(variance, varianceEvents)};

  ReportTable methods{"by_method",
                      "By method",
                      {{"method", "Method", ReportColumnType::text},
                       {"receipts", "Receipts", ReportColumnType::count},
                       {"amount_kobo", "Amount", ReportColumnType::money}},
                      {},
                      std::nullopt,
                      "No receipt was issued on these days."};
  // Walking the fixed list gives the rows its order and its labels, instead of the map's
  // alphabetical keys. Methods without receipts are left out.
  for (const PaymentMethod& m : paymentMethods) {
    const auto found = byMethod.find(std::string(m.key));
    if (found == byMethod.end()) continue;
    // The entry already exists, since the receipt loop fills both maps under the same key.
    const std::vector<std::string>& events = methodEvents[found->first];
    methods.rows.push_back({found->first,
                            {cashText(std::string(m.label)), ReportCell{found->second.first, events},
                             cashMoney(found->second.second, events)}});
  }
  methods.totals =
      std::vector<ReportCell>{cashText("Total"), ReportCell{receiptCount, {}}, cashMoney(collected)};

  ReportTable banked{"lodgements",
                     "Lodgements",
                     {{"at", "At", ReportColumnType::datetime},
                      {"bank", "Bank", ReportColumnType::text},
                      {"reference", "Reference", ReportColumnType::text},
                      {"lodged_by", "Banked by", ReportColumnType::text},
                      {"amount_kobo", "Amount", ReportColumnType::money}},
                     {},
                     std::nullopt,
                     "Nothing was banked on these days."};
  // Newest first; lodgements of one time by id, newest id first as well.
  for (auto l = read.lodgements.rbegin(); l != read.lodgements.rend(); ++l) {
    banked.rows.push_back({l->lodgementId,
                           {cashText(formatStamp(l->lodgedAt, utcOffsetMinutes_)), cashText(l->bank), cashText(l->reference.value_or("")),
                            cashText(who.user(l->lodgedBy)), cashMoney(l->amountKobo, {l->eventId})}});
  }
  // The blank cells keep the amount under the fifth column. The sum over the groups serves here
  // because each lodgement was credited to exactly one of them.
  banked.totals =
      std::vector<ReportCell>{cashText("Total"), ReportCell{}, ReportCell{}, ReportCell{}, cashMoney(lodged)};

  ReportResult r = resultOf(definition);
  r.parameters = query.asWords();
  r.period = query.period();
  r.figures = {
      {"collected_kobo", "Collected", collected, ReportColumnType::money, moneyEvents, ""},
      {"banked_kobo", "Banked", lodged, ReportColumnType::money, moneyEvents, ""},
      {"in_till_kobo", "Still in the till", inTill, ReportColumnType::money, {}, ""},
  };
  if (variance != 0) {
    // The sign is carried by the wording, so the amount is made positive: a variance of -1,500
    // kobo is reported as 1,500 kobo "short".
    const std::int64_t absolute = variance < 0 ? subtractAmounts(0, variance) : variance;
    r.exceptions.push_back({"cash_variance", ReportSeverity::critical, "A till did not balance",
                            "The sessions closed on these days are " + formatNaira(absolute) +
                                (variance < 0 ? " short" : " over") +
                                "; the difference is posted to cash over and short.",
                            varianceEvents});
  }
  // Differs from the till figure above by leaving out floats: a single session with a float of
  // 5,000 and 12,000 expected shows 12,000 in the till but 7,000 here. Tills holding no more than
  // their floats raise nothing.
  if (unbanked > 0) {
    r.exceptions.push_back({"cash_in_till", ReportSeverity::high, "Cash not yet banked",
                            formatNaira(unbanked) + " in cash has been taken and not lodged; it is still in the till.",
                            moneyEvents});
  }
  // The tables are moved from here on, so rows and totals must be complete before this point. The
  // order of the pushes is their order in the result.
  r.tables.push_back(std::move(byCashier));
  r.tables.push_back(std::move(methods));
  r.tables.push_back(std::move(banked));
  return r;
}

}  // namespace morvanta::reports
