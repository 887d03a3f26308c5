#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/ledger_rows.h"
#include "projections/projector.h"

namespace morvanta::inline ledger {

// Folds journals, their reversals and the portal's period locks. Of two
// journals for one source (or two reversals of one journal) the one with the
// smaller id stays, whatever order they arrive in. Amounts are stored as the
// event carries them: balance is checked when a journal is posted, not here.
class LedgerProjector : public Projector {
 public:
  std::string name() const override { return "ledger"; }
  // 2: amounts past the bound are refused.
  int version() const override { return 2; }
  bool reappliesOnTimeOfRecord() const override { return false; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;

 private:
  static void posted(EngineDatabase& db, const EventEnvelope& e);
  static void reversed(EngineDatabase& db, const EventEnvelope& e);
  static void locked(EngineDatabase& db, const EventEnvelope& e);
  static void lines(EngineDatabase& db, const std::string& journalId, const std::vector<JournalLine>& lines);
  static std::optional<Journal> journal(EngineDatabase& db, std::string_view journalId);
  // Keeps at most one journal per (source type, source id): false when one
  // with a smaller id is there; a larger one is removed with its lines.
  static bool claimSource(EngineDatabase& db, const std::string& sourceType, const std::string& sourceId,
                          const std::string& journalId);
};

}  // namespace morvanta::ledger
