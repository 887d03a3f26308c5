#pragma once

// The laboratory's engine service: its read side (a request as every screen
// shows it, the payment state, the worklist buckets, the counts behind the
// figures, a patient's requests, the lookups by accession number, the
// critical results waiting for a clinician, the result lines) and its writes
// (specimens, results and their release, critical acknowledgements and
// referrals to outside laboratories).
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
#include "ids/ulid.h"
#include "lab/lab_component.h"
#include "lab/lab_flags.h"
#include "lab/lab_rows.h"
#include "lab/lab_shared.h"
#include "pharmacy/payment_state.h"

namespace morvanta::inline sync {
class BlobStore;
}  // namespace morvanta::sync

namespace morvanta::inline ledger {
class Ledger;
}  // namespace morvanta::ledger

namespace morvanta::inline numbering {
class NumberBlockStore;
}  // namespace morvanta::numbering

namespace morvanta::inline lab {

class LabRefused : public Refused {
 public:
  explicit LabRefused(const std::string& message, std::map<std::string, std::string> fields = {})
      : Refused(message, std::move(fields)) {}
};

struct LabRequestItem {
  LabRequest request;
  std::string patientName;  // "A patient not yet on this machine" without the record
  std::optional<std::string> hospitalNumber;
  std::optional<std::string> sex;
  std::optional<std::string> dateOfBirth;
  std::string requestedByName;  // "A clinician" without a known requester
  PaymentState paymentState = PaymentState::unpaid;
  std::optional<CatalogLabTest> test;
  std::optional<LabSpecimen> specimen;
  std::optional<LabResult> result;    // the current one
  std::optional<LabResult> released;  // the one released
  std::optional<LabReferral> referral;
  std::optional<std::string> providerName;

  bool urgent() const { return request.urgency == "urgent"; }
  bool awaitingCollection() const { return request.status == "requested" || request.status == "recollect"; }
  // Critical, and no acknowledgement at or after its release: a later
  // critical release is not covered by an older acknowledgement.
  bool awaitingAcknowledgement() const;
  // The released result's lines, else the current result's.
  std::vector<LabLine> lines() const;
  bool operator==(const LabRequestItem&) const = default;
};

// The twelve kinds a specimen may be, as stored.
const std::vector<std::string>& specimenKinds();
// Why a specimen cannot be used: the stored reason and its label, in the
// order the rejection dialog lists them.
const std::vector<std::pair<std::string, std::string>>& rejectionReasons();
// "manual", "analyser", "outsourced".
const std::vector<std::string>& resultMethods();
// The label of a request status; a status it does not know is shown as it is.
std::string labStatusLabel(std::string_view status);

struct CollectedSpecimen {
  std::string specimenId;
  std::string accessionNumber;
  bool provisional = false;  // no accession block of this device had a free number
  bool operator==(const CollectedSpecimen&) const = default;
};

struct CriticalAlert {
  LabRequestItem item;
  std::int64_t minutes = 0;  // since the release, 0 to 2^30
};

class LabService {
 public:
  using TimeFunction = std::function<Instant()>;

  // Such a machine without a blob store enters results without attachments.
  using Writers = DepartmentWriters;

  // Reads only: every write refuses with a StateError.
  LabService(EngineDatabase& db, ControlPlane& controlPlane, TimeFunction now, int utcOffsetMinutes = 60);
  LabService(EngineDatabase& db, ControlPlane& controlPlane, Writers writers, TimeFunction now,
             int utcOffsetMinutes = 60);

  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // --- Requests as the screens show them ---
  // The row, placeholders included.
  std::optional<LabRequest> row(std::string_view requestId);
  std::optional<LabRequestItem> request(std::string_view requestId);
  LabRequestItem item(const LabRequest& row);
  // The items of many rows at once, in their order: one read per kind.
  std::vector<LabRequestItem> items(std::vector<LabRequest> rows);
  // The request, refused when not here yet or cancelled.
  LabRequestItem workable(std::string_view requestId);
  // Newest first, cancelled ones included.
  std::vector<LabRequestItem> requestsOf(std::string_view patientId);
  // "to_collect", "in_lab", "to_verify", "released", "critical", "all"; at
  // most 300.
  std::vector<LabRequestItem> worklist(std::string_view filter);
  // The five buckets' sizes, uncut.
  std::map<std::string, std::int64_t> counts();
  // The request's results, oldest entry first.
  std::vector<LabResult> historyOf(std::string_view requestId);
  // Rows by id, placeholders included.
  std::optional<LabResult> result(std::string_view resultId);
  std::optional<LabSpecimen> specimen(std::string_view specimenId);
  // The requests the specimen was collected for, in the order they were
  // linked; a link whose request is not on this device is left out.
  std::vector<LabRequest> requestsOfSpecimen(std::string_view specimenId);
  std::vector<LabRequestItem> byAccession(std::string_view accessionNumber);
  // The critical bucket with minutes since release, longest waiting first.
  std::vector<CriticalAlert> criticalAlerts();

