#pragma once

#include "crypto/signing.h"
#include "events/event_envelope.h"

namespace morvanta::inline sync {

// Whether the event's signature verifies with the key. A signature that
// cannot even be checked (not 64 bytes, a double in the payload) was not made
// by that key either: false, never an error.
bool signedWith(const EventEnvelope& event, const VerifyingKey& key);

}  // namespace morvanta::sync
