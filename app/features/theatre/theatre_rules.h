#pragma once

// The theatre dialogs' decisions, toolkit-free so they are tested without a
// screen.
#include <cstdint>
#include <map>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/json.h"
#include "core/types.h"
#include "host/facility_branding.h"
#include "theatre/theatre_service.h"
#include "widgets/component_rules.h"

namespace morvanta::inline theatre {

// The start of the next whole hour of the workstation's clock: 14:20 gives
// 15:00, 23:30 the next day's 00:00.
Instant nextHour(Instant at);

// What the book dialog holds of the choice of procedure.
struct ProcedureChoice {
  std::optional<std::string> procedureId;
  std::optional<std::string> theatreId;
  std::string anaesthesia = "spinal";
};

// The procedure becomes the chosen one; when it is known, a theatre of its
// kind is chosen if none is yet, and one that needs no anaesthetist plans
// local anaesthesia.
void chooseProcedure(ProcedureChoice& choice, const std::string& procedureId,
                     const std::vector<CatalogProcedure>& procedures, const std::vector<CatalogTheatre>& theatres);

// The procedure as the drop-down lists it.
std::string procedureChoiceText(const CatalogProcedure& procedure);
// The anaesthetist's label: "(if any)" once the chosen procedure needs none.
std::string anaesthetistLabel(const std::optional<std::string>& procedureId,
                              const std::vector<CatalogProcedure>& procedures);
// What happens to the package charge when the case is cancelled.
std::string cancelChargeSentence(std::int64_t paidKobo);

// --- The record dialogs ---

// A recorded checklist's items as stored: item key to value; none when they
// do not read as an object.
std::map<std::string, Json> checklistTicks(const TheatreChecklist& recorded);
// Every item of the stage, ticked exactly where its latest record holds true.
std::map<std::string, bool> heldTicks(const CaseItem& item, const std::string& stage);

// One agent row and one vitals row as typed.
struct AgentTyped {
  std::string drug, dose, route;
};
struct VitalsTyped {
  Instant at;
  std::string pulse, systolic, diastolic, spo2;
};
// The rows with a drug or a dose, each given at `at`, the route trimmed.
std::vector<AgentEntry> agentEntries(const std::vector<AgentTyped>& rows, Instant at);
// The rows with anything typed; a value that is no whole number is none.
std::vector<VitalSignSet> vitalSets(const std::vector<VitalsTyped>& rows);

// The names between the commas, trimmed, empty ones left out.
std::vector<std::string> assistantNames(std::string_view typed);
// "Charged beyond the package when the note is signed: 3 × Suture, 1 × an item."
std::string beyondSentence(const DrugQuantities& beyond, const std::map<std::string, std::string>& names);
// The batch as the consumables dialog offers it: "S-2, 30 Jun 2026 (10)".
std::string batchLabel(const StoreBatch& batch);
// The drugs with a batch on hand, in the order of each one's first batch.
std::vector<std::string> drugsOnHand(const std::vector<StoreBatch>& batches);
// Where the patient goes from recovery when nothing says: home, or the ward
// for an admitted patient.
std::string recoveryDestination(const CaseItem& item);

// --- The theatre screen and the case panel ---

// A case's status pill: its text and colour.
PillLook statusLook(std::string_view status);
// The day n days from "YYYY-MM-DD", by the calendar: 2026-03-01 less one is
// 2026-02-28; a day that does not read stays as it is.
std::string shiftDay(const std::string& day, int days);
// "Today, 14 Mar 2026" for today, else the date alone.
std::string dayLabel(const std::string& day, const std::string& today);
// The procedure, and the side in lower case unless it does not apply.
std::string caseTitle(const TheatreCase& c);
std::string caseSubtitle(const CaseItem& item);

// What the case panel offers, from the case and what the staff member may do.
struct CaseOffers {
  bool start = false, move = false, cancel = false, print = false, checklists = false, anaesthesia = false,
       use = false, note = false, recovery = false;
  bool operator==(const CaseOffers&) const = default;
};
CaseOffers caseOffers(const CaseItem& item, bool mayBook, bool mayWriteNotes, bool mayRecordNursing);

// The panel's lines.
std::string caseWhereLine(const CaseItem& item);
std::string caseWhoLine(const CaseItem& item);
// "Consent for the operation, blood transfusion"; none without consents.
std::optional<std::string> consentLine(const TheatreCase& c);
std::string packageLine(const CaseItem& item);
std::string anaesthesiaLine(const AnaesthesiaRecord& record, const std::map<std::string, std::string>& staff);
// One line for each line of every use, in order.
std::vector<std::string> consumableLines(const CaseItem& item, const std::map<std::string, std::string>& drugs);
std::vector<std::string> noteLines(const OperationNote& note, const std::map<std::string, std::string>& staff);
std::string recoveryLine(const TheatreRecovery& recovery);
// What the screen says once a note is signed, naming what billing left.
std::string signedSentence(const std::vector<UnchargedDrug>& uncharged, const std::map<std::string, std::string>& drugs);
// A stored time on the clock; "—" for one that is empty.
std::string clockShown(const std::string& stored);

}  // namespace morvanta::theatre
