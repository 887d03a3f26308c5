// Receipt continuity: the billing service's missing-number report as a
// report result, with its figures, exceptions and wording.
#include "core/format.h"
#include "core/money.h"
#include "reports/report_engine.h"

namespace morvanta::inline reports {

namespace {

// An empty device id stands for this device; any other id is shown as it is. The result refers
// either to the static text or to the argument itself, so the argument must outlive its use, and a
// temporary must not be passed if the reference is kept.
const std::string& handedInWords(const std::string& deviceId) {
  static const std::string kThisDevice = "this device";
  return deviceId.empty() ? kThisDevice : deviceId;
}

// Searches the payment methods for the key in turn. A key none of them has comes back unchanged,
// so an unknown method still shows as something in the table.
std::string methodLabel(const std::string& method) {
  for (const PaymentMethod& m : paymentMethods) {
    if (m.key == method) return std::string(m.label);
  }
  return method;
}

// The events are the ids of the events behind the cell; a cell that rests on none leaves them out.
ReportCell continuityText(std::string text, std::vector<std::string> events = {}) {
  return ReportCell{std::move(text), std::move(events)};
}

ReportCell continuityCount(std::int64_t value) { return ReportCell{value, {}}; }

}  // namespace

// Takes one missing-number report from billing and lays it out four ways: tables, figures,
// exceptions and a note. The query's days play no part and its series is only echoed, so two
// queries with different days differ in nothing but that parameter.
ReportResult ReportEngine::continuity(const ReportDefinition& definition, const ReportQuery& query) {
  // Read once and used throughout, so the counts in the figures, the rows in the tables and the
  // wording of the exceptions agree with each other.
  const MissingNumberReport report = billing_.missingNumbers();

  // Cells are matched to columns by position alone. A column added or moved here needs the same
  // change in the rows pushed below, and in the totals where a table has them.
  ReportTable blocks{"blocks",
                     "Blocks held",
                     {{"from", "From", ReportColumnType::count},
                      {"to", "To", ReportColumnType::count},
                      {"next", "Next", ReportColumnType::count},
                      {"issued_by", "Issued by", ReportColumnType::text},
                      {"handed_to", "Handed to", ReportColumnType::text}},
                     {},
                     std::nullopt,
                     "No block of this series has reached this device yet."};
  for (const BlockSummary& b : report.blocks) {
    // The block's first number, as text, is the row's key.
    blocks.rows.push_back({std::to_string(b.blockStart),
                           {continuityCount(b.blockStart), continuityCount(b.blockEnd), continuityCount(b.nextValue),
                            continuityText(b.issuedBy), continuityText(handedInWords(b.handedTo))}});
  }

  ReportTable gaps{"gaps",
                   "Gaps",
                   {{"number", "Number", ReportColumnType::text},
                    {"block", "Block", ReportColumnType::text},
                    {"issued_to", "Issued to", ReportColumnType::text},
                    {"before", "Below it", ReportColumnType::text},
                    {"after", "Above it", ReportColumnType::text}},
                   {},
                   std::nullopt,
                   "None. Every number is on a receipt."};
  // Gathers the neighbours of all gaps for the figure and the exception. A receipt that borders
  // two gaps has its event id in here twice.
  std::vector<std::string> gapEvents;
  for (const MissingNumber& g : report.gaps) {
    // Holds two ids, one or none: a gap with no receipt below or above it lacks that side.
    std::vector<std::string> neighbours;
    if (g.beforeEventId) neighbours.push_back(*g.beforeEventId);
    if (g.afterEventId) neighbours.push_back(*g.afterEventId);
    // The ids are copied here before the list is moved into the row's first cell; the other way
    // round, gapEvents would gain nothing.
    gapEvents.insert(gapEvents.end(), neighbours.begin(), neighbours.end());
    // A missing number has no receipt and so no receipt id; its formatted number is the key
    // instead. The neighbours' events hang on that first cell only.
    gaps.rows.push_back({g.formatted,
                         {continuityText(g.formatted, std::move(neighbours)),
                          continuityText(std::to_string(g.blockStart) + "–" + std::to_string(g.blockEnd)),
                          continuityText(handedInWords(g.issuedTo)),
                          continuityText(g.beforeNumber.value_or("none below")),
                          continuityText(g.afterNumber.value_or("none above"))}});
  }

  ReportTable voids{"voids",
                    "Voids",
                    {{"number", "Number", ReportColumnType::text},
                     {"voided_at", "Voided", ReportColumnType::datetime},
                     {"reason", "Reason", ReportColumnType::text},
                     {"voided_by", "By", ReportColumnType::text},
                     {"authorised_by", "Authorised by", ReportColumnType::text},
                     {"amount_kobo", "Amount", ReportColumnType::money}},
                    {},
                    std::nullopt,
                    "No receipt has been voided."};
  // Amounts are summed in whole kobo, so no rounding enters the total: 150000 and 25050 make
  // 175050, which is 1,750.50 naira.
  std::int64_t voidedKobo = 0;
  std::vector<std::string> voidEvents;
  for (const VoidedNumber& v : report.voids) {
    const Receipt& r = v.receipt;
    voidedKobo = addAmounts(voidedKobo, r.amountKobo);
    voidEvents.push_back(v.eventId);
    // Keyed by receipt id, with the voiding event behind both the number and the amount. Void
    // details the receipt lacks become empty cells, which keeps the amount in the sixth column.
    voids.rows.push_back({r.receiptId,
                          {continuityText(r.receiptNumber, {v.eventId}),
                           continuityText(r.voidedAt ? formatStamp(*r.voidedAt, utcOffsetMinutes_) : ""),
                           continuityText(r.voidReason.value_or("")), continuityText(r.voidedBy.value_or("")),
                           continuityText(r.voidAuthorisedBy.value_or("")), ReportCell{r.amountKobo, {v.eventId}}}});
  }
  // One cell for each of the six columns, with blanks between the label and the sum. It is set
  // even with no voids, when the sum is 0; the CSV leaves such a line out.
  voids.totals = std::vector<ReportCell>{continuityText("Total"), ReportCell{}, ReportCell{}, ReportCell{},
                                         ReportCell{}, ReportCell{voidedKobo, {}}};

  ReportTable provisional{"provisional",
                          "Provisional receipts",
                          {{"number", "Number", ReportColumnType::text},
                           {"issued_at", "Issued", ReportColumnType::datetime},
                           {"method", "Method", ReportColumnType::text},
                           {"amount_kobo", "Amount", ReportColumnType::money}},
                          {},
                          std::nullopt,
                          "None. Every receipt carries a number from a block."};
  // Serves both the totals line and the wording of the exception, so the two show the same sum.
  std::int64_t provisionalKobo = 0;
  std::vector<std::string> provisionalEvents;
  for (const Receipt& r : report.provisional) {
    provisionalKobo = addAmounts(provisionalKobo, r.amountKobo);
    provisionalEvents.push_back(r.issuedEventId);
    // Here the event behind the number and the amount is the one that issued the receipt, not a
    // voiding event.
    provisional.rows.push_back({r.receiptId,
                                {continuityText(r.receiptNumber, {r.issuedEventId}),
                                 continuityText(formatStamp(r.issuedAt, utcOffsetMinutes_)), continuityText(methodLabel(r.method)),
                                 ReportCell{r.amountKobo, {r.issuedEventId}}}});
  }
  provisional.totals = std::vector<ReportCell>{continuityText("Total"), ReportCell{}, ReportCell{},
                                               ReportCell{provisionalKobo, {}}};

  // Brings the title, description, time and offset from the definition and the engine; the rest is
  // filled in below.
  ReportResult result = resultOf(definition);
  result.parameters = {{"Series", query.series}};
  // A fixed wording in place of dates, since no day of the query limits what is read.
  result.period = "Every number this device holds";
  const auto gapCount = static_cast<std::int64_t>(report.gaps.size());
  const auto provisionalCount = static_cast<std::int64_t>(report.provisional.size());
  // The event lists are copied into the figures, not moved, because the exceptions below still
  // need them.
  result.figures = {
      {"gaps", "Gaps", gapCount, ReportColumnType::count, gapEvents, ""},
      {"voids", "Voids", static_cast<std::int64_t>(report.voids.size()), ReportColumnType::count, voidEvents, ""},
      {"provisional", "Provisional", provisionalCount, ReportColumnType::count, provisionalEvents, ""},
  };
  // With no gap there is no exception at all, rather than one that counts zero. The verb follows
  // the count: "1 number was", "3 numbers were".
  if (gapCount > 0) {
    result.exceptions.push_back(
        {"receipt_gap", ReportSeverity::critical, "Receipt numbers unaccounted for",
         std::to_string(gapCount) + (gapCount == 1 ? " number was" : " numbers were") +
             " reserved and carried by no receipt. Each one names the block and the receipts either side of it; "
             "find the paper or the reason.",
         gapEvents});
  }
  // Ranked high where a gap is critical: these receipts exist and only wait for a number, while a
  // gap has no receipt to show.
  if (provisionalCount > 0) {
    result.exceptions.push_back(
        {"provisional_receipts", ReportSeverity::high, "Provisional receipts",
         std::to_string(provisionalCount) + (provisionalCount == 1 ? " receipt carries" : " receipts carry") +
             " a provisional number totalling " + formatNaira(provisionalKobo) +
             "; each takes a real number when a block reaches this device.",
         provisionalEvents});
  }
  // Follows the billing report's own judgement, not the two counts above.
  if (report.clean()) result.notes.push_back("Clean: every number this device holds is accounted for.");
  // The tables are moved from here and must not be read afterwards. Their order in this list is
  // the order in which the CSV writes them.
  result.tables = {std::move(blocks), std::move(gaps), std::move(voids), std::move(provisional)};
  return result;
}

}  // namespace morvanta::reports
