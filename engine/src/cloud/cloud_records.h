#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "documents/documents.h"
#include "sync/issued_block.h"
#include "sync/sync_target.h"

namespace morvanta {

// The facility as the platform describes it; the host reads "prefix" and
// "cloud_device_id" of "facility".
struct Bootstrap {
  Json answer;
  // TypeError unless "facility" is a JSON object.
  static Bootstrap fromJson(Json answer);
  const Json& facility() const { return answer.at("facility"); }
};

struct EnrolResult {
  std::string deviceId;
  static EnrolResult fromJson(const Json& answer);
};

// One of the platform's commands riding on a status answer.
class DeviceCommand {
 public:
  // TypeError when "command_id" or "type" is not a text, or "payload" is
  // present and not an object.
  explicit DeviceCommand(Json json);

  const std::string& commandId() const { return json_.at("command_id").get_ref<const std::string&>(); }
  const std::string& type() const { return json_.at("type").get_ref<const std::string&>(); }
  // An empty object when absent.
  const Json& payload() const { return payload_; }
  const Json& toJson() const { return json_; }

 private:
  Json json_;
  Json payload_;
};

struct TlsMaterial {
  std::string caRootPem;
  std::string certPem;
  std::optional<std::string> keyPem;
};

struct DeviceStatus {
  std::string status;
  std::optional<std::string> role;
  std::optional<DeviceCertificate> certificate;
  std::optional<std::vector<std::string>> capabilitySet;
  std::optional<Lease> lease;
  std::optional<HubDelegation> hubDelegation;
  std::optional<TlsMaterial> tls;
  std::vector<DeviceCommand> commands;

  static DeviceStatus fromJson(const Json& answer);
};

struct LeaseRenewal {
  Lease lease;
  std::optional<HubDelegation> hubDelegation;

  static LeaseRenewal fromJson(const Json& answer);
};

// Reads an answer's "block"; a missing "issued_by" reads as the default
// issuer ("cloud" from the cloud, "hub" from the LAN).
IssuedBlock issuedBlockFromAnswer(const Json& answer, const std::string& defaultIssuer);

}  // namespace morvanta
