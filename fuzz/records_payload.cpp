// Arbitrary payloads of the six register and nine workforce event types
// folded into a database in memory, some applied again at a server time: a
// payload is either folded or, for the workforce's numbers and list of
// points, refused with the readers' TypeError (the refusal the projection
// runner records), never another failure; and what is folded keeps the
// shapes the readers rely on.
//
// Input: one event a line. Its first byte picks the type, its second the
// aggregate (bit 0), a server time (bit 1) and a second application at a
// later server time (bit 2); the rest is the payload's JSON.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "db/engine_database.h"
#include "events/event_envelope.h"
#include "fold_lines.h"
#include "registers/registers_projector.h"
#include "workforce/workforce_projector.h"

using namespace morvanta;

namespace {

constexpr const char* kTypes[] = {
    "register.birth_notified",        "register.birth_certificate_issued", "register.death_certified",
    "register.report_submitted",      "idsr.case_notified",                "idsr.case_set_aside",
    "catalog.shift_upserted",         "catalog.leave_entitlements_set",    "catalog.attendance_points_set",
    "staff.roster_published",         "staff.badge_issued",                "attendance.scanned",
    "staff.leave_requested",          "staff.leave_decided",               "staff.leave_withdrawn"};

struct Folds {
  std::unique_ptr<EngineDatabase> db;
  RegistersProjector registers;
  WorkforceProjector workforce;
  Json shape;  // an envelope's members, signed once

  Folds() {
    static const Schema schema = Schema::make([](Schema& s) {
      declareEngineTables(s);
      declareRegisterTables(s);
      declareWorkforceTables(s);
    });
    db = EngineDatabase::open(":memory:", Bytes(32, 4), schema);
    shape = fuzzing::signedShape("register", "AGG-1", "records");
  }

  // Both projectors see every event, as the runner gives it to them; a
  // malformed value is refused with its savepoint undone.
  void fold(const EventEnvelope& e) {
    for (Projector* p : {static_cast<Projector*>(&registers), static_cast<Projector*>(&workforce)}) {
      try {
        db->transaction([&] { p->apply(*db, e); });
      } catch (const TypeError&) {
      }
    }
  }
};

void foldAndCheck(Folds& f, std::string_view input) {
  fuzzing::forEachEventLine(input, f.shape, kTypes, "AGG-1", "AGG-2", [&](Json& j, unsigned flags) {
    f.fold(EventEnvelope::fromJson(j));
    if (flags & 4) {
      j["server_time"] = "2026-03-04T11:00:00.000Z";
      f.fold(EventEnvelope::fromJson(j));
    }
  });
  const auto count = [&](const char* sql) { return fuzzing::countOf(*f.db, sql); };
  // What was folded keeps the shapes readers rely on: cause lines a list,
  // days and times of record in their forms, working days in bounds, and
  // each request carrying its first decision.
  if (count("SELECT COUNT(*) FROM death_certificates WHERE json_type(causes) <> 'array' "
            "OR length(certified_at) <> 24") != 0 ||
      count("SELECT COUNT(*) FROM birth_certificates WHERE length(recorded_at) <> 24") != 0 ||
      count("SELECT COUNT(*) FROM report_submissions WHERE length(recorded_at) <> 24") != 0 ||
      count("SELECT COUNT(*) FROM idsr_set_asides WHERE length(set_aside_at) <> 24") != 0 ||
      count("SELECT COUNT(*) FROM leave_requests WHERE working_days NOT BETWEEN 0 AND 100000") != 0 ||
      count("SELECT COUNT(*) FROM leave_requests r LEFT JOIN (SELECT leave_id, decision, decided_by, decided_at, "
            "note, ROW_NUMBER() OVER (PARTITION BY leave_id ORDER BY decided_at, event_id) AS k FROM "
            "leave_decisions) d ON d.leave_id = r.leave_id AND d.k = 1 WHERE r.decision IS NOT d.decision "
            "OR r.decided_by IS NOT d.decided_by OR r.decided_at IS NOT d.decided_at OR r.note IS NOT d.note") != 0 ||
      count("SELECT COUNT(*) FROM roster_weeks WHERE length(published_at) <> 24") != 0 ||
      count("SELECT COUNT(*) FROM staff_badges WHERE length(issued_at) <> 24") != 0) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folds f;
  fuzzing::undoneAfter(*f.db, [&] { foldAndCheck(f, std::string_view(reinterpret_cast<const char*>(data), size)); });
  return 0;
}
