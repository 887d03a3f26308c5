#include "sim_world.h"

#include <algorithm>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "clock/clock.h"
#include "core/errors.h"
#include "events/event_rows.h"
#include "sim_links.h"
#include "sim_sources.h"
#include "sync/slices.h"

namespace morvanta::sim {
namespace {

// 2026-03-04T05:06:07Z, the world's first moment.
constexpr Instant kStart{std::chrono::microseconds{1772600767000000}};

const std::vector<DeviceProfile>& facilityDevices() {
  using C = Capability;
  const CapabilitySet all = {C::reception, C::consulting, C::lab,     C::radiology, C::pharmacy,
                             C::ward,      C::theatre,    C::finance, C::admin,     C::telemedicine};
  static const std::vector<DeviceProfile> kDevices = {
      {"DEV-A", "hub", all},
      {"DEV-B", "standby", all},
      {"DEV-C", "station", {C::reception, C::finance}},
      {"DEV-D", "station", {C::reception}},
      {"DEV-E", "station", {C::lab}},
  };
  return kDevices;
}

// Engine bookkeeping of one device, which no replay reproduces: it is
// compared by the checks of its own (events, outbox, watermarks) or not at all.
const std::set<std::string>& deviceLocalTables() {
  static const std::set<std::string> kTables = {
      "events",  "outbox",          "watermarks",         "sync_log",    "number_blocks", "used_numbers",
      "settings", "projection_cursors", "projection_refusals", "restamps", "blobs",         "blob_outbox",
      "number_sub_blocks", "device_sessions", "print_jobs", "sqlite_sequence",
      // The patient search's keys: derived from `patients`, under its rowids.
      "patient_name_grams", "patient_digit_keys"};
  return kTables;
}

// Of `peers`, what the platform's events make; the rest is what this device saw.
const std::map<std::string, std::string>& projectedColumns() {
  static const std::map<std::string, std::string> kColumns = {
      {"peers", "device_id, role, status, capabilities, capability_hash"}};
  return kColumns;
}

// Times of record kept by projectors that are not run again when an event's
// time of record arrives: they keep the time the device knew when it first
// projected the event (its corrected clock, or a hub's stamp the cloud later
// replaced), where a replay takes the time the event carries by then. With
// them, the times that projectors run again keep as the earliest (a list
// row's first recording) or the latest (an order's, a visit's, a problem's
// or a note's last change) of the times they have seen, which an earlier
// stamp does not move back. Every time that decides which report of a fact
// stands is compared, and so is every column it decides.
bool keepsFirstTimeSeen(const std::string& table, const std::string& column) {
  static const std::set<std::pair<std::string, std::string>> kColumns = {
      {"journals", "posted_at"},     {"period_locks", "locked_at"},    {"charges", "raised_at"},
      {"charges", "updated_at"},     {"charges", "cancelled_at"},      {"receipts", "issued_at"},
      {"receipts", "voided_at"},     {"deposits", "taken_at"},         {"deposit_drawdowns", "drawn_at"},
      {"refunds", "paid_at"},        {"cash_sessions", "closed_at"},   {"lodgements", "lodged_at"},
      {"discounts", "applied_at"},   {"discounts", "authorised_at"},   {"orders", "updated_at"},
      {"visits", "updated_at"},      {"problems", "updated_at"},       {"clinical_notes", "updated_at"},
      // A list row keeps when it was first recorded.
      {"patient_allergies", "recorded_at"}, {"patient_medications", "recorded_at"},
      // The cards projector is not run again on a new time of record at all.
      {"patient_cards", "issued_at"}, {"card_payments", "at"}, {"card_fees", "set_at"},
      // Nor the claims projector: a code keeps the time first seen.
      {"hmo_preauths", "recorded_at"},
      // Nor the communications projector: a request keeps its first time.
      {"messages", "requested_at"}};
  return kColumns.contains({table, column});
}

// Columns that copy the report of a fact chosen by its time of record, the
// earliest or the latest: on copies whose times differ (as the README says)
// another report may stand, so they are compared with the times.
bool chosenByTimeOfRecord(const std::string& table, const std::string& column) {
  static const std::set<std::pair<std::string, std::string>> kColumns = {
      {"incident_actions", "done_by"}, {"incident_actions", "done_note"},
      // A theatre batch's lines are ordered by their time of record, and its
      // level is described by the first.
      {"theatre_store_lines", "first_key"}, {"theatre_store_levels", "drug_id"},
      {"theatre_store_levels", "batch_number"}, {"theatre_store_levels", "expires_on"},
      // A patient's dose and growth sets hold their rows' times, in their order.
      {"immunisation_dose_sets", "packed"}, {"immunisation_growth_sets", "packed"},
      // An order's current specimen is the latest collected, its result or
      // report the latest entered and its released one the latest released
      // (with that one's critical flag).
      {"lab_requests", "specimen_id"}, {"lab_requests", "result_id"}, {"lab_requests", "released_result_id"},
      {"lab_requests", "critical"}, {"radiology_requests", "report_id"}, {"radiology_requests", "released_report_id"},
      {"radiology_requests", "critical"},
      // And its referral the latest made.
      {"lab_requests", "referral_id"}, {"radiology_requests", "referral_id"},
      // The tier each copy had the decision from: the hub, a station or the cloud.
      {"request_decisions", "origin"},
      // A leave request carries its first decision, a pregnancy the next
      // contact its latest contact set.
      {"leave_requests", "decision"}, {"leave_requests", "decided_by"}, {"leave_requests", "note"},
      {"pregnancies", "next_contact_on"}};
  return kColumns.contains({table, column});
}

using TableDump = std::map<std::string, std::vector<std::string>>;

// Every patient's card as the clinic reads it, leaving out the times of
// record that each copy may hold otherwise.
std::string cardsOf(SimDevice& device) {
  std::vector<std::string> patients;
  {
    Statement s = device.db().prepare("SELECT patient_id FROM patients ORDER BY patient_id");
    while (s.step()) patients.push_back(s.text(0));
  }
  std::string out;
  for (const std::string& id : patients) {
    const std::optional<ImmunisationCard> card = device.immunisation().cardOf(id);
    if (!card) continue;
    out += id + ":";
    for (const ScheduledDose& d : card->doses) {
      out += " " + d.item->itemId + "=" + std::to_string(static_cast<int>(d.status));
      if (d.dose) out += "/" + d.dose->doseId;
      if (d.withheld) out += "/w" + d.withheld->withheldId;
    }
    for (const ImmunisationDose& d : card->otherDoses) out += " other " + d.doseId;
    for (const GrowthMeasurement& g : card->growth) out += " growth " + g.measurementId;
    out += ";";
  }
  return out;
}

const std::set<std::string> kImmunisationTables = {"vaccine_issues", "vaccine_returns", "immunisation_doses",
                                                   "doses_withheld", "growth_measurements", "immunisation_dose_sets",
                                                   "immunisation_growth_sets"};
const std::set<std::string> kMaternityTables = {"pregnancies", "antenatal_contacts", "partograph_entries",
                                                "deliveries", "postnatal_contacts", "delivery_babies"};
const std::set<std::string> kLabTables = {"lab_requests",  "lab_payments",          "lab_payment_reversals",
                                           "lab_specimens", "lab_specimen_requests", "lab_results",
                                           "lab_referrals"};
const std::set<std::string> kBillingTables = {"charges",  "bills",    "discounts",         "receipts",
                                               "receipt_allocations", "deposits", "deposit_drawdowns", "refunds",
                                               "cash_sessions",       "lodgements"};
const std::set<std::string> kRadiologyTables = {"radiology_requests", "radiology_payments", "radiology_payment_reversals",
                                                 "radiology_reports", "radiology_referrals"};
const std::set<std::string> kWardTables = {"admissions", "admission_moves", "bed_nights", "admission_deposits",
                                           "unsettled_stays"};
const std::set<std::string> kNursingTables = {"nursing_notes", "fluid_entries", "dose_records"};
const std::set<std::string> kTheatreTables = {
    "theatre_cases",       "theatre_case_moves",  "theatre_checklists", "anaesthesia_records",
    "operation_notes",     "theatre_consumables", "theatre_recoveries", "theatre_supplies",
    "theatre_payments",    "theatre_payment_reversals", "theatre_store_lines", "theatre_store_levels"};
const std::set<std::string> kMessageTables = {"message_templates", "messages", "message_opt_outs"};
const std::set<std::string> kIncidentTables = {"incidents", "incident_actions", "incident_action_marks",
                                                "incident_notes"};
const std::set<std::string> kTeleTables = {"tele_bookings", "tele_links", "tele_attendance", "tele_verifications"};
const std::set<std::string> kPortalRequestTables = {"appointment_requests", "appointment_request_answers"};
// Both kinds of share: the devices that see imaging's also see the laboratory's.
const std::set<std::string> kShareTables = {"result_shares"};
const std::set<std::string> kFeedbackTables = {"feedback_items", "feedback_responses"};
const std::set<std::string> kLibraryTables = {"library_versions", "library_withdrawals", "library_reads"};
const std::set<std::string> kFinanceTables = {"finance_requests",  "request_decisions",  "request_payments",
                                               "petty_cash_issues", "petty_cash_spends", "petty_cash_retirements"};
const std::set<std::string> kRegisterTables = {"idsr_cases", "idsr_set_asides", "report_submissions",
                                               "birth_notifications", "birth_certificates", "death_certificates"};
const std::set<std::string> kLeaveTables = {"leave_requests", "leave_decisions"};
const std::set<std::string> kScanTables = {"attendance_scans"};
const std::set<std::string> kEquipmentTables = {"equipment_items", "equipment_service_records",
                                                 "equipment_breakdowns", "equipment_restorations",
                                                 "temperature_readings", "depreciation_lives",
                                                 "depreciation_runs", "depreciation_lines"};

// Every row of every projected table (or of `only`), each as one text of its
// quoted values, in the order of all its columns; with `timesAside`, every
// column of a time ("..._at", or a move's "at") and every column chosen by
// one reads "~".
TableDump dumpTables(Database& db, const std::set<std::string>& only = {}, bool timesAside = false) {
  std::vector<std::string> tables;
  {
    Statement s = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (s.step()) tables.push_back(s.text(0));
  }
  TableDump dump;
  for (const std::string& table : tables) {
    if (deviceLocalTables().contains(table) || (!only.empty() && !only.contains(table))) continue;
    std::string columns;
    if (auto it = projectedColumns().find(table); it != projectedColumns().end()) {
      columns = it->second;
    } else {
      Statement info = db.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
      info.bind(1, table);
      while (info.step()) columns += (columns.empty() ? "" : ", ") + info.text(0);
    }
    std::string quoted;
    std::stringstream list(columns);
    std::string column;
    while (std::getline(list, column, ',')) {
      column.erase(0, column.find_first_not_of(' '));
      const bool aside =
          keepsFirstTimeSeen(table, column) ||
          (timesAside && (column.ends_with("_at") || column == "at" || chosenByTimeOfRecord(table, column)));
      const std::string value = aside ? std::string("'~'") : std::string("quote(\"") + column + "\")";
      quoted += (quoted.empty() ? "" : " || '|' || ") + value;
    }
    Statement rows = db.prepare("SELECT " + quoted + " FROM \"" + table + "\"");
    std::vector<std::string>& out = dump[table];
    while (rows.step()) out.push_back(rows.text(0));
    std::sort(out.begin(), out.end());
  }
  return dump;
}

// The envelope as every holder must agree on it: the signed body and the time of record.
std::string agreed(const EventEnvelope& e) {
  Json json = e.signedBody();
  json["server_time"] = e.serverTime() ? Json(*e.serverTime()) : Json(nullptr);
  return json.dump();
}

std::map<std::string, EventEnvelope> heldEvents(SimDevice& device) {
  std::map<std::string, EventEnvelope> out;
  Statement s = device.db().prepare(std::string("SELECT ") + EventStoreRows::kColumns + " FROM events");
  while (s.step()) {
    EventEnvelope e = EventStoreRows::fromRow(EventStoreRows::readRow(s));
    out.emplace(e.eventId(), std::move(e));
  }
  return out;
}

std::int64_t countOf(Database& db, const std::string& sql) {
  Statement s = db.prepare(sql);
  s.step();
  return s.int64(0);
}

// A line for each table in which `mine` and `theirs` hold other rows, with
// up to three rows of each side.
void differences(const std::string& who, const std::string& against, const std::string& mineLabel,
                 const std::string& theirsLabel, const TableDump& mine, const TableDump& theirs,
                 std::vector<std::string>& out) {
  for (const auto& [table, rows] : theirs) {
    auto it = mine.find(table);
    if (it == mine.end() || it->second == rows) continue;
    std::vector<std::string> onlyMine;
    std::vector<std::string> onlyTheirs;
    std::set_difference(it->second.begin(), it->second.end(), rows.begin(), rows.end(), std::back_inserter(onlyMine));
    std::set_difference(rows.begin(), rows.end(), it->second.begin(), it->second.end(), std::back_inserter(onlyTheirs));
    std::string text = who + "table " + table + " differs from " + against + ":";
    for (std::size_t i = 0; i < std::min<std::size_t>(onlyMine.size(), 3); ++i) text += "\n    " + mineLabel + " " + onlyMine[i];
    for (std::size_t i = 0; i < std::min<std::size_t>(onlyTheirs.size(), 3); ++i) {
      text += "\n    " + theirsLabel + " " + onlyTheirs[i];
    }
    out.push_back(text);
  }
}

}  // namespace

// --- Figures ---

Figures& Figures::operator+=(const Figures& o) {
  schedules += o.schedules;
  steps += o.steps;
  appended += o.appended;
  portal += o.portal;
  refused += o.refused;
  passes += o.passes;
  faults += o.faults;
  restarts += o.restarts;
  rebuilds += o.rebuilds;
  promotions += o.promotions;
  demotions += o.demotions;
  quiescenceRounds += o.quiescenceRounds;
  apartVoids += o.apartVoids;
  apartNotices += o.apartNotices;
  apartDeaths += o.apartDeaths;
  splitTimes += o.splitTimes;
  widestSplit = std::max(widestSplit, o.widestSplit);
  for (const auto& [type, n] : o.appendedByType) appendedByType[type] += n;
  for (const auto& [type, n] : o.portalByType) portalByType[type] += n;
  for (const auto& [source, n] : o.refusedBySource) refusedBySource[source] += n;
  return *this;
}

std::string Figures::summary() const {
  std::ostringstream out;
  out << schedules << " schedules, " << steps << " steps, " << appended << " device events, " << portal
      << " portal events, " << refused << " refused writes, " << passes << " passes, " << faults
      << " faults injected, " << restarts << " restarts, " << rebuilds << " forced rebuilds, " << promotions
      << " promotions, " << demotions << " demotions, " << quiescenceRounds << " rounds to rest, " << apartVoids
      << " receipts voided apart from a refund of them, " << apartNotices << " IDSR tasks notified on two devices, "
      << apartDeaths << " deaths certified on two devices, "
      << splitTimes
      << " copies holding another time of record than the cloud's (at most " << widestSplit.count() << " ms apart)";
  return out.str();
}

std::string Figures::counts() const {
  std::ostringstream out;
  out << "device events by type:\n";
  for (const auto& [type, n] : appendedByType) out << "  " << type << " " << n << "\n";
  out << "portal events by type:\n";
  for (const auto& [type, n] : portalByType) out << "  " << type << " " << n << "\n";
  out << "refused writes by source:\n";
  for (const auto& [source, n] : refusedBySource) out << "  " << source << " " << n << "\n";
  return out.str();
}

std::string describe(const Step& s) {
  static const char* kNames[] = {"append", "portal", "passes", "advance", "cut",
                                 "heal",   "restart", "rebuild", "loseHub", "skew"};
  std::ostringstream out;
  out << kNames[static_cast<int>(s.kind)] << " device=" << s.device << " arg=" << s.arg << " salt=" << s.salt;
  return out.str();
}

// --- The world ---

World::World(std::uint64_t seed, Faults faults)
    : seed_(seed), faults_(faults), cloud_(seed), now_(kStart) {
  Rng seeds(seed);
  for (const DeviceProfile& profile : facilityDevices()) {
    devices_.push_back(std::make_unique<SimDevice>(profile, folder_.path(), seeds.next(), cloud_.keys()));
  }
  setTime(now_);
  for (auto& device : devices_) device->open();
  for (auto& device : devices_) {
    cloud_.approve(device->id(), device->key().verifyingKey(), device->profile().role, device->profile().capabilities, now_);
  }
  // What the portal set up before the devices were installed.
  Rng setup(seed ^ 0x5E7);
  for (const PortalSource& source : portalSources()) source.setUp(*this, setup);
  for (auto& device : devices_) {
    for (const EventSource& source : deviceSources()) {
      if (source.needs.empty() || source.needs.hasAnyOf(device->profile().capabilities)) source.setUp(*this, *device, setup);
    }
  }
  figures_.schedules = 1;
}

World::~World() {
  for (auto& device : devices_) device->close();
}

void World::setTime(Instant now) {
  now_ = now;
  for (auto& device : devices_) device->setTime(now);
}

EventEnvelope World::portal(const std::string& type, const std::string& aggregateType,
                            const std::string& aggregateId, Json payload) {
  ++figures_.portal;
  ++figures_.portalByType[type];
  return cloud_.author(type, aggregateType, aggregateId, std::move(payload), now_);
}

void World::appended(const std::vector<EventEnvelope>& events) {
  for (const EventEnvelope& e : events) {
    acknowledged_.insert(e.eventId());
    ++figures_.appendedByType[e.eventType()];
  }
  figures_.appended += static_cast<std::int64_t>(events.size());
}

void World::cross(int from, int to, SyncTier tier, int dropChance, const char* cut, const char* lost, Rng& rng) {
  const bool linked = to == kCloud ? cloudUp(from) : lanUp(from) && lanUp(to);
  if (!linked) throw TierUnreachable(tier, cut);
  if (rng.percent(dropChance)) {
    ++figures_.faults;
    throw TierUnreachable(tier, lost);
  }
}

void World::sendRequest(int from, int to, SyncTier tier, Rng& rng) {
  // Each request takes a little time, so that ids and stamps move on.
  setTime(now_ + std::chrono::milliseconds(3));
  cross(from, to, tier, active_.dropRequest, "no route to host", "request lost", rng);
}

void World::sendAnswer(int from, int to, SyncTier tier, Rng& rng) {
  cross(from, to, tier, active_.dropAnswer, "connection reset", "answer lost", rng);
}

Task<void> World::delay(Rng& rng) {
  const std::uint64_t turns = rng.below(static_cast<std::uint64_t>(active_.maxDelay) + 1);
  for (std::uint64_t i = 0; i < turns; ++i) {
    co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
  }
}

void World::served(int device) {
  auto it = hubCountdown_.find(device);
  if (it == hubCountdown_.end()) return;
  if (--it->second > 0) return;
  // The hub's machine goes dark in the middle of someone's pass.
  hubCountdown_.erase(it);
  lanDown_.insert(device);
  cloudDown_.insert(device);
  ++figures_.faults;
}

void World::serverFailed(int device, const std::string& what) {
  failures_.push_back(devices_[static_cast<std::size_t>(device)]->id() + "'s server failed a request: " + what);
}

void World::record(const FailoverDecision& decision, SimDevice& device) {
  std::optional<EventEnvelope> e = device.apply(decision);
  if (!e) return;
  appended({*e});
  if (e->eventType() == "device.hub_promoted") ++figures_.promotions;
  if (e->eventType() == "device.hub_demoted") ++figures_.demotions;
}

void World::beacons() {
  for (auto& hub : devices_) {
    if (!hub->isOpen() || !lanUp(static_cast<int>(&hub - devices_.data()))) continue;
    if (hub->failover().effectiveRole() != EffectiveRole::hub) continue;
    for (auto& listener : devices_) {
      const int l = static_cast<int>(&listener - devices_.data());
      if (listener == hub || !listener->isOpen() || !lanUp(l)) continue;
      BeaconInfo beacon;
      beacon.deviceId = hub->id();
      beacon.role = "hub";
      beacon.hubEpoch = hub->failover().epoch();
      beacon.address = "127.0.0.1";
      beacon.verified = true;
      beacon.heardAt = listener->clock().correctedNow();
      record(listener->failover().heardHub(beacon), *listener);
      // The announcing hub may itself have been demoted by now.
      if (hub->failover().effectiveRole() != EffectiveRole::hub) break;
    }
  }
}

void World::advance(std::chrono::seconds by) {
  setTime(now_ + by);
  beacons();
}

SyncEngine::Targets World::targetsFor(int d, std::uint64_t salt) {
  Rng salts(salt);
  SyncEngine::Targets targets;
  SimDevice& me = *devices_[static_cast<std::size_t>(d)];
  int hub = -1;
  if (!me.sync().actingHub() && lanUp(d)) {
    for (int h = 0; h < static_cast<int>(devices_.size()); ++h) {
      SimDevice& other = *devices_[static_cast<std::size_t>(h)];
      if (h == d || !other.isOpen() || !lanUp(h) || other.failover().effectiveRole() != EffectiveRole::hub) continue;
      if (hub < 0 || other.failover().epoch() > devices_[static_cast<std::size_t>(hub)]->failover().epoch()) hub = h;
    }
    if (hub >= 0) targets.push_back(std::make_shared<LanTarget>(*this, d, hub, SyncTier::hub, salts.next()));
  }
  targets.push_back(std::make_shared<CloudTarget>(*this, d, salts.next()));
  for (int p = 0; p < static_cast<int>(devices_.size()); ++p) {
    SimDevice& other = *devices_[static_cast<std::size_t>(p)];
    // Only the devices that hold a hub delegation run a LAN server.
    if (p == d || p == hub || !lanUp(d) || !other.isOpen() || other.profile().role == "station") continue;
    targets.push_back(std::make_shared<LanTarget>(*this, d, p, SyncTier::peer, salts.next()));
  }
  return targets;
}

void World::passes(int mask, std::uint64_t salt, const Faults& faults) {
  active_ = faults;
  beacons();
  Rng salts(salt);
  for (int d = 0; d < static_cast<int>(devices_.size()); ++d) {
    if ((mask & (1 << d)) == 0 || !devices_[static_cast<std::size_t>(d)]->isOpen()) continue;
    boost::asio::co_spawn(io_, pass(d, salts.next()), [this, d](std::exception_ptr failure) {
      if (!failure) return;
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        failures_.push_back(devices_[static_cast<std::size_t>(d)]->id() + "'s pass failed: " + e.what());
      }
    });
  }
  io_.restart();
  io_.run();
  active_ = Faults{};
}

