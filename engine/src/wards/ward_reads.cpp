// What the ward screens list: the waiting list, admissions with the names
// and figures beside them, nursing notes, the fluid balance and the drug
// chart. Each list reads its rows' patients, notes and nights together.
#include <algorithm>
#include <chrono>

#include "clock/clock.h"
#include "core/json.h"
#include "registry/patient_rows.h"
#include "wards/ward_service.h"

namespace morvanta::inline wards {
namespace {

// Shown in place of the name by both the waiting list and the admission lists; the hospital number
// is then left unset.
constexpr const char* kPatientNotHere = "A patient not yet on this machine";

// The ids travel as one JSON array in a single bound parameter, which json_each unfolds in SQL.
// The statement text therefore stays the same for two ids or two thousand.
std::string idsJson(const std::vector<std::string>& ids) {
  Json list = Json::array();
  for (const std::string& id : ids) list.push_back(id);
  return list.dump();
}

struct PatientName {
  std::string name;
  std::string hospitalNumber;
};

// Registered patients only: a placeholder counts as not here.
std::map<std::string, PatientName> patientNames(EngineDatabase& db, const std::vector<std::string>& patientIds) {
  // Patients not found are simply absent from the map, so callers look up with find and supply
  // their own wording. Repeated ids in the input do no harm, as they only feed an IN list.
  std::map<std::string, PatientName> out;
  if (patientIds.empty()) return out;
  Statement s = db.prepare(
      "SELECT patient_id, surname, other_names, hospital_number FROM patients "
      "WHERE patient_id IN (SELECT value FROM json_each(?)) AND registered_at <> ''");
  s.bind(1, idsJson(patientIds));
  while (s.step()) out[s.text(0)] = {s.text(1) + ", " + s.text(2), s.text(3)};
  return out;
}

// An order's detail comes from other machines: text that is not a JSON
// object reads as an empty one rather than failing the whole list.
Json detailOf(const std::string& detail) {
  // With exceptions turned off, broken text parses to a discarded value, which is not an object.
  // Valid JSON of another kind, such as [1], ends up as the same empty object.
  Json parsed = Json::parse(detail, nullptr, false);
  return parsed.is_object() ? parsed : Json::object();
}

// A value of another type counts as missing, so a numeric "ward" gives no ward and raises no
// error.
std::optional<std::string> textIn(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The course's end, when its length in days leaves one that a time can hold.
std::optional<Instant> courseEnd(Instant prescribedAt, std::int64_t days) {
  // Works on raw microsecond counts, so 5 days are 432,000,000,000. A day count written elsewhere
  // can be huge: from 106,751,992 days the product no longer fits 64 bits, and the checked
  // multiplication returns no end where plain arithmetic would overflow. The addition is checked
  // for the same reason.
  constexpr std::int64_t kMicrosPerDay = std::int64_t{86400} * 1000000;
  std::int64_t length = 0, end = 0;
  if (__builtin_mul_overflow(days, kMicrosPerDay, &length)) return std::nullopt;
  if (__builtin_add_overflow(prescribedAt.time_since_epoch().count(), length, &end)) return std::nullopt;
  return Instant(std::chrono::microseconds(end));
}

}  // namespace

// --- Waiting list ---

std::vector<WaitingAdmission> WardService::waiting() {
  std::vector<std::string> ids = raisedOrderIdsOfKind(db_, "admission");
  std::set<std::string> named;
  {
    // The status is not looked at, so an order stays off the waiting list once any admission names
    // it, even after that stay is discharged or cleared.
    Statement s = db_.prepare("SELECT order_id FROM admissions WHERE order_id IS NOT NULL");
    while (s.step()) named.insert(s.text(0));
  }
  std::erase_if(ids, [&](const std::string& id) { return named.contains(id); });
  std::vector<ClinicalOrder> orders = rowsWhereIn<ClinicalOrder>(db_, "order_id", ids, "raised_at, order_id");
  std::vector<std::string> patientIds;
  for (const ClinicalOrder& o : orders) patientIds.push_back(o.patientId);
  const std::map<std::string, PatientName> names = patientNames(db_, patientIds);

  std::vector<WaitingAdmission> out;
  out.reserve(orders.size());
  for (ClinicalOrder& o : orders) {
    WaitingAdmission w;
    const Json detail = detailOf(o.detail);
    w.reason = textIn(detail, "reason").value_or("");
    w.ward = textIn(detail, "ward");
    if (auto p = names.find(o.patientId); p != names.end()) {
      w.patientName = p->second.name;
      w.hospitalNumber = p->second.hospitalNumber;
    } else {
      w.patientName = kPatientNotHere;
    }
    // The order is moved only after its detail and patient id have been read; moving it earlier
    // would leave the lookups above with emptied texts.
    w.order = std::move(o);
    out.push_back(std::move(w));
  }
  return out;
}

// --- Admissions ---

std::map<std::string, std::int64_t> WardService::nightsChargedOf(const std::vector<std::string>& admissionIds) {
  // Stays without a live night are absent from the result and not listed with 0, so callers use
  // find.
  std::map<std::string, std::int64_t> out;
  if (admissionIds.empty()) return out;
  struct Night {
    std::string admissionId, night, chargeId;
  };
  std::vector<Night> nights;
  Statement s = db_.prepare(
      "SELECT admission_id, night, charge_id FROM bed_nights WHERE admission_id IN (SELECT value FROM json_each(?))");
  s.bind(1, idsJson(admissionIds));
  while (s.step()) nights.push_back({s.text(0), s.text(1), s.text(2)});
  std::vector<std::string> chargeIds;
  for (const Night& n : nights) chargeIds.push_back(n.chargeId);
  // Without billing no charge is here, and none counts as cancelled.
  const std::set<std::string> cancelled = billing_ ? billing_->cancelledAmong(chargeIds) : std::set<std::string>();
  // The set holds pairs of stay and night, so a night counts once however many live charges it
  // has. With one cancelled and one live charge for the first night and one live charge for the
  // second, the count is 2.
  std::set<std::pair<std::string, std::string>> live;
  for (const Night& n : nights) {
    if (!cancelled.contains(n.chargeId)) live.emplace(n.admissionId, n.night);
  }
  for (const auto& [admissionId, night] : live) ++out[admissionId];
  return out;
}

// Reads all matching rows first, then fetches names, note times and nights for the whole list at
// once, and only then puts the items together. The condition is pasted into the SQL, so callers
// give fixed text with question marks and pass the values in params, in the same order.
std::vector<AdmissionItem> WardService::items(const std::string& where, const std::vector<std::string>& params,
                                              bool newestFirst) {
  // This base condition keeps placeholders out of every list built here, and is also why held
  // refuses a stay known only from a later event.
  std::string sql = Admission::table().select() + " WHERE admitted_at <> ''";
  if (!where.empty()) sql += " AND " + where;
  sql += newestFirst ? " ORDER BY admitted_at DESC, admission_id DESC" : " ORDER BY admitted_at, admission_id";
  Statement s = db_.prepare(sql);
  // SQL parameters count from 1, the vector from 0.
  for (std::size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
  std::vector<Admission> rows;
  while (s.step()) rows.push_back(Admission::table().read(s));

  std::vector<std::string> patientIds, visitIds, admissionIds;
  for (const Admission& a : rows) {
    patientIds.push_back(a.patientId);
    if (!a.visitId.empty()) visitIds.push_back(a.visitId);
    admissionIds.push_back(a.admissionId);
  }
  const std::map<std::string, PatientName> names = patientNames(db_, patientIds);
  const std::map<std::string, std::string> notes = latestNoteTimes(db_, visitIds);
  const std::map<std::string, std::int64_t> nights = nightsChargedOf(admissionIds);
  // The maps hold optionals so that a ward or bed that was not found is remembered too, and the
  // control plane is not asked again for each stay that names it.
  std::map<std::string, std::optional<CatalogWard>> wards;
  std::map<std::string, std::optional<CatalogBed>> beds;
  std::set<std::string> wardsWithBeds;
  const Instant now = when();

  std::vector<AdmissionItem> out;
  out.reserve(rows.size());
  for (Admission& a : rows) {
    AdmissionItem item;
    if (auto p = names.find(a.patientId); p != names.end()) {
      item.patientName = p->second.name;
      item.hospitalNumber = p->second.hospitalNumber;
    } else {
      item.patientName = kPatientNotHere;
    }
    if (!a.wardId.empty()) {
      auto [w, fresh] = wards.try_emplace(a.wardId);
      if (fresh) w->second = controlPlane_.ward(a.wardId);
      item.ward = w->second;
    }
    if (!a.bedId.empty()) {
      // A ward's beds come in one read; a bed of another ward on its own.
      if (!a.wardId.empty() && wardsWithBeds.insert(a.wardId).second) {
        for (CatalogBed& b : controlPlane_.bedsOf(a.wardId)) beds.emplace(b.bedId, std::move(b));
      }
      auto [b, fresh] = beds.try_emplace(a.bedId);
      if (fresh) b->second = controlPlane_.bed(a.bedId);
      item.bed = b->second;
    }
    // The admission itself counts as the first review, and only a later note moves the time on. A
    // note written earlier in the same visit, before the admission, does not.
    item.lastReview = a.admittedAt;
    if (auto n = notes.find(a.visitId); !a.visitId.empty() && n != notes.end() && n->second > item.lastReview) {
      item.lastReview = n->second;
    }
    // Only open stays can be due. The ward sets the interval, with 24 hours when the ward is
    // unknown. The comparison is strict: with 24 hours and a last review at 08:00, the stay is not
    // due at 08:00 the next day but is just after.
    if (a.status == "open") {
      const std::int64_t hours = item.ward ? item.ward->reviewHours : 24;
      // A review time written elsewhere that does not read leaves the stay not due.
      try {
        item.reviewDue = now - parseTime(item.lastReview) > std::chrono::hours(hours);
      } catch (const FormatError&) {
        item.reviewDue = false;
      }
    }
    if (auto n = nights.find(a.admissionId); n != nights.end()) item.nightsCharged = n->second;
    // Moved last, because the lines above still read the stay's ids, times and status.
    item.admission = std::move(a);
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<AdmissionItem> WardService::admissionsOf(const std::string& patientId) {
  return items("patient_id = ?", {patientId}, true);
}

std::optional<AdmissionItem> WardService::admission(const std::string& admissionId) {
  std::vector<AdmissionItem> found = items("admission_id = ?", {admissionId});
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::optional<Admission> WardService::admissionOfVisit(const std::string& visitId) {
  // If a visit has several stays, the latest admission is returned, and at equal times the one
  // with the larger id. This gives the bare row, without the names and figures that items adds.
  Statement s = db_.prepare(Admission::table().select() + " WHERE visit_id = ? AND admitted_at <> ''"
                            " ORDER BY admitted_at DESC, admission_id DESC LIMIT 1");
  s.bind(1, visitId);
  if (!s.step()) return std::nullopt;
  return Admission::table().read(s);
}

std::vector<AdmissionItem> WardService::awaitingClearance() { return items("status = 'discharged'", {}); }

std::vector<AdmissionItem> WardService::openAdmissions() { return items("status = 'open'", {}); }

std::vector<WardBoard> WardService::board() {
  std::map<std::string, std::vector<AdmissionItem>> onBed;
  for (AdmissionItem& item : openAdmissions()) {
    // Copied out before the item is moved into the map. Stays are grouped in lists, as nothing
    // here stops two open stays from naming the same bed.
    const std::string bedId = item.admission.bedId;
    onBed[bedId].push_back(std::move(item));
  }
  std::vector<WardBoard> out;
  for (CatalogWard& ward : controlPlane_.wards()) {
    WardBoard board;
    for (CatalogBed& bed : controlPlane_.bedsOf(ward.wardId)) {
      BedView view;
      if (auto it = onBed.find(bed.bedId); it != onBed.end()) view.occupants = it->second;
      // A bed out of use is left off the board unless someone still lies in it; hiding it then
      // would hide the patient as well.
      if (!bed.inUse && view.occupants.empty()) continue;
      view.bed = std::move(bed);
      board.beds.push_back(std::move(view));
    }
    // The ward is moved only after its id has been used to fetch the beds.
    board.ward = std::move(ward);
    out.push_back(std::move(board));
  }
  return out;
}

// The common gate for the nursing writes and the drug chart. It turns an empty lookup into a
// refusal, so callers can use the stay without a check of their own.
AdmissionItem WardService::held(const std::string& admissionId) {
  std::optional<AdmissionItem> found = admission(admissionId);
  if (!found) throw WardRefused("That admission is not on this machine yet. Sync, then try again.");
  return std::move(*found);
}

// --- Nursing records ---

std::vector<BedMove> WardService::bedMovesOf(const std::string& admissionId) {
  // No ward gives an empty text, as for the starting place of an admission. A ward or bed that
  // cannot be found keeps a general word, so a move between unknown places still reads "Ward,
  // bed".
  const auto place = [this](const std::optional<std::string>& wardId, const std::optional<std::string>& bedId) {
    if (!wardId || wardId->empty()) return std::string();
    const std::optional<CatalogWard> ward = controlPlane_.ward(*wardId);
    const std::optional<CatalogBed> bed = bedId ? controlPlane_.bed(*bedId) : std::nullopt;
    return (ward ? ward->name : std::string("Ward")) + ", " + (bed ? bed->label : std::string("bed"));
  };
  // Indexing the returned map creates an empty list for a stay without moves, so no separate check
  // is needed.
  std::vector<AdmissionMove> moves = std::move(movesOf({admissionId})[admissionId]);
  std::vector<BedMove> out;
  for (AdmissionMove& m : moves) {
    // Designated initializers run in the order written, so both places are worked out before the
    // move is moved away. Putting .move first is not possible without reordering the struct as
    // well.
    BedMove named{.from = place(m.fromWardId, m.fromBedId), .to = place(m.wardId, m.bedId), .move = std::move(m)};
    out.push_back(std::move(named));
  }
  return out;
}

std::vector<NursingNote> WardService::notesOf(const std::string& admissionId) {
  Statement s = db_.prepare(NursingNote::table().select() + " WHERE admission_id = ? ORDER BY written_at DESC, note_id DESC");
  s.bind(1, admissionId);
  std::vector<NursingNote> out;
  while (s.step()) out.push_back(NursingNote::table().read(s));
  return out;
}

// The window is the last 24 hours with both ends included: at 14:00 it starts at 14:00 the day
// before. Entries timed later than now are left out. An entry whose direction is neither intake
// nor output is listed but adds to neither sum.
FluidBalance WardService::fluidBalance(const std::string& admissionId) {
  const Instant end = when();
  Statement s = db_.prepare(FluidEntry::table().select() + " WHERE admission_id = ? AND recorded_at >= ? AND recorded_at <= ? "
                            "ORDER BY recorded_at, entry_id");
  s.bindAll(admissionId, formatTime(end - std::chrono::seconds(86400)), formatTime(end));
  FluidBalance out;
  while (s.step()) {
    FluidEntry e = FluidEntry::table().read(s);
    if (e.direction == "intake") out.intakeMl += e.volumeMl;
    if (e.direction == "output") out.outputMl += e.volumeMl;
    out.entries.push_back(std::move(e));
  }
  return out;
}

// --- Drug chart ---

std::vector<ChartLine> WardService::drugChart(const std::string& admissionId) {
  // The item has to stay alive for the whole method, since the admission below is only a reference
  // into it.
  const AdmissionItem item = held(admissionId);
  const Admission& a = item.admission;
  std::vector<Prescription> prescriptions;
  {
    Statement s = db_.prepare(std::string("SELECT ") + Prescription::kColumns +
                              " FROM prescriptions WHERE visit_id = ? AND prescribed_at <> '' "
                              "ORDER BY prescribed_at, prescription_id");
    s.bind(1, a.visitId);
    while (s.step()) prescriptions.push_back(Prescription::read(s));
  }
  std::vector<DoseRecord> records;
  {
    // The order matters for the matching further down: when two records carry the same due time,
    // the one with the earlier time fills the dose and the other becomes an extra.
    Statement s = db_.prepare(DoseRecord::table().select() + " WHERE admission_id = ? ORDER BY at, administration_id");
    s.bind(1, admissionId);
    while (s.step()) records.push_back(DoseRecord::table().read(s));
  }
  const Instant now = when();

  std::vector<ChartLine> out;
  out.reserve(prescriptions.size());
  for (Prescription& p : prescriptions) {
    ChartLine line;
    line.schedule = doseSchedule(p.frequency);
    // Holds pointers into records, so that vector must not grow or be reordered once this loop has
    // begun.
    std::vector<const DoseRecord*> mine;
    for (const DoseRecord& r : records) {
      if (r.prescriptionId == p.prescriptionId) mine.push_back(&r);
    }
    std::vector<Instant> times;
    // Times written elsewhere that do not read give no due times; the
    // doses charted stay on the chart as extra.
    try {
      const Instant prescribed = parseTime(p.prescribedAt);
      // A prescription written before the admission starts at the admission, so earlier hours of
      // the visit are not shown as doses due on the ward.
      const Instant from = std::max(prescribed, parseTime(a.admittedAt));
      // While the patient is on the ward the next dose is on the chart too,
      // so the nurse sees when it falls and can chart it up to an hour early;
      // the longest interval is 72 hours.
      const bool onWard = !a.dischargedAt;
      // The 73 hours are the longest interval of 72 plus one, so the window reaches past the next
      // dose even at that interval. After discharge the chart ends at the discharge time.
      Instant to = onWard ? now + std::chrono::hours(73) : parseTime(*a.dischargedAt);
      // A missing, zero or negative length sets no end. Otherwise the course runs from the time of
      // prescribing, not from admission: 5 days prescribed on the 1st at 09:00 end on the 6th at
      // 09:00, and this counts only if it comes before the end already found.
      if (p.durationDays && *p.durationDays > 0) {
        if (const std::optional<Instant> course = courseEnd(prescribed, *p.durationDays); course && *course < to) {
          to = *course;
        }
      }
      if (p.cancelledAt) to = std::min(to, parseTime(*p.cancelledAt));
      // The end can fall before the start, for instance when the prescription was cancelled before
      // the patient was admitted. No doses are due then.
      if (!(to < from)) times = dosesDue(line.schedule, from, to);
      if (onWard) {
        // Keeps everything up to and including the first dose after now; this relies on the times
        // being in ascending order. With doses at 06:00, 14:00 and 22:00 and the time 15:00, the
        // 22:00 dose stays and the next morning's goes.
        const auto next = std::find_if(times.begin(), times.end(), [&](const Instant& t) { return now < t; });
        if (next != times.end()) times.erase(next + 1, times.end());
      }
    } catch (const FormatError&) {
      times.clear();
    }
    // Marks the records already placed, so that each fills at most one due dose and the rest can
    // be told apart afterwards.
    std::vector<bool> taken(mine.size(), false);
    for (const Instant& t : times) {
      DueDose dose{t, std::nullopt, false};
      const std::string due = formatTime(t);
      for (std::size_t i = 0; i < mine.size(); ++i) {
        // The due time is compared in the text form chartDose writes. A record without a due time
        // equals no text and so is never taken.
        if (!taken[i] && mine[i]->dueAt == due) {
          taken[i] = true;
          dose.record = *mine[i];
          break;
        }
      }
      // Any record prevents this, including one saying the dose was not given. The two hours are
      // exclusive: a 14:00 dose is not missed at 16:00 but is just after.
      dose.missed = !dose.record && t + std::chrono::hours(2) < now;
      line.due.push_back(std::move(dose));
    }
    // What is left had no due time, or one the schedule does not contain. It is kept as extra so
    // that no charted dose drops off the chart.
    for (std::size_t i = 0; i < mine.size(); ++i) {
      if (!taken[i]) line.extra.push_back(*mine[i]);
    }
    line.prescription = std::move(p);
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace morvanta::wards
