/*
 * Turns patient records, permission answers and layout widths into the profile page's decisions,
 * labels and sentences, as plain values with no widget involved. Permissions flow through the
 * gates first: they are computed from the role and any emergency grant, then handed to the rules
 * for auditing, header actions and attaching documents, so they must be recomputed when the grant
 * changes. Editing is a round trip, in which a record becomes form values and the form values
 * become the JSON of changes. The one argument changed for the caller is the set of views already
 * audited.
 */
#include "features/patients/profile_rules.h"

#include <algorithm>
#include <array>

#include "navigation/shell_modules.h"
#include "core/format.h"
#include "core/money.h"
#include "core/joined.h"
#include "core/text.h"
#include "registry/patient_text.h"
#include "shell/status_colours.h"
#include "support/stored_time.h"
#include "maternity/maternity_rules.h"
#include "visits/visit_vocabulary.h"
#include "wards/ward_vocabulary.h"

namespace morvanta::inline patients {
namespace {

// Whitespace counts as absent, so a field stored as a single space gets the same fallback text as
// a field with no value.
bool present(const std::optional<std::string>& text) { return text && !isBlank(*text); }

}  // namespace

// The order here is the tab order, and tabIndex answers positions in it. The labels also act as
// keys: auditedView compares against the same spellings, so renaming a tab here alone would
// silently stop its audit.
const std::vector<std::string>& profileTabs() {
  static const std::vector<std::string> kTabs = {"Overview",   "Visits",     "Clinical Records", "Laboratory",
                                                 "Radiology",  "Prescriptions", "Admissions",    "Maternity",
                                                 "Immunisation", "Payments", "Messages",         "Documents"};
  return kTabs;
}

// The match is exact, including case: "Visits" gives 1, "Documents" gives 11, "visits" gives -1.
// Callers must handle -1 before using the result as an index.
int tabIndex(std::string_view label) {
  const std::vector<std::string>& tabs = profileTabs();
  const auto found = std::find(tabs.begin(), tabs.end(), label);
  return found == tabs.end() ? -1 : static_cast<int>(found - tabs.begin());
}

// Several tabs share one view name because they expose the same kind of information, and
// viewToAudit counts by view rather than by tab. Tabs such as Visits or Payments answer nothing
// and so leave no audit entry.
std::optional<std::string> auditedView(std::string_view tab) {
  if (tab == "Overview") return "summary";
  if (tab == "Clinical Records" || tab == "Prescriptions" || tab == "Maternity") return "notes";
  if (tab == "Laboratory" || tab == "Radiology") return "results";
  if (tab == "Documents") return "documents";
  return std::nullopt;
}

// A grant opens the summary and the record, and through the record also results, imaging and
// pregnancies. Messages ignore the grant and depend on the communications permissions alone.
ProfileGates profileGates(const Allows& allows, bool grant) {
  ProfileGates g;
  g.breakGlass = grant;
  g.canSeeSummary = allows("patients.summary.view") || grant;
  g.canSeeRecord = allows("consulting.record.view") || grant;
  // These three gates build on canSeeRecord, so it has to be set before them. The department's own
  // permission is the other way in: laboratory staff without the record still see results.
  g.canSeeResults = g.canSeeRecord || allows("laboratory.worklist.view");
  g.canSeeImaging = g.canSeeRecord || allows("radiology.worklist.view");
  g.canSeePregnancies = g.canSeeRecord || allows("wards.maternal.record");
  g.canSeeMessages = allows("communications.view") || allows("communications.send");
  return g;
}

// Answers a view at most once per audited set. Opening Clinical Records and then Prescriptions
// yields "notes" the first time and nothing the second, since both map to that view. The set
// belongs to the caller, and its lifetime decides how long a view counts as already audited.
std::optional<std::string> viewToAudit(std::string_view tab, std::set<std::string>& audited,
                                       const ProfileGates& gates) {
  const std::optional<std::string> view = auditedView(tab);
  if (!view || !audited.insert(*view).second) return std::nullopt;
  const bool allowed = *view == "summary" ? gates.canSeeSummary : gates.canSeeRecord;
  return allowed ? view : std::nullopt;
}

// The keys come out in a fixed order, with "profile.more" last, so the list is never empty. A
// merged record loses the six actions of the table but keeps breaking the glass, printing and the
// menu, each under its own condition.
std::vector<std::string> profileActions(const Allows& allows, const ProfileGates& gates, bool merged) {
  struct Row {
    const char* key;
    const char* permission;
  };
  static constexpr std::array<Row, 6> kUnlessMerged = {{{"profile.edit", "patients.edit"},
                                                         {"profile.newVisit", "reception.visit.open"},
                                                         {"profile.book", "reception.appointment.manage"},
                                                         {"profile.action.raiseCharge", "billing.charge.raise"},
                                                         {"profile.action.takePayment", "billing.receipt.issue"},
                                                         {"profile.action.topUp", "billing.deposit.manage"}}};
  std::vector<std::string> out;
  for (const Row& r : kUnlessMerged) {
    if (!merged && allows(r.permission)) out.emplace_back(r.key);
  }
  // Whoever reads the record anyway never needs the glass broken.
  if (!allows("consulting.record.view") && allows("consulting.record.break_glass") && !gates.breakGlass) {
    out.emplace_back("profile.breakGlass");
  }
  // Uses the gate rather than the permission, so an emergency grant also offers printing.
  if (gates.canSeeRecord) out.emplace_back("profile.printSummary");
  out.emplace_back("profile.more");
  return out;
}

// The order of the tests is the precedence. Refusal comes first, so someone without the right to
// search learns nothing about whether the record exists. A failure counts only while there is no
// record to show: with one already loaded, a failed refresh still gives the loading or shown view.
// "Missing" therefore means that loading ended without failure and without a record.
ProfileView profileView(bool maySearch, bool loading, bool failed, bool hasRecord) {
  if (!maySearch) return ProfileView::refused;
  if (failed && !hasRecord) return ProfileView::failed;
  if (loading) return ProfileView::loading;
  return hasRecord ? ProfileView::shown : ProfileView::missing;
}

bool headerSideBySide(int width) { return width >= kProfileSideBySideFrom; }

// Trimming removes the joining space when either part is empty, so a patient with only a surname
// "Bello" reads "Bello" and not " Bello".
std::string profileName(const Patient& patient) { return trimWhiteSpace(patient.otherNames + " " + patient.surname); }

std::string sexLabel(std::string_view sex) {
  if (sex == "male") return "Male";
  if (sex == "female") return "Female";
  return "Other";
}

// The separator is added with the alternate number, so a blank alternate leaves no trailing dot.
std::string phoneLine(const Patient& patient) {
  std::string line = displayPhone(patient.phone);
  if (present(patient.phoneAlternate)) line += " \u00B7 " + displayPhone(patient.phoneAlternate);
  return line;
}

std::string emailLine(const Patient& patient) { return present(patient.email) ? *patient.email : "No email"; }

std::string occupationLine(const Patient& patient) {
  return present(patient.occupation) ? *patient.occupation : "Occupation not recorded";
}

std::string bloodGroupLine(const Patient& patient) {
  return "Blood Group: " + (present(patient.bloodGroup) ? *patient.bloodGroup : std::string("not recorded"));
}

std::string genotypeLine(const Patient& patient) {
  return "Genotype: " + (present(patient.genotype) ? *patient.genotype : std::string("not recorded"));
}

// Gives three entries whatever is filled in: name with relationship, phone, address. A missing
// address becomes a phrase instead of shortening the list.
std::vector<std::string> nextOfKinLines(const PatientNextOfKinData& kin) {
  return {kin.name + " (" + kin.relationship + ")", displayPhone(kin.phone),
          present(kin.address) ? *kin.address : "Address not recorded"};
}

std::string mergedNoteText(const std::string& hospitalNumber) {
  return "This record was merged into another. Its hospital number " + hospitalNumber +
         " is retired and still opens this page.";
}

std::string refusedRecordText(bool mayBreakGlass) {
  return std::string("Your role does not include the clinical record (consulting.record.view)") +
         (mayBreakGlass ? "; in an emergency use Break glass above, with a reason" : "") + ".";
}

// Only exactly one is singular: 0 gives "0 visits", 1 gives "1 visit".
std::string visitCountLine(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " visit" : " visits") + " on this device";
}

