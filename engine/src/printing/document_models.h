#pragma once

// The facts of one printable document gathered into a flat context for its
// template: the fields every document shares, the receipt and the test page,
// the front desk's cash-up sheet, statement, queue ticket, queue list and
// patient card, the laboratory's and radiology's reports and labels, the
// clinical and statutory documents and the printed form of a report.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "billing/billing_service.h"
#include "clock/clock.h"
#include "control_plane/control_plane.h"
#include "printing/print_types.h"
#include "registry/patient_registry.h"
#include "sync/blob_store.h"
#include "visits/visit_service.h"

namespace morvanta::inline clinical {
class ClinicalService;
struct NoteWithHistory;
}  // namespace morvanta::clinical

namespace morvanta {
class Database;
}  // namespace morvanta

namespace morvanta::inline lab {
class LabService;
}  // namespace morvanta::lab

namespace morvanta::inline radiology {
class RadiologyService;
}  // namespace morvanta::radiology

namespace morvanta::inline theatre {
class TheatreService;
}  // namespace morvanta::theatre

namespace morvanta::inline wards {
class WardService;
struct Admission;
}  // namespace morvanta::wards

namespace morvanta::inline reports {
struct ReportResult;
}  // namespace morvanta::reports

namespace morvanta::inline printing {

struct CommonFields {
  Json fields = Json::object();
  PrintImages images;
};

class DocumentModels {
 public:
  DocumentModels(ControlPlane& controlPlane, BillingService& billing, PatientRegistry& registry, const Clock& clock,
                 std::string deviceId, BlobStore* blobs, VisitService* visits = nullptr, LabService* lab = nullptr,
                 RadiologyService* radiology = nullptr, ClinicalService* clinical = nullptr, WardService* wards = nullptr,
                 TheatreService* theatre = nullptr, Database* registers = nullptr)
      : controlPlane_(controlPlane),
        billing_(billing),
        registry_(registry),
        clock_(clock),
        deviceId_(std::move(deviceId)),
        blobs_(blobs),
        visits_(visits),
        lab_(lab),
        radiology_(radiology),
        clinical_(clinical),
        wards_(wards),
        theatre_(theatre),
        registers_(registers) {}

  // The facility's offset from UTC, as the host last read it.
  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  CommonFields common(const std::string& by, const std::string& title);
  Json patientFields(const PatientRecord& patient, bool photo = false);
  // Refuses a patient who is not on this device, or only a placeholder.
  PatientRecord patient(const std::string& patientId);

  DocumentModel receipt(const std::string& receiptId, const std::string& by);
  DocumentModel testPage(const std::string& kind, const std::string& by, const std::string& printer, bool thermal);

  // Today's cash sessions, as the billing service's local day counts today.
  DocumentModel cashUp(const std::string& by);
  DocumentModel statement(const std::string& patientId, const std::string& by);
  // Without a visit service (a device that keeps no queue) the queue
  // documents refuse.
  DocumentModel queueTicket(const std::string& entryId, const std::string& by);
  // Every department when none is given.
  DocumentModel queueList(const std::optional<std::string>& departmentCode, const std::string& by);
  DocumentModel patientCard(const std::string& patientId, const std::string& by);

  // Only what has been released prints. A device without the laboratory or
  // radiology keeps none of their records: each refuses as not here yet.
  DocumentModel labReport(const std::string& requestId, const std::string& by);
  DocumentModel specimenLabel(const std::string& specimenId, const std::string& by);
  DocumentModel radiologyReport(const std::string& requestId, const std::string& by);
  // "CSF", "Body fluid", else the kind with its first letter in capitals.
  static std::string specimenKindLabel(std::string_view kind);

  // The consultation's documents of a visit and the patient's medical report
  // refuse without the clinical service; the operation note without the
  // theatre, and the register documents without the registers' database.
  DocumentModel prescription(const std::string& visitId, const std::string& by);
  DocumentModel dischargeSummary(const std::string& visitId, const std::string& by);
  DocumentModel referralLetter(const std::string& visitId, const std::string& by);
  DocumentModel medicalReport(const std::string& patientId, const std::string& by);
  DocumentModel operationNote(const std::string& caseId, const std::string& by);
  DocumentModel birthNotification(const std::string& notificationId, const std::string& by);
  DocumentModel deathCertificate(const std::string& certificateId, const std::string& by);
  // Prints what the result holds and reads nothing else.
  DocumentModel report(const ReportResult& result, const std::string& by);
  // A visit type as printed; a type without a label as stored.
  static std::string visitTypeLabel(std::string_view type);
  // `value` divided by `per`, to one decimal place, half up on the exact
  // quotient, in whole numbers throughout: 72450 per 1000 is "72.5".
  static std::string oneDecimal(std::int64_t value, std::int64_t per);

  // "12 min" under the hour, "1h 5m" from it; whole minutes, truncated.
  static std::string waitText(Duration waited);

  // A payment method's label; a method without one shows its code.
  static std::string methodLabel(std::string_view method);
  // UTC, milliseconds, and microseconds only when there are some.
  static std::string iso(Instant at);
  [[noreturn]] static void refuse(const std::string& message);
  // The finished model, its images shared with every render of it.
  static DocumentModel modelOf(std::string type, Json fields, PrintImages images, std::string subjectType,
                               std::string subjectId, std::string title);
  // "YYYY-MM-DD" of a stored timestamp on the facility's own calendar; "" for
  // a text that is no timestamp.
  std::string facilityDay(std::string_view timestamp) const;

 private:
  ControlPlane& controlPlane_;
  BillingService& billing_;
  PatientRegistry& registry_;
  const Clock& clock_;
  std::string deviceId_;
  // The patient's name as lists show it; empty when not on this device.
  std::string listedName(const std::optional<Patient>& patient) const;
  VisitService& visits();

  // The steps the clinical documents share.
  std::string today() const;
  Visit visit(const std::string& visitId);
  // Each code once, the first occurrence winning.
  static Json diagnoses(const std::vector<NoteWithHistory>& notes);
  // Of the latest note of the list.
  Json clinicianFields(const std::vector<NoteWithHistory>& notes);
  Json summaryFields(const std::string& patientId);
  Json sections(const std::vector<NoteWithHistory>& notes) const;
  Json stayFields(const Admission& admission, const std::vector<NoteWithHistory>& notes);
  ClinicalService& clinical();

  BlobStore* blobs_;
  VisitService* visits_;
  LabService* lab_;
  RadiologyService* radiology_;
  ClinicalService* clinical_;
  WardService* wards_;
  TheatreService* theatre_;
  Database* registers_;
  int utcOffsetMinutes_ = 60;
};

}  // namespace morvanta::printing
