#pragma once

// What the patient profile decides, free of the toolkit: its tabs and their
// audited views, the gates, the actions offered, the header's texts and the
// Visits, Clinical Records and Prescriptions tabs' lines.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_rows.h"
#include "clinical/clinical_service.h"
#include "core/types.h"
#include "host/facility_branding.h"
#include "immunisation/immunisation_service.h"
#include "maternity/maternity_service.h"
#include "registry/card_service.h"
#include "registry/patient_registry.h"
#include "visits/queue_department.h"
#include "visits/visit_service.h"
#include "wards/ward_service.h"

namespace morvanta::inline patients {

using Allows = std::function<bool(std::string_view key)>;

// The twelve labels, in the order of the tab bar; they are the tabs' identities.
const std::vector<std::string>& profileTabs();
// The index of the tab of that label; -1 for none.
int tabIndex(std::string_view label);
inline constexpr int kVisitsTab = 1;
inline constexpr int kPaymentsTab = 9;
// The record view a tab's read is audited under: "summary", "notes",
// "results" or "documents"; none for a tab that shows no clinical record.
std::optional<std::string> auditedView(std::string_view tab);

struct ProfileGates {
  bool breakGlass = false;
  bool canSeeSummary = false;
  bool canSeeRecord = false;
  bool canSeeResults = false;
  bool canSeeImaging = false;
  bool canSeePregnancies = false;
  bool canSeeMessages = false;
  bool operator==(const ProfileGates&) const = default;
};
// A grant opens the clinical gates, never the messages.
ProfileGates profileGates(const Allows& allows, bool grant);

// The view to write for a tab, marking it audited first: none for a tab
// without a view, for one already audited, and for one the gates refuse
// (which stays marked until a break glass empties the set).
std::optional<std::string> viewToAudit(std::string_view tab, std::set<std::string>& audited,
                                       const ProfileGates& gates);

// The actions row's keys, in order: "profile.edit", "profile.newVisit",
// "profile.book", "profile.action.raiseCharge", "profile.action.takePayment",
// "profile.action.topUp", "profile.breakGlass", "profile.printSummary",
// "profile.more".
std::vector<std::string> profileActions(const Allows& allows, const ProfileGates& gates, bool merged);

// What the screen shows in place of the profile, or the profile itself.
enum class ProfileView { refused, loading, failed, missing, shown };
ProfileView profileView(bool maySearch, bool loading, bool failed, bool hasRecord);

// --- The header ---

inline constexpr int kProfileSideBySideFrom = 900;
bool headerSideBySide(int width);
// The other names, a blank and the surname, trimmed.
std::string profileName(const Patient& patient);
std::string sexLabel(std::string_view sex);
// Through displayPhone, with " · " and the alternate phone when there is one.
std::string phoneLine(const Patient& patient);
std::string emailLine(const Patient& patient);
std::string occupationLine(const Patient& patient);
std::string bloodGroupLine(const Patient& patient);
std::string genotypeLine(const Patient& patient);
// "Ada Eze (Sister)", the phone, the address or "Address not recorded".
std::vector<std::string> nextOfKinLines(const PatientNextOfKinData& kin);
std::string mergedNoteText(const std::string& hospitalNumber);

// --- The tabs ---

std::string refusedRecordText(bool mayBreakGlass);
// "25 visits on this device", "1 visit on this device".
std::string visitCountLine(std::size_t count);
// The one table of visit colours, also for the recent-visits tile.
Argb visitColour(std::string_view status);
Argb triageTagColour(std::string_view category);
// "outcome: " and the outcome, only when it differs from the status.
std::optional<std::string> outcomeText(const Visit& visit);
// "OPD-T-000012 · General OPD · Waiting at 9:05 AM".
std::string queueLine(const QueueEntry& entry, const std::vector<QueueDepartment>& departments);
// Entries only for the first `limit` visits of the list, which is newest first.
std::vector<std::string> visitsWithEntries(const std::vector<Visit>& visits, std::size_t limit = 20);

struct ProblemTag {
  std::string text;
  Argb colour;
  bool operator==(const ProblemTag&) const = default;
};
ProblemTag problemTag(const Problem& problem);
// A name for a staff user id, the id itself when the names have none.
std::string staffName(const std::map<std::string, std::string>& names, const std::string& userId);
// The orders the Prescriptions tab lists, in the loaded order.
std::vector<ClinicalOrder> prescriptionsOf(const std::vector<ClinicalOrder>& orders);

// --- The first tab's tiles and the profile's actions ---

// 3 columns from 1100 pixels, 2 from 700, else 1; each tile is
// (width - 12 x (columns - 1)) / columns wide.
inline constexpr int kOverviewGap = 12;
int overviewColumns(int width);
int overviewTileWidth(int width, int columns);

// "Arrives in Phase 3 (Pharmacy, lab, radiology)."
std::string laterPanelText(int phase);
// The identifiers tile's rows, label then value.
// `schemeName` names a scheme by its id (none when it is not known here): the
// HMO row shows the scheme's name, not its id.
std::vector<std::pair<std::string, std::string>> identifierRows(
    const PatientRecord& record,
    const std::function<std::optional<std::string>(const std::string&)>& schemeName = {});

struct CardLineTexts {
  std::string kind;
  bool paid = false;
  std::optional<std::string> owed;    // "₦1,500.00 to pay at the cashier"
  std::optional<std::string> family;  // "Family of 4"
  bool operator==(const CardLineTexts&) const = default;
};
std::string cardKindLabel(std::string_view kind);
CardLineTexts cardLineTexts(const CardState& card);

std::string visitOpenedText(const OpenedVisit& visit);
// The price times the quantity, in naira.
std::string chargeRaisedText(const RaisedCharge& charge);
std::string replaceCardText(const std::string& fullName);

// The values of the "More" menu, in order: "merge", "unmerge", "card",
// "replaceCard".
std::vector<std::string> moreEntries(const Allows& allows, bool hasCard, bool merged);

// --- The departments' tabs ---

// The laboratory's and radiology's cards: a result or report still waiting
// for its critical acknowledgement first, then the later request first.
template <class Item>
std::vector<Item> cardOrder(std::vector<Item> items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    const bool aw = a.awaitingAcknowledgement();
    const bool bw = b.awaitingAcknowledgement();
    if (aw != bw) return aw;
    return a.request.requestedAt > b.request.requestedAt;
  });
  return items;
}
// Both tabs offer the acknowledgement on the laboratory's key.
bool offerAcknowledge(bool awaiting, bool signedIn, const Allows& allows);

