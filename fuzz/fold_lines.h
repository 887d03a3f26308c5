#pragma once

// The input of a projector's fold target: one event a line. Its first byte
// picks the type, its second holds flags (bit 0: the second aggregate,
// bit 1: a server time, bit 2: for the target, most often a second
// application at a later server time); the rest is the payload's JSON.
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "crypto/sha256.h"
#include "crypto/signing.h"
#include "db/database.h"
#include "events/event_envelope.h"

namespace morvanta::fuzzing {

// Runs an input's work in one transaction, then undoes it: the next input
// starts from the same tables, and nothing the folds write commits to the file.
template <class Work>
void undoneAfter(Database& db, Work work) {
  struct Undone {};
  try {
    db.transaction([&] {
      work();
      throw Undone{};
    });
  } catch (const Undone&) {
  }
}

// An envelope's members, signed once; each line varies them.
inline Json signedShape(const std::string& aggregateType, const std::string& aggregateId, const std::string& role) {
  EventEnvelope::Draft d;
  d.eventId = "01J00000000000000000000000";
  d.tenantId = "TEN";
  d.facilityId = "FAC";
  d.deviceId = "DEV-F";
  d.deviceSeq = 1;
  d.eventType = aggregateType + ".any";
  d.schemaVersion = 1;
  d.aggregateType = aggregateType;
  d.aggregateId = aggregateId;
  d.payload = Json::object();
  d.actorUserId = "U-1";
  d.actorRole = role;
  d.deviceTime = "2026-03-04T09:00:00.000Z";
  d.deviceTimeCorrected = "2026-03-04T09:00:00.000Z";
  d.idempotencyKey = d.eventId;
  return EventEnvelope::signDraft(d, SigningKey::fromSeed("DEV-F", Bytes(32, 9))).toJson();
}

// Calls each(members, flags) for the first 64 lines whose payload is a JSON
// object, the members those of `shape` with the line's own id, sequence,
// type, aggregate, corrected time, server time and payload.
template <class Each>
void forEachEventLine(std::string_view input, const Json& shape, std::span<const char* const> types,
                      const char* firstAggregate, const char* secondAggregate, Each each) {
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
    Json j = shape;
    const std::string id = "01J" + std::string(21 - std::to_string(n).size(), '0') + std::to_string(n) + "XY";
    j["event_id"] = id;
    j["idempotency_key"] = id;
    j["device_seq"] = n;
    j["event_type"] = types[static_cast<unsigned char>(line[0]) % types.size()];
    j["aggregate_id"] = flags & 1 ? secondAggregate : firstAggregate;
    j["device_time_corrected"] = "2026-03-04T09:" + std::to_string(10 + n % 50) + ":00.000Z";
    if (flags & 2) j["server_time"] = "2026-03-04T10:00:00.000Z";
    j["payload"] = std::move(payload);
    each(j, flags);
  }
}

// The SHA-256 of what an input's work reads, as the key of a set of the work
// a process has done: the engine's every input starts from the same tables, so
// the same key is the same work again, and the target skips it.
inline std::string digestOf(std::span<const std::uint8_t> bytes) {
  const auto digest = sha256(bytes);
  return std::string(digest.begin(), digest.end());
}

// The one whole number a query returns: the rows that break a shape.
inline std::int64_t countOf(Database& db, const char* sql) {
  Statement s = db.prepare(sql);
  s.step();
  return s.int64(0);
}

}  // namespace morvanta::fuzzing
