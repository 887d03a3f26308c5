// Handing over a priced prescription first expiry first, with its payment
// gate and the witness of a controlled drug, and taking units back.
#include <algorithm>
#include <map>

#include "core/json.h"
#include "core/format.h"
#include "core/money.h"
#include "core/text.h"
#include "pharmacy/pharmacy_service.h"

namespace morvanta::inline pharmacy {
namespace {

// The line shape that dispense and return events share. The projector's movements() and
// theatreNotices() read these keys back by name, so renaming one here breaks both.
Json pickLine(const BatchPick& pick, const std::string& drugId) {
  return Json{{"batch_id", pick.batchId}, {"drug_id", drugId}, {"quantity", pick.quantity}};
}

// A batch named twice is one pick of the units together, where it first
// appears: otherwise two picks of 4 would each pass against a level of 5.
std::vector<BatchPick> mergedPicks(const std::vector<BatchPick>& picks) {
  std::vector<BatchPick> out;
  for (const BatchPick& pick : picks) {
    // Picks of A 4, B 1 and A 4 come out as A 8, B 1. samePicks and the level check in
    // recordDispense rely on a batch appearing once.
    auto same = std::find_if(out.begin(), out.end(), [&](const BatchPick& p) { return p.batchId == pick.batchId; });
    if (same == out.end()) {
      out.push_back(pick);
    } else {
      same->quantity += pick.quantity;
    }
  }
  return out;
}

}  // namespace

// Plans which batches give the units, earliest expiry first, without refusing anything. When stock
// is short the picks cover less than was asked, so callers must compare available with the
// quantity first. For 10 units from levels of 4, 8 and 5 in expiry order, the picks are 4 and 6
// and available is 17.
StockPlan PharmacyService::plan(const std::string& drugId, std::int64_t quantity, const std::string& storeId) {
  const std::string today = localDay();
  std::vector<BatchLevel> levels = batchLevels(drugId, storeId);
  // A level below one must go before the loop: std::min would turn a negative level into a
  // negative pick and lower available.
  std::erase_if(levels, [&](const BatchLevel& l) { return l.quantity < 1 || expiredOn(l.batch, today); });
  // Days compare as text. Receipt time and then batch id settle equal expiries, so the same stock
  // gives the same plan each time, which the comparison with the chosen batches needs.
  std::sort(levels.begin(), levels.end(), [](const BatchLevel& a, const BatchLevel& b) {
    return std::tie(a.batch.expiresOn, a.batch.receivedAt, a.batch.batchId) <
           std::tie(b.batch.expiresOn, b.batch.receivedAt, b.batch.batchId);
  });
  StockPlan out;
  std::int64_t left = quantity;
  for (const BatchLevel& l : levels) {
    out.available += l.quantity;
    // Goes on rather than stopping once the quantity is met, because available must count the
    // later batches too.
    if (left < 1) continue;
    const std::int64_t take = std::min(left, l.quantity);
    out.picks.push_back(BatchPick{l.batch.batchId, take});
    left -= take;
  }
  return out;
}

// Compares without regard to order. Equal sizes and a one-way search are enough only because
// neither list repeats a batch: a chosen A 4, A 4 would otherwise match a planned A 4, B 4.
bool PharmacyService::samePicks(const std::vector<BatchPick>& chosen, const std::vector<BatchPick>& planned) {
  if (chosen.size() != planned.size()) return false;
  return std::all_of(chosen.begin(), chosen.end(), [&](const BatchPick& pick) {
    return std::find(planned.begin(), planned.end(), pick) != planned.end();
  });
}

// Steps up to the witness's PIN; they run again after it.
PharmacyService::DispenseChecked PharmacyService::checkDispense(const std::string& prescriptionId, const Actor& actor,
                                                                const DispenseRequest& request) {
  const std::optional<PrescriptionItem> found = prescription(prescriptionId);
  // An empty prescribedAt marks the placeholder row that the projector makes when a cancellation,
  // pricing or dispense arrives before the prescription itself.
  if (!found || found->prescription.prescribedAt.empty()) {
    throw PharmacyRefused("That prescription has not reached this machine yet. Sync, then try again.");
  }
  const PrescriptionItem& item = *found;
  const Prescription& p = item.prescription;
  if (p.status == "cancelled") {
    throw PharmacyRefused(
        "The prescriber cancelled this prescription: " + p.cancelledReason.value_or("no reason given") + ".");
  }
  if (!p.pricedAt || !p.pricedDrugId) {
    throw PharmacyRefused("Price the prescription first, so the patient can pay and the charge is on their bill.");
  }
  // Both bounds are checked before any arithmetic on the quantity, so later sums and differences
  // work on 1 to kMaxUnits.
  if (request.quantity < 1) throw PharmacyRefused("Give a quantity of at least one.", {{"quantity", "At least 1."}});
  if (request.quantity > kMaxUnits) throw PharmacyRefused(kUnitsTooLarge, {{"quantity", kUnitsTooLargeHint}});
  // The priced quantity takes the place of the prescribed one, and with neither there is nothing
  // to hand over. With 30 priced and 20 dispensed, 10 remain.
  const std::int64_t ordered = p.pricedQuantity.value_or(p.quantity.value_or(0));
  // Held at zero because the dispensed total, summed from the events of several machines, can pass
  // what was ordered. That total counts units handed over and is not lowered by returns.
  const std::int64_t remaining = std::max<std::int64_t>(0, ordered - p.dispensedQuantity);
  if (request.quantity > remaining) {
    const std::string most = "At most " + std::to_string(remaining) + ".";
    if (remaining > 0) {
      throw PharmacyRefused("Only " + std::to_string(remaining) + " " +
                                (item.pricedDrug ? item.pricedDrug->unit : std::string("units")) +
                                " remain on this prescription.",
                            {{"quantity", most}});
    }
    throw PharmacyRefused("This prescription has been handed over in full.", {{"quantity", most}});
  }
  // A priced drug id can be on the row while the drug itself is not yet on this machine. The
  // refusal above runs before this check, which is why it falls back to the word units.
  if (!item.pricedDrug) {
    throw PharmacyRefused("The drug priced is not in the formulary on this machine. Sync, then try again.");
  }
  const std::optional<Store> store = controlPlane_.store(request.storeId);
  if (!store || !store->active) {
    throw PharmacyRefused("Choose a store in use at this facility.", {{"store_id", "Choose a store."}});
  }

  // The last two fields, the override reason and the witness, stay empty unless a branch below
  // needs them, so the event records them only when they played a part.
  DispenseChecked checked{p, *item.pricedDrug, *store, remaining, std::nullopt, std::nullopt};
  // Four states let the stock go. Any other, including one added to the enum later, falls to the
  // default and needs both a reason and a permission.
  switch (item.paymentState) {
    case PaymentState::covered:
    case PaymentState::free:
    case PaymentState::payAfter:
    case PaymentState::paid:
      break;
    default: {
      // A reason sent with a prescription in one of the passing states is ignored and not
      // recorded.
      checked.paymentOverrideReason = BillingService::blank(request.paymentOverrideReason);
      if (!checked.paymentOverrideReason) {
        throw PharmacyRefused(std::string(paymentStateLabel(item.paymentState)) + ": " + formatNairaShort(item.paidKobo) +
                                  " of " + formatNairaShort(item.dueKobo) +
                                  ". Send the patient to the cashier, or give the reason to hand it over unpaid.",
                              {{"payment_override_reason", "Give the reason."}});
      }
      // Asked after the reason, so a request without one is told about the cashier first, whatever
      // the user may do.
      requirePermission(actor.userId, "pharmacy.dispense.override_payment", "hand over unpaid stock");
    }
  }
  // This settles who the witness is, not that they agreed: dispense() checks the PIN after the
  // first run of these checks and before the second.
  if (checked.drug.controlled) {
    checked.witness = BillingService::blank(request.witnessUserId);
    if (!checked.witness) {
      throw PharmacyRefused(ControlPlane::drugLabel(checked.drug) +
                                " is a controlled drug. A second member of staff must witness it with their PIN.",
                            {{"witness_user_id", "Choose the witness."}});
    }
    if (*checked.witness == actor.userId) {
      throw PharmacyRefused("The witness to a controlled drug must be someone other than the person dispensing it.",
                            {{"witness_user_id", "Choose someone else."}});
    }
  }
  return checked;
}

// Checks everything again and appends, with nothing awaited, so the stock it plans on is the stock
// it records against. It expects dispense() to have had the witness's PIN accepted already. Each
// refusal comes before the append and leaves nothing written.
EventEnvelope PharmacyService::recordDispense(const std::string& prescriptionId, const Actor& actor,
                                              const DispenseRequest& request) {
  const DispenseChecked c = checkDispense(prescriptionId, actor, request);
  const std::string label = ControlPlane::drugLabel(c.drug);
  const StockPlan planned = plan(c.drug.drugId, request.quantity, c.store.storeId);
  // Counts stock in date in this one store. A short store refuses the whole request instead of
  // handing over part of it.
  if (planned.available < request.quantity) {
    throw PharmacyRefused("Only " + std::to_string(planned.available) + " " + c.drug.unit + " of " + label +
                              " in date in " + c.store.name +
                              ". Dispense what there is and leave the rest owed, or move stock from another store.",
                          {{"quantity", "At most " + std::to_string(planned.available) + "."}});
  }

  std::vector<BatchPick> lines = planned.picks;
  std::optional<std::string> fefoReason;
  // Missing picks and an empty list mean the same: use the plan.
  const std::vector<BatchPick> chosen = mergedPicks(request.picks.value_or(std::vector<BatchPick>{}));
  // A choice equal to the plan needs no reason, and one sent with it is dropped; the plan's own
  // lines are kept.
  if (!chosen.empty() && !samePicks(chosen, planned.picks)) {
    fefoReason = BillingService::blank(request.fefoOverrideReason);
    if (!fefoReason) {
      throw PharmacyRefused("These are not the batches that expire first. Give the reason for choosing them.",
                            {{"fefo_override_reason", "Give the reason."}});
    }
    std::int64_t sum = 0;
    bool allPositive = true;
    for (const BatchPick& pick : chosen) {
      allPositive = allPositive && pick.quantity >= 1;
      // Each pick adds at most kMaxUnits so that huge quantities cannot overflow the sum. For a
      // quantity of 10, picks of 6 and 4 pass and picks of 6 and 3 are refused below.
      if (pick.quantity > 0) sum += std::min(pick.quantity, kMaxUnits);
    }
    // A pick of no units, or fewer, would move stock the wrong way.
    if (!allPositive) throw PharmacyRefused("Each batch chosen must give at least one unit.");
    if (sum != request.quantity) throw PharmacyRefused("The batches chosen must add up to the quantity dispensed.");
    // Read again because the plan returns picks, not levels, and leaves out expired batches. Here
    // they must be found, so that the refusal can say the batch expired.
    const std::vector<BatchLevel> levels = batchLevels(c.drug.drugId, c.store.storeId);
    const std::string today = localDay();
    for (const BatchPick& pick : chosen) {
      auto level = std::find_if(levels.begin(), levels.end(),
                                [&](const BatchLevel& l) { return l.batch.batchId == pick.batchId; });
      // A batch with no level in this store counts as holding 0 and is named by its id, since its
      // batch number is not at hand.
      if (level == levels.end() || level->quantity < pick.quantity) {
        throw PharmacyRefused("Batch " + (level == levels.end() ? pick.batchId : level->batch.batchNumber) +
                              " has only " + std::to_string(level == levels.end() ? 0 : level->quantity) + " in " +
                              c.store.name + ".");
      }
      if (expiredOn(level->batch, today)) {
        throw PharmacyRefused("Batch " + level->batch.batchNumber + " expired on " + level->batch.expiresOn +
                              ". It cannot be dispensed; write it off.");
      }
    }
    lines = chosen;
  }

  const std::string dispenseId = ids_.next();
  std::vector<Json> lineMaps;
  for (const BatchPick& pick : lines) lineMaps.push_back(pickLine(pick, c.drug.drugId));
  // The projector moves stock by the lines but counts the prescription's progress by quantity, so
  // the two must agree, as the plan or the sum check above ensures. With 10 remaining and 6 handed
  // over, balance_owed is 4; it cannot go below zero because checkDispense capped the quantity.
  NewEvent e = newEvent("dispense.recorded", "dispense", dispenseId,
                        Json{{"dispense_id", dispenseId},
                             {"prescription_id", prescriptionId},
                             {"patient_id", c.prescription.patientId},
                             {"visit_id", c.prescription.visitId},
                             {"drug_id", c.drug.drugId},
                             {"store_id", c.store.storeId},
                             {"quantity", request.quantity},
                             {"lines", lineMaps},
                             {"charge_id", textOrNull(c.prescription.chargeId)},
                             {"balance_owed", c.remaining - request.quantity},
                             {"fefo_override_reason", textOrNull(fefoReason)},
                             {"payment_override_reason", textOrNull(c.paymentOverrideReason)},
                             {"witness_user_id", textOrNull(c.witness)},
                             {"notes", textOrNull(BillingService::blank(request.notes))},
                             {"dispensed_by", actor.userId}},
                        c.prescription.visitId);
  // Stock leaving a theatre's store is the theatre's to know of too.
  return appendWithNotices(theatreNotices(dispenseId, actor, lineMaps, c.store.storeId, std::nullopt), std::move(e),
                           actor);
}

// Takes units back into the store they were dispensed from, spread over the batches they came out
// of, and credits their share of the charge. Partial returns may follow one another until the
// dispensed quantity is used up.
EventEnvelope PharmacyService::returnToStock(const std::string& dispenseId, const Actor& actor, std::int64_t quantity,
                                             const std::string& reason) {
  Statement s = db_.prepare(std::string("SELECT ") + Dispense::kColumns + " FROM dispenses WHERE dispense_id = ?");
  s.bind(1, dispenseId);
  if (!s.step()) throw PharmacyRefused("That dispense is not on this machine.");
  const Dispense d = Dispense::read(s);
  s.reset();
  const std::string why = trimWhiteSpace(reason);
  if (why.empty()) throw PharmacyRefused("Say why it came back.", {{"reason", "Give a reason."}});
  // After 10 dispensed and 4 returned, at most 6 can come back. Once this is 0, every quantity is
  // refused.
  const std::int64_t left = d.quantity - d.returnedQuantity;
  if (quantity < 1 || quantity > left) {
    throw PharmacyRefused("At most " + std::to_string(left) + " can come back from this dispense.",
                          {{"quantity", "At most " + std::to_string(left) + "."}});
  }

  // Earlier returns took from the last line first; what they took is counted
  // off the lines from the end before this one takes its share.
  struct Room {
    std::string batchId;
    // Units of this line that can still come back.
    std::int64_t room;
  };
  std::vector<Room> rooms;
  // The lines as the projector stored them, in the order they were picked; the walks below depend
  // on that order.
  const Json taken = parseJson(d.lines);
  if (taken.is_array()) {
    for (const Json& line : taken) {
      if (!line.is_object()) continue;
      // A line without a readable quantity gets no room, so nothing is returned to it.
      rooms.push_back(Room{textAt(line, "batch_id").value_or(""),
                           std::max<std::int64_t>(0, wholeNumberAt(line, "quantity").value_or(0))});
    }
  }
  std::int64_t earlier = d.returnedQuantity;
  // With lines A 6 and B 4 and 5 returned earlier, B drops to 0 and A to 5. A return of 3 now goes
  // wholly to A.
  for (auto it = rooms.rbegin(); it != rooms.rend() && earlier > 0; ++it) {
    const std::int64_t off = std::min(earlier, it->room);
    it->room -= off;
    earlier -= off;
  }
  std::vector<Json> lines;
  std::int64_t toPlace = quantity;
  // The same direction as the walk above; changing one alone would put units back on a batch whose
  // share had already returned.
  for (auto it = rooms.rbegin(); it != rooms.rend() && toPlace > 0; ++it) {
    if (it->room < 1) continue;
    const std::int64_t take = std::min(toPlace, it->room);
    lines.push_back(pickLine(BatchPick{it->batchId, take}, d.drugId));
    toPlace -= take;
  }

  const std::string returnId = ids_.next();
  // Filed under the dispense, while the return has an id of its own, so that several returns of
  // one dispense stay separate documents.
  NewEvent e = newEvent("dispense.returned", "dispense", dispenseId,
                        Json{{"return_id", returnId},
                             {"dispense_id", dispenseId},
                             {"store_id", d.storeId},
                             {"lines", lines},
                             {"reason", why},
                             {"received_by", actor.userId}},
                        d.visitId);
  // The units' share of what was paid for them is the patient's again, for
  // the cashier to refund from credit on the account.
  return db_.transaction([&] {
    // The return is appended first because the credit refers to its event id. Both sit in one
    // transaction so that stock does not come back without its credit. The event is moved from
    // here, so this body can run only once.
    EventEnvelope returned =
        appendWithNotices(theatreNotices(returnId, actor, lines, std::nullopt, d.storeId), std::move(e), actor);
    // A dispense with no charge has nothing to credit.
    if (d.chargeId) {
      billing_.creditReturnedUnits(*d.chargeId, quantity, returnId, why, actor, returned.eventId());
    }
    return returned;
  });
}

}  // namespace morvanta::pharmacy
