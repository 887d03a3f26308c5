#include "dev_cloud.h"

#include "answers.h"

#include <algorithm>
#include <cctype>
#include <boost/beast/http.hpp>
#include <sstream>

#include "clock/clock.h"
#include "cloud/http_date.h"
#include "cloud/request_signing.h"
#include "cloud/url_path.h"
#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "documents/documents.h"

namespace morvanta::devcloud {

namespace http = boost::beast::http;

namespace {

// Splits before decoding, so an encoded slash stays inside its segment. "/api/v1/devices/X" gives
// api, v1, devices, X. A trailing slash adds an empty last segment, which route counts when it
// matches lengths.
std::vector<std::string> segmentsOf(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 1;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    parts.push_back(percentDecoded(path.substr(at, slash - at)));
    at = slash + 1;
  }
  return parts;
}

// A missing header and an empty one both come back as an empty string, and authenticate relies on
// that to refuse either as unsigned.
std::string header(const HttpRequest& request, const char* name) {
  auto it = request.find(name);
  return it == request.end() ? std::string() : std::string(it->value());
}

// Takes the place of a device id in the first signed request, sent before the platform has given
// the device one.
constexpr const char* kEnrolling = "enrolling";

bool isKnownRole(const std::string& role) { return role == "hub" || role == "standby" || role == "station"; }

// Loads the signing key stored under kind, or makes one and adds it to kept. A new key is read
// back from the JSON just like an old one, so both take the same path. changed is set but never
// cleared here, so one flag can gather the result of several calls, and the caller must write the
// file when it ends up true.
SigningKey keyNamed(Json& kept, const char* kind, bool& changed) {
  if (!kept.contains(kind)) {
    std::string kid = std::string(kind) + "-" + B64::encode(randomBytes(6));
    SigningKey key = SigningKey::generate(kid);
    kept[kind] = {{"kid", kid}, {"seed", B64::encode(key.seedBytes())}};
    changed = true;
  }
  Bytes seed = B64::decode(kept[kind]["seed"].get<std::string>());
  return SigningKey::fromSeed(kept[kind]["kid"].get<std::string>(), seed);
}

// Runs at every start, so each statement must do nothing when its table exists. The CHECK on
// facility limits it to one row. devices.role and the document columns stay null until approval.
// The primary key on nonces is what detects a repeated request, and used_by marks a pairing code
// as spent.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS facility (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  tenant_id TEXT NOT NULL, facility_id TEXT NOT NULL, name TEXT NOT NULL, prefix TEXT NOT NULL,
  cloud_device_id TEXT NOT NULL, lan_domain TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS pairing_codes (
  code TEXT PRIMARY KEY, created_at TEXT NOT NULL, expires_at TEXT NOT NULL, used_by TEXT);
CREATE TABLE IF NOT EXISTS devices (
  device_id TEXT PRIMARY KEY, public_key TEXT NOT NULL, status TEXT NOT NULL, role TEXT,
  capabilities TEXT NOT NULL DEFAULT '', hostname TEXT NOT NULL DEFAULT '', os_build TEXT NOT NULL DEFAULT '',
  app_version TEXT NOT NULL DEFAULT '', fingerprint TEXT NOT NULL DEFAULT '{}', certificate TEXT, lease TEXT,
  hub_delegation TEXT, tls_cert_pem TEXT, tls_key_pem TEXT, enrolled_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS nonces (
  signer TEXT NOT NULL, nonce TEXT NOT NULL, seen_at INTEGER NOT NULL, PRIMARY KEY (signer, nonce));
CREATE TABLE IF NOT EXISTS commands (
  command_id TEXT PRIMARY KEY, device_id TEXT NOT NULL, type TEXT NOT NULL, payload TEXT NOT NULL,
  queued_at TEXT NOT NULL, acked_at TEXT, result TEXT, detail TEXT);
)";

}  // namespace

CapabilitySet everyCapability() {
  std::vector<std::string_view> every;
  for (Capability c : kAllCapabilities) every.push_back(nameOf(c));
  return CapabilitySet::fromNames(every);
}

