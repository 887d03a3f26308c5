/*
 * Holds the rules that laboratory and imaging orders share, with an OrderTable telling each
 * function which table and columns to use. Events are folded into order rows: a cancellation,
 * acknowledgement or referral may come before its request, so ensureOrder first makes a
 * placeholder that the request later fills in. Where several events of a kind concern one order,
 * the one to keep is chosen from the stored events, not from arrival order. The remaining
 * functions derive payment states, waiting times and numbers, handle attachments, and load
 * patients and names in bulk for the lists.
 */
#include "lab/lab_shared.h"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "clock/clock.h"
#include "core/text.h"
#include "events/payload_readers.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "projections/projector.h"
#include "events/stored_reports.h"
#include "sync/blob_store.h"
#include "visits/local_day.h"

namespace morvanta::inline lab {
namespace {

// Media types are compared as whole strings, so "image/jpg" or "IMAGE/PNG" is not accepted.
const std::vector<std::string> kAttachmentTypes = {"image/jpeg", "image/png", "application/pdf"};
constexpr std::size_t kRegistrationLength = 40;
// 2^30 minutes is about two thousand years, and it fits a signed 32-bit integer.
constexpr std::int64_t kMaxAlertMinutes = std::int64_t{1} << 30;

}  // namespace

// --- Attachments ---

std::optional<std::string> attachmentProblem(const std::vector<LabAttachment>& attachments) {
  // Files are checked in order, and the first problem found is the answer. No attachments means no
  // problem, and a file of exactly kMaxBytes passes.
  for (const LabAttachment& a : attachments) {
    if (std::find(kAttachmentTypes.begin(), kAttachmentTypes.end(), a.mediaType) == kAttachmentTypes.end()) {
      return "Attach a JPEG, PNG or PDF.";
    }
    if (a.bytes.empty()) return "The file is empty.";
    if (a.bytes.size() > BlobStore::kMaxBytes) return BlobStore::kTooLarge;
  }
  return std::nullopt;
}

// Nothing is checked here, so attachmentProblem has to run first. The hash stored under "blob" is
// what blobRefsOf later collects; a title of spaces alone becomes blankTitle.
std::vector<Json> putAttachments(BlobStore& blobs, const std::vector<LabAttachment>& attachments,
                                 const std::string& blankTitle) {
  std::vector<Json> out;
  for (const LabAttachment& a : attachments) {
    const BlobMeta meta = blobs.put(a.bytes, a.mediaType);
    const std::string title = trimWhiteSpace(a.title);
    out.push_back(Json{{"blob", meta.sha256}, {"media_type", a.mediaType}, {"title", title.empty() ? blankTitle : title}});
  }
  return out;
}

Json attachmentList(const std::vector<Json>& stored) {
  // Starting from an explicit array makes an empty list come out as [] rather than null.
  Json list = Json::array();
  for (const Json& a : stored) list.push_back(a);
  return list;
}

std::vector<std::string> blobRefsOf(const std::vector<Json>& stored) {
  std::vector<std::string> refs;
  for (const Json& a : stored) refs.push_back(a.at("blob").get<std::string>());
  return refs;
}

// --- The departments' projectors ---

void ensureOrder(EngineDatabase& db, const OrderTable& orders, const std::string& requestId,
                 const std::optional<std::string>& patientId) {
  // The empty requested_at marks the row as a placeholder for the readers that filter on it. An
  // order already present is left untouched, so this can run before each update.
  db.prepare(std::string("INSERT INTO ") + orders.table + " (request_id, visit_id, patient_id, " + orders.entryColumn +
             ", requested_at, status) VALUES (?, '', ?, '', '', 'requested') ON CONFLICT (request_id) DO NOTHING")
      .bindAll(requestId, patientId.value_or(""))
      .run();
}

namespace {

// The statement text `make` writes for an order table, made once for each
// department's rather than at every event.
template <std::string (*make)(const OrderTable&)>
const std::string& orderStatement(const OrderTable& orders) {
  // A static local is built once even when several threads arrive together. Tables are told apart
  // by the text of their name, not by pointer.
  static const std::string lab = make(kLabOrders), imaging = make(kImagingOrders);
  if (std::string_view(orders.table) == kLabOrders.table) return lab;
  if (std::string_view(orders.table) == kImagingOrders.table) return imaging;
  // For any other table the returned reference lasts until this thread's next call for the same
  // kind of statement, so it must be used at once.
  thread_local std::string other;
  other = make(orders);
  return other;
}

// The update list leaves out status, referral, cancellation and acknowledgement columns on purpose
// of order: a request that arrives after such events fills in its own details without undoing
// theirs. The column order here must match the values bound in foldOrderRequested.
std::string requestedStatement(const OrderTable& orders) {
  const std::string entryId = orders.entryIdColumn, entry = orders.entryColumn;
  return std::string("INSERT INTO ") + orders.table + " (request_id, visit_id, patient_id, " + entryId + ", " +
         entry +
         ", service_id, notes, urgency, charge_id, amount_kobo, pay_before, covered, tariff_schedule_id, "
         "hmo_scheme_id, requested_by, requested_at, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
         "?, 'requested') ON CONFLICT (request_id) DO UPDATE SET visit_id = excluded.visit_id, "
         "patient_id = excluded.patient_id, " + entryId + " = excluded." + entryId + ", " + entry + " = excluded." +
         entry +
         ", service_id = excluded.service_id, notes = excluded.notes, urgency = excluded.urgency, "
         "charge_id = excluded.charge_id, amount_kobo = excluded.amount_kobo, pay_before = excluded.pay_before, "
         "covered = excluded.covered, tariff_schedule_id = excluded.tariff_schedule_id, "
         "hmo_scheme_id = excluded.hmo_scheme_id, requested_by = excluded.requested_by, "
         "requested_at = excluded.requested_at";
}

}  // namespace

std::string foldOrderRequested(EngineDatabase& db, const OrderTable& orders, const EventEnvelope& e) {
  using namespace payload;
  const Json& p = e.payload();
  const std::string requestId = idOf(e, "request_id");
  // These two column names are also the payload keys the values are read from.
  const std::string_view entryId = orders.entryIdColumn, entry = orders.entryColumn;
  // Missing flags lean towards payment: pay_before is 1 unless the payload says false, and covered
  // is 0 unless it says true. A request naming no requester is credited to the member who recorded
  // the event.
  db.prepare(orderStatement<requestedStatement>(orders))
      .bindAll(requestId, textOr(p, "visit_id", ""), textOr(p, "patient_id", ""), text(p, entryId),
               textOr(p, entry, ""), text(p, "service_id"), text(p, "notes"), textOr(p, "urgency", "routine"),
               text(p, "charge_id"), amount(p, "amount_kobo"), isFalse(p, "pay_before") ? 0 : 1,
               isTrue(p, "covered") ? 1 : 0, text(p, "tariff_schedule_id"), text(p, "hmo_scheme_id"),
               textOr(p, "requested_by", e.actorUserId()), timeOf(e))
      .run();
  return requestId;
}

namespace {

// Of every stored report of the same kind on the order, the one under
// `less`.
template <class Less>
EventEnvelope keptOnOrder(EngineDatabase& db, const EventEnvelope& e, const std::string& requestId, Less less) {
  // Choosing among all stored reports, instead of comparing with the row, gives the same result
  // whatever order they arrived in.
  return *keptReport(storedReports(db, e, {e.eventType()},
                                   [&](const EventEnvelope& x) { return payload::idOf(x, "request_id") == requestId; }),
                     less);
}

}  // namespace

// Writes the reason and time but leaves status alone. Of two cancellations at 10:00 with the
// reasons "duplicate" and "wrong test", the second is kept, as the greater text; the event id
// settles a full tie.
std::string foldOrderCancelled(EngineDatabase& db, const OrderTable& orders, const EventEnvelope& e) {
  const std::string requestId = payload::idOf(e, "request_id");
  ensureOrder(db, orders, requestId, std::nullopt);
  // The latest cancellation, at equal times the greater reason.
  auto key = [](const EventEnvelope& x) {
    return std::tuple{payload::timeOf(x), payload::textOr(x.payload(), "reason", ""), x.eventId()};
  };
  const EventEnvelope kept =
      keptOnOrder(db, e, requestId, [&](const EventEnvelope& a, const EventEnvelope& b) { return key(a) < key(b); });
  db.prepare(std::string("UPDATE ") + orders.table + " SET cancelled_reason = ?, cancelled_at = ? WHERE request_id = ?")
      .bindAll(payload::text(kept.payload(), "reason"), payload::timeOf(kept), requestId)
      .run();
  return requestId;
}

std::string foldCriticalAcknowledged(EngineDatabase& db, const OrderTable& orders, const EventEnvelope& e) {
  const std::string requestId = payload::idOf(e, "request_id");
  ensureOrder(db, orders, requestId, std::nullopt);
  // The latest acknowledgement, at equal times the greater texts.
  auto key = [](const EventEnvelope& x) {
    const Json& p = x.payload();
    return std::tuple{payload::timeOf(x), payload::textOr(p, "acknowledged_by", x.actorUserId()),
                      payload::textOr(p, "note", ""), x.eventId()};
  };
  const EventEnvelope kept =
      keptOnOrder(db, e, requestId, [&](const EventEnvelope& a, const EventEnvelope& b) { return key(a) < key(b); });
  // The acknowledging member comes from the key, with its fallback to the event's actor. The note
  // is read again from the payload, without the empty default that served for comparing.
  const auto [t, by, note, id] = key(kept);
  db.prepare(std::string("UPDATE ") + orders.table +
             " SET critical_ack_at = ?, critical_ack_by = ?, critical_ack_note = ? WHERE request_id = ?")
      .bindAll(t, by, payload::text(kept.payload(), "note"), requestId)
      .run();
  return requestId;
}

// When no referral names the order any more, the subquery finds nothing and referral_id becomes
// null. Equal referral times go to the greater referral_id.
void linkReferral(EngineDatabase& db, const OrderTable& orders, const std::string& referralsTable,
                  const std::string& requestId) {
  ensureOrder(db, orders, requestId, std::nullopt);
  // The latest referral naming the order, read from the referrals as they
  // stand now: a referral's time moved back gives the order to another.
  db.prepare(std::string("UPDATE ") + orders.table + " SET referral_id = (SELECT f.referral_id FROM " +
             referralsTable + " f, json_each(f.request_ids) j WHERE j.value = ? "
             "ORDER BY f.referred_at DESC, f.referral_id DESC LIMIT 1) WHERE request_id = ?")
      .bindAll(requestId, requestId)
      .run();
}

// Tracks the latest entry and the latest released entry separately, both by entry time. An entry
// of 09:00 released at 11:00 loses to one of 10:00 released at 10:30. The critical flag follows
// the released entry, so an unreleased one does not raise it.
void LatestEntries::take(const Statement& s, int first) {
  std::string id = s.text(first), entered = s.text(first + 1);
  if (!s.isNull(first + 2) && (!releasedEntry || laterStamp(entered, id, *releasedEntry, *releasedId))) {
    releasedId = id;
    releasedEntry = entered;
    releasedAt = s.text(first + 2);
    critical = s.int64(first + 3) != 0;
  }
  // This block must come last, because it moves out the id and time that the block above copies.
  if (!latestAt || laterStamp(entered, id, *latestAt, *latestId)) {
    latestId = std::move(id);
    latestAt = std::move(entered);
  }
}

LatestEntries latestEntries(EngineDatabase& db, const std::string& table, const std::string& idColumn,
                            const std::string& requestId) {
  LatestEntries out;
  // Rows with an empty entered_at are placeholders and take no part; if no others exist, the ids
  // stay unset.
  Statement s = db.prepare("SELECT " + idColumn + ", entered_at, released_at, critical FROM " + table +
                           " WHERE request_id = ? AND entered_at <> ''");
  s.bind(1, requestId);
  while (s.step()) out.take(s, 0);
  return out;
}

// The order of the tests matters: cover beats everything, and the first three states report 0
// whatever was paid. For 5000 kobo due beforehand, 0 paid is unpaid, 2000 is partPaid, and 5000 or
// 6000 is paid, with the full sum returned.
std::pair<PaymentState, std::int64_t> orderPaymentState(bool covered, const std::optional<std::string>& chargeId,
                                                        std::int64_t amountKobo, bool payBefore, std::int64_t paid) {
  if (covered) return {PaymentState::covered, 0};
  if (!chargeId || amountKobo == 0) return {PaymentState::free, 0};
  if (!payBefore) return {PaymentState::payAfter, 0};
  if (paid >= amountKobo) return {PaymentState::paid, paid};
  if (paid > 0) return {PaymentState::partPaid, paid};
  return {PaymentState::unpaid, paid};
}

// A state not listed here, such as partPaid, counts as still owing.
bool nothingOwedFirst(PaymentState s) {
  return s == PaymentState::covered || s == PaymentState::free || s == PaymentState::payAfter ||
         s == PaymentState::paid;
}

std::int64_t paidTowards(EngineDatabase& db, PaymentTables tables, std::string_view chargeId) {
  const auto paid = paidPerCharge(db, tables, {std::string(chargeId)});
  // One id was asked for, so the map holds at most one entry; none means nothing has been paid.
  return paid.empty() ? 0 : paid.begin()->second;
}

std::map<std::string, std::int64_t> paidPerCharge(EngineDatabase& db, PaymentTables tables,
                                                  const std::set<std::string>& chargeIds) {
  std::map<std::string, std::int64_t> paid;
  if (chargeIds.empty()) return paid;
  // A reversed receipt drops out entirely. Grouping gives no row for a charge without payments, so
  // callers read a missing key as 0.
  Statement s = db.prepare(std::string("SELECT charge_id, SUM(amount_kobo) FROM ") + tables.payments +
                           " WHERE charge_id IN (SELECT value FROM json_each(?)) AND receipt_id NOT IN "
                           "(SELECT receipt_id FROM " + tables.reversals + ") GROUP BY charge_id");
  s.bind(1, jsonIdList(chargeIds));
  while (s.step()) paid[s.text(0)] = s.int64(1);
  return paid;
}

// --- Critical findings ---

bool awaitingAcknowledgement(bool critical, const std::optional<std::string>& ackAt,
                             const std::optional<std::string>& releasedAt) {
  if (!critical) return false;
  if (!ackAt) return true;
  // The times are compared as text. Acknowledged at 10:00 and released at 10:00 is settled;
  // released again at 10:05, it waits once more.
  return releasedAt && *ackAt < *releasedAt;
}

std::int64_t minutesSinceRelease(Instant now, const std::optional<std::string>& releasedAt) {
  if (!releasedAt) return 0;
  try {
    // Part minutes are cut off, so 119 seconds count as 1. A release time ahead of this machine's
    // clock gives 0 instead of a negative wait.
    const auto waited = std::chrono::duration_cast<std::chrono::minutes>(now - parseTime(*releasedAt));
    return std::clamp<std::int64_t>(waited.count(), 0, kMaxAlertMinutes);
  } catch (const FormatError&) {
    return 0;  // a release time that does not read waits no time
  }
}

// --- Release ---

std::string registrationNumberOf(const std::optional<StaffUser>& user) {
  // Trimming comes first so that leading spaces do not use up the 40 characters. No user, or no
  // number, gives an empty text.
  const std::string number = trimWhiteSpace(user ? user->mdcnNumber.value_or("") : "");
  return leadingCodePoints(number, kRegistrationLength);
}

// --- Numbers, dates and the books ---

std::string accessionNumberFor(const Reserved& reserved, const std::string& recordId) {
  if (!reserved.provisional) return reserved.number;
  // A provisional number takes the last eight characters of the record id, so "abc123456789" gives
  // "P-23456789". A shorter id is used whole, and the size test keeps the subtraction from
  // wrapping round.
  return "P-" + recordId.substr(recordId.size() < 8 ? 0 : recordId.size() - 8);
}

bool readsAsExpectedDate(std::string_view text) {
  if (parseDay(text)) return true;
  // The length test comes first so that text[10] exists. It also refuses "2025-03-10T", which has
  // nothing after the T.
  if (text.size() <= 11 || text[10] != 'T' || !parseDay(text.substr(0, 10))) return false;
  try {
    parseTime(text);
    return true;
  } catch (const FormatError&) {
    return false;
  } catch (const ArgumentError&) {
    return false;
  }
}

std::optional<EventEnvelope> postReferralJournal(Ledger& ledger, const Actor& actor, const std::string& referralEventId,
                                                 std::int64_t costKobo, const std::string& memo,
                                                 const std::string& referralId, const std::string& sourceType,
                                                 const std::optional<std::string>& correlationId) {
  Ledger::PostOptions options;
  options.correlationId = correlationId;
  // The cost stands in opposite columns of the two lines, so both columns add up to the same sum:
  // 250000 against 250000.
  return ledger.postJournal(actor, referralEventId, {{"5300", costKobo, 0}, {"2200", 0, costKobo}}, memo, referralId,
                            sourceType, options);
}

// --- Items ---

std::string jsonIdList(const std::set<std::string>& ids) {
  // The ids travel as one bound JSON text that json_each unpacks, so the SQL stays the same for
  // one id or a thousand.
  Json list = Json::array();
  for (const auto& id : ids) list.push_back(id);
  return dumpJson(list);
}

std::map<std::string, PatientFacts> patientFactsOf(EngineDatabase& db, const std::set<std::string>& patientIds) {
  std::map<std::string, PatientFacts> out;
  if (patientIds.empty()) return out;
  // Patients with an empty registered_at are left out, so the caller treats them as not yet known.
  Statement s = db.prepare(
      "SELECT patient_id, surname, other_names, hospital_number, sex, date_of_birth FROM patients "
      "WHERE patient_id IN (SELECT value FROM json_each(?)) AND registered_at <> ''");
  s.bind(1, jsonIdList(patientIds));
  while (s.step()) out[s.text(0)] = {s.text(1) + ", " + s.text(2), s.text(3), s.text(4), s.text(5)};
  return out;
}

NamesOnce NamesOnce::staff(ControlPlane& controlPlane) {
  // The control plane is captured by reference and must outlive the returned object.
  return NamesOnce([&controlPlane](const std::string& id) -> std::optional<std::string> {
    if (auto user = controlPlane.user(id)) return user->name;
    return std::nullopt;
  });
}

NamesOnce NamesOnce::providers(ControlPlane& controlPlane) {
  return NamesOnce([&controlPlane](const std::string& id) -> std::optional<std::string> {
    if (auto provider = controlPlane.externalProvider(id)) return provider->name;
    return std::nullopt;
  });
}

const std::optional<std::string>& NamesOnce::of(const std::string& id) {
  // An id that finds no name is remembered as well, so it is not looked up twice.
  auto [it, fresh] = names_.try_emplace(id);
  if (fresh) it->second = lookup_(id);
  return it->second;
}

// Turns blank text into none: " x " gives "x", and spaces alone give nothing.
std::optional<std::string> trimmedText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trimWhiteSpace(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace morvanta::lab
