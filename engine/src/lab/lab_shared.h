#pragma once

// What radiology does the laboratory's way, kept in one place: the files
// attached to results and studies, the payment state of an order paid
// through billing's notices, the registration number a release is made
// under, the critical findings still waiting for a clinician, the expected
// date and journal of a referral, and the reads that build a list's items.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/json.h"
#include "core/types.h"
#include "billing/payment_notice_fold.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "pharmacy/payment_state.h"

namespace morvanta::inline sync {
class BlobStore;
}  // namespace morvanta::sync

namespace morvanta::inline ledger {
class Ledger;
}  // namespace morvanta::ledger

namespace morvanta::inline numbering {
class NumberBlockStore;
struct Reserved;
}  // namespace morvanta::numbering

namespace morvanta::inline lab {

// A file to attach to a result, a study or a report.
struct LabAttachment {
  Bytes bytes;
  std::string mediaType;
  std::string title;
};

// What a department's writes need beyond its reads. The blob store may be
// absent: such a machine writes without attachments.
struct DepartmentWriters {
  EventStore& events;
  NumberBlockStore& numbers;
  Ledger& ledger;
  BlobStore* blobs = nullptr;
  UlidGenerator ids{};
};

// --- Attachments ---

// The first file that cannot be attached, as the sentence that says why: a
// type other than JPEG, PNG or PDF, no bytes, or more than the blob store
// holds. All are looked at before any is written, so that a refusal leaves
// no file behind that nothing refers to.
std::optional<std::string> attachmentProblem(const std::vector<LabAttachment>& attachments);
// Stores each file and gives its map of "blob", "media_type" and "title",
// a blank title reading `blankTitle`. Inside the caller's transaction.
std::vector<Json> putAttachments(BlobStore& blobs, const std::vector<LabAttachment>& attachments,
                                 const std::string& blankTitle);
// The maps as one JSON list, and their blobs: the event's blob references.
Json attachmentList(const std::vector<Json>& stored);
std::vector<std::string> blobRefsOf(const std::vector<Json>& stored);

// --- Payment through billing's notices ---

inline constexpr PaymentTables kLabPaymentTables{"lab_payments", "lab_payment_reversals"};
inline constexpr PaymentTables kRadiologyPaymentTables{"radiology_payments", "radiology_payment_reversals"};

// --- The departments' projectors ---

// A department's table of requests: its name, and the columns (and payload
// keys) of the catalogue entry ordered and its display name.
struct OrderTable {
  const char* table;
  const char* entryIdColumn;  // "test_id", "study_id"
  const char* entryColumn;    // "test", "study"
};
inline constexpr OrderTable kLabOrders{"lab_requests", "test_id", "test"};
inline constexpr OrderTable kImagingOrders{"radiology_requests", "study_id", "study"};

// The placeholder of a request not seen yet; nothing when it is stored.
void ensureOrder(EngineDatabase& db, const OrderTable& orders, const std::string& requestId,
                 const std::optional<std::string>& patientId);
// The request's own columns from its event; the rest of the row untouched.
// Gives the request id.
std::string foldOrderRequested(EngineDatabase& db, const OrderTable& orders, const EventEnvelope& e);
// The later cancellation stands (equal times: the greater reason).
std::string foldOrderCancelled(EngineDatabase& db, const OrderTable& orders, const EventEnvelope& e);
// The latest acknowledgement stands (equal times: the greater user id, then
// note): a critical release after an acknowledgement is asked about again,
// which only a later acknowledgement answers.
std::string foldCriticalAcknowledged(EngineDatabase& db, const OrderTable& orders, const EventEnvelope& e);
// Names on the request, placeholder made when needed, the latest referral
// (then the greater id) that names it.
void linkReferral(EngineDatabase& db, const OrderTable& orders, const std::string& referralsTable,
                  const std::string& requestId);

// The latest entry of a request's results or reports, and the latest of
// those released, both by entry time (equal times: the greater id);
// placeholders are not entries yet.
struct LatestEntries {
  std::optional<std::string> latestId, latestAt, releasedId, releasedAt;
  bool critical = false;  // the released one's
  std::optional<std::string> releasedEntry;  // the released one's entry time

