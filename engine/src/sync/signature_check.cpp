/*
 * Turns the argument and format errors of a verification into false; any other exception still
 * reaches the caller.
 */
#include "sync/signature_check.h"

#include "core/errors.h"

namespace morvanta::inline sync {

bool signedWith(const EventEnvelope& event, const VerifyingKey& key) {
  try {
    return event.verify(key);
  } catch (const ArgumentError&) {
    return false;
  } catch (const FormatError&) {
    return false;
  }
}

}  // namespace morvanta::sync
