// The trial balance over everything posted, and what this tier lacks of the
// events that post the ledger, so that two tiers' ledgers can be compared.
#include <algorithm>
#include <set>

#include "reports/report_engine.h"

namespace morvanta::inline reports {
namespace {

// Caps one device's shortfall at 2^40, about 1.1 trillion, so that the sum over devices stays
// within 64 bits: it would take 2^23 capped devices, over eight million, to overflow it.
constexpr std::int64_t kBehindCap = std::int64_t{1} << 40;

// Passing {} as the value selects the monostate, which gives a blank cell rather than a zero or an
// empty text.
ReportCell ledgerCell(std::variant<std::monostate, std::int64_t, std::string> value, std::vector<std::string> ids = {}) {
  return ReportCell{std::move(value), std::move(ids)};
}

bool holdsEveryKind(const CapabilitySet& capabilities) {
  return std::ranges::all_of(kAllCapabilities, [&](Capability c) { return capabilities.has(c); });
}

}  // namespace

// The query is ignored: the balance has no period and takes in every posting. ledgerVsHub() builds
// on this result and relies on the order of its figures and on its first table.
ReportResult ReportEngine::trialBalance(const ReportDefinition& definition, const ReportQuery&) {
  const TrialBalanceReport balance = ledger_.trialBalance();
  ReportTable table{"rows",
                    "Trial balance",
                    {{"account_code", "Account", ReportColumnType::text},
                     {"name", "Name", ReportColumnType::text},
                     {"normal_side", "Normal side", ReportColumnType::text},
                     {"debit_kobo", "Debits", ReportColumnType::money},
                     {"credit_kobo", "Credits", ReportColumnType::money},
                     {"balance_kobo", "Balance", ReportColumnType::money}},
                    {},
                    std::nullopt,
                    "Nothing has been posted yet."};
  for (const TrialBalanceRow& row : balance.rows) {
    std::vector<std::string> journals;
    // One id is taken for each line of the account, in the order the ledger gives them, and the
    // same list backs the debit, credit and balance cells of the row.
    for (const AccountLine& line : ledger_.accountLines(row.accountCode)) journals.push_back(line.journal.eventId);
    table.rows.push_back(ReportRow{row.accountCode,
                                   {ledgerCell(row.accountCode), ledgerCell(row.name), ledgerCell(row.normalSide),
                                    ledgerCell(row.debitKobo, journals), ledgerCell(row.creditKobo, journals),
                                    ledgerCell(row.balanceKobo, journals)}});
  }
  // The cells must match the six columns by position, so those without a total are left blank.
  table.totals = std::vector<ReportCell>{ledgerCell(std::string("Total")), ledgerCell({}), ledgerCell({}),
                                         ledgerCell(balance.totalDebitKobo), ledgerCell(balance.totalCreditKobo),
                                         ledgerCell({})};
  ReportResult r;
  r.name = definition.id;
  r.title = definition.title;
  r.description = definition.summary;
  r.parameters = {{"Through", "everything posted"}};
  r.period = "Everything posted";
  r.tables.push_back(std::move(table));
  // Debits must stay first and credits second, as ledgerVsHub() reads them by index.
  r.figures = {
      ReportFigure{"total_debit_kobo", "Debits", balance.totalDebitKobo, ReportColumnType::money, {}, ""},
      ReportFigure{"total_credit_kobo", "Credits", balance.totalCreditKobo, ReportColumnType::money, {}, ""},
  };
  r.notes.push_back(balance.balanced()
                        ? "Balanced: debits equal credits."
                        : "The ledger does not balance, which cannot happen through a posting; report this.");
  r.generated = now_();
  return r;
}

// Asks nothing of the hub. The answer is inferred from local data: watermarks against the events
// held, and this device's own events still pending in the outbox.
ReportResult ReportEngine::ledgerVsHub(const ReportDefinition& definition, const ReportQuery& query) {
  // The parameter named definition hides the method of the same name, hence the explicit this.
  ReportResult balance = trialBalance(this->definition("ledger-trial-balance"), query);
  const std::int64_t debits = balance.figures.at(0).value;
  const std::int64_t credits = balance.figures.at(1).value;
  // Without every slice, pulls move an author's watermark past events this
  // device never receives: what it lacks cannot be told from what it is
  // never sent, so nothing is counted rather than a gap that never clears.
  const bool everyKind = !capabilities_ || holdsEveryKind(capabilities_());

  ReportTable outstanding{"outstanding",
                          "What this tier has not received",
                          {{"device", "Device", ReportColumnType::text},
                           {"held_to", "Held to", ReportColumnType::count},
                           {"known_to", "Known to", ReportColumnType::count},
                           {"behind", "Behind", ReportColumnType::count}},
                          {},
                          std::nullopt,
                          everyKind ? "Nothing is outstanding: this tier holds every event it knows of."
                                    : "Not counted on this device: it holds only some kinds of record, so what it "
                                      "lacks cannot be told from what it never receives."};
  // Stays 0 when nothing is counted, so a zero in the totals and the figure does not by itself
  // mean that nothing is missing; the empty text and the note tell the two cases apart.
  std::int64_t total = 0;
  if (everyKind) {
    const std::map<std::string, std::int64_t> watermarks = events_.allWatermarks();
    std::map<std::string, std::int64_t> held;
    Statement counted = db_.prepare("SELECT device_id, COUNT(*) FROM events GROUP BY device_id");
    while (counted.step()) held[counted.text(0)] = counted.int64(1);
    // Only this device's own events still pending: relay rows a hub passes
    // on are other devices' events, counted under their writers.
    Statement waiting = db_.prepare(
        "SELECT COUNT(*) FROM outbox o JOIN events e ON e.event_id = o.event_id "
        "WHERE o.status = 'pending' AND e.device_id = ?");
    waiting.bind(1, deviceId_);
    // A COUNT without GROUP BY gives exactly one row, even over no matches, so the result of
    // step() needs no test.
    waiting.step();
    const std::int64_t pending = waiting.int64(0);

    // The union of this device, those with a watermark and those with events held. The set names
    // each device once and puts the rows in order of id.
    std::set<std::string> devices{deviceId_};
    for (const auto& [id, seq] : watermarks) devices.insert(id);
    for (const auto& [id, count] : held) devices.insert(id);
    for (const std::string& id : devices) {
      const auto mark = watermarks.find(id);
      const auto count = held.find(id);
      const std::int64_t heldTo = mark == watermarks.end() ? 0 : mark->second;
      const std::int64_t have = count == held.end() ? 0 : count->second;
      // The watermark is a sequence number and the other side a row count, so the difference is
      // the shortfall where a device numbers its events from 1 without gaps: a mark of 120 with
      // 117 rows is 3 behind. More rows than the mark, say 42 against 40, gives 0, so a surplus on
      // one device cannot hide a shortfall on another.
      std::int64_t behind = std::min(std::max<std::int64_t>(0, heldTo - have), kBehindCap);
      std::int64_t knownTo = heldTo;
      const bool self = id == deviceId_;
      // Own events still pending count as outstanding too. With a mark of 50, 50 rows held and 3
      // pending, the row reads held to 50, known to 53, behind 3.
      if (self) {
        behind += pending;
        knownTo += pending;
      }
      // A device that lacks nothing gets no row; if that is so for all of them, the table shows
      // its empty text.
      if (behind == 0) continue;
      total += behind;
      outstanding.rows.push_back(ReportRow{
          id, {ledgerCell(self ? id + " (this device)" : id), ledgerCell(heldTo), ledgerCell(knownTo), ledgerCell(behind)}});
    }
  }
  outstanding.totals =
      std::vector<ReportCell>{ledgerCell(std::string("Total")), ledgerCell({}), ledgerCell({}), ledgerCell(total)};

  // The table is moved out of the balance, which is not read for its rows again. Its key changes
  // from "rows" so that it names the accounts beside the outstanding table.
  ReportTable accounts = std::move(balance.tables.front());
  accounts.key = "accounts";
  accounts.title = "Balance per account";

  ReportResult r;
  r.name = definition.id;
  r.title = definition.title;
  r.description = definition.summary;
  r.parameters = std::move(balance.parameters);
  r.period = std::move(balance.period);
  r.tables = {std::move(accounts), std::move(outstanding)};
  r.figures = {
      ReportFigure{"total_debit_kobo", "Debits", debits, ReportColumnType::money, {}, ""},
      ReportFigure{"total_credit_kobo", "Credits", credits, ReportColumnType::money, {}, ""},
      ReportFigure{"outstanding_events", "Events outstanding", total, ReportColumnType::count, {}, ""},
  };
  // Must be tested before the total: on a device with only some kinds of record the total is 0
  // because nothing was counted, and the next branch could then claim that the ledgers are
  // reconciled.
  if (!everyKind) {
    r.notes.push_back(
        "Not reconciled here: this device holds only some kinds of record. Run this report on the hub or on a device "
        "that holds every kind.");
  } else if (total == 0 && debits == credits) {
    r.notes.push_back(
        "Reconciled: this tier holds every event it knows of, so its ledger and the other tier's are the same journals "
        "and must agree to the kobo.");
  } else {
    r.notes.push_back("Not reconciled: " + std::to_string(total) + " " + (total == 1 ? "event is" : "events are") +
                      " outstanding, so the two ledgers may differ by those journals until they arrive.");
  }
  r.generated = now_();
  return r;
}

}  // namespace morvanta::reports
