/*
 * Gives tiers and outcomes the fixed texts that the sync log stores, and builds the messages of
 * the two tier exceptions.
 */
#include "sync/sync_target.h"

namespace morvanta::inline sync {

std::string_view tierName(SyncTier tier) {
  switch (tier) {
    case SyncTier::hub:
      return "hub";
    case SyncTier::cloud:
      return "cloud";
    case SyncTier::peer:
      return "peer";
  }
  // Reached only by a value outside the enum's names; the return keeps every path defined.
  return "peer";
}

std::string_view outcomeName(SyncOutcome outcome) {
  switch (outcome) {
    case SyncOutcome::success:
      return "success";
    case SyncOutcome::partial:
      return "partial";
    case SyncOutcome::failed:
      return "failed";
    case SyncOutcome::skippedOffline:
      return "skipped_offline";
  }
  return "failed";
}

// The base class is built first, so its text copies the cause before the member takes it by move.
TierUnreachable::TierUnreachable(SyncTier tier, std::string cause)
    : std::runtime_error("TierUnreachable(" + std::string(tierName(tier)) + ": " + cause + ")"),
      tier_(tier),
      cause_(std::move(cause)) {}

TierRefused::TierRefused(SyncTier tier, std::string error, std::string message)
    : std::runtime_error("TierRefused(" + std::string(tierName(tier)) + ": " + error + " " + message + ")"),
      tier_(tier),
      error_(std::move(error)),
      message_(std::move(message)) {}

}  // namespace morvanta::sync
