// Revenue by service line, outstanding balances and the discounts waiting
// for an authoriser, over the billing tables as they stand.
#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <optional>
#include <iterator>

#include "clock/clock.h"
#include "core/format.h"
#include "core/money.h"
#include "reports/report_engine.h"
#include "visits/local_day.h"

namespace morvanta::inline reports {

namespace {

// That is 24 × 60 × 60 × 1,000,000 microseconds. The ageing divides by it, so a day there is 24
// elapsed hours and not a change of date.
constexpr std::int64_t kMicrosPerDay = 86'400'000'000;

// One row of the revenue table while it is being summed, with amounts in kobo. Pending discounts
// are kept apart because only authorised ones lower the net. The number of charges is not stored:
// it is the length of `chargeEvents`, so exactly one event id must be added for each charge.
struct RevenueGroup {
  std::string serviceLine;
  std::string department;
  std::vector<std::string> chargeEvents;
  std::vector<std::string> discountEvents;
  std::int64_t gross = 0;
  std::int64_t discounts = 0;
  std::int64_t pending = 0;
};

// One patient's debt in kobo. The four age buckets hold the charges before any credit, and `owed`
// is their sum less `credit`, so the buckets alone can come to more than `owed`: 5,000 current and
// 2,000 over 90 days with 1,000 of credit give 6,000 owed.
struct OwingLine {
  std::string patientId;
  std::int64_t current = 0;
  std::int64_t d31to60 = 0;
  std::int64_t d61to90 = 0;
  std::int64_t over90 = 0;
  std::int64_t credit = 0;
  std::int64_t owed = 0;
  std::string oldest;
  std::vector<std::string> events;
};

// The events come by value, so a caller can pass a copy or give its list up with std::move. Left
// out, the cell shows an amount with no events behind it.
ReportCell moneyCell(std::int64_t kobo, std::vector<std::string> events = {}) {
  return ReportCell{kobo, std::move(events)};
}

ReportCell textCell(std::string text) { return ReportCell{std::move(text), {}}; }

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

std::string patientsInWords(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " patient" : " patients");
}

// Trimming after the join covers a missing half: an empty `otherNames` leaves a leading space,
// which is cut. Two empty names join as a single space, which finds no first character and gives
// "". Spaces inside the name stay.
std::string trimmedName(const std::string& otherNames, const std::string& surname) {
  const std::string joined = otherNames + " " + surname;
  const auto first = joined.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return joined.substr(first, joined.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// This gives only the wording of a row; revenue() groups by the code itself. A code that is not
// listed, "other" among them, reads as "Other".
std::string serviceLineLabel(std::string_view moduleCode) {
  static const std::map<std::string, std::string, std::less<>> kLabels = {
      {"consultation", "Consultation"}, {"lab", "Laboratory"},        {"laboratory", "Laboratory"},
      {"radiology", "Radiology"},       {"imaging", "Radiology"},     {"pharmacy", "Pharmacy"},
      {"procedure", "Procedures"},      {"theatre", "Procedures"},    {"ward", "Wards and beds"},
      {"admission", "Wards and beds"},
  };
  const auto found = kLabels.find(moduleCode);
  return found == kLabels.end() ? "Other" : found->second;
}

// Works in two passes: the charges of the period are first summed into groups as billing hands
// them over, then the groups become rows and totals together, so the totals line is made of
// exactly the rows above it.
ReportResult ReportEngine::revenue(const ReportDefinition& definition, const ReportQuery& query) {
  const Bounds period = bounds(query);

  // One catalogue look-up per service, not per charge; each service then
  // leads straight to its group.
  std::map<std::string, RevenueGroup> groups;  // ordered by key as text
  // These pointers into `groups` stay good while it grows because a std::map does not move its
  // elements on insertion. A container that relocates them, such as a vector, would leave the
  // pointers dangling.
  std::map<std::string, RevenueGroup*, std::less<>> groupOfService;
  billing_.eachOpenChargeRaised(period.start, period.end, [&](const BillingService::EarnedCharge& c) {
    auto found = groupOfService.find(c.serviceId);
    if (found == groupOfService.end()) {
      const std::optional<CatalogService> service = controlPlane_.service(c.serviceId);
      std::string line = "other", department;
      // A service the catalogue does not return still gets a group, "other" with no department, so
      // its charges stay in the totals.
      if (service) {
        line = service->module.value_or("other");
        department = service->department.value_or("");
      }
      // The key is built before the two strings are moved into the group. Services with the same
      // module and department share one group: two "lab" services of department "Main" both land
      // on "lab|Main", and the second finds the sums already begun.
      RevenueGroup& g = groups[line + "|" + department];
      g.serviceLine = std::move(line);
      g.department = std::move(department);
      found = groupOfService.emplace(c.serviceId, &g).first;
    }
    RevenueGroup& g = *found->second;
    g.chargeEvents.push_back(c.raisedEventId);
    // A line of price 150,000 and quantity 2 adds 300,000 kobo here. The price is the one on the
    // charge, not the catalogue's.
    g.gross = addLineKobo(g.gross, c.priceKobo, c.quantity);
    for (const BillingService::EarnedDiscount& d : c.discounts) {
      // Only authorised discounts reach the net. With a gross of 500,000, 50,000 authorised and
      // 20,000 pending, the row shows a net of 450,000.
      if (d.authorised) {
        g.discounts = addAmounts(g.discounts, d.amountKobo);
      } else {
        g.pending = addAmounts(g.pending, d.amountKobo);
      }
      g.discountEvents.push_back(d.eventId);
    }
  });

  ReportTable table{"rows",
                    "Revenue by service line",
                    {{"module", "Service line", ReportColumnType::text},
                     {"department", "Department", ReportColumnType::text},
                     {"charges", "Charges", ReportColumnType::count},
                     {"gross_kobo", "Gross", ReportColumnType::money},
                     {"discount_kobo", "Discounts", ReportColumnType::money},
                     {"pending_discount_kobo", "Pending discounts", ReportColumnType::money},
                     {"net_kobo", "Net", ReportColumnType::money}},
                    {},
                    std::nullopt,
                    "No charge was raised on these days."};
  std::int64_t count = 0, gross = 0, discounts = 0, pending = 0;
  std::vector<std::string> chargeEvents, discountEvents;
  for (auto& [key, g] : groups) {
    const std::int64_t net = subtractAmounts(g.gross, g.discounts);
    // The count and the two appends below must come before the row is built, because building it
    // moves the group's event lists away.
    const auto charges = static_cast<std::int64_t>(g.chargeEvents.size());
    count += charges;
    gross = addAmounts(gross, g.gross);
    discounts = addAmounts(discounts, g.discounts);
    pending = addAmounts(pending, g.pending);
    append(chargeEvents, g.chargeEvents);
    append(discountEvents, g.discountEvents);
    // Three cells carry the group's charges: two copies, and the list itself.
    std::vector<std::string> counted = g.chargeEvents, grossed = g.chargeEvents;
    // The arguments of a call are evaluated in no fixed order, so each cell that takes a list by
    // std::move has a list of its own. Moving `g.chargeEvents` here while another argument copied
    // it could leave that copy empty.
    table.rows.push_back({key, cellsOf(textCell(serviceLineLabel(g.serviceLine)), textCell(g.department),
                                       ReportCell{charges, std::move(counted)}, moneyCell(g.gross, std::move(grossed)),
                                       moneyCell(g.discounts, std::move(g.discountEvents)), moneyCell(g.pending),
                                       moneyCell(net, std::move(g.chargeEvents)))});
  }
  const std::int64_t net = subtractAmounts(gross, discounts);
  // The event lists are copied into these cells because the figure further down still needs
  // `chargeEvents`; that last use is the one that moves it.
  table.totals = cellsOf(textCell("Total"), ReportCell{}, ReportCell{count, chargeEvents},
                         moneyCell(gross, chargeEvents), moneyCell(discounts, discountEvents), moneyCell(pending),
                         moneyCell(net, chargeEvents));

  ReportResult r = resultOf(definition);
  r.parameters = query.asWords();
  r.period = query.period();
  r.tables.push_back(std::move(table));
  r.figures.push_back({"revenue_kobo", "Revenue raised", net, ReportColumnType::money, std::move(chargeEvents),
                       discounts != 0 ? "after " + formatNaira(discounts) + " of discounts" : ""});
  r.notes.push_back(
      "This is revenue earned at the price charged, not money received; money received is in Cash collected "
      "against cash banked.");
  return r;
}

namespace {

// The patients who owe, largest first (equal amounts keep the patients'
// order), each with the events of their account and what they owe aged as
// at `asAt` by the day each charge was raised. A raised time that does not
// read fails the report.
std::vector<OwingLine> owingLines(BillingService& billing, int utcOffsetMinutes, Instant asAt) {
  std::vector<OwingLine> lines;
  // The two lists run in step: `accounts[p]` belongs to `patients[p]`. The accounts are not const,
  // so that the events of those who owe can be moved out instead of copied.
  OwedAccounts owing = billing.owedAccountsOfWhoMayOwe();
  const std::vector<std::string>& patients = owing.patientIds;
  std::vector<OwedAccount>& accounts = owing.accounts;
  for (std::size_t p = 0; p < patients.size(); ++p) {
    OwedAccount& account = accounts[p];
    OwingLine line;
    line.patientId = patients[p];
    // The local day only moves forward with the instant, so the oldest
    // charge's day is the day of the earliest raising.
    std::optional<Instant> earliest;
    for (const OwedAccount::Owed& item : account.owed) {
      // Part days are dropped by the integer division: a charge raised 30 days and 4 hours before
      // `asAt` counts as 30 and is current, while one of 31 full days goes to 31 to 60. A charge
      // raised after `asAt` gives zero or a negative number and is current too.
      const Instant raised = parseTime(item.raisedAt);
      const std::int64_t days =
          std::chrono::duration_cast<std::chrono::microseconds>(asAt - raised).count() / kMicrosPerDay;
      std::int64_t& bucket = days <= 30 ? line.current : days <= 60 ? line.d31to60 : days <= 90 ? line.d61to90
                                                                                               : line.over90;
      bucket = addAmounts(bucket, item.kobo);
      if (!earliest || raised < *earliest) earliest = raised;
    }
    if (earliest) line.oldest = localDayOf(*earliest, utcOffsetMinutes);
    // Credit is taken off the sum of the buckets and not off a particular bucket, so the ageing
    // shows the charges as they stand before credit.
    line.credit = addAmounts(account.unallocatedKobo, account.walletKobo);
    std::int64_t owed = 0;
    for (std::int64_t part : {line.current, line.d31to60, line.d61to90, line.over90}) owed = addAmounts(owed, part);
    line.owed = subtractAmounts(owed, line.credit);
    // Patients whose credit covers their charges are left out altogether, so one patient's surplus
    // does not lower what the others are shown to owe.
    if (line.owed <= 0) continue;
    line.events = std::move(account.eventIds);
    lines.push_back(std::move(line));
  }
  std::ranges::stable_sort(lines, [](const OwingLine& a, const OwingLine& b) { return a.owed > b.owed; });
  return lines;
}

// The figure of the owing lines: what they owe, with every event behind it.
// The lines are the figure's own, so their events are moved into it.
ReportFigure owedFigure(std::vector<OwingLine> lines) {
  std::int64_t owed = 0;
  std::size_t count = 0;
  for (const OwingLine& line : lines) {
    owed = addAmounts(owed, line.owed);
    count += line.events.size();
  }
  std::vector<std::string> events;
  // Reserving the full count first lets the events be appended without the vector growing again
  // and again.
  events.reserve(count);
  for (OwingLine& line : lines) {
    events.insert(events.end(), std::make_move_iterator(line.events.begin()),
                  std::make_move_iterator(line.events.end()));
  }
  // Only the event strings have been moved out by now; the lines themselves remain, so their
  // number can still be used for the note.
  return {"outstanding_kobo", "Owed by patients", owed, ReportColumnType::money, std::move(events),
          lines.empty() ? "nobody owes anything" : "across " + patientsInWords(lines.size())};
}

// The as-at day's noon UTC, whatever the facility's offset.
Instant asAtOf(const ReportQuery& query) {
  // The day is checked before the time is added to it, so the error carries the day as it was
  // given and not a longer stamp built from it.
  if (!parseDay(query.to)) throw FormatError("A report day must be written YYYY-MM-DD.", query.to);
  return parseTime(query.to + "T12:00:00Z");
}

}  // namespace

// The headline figure without the table. It goes through the same two helpers as outstanding(), so
// both give the same amount for the same day and records, but no patient names are read.
ReportResult ReportEngine::outstandingFigures(const ReportDefinition& definition, const ReportQuery& query) {
  ReportResult r = resultOf(definition);
  r.figures.push_back(owedFigure(owingLines(billing_, utcOffsetMinutes_, asAtOf(query))));
  r.parameters = {{"As at", formatDay(query.to)}};
  r.period = "As at " + formatDay(query.to);
  return r;
}

ReportResult ReportEngine::outstanding(const ReportDefinition& definition, const ReportQuery& query) {
  std::vector<OwingLine> lines = owingLines(billing_, utcOffsetMinutes_, asAtOf(query));
  // `lines` is passed without std::move on purpose: owedFigure() empties the events of the lines
  // it receives, and the table below still needs them.
  ReportFigure figure = owedFigure(lines);

  ReportTable table{"rows",
                    "Outstanding balances",
                    {{"hospital_number", "Hospital number", ReportColumnType::text},
                     {"patient", "Patient", ReportColumnType::text},
                     {"oldest_charge", "Oldest charge", ReportColumnType::date},
                     {"current_kobo", "Current", ReportColumnType::money},
                     {"d31_60_kobo", "31–60 days", ReportColumnType::money},
                     {"d61_90_kobo", "61–90 days", ReportColumnType::money},
                     {"over_90_kobo", "Over 90 days", ReportColumnType::money},
                     {"credit_kobo", "Credit held", ReportColumnType::money},
                     {"total_kobo", "Owed", ReportColumnType::money}},
                    {},
                    std::nullopt,
                    "No patient owes anything."};
  // The owing patients' numbers and names, a slice of ids at a time.
  std::map<std::string, std::pair<std::string, std::string>> who;
  // Each id takes one bound parameter and SQLite limits how many a statement may have. With 1,200
  // owing patients the loop runs three times, for 500, 500 and 200 ids.
  constexpr std::size_t kSlice = 500;
  for (std::size_t first = 0; first < lines.size(); first += kSlice) {
    const std::size_t count = std::min(lines.size(), first + kSlice) - first;
    std::string marks;
    // Only placeholders are written into the SQL, "?, ?, ?" for three ids; the ids themselves are
    // bound below, where parameters count from 1.
    for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
    Statement s = db_.prepare("SELECT patient_id, hospital_number, surname, other_names FROM patients WHERE "
                              "patient_id IN (" + marks + ")");
    for (std::size_t i = 0; i < count; ++i) s.bind(static_cast<int>(i) + 1, lines[first + i].patientId);
    while (s.step()) who[s.text(0)] = {s.text(1), trimmedName(s.text(3), s.text(2))};
  }
  std::int64_t current = 0, d31to60 = 0, d61to90 = 0, over90 = 0, credit = 0;
  // Each row's last cell takes the line's events: nothing reads them after.
  for (OwingLine& line : lines) {
    // A patient without a hospital number, or with no row in `patients`, is shown by patient id so
    // that the debt still has something to identify it. Without a row the name stays blank.
    std::string hospitalNumber = line.patientId, name;
    if (const auto found = who.find(line.patientId); found != who.end()) {
      if (!found->second.first.empty()) hospitalNumber = found->second.first;
      name = found->second.second;
    }
    // A braced list is evaluated from left to right, so the earlier cells have copied the events
    // before the last one moves them. An ordinary function call such as cellsOf() would not
    // promise that order.
    table.rows.push_back({line.patientId,
                          {textCell(hospitalNumber), textCell(name), textCell(line.oldest),
                           moneyCell(line.current, line.events), moneyCell(line.d31to60, line.events),
                           moneyCell(line.d61to90, line.events), moneyCell(line.over90, line.events),
                           moneyCell(line.credit, line.events), moneyCell(line.owed, std::move(line.events))}});
    current = addAmounts(current, line.current);
    d31to60 = addAmounts(d31to60, line.d31to60);
    d61to90 = addAmounts(d61to90, line.d61to90);
    over90 = addAmounts(over90, line.over90);
    credit = addAmounts(credit, line.credit);
  }
  // The four bucket totals less the credit total come to `figure.value`. The figure is copied from
  // here and moved into the result only afterwards.
  table.totals = std::vector<ReportCell>{
      textCell(patientsInWords(lines.size())), ReportCell{}, ReportCell{}, moneyCell(current), moneyCell(d31to60),
      moneyCell(d61to90), moneyCell(over90), moneyCell(credit), moneyCell(figure.value, figure.eventIds)};

  ReportResult r = resultOf(definition);
  r.parameters = {{"As at", formatDay(query.to)}};
  r.period = "As at " + formatDay(query.to);
  r.tables.push_back(std::move(table));
  r.figures.push_back(std::move(figure));
  return r;
}

// Looks at the discounts pending now, whatever the period of a report. All of them are gathered
// into a single exception with their total and events, and with none pending the list is empty.
std::vector<ReportException> ReportEngine::discountExceptions() {
  const std::vector<Discount> pending = billing_.pendingDiscounts();
  if (pending.empty()) return {};
  std::int64_t total = 0;
  std::vector<std::string> events;
  for (const Discount& d : pending) {
    total = addAmounts(total, d.amountKobo);
    events.push_back(d.appliedEventId);
  }
  // "are" even for one: the sentence is about the discounts being applied.
  const std::string text = std::to_string(pending.size()) + (pending.size() == 1 ? " discount" : " discounts") +
                           " totalling " + formatNaira(total) +
                           " are applied and not yet authorised; they reduce nothing until they are.";
  return {{"pending_discounts", ReportSeverity::high, "Discounts waiting for an authoriser", text, events}};
}

}  // namespace morvanta::reports
