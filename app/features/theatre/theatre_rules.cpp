/*
 * Turns theatre case records, catalogue entries and typed dialog rows into defaults, entries to
 * record and the sentences shown on screen. The functions keep no state between calls: the input
 * comes through the arguments, and chooseProcedure alone changes one of them, the choice it is
 * handed. Stored lists arrive as JSON text, and each parse is caught on the spot, so text that
 * does not read shows as nothing recorded instead of throwing into the screen. Ids become names
 * through maps the caller passes in, with a general word where a name is missing.
 */
#include "features/theatre/theatre_rules.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "core/format.h"
#include "core/text.h"
#include "shell/status_colours.h"
#include "support/stored_time.h"
#include "visits/local_day.h"
#include "widgets/component_rules.h"

namespace morvanta::inline theatre {

// Works on the broken-down local time, so the hour is whole on the wall clock even where the zone
// is offset from UTC by a part of an hour. A time already on the hour still moves on: 15:00 gives
// 16:00.
Instant nextHour(Instant at) {
  using namespace std::chrono;
  const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(at));
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_min = 0;
  local.tm_sec = 0;
  // At 23:30 this makes the hour 24, which is out of range on purpose: mktime carries it into
  // 00:00 of the next day, and over a month or year end.
  ++local.tm_hour;
  // A negative flag makes mktime work out whether summer time holds at the new hour. Keeping the
  // flag of the old hour could put the result an hour off across a clock change.
  local.tm_isdst = -1;
  return time_point_cast<microseconds>(system_clock::from_time_t(std::mktime(&local)));
}

namespace {

// The pointer leads into the caller's vector, so it holds only while that vector is unchanged.
// Null means either that nothing is chosen or that the id is not in the list.
const CatalogProcedure* procedureOf(const std::optional<std::string>& id, const std::vector<CatalogProcedure>& all) {
  if (!id) return nullptr;
  for (const CatalogProcedure& p : all) {
    if (p.procedureId == *id) return &p;
  }
  return nullptr;
}

}  // namespace

void chooseProcedure(ProcedureChoice& choice, const std::string& procedureId,
                     const std::vector<CatalogProcedure>& procedures, const std::vector<CatalogTheatre>& theatres) {
  // Set before the lookup, so an id missing from the list is still held while the theatre and the
  // anaesthesia stay as they were.
  choice.procedureId = procedureId;
  const CatalogProcedure* p = procedureOf(procedureId, procedures);
  if (!p) return;
  const std::string kind = p->category == "minor" ? "treatment_room" : "theatre";
  // A theatre already chosen stays, even when its kind does not suit the new procedure. With none
  // of the right kind in the list, the choice stays empty.
  if (!choice.theatreId) {
    for (const CatalogTheatre& t : theatres) {
      if (t.kind == kind) {
        choice.theatreId = t.theatreId;
        break;
      }
    }
  }
  // Nothing is set the other way: a procedure that needs an anaesthetist leaves the planned
  // anaesthesia as it stands.
  if (!p->needsAnaesthetist) choice.anaesthesia = "local";
}

std::string procedureChoiceText(const CatalogProcedure& procedure) {
  return procedure.name + (procedure.category == "minor" ? " (minor)" : "");
}

std::string anaesthetistLabel(const std::optional<std::string>& procedureId,
                              const std::vector<CatalogProcedure>& procedures) {
  const CatalogProcedure* p = procedureOf(procedureId, procedures);
  // With no procedure chosen, or an unknown one, the label is the plain one, as if an anaesthetist
  // were needed.
  return !p || p->needsAnaesthetist ? "Anaesthetist" : "Anaesthetist (if any)";
}

std::string cancelChargeSentence(std::int64_t paidKobo) {
  // The amount is in kobo, so a single kobo paid is enough to switch to the sentence about a
  // refund.
  if (paidKobo < 1) {
    return "The package charge is cancelled with it if it was raised on this machine; otherwise the cashier cancels it.";
  }
  return formatNaira(paidKobo) + " has been paid towards the package. It stays on the bill for the cashier to refund.";
}

std::map<std::string, Json> checklistTicks(const TheatreChecklist& recorded) {
  std::map<std::string, Json> out;
  Json items;
  try {
    items = parseJson(recorded.items);
  } catch (const std::exception&) {
    return out;
  }
  if (!items.is_object()) return out;
  for (const auto& [key, value] : items.items()) out[key] = value;
  return out;
}

