// The operation note, with the charges for what was used beyond the
// procedure's package, and the patient's stay in recovery.
#include <algorithm>

#include "billing/billing_refused.h"
#include "clock/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "theatre/theatre_service.h"

namespace morvanta::inline theatre {
namespace {

constexpr const char* kNotInFormulary = "not in the formulary on this machine";

// The package of the procedure by drug; a procedure not here, or a package
// that is no list, includes nothing.
DrugQuantities packageOf(const std::optional<CatalogProcedure>& procedure) {
  DrugQuantities out;
  if (!procedure) return out;
  Json lines;
  try {
    // Text that does not parse is treated as an empty package rather than stopping the note;
    // everything used then counts as beyond it.
    lines = parseJson(procedure->defaultConsumables);
  } catch (const FormatError&) {
    return out;
  }
  if (!lines.is_array()) return out;
  for (const Json& line : lines) {
    if (line.is_object()) {
      // A line without a whole number for its quantity adds zero, so it includes nothing for its
      // drug.
      addDrugQuantity(out, textAt(line, "drug_id").value_or(""), wholeNumberAt(line, "quantity").value_or(0));
    }
  }
  return out;
}

// None means nothing usable was written: required fields turn it into a refusal, optional ones are
// stored as null.
std::optional<std::string> clipped(const std::optional<std::string>& text, std::size_t most) {
  return clipTrimmedOrNone(text, most);
}

}  // namespace

// Compares what the case used with the package, drug by drug, and keeps only the excess. With 2 in
// the package and 5 used, 3 are returned; with 2 or fewer used, the drug is left out. A package
// drug that was not used gives no credit, and a drug outside the package counts in full.
DrugQuantities TheatreService::beyondPackage(const CaseItem& item) {
  const DrugQuantities package = packageOf(controlPlane_.procedure(item.theatreCase.procedureId));
  DrugQuantities out;
  for (const auto& [id, used] : item.used()) {
    const std::string& drugId = id;
    const auto included =
        std::find_if(package.begin(), package.end(), [&](const auto& p) { return p.first == drugId; });
    const std::int64_t allowed = included == package.end() ? 0 : included->second;
    if (used > allowed) out.emplace_back(drugId, subtractAmounts(used, allowed));
  }
  return out;
}

// Checks every field first, then raises the extra charges and appends the note in one transaction.
// The returned events run in the order they were written: the visit's, the charges', the note's.
// Drugs that could not be charged are returned beside them and do not stop the note.
NotedOperation TheatreService::noteOperation(const std::string& caseId, const Actor& actor,
                                             const std::string& anaesthesiaGiven,
                                             const std::vector<std::string>& assistants, std::int64_t bloodLossMl,
                                             const std::optional<std::string>& complications,
                                             const std::optional<std::string>& findings,
                                             const std::optional<std::string>& postOpInstructions,
                                             const std::optional<std::string>& procedurePerformed,
                                             const std::optional<std::string>& specimens,
                                             const std::optional<Instant>& endedAtGiven) {
  require(actor, {"theatre.note.write"}, "write operation notes");
  const CaseItem item = active(caseId);
  // A second note would raise the same charges again, because they are worked out from all the
  // case's uses.
  if (item.operationNote) {
    throw TheatreRefused("The operation note for this case is written. Add to the patient's notes instead.");
  }
  const std::optional<std::string> performed = clipped(procedurePerformed, 300);
  if (!performed) throw TheatreRefused("Say what was done.", {{"procedure_performed", "What was done."}});
  const std::optional<std::string> found = clipped(findings, 4000);
  if (!found) throw TheatreRefused("Write the findings.", {{"findings", "The findings."}});
  const std::optional<std::string> instructions = clipped(postOpInstructions, 4000);
  if (!instructions) {
    throw TheatreRefused("Write the instructions for after the operation.",
                         {{"post_op_instructions", "The instructions."}});
  }
  if (bloodLossMl < 0 || bloodLossMl > 20000) {
    throw TheatreRefused("Give the estimated blood loss in millilitres.", {{"blood_loss_ml", "In ml."}});
  }
  if (!isCodeIn(anaesthesiaTechniques(), anaesthesiaGiven)) {
    throw TheatreRefused("Choose the anaesthesia given.", {{"anaesthesia_given", "Choose one."}});
  }
  const std::optional<Instant> ended = happenedAt(endedAtGiven, now_());
  if (!ended) throw TheatreRefused(kLaterThanNow, {{"ended_at", "Not later than now."}});
  const TheatreCase& c = item.theatreCase;
  // Only compared when the case has a start time; an end equal to the start is accepted.
  if (c.startedAt && *ended < parseTime(*c.startedAt)) {
    throw TheatreRefused("The operation cannot end before it started. Check the times.",
                         {{"ended_at", "After the start."}});
  }
  const Instant endedAt = *ended;

  // The charges and the note stand or fall together: if the note cannot be appended, no charge is
  // left behind without it.
  return db_.transaction([&] {
    NotedOperation out;
    Json chargeIds = Json::array();
    const DrugQuantities beyond = beyondPackage(item);
    if (!beyond.empty()) {
      // The visit is sought only when there is something to charge, so a case within its package
      // adds no visit events. All the charges below share this visit and its tariff.
      CaseVisit visit = visitFor(c.patientId, c.visitId, actor);
      out.events = std::move(visit.events);
      for (const auto& [drugId, units] : beyond) {
        const std::int64_t quantity = units;
        const std::optional<CatalogDrug> drug = controlPlane_.drug(drugId);
        if (!drug) {
          // A drug this machine does not know has no service to charge under, so it is reported
          // with its quantity and the loop goes on.
          out.uncharged.push_back({drugId, quantity, kNotInFormulary});
          continue;
        }
        // Billing's refusal leaves this drug for the case panel to name; its
        // savepoint undoes only what it began.
        try {
          RaisedCharge charge = db_.transaction([&] {
            return billing_.raiseChargeFor(actor, ControlPlane::drugLabel(*drug) + ", in theatre beyond the package",
                                           c.patientId, drug->serviceId, visit.tariffScheduleId, visit.visitId,
                                           quantity);
          });
          // Reached only once the inner transaction has returned, so a refused charge leaves
          // neither an id in the note nor an event in the result.
          chargeIds.push_back(charge.chargeId);
          for (EventEnvelope& e : charge.events) out.events.push_back(std::move(e));
        } catch (const BillingRefused& refused) {
          // Only billing's refusals are absorbed. Any other error leaves the outer transaction
          // too, and the note is not written.
          out.uncharged.push_back({drugId, quantity, refused.what()});
        }
      }
    }
    Json named = Json::array();
    for (const std::string& a : assistants) {
      // Blank names are dropped, so the list can be empty but holds no empty entries.
      if (const std::optional<std::string> name = clipped(a, 120)) named.push_back(*name);
    }
    // Appended last because it carries the ids of the charges raised above.
    out.events.push_back(appendOnCase(c, "theatre.operation_noted",
                                      Json{{"note_id", ids_.next()},
                                           {"case_id", c.caseId},
                                           {"surgeon_id", actor.userId},
                                           {"assistants", std::move(named)},
                                           {"anaesthesia_given", anaesthesiaGiven},
                                           {"procedure_performed", *performed},
                                           {"findings", *found},
                                           {"blood_loss_ml", bloodLossMl},
                                           {"specimens", textOrNull(clipped(specimens, 500))},
                                           {"complications", textOrNull(clipped(complications, 2000))},
                                           {"post_op_instructions", *instructions},
                                           {"ended_at", formatTime(endedAt)},
                                           {"extra_charge_ids", std::move(chargeIds)}},
                                      actor));
    return out;
  });
}

// Can be called more than once for a case: each call appends a whole record, with the condition
// and destination as they are now. The arrival stays that of the first record, so a later call can
// add the leaving time without moving it.
EventEnvelope TheatreService::recordRecovery(const std::string& caseId, const Actor& actor,
                                             const std::optional<std::string>& condition,
                                             const std::string& destination, const std::optional<Instant>& leftAt,
                                             const std::optional<Instant>& arrivedAt) {
  require(actor, {"theatre.nursing.record"}, "record recovery");
  const std::optional<CaseItem> item = caseItem(caseId);
  if (!item) throw TheatreRefused("That case is not on this machine yet. Sync, then try again.");
  const TheatreCase& c = item->theatreCase;
  if (c.status == "cancelled") throw TheatreRefused("This operation was cancelled.");
  // Cancelled and booked are the only statuses turned away here, so recovery can be recorded
  // whether or not the operation note is signed.
  if (c.status == "booked") throw TheatreRefused(c.procedureName + " has not started.");
  const std::optional<std::string> state = clipped(condition, kTextMost);
  if (!state) throw TheatreRefused("Describe the patient's condition.", {{"condition", "The condition."}});
  if (!isCodeIn(recoveryDestinations(), destination)) {
    throw TheatreRefused("Say where the patient goes from recovery.", {{"destination", "Choose one."}});
  }
  const Instant now = now_();
  const std::optional<Instant> arrival = happenedAt(arrivedAt, now);
  if (!arrival) throw TheatreRefused(kLaterThanNow, {{"arrived_at", "Not later than now."}});
  // The leaving time is optional and is stored as null while the patient is still in recovery.
  if (leftAt && now < *leftAt) throw TheatreRefused(kLaterThanNow, {{"left_at", "Not later than now."}});
  // A first record that already gives the leaving time came after the
  // patient left: the arrival cannot be later than that. A later record
  // keeps the first one's arrival.
  Instant arrived = *arrival;
  if (item->recovery) {
    arrived = parseTime(item->recovery->arrivedAt);
  } else if (!arrivedAt && leftAt && *leftAt < arrived) {
    // Recorded at 14:30 with leaving at 14:10 and no arrival given, the arrival becomes 14:10
    // instead of 14:30, which the check below would refuse.
    arrived = *leftAt;
  }
  // Checked against the arrival settled above, so a later record is held to the first one's time,
  // not to the one passed in. Equal times pass.
  if (leftAt && *leftAt < arrived) {
    throw TheatreRefused("The patient left recovery before arriving. Check the times.", {{"left_at", "After arrival."}});
  }
  return appendOnCase(c, "theatre.recovery_recorded",
                      Json{{"case_id", c.caseId},
                           {"arrived_at", formatTime(arrived)},
                           {"left_at", leftAt ? Json(formatTime(*leftAt)) : Json(nullptr)},
                           {"condition", *state},
                           {"destination", destination},
                           {"recorded_by", actor.userId}},
                      actor);
}

}  // namespace morvanta::theatre