Task<void> World::pass(int d, std::uint64_t salt) {
  SimDevice& device = *devices_[static_cast<std::size_t>(d)];
  // As the host does before every pass: the failover check, then the list.
  record(device.failover().tick(), device);
  device.sync().setTargets(targetsFor(d, salt));
  const SyncPassResult result = co_await device.sync().runOnce();
  ++figures_.passes;
  afterPass(device, result.outcome == SyncOutcome::success);
}

void World::afterPass(SimDevice& device, bool passed) {
  const std::int64_t before = device.events().ownMaxSeq();
  // As the host does, a refusal is tried again after the next pass.
  try {
    if (device.failover().effectiveRole() == EffectiveRole::hub) device.billing().correctBooks();
    if (passed) device.billing().backfillProvisional(Actor::system());
  } catch (const Refused&) {
  }
  // What they wrote are the device's own events, told they were stored.
  Statement s = device.db().prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                                    " FROM events WHERE device_id = ? AND device_seq > ? ORDER BY device_seq");
  s.bindAll(device.id(), before);
  std::vector<EventEnvelope> added;
  while (s.step()) added.push_back(EventStoreRows::fromRow(EventStoreRows::readRow(s)));
  appended(added);
}

void World::step(const Step& s) {
  ++figures_.steps;
  Rng rng(s.salt);
  const std::size_t index = static_cast<std::size_t>(s.device) % devices_.size();
  SimDevice& device = *devices_[index];
  const int d = static_cast<int>(index);
  switch (s.kind) {
    case Step::Kind::append: {
      if (!device.isOpen()) break;
      std::vector<const EventSource*> able;
      int total = 0;
      for (const EventSource& source : deviceSources()) {
        if (!source.needs.empty() && !source.needs.hasAnyOf(device.profile().capabilities)) continue;
        able.push_back(&source);
        total += source.weight;
      }
      for (int i = 0; i < s.arg && total > 0; ++i) {
        int roll = static_cast<int>(rng.below(static_cast<std::uint64_t>(total)));
        for (const EventSource* source : able) {
          if ((roll -= source->weight) >= 0) continue;
          if (!source->write(*this, device, rng)) {
            ++figures_.refused;
            ++figures_.refusedBySource[source->name];
          }
          break;
        }
        setTime(now_ + std::chrono::milliseconds(rng.between(1, 500)));
      }
      // A source of no weight writes once a step from a stream of its own,
      // leaving the histories the seeds already hold as they were; it may
      // pass its turn, so what it does not write is not counted as refused.
      for (const EventSource* source : able) {
        if (source->weight != 0) continue;
        Rng own(s.salt ^ std::hash<std::string>{}(source->name));
        source->write(*this, device, own);
      }
      for (const PortalSource& source : portalSources()) {
        if (source.weight != 0) continue;
        Rng own(s.salt ^ std::hash<std::string>{}(source.name));
        source.write(*this, own);
      }
      break;
    }
    case Step::Kind::portal: {
      int total = 0;
      for (const PortalSource& source : portalSources()) total += source.weight;
      for (int i = 0; i < s.arg; ++i) {
        int roll = static_cast<int>(rng.below(static_cast<std::uint64_t>(total)));
        for (const PortalSource& source : portalSources()) {
          if ((roll -= source.weight) >= 0) continue;
          source.write(*this, rng);
          break;
        }
        setTime(now_ + std::chrono::milliseconds(rng.between(1, 500)));
      }
      // A source of no weight writes once a step from a stream of its own,
      // leaving the histories the seeds already hold as they were.
      for (const PortalSource& source : portalSources()) {
        if (source.weight != 0) continue;
        Rng own(s.salt ^ std::hash<std::string>{}(source.name));
        source.write(*this, own);
      }
      break;
    }
    case Step::Kind::passes:
      passes(s.arg, s.salt, faults_);
      break;
    case Step::Kind::advance:
      advance(std::chrono::seconds(s.arg));
      break;
    case Step::Kind::cut:
      if (s.arg != 1) lanDown_.insert(d);
      if (s.arg != 0) cloudDown_.insert(d);
      ++figures_.faults;
      break;
    case Step::Kind::heal:
      lanDown_.erase(d);
      cloudDown_.erase(d);
      break;
    case Step::Kind::restart:
      device.close();
      device.open();
      ++figures_.restarts;
      break;
    case Step::Kind::rebuild:
      device.forceRebuild();
      ++figures_.rebuilds;
      break;
    case Step::Kind::loseHub:
      for (int h = 0; h < static_cast<int>(devices_.size()); ++h) {
        if (devices_[static_cast<std::size_t>(h)]->failover().effectiveRole() == EffectiveRole::hub) {
          hubCountdown_[h] = s.arg + 1;
          break;
        }
      }
      break;
    case Step::Kind::skew:
      device.setSkew(device.skew() + std::chrono::seconds(s.arg));
      device.setTime(now_);
      break;
  }
}

