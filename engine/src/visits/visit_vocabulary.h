#pragma once

// The words stored in the visit and queue tables, their ranks and the labels
// the reception screens show for them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::inline visits {

// The visit types with their labels, in the order lists offer them.
const std::vector<std::pair<std::string, std::string>>& visitTypeLabels();
bool isVisitType(std::string_view type);

// 0 "registered" to 4 for the four closing statuses; any other status 0.
int visitStatusRank(std::string_view status);
// 0 "waiting" to 3 for the three endings; any other status 3, so that an
// unknown status never counts as open.
int entryStatusRank(std::string_view status);
// "emergency" 0, "urgent" 1, anything else 2: lower is called first.
int priorityRank(std::string_view priority);

// "completed", "admitted", "referred", "left".
const std::vector<std::string>& visitOutcomes();
// The status a completion gives: "admitted", "referred", else "completed".
std::string statusForOutcome(std::string_view outcome);

// The labels; a value outside a list is shown as it is.
std::string visitTypeLabel(std::string_view type);
std::string visitStatusLabel(std::string_view status);
std::string queueStatusLabel(std::string_view status);
std::string appointmentStatusLabel(std::string_view status);

}  // namespace morvanta::visits
