/*
 * Answers the LAN server's calls by passing them to the engine part in parts_ that holds the data,
 * and turns a part that is absent into a refusal, an empty result or an exception, depending on
 * the call. The role and epoch told to clients are plain copies that the host refreshes through
 * setRole; nothing here works them out. The two static factories build lookups over the peer
 * directory that fit the keyOf and capabilitiesOf slots of Parts. They capture the Database by
 * reference, so it must outlive any backend that carries them.
 */
#include "hub/hub_server_backend.h"

#include "sync/peer_directory.h"

namespace morvanta::inline hub {

void HubServerBackend::setRole(std::string role, std::int64_t hubEpoch) {
  role_ = std::move(role);
  epoch_ = hubEpoch;
}

HubServerBackend::KeyLookup HubServerBackend::trustedKeys(Database& db) {
  return [&db](const std::string& deviceId) -> std::optional<VerifyingKey> {
    try {
      std::optional<DeviceCertificate> kept = PeersTable::trustedCertificate(db, deviceId);
      // The certificate must itself name the device asked for; one filed under another id yields
      // no key, so a signature is not checked against a different device's key.
      if (!kept || kept->deviceId() != deviceId) return std::nullopt;
      return kept->deviceKey();
    } catch (const std::exception&) {  // what is kept is not a usable certificate
      return std::nullopt;
    }
  };
}

HubServerBackend::CapabilityLookup HubServerBackend::peerCapabilities(Database& db) {
  return [&db](const std::string& deviceId) -> std::optional<CapabilitySet> {
    std::optional<Peer> peer = PeersTable::find(db, deviceId);
    if (!peer) return std::nullopt;
    std::vector<std::string> names;
    const std::string list = peer->capabilities.value_or("");
    std::size_t start = 0;
    // Splits at commas and skips empty pieces: "a,,b" gives "a" and "b". An empty list makes one
    // pass that adds nothing, then start becomes 1 and the loop ends.
    while (start <= list.size()) {
      std::size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) names.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    try {
      // A throw here gives up the whole list, not just the one name; feedEvents then works with an
      // empty set.
      return CapabilitySet::fromNames(names);
    } catch (const std::exception&) {  // a name this build does not know
      return std::nullopt;
    }
  };
}

std::optional<VerifyingKey> HubServerBackend::keyOf(const std::string& deviceId) {
  return parts_.keyOf ? parts_.keyOf(deviceId) : std::nullopt;
}

PullResult HubServerBackend::feedEvents(const std::string& caller, int limit,
                                        const std::map<std::string, std::int64_t>& since) {
  if (parts_.feed == nullptr) throw ServerRefusal(404, "no_feed", "this device holds no facility log");
  CapabilitySet capabilities;
  // The authority's own ledger comes first, and the directory lookup is asked when the ledger has
  // no entry. A caller found in neither is still served, with an empty capability set.
  if (std::optional<AdmittedDevice> admitted = parts_.authority.ledger().device(caller)) {
    capabilities = admitted->capabilities;
  } else if (parts_.capabilitiesOf) {
    capabilities = parts_.capabilitiesOf(caller).value_or(CapabilitySet());
  }
  return parts_.feed->feed(since, caller, capabilities, limit);
}

PushResult HubServerBackend::acceptEvents(const std::vector<EventEnvelope>& envelopes, const std::string& caller) {
  if (parts_.feed == nullptr) throw ServerRefusal(404, "not_a_hub", "this device holds no facility log");
  return parts_.feed->accept(envelopes, caller);
}

std::optional<IssuedBlock> HubServerBackend::issueBlock(const std::string& caller, const std::string& series,
                                                        std::int64_t size) {
  if (parts_.numbers == nullptr) return std::nullopt;
  return parts_.numbers->subAllocate(series, size, "hub:" + parts_.deviceId, caller);
}

Json HubServerBackend::renewLease(const std::string& deviceId) { return parts_.authority.renewLease(deviceId); }

Json HubServerBackend::enrolWithVoucher(const Json& body) {
  auto append = [this](const NewEvent& event) {
    // Checked inside the callback, so it takes effect when the authority comes to record an
    // admission, not at the start of the call.
    if (!parts_.appendEnrolment) throw std::runtime_error("no log to record the admission in");
    parts_.appendEnrolment(event);
  };
  return parts_.authority.admitWithVoucher(body, append).answer;
}

bool HubServerBackend::hasBlob(const std::string& sha256) {
  return parts_.blobs != nullptr && parts_.blobs->has(sha256);
}

std::optional<ServedBlob> HubServerBackend::readBlob(const std::string& sha256) {
  // The name comes from the request path as sent, so its form is checked before it reaches the
  // store's read.
  if (parts_.blobs == nullptr || !BlobStore::isName(sha256)) return std::nullopt;
  std::optional<Bytes> bytes = parts_.blobs->read(sha256);
  if (!bytes) return std::nullopt;
  std::optional<BlobMeta> meta = parts_.blobs->meta(sha256);
  // The bytes can be held without metadata or with an empty media type; both are served under the
  // generic type.
  std::string type = meta && !meta->mediaType.empty() ? meta->mediaType : "application/octet-stream";
  return ServedBlob{std::move(*bytes), std::move(type)};
}

void HubServerBackend::receiveBlob(const std::string& sha256, const Bytes& bytes, const std::string& mediaType) {
  // A missing store and a store that turns the blob down end in the same exception, which the LAN
  // server answers with a bare 500.
  if (parts_.blobs == nullptr || !parts_.blobs->receive(sha256, bytes, mediaType, true)) {
    throw std::runtime_error("the blob was not stored");
  }
}

std::optional<Json> HubServerBackend::releaseManifest() const {
  return parts_.updater != nullptr ? parts_.updater->releaseManifest() : std::nullopt;
}

std::optional<std::filesystem::path> HubServerBackend::releaseFile(const std::string& fileName) const {
  return parts_.updater != nullptr ? parts_.updater->relayedFile(fileName) : std::nullopt;
}

}  // namespace morvanta::hub