bool World::quiesce() {
  lanDown_.clear();
  cloudDown_.clear();
  hubCountdown_.clear();
  auto fingerprint = [this] {
    std::ostringstream out;
    out << cloud_.eventCount();
    for (auto& device : devices_) {
      Database& db = device->db();
      out << '/' << countOf(db, "SELECT COUNT(*) FROM events") << ','
          << countOf(db, "SELECT COUNT(*) FROM outbox WHERE status = 'pending'") << ','
          << countOf(db, "SELECT COALESCE(SUM(last_seq), 0) FROM watermarks") << ','
          << countOf(db, "SELECT COUNT(*) FROM restamps") << ','
          << countOf(db, "SELECT COUNT(*) FROM events WHERE server_time IS NULL") << ','
          << device->sync().actingHub();
    }
    return out.str();
  };
  const int everyone = (1 << devices_.size()) - 1;
  int quiet = 0;
  for (int round = 0; round < 40; ++round) {
    ++figures_.quiescenceRounds;
    advance(std::chrono::seconds(10));
    const std::string before = fingerprint();
    passes(everyone, seed_ + static_cast<std::uint64_t>(round), Faults{});
    // The host settles the portal's items after every pass it completes.
    for (auto& device : devices_) {
      if (device->isOpen()) settlePortal(*this, *device);
    }
    // Nothing moving is not yet rest while a hub may still take the role
    // (a standby's silence runs out within the first rounds): its first
    // passes settle what the hubs before it left.
    const bool hubToCome =
        round < 20 &&
        std::none_of(devices_.begin(), devices_.end(),
                     [](const auto& d) { return d->isOpen() && d->failover().effectiveRole() == EffectiveRole::hub; }) &&
        std::any_of(devices_.begin(), devices_.end(), [](const auto& d) {
          return d->isOpen() && d->failover().assignedRole() != AssignedRole::station;
        });
    if (fingerprint() == before && !hubToCome) {
      if (++quiet == 2) return true;
    } else {
      quiet = 0;
    }
  }
  return false;
}

