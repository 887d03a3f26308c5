#pragma once

// The facts of one printable document gathered into a flat context for its
// template: the fields every document shares, the receipt and the test page.

#include <optional>
#include <string>
#include <string_view>

#include "billing/billing_service.h"
#include "clock/clock.h"
#include "control_plane/control_plane.h"
#include "printing/print_types.h"
#include "registry/patient_registry.h"
#include "sync/blob_store.h"

namespace morvanta {

struct CommonFields {
  Json fields = Json::object();
  PrintImages images;
};

class DocumentModels {
 public:
  DocumentModels(ControlPlane& controlPlane, BillingService& billing, PatientRegistry& registry, const Clock& clock,
                 std::string deviceId, BlobStore* blobs)
      : controlPlane_(controlPlane),
        billing_(billing),
        registry_(registry),
        clock_(clock),
        deviceId_(std::move(deviceId)),
        blobs_(blobs) {}

  // The facility's offset from UTC, as the host last read it.
  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  CommonFields common(const std::string& by, const std::string& title);
  Json patientFields(const PatientRecord& patient, bool photo = false);
  // Refuses a patient who is not on this device, or only a placeholder.
  PatientRecord patient(const std::string& patientId);

  DocumentModel receipt(const std::string& receiptId, const std::string& by);
  DocumentModel testPage(const std::string& kind, const std::string& by, const std::string& printer, bool thermal);

  // UTC, milliseconds, and microseconds only when there are some.
  static std::string iso(Instant at);
  [[noreturn]] static void refuse(const std::string& message);
  // "YYYY-MM-DD" of a stored timestamp on the facility's own calendar; "" for
  // a text that is no timestamp.
  std::string facilityDay(std::string_view timestamp) const;

 private:
  ControlPlane& controlPlane_;
  BillingService& billing_;
  PatientRegistry& registry_;
  const Clock& clock_;
  std::string deviceId_;
  BlobStore* blobs_;
  int utcOffsetMinutes_ = 60;
};

}  // namespace morvanta