// "Book a pregnancy": a woman, a member who records maternal care, and no
// pregnancy on the device other than closed ones.
bool offerBookPregnancy(std::string_view sex, const Allows& allows, const std::vector<PregnancyItem>& pregnancies);
std::string pregnancyTitle(const PregnancyItem& item);
std::string pregnancySubtitle(const PregnancyItem& item);
// The names the booking dialog is given: "Surname, Other names", nothing
// when the surname is empty.
std::string bookingName(const Patient& patient);
// The send dialog's: always "Surname, Other names".
std::string messageName(const Patient& patient);

struct ImmunisationLine {
  std::string text;
  bool overdue = false;
  bool operator==(const ImmunisationLine&) const = default;
};
// None when the card is absent or holds no dose at all, scheduled or not.
std::optional<ImmunisationLine> immunisationLine(const std::optional<ImmunisationCard>& card);

std::string admissionTitle(const AdmissionItem& item);
std::string admissionSubtitle(const AdmissionItem& item);

std::string documentKind(std::string_view kind);
std::string documentLine(const PatientDocument& document);
bool offerAttachDocument(const ProfileGates& gates, const Allows& allows, bool merged);

// --- Editing, merging and undoing a merge ---

inline constexpr const char* kEditFields[] = {"surname", "other_names", "date_of_birth", "sex",   "phone",
                                               "phone_alternate", "email", "residential_address", "occupation",
                                               "state_of_origin", "lga", "blood_group", "genotype", "next_of_kin"};
// What the edit dialog holds: a text per field key (and "nok_name",
// "nok_relationship", "nok_phone", "nok_address"), the choices as values,
// none for "Not recorded".
struct EditValues {
  std::map<std::string, std::string> texts;
  std::string sex;
  std::optional<std::string> bloodGroup;
  std::optional<std::string> genotype;
};
EditValues editValuesOf(const PatientRecord& record);
// The fourteen keys in order; only the date is trimmed, and a next of kin
// goes only when a name, phone or relationship is given.
Json editChanges(const EditValues& values);
// The choice's options, a stored value they lack added after them so that
// it shows as stored and goes back unchanged.
std::vector<std::string> choiceOptions(const std::vector<std::string>& options, const std::optional<std::string>& stored);

std::string mergeSentence(const PatientSummary& away);
std::string mergeConfirmation(const PatientSummary& away, const PatientSummary& survivor);
std::string candidateLine(const PatientSummary& candidate);
// The search's results without this record and without merged ones.
std::vector<PatientSummary> mergeCandidates(std::vector<PatientSummary> found, const std::string& thisId);
std::string mergedNotice(const std::string& awayNumber, const std::string& survivorNumber);
std::string unmergeMessage(const PatientSummary& merged);

}  // namespace morvanta::patients
