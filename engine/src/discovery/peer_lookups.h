#pragma once

#include <functional>

#include "db/database.h"
#include "discovery/beacon.h"

namespace morvanta {

// The beacon's look-ups over the peer directory, in whichever database `db`
// gives at the time of asking; while it gives none (the engine closed),
// nobody is known and nobody may be hub.
Beacon::KeyLookup peerKeyLookup(std::function<Database*()> db);
Beacon::HubApproval peerHubApproval(std::function<Database*()> db);

}  // namespace morvanta