Argb visitColour(std::string_view status) {
  if (status == "completed") return status::green;
  if (status == "admitted") return status::purple;
  if (status == "cancelled") return status::slate;
  if (status == "in_consultation") return status::blue;
  // Registered, triaged, queued, referred and anything unknown wait on someone.
  return status::amber;
}

Argb triageTagColour(std::string_view category) { return category == "emergency" ? status::red : status::amber; }

// An outcome that merely repeats the status is dropped, because the status is already a text of
// its own: status "admitted" with outcome "admitted" gives nothing, while "completed" with
// "referred" gives "outcome: referred".
std::optional<std::string> outcomeText(const Visit& visit) {
  if (!present(visit.outcome) || *visit.outcome == visit.status) return std::nullopt;
  return "outcome: " + *visit.outcome;
}

// Starts from the department's code and replaces it with the name when the list has a match, so an
// entry for an unlisted department still reads sensibly.
std::string queueLine(const QueueEntry& entry, const std::vector<QueueDepartment>& departments) {
  std::string department = entry.departmentCode;
  for (const QueueDepartment& d : departments) {
    if (d.code == entry.departmentCode) {
      department = d.name;
      break;
    }
  }
  std::string line = entry.ticketNumber + " \u00B7 " + department + " \u00B7 " + queueStatusLabel(entry.status);
  // An empty clock text means there is no time to show, and then " at " is left out with it.
  const std::string clock = storedTime(entry.enteredAt, formatClock);
  if (!clock.empty()) line += " at " + clock;
  return line;
}

// Takes the ids from the front of the list in the order given, so the caller's sorting decides
// which visits are covered. Five visits with a limit of 3 give the first three; a limit above the
// list's size gives them all.
std::vector<std::string> visitsWithEntries(const std::vector<Visit>& visits, std::size_t limit) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < visits.size() && i < limit; ++i) out.push_back(visits[i].visitId);
  return out;
}

// Any status other than "active" is shown as resolved, with the date appended as stored when there
// is one.
ProblemTag problemTag(const Problem& problem) {
  if (problem.status == "active") return {"Active", status::amber};
  std::string text = "Resolved";
  if (present(problem.resolvedOn)) text += " " + *problem.resolvedOn;
  return {text, status::slate};
}

// Falls back to the user id, so an entry by someone absent from the map still shows who made it.
std::string staffName(const std::map<std::string, std::string>& names, const std::string& userId) {
  const auto found = names.find(userId);
  return found == names.end() ? userId : found->second;
}

std::vector<ClinicalOrder> prescriptionsOf(const std::vector<ClinicalOrder>& orders) {
  std::vector<ClinicalOrder> out;
  std::copy_if(orders.begin(), orders.end(), std::back_inserter(out),
               [](const ClinicalOrder& o) { return o.kind == "prescription"; });
  return out;
}

// The bounds are inclusive: 1100 gives three columns, 1099 two, 700 two and 699 one.
int overviewColumns(int width) { return width >= 1100 ? 3 : width >= 700 ? 2 : 1; }

// Gaps lie only between tiles, so three columns lose two gaps and one column loses none. Integer
// division rounds down, which keeps the row within the width at the cost of a pixel or two.
// columns must be at least 1, as overviewColumns guarantees.
int overviewTileWidth(int width, int columns) { return (width - kOverviewGap * (columns - 1)) / columns; }

std::string laterPanelText(int phase) {
  return "Arrives in Phase " + std::to_string(phase) + " (" + phaseName(phase).value_or("") + ").";
}

// --- The departments' tabs ---

bool offerAcknowledge(bool awaiting, bool signedIn, const Allows& allows) {
  // Needs a signed-in user besides the permission, and a result that is still awaiting
  // acknowledgement.
  return awaiting && signedIn && allows("laboratory.result.critical_ack");
}