std::map<std::string, bool> heldTicks(const CaseItem& item, const std::string& stage) {
  std::map<std::string, Json> held;
  if (const auto found = item.checklists.find(stage); found != item.checklists.end()) {
    held = checklistTicks(found->second);
  }
  // Built from the stage's own items and not from the record: an item the record lacks comes out
  // unticked, and a stored key the stage does not have is dropped.
  std::map<std::string, bool> ticks;
  for (const auto& [key, label] : checklistItems(stage)) {
    const auto value = held.find(key);
    // The type is tested before the value is read, so a stored 1 or the text "true" counts as
    // unticked and does not throw.
    ticks[key] = value != held.end() && value->second.is_boolean() && value->second.get<bool>();
  }
  return ticks;
}

std::vector<AgentEntry> agentEntries(const std::vector<AgentTyped>& rows, Instant at) {
  std::vector<AgentEntry> out;
  for (const AgentTyped& row : rows) {
    // A route alone does not keep a row. A row with just a dose is kept, with its drug blank, and
    // drug and dose go on exactly as typed.
    if (isBlank(row.drug) && isBlank(row.dose)) continue;
    std::optional<std::string> route;
    if (!isBlank(row.route)) route = trimWhiteSpace(row.route);
    out.push_back(AgentEntry{.at = at, .drug = row.drug, .dose = row.dose, .route = route});
  }
  return out;
}

std::vector<VitalSignSet> vitalSets(const std::vector<VitalsTyped>& rows) {
  std::vector<VitalSignSet> out;
  for (const VitalsTyped& row : rows) {
    // The row's time does not count as something typed. A row with pulse "82" and systolic "abc"
    // is kept, with pulse 82 and no systolic.
    if (isBlank(row.pulse) && isBlank(row.systolic) && isBlank(row.diastolic) && isBlank(row.spo2)) continue;
    out.push_back(VitalSignSet{.at = row.at,
                               .pulse = wholeTyped(row.pulse),
                               .systolic = wholeTyped(row.systolic),
                               .diastolic = wholeTyped(row.diastolic),
                               .spo2 = wholeTyped(row.spo2)});
  }
  return out;
}

std::vector<std::string> assistantNames(std::string_view typed) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // Ends because the last name has no comma after it: the missing comma is taken as the text's
  // end, and one past that stops the loop. "A, ,B" has size 5: the starts are 0, 2 and 4, giving
  // "A", a blank that is dropped and "B", then 6 ends it.
  while (from <= typed.size()) {
    const std::size_t comma = std::min(typed.find(',', from), typed.size());
    std::string name = trimWhiteSpace(typed.substr(from, comma - from));
    if (!name.empty()) out.push_back(std::move(name));
    from = comma + 1;
  }
  return out;
}

std::string beyondSentence(const DrugQuantities& beyond, const std::map<std::string, std::string>& names) {
  std::string out = "Charged beyond the package when the note is signed: ";
  bool first = true;
  for (const auto& [drugId, quantity] : beyond) {
    const auto name = names.find(drugId);
    out += (first ? "" : ", ") + std::to_string(quantity) + " × " + (name != names.end() ? name->second : "an item");
    first = false;
  }
  return out + ".";
}

std::string batchLabel(const StoreBatch& batch) {
  return batch.batchNumber + ", " + formatDateOnly(batch.expiresOn) + " (" + std::to_string(batch.quantity) + ")";
}

std::vector<std::string> drugsOnHand(const std::vector<StoreBatch>& batches) {
  std::vector<std::string> out;
  for (const StoreBatch& b : batches) {
    // Batches of A (0), B (4), A (2) and B (1) give B, A: the empty first batch of A does not
    // count towards the order.
    if (b.quantity > 0 && std::find(out.begin(), out.end(), b.drugId) == out.end()) out.push_back(b.drugId);
  }
  return out;
}

std::string recoveryDestination(const CaseItem& item) {
  // A recovery already recorded wins over the ward or home default, so a later record starts from
  // the destination chosen before.
  if (item.recovery) return item.recovery->destination;
  // Admitted before the operation was booked or since, the patient goes back to the ward.
  return item.theatreCase.admissionId || item.onWard ? "ward" : "home";
}

