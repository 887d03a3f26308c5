// Vaccine sessions: doses issued from a store to a day's clinic and brought
// back. A session's balance is summed from its issue, its doses and its
// returns on every read; stock moves when the pharmacy projector folds the
// two events.
#include <algorithm>
#include <map>

#include "core/json.h"
#include "core/money.h"
#include "core/text.h"
#include "immunisation/immunisation_service.h"

namespace morvanta::inline immunisation {
namespace {

// Both issue and takeBack build their event lines here, so the two lists share one set of keys.
// decodeVaccineLines raises TypeError for an object without a text batch_id, so that key must keep
// its name and type.
Json lineObject(const std::string& batchId, const std::string& drugId, const std::string& batchNumber,
                const std::string& expiresOn, std::int64_t quantity) {
  return Json{{"batch_id", batchId},
              {"drug_id", drugId},
              {"batch_number", batchNumber},
              {"expires_on", expiresOn},
              {"quantity", quantity}};
}

// The doses asked for per batch, in the order each batch first appears; a
// line above what a stock line may carry is refused, and the sums are
// checked.
std::vector<std::pair<std::string, std::int64_t>> sumPerBatch(const std::vector<VaccineRequestLine>& lines) {
  std::vector<std::pair<std::string, std::int64_t>> sums;
  for (const VaccineRequestLine& line : lines) {
    // The limit holds for one line, before any adding up, and a single line above it refuses the
    // whole request.
    if (line.quantity > kMaxUnits) throw ImmunisationRefused(kUnitsTooLarge, {{"lines", "Too many."}});
    // A line of zero or less adds nothing, so it cannot lower what its batch asks for: 5 and then
    // -3 of one batch still ask for 5.
    if (line.quantity <= 0) continue;
    auto at = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == line.batchId; });
    if (at == sums.end()) {
      sums.emplace_back(line.batchId, line.quantity);
    } else {
      at->second = addAmounts(at->second, line.quantity);
    }
  }
  return sums;
}

// Gives 0 for a batch that sumPerBatch left out. Both callers ask about a line with a positive
// quantity, so there the batch is found.
std::int64_t sumOf(const std::vector<std::pair<std::string, std::int64_t>>& sums, const std::string& batchId) {
  for (const auto& [id, quantity] : sums) {
    if (id == batchId) return quantity;
  }
  return 0;
}

}  // namespace

std::int64_t VaccineSession::left() const {
  std::int64_t total = 0;
  for (const SessionBatch& b : batches) total += b.left();
  return total;
}