// Booking is offered only when every known pregnancy is closed. An empty list passes too, which
// allows the first booking. A delivered pregnancy still blocks, because postnatal care runs until
// it is closed.
bool offerBookPregnancy(std::string_view sex, const Allows& allows, const std::vector<PregnancyItem>& pregnancies) {
  if (sex != "female" || !allows("wards.maternal.record")) return false;
  return std::all_of(pregnancies.begin(), pregnancies.end(),
                     [](const PregnancyItem& p) { return p.pregnancy.status == "closed"; });
}

namespace {

// An unknown code is shown as it is, so a risk missing from the labels stays visible instead of
// vanishing from the line.
std::string labelOf(const MaternityLabels& labels, std::string_view code) {
  for (const auto& [key, label] : labels) {
    if (key == code) return label;
  }
  return std::string(code);
}

std::string dayAndClock(const std::string& stored) {
  return storedTime(stored, formatShortDate) + ", " + storedTime(stored, formatClock);
}

}  // namespace

// Three shapes by status: open gives the due date and, when known, the weeks; delivered gives the
// time of delivery; anything else is treated as closed, with the reason in lower case because it
// continues the sentence.
std::string pregnancyTitle(const PregnancyItem& item) {
  const Pregnancy& p = item.pregnancy;
  if (p.status == "open") {
    std::string title = "Due " + formatDateOnly(p.edd);
    if (item.gestationWeeks) title += ", " + std::to_string(*item.gestationWeeks) + " weeks";
    return title;
  }
  if (p.status == "delivered") {
    std::string title = "Delivered ";
    if (p.deliveredAt && !p.deliveredAt->empty()) title += dayAndClock(*p.deliveredAt);
    return title + ", in postnatal care";
  }
  std::string title = "Due " + formatDateOnly(p.edd) + "; closed, ";
  if (p.closeReason) {
    for (const auto& [key, label] : closeReasonLabels()) {
      if (key == *p.closeReason) title += lowerCase(label);
    }
  }
  return title;
}

std::string pregnancySubtitle(const PregnancyItem& item) {
  std::vector<std::string> parts = {"G" + std::to_string(item.pregnancy.gravida) + " P" +
                                    std::to_string(item.pregnancy.para)};
  if (!item.risks.empty()) {
    std::vector<std::string> labels;
    for (const std::string& code : item.risks) labels.push_back(labelOf(maternityRiskLabels(), code));
    parts.push_back("risks: " + joinedWith(labels, ", "));
  }
  if (item.missedContact) parts.push_back("missed her contact");
  return joinedWith(parts, " \u00B7 ");
}

// An empty surname gives an empty name here, where messageName alone would produce text beginning
// with a comma.
std::string bookingName(const Patient& patient) {
  return patient.surname.empty() ? std::string() : messageName(patient);
}

std::string messageName(const Patient& patient) { return patient.surname + ", " + patient.otherNames; }

// Answers nothing when there is no card or the card holds no doses of either kind. Otherwise the
// text has the count of doses given, then overdue and due doses with their vaccine codes. The flag
// beside it is true exactly when something is overdue.
std::optional<ImmunisationLine> immunisationLine(const std::optional<ImmunisationCard>& card) {
  if (!card || (card->doses.empty() && card->otherDoses.empty())) return std::nullopt;
  const auto given = std::count_if(card->doses.begin(), card->doses.end(),
                                   [](const ScheduledDose& d) { return d.status == DoseStatus::given; });
  // Reads the vaccine code through each dose's item, so the doses in the overdue and due lists
  // must have one.
  const auto codes = [](const std::vector<ScheduledDose>& doses) {
    std::vector<std::string> out;
    for (const ScheduledDose& d : doses) out.push_back(d.item->vaccineCode);
    return joinedWith(out, ", ");
  };
  std::vector<std::string> parts = {
      std::to_string(given + static_cast<std::ptrdiff_t>(card->otherDoses.size())) + " doses given"};
  const std::vector<ScheduledDose> overdue = card->overdue();
  const std::vector<ScheduledDose> due = card->due();
  if (!overdue.empty()) parts.push_back(std::to_string(overdue.size()) + " overdue: " + codes(overdue));
  if (!due.empty()) parts.push_back(std::to_string(due.size()) + " due: " + codes(due));
  return ImmunisationLine{joinedWith(parts, " \u00B7 "), !overdue.empty()};
}