  // --- Payment ---
  std::pair<PaymentState, std::int64_t> payment(const LabRequest& row);
  std::int64_t paidTowards(std::string_view chargeId);

  // --- Result lines ---
  // The catalogue's components of the item's test, or one free-text line
  // named after the test.
  static std::vector<LabComponent> componentsFor(const LabRequestItem& item);
  // Validated, flagged lines from values keyed by component id or name.
  std::vector<LabLine> linesFor(std::string_view requestId, const std::map<std::string, std::string>& values);
  static std::vector<LabLine> linesOf(const std::optional<LabResult>& result);

  // --- Specimens ---
  // A paid collection, a rejection and a start check no permission here: the
  // screen offers them by the member's permissions, and no peer reaches them.
  CollectedSpecimen collect(const std::vector<std::string>& requestIds, const Actor& actor,
                            const std::optional<std::string>& container, const std::optional<std::string>& note,
                            const std::optional<std::string>& overrideReason,
                            const std::optional<std::string>& specimenKind);
  EventEnvelope reject(const std::string& specimenId, const Actor& actor, const std::optional<std::string>& note,
                       const std::string& reason);
  EventEnvelope startWork(const std::string& requestId, const Actor& actor);
  // Refused unless the member's roles grant the key or its module's ".*";
  // the refusal names `field`.
  void requirePermission(const std::string& userId, std::string_view permissionKey, std::string_view verbPhrase,
                         const std::string& field = "authorised_by");

  // --- Results ---
  EventEnvelope enterResult(const std::string& requestId, const Actor& actor,
                            const std::vector<LabAttachment>& attachments, const std::optional<std::string>& comment,
                            const std::string& method, const std::optional<std::string>& providerId,
                            const std::map<std::string, std::string>& values);
  EventEnvelope amend(const std::string& requestId, const Actor& actor, const std::vector<LabAttachment>& attachments,
                      const std::optional<std::string>& comment, const std::optional<std::string>& reason,
                      const std::map<std::string, std::string>& values);
  // The verification, then the release it causes.
  std::vector<EventEnvelope> verifyAndRelease(const std::string& requestId, const Actor& actor);
  EventEnvelope acknowledgeCritical(const std::string& requestId, const Actor& actor,
                                    const std::optional<std::string>& note);
  // The acting member's registration number, at most 40 characters.
  std::string verifier(const Actor& actor);
  // Every attachment is checked before any file is written. Inside the
  // caller's transaction.
  std::vector<Json> store(const std::vector<LabAttachment>& attachments);

  // --- Referrals ---
  // The referral, then its journal when it has a cost.
  std::vector<EventEnvelope> referOut(const std::vector<std::string>& requestIds, const Actor& actor,
                                      std::int64_t costKobo, const std::optional<std::string>& expectedOn,
                                      const std::string& providerId, const std::optional<std::string>& reference);

  // --- The local day ---
  std::string localToday() const;
  // The UTC time text at which today's local day began.
  std::string dayStartUtc() const;
  static std::optional<std::string> blank(const std::optional<std::string>& text);
  // The request's visit, the correlation of the events about it; none on a
  // request that carries no visit.
  static std::optional<std::string> visitOf(const LabRequest& request);

 private:
  std::vector<LabRequest> rowsWhere(std::string_view sql, const std::optional<std::string>& parameter,
                                    std::size_t limit = 0);
  Writers& writers();
  EventEnvelope append(const Actor& actor, const std::string& type, const std::string& aggregateType,
                       const std::string& aggregateId, Json payload, const std::optional<std::string>& correlationId,
                       const std::optional<std::string>& causationId = std::nullopt,
                       std::vector<std::string> blobRefs = {});
  EventEnvelope appendResult(const Actor& actor, const std::string& type, const LabRequest& request, Json payload,
                             const std::vector<Json>& attachments);

  EngineDatabase& db_;
  ControlPlane& controlPlane_;
  std::optional<Writers> writers_;
  TimeFunction now_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta::lab
