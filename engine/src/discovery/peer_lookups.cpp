#include "discovery/peer_lookups.h"

#include "sync/peer_directory.h"

namespace morvanta {

Beacon::KeyLookup peerKeyLookup(std::function<Database*()> db) {
  return [db = std::move(db)](std::string deviceId) -> Task<std::optional<VerifyingKey>> {
    Database* open = db();
    if (open == nullptr) co_return std::nullopt;
    co_return PeersTable::deviceKey(*open, deviceId);
  };
}

Beacon::HubApproval peerHubApproval(std::function<Database*()> db) {
  return [db = std::move(db)](const std::string& deviceId) {
    Database* open = db();
    return open != nullptr && PeersTable::approvedAsHub(*open, deviceId);
  };
}

}  // namespace morvanta