// A ward or bed that is missing or unnamed falls back to a generic word, so the title keeps its
// shape and the admission number still identifies the stay.
std::string admissionTitle(const AdmissionItem& item) {
  const std::string ward = item.ward && !item.ward->name.empty() ? item.ward->name : "Ward";
  const std::string bed = item.bed && !item.bed->label.empty() ? item.bed->label : "bed";
  return ward + ", " + bed + " \u00B7 " + item.admission.admissionNumber;
}

// A missing discharge time is what marks the patient as still on the ward; the outcome is looked
// at only after that.
std::string admissionSubtitle(const AdmissionItem& item) {
  const Admission& a = item.admission;
  std::vector<std::string> parts = {"admitted " + dayAndClock(a.admittedAt)};
  if (!a.reason.empty()) parts.push_back(a.reason);
  if (!a.dischargedAt) {
    parts.push_back("on the ward now");
  } else {
    // The code is checked against the vocabulary before its label is asked for. An absent or
    // unknown outcome reads plainly as "discharged", followed by the time.
    const bool known = a.outcome && isCodeIn(dischargeOutcomes(), *a.outcome);
    parts.push_back((known ? labelIn(dischargeOutcomes(), *a.outcome) : std::string("discharged")) + " " +
                    dayAndClock(*a.dischargedAt));
  }
  parts.push_back(std::to_string(item.nightsCharged) + " nights");
  return joinedWith(parts, " \u00B7 ");
}

std::string documentKind(std::string_view kind) {
  if (kind == "consent") return "Consent form";
  if (kind == "referral_in") return "Referral letter";
  if (kind == "external_result") return "External result";
  if (kind == "id_copy") return "ID copy";
  return "Document";
}

std::string documentLine(const PatientDocument& document) {
  return document.title + " \u00B7 " + documentKind(document.kind);
}

// Seeing the record is not enough: an emergency grant opens the gate, but attaching still needs
// the permission to write notes. Merged records accept no new documents.
bool offerAttachDocument(const ProfileGates& gates, const Allows& allows, bool merged) {
  return gates.canSeeRecord && allows("consulting.note.write") && !merged;
}

// Builds label and value pairs in display order, with a phrase for each blank identifier.
// schemeName may be an empty function, and may answer nothing for a scheme it does not know.
std::vector<std::pair<std::string, std::string>> identifierRows(
    const PatientRecord& record, const std::function<std::optional<std::string>(const std::string&)>& schemeName) {
  const Patient& p = record.patient;
  const auto orElse = [](const std::optional<std::string>& v, const char* none) {
    return present(v) ? *v : std::string(none);
  };
  // Starts with the stored scheme id and replaces it only when a name is found, so an unresolved
  // scheme shows its id.
  std::string scheme = p.hmoSchemeId.value_or("");
  if (present(p.hmoSchemeId) && schemeName) {
    if (std::optional<std::string> name = schemeName(*p.hmoSchemeId)) scheme = *name;
  }
  const std::string hmo = !present(p.hmoEnrolleeNumber) ? std::string("Not given")
                          : scheme.empty()                ? *p.hmoEnrolleeNumber
                                                          : scheme + " \u00B7 " + *p.hmoEnrolleeNumber;
  std::string consent = "Not recorded";
  // No consent on file is kept apart from consent refused: the first leaves "Not recorded", the
  // second spells out "no" for each purpose.
  if (record.consent) {
    const auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };
    consent = "Records: " + yes(record.consent->treatmentRecords) + " \u00B7 Communications: " +
              yes(record.consent->communications) + " \u00B7 Claims sharing: " + yes(record.consent->claimsSharing);
  }
  return {{"NIN", orElse(p.nin, "Not given")},
          {"NHIA enrollee", orElse(p.nhiaEnrolleeNumber, "Not given")},
          {"HMO", hmo},
          {"Previous number", orElse(p.previousHospitalNumber, "None")},
          {"Consent", consent},
          {"Registered", storedTime(p.registeredAt, formatDateTime)}};
}