  // Weighs one entry: the columns from `first` on are its id, entry time,
  // release time and critical flag.
  void take(const Statement& s, int first);
};
LatestEntries latestEntries(EngineDatabase& db, const std::string& table, const std::string& idColumn,
                            const std::string& requestId);

// Covered first, then free (no charge or nothing to pay), then pay-after,
// then what the payments not reversed add up to; the kobo paid goes with
// paid, partPaid and unpaid.
std::pair<PaymentState, std::int64_t> orderPaymentState(bool covered, const std::optional<std::string>& chargeId,
                                                        std::int64_t amountKobo, bool payBefore, std::int64_t paid);
// Whether the order may go ahead without a reason: nothing is owed first.
bool nothingOwedFirst(PaymentState state);
std::int64_t paidTowards(EngineDatabase& db, PaymentTables tables, std::string_view chargeId);
// The same for many charges in one read; a charge nothing paid is absent.
std::map<std::string, std::int64_t> paidPerCharge(EngineDatabase& db, PaymentTables tables,
                                                  const std::set<std::string>& chargeIds);

// --- Critical findings ---

// A critical release that no acknowledgement at or after it has covered: a
// later critical release is not answered by an older acknowledgement.
inline constexpr const char* kAwaitingAcknowledgementSql =
    "critical = 1 AND (critical_ack_at IS NULL OR critical_ack_at < released_at)";
bool awaitingAcknowledgement(bool critical, const std::optional<std::string>& ackAt,
                             const std::optional<std::string>& releasedAt);
// Whole minutes from the release to now, 0 to 2^30; 0 without a release
// time that reads.
std::int64_t minutesSinceRelease(Instant now, const std::optional<std::string>& releasedAt);

// --- Release ---

// The member's council number trimmed and cut to 40 characters (never
// inside one); empty without a staff record or a number.
std::string registrationNumberOf(const std::optional<StaffUser>& user);

// --- Numbers, dates and the books ---

// The reserved number, or on a device without a free one "P-" and the last
// 8 characters of the record's id: the blocks' own provisional text names
// the device, not the record, and this one stays unique across devices.
std::string accessionNumberFor(const Reserved& reserved, const std::string& recordId);
// "YYYY-MM-DD" naming a real day, or such a day followed by "T" and a time
// of day that the clock reads.
bool readsAsExpectedDate(std::string_view text);
// What an outside centre charges for a referral, owed to it: Dr 5300 "Outsourced
// investigations", Cr 2200 "Payables - outside laboratories and imaging",
// caused by the referral and keyed by its id. Inside the caller's transaction.
std::optional<EventEnvelope> postReferralJournal(Ledger& ledger, const Actor& actor, const std::string& referralEventId,
                                                 std::int64_t costKobo, const std::string& memo,
                                                 const std::string& referralId, const std::string& sourceType,
                                                 const std::optional<std::string>& correlationId);

// --- Items of a list, one read per kind ---

// The ids as a JSON list, for "IN (SELECT value FROM json_each(?))".
std::string jsonIdList(const std::set<std::string>& ids);

template <class Row>
std::map<std::string, Row> rowsById(EngineDatabase& db, const std::string& table, const std::string& key,
                                    const std::set<std::string>& ids) {
  std::map<std::string, Row> out;
  if (ids.empty()) return out;
  Statement s = db.prepare(std::string("SELECT ") + Row::kColumns + " FROM " + table + " WHERE " + key +
                           " IN (SELECT value FROM json_each(?))");
  s.bind(1, jsonIdList(ids));
  while (s.step()) {
    Row row = Row::read(s);
    out.emplace(s.text(0), std::move(row));
  }
  return out;
}

// The rows of a table matching `where` (which may end in ORDER BY and
// LIMIT), its one "?" bound to `parameter` when given. Room is made for
// `limit` rows at once, the LIMIT when there is one: a row is large, and a
// list grown step by step moves every row it holds at each step.
template <class Row>
std::vector<Row> rowsWhere(EngineDatabase& db, const std::string& table, std::string_view where,
                           const std::optional<std::string>& parameter, std::size_t limit = 0) {
  Statement s = db.prepare(std::string("SELECT ") + Row::kColumns + " FROM " + table + " WHERE " + std::string(where));
  if (parameter) s.bind(1, *parameter);
  std::vector<Row> out;
  out.reserve(limit);
  while (s.step()) out.push_back(Row::read(s));
  return out;
}

template <class Map>
std::optional<typename Map::mapped_type> foundIn(const Map& map, const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  auto it = map.find(*id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// What a request shows of its patient; a placeholder patient counts as absent.
struct PatientFacts {
  std::string name;  // "<surname>, <other names>"
  std::string hospitalNumber;
  std::string sex;
  std::string dateOfBirth;
};
std::map<std::string, PatientFacts> patientFactsOf(EngineDatabase& db, const std::set<std::string>& patientIds);

// Each name looked up once, however many rows name it: staff members by
// user id, outside centres by provider id. None for one not on this device.
class NamesOnce {
 public:
  using Lookup = std::function<std::optional<std::string>(const std::string&)>;
  explicit NamesOnce(Lookup lookup) : lookup_(std::move(lookup)) {}
  static NamesOnce staff(ControlPlane& controlPlane);
  static NamesOnce providers(ControlPlane& controlPlane);
  const std::optional<std::string>& of(const std::string& id);

 private:
  Lookup lookup_;
  std::map<std::string, std::optional<std::string>> names_;
};

// The text trimmed; none when it is blank or absent.
std::optional<std::string> trimmedText(const std::optional<std::string>& text);

}  // namespace morvanta::lab