bool World::apart(const MoneyDecision& x, const MoneyDecision& y) {
  auto heldAny = [](const MoneyDecision& by, const MoneyDecision& of) {
    return std::any_of(of.eventIds.begin(), of.eventIds.end(), [&](const auto& id) { return by.held.contains(id); });
  };
  return !heldAny(x, y) && !heldAny(y, x);
}

const MoneyDecision* World::decisionOf(const std::string& eventId) const {
  for (const MoneyDecision& d : decisions_) {
    if (d.eventIds.contains(eventId)) return &d;
  }
  return nullptr;
}

void World::checkAccounts(SimDevice& device, std::vector<std::string>& out) {
  Statement patients = device.db().prepare(
      "SELECT patient_id FROM receipts WHERE issued_at <> '' UNION SELECT patient_id FROM refunds WHERE paid_at <> '' "
      "UNION SELECT patient_id FROM deposits WHERE taken_at <> ''");
  while (patients.step()) {
    const std::string patient = patients.text(0);
    const PatientAccount a = device.billing().account(patient);
    if (a.unallocatedKobo >= 0 && a.walletKobo >= 0) continue;
    bool madeApart = false;
    for (const MoneyDecision& x : decisions_) {
      for (const MoneyDecision& y : decisions_) {
        if (&x == &y || x.patientId != patient || y.patientId != patient) continue;
        madeApart = madeApart || apart(x, y);
      }
    }
    if (!madeApart) {
      out.push_back(device.id() + ": " + patient + " holds " + std::to_string(a.unallocatedKobo) + " credit and " +
                    std::to_string(a.walletKobo) + " on deposit, with no refund, void or draw-down made apart");
    }
  }
}