std::string cardKindLabel(std::string_view kind) {
  if (kind == "personal") return "Personal card";
  if (kind == "family") return "Family card, head of the family";
  if (kind == "family_member") return "Family member";
  if (kind == "replacement") return "Replacement card";
  return std::string(kind);
}

// The amount owed is set only for an unpaid card, and the family text only for more than one
// member. A family of 4 gives "Family of 4"; a list of one gives nothing.
CardLineTexts cardLineTexts(const CardState& card) {
  CardLineTexts out{cardKindLabel(card.card.kind), card.paid, std::nullopt, std::nullopt};
  if (!card.paid) out.owed = formatNaira(card.priceKobo) + " to pay at the cashier";
  if (card.members.size() > 1) out.family = "Family of " + std::to_string(card.members.size());
  return out;
}

std::string visitOpenedText(const OpenedVisit& visit) {
  return "Visit opened. Ticket " + visit.ticketNumber +
         (visit.provisional ? " (provisional: no ticket block on this device yet)" : "") + ".";
}

// Multiplies in kobo before formatting, so the text shows the total rather than the unit price:
// 150000 kobo times 3 is 450000 kobo, or 4,500 naira.
std::string chargeRaisedText(const RaisedCharge& charge) {
  return "Charge raised: " + formatNaira(multiplyAmount(charge.priceKobo, charge.quantity)) +
         ". It waits at the cashier.";
}

std::string replaceCardText(const std::string& fullName) {
  return "A new card is issued to " + fullName +
         ", and the replacement fee, if the hospital charges one, is added to their account to pay at the cashier.";
}

// Merge and unmerge exclude each other, chosen by whether the record is merged already. "card" is
// there for everyone, so the menu is never empty. A replacement needs an existing card on an
// unmerged record.
std::vector<std::string> moreEntries(const Allows& allows, bool hasCard, bool merged) {
  std::vector<std::string> out;
  const bool mayMerge = allows("patients.merge");
  if (mayMerge && !merged) out.emplace_back("merge");
  if (mayMerge && merged) out.emplace_back("unmerge");
  out.emplace_back("card");
  if (allows("patients.register") && hasCard && !merged) out.emplace_back("replaceCard");
  return out;
}

// Absent optional texts become empty strings so that each input has something to show. Phones are
// put in display form, and that is the form editChanges hands back for a number left untouched.
EditValues editValuesOf(const PatientRecord& record) {
  const Patient& p = record.patient;
  EditValues v;
  v.texts = {{"surname", p.surname},
             {"other_names", p.otherNames},
             {"date_of_birth", p.dateOfBirth},
             {"phone", displayPhone(p.phone)},
             {"phone_alternate", displayPhone(p.phoneAlternate)},
             {"email", p.email.value_or("")},
             {"residential_address", p.address},
             {"occupation", p.occupation.value_or("")},
             {"state_of_origin", p.stateOfOrigin.value_or("")},
             {"lga", p.lga.value_or("")}};
  const std::optional<PatientNextOfKinData>& kin = record.nextOfKin;
  // The next of kin is one object in the record but four flat entries in the form. These keys must
  // match the ones editChanges reads, because a key it cannot find counts as empty text.
  v.texts["nok_name"] = kin ? kin->name : "";
  v.texts["nok_relationship"] = kin ? kin->relationship : "";
  v.texts["nok_phone"] = kin ? displayPhone(kin->phone) : "";
  v.texts["nok_address"] = kin ? kin->address.value_or("") : "";
  v.sex = p.sex;
  // A blank stored value becomes no choice at all, which editChanges then writes as null rather
  // than as an empty text.
  v.bloodGroup = present(p.bloodGroup) ? p.bloodGroup : std::nullopt;
  v.genotype = present(p.genotype) ? p.genotype : std::nullopt;
  return v;
}

