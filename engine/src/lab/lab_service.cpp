/*
 * Reads the laboratory tables and surrounds each request with what the screens show beside it. A
 * lookup or worklist filter first fetches plain request rows; items then collects their ids, loads
 * patients, payments, specimens, results and referrals in batches, and fills one LabRequestItem
 * per row. A row with an empty requested_at is a placeholder for a request known so far through
 * other events, so lists and counts leave it out while lookups by id still return it. Entered
 * values become result lines through the catalogue's components. The clock and the UTC offset
 * together decide what "today" means for the released bucket and for patients' ages.
 */
#include "lab/lab_service.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "clock/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "visits/local_day.h"

namespace morvanta::inline lab {
namespace {

constexpr std::size_t kBucketLimit = 300;
// Shown both for an id with no row and, in workable, for a placeholder row.
constexpr const char* kNotHere = "That test has not reached this machine yet. Sync, then try again.";
const std::string kAwaitingAck = kAwaitingAcknowledgementSql;

}  // namespace

bool LabRequestItem::awaitingAcknowledgement() const {
  return morvanta::awaitingAcknowledgement(request.critical, request.criticalAckAt, request.releasedAt);
}

// A released result wins even when a newer entry is current, so these lines do not change until
// that entry is released.
std::vector<LabLine> LabRequestItem::lines() const { return LabService::linesOf(released ? released : result); }

LabService::LabService(EngineDatabase& db, ControlPlane& controlPlane, TimeFunction now, int utcOffsetMinutes)
    : db_(db), controlPlane_(controlPlane), now_(std::move(now)), utcOffsetMinutes_(utcOffsetMinutes) {}

LabService::LabService(EngineDatabase& db, ControlPlane& controlPlane, Writers writers, TimeFunction now,
                       int utcOffsetMinutes)
    : db_(db),
      controlPlane_(controlPlane),
      writers_(std::move(writers)),
      now_(std::move(now)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// --- Requests ---

std::optional<LabRequest> LabService::row(std::string_view requestId) {
  Statement s = db_.prepare(std::string("SELECT ") + LabRequest::kColumns + " FROM lab_requests WHERE request_id = ?");
  s.bind(1, requestId);
  if (!s.step()) return std::nullopt;
  return LabRequest::read(s);
}

std::optional<LabRequestItem> LabService::request(std::string_view requestId) {
  std::optional<LabRequest> r = row(requestId);
  if (!r) return std::nullopt;
  return item(*r);
}

// items returns one item per row, so front always has an element here.
LabRequestItem LabService::item(const LabRequest& row) { return items({row}).front(); }

std::vector<LabRequestItem> LabService::items(std::vector<LabRequest> rows) {
  // Sets make a patient with five requests among the rows load once. Current and released results
  // share a set because both live in lab_results, and an id that is both is read once.
  std::set<std::string> patients, charges, specimens, results, referrals;
  for (const LabRequest& r : rows) {
    patients.insert(r.patientId);
    if (r.chargeId) charges.insert(*r.chargeId);
    if (r.specimenId) specimens.insert(*r.specimenId);
    if (r.resultId) results.insert(*r.resultId);
    if (r.releasedResultId) results.insert(*r.releasedResultId);
    if (r.referralId) referrals.insert(*r.referralId);
  }

  const auto patientFacts = patientFactsOf(db_, patients);
  const auto paid = paidPerCharge(db_, kLabPaymentTables, charges);
  const auto specimenRows = rowsById<LabSpecimen>(db_, "lab_specimens", "specimen_id", specimens);
  const auto resultRows = rowsById<LabResult>(db_, "lab_results", "result_id", results);
  const auto referralRows = rowsById<LabReferral>(db_, "lab_referrals", "referral_id", referrals);

  // These caches last for one call: a name repeated among the rows is looked up once, and the next
  // call asks the control plane again.
  NamesOnce staffNames = NamesOnce::staff(controlPlane_), providerNames = NamesOnce::providers(controlPlane_);
  std::map<std::string, std::optional<CatalogLabTest>> tests;
  std::vector<LabRequestItem> out;
  out.reserve(rows.size());
  for (LabRequest& r : rows) {
    // Built in place, the request moved in last: its ids are read first.
    LabRequestItem& item = out.emplace_back();
    if (auto p = patientFacts.find(r.patientId); p != patientFacts.end()) {
      item.patientName = p->second.name;
      item.hospitalNumber = p->second.hospitalNumber;
      item.sex = p->second.sex;
      item.dateOfBirth = p->second.dateOfBirth;
    } else {
      item.patientName = "A patient not yet on this machine";
    }
    item.requestedByName = r.requestedBy.empty() ? "A clinician" : staffNames.of(r.requestedBy).value_or("A clinician");
    // A charge without payments has no entry in the map, so a miss counts as 0 kobo paid.
    const auto charge = r.chargeId ? paid.find(*r.chargeId) : paid.end();
    item.paymentState =
        orderPaymentState(r.covered, r.chargeId, r.amountKobo, r.payBefore, charge == paid.end() ? 0 : charge->second)
            .first;
    if (r.testId) {
      // The catalogue is asked for the first row naming a test; a test it does not know is
      // remembered as none, so it is not asked for again either.
      auto [it, fresh] = tests.try_emplace(*r.testId);
      if (fresh) it->second = controlPlane_.labTest(*r.testId);
      item.test = it->second;
    }
    item.specimen = foundIn(specimenRows, r.specimenId);
    item.result = foundIn(resultRows, r.resultId);
    item.released = foundIn(resultRows, r.releasedResultId);
    item.referral = foundIn(referralRows, r.referralId);
    if (item.referral) item.providerName = providerNames.of(item.referral->providerId);
    item.request = std::move(r);
  }
  return out;
}

LabRequestItem LabService::workable(std::string_view requestId) {
  std::optional<LabRequestItem> found = request(requestId);
  // A placeholder is refused like a missing row, since its test and patient may still be blank.
  // This must precede the status check, which reads through found.
  if (!found || found->request.requestedAt.empty()) throw LabRefused(kNotHere);
  if (found->request.status == "cancelled") {
    throw LabRefused(found->request.test + " was cancelled: " +
                     found->request.cancelledReason.value_or("no reason given") + ".");
  }
  return *found;
}

std::vector<LabRequest> LabService::rowsWhere(std::string_view sql, const std::optional<std::string>& parameter,
                                              std::size_t limit) {
  return morvanta::rowsWhere<LabRequest>(db_, "lab_requests", sql, parameter, limit);
}

std::vector<LabRequestItem> LabService::requestsOf(std::string_view patientId) {
  return items(rowsWhere("patient_id = ? AND requested_at <> '' ORDER BY requested_at DESC, request_id",
                         std::string(patientId)));
}

std::vector<LabRequestItem> LabService::worklist(std::string_view filter) {
  // The comparison gives 1 or 0, so DESC puts urgent requests first, the oldest leading within
  // each group. request_id settles equal times, which keeps the cut at 300 repeatable.
  static const std::string urgentFirst = " ORDER BY urgency = 'urgent' DESC, requested_at, request_id LIMIT 300";
  static const std::string newestFirst = " ORDER BY requested_at DESC, request_id LIMIT 300";
  // The limit is spelled out in both SQL texts above and passed as a number to rowsWhere; the
  // build stops here if kBucketLimit changes without them.
  static_assert(kBucketLimit == 300);
  const std::string live = "requested_at <> ''";
  const auto bucket = [this](const std::string& where, const std::optional<std::string>& parameter = std::nullopt) {
    return items(rowsWhere(where, parameter, kBucketLimit));
  };
  if (filter == "to_collect") return bucket(live + " AND status IN ('requested', 'recollect')" + urgentFirst);
  if (filter == "in_lab") return bucket(live + " AND status IN ('collected', 'in_progress', 'referred')" + urgentFirst);
  if (filter == "to_verify") return bucket(live + " AND status = 'resulted'" + urgentFirst);
  // Release times are compared as text with the start of the local day in UTC, so the bucket
  // empties at local midnight rather than at UTC midnight.
  if (filter == "released") return bucket(live + " AND status = 'released' AND released_at >= ?" + newestFirst, dayStartUtc());
  if (filter == "critical") return bucket(live + " AND " + kAwaitingAck + urgentFirst);
  if (filter == "all") return bucket(live + newestFirst);
  // Any other filter text gives the same rows as "all", cancelled ones included, but with urgent
  // requests first.
  return bucket(live + urgentFirst);
}

// The conditions repeat those in worklist and the keys are its filter names, so a change to a
// bucket belongs in both places. With 420 requests to collect this says 420 while the list stops
// at 300.
std::map<std::string, std::int64_t> LabService::counts() {
  // Each through its own index: the open statuses by status, today's
  // releases by release time, the critical ones by the flag.
  Statement s = db_.prepare(
      std::string("SELECT "
                  "(SELECT COUNT(*) FROM lab_requests WHERE status IN ('requested', 'recollect') AND requested_at <> ''), "
                  "(SELECT COUNT(*) FROM lab_requests WHERE status IN ('collected', 'in_progress', 'referred') "
                  "AND requested_at <> ''), "
                  "(SELECT COUNT(*) FROM lab_requests WHERE status = 'resulted' AND requested_at <> ''), "
                  "(SELECT COUNT(*) FROM lab_requests WHERE status = 'released' AND released_at >= ?1 "
                  "AND requested_at <> ''), "
                  "(SELECT COUNT(*) FROM lab_requests WHERE ") +
      kAwaitingAck + " AND requested_at <> '')");
  s.bind(1, dayStartUtc());
  // A SELECT made of scalar subqueries yields exactly one row, so one step is enough and an empty
  // bucket reads as 0.
  s.step();
  return {{"to_collect", s.int64(0)},
          {"in_lab", s.int64(1)},
          {"to_verify", s.int64(2)},
          {"released", s.int64(3)},
          {"critical", s.int64(4)}};
}

std::vector<LabResult> LabService::historyOf(std::string_view requestId) {
  Statement s = db_.prepare(std::string("SELECT ") + LabResult::kColumns +
                            " FROM lab_results WHERE request_id = ? AND entered_at <> '' ORDER BY entered_at, result_id");
  s.bind(1, requestId);
  std::vector<LabResult> out;
  while (s.step()) out.push_back(LabResult::read(s));
  return out;
}

std::optional<LabResult> LabService::result(std::string_view resultId) {
  const std::string id(resultId);
  return foundIn(rowsById<LabResult>(db_, "lab_results", "result_id", {id}), id);
}

std::optional<LabSpecimen> LabService::specimen(std::string_view specimenId) {
  const std::string id(specimenId);
  return foundIn(rowsById<LabSpecimen>(db_, "lab_specimens", "specimen_id", {id}), id);
}

// The link table's request_id is renamed inside the subquery; joined directly, that name would be
// ambiguous in the column list and in the ON clause.
std::vector<LabRequest> LabService::requestsOfSpecimen(std::string_view specimenId) {
  // One read however many requests share the tube.
  Statement s = db_.prepare(std::string("SELECT ") + LabRequest::kColumns +
                            " FROM lab_requests JOIN (SELECT request_id AS linked, rowid AS link_order"
                            " FROM lab_specimen_requests WHERE specimen_id = ?) ON linked = request_id"
                            " ORDER BY link_order");
  s.bind(1, specimenId);
  std::vector<LabRequest> out;
  while (s.step()) out.push_back(LabRequest::read(s));
  return out;
}

std::vector<LabRequestItem> LabService::byAccession(std::string_view accessionNumber) {
  const std::string number = trimWhiteSpace(accessionNumber);
  std::optional<std::string> specimenId;
  {
    Statement s = db_.prepare("SELECT specimen_id FROM lab_specimens WHERE accession_number = ? LIMIT 1");
    s.bind(1, number);
    if (s.step()) specimenId = s.text(0);
  }
  // Blank input ends here too, even if the lookup matched a specimen whose accession number is
  // still empty.
  if (!specimenId || number.empty()) return {};
  return items(rowsWhere(
      "request_id IN (SELECT request_id FROM lab_specimen_requests WHERE specimen_id = ?) ORDER BY request_id",
      *specimenId));
}

std::vector<CriticalAlert> LabService::criticalAlerts() {
  // One clock reading serves all alerts, so their waiting times are comparable.
  const Instant now = now_();
  std::vector<CriticalAlert> out;
  for (LabRequestItem& item : worklist("critical")) {
    // Worked out before the next line moves the item away.
    const std::int64_t minutes = minutesSinceRelease(now, item.request.releasedAt);
    out.push_back({std::move(item), minutes});
  }
  // The sort is stable, so alerts with equal minutes keep the worklist's order, urgent first. It
  // reorders what worklist returned, which is already cut at 300.
  std::stable_sort(out.begin(), out.end(), [](const CriticalAlert& a, const CriticalAlert& b) {
    return a.minutes > b.minutes;
  });
  return out;
}

// --- Payment ---

std::pair<PaymentState, std::int64_t> LabService::payment(const LabRequest& r) {
  // Without a charge no payment is read, and orderPaymentState ignores the 0 passed in its place.
  return orderPaymentState(r.covered, r.chargeId, r.amountKobo, r.payBefore, r.chargeId ? paidTowards(*r.chargeId) : 0);
}

std::int64_t LabService::paidTowards(std::string_view chargeId) {
  return morvanta::paidTowards(db_, kLabPaymentTables, chargeId);
}

// --- Result lines ---

std::vector<LabComponent> LabService::componentsFor(const LabRequestItem& item) {
  // A request without a catalogue test, or whose test lists no components, falls through to the
  // single line at the end.
  if (item.test) {
    try {
      std::vector<LabComponent> components = ControlPlane::componentsOf(*item.test);
      if (!components.empty()) return components;
    } catch (const TypeError&) {
      // The same error type is thrown again with a message naming the test, so handlers that
      // choose by type still match.
      throw TypeError("The catalogue entry of " + item.test->name +
                      " cannot be read; ask the administrator to correct it in the portal.");
    } catch (const FormatError&) {
      throw FormatError("The catalogue entry of " + item.test->name +
                        " cannot be read; ask the administrator to correct it in the portal.");
    }
  }
  LabComponent single;
  single.name = item.request.test.empty() ? "Result" : item.request.test;
  return {single};
}

std::vector<LabLine> LabService::linesFor(std::string_view requestId, const std::map<std::string, std::string>& values) {
  const std::optional<LabRequestItem> item = request(requestId);
  if (!item) throw LabRefused(kNotHere);
  // Flags and ranges depend on age and sex; the age is counted up to today's local day.
  const std::optional<std::int64_t> age = ageInDays(item->dateOfBirth, localToday());
  const std::optional<std::string>& sex = item->sex;
  const bool reviewed = item->test && item->test->reviewed;
  std::vector<LabLine> lines;
  for (const LabComponent& c : componentsFor(*item)) {
    // The component id is tried before the name. A blank value under the id skips the component,
    // even if the name also has one.
    auto entered = values.find(c.componentId);
    if (entered == values.end()) entered = values.find(c.name);
    const std::string value = entered == values.end() ? std::string() : trimWhiteSpace(entered->second);
    if (value.empty()) continue;
    // The first bad value stops the whole entry, and the refusal carries the component id as its
    // field key.
    if (std::optional<std::string> problem = c.problemWith(value)) throw LabRefused(*problem, {{c.componentId, *problem}});
    // Flag, range text and reviewed mark are fixed into the line now, so a later catalogue change
    // does not alter lines already made.
    lines.push_back(LabLine{c.componentId.empty() ? std::nullopt : std::optional<std::string>(c.componentId), c.name,
                            c.resultType, value, c.unit, c.flag(value, age, sex), c.rangeText(sex, age), reviewed});
  }
  if (lines.empty()) throw LabRefused("Enter at least one result.");
  return lines;
}

std::vector<LabLine> LabService::linesOf(const std::optional<LabResult>& result) {
  std::vector<LabLine> out;
  if (!result) return out;
  const Json list = parseJson(result->lines);
  // JSON that is not a list gives no lines, and elements that are not objects are skipped.
  if (!list.is_array()) return out;
  for (const Json& element : list) {
    if (element.is_object()) out.push_back(LabLine::fromJson(element));
  }
  return out;
}

// --- The local day ---

std::string LabService::localToday() const { return localDayOf(now_(), utcOffsetMinutes_); }

std::string LabService::dayStartUtc() const {
  const std::optional<std::chrono::sys_days> day = parseDay(localToday());
  const Instant midnight{std::chrono::sys_days(*day)};
  // Local midnight is the offset ahead of UTC, so the offset is taken off: at 60 minutes, the
  // local day 2025-03-10 began at 23:00 UTC on 2025-03-09.
  return formatTime(midnight - std::chrono::minutes(utcOffsetMinutes_));
}

std::optional<std::string> LabService::visitOf(const LabRequest& request) {
  if (request.visitId.empty()) return std::nullopt;
  return request.visitId;
}

std::optional<std::string> LabService::blank(const std::optional<std::string>& text) { return trimmedText(text); }

}  // namespace morvanta::lab
