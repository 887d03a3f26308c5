#pragma once

// The laboratory's engine service. This file holds its read side: a request
// as every screen shows it, the payment state, the worklist buckets, the
// counts behind the figures, a patient's requests, the lookups by accession
// number and the critical results waiting for a clinician; and the result
// lines made from entered values and read back from stored results.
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
#include "lab/lab_component.h"
#include "lab/lab_flags.h"
#include "lab/lab_rows.h"
#include "pharmacy/payment_state.h"

namespace morvanta {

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
};

struct CriticalAlert {
  LabRequestItem item;
  std::int64_t minutes = 0;  // since the release, 0 to 2^30
};

class LabService {
 public:
  using TimeFunction = std::function<Instant()>;

  LabService(EngineDatabase& db, ControlPlane& controlPlane, TimeFunction now, int utcOffsetMinutes = 60);

  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // --- Requests as the screens show them ---
  // The row, placeholders included.
  std::optional<LabRequest> row(std::string_view requestId);
  std::optional<LabRequestItem> request(std::string_view requestId);
  LabRequestItem item(const LabRequest& row);
  // The items of many rows at once, in their order: one read per kind.
  std::vector<LabRequestItem> items(const std::vector<LabRequest>& rows);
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

  // --- The local day ---
  std::string localToday() const;
  // The UTC time text at which today's local day began.
  std::string dayStartUtc() const;
  static std::optional<std::string> blank(const std::optional<std::string>& text);

 private:
  std::vector<LabRequest> rowsWhere(std::string_view sql, const std::optional<std::string>& parameter);
  std::pair<PaymentState, std::int64_t> paymentFrom(const LabRequest& row, std::int64_t paid) const;

  EngineDatabase& db_;
  ControlPlane& controlPlane_;
  TimeFunction now_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta
