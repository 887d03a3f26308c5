// Stock counts: a snapshot at opening, counted quantities in as many saves
// as needed, and a sign-off by someone who counted none of it, which brings
// every batch to what was counted as of the moment it was counted.
#include <algorithm>
#include <set>

#include "core/money.h"
#include "core/text.h"
#include "pharmacy/pharmacy_service.h"

namespace morvanta::inline pharmacy {
namespace {

// Reads one count, or nullopt when the id is unknown. The column list and the reader come from the
// same type, which keeps them in step.
std::optional<StockCount> countRow(EngineDatabase& db, const std::string& countId) {
  Statement s = db.prepare(std::string("SELECT ") + StockCount::kColumns + " FROM stock_counts WHERE count_id = ?");
  s.bind(1, countId);
  if (!s.step()) return std::nullopt;
  return StockCount::read(s);
}

std::optional<StockBatch> batchRow(EngineDatabase& db, const std::string& batchId) {
  Statement s = db.prepare(std::string("SELECT ") + StockBatch::kColumns + " FROM stock_batches WHERE batch_id = ?");
  s.bind(1, batchId);
  if (!s.step()) return std::nullopt;
  return StockBatch::read(s);
}

}  // namespace

// Gate for every change to an existing count: recordCount, signOff and abandonCount call it before
// anything else, so a finished count takes no further figures.
StockCount PharmacyService::requireOpenCount(const std::string& countId) {
  const std::optional<StockCount> count = countRow(db_, countId);
  // A row with an empty opened_at is treated as missing, in line with openCount, whose search for
  // an open count passes over such rows too.
  if (!count || count->openedAt.empty()) throw PharmacyRefused("That count is not on this machine.");
  if (count->status == "open") return *count;
  throw PharmacyRefused(std::string("That count is ") + (count->status == "signed_off" ? "signed off" : "abandoned") +
                        " already.");
}

// Opens a count of one store and records what the system held of each batch at that moment. A
// store can have one open count at a time.
EventEnvelope PharmacyService::openCount(const Actor& actor, bool blind, const std::string& storeId) {
  const std::optional<Store> store = controlPlane_.store(storeId);
  if (!store) throw PharmacyRefused("Choose the store to count.");
  Statement open =
      db_.prepare("SELECT 1 FROM stock_counts WHERE store_id = ? AND status = 'open' AND opened_at <> '' LIMIT 1");
  open.bind(1, storeId);
  if (open.step()) throw PharmacyRefused(store->name + " already has a count open. Finish or abandon it first.");
  open.reset();

  Json snapshot = Json::array();
  for (const BatchLevel& level : batchLevels(std::nullopt, storeId)) {
    // Only a level of exactly zero is left out. A negative level stays in the snapshot, so that
    // the batch gets counted and put right.
    if (level.quantity == 0) continue;
    snapshot.push_back(
        Json{{"batch_id", level.batch.batchId}, {"drug_id", level.batch.drugId}, {"system_quantity", level.quantity}});
  }
  // The new id serves as both the event's aggregate and its payload id; signOff later finds
  // everyone who counted by reading the events of this aggregate.
  const std::string countId = ids_.next();
  return events_
      .append({newEvent("stock.count_opened", "count", countId,
                        Json{{"count_id", countId},
                             {"store_id", storeId},
                             {"blind", blind},
                             {"snapshot", std::move(snapshot)},
                             {"opened_by", actor.userId}})},
              actor)
      .front();
}

// Adds up a batch's movements in one store up to and including the given moment: +100 at 09:00 and
// -10 at 10:00 give 90 when asked at 10:00. Times are compared as text, so they must all be
// written in one sortable format. No movements give 0.
std::int64_t PharmacyService::onHandAt(const std::string& storeId, const std::string& batchId, const std::string& at) {
  Statement s = db_.prepare(
      "SELECT COALESCE(SUM(quantity), 0) FROM stock_movements WHERE store_id = ? AND batch_id = ? AND happened_at <= "
      "?");
  s.bindAll(storeId, batchId, at);
  return s.step() ? s.int64(0) : 0;
}

// Builds the lines of a count with batch, drug and expected quantity, sorted for display. An
// unknown count gives an empty list. Batches or drugs that cannot be found leave their fields
// empty instead of dropping the line.
std::vector<CountLine> PharmacyService::countLines(const std::string& countId, bool forCounter) {
  const std::optional<StockCount> count = countRow(db_, countId);
  if (!count) return {};
  std::vector<StockCountLine> rows;
  {
    Statement s =
        db_.prepare(std::string("SELECT ") + StockCountLine::kColumns + " FROM stock_count_lines WHERE count_id = ?");
    s.bind(1, countId);
    while (s.step()) rows.push_back(StockCountLine::read(s));
  }
  // The page reloads the whole count at once: batches, drugs and the
  // movements of its batches are each read in one go.
  Json batchIds = Json::array();
  for (const StockCountLine& row : rows) batchIds.push_back(row.batchId);
  // The ids travel as one JSON array that json_each unpacks inside SQLite, so a single bound value
  // serves any number of batches. A count without lines sends an empty array, which matches
  // nothing.
  const std::string idList = batchIds.dump();
  std::map<std::string, StockBatch> batches;
  {
    Statement s = db_.prepare(std::string("SELECT ") + StockBatch::kColumns +
                              " FROM stock_batches WHERE batch_id IN (SELECT value FROM json_each(?))");
    s.bind(1, idList);
    while (s.step()) {
      StockBatch batch = StockBatch::read(s);
      // The id is copied first because the same emplace call moves the batch it belongs to.
      std::string id = batch.batchId;
      batches.emplace(std::move(id), std::move(batch));
    }
  }
  std::set<std::string> drugIds;
  for (const StockCountLine& row : rows) {
    const auto batch = batches.find(row.batchId);
    // The drug named on the line wins, and the batch's drug is used only when the line has none;
    // the loop below picks in the same order, so the drug it looks up is among those fetched here.
    if (!row.drugId.empty()) {
      drugIds.insert(row.drugId);
    } else if (batch != batches.end()) {
      drugIds.insert(batch->second.drugId);
    }
  }
  const std::map<std::string, CatalogDrug> drugs = controlPlane_.drugsWithIds(drugIds);
  // Each batch's movements in the store, to be summed up to its counting moment.
  std::map<std::string, std::vector<std::pair<std::string, std::int64_t>>> moves;
  // In a blind count the person counting must not learn what the system expects. The movements are
  // then not read at all and expectedQuantity stays empty, even where the row has one stored.
  const bool hidden = forCounter && count->blind;
  if (!hidden) {
    Statement s = db_.prepare(
        "SELECT batch_id, happened_at, quantity FROM stock_movements WHERE store_id = ? "
        "AND batch_id IN (SELECT value FROM json_each(?))");
    s.bindAll(count->storeId, idList);
    while (s.step()) moves[s.text(0)].emplace_back(s.text(1), s.int64(2));
  }

  std::vector<std::pair<std::string, CountLine>> keyed;
  keyed.reserve(rows.size());
  for (StockCountLine& row : rows) {
    CountLine line;
    if (const auto batch = batches.find(row.batchId); batch != batches.end()) line.batch = batch->second;
    const std::string drugId = !row.drugId.empty() ? row.drugId : line.batch ? line.batch->drugId : std::string();
    if (const auto drug = drugs.find(drugId); drug != drugs.end()) line.drug = drug->second;
    if (!hidden) {
      // A stored figure is taken as it is. Otherwise the figure is worked out from movements, but
      // only for a counted line: without a counting time there is no moment to sum up to.
      if (row.expectedQuantity) {
        line.expectedQuantity = row.expectedQuantity;
      } else if (row.countedAt) {
        // As onHandAt: what had happened by the moment it was counted.
        const std::string at = row.countedHappenedAt.value_or(*row.countedAt);
        std::int64_t held = 0;
        for (const auto& [happened, quantity] : moves[row.batchId]) {
          // Movements after the counting moment are left out, so trade during a long count does
          // not look like a difference. With 100 held at 10:00 and 10 dispensed at 10:30, a shelf
          // counted at 10:00 is still compared with 100.
          if (happened <= at) held += quantity;
        }
        line.expectedQuantity = held;
      }
    }
    // The row is moved away only here, after its last use; from now on its data is reached through
    // line.
    line.line = std::move(row);
    // The label is worked out while the arguments are evaluated, before the line is moved into the
    // pair.
    keyed.emplace_back(line.drug ? ControlPlane::drugLabel(*line.drug) : std::string(), std::move(line));
  }
  // Sorts by drug label, then by expiry date, so the batches of a drug stand together with the
  // earliest expiry first. Lines without a drug have an empty label and come first. Full ties keep
  // the order in which the rows were read.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // The conditional yields a temporary string, which the const reference keeps alive until the
    // comparison is done.
    const std::string& ea = a.second.batch ? a.second.batch->expiresOn : std::string();
    const std::string& eb = b.second.batch ? b.second.batch->expiresOn : std::string();
    return std::tie(a.first, ea) < std::tie(b.first, eb);
  });
  std::vector<CountLine> out;
  out.reserve(keyed.size());
  for (auto& [label, line] : keyed) out.push_back(std::move(line));
  return out;
}

