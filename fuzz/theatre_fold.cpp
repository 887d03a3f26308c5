// Arbitrary payloads of the theatre's twelve event types folded into a fresh
// database, stored as a receipt stores them and some applied again at a
// server time: a payload is either folded or refused as broken data (the
// refusal the projection runner records), never another failure, and what
// is folded keeps the tables' shapes.
//
// Input: one event a line. Its first byte picks the type, its second the
// case or receipt (bit 0), a server time (bit 1) and a second application
// at a later server time (bit 2); the rest is the payload's JSON.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "db/engine_database.h"
#include "events/event_envelope.h"
#include "events/event_rows.h"
#include "fold_lines.h"
#include "theatre/theatre_projector.h"

using namespace morvanta;

namespace {

constexpr const char* kTypes[] = {
    "theatre.case_booked",        "theatre.case_rescheduled",     "theatre.case_cancelled",
    "theatre.case_started",       "theatre.checklist_recorded",   "theatre.anaesthesia_recorded",
    "theatre.operation_noted",    "theatre.consumables_used",     "theatre.recovery_recorded",
    "theatre.supplies_moved",     "theatre.payment_recorded",     "theatre.payment_reversed"};

// The database's tables and indexes as a new device makes them, in memory;
// each input starts from empty ones.
struct Folds {
  std::unique_ptr<EngineDatabase> db;
  TheatreProjector projector;
  Json shape;  // an envelope's members, signed once

  Folds() {
    static const Schema schema = Schema::make([](Schema& s) {
      declareEngineTables(s);
      declareTheatreTables(s);
    });
    db = EngineDatabase::open(":memory:", Bytes(32, 4), schema);
    shape = fuzzing::signedShape("theatre", "K-1", "surgeon");
  }

  // Folds the event; broken data is refused with its savepoint undone.
  void fold(const EventEnvelope& e) {
    try {
      db->transaction([&] { projector.apply(*db, e); });
    } catch (const FormatError&) {
    }
  }
};

void foldAndCheck(Folds& f, std::string_view input) {
  fuzzing::forEachEventLine(input, f.shape, kTypes, "K-1", "K-2", [&](Json& j, unsigned flags) {
    const EventEnvelope e = EventEnvelope::fromJson(j);
    EventStoreRows::insert(*f.db, EventStoreRows::toRow(e));
    f.fold(e);
    if (flags & 4) {
      j["server_time"] = "2026-03-04T11:00:00.000Z";
      const EventEnvelope later = EventEnvelope::fromJson(j);
      f.db->prepare("UPDATE events SET server_time = ? WHERE event_id = ?")
          .bindAll(*later.serverTime(), e.eventId())
          .run();
      f.fold(later);
    }
  });
  const auto count = [&](const char* sql) { return fuzzing::countOf(*f.db, sql); };
  // What was folded keeps the shapes readers rely on.
  if (count("SELECT COUNT(*) FROM theatre_cases WHERE status NOT IN ('booked', 'in_theatre', 'cancelled', 'done') "
            "OR json_type(consents_required) <> 'array' OR (scheduled_for <> '' AND length(scheduled_for) <> 24) "
            "OR (started_at IS NOT NULL AND length(started_at) <> 24)") != 0 ||
      count("SELECT COUNT(*) FROM theatre_checklists WHERE json_type(items) <> 'object'") != 0 ||
      count("SELECT COUNT(*) FROM theatre_supplies WHERE json_type(lines) <> 'array'") != 0 ||
      count("SELECT COUNT(*) FROM operation_notes WHERE json_type(assistants) <> 'array' "
            "OR length(ended_at) <> 24") != 0 ||
      count("SELECT COUNT(*) FROM theatre_recoveries WHERE length(arrived_at) <> 24 "
            "OR (left_at IS NOT NULL AND length(left_at) <> 24)") != 0) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folds f;
  fuzzing::undoneAfter(*f.db, [&] { foldAndCheck(f, std::string_view(reinterpret_cast<const char*>(data), size)); });
  return 0;
}
