// What the theatre team draws from the theatre's store on a case, and the
// store's levels, which the projector keeps summed from the pharmacy's
// movements and the theatre's uses present on this machine.
#include <algorithm>
#include <map>

#include "core/json.h"
#include "core/money.h"
#include "theatre/theatre_service.h"

namespace morvanta::inline theatre {
namespace {

std::string count(std::int64_t n) { return std::to_string(n); }

TheatreRefused lineRefused(const std::string& message, const std::string& hint) {
  return TheatreRefused(message, {{"lines", hint}});
}

// The drug, batch number and expiry travel with the batch id because the store's levels take their
// description of a batch from these lines.
Json stockLine(const StoreBatch& b, std::int64_t quantity, bool implant) {
  return Json{{"batch_id", b.batchId},           {"drug_id", b.drugId},   {"batch_number", b.batchNumber},
              {"expires_on", b.expiresOn},       {"quantity", quantity}, {"implant", implant}};
}

}  // namespace

// Earliest expiry first, which is the order useConsumables draws in. Expired batches and levels at
// or below zero are returned too, so a caller that means to draw must skip them itself.
std::vector<StoreBatch> TheatreService::storeLevels(const std::string& storeId) {
  Statement s = db_.prepare(
      "SELECT batch_id, drug_id, batch_number, expires_on, quantity FROM theatre_store_levels WHERE store_id = ? "
      "ORDER BY expires_on, batch_number, batch_id");
  s.bind(1, storeId);
  std::vector<StoreBatch> out;
  while (s.step()) out.push_back(StoreBatch{s.text(0), s.text(1), s.text(2), s.text(3), s.int64(4)});
  return out;
}

// Turns the team's lines into stock lines, each tied to one batch, and appends them as a single
// event. A refusal on any line throws before the append, so a case never gets half a list. The
// levels are not changed here: the projector lowers them from the event.
EventEnvelope TheatreService::useConsumables(const std::string& caseId, const Actor& actor,
                                             const std::vector<ConsumableLine>& lines) {
  require(actor, {"theatre.nursing.record"}, "record consumables");
  const CaseItem item = active(caseId);
  // noteOperation works out the extra charges from the uses recorded by then, so a use added after
  // the note would be in no charge.
  if (item.operationNote) {
    throw TheatreRefused("The operation note is signed. What was used is recorded before it, so it is charged once.");
  }
  const TheatreCase& c = item.theatreCase;
  const std::optional<CatalogTheatre> theatre = controlPlane_.theatre(c.theatreId);
  if (!theatre || !theatre->storeId) {
    throw TheatreRefused(item.theatreName +
                         " has no store for its supplies. Ask the administrator to name one under Setup, Theatre.");
  }
  const bool anyBelowOne =
      lines.empty() || std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.quantity < 1; });
  if (anyBelowOne) throw lineRefused("Give a quantity of one or more for each line.", "At least 1.");
  // A larger line could never be folded back on any machine.
  for (const ConsumableLine& l : lines) {
    if (l.quantity > kMaxUnits) throw lineRefused(kUnitsTooLarge, kUnitsTooLargeHint);
  }

  // One read of the levels for the whole call; what earlier lines took is
  // kept apart, so that two lines of one drug draw on the same batches.
  const std::string today = localToday();
  const std::vector<StoreBatch> levels = storeLevels(*theatre->storeId);
  std::map<std::string, std::int64_t> taken;
  // What a batch still holds for this call: with 10 in the store and 4 taken by an earlier line,
  // 6.
  const auto left = [&](const StoreBatch& b) {
    const auto t = taken.find(b.batchId);
    return subtractAmounts(b.quantity, t == taken.end() ? 0 : t->second);
  };
  const auto take = [&](const StoreBatch& b, std::int64_t quantity) {
    taken[b.batchId] = addAmounts(taken[b.batchId], quantity);
  };

  Json out = Json::array();
  for (const ConsumableLine& line : lines) {
    const std::optional<CatalogDrug> drug = controlPlane_.drug(line.drugId);
    if (!drug) throw TheatreRefused("That item is not in the formulary on this machine yet. Sync, then try again.");
    const std::string label = ControlPlane::drugLabel(*drug);
    if (!line.batchId) {
      // An implant must name its own batch, since drawing by expiry could record a different one
      // from the batch on the pack.
      if (line.implant) {
        throw lineRefused("Choose the batch of the implant, " + label + ", as on its pack.", "Choose the batch.");
      }
      std::vector<const StoreBatch*> candidates;
      std::int64_t inDate = 0;
      for (const StoreBatch& b : levels) {
        // Dates are compared as text, which needs both written year first at one length. A batch
        // that expires today still counts. A level can be below zero, as uses are summed as
        // negative movements, and such a batch must not reduce the total.
        if (b.drugId != line.drugId || b.expiresOn < today || left(b) <= 0) continue;
        candidates.push_back(&b);
        inDate = addAmounts(inDate, left(b));
      }
      // The total is checked before anything is taken, so the loop below always brings the need
      // down to zero.
      if (inDate < line.quantity) {
        throw lineRefused("The theatre store holds " + count(inDate) + " of " + label +
                              " in date. Ask the pharmacy to move more into it, then sync.",
                          "At most " + count(inDate) + ".");
      }
      std::int64_t needed = line.quantity;
      for (const StoreBatch* b : candidates) {
        if (needed == 0) break;
        // Wanting 6 from batches that hold 3 and 5 takes 3 from the first and 3 from the second,
        // as two stock lines.
        const std::int64_t portion = std::min(left(*b), needed);
        out.push_back(stockLine(*b, portion, false));
        take(*b, portion);
        needed -= portion;
      }
      continue;
    }
    // The drug must match as well as the batch, or a use could be recorded under the wrong drug.
    const auto chosen = std::find_if(levels.begin(), levels.end(), [&](const StoreBatch& b) {
      return b.batchId == *line.batchId && b.drugId == line.drugId;
    });
    if (chosen == levels.end()) throw lineRefused("That batch of " + label + " is not in the theatre store.", "Not here.");
    if (chosen->expiresOn < today) {
      throw lineRefused("Batch " + chosen->batchNumber + " of " + label + " expired on " + chosen->expiresOn +
                            ". Do not use it.",
                        "Expired.");
    }
    // A named batch is not topped up from another one: the line fits in what is left of it or is
    // refused.
    if (left(*chosen) < line.quantity) {
      throw lineRefused("The theatre store holds " + count(left(*chosen)) + " of batch " + chosen->batchNumber +
                            " of " + label + ".",
                        "Too many.");
    }
    out.push_back(stockLine(*chosen, line.quantity, line.implant));
    take(*chosen, line.quantity);
  }

  return appendOnCase(c, "theatre.consumables_used",
                      Json{{"usage_id", ids_.next()},
                           {"case_id", c.caseId},
                           {"patient_id", c.patientId},
                           {"store_id", *theatre->storeId},
                           {"lines", std::move(out)},
                           {"used_by", actor.userId}},
                      actor);
}

}  // namespace morvanta::theatre
