#include "features/patients/profile_rules.h"

#include <algorithm>
#include <array>

#include "core/format.h"
#include "core/text.h"
#include "registry/patient_text.h"
#include "shell/status_colours.h"
#include "support/stored_time.h"
#include "visits/visit_vocabulary.h"

namespace morvanta {
namespace {

bool present(const std::optional<std::string>& text) { return text && !isBlank(*text); }

}  // namespace

const std::vector<std::string>& profileTabs() {
  static const std::vector<std::string> kTabs = {"Overview",   "Visits",     "Clinical Records", "Laboratory",
                                                 "Radiology",  "Prescriptions", "Admissions",    "Maternity",
                                                 "Immunisation", "Payments", "Messages",         "Documents"};
  return kTabs;
}

std::optional<std::string> auditedView(std::string_view tab) {
  if (tab == "Overview") return "summary";
  if (tab == "Clinical Records" || tab == "Prescriptions" || tab == "Maternity") return "notes";
  if (tab == "Laboratory" || tab == "Radiology") return "results";
  if (tab == "Documents") return "documents";
  return std::nullopt;
}

ProfileGates profileGates(const Allows& allows, bool grant) {
  ProfileGates g;
  g.breakGlass = grant;
  g.canSeeSummary = allows("patients.summary.view") || grant;
  g.canSeeRecord = allows("consulting.record.view") || grant;
  g.canSeeResults = g.canSeeRecord || allows("laboratory.worklist.view");
  g.canSeeImaging = g.canSeeRecord || allows("radiology.worklist.view");
  g.canSeePregnancies = g.canSeeRecord || allows("wards.maternal.record");
  g.canSeeMessages = allows("communications.view") || allows("communications.send");
  return g;
}

std::optional<std::string> viewToAudit(std::string_view tab, std::set<std::string>& audited,
                                       const ProfileGates& gates) {
  const std::optional<std::string> view = auditedView(tab);
  if (!view || !audited.insert(*view).second) return std::nullopt;
  const bool allowed = *view == "summary" ? gates.canSeeSummary : gates.canSeeRecord;
  return allowed ? view : std::nullopt;
}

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
  if (gates.canSeeRecord) out.emplace_back("profile.printSummary");
  out.emplace_back("profile.more");
  return out;
}

ProfileView profileView(bool maySearch, bool loading, bool failed, bool hasRecord) {
  if (!maySearch) return ProfileView::refused;
  if (failed && !hasRecord) return ProfileView::failed;
  if (loading) return ProfileView::loading;
  return hasRecord ? ProfileView::shown : ProfileView::missing;
}

bool headerSideBySide(int width) { return width >= kProfileSideBySideFrom; }

std::string profileName(const Patient& patient) { return trimWhiteSpace(patient.otherNames + " " + patient.surname); }

std::string sexLabel(std::string_view sex) {
  if (sex == "male") return "Male";
  if (sex == "female") return "Female";
  return "Other";
}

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

std::optional<std::string> outcomeText(const Visit& visit) {
  if (!present(visit.outcome) || *visit.outcome == visit.status) return std::nullopt;
  return "outcome: " + *visit.outcome;
}

std::string queueLine(const QueueEntry& entry, const std::vector<QueueDepartment>& departments) {
  std::string department = entry.departmentCode;
  for (const QueueDepartment& d : departments) {
    if (d.code == entry.departmentCode) {
      department = d.name;
      break;
    }
  }
  std::string line = entry.ticketNumber + " \u00B7 " + department + " \u00B7 " + queueStatusLabel(entry.status);
  const std::string clock = storedTime(entry.enteredAt, formatClock);
  if (!clock.empty()) line += " at " + clock;
  return line;
}

std::vector<std::string> visitsWithEntries(const std::vector<Visit>& visits, std::size_t limit) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < visits.size() && i < limit; ++i) out.push_back(visits[i].visitId);
  return out;
}

ProblemTag problemTag(const Problem& problem) {
  if (problem.status == "active") return {"Active", status::amber};
  std::string text = "Resolved";
  if (present(problem.resolvedOn)) text += " " + *problem.resolvedOn;
  return {text, status::slate};
}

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

}  // namespace morvanta