// Saves a set of counted quantities as one event. Each entry is checked before anything is
// appended, so one bad quantity or unknown batch refuses the whole save.
EventEnvelope PharmacyService::recordCount(const std::string& countId,
                                           const std::map<std::string, std::int64_t>& counted, const Actor& actor) {
  requireOpenCount(countId);
  if (counted.empty()) throw PharmacyRefused("Enter at least one quantity.");
  Json lines = Json::array();
  for (const auto& [batchId, quantity] : counted) {
    // Zero is a valid figure and means the shelf was empty; a batch not yet counted is simply
    // absent from the map.
    if (quantity < 0) throw PharmacyRefused("A quantity counted cannot be negative.");
    if (quantity > kMaxUnits) throw PharmacyRefused(kUnitsTooLarge);
    if (!batchRow(db_, batchId)) throw PharmacyRefused("A batch counted is not on this machine.");
    lines.push_back(Json{{"batch_id", batchId}, {"counted_quantity", quantity}});
  }
  return events_
      .append({newEvent("stock.count_recorded", "count", countId,
                        Json{{"count_id", countId}, {"lines", std::move(lines)}, {"counted_by", actor.userId}})},
              actor)
      .front();
}

// Closes a count by recording the difference of each batch. The checks run from the count itself
// to its figures: open, permitted, not empty, signed by someone who did not count, fully counted,
// and every difference explained. Nothing is appended until all have passed.
EventEnvelope PharmacyService::signOff(const std::string& countId, const Actor& actor,
                                       const std::map<std::string, std::string>& explanations) {
  const StockCount count = requireOpenCount(countId);
  requirePermission(actor.userId, "pharmacy.count.approve", "sign off a count");
  const std::vector<CountLine> lines = countLines(countId);
  if (lines.empty()) throw PharmacyRefused("Nothing has been counted.");
  // Everyone who saved any figure of the count counted it, not only each
  // line's latest saver: a re-save by another must not clear the first.
  std::set<std::string> counters;
  for (const EventEnvelope& e : events_.byAggregate("count", countId)) {
    if (e.eventType() != "stock.count_recorded") continue;
    // The payload names who counted, and the event's own actor stands in when it does not. If one
    // person saves 10 and another later saves 12 for the same batch, both are barred from signing.
    counters.insert(textAt(e.payload(), "counted_by").value_or(e.actorUserId()));
  }
  for (const CountLine& l : lines) {
    if (l.line.countedBy) counters.insert(*l.line.countedBy);
  }
  if (counters.contains(actor.userId)) {
    throw PharmacyRefused("You counted part of this; someone who did not count it must sign it off.");
  }
  // A missing quantity differs from a counted zero: only the missing one blocks the sign-off.
  const auto uncounted =
      std::count_if(lines.begin(), lines.end(), [](const CountLine& l) { return !l.line.countedQuantity.has_value(); });
  if (uncounted > 0) {
    throw PharmacyRefused(std::to_string(uncounted) + (uncounted == 1 ? " batch has" : " batches have") +
                          " not been counted. Count them, as zero when there is none on the shelf.");
  }

  Json adjustments = Json::array();
  std::vector<Json> in, out;  // a theatre store's gains and losses
  std::vector<std::string> unexplained;
  for (const CountLine& l : lines) {
    const std::int64_t expected = l.expectedQuantity.value_or(0);
    const std::int64_t countedQuantity = l.line.countedQuantity.value_or(0);
    // Counted minus expected: 87 against 90 gives -3, a loss, and 92 gives +2, a gain. With either
    // figure missing the variance is 0, so a gap in the data is not booked as a difference.
    const std::int64_t variance = l.expectedQuantity && l.line.countedQuantity ? countedQuantity - expected : 0;
    std::optional<std::string> explanation;
    if (const auto given = explanations.find(l.line.batchId); given != explanations.end()) {
      explanation = BillingService::blank(given->second);
    }
    // Collected instead of refused at once, so that a single message can name every batch still
    // lacking an explanation. The batch number is shown where known, otherwise the id.
    if (variance != 0 && !explanation) unexplained.push_back(l.batch ? l.batch->batchNumber : l.line.batchId);
    const std::string drugId = l.batch ? l.batch->drugId : l.line.drugId;
    // Lines without a difference are recorded too, so the event holds the complete result of the
    // count; an explanation given for such a line is dropped.
    adjustments.push_back(Json{{"batch_id", l.line.batchId},
                               {"drug_id", drugId},
                               {"expected_quantity", expected},
                               {"counted_quantity", countedQuantity},
                               {"variance", variance},
                               {"unit_cost_kobo", l.batch ? l.batch->unitCostKobo : 0},
                               {"explanation", variance != 0 ? textOrNull(explanation) : Json(nullptr)}});
    // Quantities here are positive and the list carries the direction: a variance of -3 goes into
    // out as 3.
    if (variance != 0) {
      (variance > 0 ? in : out)
          .push_back(Json{
              {"batch_id", l.line.batchId}, {"drug_id", drugId}, {"quantity", variance > 0 ? variance : -variance}});
    }
  }
  if (!unexplained.empty()) {
    std::string list;
    for (const std::string& number : unexplained) list += (list.empty() ? "" : ", ") + number;
    throw PharmacyRefused("Explain every difference before signing off: " + list + ".",
                          {{"explanations", "Explain each difference."}});
  }

  // A theatre's store keeps its levels from notices: its gains come in, its
  // losses go out, as with every other move.
  std::vector<NewEvent> notices;
  // Gains pass the store as the last argument and losses as the one before it, with the other side
  // left empty because the stock neither came from nor went to another store.
  if (!in.empty()) notices = theatreNotices(countId, actor, in, std::nullopt, count.storeId);
  if (!out.empty()) {
    for (NewEvent& e : theatreNotices(countId, actor, out, count.storeId, std::nullopt))
      notices.push_back(std::move(e));
  }
  // The notices are handed over in the same call as the sign-off event, which carries the
  // adjustments for every batch.
  return appendWithNotices(std::move(notices),
                           newEvent("stock.count_signed_off", "count", countId,
                                    Json{{"count_id", countId},
                                         {"store_id", count.storeId},
                                         {"adjustments", std::move(adjustments)},
                                         {"signed_off_by", actor.userId}}),
                           actor);
}

// Ends an open count without adjustments; its event carries only the count id and the reason. The
// reason is trimmed first, so one made of spaces alone is refused.
EventEnvelope PharmacyService::abandonCount(const std::string& countId, const Actor& actor, const std::string& reason) {
  requireOpenCount(countId);
  const std::string why = trimWhiteSpace(reason);
  if (why.empty()) throw PharmacyRefused("Say why the count is abandoned.", {{"reason", "Give a reason."}});
  return events_
      .append({newEvent("stock.count_abandoned", "count", countId, Json{{"count_id", countId}, {"reason", why}})},
              actor)
      .front();
}

}  // namespace morvanta::pharmacy
