#pragma once

// The continuity of receipt numbers: what the device's receipt blocks show
// as missing, voided or still provisional.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/billing_rows.h"
#include "core/types.h"

namespace morvanta::inline billing {

struct MissingNumber {
  std::int64_t number = 0;
  std::string formatted;
  std::int64_t blockStart = 0;
  std::int64_t blockEnd = 0;
  std::string issuedTo;  // the device a sub-block covering it went to; empty for this device
  std::optional<std::string> beforeNumber;
  std::optional<std::string> beforeEventId;
  std::optional<std::string> afterNumber;
  std::optional<std::string> afterEventId;
  bool operator==(const MissingNumber&) const = default;
};

struct VoidedNumber {
  Receipt receipt;
  std::string eventId;  // the void's event, else the issue's
  bool operator==(const VoidedNumber&) const = default;
};

struct BlockSummary {
  std::int64_t blockStart = 0;
  std::int64_t blockEnd = 0;
  std::int64_t nextValue = 0;
  std::string issuedBy;
  std::string handedTo;
  bool operator==(const BlockSummary&) const = default;
};

struct MissingNumberReport {
  std::vector<MissingNumber> gaps;
  std::vector<VoidedNumber> voids;
  std::vector<Receipt> provisional;
  std::vector<BlockSummary> blocks;
  Instant checkedAt;

  // Voids never make a report unclean.
  bool clean() const { return gaps.empty() && provisional.empty(); }
};

}  // namespace morvanta::billing
