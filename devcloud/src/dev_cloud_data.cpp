// The platform's copy of the facility's log, its blobs and its number
// series: what devices push and pull once they are approved.
#include <algorithm>
#include <boost/beast/http.hpp>
#include <set>

#include "answers.h"
#include "clock/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "crypto/sha256.h"
#include "dev_cloud.h"
#include "events/event_envelope.h"
#include "events/upcasters.h"
#include "sync/slices.h"

namespace morvanta::devcloud {

namespace http = boost::beast::http;

namespace {

// Runs again without harm on a database that already has the tables. The UNIQUE pair of device and
// sequence backs the rule that a device's events are numbered once each, and the key on series and
// block_start keeps two blocks of a series from starting at the same number. A blob's content is
// base64 text, while its size counts the raw bytes.
constexpr const char* kDataSchema = R"(
CREATE TABLE IF NOT EXISTS cloud_events (
  event_id TEXT PRIMARY KEY, device_id TEXT NOT NULL, device_seq INTEGER NOT NULL, event_type TEXT NOT NULL,
  envelope TEXT NOT NULL, server_time TEXT NOT NULL, received_from TEXT NOT NULL,
  UNIQUE (device_id, device_seq));
CREATE TABLE IF NOT EXISTS cloud_blobs (
  sha256 TEXT PRIMARY KEY, media_type TEXT NOT NULL, size INTEGER NOT NULL, content TEXT NOT NULL,
  stored_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS cloud_series (series TEXT PRIMARY KEY, next_value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS cloud_blocks (
  device_id TEXT NOT NULL, series TEXT NOT NULL, block_start INTEGER NOT NULL, block_end INTEGER NOT NULL,
  issued_at TEXT NOT NULL, PRIMARY KEY (series, block_start));
)";

// Serves as the largest push and as both the default and the largest page of a pull. The refusal
// in pushEvents spells out 200, so the two change together.
constexpr std::size_t kPageLimit = 200;
// 25 * 1024 * 1024, measured on the raw bytes of an upload and not on the longer base64 text that
// is stored.
constexpr std::size_t kMaxBlob = 26'214'400;
constexpr std::int64_t kMaxBlockSize = 100'000;

// The refusal in issueBlock lists these names in words, so a new series belongs in both places.
const std::vector<std::string> kSeries = {"receipt", "card", "ticket", "accession", "admission"};

// The slices every device holds, whatever its capabilities.
bool isFacilityWide(const std::string& slice) {
  static const std::set<std::string> kWide = {"device", "facility", "staff", "catalog", "role", "sim"};
  return kWide.count(slice) > 0;
}

bool isDepartmentSlice(const std::string& slice) {
  // What is hidden from a device without capabilities is taken as the full list of department
  // slices. It is worked out once, on the first call.
  static const std::vector<std::string> kAll = Slices::prefixesNotVisibleTo(CapabilitySet::none());
  return std::find(kAll.begin(), kAll.end(), slice) != kAll.end();
}

bool visibleTo(const std::string& eventType, const CapabilitySet& capabilities) {
  const std::string slice = Slices::prefixOf(eventType);
  if (isFacilityWide(slice)) return true;
  // A slice that is neither facility-wide nor a department's stays hidden. Without this line it
  // would be missing from the hidden list below and so count as visible to every device.
  if (!isDepartmentSlice(slice)) return false;
  const std::vector<std::string> hidden = Slices::prefixesNotVisibleTo(capabilities);
  return std::find(hidden.begin(), hidden.end(), slice) == hidden.end();
}

Refusal badRequest(std::string message) { return Refusal{http::status::bad_request, "bad_request", std::move(message)}; }

// A query parameter of the target, undecoded; none when absent.
std::optional<std::string> queryParameter(std::string_view target, std::string_view name) {
  // For "/x?since=abc&limit=5" and the name "limit" the loop passes over "since=abc" and returns
  // "5". The first match wins. A name without "=" gives an empty text, which differs from the none
  // of an absent name.
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return std::string(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return std::nullopt;
}

// "since": base64url of the JSON watermarks; values cut to whole numbers.
std::map<std::string, std::int64_t> sinceOf(const std::optional<std::string>& given) {
  std::map<std::string, std::int64_t> since;
  // No watermarks means the caller holds nothing, so pullEvents starts each writer from the
  // beginning.
  if (!given || given->empty()) return since;
  Json held;
  try {
    Bytes bytes = B64::decode(*given);
    held = parseJson(std::string(bytes.begin(), bytes.end()));
  } catch (const std::exception&) {
    throw badRequest("The since parameter is not base64url JSON.");
  }
  if (!held.is_object()) throw badRequest("The since parameter is not an object.");
  for (const auto& [device, seq] : held.items()) {
    std::optional<std::int64_t> n = wholeNumber(seq);
    if (!n) throw badRequest("The since parameter holds a value that is not a number.");
    since[device] = *n;
  }
  return since;
}

// Never refuses a request: "50" gives 50, "0" and "-3" give 1, "999" gives 200. An absent, empty,
// overflowing or partly numeric text such as "12x" gives the full page of 200.
std::size_t limitOf(const std::optional<std::string>& given) {
  if (!given) return kPageLimit;
  try {
    std::size_t used = 0;
    long long value = std::stoll(*given, &used);
    if (used != given->size()) return kPageLimit;
    return static_cast<std::size_t>(std::clamp<long long>(value, 1, kPageLimit));
  } catch (const std::exception&) {
    return kPageLimit;
  }
}

}  // namespace

void DevCloud::createDataTables() { db_->exec(kDataSchema); }

DeviceRecord DevCloud::approvedCaller(const std::string& deviceId) {
  // The device must already be known, because the result of findDevice is dereferenced directly.
  DeviceRecord device = *findDevice(deviceId);
  if (device.status != "approved") {
    throw Refusal{http::status::forbidden, "not_approved", "This device is not approved."};
  }
  return device;
}

std::map<std::string, std::int64_t> DevCloud::watermarks() {
  // The log holds each device's events without a gap, so the highest
  // sequence is how far it holds that device.
  std::map<std::string, std::int64_t> out;
  // A device without events has no row and so no entry in the map. Readers take a missing entry as
  // 0.
  Statement rows = db_->prepare("SELECT device_id, MAX(device_seq) FROM cloud_events GROUP BY device_id");
  while (rows.step()) out[rows.text(0)] = rows.int64(1);
  return out;
}

namespace {

Json toObject(const std::map<std::string, std::int64_t>& counts) {
  // Starting from an object makes an empty map come out as {} and not as null.
  Json out = Json::object();
  for (const auto& [key, value] : counts) out[key] = value;
  return out;
}

}  // namespace

Json DevCloud::dataRoute(const HttpRequest& request, const std::string& deviceId, const std::string& what,
                         const Json& body) {
  // Approval comes before the body or the query is looked at, so an unapproved device gets
  // not_approved even for a malformed request.
  const DeviceRecord caller = approvedCaller(deviceId);
  if (what == "number-blocks") return issueBlock(caller, body);
  // Apart from number blocks, the method alone decides: POST pushes and anything else pulls.
  if (request.method() == http::verb::post) return pushEvents(caller, body);
  const std::string target(request.target());
  return pullEvents(caller, sinceOf(queryParameter(target, "since")), limitOf(queryParameter(target, "limit")));
}

// Works in two stages. The loop judges each event and only collects what is new; the transaction
// at the end stores it. A malformed request is refused as a whole, while an event that fails a
// check is listed under "rejected" with its code and the others go on.
Json DevCloud::pushEvents(const DeviceRecord& caller, const Json& body) {
  const auto events = body.find("events");
  if (events == body.end() || !events->is_array()) throw badRequest("The request has no list of events.");
  if (events->size() > kPageLimit) throw badRequest("A push holds at most 200 events.");
  std::vector<EventEnvelope> batch;
  for (const Json& e : *events) {
    try {
      batch.push_back(EventEnvelope::fromJson(e));
    } catch (const std::exception&) {
      // One entry that does not parse refuses the whole push, and nothing from it is stored.
      throw badRequest("An event is not an event envelope.");
    }
  }
  // The gap check below expects ascending sequences for each device, whatever order they were sent
  // in. With 4 held, a push of 7, 5, 6 is judged as 5, 6, 7 and can be accepted whole.
  std::stable_sort(batch.begin(), batch.end(), [](const EventEnvelope& a, const EventEnvelope& b) {
    return a.deviceId() != b.deviceId() ? a.deviceId() < b.deviceId() : a.deviceSeq() < b.deviceSeq();
  });

  const Json fac = facility();
  const std::string cloudDevice = fac["cloud_device_id"].get<std::string>();
  // These two roles may push events written by other devices; any other caller may push only its
  // own. A device without a role compares unequal to both.
  const bool relays = caller.role == "hub" || caller.role == "standby";
  const std::string now = nowText();
  // A snapshot from before the push. It does not grow as events are accepted, so lastInBatch
  // carries the count on from it.
  const std::map<std::string, std::int64_t> held = watermarks();

  Json accepted = Json::array();
  Json rejected = Json::array();
  // The pointers lead into batch, which must not grow or be reordered from here on.
  std::vector<std::pair<const EventEnvelope*, std::string>> fresh;  // event, server time
  std::map<std::string, std::int64_t> lastInBatch;
  std::set<std::string> gapped;
  const auto reject = [&](const EventEnvelope& e, const char* code) {
    rejected.push_back({{"event_id", e.eventId()}, {"error", code}});
  };
  for (const EventEnvelope& e : batch) {
    const std::string& author = e.deviceId();
    if (e.facilityId() != fac["facility_id"].get<std::string>()) {
      reject(e, "wrong_facility");
      continue;
    }
    // The platform's own events are written by authorEvent alone, so a push in the name of the
    // cloud device is refused even from a hub.
    if (author == cloudDevice || (author != caller.deviceId && !relays)) {
      reject(e, "unknown_device");
      continue;
    }
    const std::string slice = Slices::prefixOf(e.eventType());
    if (!isFacilityWide(slice) && !isDepartmentSlice(slice)) {
      reject(e, "schema_unknown");
      continue;
    }
    // Written by the platform and the portals only, whoever relays it, but
    // for a hub's record of a device it admitted.
    std::optional<DeviceRecord> writer = findDevice(author);
    // The author's role decides here, not the caller's, so relaying an event gives it no more
    // rights than its author had.
    if (Slices::isCloudOriginOnly(e.eventType()) &&
        (!writer || !Slices::mayOriginate(e.eventType(), writer->role.value_or("")))) {
      reject(e, "cloud_origin_only");
      continue;
    }
    // The author needs an issued certificate as well as a record, since pullEvents hands that
    // certificate out along with the author's events.
    if (!writer || issuedTo(author).certificate.empty()) {
      reject(e, "unknown_device");
      continue;
    }
    bool verified = false;
    try {
      verified = e.verify(VerifyingKey::fromBase64(author, writer->publicKey));
    } catch (const std::exception&) {
    }
    if (!verified) {
      reject(e, "bad_signature");
      continue;
    }
    // A resent event is answered as accepted with the time it was first given, so a device that
    // missed the answer can push again. This must come before the gap check: a resent event's
    // sequence is already covered by the watermark and would be taken for a gap.
    Statement stored = db_->prepare("SELECT server_time FROM cloud_events WHERE event_id = ?");
    stored.bind(1, e.eventId());
    if (stored.step()) {
      accepted.push_back({{"event_id", e.eventId()}, {"server_time", stored.text(0)}});
      continue;
    }
    // Once an author has a gap, its remaining new events in this push are rejected too. With 4
    // held, a new event numbered 3 is a gap, and the 5 after it is refused although it would have
    // been the expected number.
    if (gapped.count(author) > 0) {
      reject(e, "sequence_gap");
      continue;
    }
    auto last = lastInBatch.find(author);
    // One past the last event accepted in this push, else one past the watermark, else 1. With 4
    // held, a push of 5, 7 accepts 5 and then expects 6, so 7 is a gap. An event rejected earlier
    // for another reason does not advance the count: if 5 has a bad signature, 6 is a gap.
    const std::int64_t expected =
        (last != lastInBatch.end() ? last->second : (held.count(author) > 0 ? held.at(author) : 0)) + 1;
    if (e.deviceSeq() != expected) {
      gapped.insert(author);
      reject(e, "sequence_gap");
      continue;
    }
    lastInBatch[author] = e.deviceSeq();
    // A server time the envelope already carries is kept; the others in this push share one
    // moment.
    const std::string serverTime = e.serverTime().value_or(now);
    fresh.emplace_back(&e, serverTime);
    accepted.push_back({{"event_id", e.eventId()}, {"server_time", serverTime}});
  }

  // All events are stored before any message is answered, so a request finds a template that came
  // in the same push. The answers are written in the same transaction as the requests, and the
  // device hears "accepted" only once it has finished.
  db_->transaction([&] {
    for (const auto& [e, serverTime] : fresh) storeEvent(*e, serverTime, caller.deviceId);
    for (const auto& [e, serverTime] : fresh) {
      if (e->eventType() == "communication.requested") answerMessage(*e);
    }
  });
  return {{"accepted", accepted}, {"rejected", rejected}, {"watermarks", toObject(watermarks())}};
}

void DevCloud::storeEvent(const EventEnvelope& e, const std::string& serverTime, const std::string& from) {
  Json stored = e.toJson();
  // These two members are set on the stored copy only. For the platform's own events they lie
  // outside the signed body, as authorEvent signs before adding them.
  stored["server_time"] = serverTime;
  stored["origin_tier"] = "cloud";
  db_->prepare(
         "INSERT INTO cloud_events (event_id, device_id, device_seq, event_type, envelope, server_time, "
         "received_from) VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bindAll(e.eventId(), e.deviceId(), e.deviceSeq(), e.eventType(), dumpJson(stored), serverTime, from)
      .run();
}

// Goes through the other writers in order of device id and fills one page with what the caller may
// see. The caller's own events are left out.
Json DevCloud::pullEvents(const DeviceRecord& caller, const std::map<std::string, std::int64_t>& since,
                          std::size_t limit) {
  const CapabilitySet capabilities = CapabilitySet::fromNames(namesOf(caller.capabilities));
  const std::string cloudDevice = facility()["cloud_device_id"].get<std::string>();
  Json events = Json::array();
  Json cursors = Json::object();
  std::vector<std::string> authors;
  bool more = false;

  std::vector<std::string> writers;
  {
    Statement rows = db_->prepare("SELECT DISTINCT device_id FROM cloud_events WHERE device_id <> ? ORDER BY device_id");
    rows.bind(1, caller.deviceId);
    while (rows.step()) writers.push_back(rows.text(0));
  }
  for (const std::string& writer : writers) {
    if (more) break;
    auto given = since.find(writer);
    Statement rows = db_->prepare(
        "SELECT device_seq, event_type, envelope FROM cloud_events WHERE device_id = ? AND device_seq > ? "
        "ORDER BY device_seq");
    rows.bindAll(writer, given == since.end() ? std::int64_t{0} : given->second);
    while (rows.step()) {
      const bool visible = visibleTo(rows.text(1), capabilities);
      // Stops only at a visible event that no longer fits, so "more" promises at least one further
      // event. With a limit of 2 and a writer whose events 2 and 4 are hidden, the page holds 1
      // and 3, the cursor ends at 4, and event 5 sets "more". The next pull, since 4, begins with
      // 5.
      if (visible && events.size() >= limit) {
        more = true;
        break;
      }
      // The cursor moves past what the caller may not hold too.
      cursors[writer] = rows.int64(0);
      if (!visible) continue;
      events.push_back(parseJson(rows.text(2)));
      // Rows come grouped by writer, so comparing with the last entry is enough to list each
      // author once.
      if (authors.empty() || authors.back() != writer) authors.push_back(writer);
    }
  }

  Json certificates = Json::object();
  for (const std::string& author : authors) {
    // The platform's events are signed with the "enrol-" key and not under a device certificate.
    if (author == cloudDevice) continue;
    std::string certificate = issuedTo(author).certificate;
    if (!certificate.empty()) certificates[author] = parseJson(certificate);
  }
  // The cursors say how far this page got for the caller; the watermarks say how far the log
  // itself reaches, hidden events included.
  return {{"events", events},
          {"cursors", cursors},
          {"watermarks", toObject(watermarks())},
          {"certificates", certificates},
          {"more", more}};
}

Json DevCloud::issueBlock(const DeviceRecord& caller, const Json& body) {
  const std::string* series = textMember(body, "series");
  if (series == nullptr || std::find(kSeries.begin(), kSeries.end(), *series) == kSeries.end()) {
    throw badRequest("The series is receipt, card, ticket, accession or admission.");
  }
  auto size = body.find("size");
  // The presence and type tests come first so that the number is read only from an integer. A text
  // or a fraction is refused in the same way as a size out of range.
  if (size == body.end() || !size->is_number_integer() || size->get<std::int64_t>() < 1 ||
      size->get<std::int64_t>() > kMaxBlockSize) {
    throw badRequest("The size is a whole number from 1 to 100000.");
  }
  const std::int64_t count = size->get<std::int64_t>();
  // Reading the next number and moving it on happen in one transaction, so two requests cannot be
  // given the same numbers. A first block of 100 receipts is 1 to 100 and leaves 101 as next; a
  // block of 50 for any device is then 101 to 150.
  return db_->transaction([&] {
    Statement next = db_->prepare("SELECT next_value FROM cloud_series WHERE series = ?");
    next.bind(1, *series);
    const std::int64_t start = next.step() ? next.int64(0) : 1;
    // Ends the read before the same table is written.
    next.reset();
    const std::int64_t end = start + count - 1;
    db_->prepare(
           "INSERT INTO cloud_series (series, next_value) VALUES (?, ?) "
           "ON CONFLICT (series) DO UPDATE SET next_value = excluded.next_value")
        .bindAll(*series, end + 1)
        .run();
    db_->prepare("INSERT INTO cloud_blocks (device_id, series, block_start, block_end, issued_at) VALUES (?, ?, ?, ?, ?)")
        .bindAll(caller.deviceId, *series, start, end, nowText())
        .run();
    return Json{{"block", {{"series", *series}, {"block_start", start}, {"block_end", end}, {"issued_by", "cloud"}}}};
  });
}

HttpResponse DevCloud::blobRoute(const HttpRequest& request, const std::string& deviceId, const std::string& sha256,
                                 const std::string& date) {
  // Called for its refusal alone; the record it returns is not needed.
  approvedCaller(deviceId);
  // Upper-case hex is refused, so the same bytes cannot be kept under two spellings of one name.
  const bool named = sha256.size() == 64 && std::all_of(sha256.begin(), sha256.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
  if (!named) throw badRequest("A blob is named by the lower-case hex SHA-256 of its bytes.");

  if (request.method() == http::verb::get) {
    Statement row = db_->prepare("SELECT media_type, content FROM cloud_blobs WHERE sha256 = ?");
    row.bind(1, sha256);
    if (!row.step()) throw Refusal{http::status::not_found, "not_found", "The platform holds no such blob."};
    // The content column holds base64, so it is decoded back to the uploaded bytes. The content
    // type sent with them is the one stored with the blob.
    Bytes bytes = B64::decode(row.textView(1));
    HttpResponse response(http::status::ok, 11);
    response.set(http::field::date, date);
    response.set(http::field::server, "morvanta-devcloud");
    response.set(http::field::content_type, row.text(0));
    response.body().assign(bytes.begin(), bytes.end());
    return response;
  }

  // Any method other than GET is taken as an upload. The size is tested before the hash, so an
  // oversized body is not hashed.
  const std::string& bytes = request.body();
  if (bytes.size() > kMaxBlob) {
    throw Refusal{http::status::payload_too_large, "blob_too_large", "A blob is at most 25 MiB."};
  }
  if (sha256Hex(std::string_view(bytes)) != sha256) {
    throw Refusal{http::status::bad_request, "blob_mismatch", "The bytes do not hash to the blob's name."};
  }
  auto type = request.find(http::field::content_type);
  const std::string mediaType = type == request.end() ? "application/octet-stream" : std::string(type->value());
  // Uploading the same bytes again is no error: the first upload answers 201, a repeat 200.
  const bool created = storeBlob(sha256, bytes, mediaType);
  return answer(created ? http::status::created : http::status::ok, {{"sha256", sha256}}, date);
}

// Does not check that the name matches the bytes; that is up to the caller, as blobRoute does. For
// a name already held nothing changes, so the first media type and time stay.
bool DevCloud::storeBlob(const std::string& sha256, std::string_view bytes, const std::string& mediaType) {
  db_->prepare(
         "INSERT INTO cloud_blobs (sha256, media_type, size, content, stored_at) VALUES (?, ?, ?, ?, ?) "
         "ON CONFLICT (sha256) DO NOTHING")
      .bindAll(sha256, mediaType, static_cast<std::int64_t>(bytes.size()),
               B64::encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())), nowText())
      .run();
  // Counts the insert just above, so no other write may come between the two.
  return db_->changes() > 0;
}

// ---- events the platform writes itself ----

Json DevCloud::authorEvent(const std::string& eventType, const std::string& aggregateType,
                           const std::string& aggregateId, Json payload, std::vector<std::string> blobRefs) {
  const Json fac = facility();
  const std::string cloudDevice = fac["cloud_device_id"].get<std::string>();
  // MAX gives one row even when the platform has written nothing. Its value is then null, which
  // becomes 0, so the first event is numbered 1.
  Statement last = db_->prepare("SELECT MAX(device_seq) FROM cloud_events WHERE device_id = ?");
  last.bind(1, cloudDevice);
  last.step();
  const std::int64_t seq = last.optInt64(0).value_or(0) + 1;
  last.reset();
  const std::string id = ids_.next();
  const std::string now = nowText();
  // Everything put into body is covered by the signature, so a member added later must be set
  // before the signing below. No transaction is opened here: when called through answerMessage,
  // the event belongs to the one pushEvents has open.
  Json body = Json::object();
  body["event_id"] = id;
  body["tenant_id"] = fac["tenant_id"];
  body["facility_id"] = fac["facility_id"];
  body["device_id"] = cloudDevice;
  body["device_seq"] = seq;
  body["event_type"] = eventType;
  body["schema_version"] = Upcasters::builtIn().latestVersion(eventType);
  body["aggregate_type"] = aggregateType;
  body["aggregate_id"] = aggregateId;
  body["payload"] = std::move(payload);
  body["blob_refs"] = std::move(blobRefs);
  body["causation_id"] = nullptr;
  body["correlation_id"] = nullptr;
  body["actor_user_id"] = "portal";
  body["actor_role"] = "admin";
  body["device_time"] = now;
  body["device_time_corrected"] = now;
  body["idempotency_key"] = id;
  // The server time, the signature and the origin tier go into a copy, which leaves the signed
  // body as it was.
  Json full = body;
  full["server_time"] = now;
  full["signature"] = EventEnvelope::sign(body, *enrolKey_);
  full["origin_tier"] = "cloud";
  EventEnvelope envelope = EventEnvelope::fromJson(full);
  storeEvent(envelope, now, cloudDevice);
  return envelope.toJson();
}

// Stands in for the platform's SMS sender: every message asked for is sent
// at once, one page, the template's body with the request's values filled in.
void DevCloud::answerMessage(const EventEnvelope& request) {
  const Json& p = request.payload();
  const std::string* code = textMember(p, "template_code");
  std::string body;
  // Reads the upserts oldest first and lets each match replace the last, so the newest version of
  // the template counts. With no code or no matching template the body stays empty, and the
  // message is still recorded as sent.
  Statement templates = db_->prepare(
      "SELECT envelope FROM cloud_events WHERE event_type = 'catalog.message_template_upserted' "
      "ORDER BY server_time, device_seq");
  while (templates.step()) {
    const Json upsert = parseJson(templates.text(0));
    const Json& t = upsert["payload"];
    const std::string* tc = textMember(t, "code");
    const std::string* tb = textMember(t, "body");
    if (code != nullptr && tc != nullptr && *tc == *code) body = tb != nullptr ? *tb : "";
  }
  if (auto values = p.find("values"); values != p.end() && values->is_object()) {
    for (const auto& [key, value] : values->items()) {
      if (!value.is_string()) continue;
      const std::string marker = "{" + key + "}";
      // The search goes on after the inserted text. A value that contains its own marker, such as
      // "{name}" for the key name, would otherwise be replaced without end. "Hi {name}" with the
      // value "Ada" becomes "Hi Ada".
      for (std::size_t at = body.find(marker); at != std::string::npos; at = body.find(marker, at + value.get<std::string>().size())) {
        body.replace(at, marker.size(), value.get<std::string>());
      }
    }
  }
  const std::string* messageId = textMember(p, "message_id");
  // A request without a message_id is answered under its aggregate id, so the answer can still be
  // matched to it.
  const std::string id = messageId != nullptr ? *messageId : request.aggregateId();
  authorEvent("communication.sent", "message", id,
              {{"message_id", id}, {"body", body}, {"pages", 1}, {"cost_kobo", 400}});
}

std::int64_t DevCloud::eventCount() {
  Statement count = db_->prepare("SELECT COUNT(*) FROM cloud_events");
  count.step();
  return count.int64(0);
}

}  // namespace morvanta::devcloud
