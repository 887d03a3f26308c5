// Bed nights: what every stay owes is worked out again from its times at
// each run and set against the nights it already has a live charge for.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <tuple>
#include <type_traits>

#include "billing/billing_refused.h"
#include "clock/clock.h"
#include "visits/local_day.h"
#include "wards/ward_service.h"

namespace morvanta::inline wards {
namespace {

std::optional<std::string> noneIfEmptyText(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

std::map<std::string, std::vector<AdmissionMove>> WardService::movesOf(const std::vector<std::string>& admissionIds) {
  std::map<std::string, std::vector<AdmissionMove>> out;
  Statement s = db_.prepare(AdmissionMove::table().select() + " WHERE admission_id = ? ORDER BY at, event_id");
  for (const std::string& id : admissionIds) {
    s.reset();
    s.bind(1, id);
    std::vector<AdmissionMove>& moves = out[id];
    while (s.step()) moves.push_back(AdmissionMove::table().read(s));
  }
  return out;
}

// One look-up of billing for every night's charge: a charge billing does
// not hold counts as live. Only what the accrual compares is read.
std::unordered_map<std::string, std::vector<WardService::LiveNight>> WardService::liveNightsOf(
    const std::vector<std::string>& admissionIds) {
  std::vector<std::pair<std::string, LiveNight>> nights;
  const auto readAll = [&](Statement& s) {
    while (s.step()) {
      auto& [admissionId, n] = nights.emplace_back();
      n.eventId = s.text(0);
      admissionId = s.text(1);
      n.night = s.text(2);
      n.chargeId = s.text(3);
      n.hubEpoch = s.optInt64(4);
    }
  };
  // The hub's pass asks only for the stays it must accrue, a few as a rule.
  Statement s = db_.prepare(
      "SELECT event_id, admission_id, night, charge_id, hub_epoch FROM bed_nights WHERE admission_id = ?");
  for (const std::string& id : admissionIds) {
    s.reset();
    s.bind(1, id);
    readAll(s);
  }
  std::vector<std::string> chargeIds;
  chargeIds.reserve(nights.size());
  for (const auto& [admissionId, n] : nights) chargeIds.push_back(n.chargeId);
  const std::set<std::string> cancelled = requireBilling().cancelledAmong(chargeIds);
  // By hash, each night under its stay.
  std::unordered_map<std::string, std::vector<LiveNight>> out;
  out.reserve(admissionIds.size());
  for (auto& [admissionId, n] : nights) {
    if (!cancelled.contains(n.chargeId)) out[admissionId].push_back(std::move(n));
  }
  for (auto& [id, live] : out) {
    std::sort(live.begin(), live.end(), [](const LiveNight& x, const LiveNight& y) {
      return std::tie(x.night, x.eventId) < std::tie(y.night, y.eventId);
    });
  }
  return out;
}

std::vector<EventEnvelope> WardService::accrue(const Actor& actor, const std::optional<std::string>& onlyAdmissionId) {
  const bool hubPass = !onlyAdmissionId;
  declined_.clear();
  // A clearance on the hub names its epoch too, so that its nights weigh
  // as the hub's against another hub's.
  const std::optional<std::int64_t> epoch = hubEpoch_ ? hubEpoch_() : std::nullopt;
  if (hubPass) {
    if (!epoch) return {};
    // A hub without reception or finance holds no receipts: it would take
    // every night for unpaid and cancel nights that were paid. Such a hub
    // leaves the stays alone; their nights are charged at clearance.
    if (!capabilities_.has(Capability::reception) && !capabilities_.has(Capability::finance)) return {};
  }
  requireBilling();

  if (hubPass) return accrueAll(*epoch, actor);

  // Only what the nights and their charges need of the stay.
  Statement s = db_.prepare(
      "SELECT admission_id, visit_id, patient_id, tariff_schedule_id, admitted_at, discharged_at FROM admissions "
      "WHERE admitted_at <> '' AND admission_id = ?");
  s.bind(1, *onlyAdmissionId);
  if (!s.step()) return {};
  const Admission a = stayToAccrue(s);
  s.reset();
  const std::unordered_map<std::string, std::vector<LiveNight>> live = liveNightsOf({a.admissionId});
  static const std::vector<LiveNight> kNone;
  const auto found = live.find(a.admissionId);
  return accrueOne(a, found == live.end() ? kNone : found->second, epoch, false, now_(), actor);
}

Admission WardService::stayToAccrue(Statement& s) {
  Admission a;
  a.admissionId = s.text(0);
  a.visitId = s.text(1);
  a.patientId = s.text(2);
  a.tariffScheduleId = s.optText(3);
  a.admittedAt = s.text(4);
  a.dischargedAt = s.optText(5);
  return a;
}

// Most stays are discharged with one live charge for each night they owe
// and nothing else: the projector keeps the others with the tally of their
// nights, and only those and the stays with a cancelled night are compared.
std::vector<std::string> WardService::staysToAccrue(Instant now) {
  // One read transaction for the whole look: each statement on its own
  // would take and give back the database's read lock, a pair of system
  // calls for each of the hundreds of stays it reads.
  return db_.transaction([&] { return staysToAccrueReading(now); });
}

std::vector<std::string> WardService::staysToAccrueReading(Instant now) {
  // The nights whose charge billing cancelled, which are few: each comes
  // off one of its stay's nights, which are read whole.
  std::map<std::string, std::vector<std::string>> cancelled;
  {
    Statement s = db_.prepare(
        "SELECT n.admission_id, n.night FROM charges c JOIN bed_nights n ON n.charge_id = c.charge_id "
        "WHERE c.status = 'cancelled'");
    while (s.step()) cancelled[s.text(0)].push_back(s.text(1));
  }
  struct Stay {
    std::string admittedAt;
    std::optional<std::string> dischargedAt;
    std::optional<NightsTally> tally;  // none: read its nights
  };
  std::map<std::string, Stay> stays;
  {
    Statement s = db_.prepare(
        "SELECT u.admission_id, a.admitted_at, a.discharged_at, u.nights, u.first_night, u.consecutive "
        "FROM unsettled_stays u JOIN admissions a ON a.admission_id = u.admission_id WHERE a.admitted_at <> ''");
    while (s.step()) {
      Stay& stay = stays[s.text(0)];
      stay.admittedAt = s.text(1);
      stay.dischargedAt = s.optText(2);
      stay.tally = NightsTally{s.int64(3), s.optText(4), s.int64(5) != 0};
    }
  }
  {
    Statement s = db_.prepare(
        "SELECT admitted_at, discharged_at FROM admissions WHERE admission_id = ? AND admitted_at <> ''");
    for (const auto& [id, nights] : cancelled) {
      if (const auto kept = stays.find(id); kept != stays.end()) {
        kept->second.tally.reset();
        continue;
      }
      s.reset();
      s.bind(1, id);
      if (!s.step()) continue;
      Stay& stay = stays[id];
      stay.admittedAt = s.text(0);
      stay.dischargedAt = s.optText(1);
      stay.tally.reset();
    }
  }

  std::vector<std::string> out;
  Statement nightsOf = db_.prepare("SELECT night FROM bed_nights WHERE admission_id = ? ORDER BY night");
  std::vector<std::string> nights;
  for (const auto& [id, stay] : stays) {
    NightSpan span;
    try {
      const std::optional<Instant> discharged =
          stay.dischargedAt ? std::optional<Instant>(parseTime(*stay.dischargedAt)) : std::nullopt;
      span = nightSpan(parseTime(stay.admittedAt), discharged, now);
    } catch (const FormatError&) {
      out.push_back(id);
      continue;
    } catch (const ArgumentError&) {
      out.push_back(id);
      continue;
    }
    if (stay.tally) {
      if (!tallyMatchesSpan(*stay.tally, span)) out.push_back(id);
      continue;
    }
    nights.clear();
    nightsOf.reset();
    nightsOf.bind(1, id);
    while (nightsOf.step()) nights.push_back(nightsOf.text(0));
    for (const std::string& night : cancelled[id]) {
      if (const auto at = std::find(nights.begin(), nights.end(), night); at != nights.end()) nights.erase(at);
    }
    if (!tallyMatchesSpan(tallyOf(nights), span)) out.push_back(id);
  }
  return out;
}

std::vector<EventEnvelope> WardService::accrueAll(std::int64_t epoch, const Actor& actor) {
  const Instant now = now_();
  const std::vector<std::string> ids = staysToAccrue(now);
  if (ids.empty()) return {};
  std::vector<Admission> admissions;
  admissions.reserve(ids.size());
  {
    Statement s = db_.prepare(
        "SELECT admission_id, visit_id, patient_id, tariff_schedule_id, admitted_at, discharged_at FROM admissions "
        "WHERE admission_id = ?");
    for (const std::string& id : ids) {
      s.reset();
      s.bind(1, id);
      if (s.step()) admissions.push_back(stayToAccrue(s));
    }
  }
  // Every stay's nights are read before any is charged, as they stood.
  const std::unordered_map<std::string, std::vector<LiveNight>> live = liveNightsOf(ids);
  std::vector<EventEnvelope> out;
  static const std::vector<LiveNight> kNone;
  for (const Admission& a : admissions) {
    const auto found = live.find(a.admissionId);
    std::vector<EventEnvelope> events =
        accrueOne(a, found == live.end() ? kNone : found->second, epoch, true, now, actor);
    for (EventEnvelope& e : events) out.push_back(std::move(e));
  }
  return out;
}

std::vector<EventEnvelope> WardService::accrueOne(const Admission& a, const std::vector<LiveNight>& live,
                                                  const std::optional<std::int64_t>& hubEpoch, bool hubPass,
                                                  Instant now, const Actor& actor) {
  std::vector<DueNight> due;
  // A stay whose times do not read (written elsewhere) is passed over, so
  // that it does not stop the pass for every other stay.
  try {
    const Instant admitted = parseTime(a.admittedAt);
    // Only a stay admitted about a year before now can be a year older than
    // its recording (a day's slack for a clock behind the server's): the
    // rest skip the look-up, which every hub pass would make for every stay.
    if (admitted < now - kLongestBackdating + std::chrono::days(1)) {
      if (std::optional<std::string> why = backdated(a, admitted)) {
        declined_.push_back({a.admissionId, std::move(*why)});
        return {};
      }
    }
    const std::optional<Instant> discharged =
        a.dischargedAt ? std::optional<Instant>(parseTime(*a.dischargedAt)) : std::nullopt;
    due = nightsDue(admitted, discharged, now);
  } catch (const FormatError&) {
    return {};
  } catch (const ArgumentError&) {
    return {};
  }

  std::vector<EventEnvelope> out;
  BillingService& billing = requireBilling();
  // Only what a cancellation must spare needs the account, and only the hub asks.
  std::optional<std::set<std::string>> paid;
  const auto paidCharges = [&]() -> const std::set<std::string>& {
    if (!paid) {
      paid.emplace();
      for (const OutstandingItem& item : billing.account(a.patientId).items) {
        if (item.paidKobo > 0) paid->insert(item.charge.chargeId);
      }
    }
    return *paid;
  };

  // Both lists are in order of their nights.
  const auto byNight = [](const auto& x, const auto& y) {
    if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>) {
      return x < y.night;
    } else {
      return x.night < y;
    }
  };
  if (hubPass) {
    for (const LiveNight& n : live) {
      const auto at = std::lower_bound(due.begin(), due.end(), n.night, byNight);
      if ((at != due.end() && at->night == n.night) || paidCharges().contains(n.chargeId)) continue;
      cancelQuietly(n.chargeId, actor, "The patient had left the ward before the night of " + n.night, out);
    }
  }

  std::optional<std::map<std::string, std::vector<AdmissionMove>>> moves;
  for (const DueNight& d : due) {
    const auto first = std::lower_bound(live.begin(), live.end(), d.night, byNight);
    const auto last = std::upper_bound(first, live.end(), d.night, byNight);
    if (first == last) {
      // A discharge this device's clock has not reached yet is charged up
      // to now, the rest when its midnights have passed.
      if (d.at > now) continue;
      if (!moves) moves = movesOf({a.admissionId});
      for (EventEnvelope& e : chargeNight(a, d, (*moves)[a.admissionId], hubEpoch, actor)) out.push_back(std::move(e));
      continue;
    }
    if (last - first < 2 || !hubPass) continue;
    std::vector<const LiveNight*> twice;
    for (auto n = first; n != last; ++n) twice.push_back(&*n);
    // The latest hub's charge stays (a clearance off the hub names none),
    // else the smaller id, whichever was paid: every hub keeps the same one,
    // and money paid on another is the patient's credit again.
    std::sort(twice.begin(), twice.end(), [&](const LiveNight* x, const LiveNight* y) {
      const std::int64_t xEpoch = x->hubEpoch.value_or(-1), yEpoch = y->hubEpoch.value_or(-1);
      if (xEpoch != yEpoch) return xEpoch > yEpoch;
      return x->chargeId < y->chargeId;
    });
    for (std::size_t i = 1; i < twice.size(); ++i) {
      if (twice[i]->chargeId == twice.front()->chargeId) continue;
      cancelQuietly(twice[i]->chargeId, actor,
                    "Charged twice for the night of " + d.night + " by a hub that had been replaced", out, true);
    }
  }
  return out;
}

void WardService::cancelQuietly(const std::string& chargeId, const Actor& actor, const std::string& reason,
                                std::vector<EventEnvelope>& out, bool releasePayment) {
  try {
    for (EventEnvelope& e : requireBilling().cancelCharge(chargeId, actor, reason, releasePayment)) {
      out.push_back(std::move(e));
    }
  } catch (const BillingRefused&) {
  }
}

std::optional<std::string> WardService::backdated(const Admission& a, Instant admittedAt) {
  Statement s = db_.prepare(
      "SELECT COALESCE(e.server_time, e.device_time_corrected) FROM admission_moves m JOIN events e "
      "ON e.event_id = m.event_id WHERE m.admission_id = ? AND m.kind = 'admitted'");
  s.bind(1, a.admissionId);
  if (!s.step() || s.isNull(0)) return std::nullopt;
  const std::string recorded = s.text(0);
  if (admittedAt >= parseTime(recorded) - kLongestBackdating) return std::nullopt;
  return "Admitted at " + a.admittedAt + " but recorded at " + recorded +
         ", more than a year later: no nights are charged for it.";
}

std::vector<EventEnvelope> WardService::chargeNight(const Admission& a, const DueNight& night,
                                                    const std::vector<AdmissionMove>& moves,
                                                    const std::optional<std::int64_t>& hubEpoch, const Actor& actor) {
  BillingService& billing = requireBilling();
  if (moves.empty()) return {};
  // The bed held at the moment that decides the night.
  const std::string at = formatTime(night.at);
  const AdmissionMove* held = &moves.front();
  for (const AdmissionMove& m : moves) {
    if (m.at <= at) held = &m;
  }
  const std::optional<CatalogWard> ward = controlPlane_.ward(held->wardId);
  if (!ward || !ward->bedServiceId) return {};
  try {
    return db_.transaction([&] {
      const std::string chargeId = ids_.next();
      RaisedCharge charge =
          billing.raiseChargeFor(actor, "Bed, " + ward->name + ", night of " + night.night, a.patientId,
                                 *ward->bedServiceId, a.tariffScheduleId, noneIfEmptyText(a.visitId), 1,
                                 std::nullopt, chargeId);
      NewEvent e;
      e.eventType = "admission.bed_night_charged";
      e.aggregateType = "admission";
      e.aggregateId = a.admissionId;
      if (!charge.events.empty()) e.causationId = charge.events.front().eventId();
      e.correlationId = noneIfEmptyText(a.visitId);
      e.payload = Json{{"admission_id", a.admissionId},
                       {"patient_id", a.patientId},
                       {"night", night.night},
                       {"kind", night.kind},
                       {"ward_id", held->wardId},
                       {"bed_id", held->bedId},
                       {"charge_id", chargeId},
                       {"service_id", *ward->bedServiceId},
                       {"price_kobo", charge.priceKobo},
                       {"hub_epoch", hubEpoch ? Json(*hubEpoch) : Json(nullptr)}};
      std::vector<EventEnvelope> out = std::move(charge.events);
      out.push_back(events_.append({std::move(e)}, actor).front());
      return out;
    });
  } catch (const BillingRefused&) {
    // Tried again at the next pass.
    return {};
  }
}

}  // namespace morvanta::wards