// Undoes the comma join in approve. "a,,b" gives a and b, and an empty string gives an empty list
// instead of one empty name. A capability name must therefore never contain a comma.
std::vector<std::string> namesOf(const std::string& joined) {
  std::vector<std::string> names;
  std::stringstream list(joined);
  for (std::string name; std::getline(list, name, ',');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// Members are initialised in the order they are declared, so folder_ has to be declared before
// authority_. The comma expression creates the folder first, because the authority loads or writes
// its files there.
DevCloud::DevCloud(std::filesystem::path dataFolder, Now now)
    : folder_(std::move(dataFolder)),
      now_(now ? std::move(now) : Now([] { return SystemClock().deviceNow(); })),
      authority_((std::filesystem::create_directories(folder_), CertificateAuthority::loadOrCreate(folder_))) {
  // Replaces the whole mode, leaving access to the owner only: the folder holds signing seeds, the
  // database key and the database itself.
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);

  const auto keysFile = folder_ / "platform-keys.json";
  Json kept = std::filesystem::exists(keysFile) ? parseJson(readFile(keysFile)) : Json::object();
  bool changed = false;
  enrolKey_ = std::make_unique<SigningKey>(keyNamed(kept, "enrol", changed));
  leaseKey_ = std::make_unique<SigningKey>(keyNamed(kept, "lease", changed));
  releaseKey_ = std::make_unique<SigningKey>(keyNamed(kept, "release", changed));
  // Written only when a key was added. Losing this file would give the platform new keys, and
  // documents signed with the old ones would no longer match the key directory.
  if (changed) writePrivateFile(keysFile, kept.dump(2));

  const auto keyFile = folder_ / "devcloud.db.key";
  // Made once and then reused, since a database encrypted with one key cannot be opened with
  // another.
  if (!std::filesystem::exists(keyFile)) writePrivateFile(keyFile, B64::encode(randomBytes(32)));
  db_ = Database::open(folder_ / "devcloud.db", B64::decode(readFile(keyFile)));
  // Set before the switch to WAL, so that the switch also waits up to five seconds for a lock
  // instead of failing at once.
  db_->exec("PRAGMA busy_timeout = 5000");
  db_->exec("PRAGMA journal_mode = WAL");
  db_->exec(kSchema);
  createDataTables();
  Statement has = db_->prepare("SELECT COUNT(*) FROM facility");
  has.step();
  // Only an empty database is given a facility, which keeps the tenant, facility and cloud device
  // ids the same across restarts. The values are positional and must follow the column order in
  // kSchema.
  if (has.int64(0) == 0) {
    db_->prepare("INSERT INTO facility VALUES (1, ?, ?, ?, ?, ?, ?)")
        .bindAll(ids_.next(), ids_.next(), std::string("Morvanta Demo Hospital"), std::string("MDH"), ids_.next(),
                 std::string("devcloud.test"))
        .run();
  }
}

DevCloud::~DevCloud() = default;

std::string DevCloud::nowText() const { return formatTime(now_()); }

// Publishes the public half of each signing key under its kid, so a signature can be matched to
// the key that made it.
Json DevCloud::keyDirectory() const {
  Json keys = Json::array();
  for (const SigningKey* key : {enrolKey_.get(), leaseKey_.get(), releaseKey_.get()}) {
    keys.push_back({{"kid", key->keyId()}, {"public_key", key->verifyingKey().publicKeyBase64()}});
  }
  return {{"keys", keys}};
}

// Reads the single row that the constructor guarantees, so the result of step needs no check.
Json DevCloud::facility() {
  Statement row =
      db_->prepare("SELECT tenant_id, facility_id, name, prefix, cloud_device_id FROM facility WHERE id = 1");
  row.step();
  return {{"tenant_id", row.text(0)},
          {"facility_id", row.text(1)},
          {"name", row.text(2)},
          {"prefix", row.text(3)},
          {"cloud_device_id", row.text(4)}};
}

IssuedCertificate DevCloud::serverCertificate() const {
  return authority_.issue({"Morvanta devcloud", {"localhost"}, {"127.0.0.1"}, true, false, std::chrono::hours(24 * 30)});
}

// ---- administration ----

namespace {

// Crockford's alphabet: no I, L, O or U to misread.
constexpr char kCodeAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// Split as 3 + 4 + 4 by makePairingCode, so a change here also means changing the substr calls
// there.
constexpr std::size_t kCodeLength = 11;

// As typed: blanks and dashes anywhere, any case.
std::string canonicalPairingCode(const std::string& typed) {
  // Gives the form stored in pairing_codes, which has no dashes: "vtl-3mwr 26pc" becomes
  // "VTL3MWR26PC".
  std::string code;
  for (char c : typed) {
    if (c == '-' || c == ' ' || c == '\t') continue;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII input.
    code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return code;
}

}  // namespace

std::string DevCloud::makePairingCode() {
  std::string code;
  // 256 is a multiple of 32, so the remainder favours no character. A byte of 75 leaves 11, which
  // picks 'B'.
  for (std::uint8_t b : randomBytes(kCodeLength)) code.push_back(kCodeAlphabet[b % 32]);
  db_->prepare("INSERT INTO pairing_codes (code, created_at, expires_at) VALUES (?, ?, ?)")
      .bindAll(code, nowText(), formatTime(now_() + kPairingCodeLifetime))
      .run();
  // Shown as the enrolment screen's hint shows one: "VTL-3MWR-26PC".
  return code.substr(0, 3) + "-" + code.substr(3, 4) + "-" + code.substr(7);
}

// Oldest enrolment first, with device_id breaking ties so that the order is stable. The selected
// columns must stay in the field order of DeviceRecord, here and in findDevice.
std::vector<DeviceRecord> DevCloud::devices() {
  std::vector<DeviceRecord> out;
  Statement rows = db_->prepare(
      "SELECT device_id, public_key, status, role, capabilities, hostname, enrolled_at FROM devices "
      "ORDER BY enrolled_at, device_id");
  while (rows.step()) {
    out.push_back({rows.text(0), rows.text(1), rows.text(2), rows.optText(3), rows.text(4), rows.text(5),
                   rows.text(6)});
  }
  return out;
}

std::optional<DeviceRecord> DevCloud::findDevice(const std::string& deviceId) {
  Statement row = db_->prepare(
      "SELECT device_id, public_key, status, role, capabilities, hostname, enrolled_at FROM devices "
      "WHERE device_id = ?");
  row.bind(1, deviceId);
  if (!row.step()) return std::nullopt;
  return DeviceRecord{row.text(0), row.text(1), row.text(2), row.optText(3), row.text(4), row.text(5), row.text(6)};
}

void DevCloud::requireDevice(const std::string& deviceId) {
  if (!findDevice(deviceId)) throw ArgumentError("no device " + deviceId);
}

// Saves the decision and issues the documents in one transaction, so a device is not left approved
// without them if signing fails. In demo mode enrol calls this from inside its own transaction, so
// the calls nest. Approving a device again replaces its role and capabilities and issues a new
// lease.
void DevCloud::approve(const std::string& deviceId, const std::string& role, const CapabilitySet& capabilities) {
  if (!isKnownRole(role)) throw ArgumentError("a role is hub, standby or station");
  requireDevice(deviceId);
  std::string names;
  for (const std::string& name : capabilities.names()) names += (names.empty() ? "" : ",") + name;
  db_->transaction([&] {
    db_->prepare("UPDATE devices SET status = 'approved', role = ?, capabilities = ? WHERE device_id = ?")
        .bindAll(role, names, deviceId)
        .run();
    // The device is read again because newLease and newDelegation need the role and capabilities
    // just written.
    issueApproval(*findDevice(deviceId));
    // In the demo every approved device is an attendance point, so the
    // kiosk can be tried on whichever machine was enrolled.
    if (demo_) {
      // The list is built after the update, so it includes the device being approved.
      Json points = Json::array();
      Statement approved = db_->prepare("SELECT device_id FROM devices WHERE status = 'approved' ORDER BY device_id");
      while (approved.step()) points.push_back(approved.text(0));
      approved.reset();
      authorEvent("catalog.attendance_points_set", "catalog", "attendance_points", {{"device_ids", points}});
    }
  });
}

// Approval is not accepted here, because an approved device must also hold documents, and approve
// is what issues them. Documents already issued stay in the row.
void DevCloud::setStatus(const std::string& deviceId, const std::string& status) {
  static const std::vector<std::string> kStatuses = {"rejected", "suspended", "blocked", "retired"};
  if (std::find(kStatuses.begin(), kStatuses.end(), status) == kStatuses.end()) {
    throw ArgumentError("a status is rejected, suspended, blocked or retired");
  }
  requireDevice(deviceId);
  db_->prepare("UPDATE devices SET status = ? WHERE device_id = ?").bindAll(status, deviceId).run();
}

// Only stores the command. The device receives it from status, on each poll, until it is
// acknowledged.
std::string DevCloud::queueCommand(const std::string& deviceId, const std::string& type, Json payload) {
  if (type != "wipe" && type != "purge_slices" && type != "rotate_lease") {
    throw ArgumentError("a command is wipe, purge_slices or rotate_lease");
  }
  if (!payload.is_object()) throw ArgumentError("a command's payload is an object");
  requireDevice(deviceId);
  std::string id = ids_.next();
  db_->prepare("INSERT INTO commands (command_id, device_id, type, payload, queued_at) VALUES (?, ?, ?, ?, ?)")
      .bindAll(id, deviceId, type, dumpJson(payload), nowText())
      .run();
  return id;
}

std::vector<CommandRecord> DevCloud::commands(const std::string& deviceId) {
  std::vector<CommandRecord> out;
  Statement rows = db_->prepare(
      "SELECT command_id, device_id, type, payload, acked_at, result, detail FROM commands WHERE device_id = ? "
      "ORDER BY command_id");
  rows.bind(1, deviceId);
  while (rows.step()) {
    out.push_back({rows.text(0), rows.text(1), rows.text(2), parseJson(rows.text(3)), rows.optText(4),
                   rows.optText(5), rows.optText(6)});
  }
  return out;
}

// ---- documents ----

DevCloud::IssuedDocuments DevCloud::issuedTo(const std::string& deviceId) {
  // Null columns and an unknown device both read as empty strings, which callers test with
  // empty().
  Statement row = db_->prepare(
      "SELECT certificate, lease, hub_delegation, tls_cert_pem, tls_key_pem FROM devices WHERE device_id = ?");
  row.bind(1, deviceId);
  if (!row.step()) return {};
  const auto textOf = [&](int column) { return row.optText(column).value_or(""); };
  return {textOf(0), textOf(1), textOf(2), textOf(3), textOf(4)};
}

// Each lease carries a fresh random secret, so two leases for the same device differ even when
// nothing else has changed. The hash comes from the stored capability names, the same ones status
// reports beside it. Nothing is saved here; the caller has to store the result.
Json DevCloud::newLease(const DeviceRecord& device) {
  Json fac = facility();
  const std::vector<std::string> names = namesOf(device.capabilities);
  const Instant now = now_();
  return leaseKey_->signDocument({{"type", "lease"},
                                  {"issuer", "cloud"},
                                  {"device_id", device.deviceId},
                                  {"facility_id", fac["facility_id"]},
                                  {"capability_hash", CapabilitySet::fromNames(names).hash()},
                                  {"secret", B64::encode(randomBytes(32))},
                                  {"issued_at", formatTime(now)},
                                  {"expires_at", formatTime(now + kLeaseLifetime)}});
}

std::optional<Json> DevCloud::newDelegation(const DeviceRecord& device) {
  // An unset role compares unequal to both names and also returns here, so the role dereferenced
  // below has a value.
  if (device.role != "hub" && device.role != "standby") return std::nullopt;
  const Instant now = now_();
  return enrolKey_->signDocument({{"type", "hub_delegation"},
                                  {"facility_id", facility()["facility_id"]},
                                  {"role", *device.role},
                                  {"hub_device_id", device.deviceId},
                                  {"hub_public_key", device.publicKey},
                                  {"issued_at", formatTime(now)},
                                  {"expires_at", formatTime(now + kDelegationLifetime)}});
}

// Expects a record read after its role was saved. The device certificate and the TLS pair are made
// once and then kept, while the lease and delegation are new on every call. A device that is no
// longer a hub or standby has its delegation set to null.
void DevCloud::issueApproval(const DeviceRecord& device) {
  Json fac = facility();
  const Instant now = now_();
  const IssuedDocuments held = issuedTo(device.deviceId);
  std::string certificate = held.certificate;
  if (certificate.empty()) {
    certificate = dumpJson(enrolKey_->signDocument({{"type", "device_certificate"},
                                                    {"issuer", "cloud"},
                                                    {"device_id", device.deviceId},
                                                    {"tenant_id", fac["tenant_id"]},
                                                    {"facility_id", fac["facility_id"]},
                                                    {"public_key", device.publicKey},
                                                    {"issued_at", formatTime(now)},
                                                    {"expires_at", formatTime(now + kCertificateLifetime)}}));
  }
  std::string tlsCert = held.tlsCertPem;
  std::string tlsKey = held.tlsKeyPem;
  if (tlsCert.empty()) {
    std::string host = device.deviceId;
    // Host names are conventionally lower case. With the seeded domain, device "01AB" gets
    // "01ab.lan.devcloud.test".
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    Statement domain = db_->prepare("SELECT lan_domain FROM facility WHERE id = 1");
    domain.step();
    IssuedCertificate issued = authority_.issue({device.deviceId, {host + ".lan." + domain.text(0)}, {}, true, true});
    tlsCert = issued.certPem;
    tlsKey = issued.keyPem;
  }
  std::optional<Json> delegation = newDelegation(device);
  db_->prepare(
         "UPDATE devices SET certificate = ?, lease = ?, hub_delegation = ?, tls_cert_pem = ?, tls_key_pem = ? "
         "WHERE device_id = ?")
      .bindAll(certificate, dumpJson(newLease(device)),
               delegation ? std::optional<std::string>(dumpJson(*delegation)) : std::nullopt, tlsCert, tlsKey,
               device.deviceId)
      .run();
}

// ---- requests ----

HttpResponse DevCloud::handle(const HttpRequest& request) {
  // Taken once before routing, so the body and the Date header of an error answer agree on the
  // time. A device refused for a stale timestamp can compare its clock with server_time.
  const Instant now = now_();
  try {
    return route(request);
  } catch (const Refusal& refusal) {
    return answer(refusal.status,
                  {{"error", refusal.error}, {"message", refusal.message}, {"server_time", formatTime(now)}},
                  formatHttpDate(now));
  } catch (const std::exception& e) {
    return answer(http::status::internal_server_error,
                  {{"error", "internal"}, {"message", e.what()}, {"server_time", formatTime(now)}},
                  formatHttpDate(now));
  }
}

HttpResponse DevCloud::route(const HttpRequest& request) {
  const std::string target(request.target());
  // The query is cut off, so endpoints are matched, and signatures checked, on the path alone.
  const std::string path = target.substr(0, target.find('?'));
  const std::vector<std::string> parts = segmentsOf(path);
  const std::string date = formatHttpDate(now_());
  const http::verb method = request.method();
  const Refusal notFound{http::status::not_found, "not_found", "There is no such endpoint."};

  if (path == "/.well-known/morvanta-keys.json") {
    if (method != http::verb::get) throw notFound;
    return answer(http::status::ok, keyDirectory(), date);
  }
  // The body is parsed before authentication because it holds the public key that the signature is
  // checked with. Another method on this path falls through and ends as not found.
  if (path == "/api/v1/enrol" && method == http::verb::post) {
    Json body = parseBody(request);
    authenticate(request, path, kEnrolling, &body);
    return answer(http::status::ok, enrol(body), date);
  }
  // An empty result means that the path was not a release endpoint, and matching goes on below.
  if (std::optional<HttpResponse> release = routeRelease(request, path)) return std::move(*release);
  // /api/v1/devices/{id}/...
  if (parts.size() < 4 || parts[0] != "api" || parts[1] != "v1" || parts[2] != "devices") throw notFound;
  const std::string& deviceId = parts[3];
  const std::vector<std::string> rest(parts.begin() + 4, parts.end());
  // Matches the method and the segments after the device id; "*" accepts any one segment. For POST
  // .../commands/C1/ack the pattern {"commands", "*", "ack"} matches, and rest[1] is then "C1".
  auto is = [&](http::verb m, std::initializer_list<const char*> tail) {
    if (method != m || rest.size() != tail.size()) return false;
    std::size_t i = 0;
    for (const char* t : tail) {
      if (*t != '*' && rest[i] != t) return false;
      ++i;
    }
    return true;
  };
  const bool blob = is(http::verb::get, {"blobs", "*"}) || is(http::verb::put, {"blobs", "*"});
  if (blob) {
    // Handled before parseBody, so a blob's content is not read as JSON.
    authenticate(request, path, deviceId, nullptr);
    return blobRoute(request, deviceId, rest[1], date);
  }
  const bool data = is(http::verb::get, {"events"}) || is(http::verb::post, {"events"}) ||
                    is(http::verb::post, {"number-blocks"});
  const bool known = data || is(http::verb::get, {"status"}) || is(http::verb::post, {"lease", "renew"}) ||
                     is(http::verb::post, {"commands", "*", "ack"}) || is(http::verb::get, {"bootstrap"});
  if (!known) throw notFound;
  Json body = parseBody(request);
  // Proves who is calling, not that the device is approved. A pending device must get through to
  // poll its status, so renew and bootstrap check for approval themselves.
  authenticate(request, path, deviceId, nullptr);

  if (data) return answer(http::status::ok, dataRoute(request, deviceId, rest[0], body), date);
  if (is(http::verb::get, {"status"})) return answer(http::status::ok, status(deviceId), date);
  if (is(http::verb::post, {"lease", "renew"})) return answer(http::status::ok, renew(deviceId), date);
  if (is(http::verb::post, {"commands", "*", "ack"})) {
    acknowledge(deviceId, rest[1], body);
    return answer(http::status::no_content, nullptr, date);
  }
  // bootstrap
  if (findDevice(deviceId)->status != "approved") {
    throw Refusal{http::status::forbidden, "not_approved", "This device is not approved."};
  }
  return answer(http::status::ok, {{"facility", facility()}}, date);
}

void DevCloud::authenticate(const HttpRequest& request, const std::string& path, const std::string& pathDevice,
                            const Json* enrolBody) {
  const auto refuse = [](const char* error, const char* message) {
    return Refusal{http::status::unauthorized, error, message};
  };
  const std::string device = header(request, RequestSigning::kDeviceHeader);
  const std::string timestamp = header(request, RequestSigning::kTimestampHeader);
  const std::string nonce = header(request, RequestSigning::kNonceHeader);
  const std::string signature = header(request, RequestSigning::kSignatureHeader);
  if (device.empty() || timestamp.empty() || nonce.empty() || signature.empty()) {
    throw refuse("unsigned", "The request is not signed.");
  }
  const Instant now = now_();
  try {
    Instant sent = parseTime(timestamp);
    // Thrown as a FormatError so that an unreadable time and one outside the window get the same
    // refusal. A time exactly on either edge passes.
    if (sent < now - kRequestWindow || sent > now + kRequestWindow) throw FormatError("stale");
  } catch (const FormatError&) {
    throw refuse("stale_request", "The request's time is too far from the platform's. Check the device's clock.");
  }
  // Ties the signer to the path, so one device cannot act on another's endpoints with its own
  // valid signature. While enrolling, the header must hold kEnrolling.
  if (device != pathDevice) {
    throw Refusal{http::status::forbidden, "wrong_device", "The request names another device."};
  }

  std::string publicKey;
  // An enrolling device is not in the table yet, so it proves that it holds the private half of
  // the key it sends. All later requests are checked against the key stored at enrolment.
  if (enrolBody != nullptr) {
    const std::string* key = textMember(*enrolBody, "public_key");
    if (key == nullptr) throw Refusal{http::status::bad_request, "bad_request", "The request has no public key."};
    publicKey = *key;
  } else {
    std::optional<DeviceRecord> known = findDevice(device);
    if (!known) throw refuse("unknown_device", "The platform does not know this device.");
    publicKey = known->publicKey;
  }
  // Starts with an empty key. If decoding throws, it stays empty and the length check below
  // refuses it, so bad text and a wrong length get one answer.
  VerifyingKey key("request", Bytes());
  try {
    key = VerifyingKey::fromBase64(device, publicKey);
  } catch (const FormatError&) {
  }
  if (key.publicKey().size() != 32) {
    throw Refusal{http::status::bad_request, "bad_request", "The public key is not an Ed25519 key."};
  }
  // Uses the path as sent, before percent-decoding, so the device must sign the encoded form.
  const std::string text = RequestSigning::stringToSign(std::string(request.method_string()), path, timestamp, nonce,
                                                        request.body());
  if (!RequestSigning::verify(key, text, signature)) {
    throw refuse("bad_signature", "The request's signature does not verify.");
  }

  // A nonce is remembered for as long as its timestamp could pass.
  const std::string signer = enrolBody != nullptr ? std::string(kEnrolling) + ":" + publicKey : device;
  const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Twice the window is needed because a timestamp may lie ahead. With a five-minute window, a
  // request stamped 12:05 and seen at 12:00 would still pass until 12:10. The count is compared
  // with seconds, so kRequestWindow must be a duration in seconds.
  db_->prepare("DELETE FROM nonces WHERE seen_at < ?").bind(1, nowSeconds - 2 * kRequestWindow.count()).run();
  try {
    // Comes after the signature check, so only a verified request uses up a nonce. The insert
    // itself is the test: the primary key rejects a duplicate, with no gap between looking and
    // storing.
    db_->prepare("INSERT INTO nonces (signer, nonce, seen_at) VALUES (?, ?, ?)")
        .bindAll(signer, nonce, static_cast<std::int64_t>(nowSeconds))
        .run();
  } catch (const ConstraintError&) {
    throw refuse("replayed_nonce", "The request was seen before.");
  }
}

Json DevCloud::enrol(const Json& body) {
  const std::string* code = textMember(body, "pairing_code");
  if (code == nullptr) throw Refusal{http::status::bad_request, "bad_request", "The request has no pairing code."};
  const std::string id = ids_.next();
  const auto member = [&](const char* name) {
    const std::string* value = textMember(body, name);
    return value != nullptr ? *value : std::string();
  };
  auto fingerprint = body.find("fingerprint");
  // Spending the code and adding the device succeed or fail together, so a failure does not use up
  // the code.
  db_->transaction([&] {
    // Demo mode checks the code too; it only approves on its own.
    const std::string typed = canonicalPairingCode(*code);
    Statement found = db_->prepare("SELECT expires_at, used_by FROM pairing_codes WHERE code = ?");
    found.bind(1, typed);
    // Unknown, used and expired codes get the same answer. A code is already expired at the exact
    // moment of expires_at.
    if (!found.step() || !found.isNull(1) || parseTime(found.text(0)) <= now_()) {
      throw Refusal{http::status::forbidden, "bad_pairing_code",
                    "The pairing code is not valid. Ask the administrator for a new one."};
    }
    db_->prepare("UPDATE pairing_codes SET used_by = ? WHERE code = ?").bindAll(id, typed).run();
    db_->prepare(
           "INSERT INTO devices (device_id, public_key, status, hostname, os_build, app_version, fingerprint, "
           "enrolled_at) VALUES (?, ?, 'pending', ?, ?, ?, ?, ?)")
        .bindAll(id, member("public_key"), member("hostname"), member("os_build"), member("app_version"),
                 fingerprint != body.end() && fingerprint->is_object() ? dumpJson(*fingerprint) : std::string("{}"),
                 nowText())
        .run();
    if (demo_) {
      // The new device has no role yet, so it does not count itself. The first one enrolled
      // becomes the hub and later ones become stations.
      Statement hubs = db_->prepare("SELECT COUNT(*) FROM devices WHERE role = 'hub'");
      hubs.step();
      approve(id, hubs.int64(0) == 0 ? "hub" : "station", everyCapability());
    }
  });
  return {{"device_id", id}, {"status", demo_ ? "approved" : "pending"}, {"poll_after_seconds", 15}};
}

Json DevCloud::status(const std::string& deviceId) {
  // Requires a device that exists, which authenticate has already established for this id.
  DeviceRecord device = *findDevice(deviceId);
  Json out = {{"status", device.status}};
  if (device.status == "approved") {
    // A lease that has run out is replaced, so that a device back from a
    // long absence can be approved again.
    IssuedDocuments issued = issuedTo(deviceId);
    if (!Lease(parseJson(issued.lease)).isCurrent(now_())) {
      // Renews through issueApproval, so the certificate and TLS pair stay the same. The documents
      // must then be read again, or the answer would carry the expired lease.
      issueApproval(device);
      issued = issuedTo(deviceId);
    }
    const std::vector<std::string> names = namesOf(device.capabilities);
    out["role"] = device.role.value_or("station");
    out["certificate"] = parseJson(issued.certificate);
    out["capability_set"] = names;
    out["capability_hash"] = CapabilitySet::fromNames(names).hash();
    out["lease"] = parseJson(issued.lease);
    if (!issued.hubDelegation.empty()) out["hub_delegation"] = parseJson(issued.hubDelegation);
    out["tls"] = {{"ca_root_pem", authority_.rootPem()},
                  {"cert_pem", issued.tlsCertPem},
                  {"key_pem", issued.tlsKeyPem}};
  }
  Json commands = Json::array();
  // Commands are listed whatever the device's status, so a blocked or retired device can still
  // receive a wipe.
  for (const CommandRecord& command : this->commands(deviceId)) {
    if (!command.ackedAt) {
      commands.push_back({{"command_id", command.commandId}, {"type", command.type}, {"payload", command.payload}});
    }
  }
  out["commands"] = commands;
  // Seconds until the next poll: 15 while a decision may be pending, 15 minutes once approved.
  out["poll_after_seconds"] = device.status == "approved" ? 900 : 15;
  return out;
}

// Replaces the lease even if the current one is still valid, and the delegation with it, but
// leaves the certificates alone. The same documents are stored and returned, so a later status
// call agrees with this answer.
Json DevCloud::renew(const std::string& deviceId) {
  DeviceRecord device = *findDevice(deviceId);
  if (device.status != "approved") {
    throw Refusal{http::status::forbidden, "not_approved", "This device is not approved."};
  }
  Json lease = newLease(device);
  std::optional<Json> delegation = newDelegation(device);
  db_->prepare("UPDATE devices SET lease = ?, hub_delegation = ? WHERE device_id = ?")
      .bindAll(dumpJson(lease), delegation ? std::optional<std::string>(dumpJson(*delegation)) : std::nullopt,
               deviceId)
      .run();
  Json out = {{"lease", lease}};
  if (delegation) out["hub_delegation"] = *delegation;
  return out;
}

void DevCloud::acknowledge(const std::string& deviceId, const std::string& commandId, const Json& body) {
  const std::string* result = textMember(body, "result");
  if (result == nullptr || (*result != "done" && *result != "failed")) {
    throw Refusal{http::status::bad_request, "bad_request", "The result is done or failed."};
  }
  const std::string* detail = textMember(body, "detail");
  // Matching on both ids keeps a device from acknowledging another's command. A repeated
  // acknowledgement succeeds and overwrites the earlier time and result.
  db_->prepare("UPDATE commands SET acked_at = ?, result = ?, detail = ? WHERE command_id = ? AND device_id = ?")
      .bindAll(nowText(), *result, detail ? std::optional<std::string>(*detail) : std::nullopt, commandId, deviceId)
      .run();
  // Must directly follow the update, since changes() reports on the latest statement that modified
  // rows.
  if (db_->changes() == 0) {
    throw Refusal{http::status::not_found, "unknown_command", "The platform sent no such command to this device."};
  }
}

DevCloudServer::DevCloudServer(boost::asio::any_io_executor executor, DevCloud& cloud, std::uint16_t port)
    : server_(executor,
              [&cloud] {
                // A new certificate is issued each time a server is constructed. Both lambdas
                // refer to cloud without owning it, so it must outlive the server.
                IssuedCertificate own = cloud.serverCertificate();
                return serverTls(own.certPem, own.keyPem);
              }(),
              port, [&cloud](HttpRequest request) -> Task<HttpResponse> { co_return cloud.handle(request); }) {
  // Done in the body because server_ has to be constructed first.
  cloud.setOrigin(origin());
}

}  // namespace morvanta::devcloud