// Checks the whole request against the store's levels, then appends one event. A refusal at any
// line throws before the append, so no part of a request is issued.
EventEnvelope ImmunisationService::issue(const Actor& actor, const std::vector<VaccineRequestLine>& lines,
                                         const std::string& storeId) {
  require(actor, "immunisation.issue", "issue vaccines");
  if (pharmacy_ == nullptr) throw ImmunisationRefused("Vaccines are issued on a pharmacy machine.");
  const bool noneBelowOne =
      std::none_of(lines.begin(), lines.end(), [](const VaccineRequestLine& l) { return l.quantity < 1; });
  // none_of is true for an empty list, so the empty request needs its own test. One line below 1
  // refuses the request here, while takeBack passes such a line over.
  if (lines.empty() || !noneBelowOne) {
    throw ImmunisationRefused("Give the doses of each batch to issue.", {{"lines", "At least one."}});
  }
  // Two lines of one batch draw on one level: each is checked with the
  // batch's whole request.
  const std::vector<std::pair<std::string, std::int64_t>> asked = sumPerBatch(lines);
  // The levels are read once, before the loop, so the lines are all judged against the same
  // figures.
  const std::vector<BatchLevel> levels = pharmacy_->batchLevels(std::nullopt, storeId);
  const std::string today = localToday();
  Json kept = Json::array();
  for (const VaccineRequestLine& line : lines) {
    const auto level = std::find_if(levels.begin(), levels.end(),
                                    [&](const BatchLevel& l) { return l.batch.batchId == line.batchId; });
    if (level == levels.end()) throw ImmunisationRefused("That batch is not in this store.", {{"lines", "Not here."}});
    const StockBatch& batch = level->batch;
    // Dates are compared as text, which orders them rightly while both are written year first with
    // padded months and days. A batch that expires today may still be issued.
    if (batch.expiresOn < today) {
      throw ImmunisationRefused("Batch " + batch.batchNumber + " has expired; write it off instead.",
                                {{"lines", "Expired."}});
    }
    // With 10 in the store, two lines of 6 would each fit alone; together they ask for 12, so the
    // first of them is already refused.
    if (level->quantity < sumOf(asked, line.batchId)) {
      throw ImmunisationRefused("Batch " + batch.batchNumber + " has " + std::to_string(level->quantity) +
                                    " doses in this store.",
                                {{"lines", "Too many."}});
    }
    // Drug, batch number and expiry come from the store's own batch, not from the request, so the
    // event carries them as they stood at the issue.
    kept.push_back(lineObject(line.batchId, batch.drugId, batch.batchNumber, batch.expiresOn, line.quantity));
  }
  // The same id names the aggregate and goes into the payload. takeBack files its event under it
  // too, which keeps an issue and its returns on one aggregate.
  const std::string issueId = ids_.next();
  NewEvent e;
  e.eventType = "immunisation.vaccine_issued";
  e.aggregateType = "vaccine_issue";
  e.aggregateId = issueId;
  e.payload = Json{{"issue_id", issueId},     {"store_id", storeId},
                   {"session_date", today},   {"lines", std::move(kept)},
                   {"issued_to", "Immunisation clinic"}, {"issued_by", actor.userId}};
  return events().append({e}, actor).front();
}

// The balance comes from session(), which works it out afresh from the tables. The event takes its
// store from the issue, so the caller has no say in where the doses go back.
EventEnvelope ImmunisationService::takeBack(const std::string& issueId, const Actor& actor,
                                            const std::vector<VaccineRequestLine>& lines,
                                            const std::optional<std::string>& note) {
  require(actor, "immunisation.issue", "take vaccines back");
  const std::optional<VaccineSession> s = session(issueId);
  if (!s) throw ImmunisationRefused("That session is not on this machine yet. Sync, then try again.");
  // Two lines of one batch draw on one balance.
  const std::vector<std::pair<std::string, std::int64_t>> asked = sumPerBatch(lines);
  Json kept = Json::array();
  for (const VaccineRequestLine& line : lines) {
    // Batches with nothing to bring back may be listed with 0. They are skipped before the
    // look-up, so even an unknown batch id passes at 0.
    if (line.quantity <= 0) continue;
    const auto batch = std::find_if(s->batches.begin(), s->batches.end(),
                                    [&](const SessionBatch& b) { return b.batchId == line.batchId; });
    if (batch == s->batches.end()) throw ImmunisationRefused("That batch was not issued to this session.");
    // With 5 left, two lines of 3 ask for 6 and are refused, though either alone would fit.
    if (batch->left() < sumOf(asked, line.batchId)) {
      throw ImmunisationRefused("The session has " + std::to_string(batch->left()) + " doses of batch " +
                                    batch->batchNumber + " left.",
                                {{"lines", "Too many."}});
    }
    kept.push_back(lineObject(batch->batchId, batch->drugId, batch->batchNumber, batch->expiresOn, line.quantity));
  }
  // Reached when the list is empty or has no line above zero; without this an event with no lines
  // would be appended.
  if (kept.empty()) {
    throw ImmunisationRefused("Give the doses of each batch brought back.", {{"lines", "At least one."}});
  }
  NewEvent e;
  e.eventType = "immunisation.vaccine_returned";
  e.aggregateType = "vaccine_issue";
  // The event belongs to the issue's aggregate; the return's own id stands in the payload alone.
  e.aggregateId = issueId;
  const std::optional<std::string> clipped = clipTrimmedOrNone(note, 300);
  // With no note the key is still written, as null.
  e.payload = Json{{"return_id", ids_.next()},
                   {"issue_id", issueId},
                   {"store_id", s->issue.storeId},
                   {"lines", std::move(kept)},
                   {"note", clipped ? Json(*clipped) : Json(nullptr)},
                   {"returned_by", actor.userId}};
  return events().append({e}, actor).front();
}