// Writes one entry for each name in kEditFields, whether or not the user altered it; no comparison
// with the stored record happens here. Unset choices become null and empty inputs become empty
// strings. A name without a branch of its own is taken from the texts under the same key.
Json editChanges(const EditValues& values) {
  const auto textOf = [&](const std::string& key) {
    const auto found = values.texts.find(key);
    return found == values.texts.end() ? std::string() : found->second;
  };
  const auto choice = [](const std::optional<std::string>& c) { return c ? Json(*c) : Json(nullptr); };
  Json out = Json::object();
  for (const char* key : kEditFields) {
    const std::string k = key;
    if (k == "date_of_birth") {
      out[k] = trimWhiteSpace(textOf(k));
    } else if (k == "sex") {
      out[k] = values.sex;
    } else if (k == "blood_group") {
      out[k] = choice(values.bloodGroup);
    } else if (k == "genotype") {
      out[k] = choice(values.genotype);
    } else if (k == "next_of_kin") {
      // The next of kin counts as entered once the name, phone or relationship has text; an
      // address alone gives null. As soon as one of the three is filled, all four go out together,
      // blanks included, as a single nested object.
      const bool entered = !isBlank(textOf("nok_name")) || !isBlank(textOf("nok_phone")) ||
                           !isBlank(textOf("nok_relationship"));
      out[k] = entered ? Json{{"name", textOf("nok_name")},
                              {"relationship", textOf("nok_relationship")},
                              {"phone", textOf("nok_phone")},
                              {"address", textOf("nok_address")}}
                       : Json(nullptr);
    } else {
      out[k] = textOf(k);
    }
  }
  return out;
}

// A stored value the standard list lacks is added at the end, so the present value can still be
// selected. With options A and B and stored "C" the result is A, B, C; a blank or already listed
// value adds nothing.
std::vector<std::string> choiceOptions(const std::vector<std::string>& options, const std::optional<std::string>& stored) {
  std::vector<std::string> out = options;
  if (present(stored) && std::find(out.begin(), out.end(), *stored) == out.end()) out.push_back(*stored);
  return out;
}

std::string mergeSentence(const PatientSummary& away) {
  return away.fullName() + " (" + away.hospitalNumber +
         ") will be merged into the record you choose. Both records stay in history; the number " +
         away.hospitalNumber + " is retired and still finds this person.";
}

// The record that goes away comes first and the survivor second. Both have the same type, so
// swapped arguments would compile and announce the merge in the wrong direction.
std::string mergeConfirmation(const PatientSummary& away, const PatientSummary& survivor) {
  return "Merge " + away.fullName() + " (" + away.hospitalNumber + ") into " + survivor.fullName() + " (" +
         survivor.hospitalNumber + ").";
}

std::string candidateLine(const PatientSummary& candidate) {
  return candidate.hospitalNumber + " \u00B7 " + candidate.dateOfBirth + " \u00B7 " + displayPhone(candidate.phone);
}

// Leaves out the record itself, which cannot be merged into itself, and records already merged
// away, so a survivor is always one that stands on its own. The order of the remaining matches is
// kept, and the list may end up empty.
std::vector<PatientSummary> mergeCandidates(std::vector<PatientSummary> found, const std::string& thisId) {
  std::erase_if(found, [&](const PatientSummary& p) { return p.patientId == thisId || p.status == "merged"; });
  return found;
}

// Takes the retired number first, in the same order as mergeConfirmation.
std::string mergedNotice(const std::string& awayNumber, const std::string& survivorNumber) {
  return awayNumber + " merged into " + survivorNumber + ".";
}

std::string unmergeMessage(const PatientSummary& merged) {
  return "Restore " + merged.fullName() + " (" + merged.hospitalNumber +
         ") as its own record. Give the reason; it is kept on the record.";
}

}  // namespace morvanta::patients