std::vector<std::string> World::check() {
  std::vector<std::string> out = failures_;
  // Nothing lost: whatever a device was told it stored is on the cloud.
  for (const std::string& id : acknowledged_) {
    if (!cloud_.holds(id)) out.push_back("acknowledged event " + id + " is not on the cloud");
  }
  std::map<std::string, const EventEnvelope*> onCloud;
  for (const auto& [author, events] : cloud_.log()) {
    for (const EventEnvelope& e : events) onCloud.emplace(e.eventId(), &e);
  }

  {
    Statement s = devices_.front()->db().prepare(
        "SELECT f.event_id, v.event_id FROM refunds f JOIN events v ON v.event_type = 'receipt.voided' "
        "AND v.aggregate_id = f.receipt_id");
    while (s.step()) {
      const MoneyDecision* refunded = decisionOf(s.text(0));
      const MoneyDecision* voided = decisionOf(s.text(1));
      if (refunded && voided && apart(*refunded, *voided)) ++figures_.apartVoids;
    }
  }
  // A device notifies only a task it lists uncovered: one patient and
  // condition notified on two devices were notified apart.
  figures_.apartNotices = countOf(
      devices_.front()->db(),
      "SELECT COUNT(*) FROM (SELECT c.patient_id FROM idsr_cases c JOIN events e ON e.event_type = "
      "'idsr.case_notified' AND e.aggregate_id = c.case_id GROUP BY c.patient_id, c.condition_code "
      "HAVING COUNT(DISTINCT e.device_id) > 1)");
  figures_.apartDeaths = countOf(
      devices_.front()->db(),
      "SELECT COUNT(*) FROM (SELECT c.patient_id FROM death_certificates c JOIN events e ON e.event_type = "
      "'register.death_certified' AND e.aggregate_id = c.certificate_id GROUP BY c.patient_id "
      "HAVING COUNT(DISTINCT e.device_id) > 1)");

  const bool hubAtRest = std::any_of(devices_.begin(), devices_.end(), [](const auto& device) {
    return device->isOpen() && device->failover().effectiveRole() == EffectiveRole::hub;
  });
  Rng seeds(seed_ ^ 0xF2E5);
  for (auto& device : devices_) {
    const std::string& me = device->id();
    const std::string who = me + ": ";
    // The same events for its slices, as the cloud holds them.
    std::map<std::string, EventEnvelope> held = heldEvents(*device);
    for (const auto& [id, e] : onCloud) {
      if (e->deviceId() != me && !Slices::isVisible(e->eventType(), device->profile().capabilities)) continue;
      auto it = held.find(id);
      if (it == held.end()) {
        out.push_back(who + "lacks " + e->eventType() + " " + id + " of " + e->deviceId());
      } else if (agreed(it->second) != agreed(*e)) {
        // The same event with another time of record: counted, not failed.
        // When a request's answer is lost, two tiers can each give the event
        // a time; the cloud's reaches every copy only through the relay of
        // the hub that gave the other, or a restamp of a hub that sees both,
        // and a hand-over of the hub role can leave neither.
        if (it->second.signedBody() == e->signedBody()) {
          ++figures_.splitTimes;
          if (it->second.serverTime() && e->serverTime()) {
            const auto gap = std::chrono::abs(parseTime(*it->second.serverTime()) - parseTime(*e->serverTime()));
            figures_.widestSplit = std::max(figures_.widestSplit, std::chrono::duration_cast<std::chrono::milliseconds>(gap));
          }
          continue;
        }
        out.push_back(who + "holds " + id + " otherwise than the cloud: " + agreed(it->second) + " against " +
                      agreed(*e));
      }
    }
    for (const auto& [id, e] : held) {
      const bool expected = onCloud.contains(id) && (e.deviceId() == me ||
                                                     Slices::isVisible(e.eventType(), device->profile().capabilities));
      if (!expected) out.push_back(who + "holds " + e.eventType() + " " + id + " it should not");
    }
    // Outbox drained, nothing refused for good.
    Database& db = device->db();
    if (std::int64_t n = countOf(db, "SELECT COUNT(*) FROM outbox WHERE status = 'pending'"); n > 0) {
      out.push_back(who + std::to_string(n) + " outbox rows still pending");
    }
    if (std::int64_t n = countOf(db, "SELECT COUNT(*) FROM outbox WHERE status = 'failed_permanent'"); n > 0) {
      out.push_back(who + std::to_string(n) + " outbox rows refused for good");
    }
    // Watermarks as far as the cloud holds.
    for (const auto& [author, events] : cloud_.log()) {
      const std::int64_t mine = author == me ? device->events().ownMaxSeq() : device->events().watermark(author);
      if (mine != cloud_.held(author)) {
        out.push_back(who + "watermark of " + author + " is " + std::to_string(mine) + ", the cloud holds " +
                      std::to_string(cloud_.held(author)));
      }
    }
    for (const ProjectionRefusal& r : device->runner().refusals()) {
      out.push_back(who + r.projector + " refused " + r.eventId + ": " + r.error);
    }
    if (!device->ledger().trialBalance().balanced()) out.push_back(who + "the trial balance does not balance");
    checkAccounts(*device, out);
    checkSettled(*device, hubAtRest, out);

    // Rebuild equivalence: a device that replays the same log from empty
    // projects the same tables.
    SimDevice fresh(device->profile(), folder_.path() / "fresh", seeds.next(), cloud_.keys());
    std::filesystem::create_directories(folder_.path() / "fresh");
    fresh.setTime(now_);
    fresh.open();
    fresh.db().transaction([&] {
      for (const auto& [id, e] : held) EventStoreRows::insert(fresh.db(), EventStoreRows::toRow(e));
    });
    fresh.forceRebuild();
    differences(who, "a replay", "live  ", "replay", dumpTables(db), dumpTables(fresh.db()), out);
    fresh.close();
    std::filesystem::remove_all(folder_.path() / "fresh");
  }

  // Every device that holds the laboratory's events shows the same
  // laboratory rows, and likewise for radiology's, billing's, the wards',
  // the nursing record's, the theatre's, the messages', the incidents', the
  // remote consultations', the portal's requests, the results on patients'
  // pages, feedback's, the library's, the equipment's, the finance
  // desk's, the immunisation clinic's and the maternity ward's. Their times are each copy's time of record, which can differ as
  // the README says.
  for (const auto& [type, tables] : {std::pair{"lab.requested", &kLabTables},
                                     std::pair{"radiology.requested", &kRadiologyTables},
                                     std::pair{"receipt.issued", &kBillingTables},
                                     std::pair{"admission.admitted", &kWardTables},
                                     std::pair{"nursing.note_written", &kNursingTables},
                                     std::pair{"theatre.case_booked", &kTheatreTables},
                                     std::pair{"communication.requested", &kMessageTables},
                                     std::pair{"incident.reported", &kIncidentTables},
                                     std::pair{"telemedicine.booked", &kTeleTables},
                                     std::pair{"appointment.requested", &kPortalRequestTables},
                                     std::pair{"radiology.report_shared", &kShareTables},
                                     std::pair{"feedback.submitted", &kFeedbackTables},
                                     std::pair{"library.document_published", &kLibraryTables},
                                     std::pair{"equipment.serviced", &kEquipmentTables},
                                     std::pair{"request.raised", &kFinanceTables},
                                     std::pair{"staff.leave_requested", &kLeaveTables},
                                     std::pair{"attendance.scanned", &kScanTables},
                                     std::pair{"immunisation.dose_given", &kImmunisationTables},
                                     std::pair{"maternity.delivered", &kMaternityTables},
                                     std::pair{"idsr.case_notified", &kRegisterTables}}) {
    SimDevice* first = nullptr;
    TableDump firstRows;
    for (auto& device : devices_) {
      if (!Slices::isVisible(type, device->profile().capabilities)) continue;
      TableDump rows = dumpTables(device->db(), *tables, true);
      if (first == nullptr) {
        first = device.get();
        firstRows = std::move(rows);
        continue;
      }
      differences(device->id() + ": ", first->id(), "here  ", "there ", rows, firstRows, out);
    }
  }
  // What every device that sees the event type shows alike.
  const auto sameView = [&](const char* type, const std::string& what, std::string (*view)(SimDevice&)) {
    SimDevice* first = nullptr;
    std::string theirs;
    for (auto& device : devices_) {
      if (!Slices::isVisible(type, device->profile().capabilities)) continue;
      std::string mine = view(*device);
      if (first == nullptr) {
        first = device.get();
        theirs = std::move(mine);
      } else if (mine != theirs) {
        out.push_back(device->id() + ": " + what + " differ from " + first->id() + "'s:\n  here  " + mine +
                      "\n  there " + theirs);
      }
    }
  };
  // And the same birth and death registers, each line showing the same certificate.
  sameView("register.death_certified", "the registers", registersOf);
  // And the same card for every patient: the same doses fulfil the same
  // items, the same withholding shows beside each, the same doses are over.
  sameView("immunisation.dose_given", "the immunisation cards", cardsOf);
  return out;
}