// Joins an issue row with its doses and returns. Doses are counted by the database, one row to a
// dose, while returns keep their lines as JSON and have to be decoded and summed here.
VaccineSession ImmunisationService::sessionOf(VaccineIssue row) {
  std::map<std::string, std::int64_t> given;
  {
    // A dose without a batch id is grouped under "", so it counts against no batch that has an id.
    Statement s = db_.prepare(
        "SELECT COALESCE(batch_id, ''), COUNT(*) FROM immunisation_doses WHERE issue_id = ? GROUP BY 1");
    s.bind(1, row.issueId);
    while (s.step()) given[s.text(0)] = s.int64(1);
  }
  std::map<std::string, std::int64_t> returned;
  {
    Statement s = db_.prepare("SELECT lines FROM vaccine_returns WHERE issue_id = ?");
    s.bind(1, row.issueId);
    while (s.step()) {
      // A batch may come back in several returns: 2 and then 3 add up to 5, starting from the 0
      // the map gives a new key.
      for (const VaccineLine& l : lines(s.text(0))) returned[l.batchId] += l.quantity;
    }
  }
  VaccineSession out;
  for (VaccineLine& l : lines(row.lines)) {
    const auto g = given.find(l.batchId);
    const auto r = returned.find(l.batchId);
    // A batch with no dose or no return gets 0 for it. For 20 issued, 12 given and 3 brought back,
    // the three figures are kept side by side as 20, 12 and 3.
    out.batches.push_back(SessionBatch{l.batchId, std::move(l.drugId), std::move(l.batchNumber),
                                       std::move(l.expiresOn), l.quantity, g == given.end() ? 0 : g->second,
                                       r == returned.end() ? 0 : r->second});
  }
  // The row is moved last, because its id and its lines are read above.
  out.issue = std::move(row);
  return out;
}

// No value means the issue is not in this machine's tables, which takeBack turns into its request
// to sync.
std::optional<VaccineSession> ImmunisationService::session(const std::string& issueId) {
  std::optional<VaccineIssue> row = rows::find<VaccineIssue>(db_, issueId);
  if (!row) return std::nullopt;
  return sessionOf(std::move(*row));
}

// The rows are read in full and the statement ends with its block before sessionOf runs queries of
// its own. The issue id settles the order of issues with the same time.
std::vector<VaccineSession> ImmunisationService::sessionsOn(const std::string& day) {
  std::vector<VaccineIssue> rows;
  {
    Statement s = db_.prepare(VaccineIssue::table().select() + " WHERE session_date = ? ORDER BY issued_at, issue_id");
    s.bind(1, day);
    rows = rows::readAll<VaccineIssue>(s);
  }
  std::vector<VaccineSession> out;
  out.reserve(rows.size());
  for (VaccineIssue& row : rows) out.push_back(sessionOf(std::move(row)));
  return out;
}

// Uses the same local day that issue writes as session_date, so a session issued today is found
// here.
std::vector<VaccineSession> ImmunisationService::sessions() { return sessionsOn(localToday()); }

// Lists today's batches session by session. A batch issued to two sessions appears twice, each
// time with the issue its doses are to be counted against.
std::vector<BatchToGive> ImmunisationService::batchesToGive(const std::optional<std::string>& drugId) {
  const std::string today = localToday();
  std::vector<BatchToGive> out;
  for (VaccineSession& s : sessionsOn(today)) {
    for (SessionBatch& b : s.batches) {
      // Expiry follows the rule in issue: the last day still counts. Without a drug id, batches of
      // any drug pass.
      if (b.left() > 0 && b.expiresOn >= today && (!drugId || b.drugId == *drugId)) {
        // The batch is moved out, but the issue id is copied, since later batches of the same
        // session need it again.
        out.push_back({std::move(b), s.issue.issueId});
      }
    }
  }
  return out;
}

}  // namespace morvanta::immunisation
