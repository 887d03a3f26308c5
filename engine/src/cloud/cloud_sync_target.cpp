/*
 * Lets the sync pass use the cloud client: each operation forwards to the client through guarded,
 * which restates the client's two error types as tier errors. Anything else, such as a TypeError
 * for a malformed answer, passes through unchanged.
 */
#include "cloud/cloud_sync_target.h"

namespace morvanta {
namespace {

// The cloud tier's guard over one client call.
template <class T>
Task<T> guarded(Task<T> call) {
  // The await has to sit inside the try, because a coroutine's exception surfaces where it is
  // awaited.
  try {
    co_return co_await std::move(call);
  } catch (const CloudUnreachable& e) {
    throw TierUnreachable(SyncTier::cloud, e.what());
  } catch (const CloudError& e) {
    throw TierRefused(SyncTier::cloud, e.error(), e.message());
  }
}

}  // namespace

CloudSyncTarget::CloudSyncTarget(HttpCloudClient& client, const DeviceIdentity& identity, std::string deviceId)
    : client_(client), identity_(identity), deviceId_(std::move(deviceId)) {}

Task<PullResult> CloudSyncTarget::pull(std::map<std::string, std::int64_t> watermarks) {
  co_return co_await guarded(client_.pullEvents(identity_, deviceId_, std::move(watermarks)));
}

Task<PushResult> CloudSyncTarget::push(std::vector<EventEnvelope> events) {
  co_return co_await guarded(client_.pushEvents(identity_, deviceId_, std::move(events)));
}

Task<std::optional<BlobBytes>> CloudSyncTarget::getBlob(std::string sha256) {
  co_return co_await guarded(client_.getBlob(identity_, deviceId_, std::move(sha256)));
}

Task<bool> CloudSyncTarget::putBlob(std::string sha256, Bytes bytes, std::string mediaType) {
  co_return co_await guarded(client_.putBlob(identity_, deviceId_, std::move(sha256), std::move(bytes),
                                             std::move(mediaType)));
}

// The client returns a plain block, so the optional is filled whenever this returns; a refusal
// arrives as TierRefused, not as none.
Task<std::optional<IssuedBlock>> CloudSyncTarget::requestBlock(std::string series, std::int64_t size) {
  co_return co_await guarded(client_.requestNumberBlock(identity_, deviceId_, std::move(series), size));
}

}  // namespace morvanta
