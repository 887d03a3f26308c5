/*
 * Turns the stored words for visits, queue entries and appointments into ranks and display labels,
 * and checks or derives some of them. The lists are built once inside their functions and not
 * changed afterwards, and the label functions share one look-up. Labels and ranks are held in
 * separate lists, so a new status has to be added to both.
 */
#include "visits/visit_vocabulary.h"

namespace morvanta::inline visits {
namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

// Scans for an exact match and falls back to the value itself, so an unlisted word still shows as
// something. The result is a copy and does not depend on the caller's view.
std::string labelIn(const Labels& labels, std::string_view value) {
  for (const auto& [v, label] : labels) {
    if (v == value) return label;
  }
  return std::string(value);
}

// The same eight words as in visitStatusRank. One missing here shows as its raw code; one missing
// there ranks as "registered".
const Labels& visitStatuses() {
  static const Labels kStatuses = {
      {"registered", "Registered"}, {"triaged", "Triaged"},   {"queued", "Queued"},
      {"in_consultation", "In consultation"}, {"completed", "Completed"}, {"admitted", "Admitted"},
      {"referred", "Referred"},     {"cancelled", "Cancelled"}};
  return kStatuses;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& visitTypeLabels() {
  static const Labels kTypes = {
      {"outpatient", "Outpatient"},     {"emergency", "Emergency"},       {"antenatal", "Antenatal"},
      {"admission", "Admission"},       {"follow_up", "Follow-up"},       {"procedure", "Procedure"},
      {"immunisation", "Immunisation"}, {"lab_only", "Laboratory only"}, {"pharmacy_only", "Pharmacy only"},
      {"telemedicine", "Telemedicine"}};
  return kTypes;
}

// Checks against the label list, so a type added there is accepted here at once. Case counts:
// "follow_up" passes, "Follow-up" and an empty string do not.
bool isVisitType(std::string_view type) {
  for (const auto& [code, label] : visitTypeLabels()) {
    if (code == type) return true;
  }
  return false;
}

int visitStatusRank(std::string_view status) {
  static const std::vector<std::pair<std::string_view, int>> kRanks = {
      {"registered", 0}, {"triaged", 1},  {"queued", 2},   {"in_consultation", 3},
      {"completed", 4},  {"admitted", 4}, {"referred", 4}, {"cancelled", 4}};
  for (const auto& [s, rank] : kRanks) {
    if (s == status) return rank;
  }
  return 0;
}

int entryStatusRank(std::string_view status) {
  if (status == "waiting") return 0;
  if (status == "called") return 1;
  if (status == "in_room") return 2;
  return 3;
}

// compareForCall subtracts these ranks, so only their order matters, not the distance between
// them.
int priorityRank(std::string_view priority) {
  if (priority == "emergency") return 0;
  if (priority == "urgent") return 1;
  return 2;
}

const std::vector<std::string>& visitOutcomes() {
  static const std::vector<std::string> kOutcomes = {"completed", "admitted", "referred", "left"};
  return kOutcomes;
}

// "left" also gives "completed", so the status alone does not tell a patient who left from one who
// was seen through; the outcome does.
std::string statusForOutcome(std::string_view outcome) {
  if (outcome == "admitted" || outcome == "referred") return std::string(outcome);
  return "completed";
}

std::string visitTypeLabel(std::string_view type) { return labelIn(visitTypeLabels(), type); }
std::string visitStatusLabel(std::string_view status) { return labelIn(visitStatuses(), status); }

// Some labels differ from the stored word: "done" shows as "Seen" and "transferred" as "Sent on".
std::string queueStatusLabel(std::string_view status) {
  static const Labels kLabels = {{"waiting", "Waiting"}, {"called", "Called"}, {"in_room", "In Room"},
                                 {"done", "Seen"},       {"transferred", "Sent on"}, {"left", "Left"}};
  return labelIn(kLabels, status);
}

std::string appointmentStatusLabel(std::string_view status) {
  static const Labels kLabels = {{"scheduled", "Scheduled"}, {"confirmed", "Confirmed"}, {"arrived", "Arrived"},
                                 {"seen", "Seen"},           {"no_show", "No-show"},     {"cancelled", "Cancelled"}};
  return labelIn(kLabels, status);
}

}  // namespace morvanta::visits