PillLook statusLook(std::string_view status) {
  if (status == "booked") return {"Booked", status::blue};
  if (status == "in_theatre") return {"In theatre", status::amber};
  if (status == "done") return {"Done", status::green};
  // Any status not matched above also lands here and shows as cancelled.
  return {"Cancelled", status::slate};
}

std::string shiftDay(const std::string& day, int days) {
  const std::optional<std::chrono::sys_days> at = parseDay(day);
  if (!at) return day;
  // Counts in whole calendar days with no time of day, so month ends and leap years come out right
  // and a clock change cannot skip or repeat a day.
  return formatDay(*at + std::chrono::days(days));
}

std::string dayLabel(const std::string& day, const std::string& today) {
  const std::string shown = formatDateOnly(day);
  // Compared as text, so both days must be written in the same form.
  return day == today ? "Today, " + shown : shown;
}

namespace {

std::string lowered(std::string text) {
  // The cast matters: tolower is undefined for a negative char, which a byte of a non-ASCII letter
  // can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string nameIn(const std::map<std::string, std::string>& names, const std::string& id, const char* missing) {
  const auto found = names.find(id);
  return found != names.end() ? found->second : missing;
}

std::size_t entriesOf(const std::string& list) {
  try {
    const Json parsed = parseJson(list);
    return parsed.is_array() ? parsed.size() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

std::string caseTitle(const TheatreCase& c) {
  if (c.side == "not_applicable") return c.procedureName;
  return c.procedureName + ", " + lowered(labelIn(operationSides(), c.side));
}

std::string caseSubtitle(const CaseItem& item) {
  return item.patientName + " · " + item.theatreName + " · " + item.surgeonName;
}

// A case in theatre with no note and no recovery offers someone who may only record nursing the
// checklists, the consumables and recovery, but not start, anaesthesia or the note.
CaseOffers caseOffers(const CaseItem& item, bool mayBook, bool mayWriteNotes, bool mayRecordNursing) {
  const std::string& status = item.theatreCase.status;
  const bool live = status != "cancelled";
  const bool booked = status == "booked";
  CaseOffers o;
  o.start = booked && (mayRecordNursing || mayWriteNotes);
  o.move = o.cancel = booked && mayBook;
  // Depends on the note alone, not on the status or on what the staff member may do.
  o.print = item.operationNote.has_value();
  o.checklists = live && (mayRecordNursing || mayWriteNotes);
  o.anaesthesia = live && mayWriteNotes && !booked;
  // Open from booking onwards, unlike the note and recovery, and closed once the operation note
  // exists.
  o.use = live && mayRecordNursing && !item.operationNote;
  o.note = live && mayWriteNotes && !item.operationNote && !booked;
  // Stays on offer after the arrival is recorded, until a leaving time is held.
  o.recovery = live && mayRecordNursing && !booked && (!item.recovery || !item.recovery->leftAt);
  return o;
}

std::string caseWhereLine(const CaseItem& item) {
  const TheatreCase& c = item.theatreCase;
  std::string out = item.theatreName + ", " + storedTime(c.scheduledFor, formatDateTime) + " · " +
                    labelIn(operationUrgencies(), c.urgency);
  if (c.side != "not_applicable") out += " · " + labelIn(operationSides(), c.side);
  return out;
}

std::string caseWhoLine(const CaseItem& item) {
  std::string out = "Surgeon " + item.surgeonName;
  if (item.anaesthetistName) out += " · anaesthetist " + *item.anaesthetistName;
  return out + " · " + labelIn(anaesthesiaTechniques(), item.theatreCase.anaesthesiaPlanned) + " anaesthesia planned";
}

std::optional<std::string> consentLine(const TheatreCase& c) {
  std::vector<std::string> labels;
  try {
    const Json consents = parseJson(c.consentsRequired);
    if (consents.is_array()) {
      for (const Json& code : consents) {
        if (!code.is_string()) continue;
        const std::string key = code.get<std::string>();
        // A code outside the known list is shown as it is stored, so a required consent does not
        // drop out of the line.
        labels.push_back(isCodeIn(operationConsents(), key) ? labelIn(operationConsents(), key) : key);
      }
    }
  } catch (const std::exception&) {
  }
  if (labels.empty()) return std::nullopt;
  std::string out = "Consent for ";
  for (std::size_t i = 0; i < labels.size(); ++i) out += (i ? ", " : "") + lowered(labels[i]);
  return out;
}

std::string packageLine(const CaseItem& item) {
  const TheatreCase& c = item.theatreCase;
  // The order decides: a cancelled charge is reported as cancelled even when money was paid
  // towards it.
  if (!c.chargeId) return "No package charged: the scheme has no price for it.";
  if (c.chargeCancelled) return "The package charge was cancelled with the operation.";
  if (item.paidKobo < 1) return "Package charged to the bill.";
  return "Package charged; " + formatNaira(item.paidKobo) + " paid.";
}

std::string anaesthesiaLine(const AnaesthesiaRecord& r, const std::map<std::string, std::string>& staff) {
  std::string out = "ASA " + std::to_string(r.asaGrade) + " · " + labelIn(anaesthesiaTechniques(), r.technique);
  if (r.airway) out += " · " + *r.airway;
  // A list that does not read counts as 0, so the line may say "0 agents, 1 set of vitals".
  const std::size_t agents = entriesOf(r.agents), vitals = entriesOf(r.vitals);
  out += " · " + std::to_string(agents) + (agents == 1 ? " agent, " : " agents, ") + std::to_string(vitals) +
         (vitals == 1 ? " set of vitals · " : " sets of vitals · ") + nameIn(staff, r.anaesthetistId, "anaesthetist") +
         ", " + clockShown(r.recordedAt);
  return out;
}

std::vector<std::string> consumableLines(const CaseItem& item, const std::map<std::string, std::string>& drugs) {
  std::vector<std::string> out;
  for (const TheatreConsumable& use : item.consumables) {
    Json lines;
    try {
      lines = parseJson(use.lines);
    } catch (const std::exception&) {
      // Skips just this use; the lines of the others still show.
      continue;
    }
    if (!lines.is_array()) continue;
    for (const Json& l : lines) {
      if (!l.is_object()) continue;
      // Fetched as JSON first and tested for its type, as are the drug and the batch below,
      // because reading a value directly as the wrong type throws. A quantity that is missing or
      // not a whole number shows as 0.
      const Json quantity = l.value("quantity", Json(0));
      std::string line = (quantity.is_number_integer() ? std::to_string(quantity.get<std::int64_t>()) : "0") + " × " +
                         nameIn(drugs, l.value("drug_id", Json("")).is_string() ? l.value("drug_id", "") : "", "an item") +
                         " · batch " + (l.value("batch_number", Json("")).is_string() ? l.value("batch_number", "") : "");
      if (l.value("implant", Json(false)) == Json(true)) line += " · implant";
      out.push_back(std::move(line));
    }
  }
  return out;
}

std::vector<std::string> noteLines(const OperationNote& n, const std::map<std::string, std::string>& staff) {
  std::string loss = "Blood loss " + std::to_string(n.bloodLossMl) + " ml";
  if (n.complications) loss += " · complications: " + *n.complications;
  return {n.procedurePerformed, "Findings: " + n.findings, loss, "After: " + n.postOpInstructions,
          nameIn(staff, n.surgeonId, "Surgeon") + ", ended " + clockShown(n.endedAt)};
}

std::string recoveryLine(const TheatreRecovery& r) {
  std::string out = r.condition + " · arrived " + clockShown(r.arrivedAt);
  // The destination is named only once the patient has left; until then the line ends at the
  // arrival.
  if (r.leftAt) {
    out += ", left for " + lowered(labelIn(recoveryDestinations(), r.destination)) + " " + clockShown(*r.leftAt);
  }
  return out;
}

std::string signedSentence(const std::vector<UnchargedDrug>& uncharged, const std::map<std::string, std::string>& drugs) {
  if (uncharged.empty()) return "The operation note is signed.";
  std::string out = "The operation note is signed. Not charged: ";
  for (std::size_t i = 0; i < uncharged.size(); ++i) {
    const UnchargedDrug& u = uncharged[i];
    out += (i ? ", " : "") + std::to_string(u.quantity) + " × " + nameIn(drugs, u.drugId, "an item") + " (" + u.reason + ")";
  }
  return out + ". Ask the cashier to raise it.";
}

std::string clockShown(const std::string& stored) {
  const std::string shown = storedTime(stored, formatClock);
  // Tests the formatted text, not the stored one, so the dash covers whatever storedTime turns
  // into nothing.
  return shown.empty() ? "—" : shown;
}

}  // namespace morvanta::theatre
