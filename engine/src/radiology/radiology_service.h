#pragma once

// Radiology's engine service: its read side (a request as every screen
// shows it, the payment state, the worklist buckets, the counts behind the
// figures, a patient's requests, a request's reports, the critical findings
// waiting for a clinician, the attachment lists) and its writes (booking and
// performing studies, reports and their release, corrections, critical
// acknowledgements and referrals to outside imaging centres).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "core/types.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "lab/lab_shared.h"
#include "pharmacy/payment_state.h"
#include "radiology/radiology_rows.h"

namespace morvanta::inline radiology {

class RadiologyRefused : public Refused {
 public:
  explicit RadiologyRefused(const std::string& message, std::map<std::string, std::string> fields = {})
      : Refused(message, std::move(fields)) {}
};

struct ImagingRequestItem {
  RadiologyRequest request;
  std::string patientName;  // "A patient not yet on this machine" without the record
  std::optional<std::string> hospitalNumber;
  std::string requesterName;  // "A clinician" without a known requester
  PaymentState payment = PaymentState::unpaid;
  std::optional<CatalogImagingStudy> study;
  std::optional<RadiologyReport> report;          // the latest entered
  std::optional<RadiologyReport> releasedReport;  // the latest released
  std::optional<RadiologyReferral> referral;
  std::optional<std::string> providerName;

  bool toDo() const { return request.status == "requested" || request.status == "scheduled"; }
  bool urgent() const { return request.urgency == "urgent"; }
  // Critical, and no acknowledgement at or after its release.
  bool awaitingAcknowledgement() const;
  bool operator==(const ImagingRequestItem&) const = default;
};

struct ImagingCritical {
  ImagingRequestItem item;
  std::int64_t minutes = 0;  // since the release, 0 to 2^30
};

class RadiologyService {
 public:
  using TimeFunction = std::function<Instant()>;
  // Such a machine without a blob store performs and reports without images.
  using Writers = DepartmentWriters;

  // Reads only: every write refuses with a StateError.
  RadiologyService(EngineDatabase& db, ControlPlane& controlPlane, TimeFunction now);
  RadiologyService(EngineDatabase& db, ControlPlane& controlPlane, Writers writers, TimeFunction now);

  // --- Requests as the screens show them ---
  // The row, placeholders included.
  std::optional<RadiologyRequest> row(std::string_view requestId);
  std::optional<ImagingRequestItem> request(std::string_view requestId);
  ImagingRequestItem item(const RadiologyRequest& row);
  // The items of many rows at once, in their order: one read per kind.
  std::vector<ImagingRequestItem> items(const std::vector<RadiologyRequest>& rows);
  // The request, refused when not here yet or cancelled.
  ImagingRequestItem workable(std::string_view requestId);
  // Newest first, cancelled ones included.
  std::vector<ImagingRequestItem> requestsOf(std::string_view patientId);
  // "to_do", "to_report", "to_release", "released", "critical", "all"; at
  // most 300.
  std::vector<ImagingRequestItem> worklist(std::string_view bucket);
  // The five buckets' sizes, uncut.
  std::map<std::string, std::int64_t> counts();
  // The request's reports, oldest entry first.
  std::vector<RadiologyReport> historyOf(std::string_view requestId);
  // The report by id, placeholders included.
  std::optional<RadiologyReport> report(std::string_view reportId);
  // The critical bucket with minutes since release, longest waiting first.
  std::vector<ImagingCritical> criticalAlerts();
  // The objects of a stored attachment list, in order; anything but a list
  // gives none. Text that is no JSON raises FormatError.
  static std::vector<Json> attachmentsOf(std::string_view json);

  // --- Payment ---
  std::pair<PaymentState, std::int64_t> payment(const RadiologyRequest& row);
  std::int64_t paidTowards(std::string_view chargeId);

  // The time "released today" starts from: radiology's day begins at 23:00
  // UTC whatever the facility's offset.
  std::string dayStartUtc() const;

  // --- Booking and performing ---
  // Booking and performing check no permission but the override's: the
  // screen offers them by the member's permissions.
  EventEnvelope schedule(const std::string& requestId, const Actor& actor, Instant at,
                         const std::optional<std::string>& preparation, const std::optional<std::string>& room);
  EventEnvelope perform(const std::string& requestId, const Actor& actor,
                        const std::optional<std::string>& exposureNotes, const std::vector<LabAttachment>& images,
                        const std::optional<std::string>& machine, const std::optional<std::string>& overrideReason);
  // Every attachment is checked before any file is written. Inside the
  // caller's transaction.
  std::vector<Json> store(const std::vector<LabAttachment>& attachments);
  // Refused unless the member's roles grant the key or its module's ".*";
  // the refusal names `field`.
  void requirePermission(const std::string& userId, std::string_view permissionKey, std::string_view verbPhrase,
                         const std::string& field = "authorised_by");

  // --- Reports ---
  EventEnvelope enterReport(const std::string& requestId, const Actor& actor,
                            const std::vector<LabAttachment>& attachments, bool critical, const std::string& findings,
                            const std::string& impression, const std::string& method);
  // A correction is released at once under the corrector's number.
  EventEnvelope amend(const std::string& requestId, const Actor& actor, const std::vector<LabAttachment>& attachments,
                      bool critical, const std::string& findings, const std::string& impression,
                      const std::optional<std::string>& reason);
  EventEnvelope release(const std::string& requestId, const Actor& actor);
  EventEnvelope acknowledgeCritical(const std::string& requestId, const Actor& actor,
                                    const std::optional<std::string>& note);
  // The acting member's registration number, at most 40 characters, once
  // their roles allow releasing.
  std::string registered(const Actor& actor);

  // --- Referrals ---
  // The referral, then its journal when it has a cost.
  std::vector<EventEnvelope> referOut(const std::string& requestId, const Actor& actor, std::int64_t costKobo,
                                      const std::optional<std::string>& expectedOn, const std::string& providerId,
                                      const std::optional<std::string>& reference);

 private:
  Writers& writers();
  EventEnvelope append(const Actor& actor, const std::string& type, const std::string& aggregateType,
                       const std::string& aggregateId, Json payload, const std::optional<std::string>& correlationId,
                       std::vector<std::string> blobRefs = {});
  static std::optional<std::string> visitOf(const RadiologyRequest& request);

  std::vector<RadiologyRequest> rowsWhere(std::string_view sql, const std::optional<std::string>& parameter);

  EngineDatabase& db_;
  ControlPlane& controlPlane_;
  std::optional<Writers> writers_;
  TimeFunction now_;
};

}  // namespace morvanta::radiology
