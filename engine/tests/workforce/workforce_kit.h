/*
 * Lists the workforce table names once, as an inline constant that several test sources can
 * include.
 */
#pragma once

#include <string>
#include <vector>

namespace morvanta::test {

inline const std::vector<std::string> kWorkforceTables = {
    "shifts",        "roster_weeks",     "roster_assignments", "leave_entitlements", "attendance_points",
    "staff_badges",  "attendance_scans", "leave_requests",     "leave_decisions"};

}  // namespace morvanta::test
