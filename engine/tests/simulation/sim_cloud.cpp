/*
 * Acts as the cloud's end of sync, with one in-memory log per author and an index of event ids
 * that catches repeats. Portal events from author and device events that pass push both end in
 * store, which alone adds to the log and the index and so keeps them in step. A device has to be
 * approved before push accepts its events, because the role and public key checked there come from
 * its member entry. Time comes from the caller and randomness from the seed, so the same calls
 * give the same ids.
 */
#include "sim_cloud.h"

#include <algorithm>
#include <memory>
#include <set>

#include "clock/clock.h"
#include "events/upcasters.h"
#include "sync/slices.h"

namespace morvanta::sim {
namespace {

Bytes seedOf(std::uint64_t seed) {
  Rng rng(seed);
  Bytes out(32);
  rng.fill(out);
  return out;
}

}  // namespace

// keys_ is built from signer_, so signer_ must stay declared before it in the class. The id
// generator captures this to read now_, so the object must stay at its address. The shared Rng
// keeps its state from one id to the next, and its altered seed keeps it apart from the signing
// key's bytes.
SimCloud::SimCloud(std::uint64_t seed)
    : signer_(SigningKey::fromSeed("enrol-sim", seedOf(seed))),
      keys_(KeyDirectory::fromDocument(
          {{"keys", Json::array({{{"kid", "enrol-sim"}, {"public_key", signer_.verifyingKey().publicKeyBase64()}}})}})),
      ids_([rng = std::make_shared<Rng>(seed ^ 0xC10D)](std::span<std::uint8_t> out) { rng->fill(out); },
           [this] { return now_; }) {}

// The count doubles as the author's last sequence number, since numbers start at 1 and store is
// reached only without a gap.
std::int64_t SimCloud::held(const std::string& author) const {
  auto it = log_.find(author);
  return it == log_.end() ? 0 : static_cast<std::int64_t>(it->second.size());
}

CapabilitySet SimCloud::capabilitiesOf(const std::string& deviceId) const {
  auto it = members_.find(deviceId);
  return it == members_.end() ? CapabilitySet::none() : it->second.capabilities;
}

// The event goes through JSON to gain its time of record and origin tier. Both are set outside the
// signed body.
void SimCloud::store(const EventEnvelope& e, const std::string& serverTime) {
  Json json = e.toJson();
  json["server_time"] = serverTime;
  json["origin_tier"] = "cloud";
  log_[e.deviceId()].push_back(EventEnvelope::fromJson(json));
  index_.emplace(e.eventId(), e.deviceId());
}

EventEnvelope SimCloud::author(const std::string& type, const std::string& aggregateType,
                               const std::string& aggregateId, Json payload, Instant now) {
  // Must come before ids_.next(), whose clock callback reads now_.
  now_ = now;
  const std::string id = ids_.next();
  const std::string at = formatTime(now);
  Json body = Json::object();
  body["event_id"] = id;
  body["tenant_id"] = kTenant;
  body["facility_id"] = kFacility;
  body["device_id"] = kDeviceId;
  // Counts up before use, so the first event is number 1, as held expects.
  body["device_seq"] = ++seq_;
  body["event_type"] = type;
  body["schema_version"] = Upcasters::builtIn().latestVersion(type);
  body["aggregate_type"] = aggregateType;
  body["aggregate_id"] = aggregateId;
  body["payload"] = std::move(payload);
  body["blob_refs"] = Json::array();
  body["causation_id"] = nullptr;
  body["correlation_id"] = nullptr;
  body["actor_user_id"] = "portal";
  body["actor_role"] = "admin";
  body["device_time"] = at;
  body["device_time_corrected"] = at;
  body["idempotency_key"] = id;
  // Signed before server_time, signature and origin_tier are added, so those three are not in the
  // body that is signed.
  const std::string signature = EventEnvelope::sign(body, signer_);
  body["server_time"] = at;
  body["signature"] = signature;
  body["origin_tier"] = "cloud";
  EventEnvelope e = EventEnvelope::fromJson(body);
  store(e, at);
  return e;
}

void SimCloud::approve(const std::string& deviceId, const VerifyingKey& key, const std::string& role,
                       const CapabilitySet& capabilities, Instant now) {
  // Dated 24 hours back, so a device clock that lags by less than a day still reads a time after
  // the issue. It expires 365 days from now.
  Json certificate = signer_.signDocument({{"type", "device_certificate"},
                                           {"v", 1},
                                           {"device_id", deviceId},
                                           {"tenant_id", kTenant},
                                           {"facility_id", kFacility},
                                           {"public_key", key.publicKeyBase64()},
                                           {"issued_at", formatTime(now - std::chrono::hours(24))},
                                           {"expires_at", formatTime(now + std::chrono::hours(24 * 365))}});
  // Approving a device again replaces its entry and writes another event.
  members_[deviceId] = Member{role, capabilities, certificate, key.publicKeyBase64()};
  author("device.approved", "device", deviceId,
         {{"device_id", deviceId},
          {"role", role},
          {"certificate", certificate},
          {"capability_set", capabilities.names()},
          {"capability_hash", capabilities.hash()}},
         now);
}

PullResult SimCloud::pull(const std::string& caller, const std::map<std::string, std::int64_t>& since, int limit) {
  const CapabilitySet capabilities = capabilitiesOf(caller);
  PullResult result;
  std::vector<std::string> authors;
  for (const auto& [author, events] : log_) {
    // The caller's own events are not sent back. Once the limit is hit, the remaining authors are
    // left for the next pull, without a cursor in this answer.
    if (author == caller || result.more) continue;
    auto given = since.find(author);
    const std::int64_t after = given == since.end() ? 0 : given->second;
    for (const EventEnvelope& e : events) {
      if (e.deviceSeq() <= after) continue;
      const bool visible = Slices::isVisible(e.eventType(), capabilities);
      // The limit counts visible events only. With a limit of 2 and events 1, 3 and 5 visible, 1
      // and 3 are returned, hidden 4 still moves the cursor to 4, and 5 sets more.
      if (visible && static_cast<int>(result.events.size()) >= limit) {
        result.more = true;
        break;
      }
      // The cursor moves past what the caller may not hold too.
      result.cursors[author] = e.deviceSeq();
      if (!visible) continue;
      result.events.push_back(e);
      // Events arrive grouped by author, so comparing with the last name is enough to list each
      // author once.
      if (authors.empty() || authors.back() != author) authors.push_back(author);
    }
  }
  for (const std::string& author : authors) {
    // The cloud's own device id is an author too, but has no certificate here unless it was
    // approved as a member.
    if (auto it = members_.find(author); it != members_.end()) {
      result.certificates.insert_or_assign(author, DeviceCertificate(it->second.certificate));
    }
  }
  for (const auto& [author, events] : log_) result.watermarks[author] = static_cast<std::int64_t>(events.size());
  return result;
}

PushResult SimCloud::push(const std::string& caller, const std::vector<EventEnvelope>& events, Instant now) {
  std::vector<const EventEnvelope*> batch;
  for (const EventEnvelope& e : events) batch.push_back(&e);
  // Puts each author's events in sequence order, so a batch sent out of order does not read as a
  // gap.
  std::stable_sort(batch.begin(), batch.end(), [](const EventEnvelope* a, const EventEnvelope* b) {
    return a->deviceId() != b->deviceId() ? a->deviceId() < b->deviceId() : a->deviceSeq() < b->deviceSeq();
  });
  auto callerMember = members_.find(caller);
  const bool relays =
      callerMember != members_.end() && (callerMember->second.role == "hub" || callerMember->second.role == "standby");
  const std::string at = formatTime(now);

  PushResult result;
  // Authors with a gap in this batch. If 4 events are held and 5, 7 and 8 arrive, 5 is stored
  // while 7 and 8 are refused.
  std::set<std::string> gapped;
  for (const EventEnvelope* e : batch) {
    const std::string& author = e->deviceId();
    auto reject = [&](const char* code) { result.rejected.emplace_back(e->eventId(), code); };
    if (e->facilityId() != kFacility) {
      reject("wrong_facility");
      continue;
    }
    // Events under the cloud's own id are refused from any caller, hubs included.
    if (author == kDeviceId || (author != caller && !relays)) {
      reject("unknown_device");
      continue;
    }
    if (!Slices::isKnown(Slices::prefixOf(e->eventType()))) {
      reject("schema_unknown");
      continue;
    }
    auto writer = members_.find(author);
    // Runs before the membership check, so an unknown writer of such an event gets this code and
    // not unknown_device.
    if (Slices::isCloudOriginOnly(e->eventType()) &&
        (writer == members_.end() || !Slices::mayOriginate(e->eventType(), writer->second.role))) {
      reject("cloud_origin_only");
      continue;
    }
    if (writer == members_.end()) {
      reject("unknown_device");
      continue;
    }
    if (!e->verify(VerifyingKey::fromBase64(author, writer->second.publicKey))) {
      reject("bad_signature");
      continue;
    }
    // A repeat is accepted again with the time first stored, so a sender that lost the answer can
    // settle it. This must come before the sequence check, where its old number would count as a
    // gap.
    if (auto stored = index_.find(e->eventId()); stored != index_.end()) {
      const auto& kept = log_[author];
      auto it = std::find_if(kept.begin(), kept.end(), [&](const EventEnvelope& k) { return k.eventId() == e->eventId(); });
      result.accepted.emplace_back(e->eventId(), *it->serverTime());
      continue;
    }
    if (gapped.contains(author) || e->deviceSeq() != held(author) + 1) {
      gapped.insert(author);
      reject("sequence_gap");
      continue;
    }
    // A time of record the event already carries is kept; the time of this push fills in only when
    // there is none.
    const std::string serverTime = e->serverTime().value_or(at);
    store(*e, serverTime);
    result.accepted.emplace_back(e->eventId(), serverTime);
  }
  for (const auto& [author, kept] : log_) result.watermarks[author] = static_cast<std::int64_t>(kept.size());
  return result;
}

IssuedBlock SimCloud::block(const std::string& series, std::int64_t size) {
  // Each series starts at 1 and keeps its own counter. Two blocks of 50 run from 1 to 50 and from
  // 51 to 100.
  std::int64_t& next = nextNumber_.try_emplace(series, 1).first->second;
  IssuedBlock issued{series, next, next + size - 1, "cloud"};
  next += size;
  return issued;
}

}  // namespace morvanta::sim
