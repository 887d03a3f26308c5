#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "db/engine_database.h"
#include "ids/ulid.h"
#include "sync/issued_block.h"

namespace morvanta::inline numbering {

struct Reserved {
  bool provisional = false;
  std::string number;
  bool operator==(const Reserved&) const = default;
};

struct BlockHeadroom {
  std::int64_t remaining = 0;
  std::int64_t total = 0;
  bool operator==(const BlockHeadroom&) const = default;
};

// Issues receipt, card (hospital), ticket, accession and admission numbers
// offline from blocks the hub or the cloud handed this device, skipping numbers
// typed in by hand; a provisional number when no block has one free.
// Device-local bookkeeping: written directly, never synced.
class NumberBlockStore {
 public:
  using TimeFunction = std::function<Instant()>;

  NumberBlockStore(EngineDatabase& db, UlidGenerator ids, std::string deviceId, std::string prefix,
                   TimeFunction correctedNow);

  // Runs inside the caller's transaction, with the event that carries the number.
  Reserved reserve(std::string_view series);
  std::string defaultFormat(std::string_view series, std::int64_t value) const;
  bool isUsed(std::string_view series, std::int64_t value);
  // Records a hospital number typed in by hand; true when a block moved past it.
  bool recordUsed(std::int64_t value);
  // The number inside a hospital number of this facility's card form, for one
  // of the last 61 years.
  std::optional<std::int64_t> valueOf(std::string_view text) const;
  // The same for this UTC year only: the numbers this device's card blocks
  // can still issue.
  std::optional<std::int64_t> thisYearsValueOf(std::string_view text) const;
  // The facility prefix, empty while the device has not learned it.
  const std::string& prefix() const { return prefix_; }
  BlockHeadroom headroom(std::string_view series);
  void addBlock(std::string_view series, std::int64_t blockStart, std::int64_t blockEnd, std::string_view issuedBy);
  // On a hub: a run of free numbers of its own blocks for another device.
  std::optional<IssuedBlock> subAllocate(std::string_view series, std::int64_t size, std::string_view issuedBy,
                                         std::string_view issuedTo);

  // The engine setting that keeps the last provisional number across openings.
  static constexpr const char* kProvisionalSetting = "numbers.provisional_counter";

 private:
  struct OpenBlock {
    std::string id;
    std::int64_t end;
    std::int64_t next;
  };
  // The series' blocks with at least `room` numbers left, lowest first.
  std::vector<OpenBlock> blocksWithRoom(std::string_view series, std::int64_t room);
  std::string provisional();
  std::optional<std::int64_t> valueOf(std::string_view text, int oldestYear) const;
  std::string now() const;

  EngineDatabase& db_;
  UlidGenerator ids_;
  std::string deviceId_;
  std::string prefix_;
  TimeFunction correctedNow_;
};

}  // namespace morvanta::numbering