std::vector<std::string> World::run(const std::vector<Step>& schedule) {
  for (std::size_t i = 0; i < schedule.size(); ++i) {
    try {
      step(schedule[i]);
    } catch (const std::exception& e) {
      failures_.push_back("step " + std::to_string(i) + " (" + describe(schedule[i]) + ") failed: " + e.what());
    }
  }
  try {
    if (!quiesce()) failures_.push_back("the facility did not come to rest");
    return check();
  } catch (const std::exception& e) {
    failures_.push_back(std::string("coming to rest failed: ") + e.what());
    return failures_;
  }
}

// --- Schedules ---

std::vector<Step> scheduleFor(std::uint64_t seed, int length) {
  using K = Step::Kind;
  struct Weighted {
    K kind;
    int weight;
  };
  static const std::vector<Weighted> kWeights = {
      {K::append, 30}, {K::portal, 6}, {K::passes, 26}, {K::advance, 12}, {K::cut, 5},
      {K::heal, 7},    {K::restart, 3}, {K::rebuild, 2}, {K::loseHub, 2},  {K::skew, 3},
  };
  int total = 0;
  for (const Weighted& w : kWeights) total += w.weight;
  const int devices = static_cast<int>(facilityDevices().size());
  Rng rng(seed);
  std::vector<Step> out;
  for (int i = 0; i < length; ++i) {
    int roll = static_cast<int>(rng.below(static_cast<std::uint64_t>(total)));
    K kind = K::append;
    for (const Weighted& w : kWeights) {
      if ((roll -= w.weight) < 0) {
        kind = w.kind;
        break;
      }
    }
    Step s{kind, static_cast<int>(rng.below(static_cast<std::uint64_t>(devices))), 0, 0};
    switch (kind) {
      case K::append:
      case K::portal:
        s.arg = static_cast<int>(rng.between(1, 3));
        break;
      case K::passes:
        s.arg = static_cast<int>(rng.between(1, (1 << devices) - 1));
        break;
      case K::advance:
        // Now and then long enough for a standby to take over a silent hub.
        s.arg = rng.percent(15) ? static_cast<int>(rng.between(60, 200)) : static_cast<int>(rng.between(1, 30));
        break;
      case K::cut:
        s.arg = static_cast<int>(rng.below(3));
        break;
      case K::loseHub:
        s.arg = static_cast<int>(rng.below(6));
        break;
      case K::skew:
        s.arg = static_cast<int>(rng.between(-600, 600));
        break;
      default:
        break;
    }
    s.salt = rng.next();
    out.push_back(s);
  }
  return out;
}

