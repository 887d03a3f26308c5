#pragma once

#include "capabilities/capability.h"
#include "documents/documents.h"

namespace morvanta {

// The platform's pre-approval of a device, presented to a hub. Each accessor
// raises TypeError when its member is missing.
class EnrolmentVoucher : public SignedDocument {
 public:
  static constexpr const char* kType = "enrolment_voucher";
  explicit EnrolmentVoucher(Json json) : SignedDocument(std::move(json), kType) {}

  const std::string& voucherId() const { return text("voucher_id"); }
  const std::string& tenantId() const { return text("tenant_id"); }
  const std::string& facilityId() const { return text("facility_id"); }
  // "hub", "standby" or "station"
  const std::string& role() const { return text("role"); }
  // FormatError for a name that is not a capability.
  CapabilitySet capabilitySet() const;
};

}  // namespace morvanta
