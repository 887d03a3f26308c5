#pragma once

#include <optional>
#include <string>

#include "events/event_envelope.h"
#include "projections/projector.h"

namespace morvanta {

// Folds the theatre's events, the pharmacy's notices of theatre stores and
// billing's notices of theatre charges into the eleven theatre tables. Events
// arrive in any order and more than once: rows go by keys taken from the
// event, an event about a case not seen yet first makes a placeholder, and
// a case's theatre, time and status are worked out again from what is
// stored. The earliest start stands; of two cancellations, or two reversals
// of one receipt, the first written (the smaller event id) stands, and its
// own re-application moves its time of record. A payload time is kept only
// as this system writes times, so that every device orders it alike. The
// stores' levels move with each supplies or consumables row by what the row
// held before and holds now; a rebuild sums them once, from every row, at
// its end.
class TheatreProjector final : public Projector {
 public:
  std::string name() const override { return "theatre"; }
  int version() const override { return 2; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

  // A placeholder case row, made only when the case has none.
  static void ensure(EngineDatabase& db, const std::string& caseId);
  // The placement the event makes, in place of its earlier fold.
  static void move(EngineDatabase& db, const EventEnvelope& e, const std::string& caseId,
                   const std::optional<std::string>& reason, const std::string& movedBy);
  // The case's theatre and time from its latest placement, and its status
  // from the stored facts; nothing else of the row changes.
  static void refresh(EngineDatabase& db, const std::string& caseId);

  // A supplies row (a pharmacy movement, "in" adding and every other
  // direction taking away) or a consumables row (always taking away), as
  // the store's levels read it.
  enum class StockSource { supply = 0, use = 1 };
  struct StockRow {
    StockSource source = StockSource::supply;
    std::string id;
    std::string storeId;
    std::string at;
    std::string lines;
    int sign = 1;
  };
  // The row as stored, if there is one.
  static std::optional<StockRow> stockRow(EngineDatabase& db, StockSource source, const std::string& id);
  // The levels of the batches a row's lines name, moved from what it held
  // (none: a new row) to what it holds (none: gone). A batch's description
  // is its first line's: supplies before uses, each by time, then id, then
  // place in its list; it is looked for among the store's rows only when
  // the line that gave it moves later or goes. A level past 64 bits is
  // broken data.
  static void restock(EngineDatabase& db, const std::optional<StockRow>& before, const std::optional<StockRow>& after);
  // Every store's levels summed again from all the rows.
  static void sumStoreLevels(EngineDatabase& db);

 private:
  bool summingAtEnd_ = false;
};

}  // namespace morvanta
