/*
 * Narrows the receiving device to visits: a dump covers the six visit tables unless others are
 * named, and a replay names just the "visits" projector.
 */
#pragma once

#include <string>
#include <vector>

#include "receiving_device.h"

namespace morvanta::test {

inline const std::vector<std::string> kVisitTables = {"visits", "queue_entries", "appointments", "recalls", "vitals",
                                                       "visit_report_lines"};

struct VisitDevice : ReceivingDevice {
  std::string dump(const std::vector<std::string>& tables = kVisitTables) { return ReceivingDevice::dump(tables); }
  ReplayDevice replay() { return ReceivingDevice::replay({"visits"}); }
};

}  // namespace morvanta::test
