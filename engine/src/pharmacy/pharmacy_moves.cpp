// Stock into, between and out of the stores outside dispensing: deliveries,
// transfers and write-offs, with the notices a theatre's store needs.
#include "core/json.h"
#include "core/money.h"
#include "core/text.h"
#include "pharmacy/pharmacy_service.h"
#include "visits/local_day.h"

namespace morvanta::inline pharmacy {
namespace {

// Here n counts from 1, as a person counts the lines of a delivery.
std::string lineSentence(std::size_t n, const std::string& rest) { return "Line " + std::to_string(n) + ": " + rest; }

std::string lineKey(const std::string& field, std::size_t n) { return field + "_" + std::to_string(n - 1); }

}  // namespace

// Gathers an event's parts. The actor is not among them: it goes to the event log separately, when
// the event is appended.
NewEvent PharmacyService::newEvent(std::string type, std::string aggregateType, std::string aggregateId, Json payload,
                                   std::optional<std::string> correlationId) {
  NewEvent e;
  e.eventType = std::move(type);
  e.aggregateType = std::move(aggregateType);
  e.aggregateId = std::move(aggregateId);
  e.payload = std::move(payload);
  e.correlationId = std::move(correlationId);
  return e;
}

// Puts the main event last, so back() is that event and not a notice, and callers can use its id.
// A transfer between two theatre stores appends two notices and then the transfer. With no notices
// the list still holds the main event.
EventEnvelope PharmacyService::appendWithNotices(std::vector<NewEvent> notices, NewEvent event, const Actor& actor) {
  notices.push_back(std::move(event));
  return events_.append(notices, actor).back();
}

// Builds one notice for each given store whose kind is theatre, and an empty list when there is
// none. It writes nothing; the caller appends the notices with the operation's own event.
std::vector<NewEvent> PharmacyService::theatreNotices(const std::string& operationId, const Actor& actor,
                                                      const std::vector<Json>& lines,
                                                      const std::optional<std::string>& fromStoreId,
                                                      const std::optional<std::string>& toStoreId) {
  std::vector<NewEvent> out;
  // An absent side is skipped: a delivery or a return has only a store stock goes into, a dispense
  // or write-off only one it leaves, and a transfer has both.
  for (const auto& [storeId, direction] : {std::pair{fromStoreId, "out"}, std::pair{toStoreId, "in"}}) {
    if (!storeId) continue;
    const std::optional<Store> store = controlPlane_.store(*storeId);
    if (!store || store->kind != "theatre") continue;
    Json noticeLines = Json::array();
    for (const Json& line : lines) {
      const std::string batchId = textAt(line, "batch_id").value_or("");
      std::optional<StockBatch> batch;
      Statement s =
          db_.prepare(std::string("SELECT ") + StockBatch::kColumns + " FROM stock_batches WHERE batch_id = ?");
      s.bind(1, batchId);
      if (s.step()) batch = StockBatch::read(s);
      // The line's own value comes first because notices are built before the append: a batch
      // being received is not in stock_batches yet, so its number and expiry can come only from
      // the line. Transfer and dispense lines lack those two and take them from the table. With
      // neither source the text is empty.
      const auto orBatch = [&](const char* key, const std::string StockBatch::*field) {
        if (std::optional<std::string> own = textAt(line, key)) return *own;
        return batch ? (*batch).*field : std::string();
      };
      // Quantities keep the sign they have in the line; the direction says which way the stock
      // went.
      noticeLines.push_back(Json{{"batch_id", batchId},
                                 {"drug_id", orBatch("drug_id", &StockBatch::drugId)},
                                 {"batch_number", orBatch("batch_number", &StockBatch::batchNumber)},
                                 {"expires_on", orBatch("expires_on", &StockBatch::expiresOn)},
                                 {"quantity", line.contains("quantity") ? line["quantity"] : Json(0)}});
    }
    // The transfer_id holds the id of whatever operation moved the stock, be it a dispense,
    // return, receipt, transfer or write-off. The store is the aggregate, so a transfer's two
    // notices belong to different ones.
    NewEvent e = newEvent("theatre.supplies_moved", "theatre_store", *storeId,
                          Json{{"transfer_id", operationId},
                               {"store_id", *storeId},
                               {"direction", direction},
                               {"lines", std::move(noticeLines)},
                               {"moved_by", actor.userId}});
    out.push_back(std::move(e));
  }
  return out;
}

// Checks every line before anything is appended, so one bad line refuses the whole delivery. The
// first problem found is the one reported.
EventEnvelope PharmacyService::receive(const Actor& actor, const std::string& storeId,
                                       const std::optional<std::string>& supplierId,
                                       const std::optional<std::string>& supplierInvoice,
                                       const std::optional<std::string>& notes, const std::vector<ReceiptLine>& lines) {
  const std::optional<Store> store = controlPlane_.store(storeId);
  if (!store || !store->active) {
    throw PharmacyRefused("Choose the store the delivery went into.", {{"store_id", "Choose a store."}});
  }
  if (lines.empty()) throw PharmacyRefused("Add at least one line to the delivery.");
  // A delivery may name no supplier, but one that is named must be known on this machine.
  const std::optional<std::string> supplier = BillingService::blank(supplierId);
  if (supplier && !controlPlane_.supplier(*supplier)) {
    throw PharmacyRefused("That supplier is not on this machine yet. Sync, then try again.");
  }
  const std::string today = localDay();

  std::vector<Json> maps;
  // The running cost in kobo, kept to bound the delivery. It is not put in the event; the
  // projector works the total out again from the lines.
  std::int64_t value = 0;
  for (std::size_t n = 1; n <= lines.size(); ++n) {
    const ReceiptLine& line = lines[n - 1];
    const std::optional<CatalogDrug> drug = controlPlane_.drug(line.drugId);
    if (!drug) throw PharmacyRefused(lineSentence(n, "that drug is not in the formulary on this machine yet."));
    // Trimmed and put in capitals, so that " ab12 " is stored as AB12. The blank check comes after
    // the trim, so spaces alone are refused.
    const std::string batchNumber = upperCase(trimWhiteSpace(line.batchNumber));
    if (batchNumber.empty()) {
      throw PharmacyRefused(lineSentence(n, "give the batch number printed on the pack."),
                            {{lineKey("batch_number", n), "Batch number."}});
    }
    // Must come before the comparison with today, which is between texts and would accept or
    // refuse a malformed day by its characters.
    if (!parseDay(line.expiresOn)) {
      throw PharmacyRefused(lineSentence(n, "give the expiry date."), {{lineKey("expires_on", n), "Expiry date."}});
    }
    // A batch whose expiry day is today is refused too.
    if (line.expiresOn <= today) {
      throw PharmacyRefused(lineSentence(n, ControlPlane::drugLabel(*drug) + " batch " + line.batchNumber +
                                                " has already expired. Do not receive it; return it to the supplier."));
    }
    if (line.quantity < 1) {
      throw PharmacyRefused(lineSentence(n, "the quantity must be at least one " + drug->unit + "."),
                            {{lineKey("quantity", n), "At least 1."}});
    }
    if (line.quantity > kMaxUnits) {
      throw PharmacyRefused(lineSentence(n, "the quantity cannot be more than 1,000,000,000."),
                            {{lineKey("quantity", n), kUnitsTooLargeHint}});
    }
    // A cost of zero is allowed, as for stock that was given. The limit check below tests for a
    // cost above zero before it divides by it.
    if (line.unitCostKobo < 0) throw PharmacyRefused(lineSentence(n, "the cost cannot be negative."));
    if (line.unitCostKobo > kMaxAmountKobo) {
      throw PharmacyRefused(lineSentence(n, "the cost cannot be more than ₦10,000,000,000.00."));
    }
    // The delivery's cost must stay an amount the books can carry.
    if (line.unitCostKobo > 0 && line.quantity > (kMaxAmountKobo - value) / line.unitCostKobo) {
      throw PharmacyRefused(lineSentence(n, "the delivery's cost would pass ₦10,000,000,000.00."));
    }
    // The check above divides instead of multiplying, so this product and sum cannot overflow or
    // pass the limit. With 1,000 kobo of room left and a unit cost of 300, the division gives 3:
    // three units pass and four are refused.
    value += line.unitCostKobo * line.quantity;
    // Each line becomes a batch with a new id, even when two lines carry the same batch number, so
    // their costs and expiries stay apart.
    maps.push_back(Json{{"batch_id", ids_.next()},
                        {"drug_id", line.drugId},
                        {"batch_number", batchNumber},
                        {"expires_on", line.expiresOn},
                        {"quantity", line.quantity},
                        {"unit_cost_kobo", line.unitCostKobo}});
  }
  const std::string receiptId = ids_.next();

  NewEvent e = newEvent("stock.received", "goods_receipt", receiptId,
                        Json{{"receipt_id", receiptId},
                             {"store_id", storeId},
                             {"supplier_id", textOrNull(supplier)},
                             {"supplier_invoice", textOrNull(BillingService::blank(supplierInvoice))},
                             {"received_on", today},
                             {"lines", maps},
                             {"notes", textOrNull(BillingService::blank(notes))},
                             {"received_by", actor.userId}});
  // The store goes in as the receiving side, so a delivery to a theatre's store gives an "in"
  // notice. The lines carry batch number and expiry, which that notice needs.
  return appendWithNotices(theatreNotices(receiptId, actor, maps, std::nullopt, storeId), std::move(e), actor);
}

// Moves stock in date, earliest expiry first, using the same plan as dispensing. Expired batches
// are left where they are; they leave by a write-off.
EventEnvelope PharmacyService::transfer(const Actor& actor, const std::string& drugId, const std::string& fromStoreId,
                                        const std::string& toStoreId, std::int64_t quantity,
                                        const std::optional<std::string>& reason) {
  if (fromStoreId == toStoreId)
    throw PharmacyRefused("Choose two different stores.", {{"to_store_id", "Another store."}});
  const std::optional<Store> from = controlPlane_.store(fromStoreId);
  const std::optional<Store> to = controlPlane_.store(toStoreId);
  // Stock may still leave a store taken out of use.
  if (!from || !to || !to->active) throw PharmacyRefused("Choose stores in use at this facility.");
  const std::optional<CatalogDrug> drug = controlPlane_.drug(drugId);
  if (!drug) throw PharmacyRefused("That drug is not in the formulary on this machine yet.");
  if (quantity < 1) throw PharmacyRefused("Move at least one " + drug->unit + ".", {{"quantity", "At least 1."}});
  if (quantity > kMaxUnits) throw PharmacyRefused(kUnitsTooLarge, {{"quantity", kUnitsTooLargeHint}});
  const StockPlan planned = plan(drugId, quantity, fromStoreId);
  // Must precede the use of the picks, which cover less than the quantity when stock is short. A
  // transfer moves the full quantity or nothing.
  if (planned.available < quantity) {
    throw PharmacyRefused(
        "Only " + std::to_string(planned.available) + " " + drug->unit + " in date in " + from->name + ".",
        {{"quantity", "At most " + std::to_string(planned.available) + "."}});
  }
  std::vector<Json> maps;
  // The batch keeps its id in the new store, so its expiry and cost go with it. Moving 10 from
  // batches of 4 and 8 gives lines of 4 and 6, which the projector takes off one store and adds to
  // the other.
  for (const BatchPick& pick : planned.picks) {
    maps.push_back(Json{{"batch_id", pick.batchId}, {"drug_id", drugId}, {"quantity", pick.quantity}});
  }
  const std::string transferId = ids_.next();
  NewEvent e = newEvent("stock.transferred", "transfer", transferId,
                        Json{{"transfer_id", transferId},
                             {"from_store_id", fromStoreId},
                             {"to_store_id", toStoreId},
                             {"lines", maps},
                             {"reason", textOrNull(BillingService::blank(reason))},
                             {"transferred_by", actor.userId}});
  // Both stores are passed, so a move between two theatres notifies each of them, one "out" and
  // one "in".
  return appendWithNotices(theatreNotices(transferId, actor, maps, fromStoreId, toStoreId), std::move(e), actor);
}

// The part of a write-off that needs no stock figures. writeOff() runs it before asking for a PIN,
// and recordWriteOff runs it again afterwards, since the permission may have changed in between.
void PharmacyService::checkWriteOff(const std::string& authorisedBy, const std::string& kind,
                                    const std::string& reason) {
  if (kind != "expiry" && kind != "damage" && kind != "other") {
    throw PharmacyRefused("Say whether it expired, was damaged or something else.");
  }
  if (isBlank(reason)) throw PharmacyRefused("Say what happened; it is reported.", {{"reason", "Give a reason."}});
  // Asked of the authoriser, who may be someone other than the actor recording the write-off.
  requirePermission(authorisedBy, "pharmacy.stock.adjust", "authorise a write-off");
}

// Expects writeOff() to have had the authoriser's PIN accepted when that is not the actor. It then
// checks and appends without awaiting anything, so the level it reads is still current.
EventEnvelope PharmacyService::recordWriteOff(const Actor& actor, const std::string& authorisedBy,
                                              const std::string& batchId, const std::string& storeId,
                                              const std::string& kind, std::int64_t quantity,
                                              const std::string& reason) {
  checkWriteOff(authorisedBy, kind, reason);
  std::optional<BatchLevel> level;
  // Looks through all drugs in the store, since the request names a batch and no drug. Expiry is
  // not filtered as it is in plan(), because expired stock must be found here to be written off.
  for (BatchLevel& l : batchLevels(std::nullopt, storeId)) {
    if (l.batch.batchId == batchId) level = std::move(l);
  }
  if (quantity > kMaxUnits) throw PharmacyRefused(kUnitsTooLarge, {{"quantity", kUnitsTooLargeHint}});
  const std::int64_t onHand = level ? level->quantity : 0;
  // A batch with no level here counts as 0 on hand and is refused, which also makes it sound to
  // read the level for the drug id below.
  if (!level || quantity < 1 || quantity > onHand) {
    throw PharmacyRefused("Batch " + (level ? level->batch.batchNumber : std::string()) + " has " +
                              std::to_string(onHand) + " on hand here.",
                          {{"quantity", "At most " + std::to_string(onHand) + "."}});
  }
  const std::string id = ids_.next();
  const std::vector<Json> lines = {
      Json{{"batch_id", batchId}, {"drug_id", level->batch.drugId}, {"quantity", quantity}}};
  // The payload names who authorised it and the append takes who recorded it; the projector keeps
  // the two in separate columns. The quantity is positive here, and the projector gives the
  // movement its minus sign.
  NewEvent e = newEvent("stock.written_off", "write_off", id,
                        Json{{"write_off_id", id},
                             {"store_id", storeId},
                             {"kind", kind},
                             {"lines", lines},
                             {"reason", trimWhiteSpace(reason)},
                             {"authorised_by", authorisedBy}});
  return appendWithNotices(theatreNotices(id, actor, lines, storeId, std::nullopt), std::move(e), actor);
}

}  // namespace morvanta::pharmacy