Faults faultsFor(std::uint64_t seed) {
  Rng rng(seed ^ 0xFA17);
  if (rng.percent(20)) return Faults{};
  return Faults{static_cast<int>(rng.between(2, 15)), static_cast<int>(rng.between(2, 15)),
                static_cast<int>(rng.between(0, 4))};
}

Verdict runSchedule(std::uint64_t seed, const std::vector<Step>& schedule, const Faults& faults) {
  World world(seed, faults);
  Verdict verdict;
  verdict.divergences = world.run(schedule);
  verdict.figures = world.figures();
  return verdict;
}

std::vector<Step> shrink(std::uint64_t seed, std::vector<Step> schedule, const Faults& faults, int tries) {
  // Leave out ever smaller runs of steps while the run still fails.
  for (std::size_t chunk = std::max<std::size_t>(schedule.size() / 2, 1); chunk >= 1 && tries > 0; chunk /= 2) {
    for (std::size_t at = 0; at < schedule.size() && tries > 0;) {
      std::vector<Step> fewer = schedule;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at),
                  fewer.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, fewer.size())));
      --tries;
      if (!runSchedule(seed, fewer, faults).divergences.empty()) {
        schedule = std::move(fewer);
      } else {
        at += chunk;
      }
    }
    if (chunk == 1) break;
  }
  return schedule;
}

}  // namespace morvanta::sim
