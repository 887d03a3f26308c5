// Arbitrary payloads of the theatre's twelve event types folded into a fresh
// database, stored as a receipt stores them and some applied again at a
// server time: a payload is either folded or refused as broken data (the
// refusal the projection runner records), never another failure, and what
// is folded keeps the tables' shapes.
//
// Input: one event a line. Its first byte picks the type, its second the
// case or receipt (bit 0), a server time (bit 1) and a second application
// at a later server time (bit 2); the rest is the payload's JSON.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/signing.h"
#include "db/engine_database.h"
#include "events/event_envelope.h"
#include "events/event_rows.h"
#include "theatre/theatre_projector.h"

using namespace morvanta;

namespace {

constexpr const char* kTypes[] = {
    "theatre.case_booked",        "theatre.case_rescheduled",     "theatre.case_cancelled",
    "theatre.case_started",       "theatre.checklist_recorded",   "theatre.anaesthesia_recorded",
    "theatre.operation_noted",    "theatre.consumables_used",     "theatre.recovery_recorded",
    "theatre.supplies_moved",     "theatre.payment_recorded",     "theatre.payment_reversed"};

// The database's tables and indexes as a new device makes them; each input
// starts from empty ones.
struct Folds {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("fuzz-theatre-" + std::to_string(::getpid()));
  std::unique_ptr<EngineDatabase> db;
  TheatreProjector projector;
  Json shape;  // an envelope's members, signed once

  Folds() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    static const Schema schema = Schema::make([](Schema& s) {
      declareEngineTables(s);
      declareTheatreTables(s);
    });
    db = EngineDatabase::open(dir / "morvanta.db", Bytes(32, 4), schema);
    EventEnvelope::Draft d;
    d.eventId = "01J00000000000000000000000";
    d.tenantId = "TEN";
    d.facilityId = "FAC";
    d.deviceId = "DEV-F";
    d.deviceSeq = 1;
    d.eventType = kTypes[0];
    d.schemaVersion = 1;
    d.aggregateType = "theatre";
    d.aggregateId = "K-1";
    d.payload = Json::object();
    d.actorUserId = "U-1";
    d.actorRole = "surgeon";
    d.deviceTime = "2026-03-04T09:00:00.000Z";
    d.deviceTimeCorrected = "2026-03-04T09:00:00.000Z";
    d.idempotencyKey = d.eventId;
    shape = EventEnvelope::signDraft(d, SigningKey::fromSeed("DEV-F", Bytes(32, 9))).toJson();
  }
  ~Folds() {
    db.reset();
    std::filesystem::remove_all(dir);
  }

  // Folds the event; broken data is refused with its savepoint undone.
  void fold(const EventEnvelope& e) {
    try {
      db->transaction([&] { projector.apply(*db, e); });
    } catch (const FormatError&) {
    }
  }

  std::int64_t count(const char* sql) {
    Statement s = db->prepare(sql);
    s.step();
    return s.int64(0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folds f;
  f.db->transaction([&] {
    f.projector.reset(*f.db);
    f.db->exec("DELETE FROM events");
  });
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int n = 0;
  while (!input.empty() && n < 64) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (line.size() < 2) continue;
    Json payload;
    try {
      payload = parseJson(line.substr(2));
    } catch (const std::exception&) {
      continue;
    }
    if (!payload.is_object()) continue;
    const unsigned flags = static_cast<unsigned char>(line[1]);
    ++n;
    Json j = f.shape;
    const std::string id = "01J" + std::string(21 - std::to_string(n).size(), '0') + std::to_string(n) + "XY";
    j["event_id"] = id;
    j["idempotency_key"] = id;
    j["device_seq"] = n;
    j["event_type"] = kTypes[static_cast<unsigned char>(line[0]) % 12];
    j["aggregate_id"] = flags & 1 ? "K-2" : "K-1";
    j["device_time_corrected"] = "2026-03-04T09:" + std::to_string(10 + n % 50) + ":00.000Z";
    if (flags & 2) j["server_time"] = "2026-03-04T10:00:00.000Z";
    j["payload"] = std::move(payload);
    const EventEnvelope e = EventEnvelope::fromJson(j);
    EventStoreRows::insert(*f.db, EventStoreRows::toRow(e));
    f.fold(e);
    if (flags & 4) {
      j["server_time"] = "2026-03-04T11:00:00.000Z";
      const EventEnvelope later = EventEnvelope::fromJson(j);
      f.db->prepare("UPDATE events SET server_time = ? WHERE event_id = ?").bindAll(*later.serverTime(), id).run();
      f.fold(later);
    }
  }
  // What was folded keeps the shapes readers rely on.
  if (f.count("SELECT COUNT(*) FROM theatre_cases WHERE status NOT IN ('booked', 'in_theatre', 'cancelled', 'done') "
              "OR json_type(consents_required) <> 'array' OR (scheduled_for <> '' AND length(scheduled_for) <> 24) "
              "OR (started_at IS NOT NULL AND length(started_at) <> 24)") != 0 ||
      f.count("SELECT COUNT(*) FROM theatre_checklists WHERE json_type(items) <> 'object'") != 0 ||
      f.count("SELECT COUNT(*) FROM theatre_supplies WHERE json_type(lines) <> 'array'") != 0 ||
      f.count("SELECT COUNT(*) FROM operation_notes WHERE json_type(assistants) <> 'array' "
              "OR length(ended_at) <> 24") != 0 ||
      f.count("SELECT COUNT(*) FROM theatre_recoveries WHERE length(arrived_at) <> 24 "
              "OR (left_at IS NOT NULL AND length(left_at) <> 24)") != 0) {
    __builtin_trap();
  }
  return 0;
}
