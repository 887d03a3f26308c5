// Bed nights: what every stay owes is worked out again from its times at
// each run and set against the nights it already has a live charge for.
#include <algorithm>
#include <tuple>
#include <type_traits>

#include "billing/billing_refused.h"
#include "clock/clock.h"
#include "wards/ward_service.h"

namespace morvanta {
namespace {

std::optional<std::string> noneIfEmptyText(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

std::map<std::string, std::vector<AdmissionMove>> WardService::movesOf(const std::vector<std::string>& admissionIds) {
  std::map<std::string, std::vector<AdmissionMove>> out;
  Statement s = db_.prepare(std::string("SELECT ") + AdmissionMove::kColumns +
                            " FROM admission_moves WHERE admission_id = ? ORDER BY at, event_id");
  for (const std::string& id : admissionIds) {
    s.reset();
    s.bind(1, id);
    std::vector<AdmissionMove>& moves = out[id];
    while (s.step()) moves.push_back(AdmissionMove::read(s));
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
  if (admissionIds.size() == 1) {
    Statement s = db_.prepare(
        "SELECT event_id, admission_id, night, charge_id, hub_epoch FROM bed_nights WHERE admission_id = ?");
    s.bind(1, admissionIds.front());
    readAll(s);
  } else if (!admissionIds.empty()) {
    Statement count = db_.prepare("SELECT COUNT(*) FROM bed_nights");
    count.step();
    nights.reserve(static_cast<std::size_t>(count.int64(0)));
    // A plain scan: SQLite's sorter allocates per row, and every allocation
    // of the cipher's locked memory costs two system calls.
    Statement s = db_.prepare("SELECT event_id, admission_id, night, charge_id, hub_epoch FROM bed_nights");
    readAll(s);
  }
  std::vector<std::string> chargeIds;
  chargeIds.reserve(nights.size());
  for (const auto& [admissionId, n] : nights) chargeIds.push_back(n.chargeId);
  const std::set<std::string> cancelled = requireBilling().cancelledAmong(chargeIds);
  // By hash: every night of the device is filed under its stay.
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
  std::optional<std::int64_t> epoch;
  if (hubPass) {
    epoch = hubEpoch_ ? hubEpoch_() : std::nullopt;
    if (!epoch) return {};
    // A hub without reception or finance holds no receipts: it would take
    // every night for unpaid and cancel nights that were paid. Such a hub
    // leaves the stays alone; their nights are charged at clearance.
    if (!capabilities_.has(Capability::reception) && !capabilities_.has(Capability::finance)) return {};
  }
  requireBilling();

  // Only what the nights and their charges need of each stay.
  std::string sql =
      "SELECT admission_id, visit_id, patient_id, tariff_schedule_id, admitted_at, discharged_at FROM admissions "
      "WHERE admitted_at <> ''";
  if (onlyAdmissionId) sql += " AND admission_id = ?";
  Statement s = db_.prepare(sql);
  if (onlyAdmissionId) s.bind(1, *onlyAdmissionId);
  std::vector<Admission> admissions;
  if (hubPass) {
    // A stay's row is large: moved again and again as the list grows, it
    // cost more than reading it.
    Statement count = db_.prepare("SELECT COUNT(*) FROM admissions");
    count.step();
    admissions.reserve(static_cast<std::size_t>(count.int64(0)));
  }
  while (s.step()) {
    Admission& a = admissions.emplace_back();
    a.admissionId = s.text(0);
    a.visitId = s.text(1);
    a.patientId = s.text(2);
    a.tariffScheduleId = s.optText(3);
    a.admittedAt = s.text(4);
    a.dischargedAt = s.optText(5);
  }
  if (admissions.empty()) return {};
  std::sort(admissions.begin(), admissions.end(),
            [](const Admission& x, const Admission& y) { return x.admissionId < y.admissionId; });
  std::vector<std::string> ids;
  for (const Admission& a : admissions) ids.push_back(a.admissionId);
  std::unordered_map<std::string, std::vector<LiveNight>> live = liveNightsOf(ids);
  const Instant now = now_();

  std::vector<EventEnvelope> out;
  static const std::vector<LiveNight> kNone;
  for (const Admission& a : admissions) {
    auto found = live.find(a.admissionId);
    std::vector<EventEnvelope> events =
        accrueOne(a, found == live.end() ? kNone : found->second, epoch, hubPass, now, actor);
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
    const std::optional<Instant> discharged =
        a.dischargedAt ? std::optional<Instant>(parseTime(*a.dischargedAt)) : std::nullopt;
    due = nightsDue(parseTime(a.admittedAt), discharged, now);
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
      if (!moves) moves = movesOf({a.admissionId});
      for (EventEnvelope& e : chargeNight(a, d, (*moves)[a.admissionId], hubEpoch, actor)) out.push_back(std::move(e));
      continue;
    }
    if (last - first < 2 || !hubPass) continue;
    std::vector<const LiveNight*> twice;
    for (auto n = first; n != last; ++n) twice.push_back(&*n);
    // The paid charge stays, else the latest hub's, else the smaller id.
    const std::set<std::string>& paidIds = paidCharges();
    std::sort(twice.begin(), twice.end(), [&](const LiveNight* x, const LiveNight* y) {
      const bool xPaid = paidIds.contains(x->chargeId), yPaid = paidIds.contains(y->chargeId);
      if (xPaid != yPaid) return xPaid;
      const std::int64_t xEpoch = x->hubEpoch.value_or(-1), yEpoch = y->hubEpoch.value_or(-1);
      if (xEpoch != yEpoch) return xEpoch > yEpoch;
      return x->chargeId < y->chargeId;
    });
    for (std::size_t i = 1; i < twice.size(); ++i) {
      if (paidIds.contains(twice[i]->chargeId) || twice[i]->chargeId == twice.front()->chargeId) continue;
      cancelQuietly(twice[i]->chargeId, actor,
                    "Charged twice for the night of " + d.night + " by a hub that had been replaced", out);
    }
  }
  return out;
}

void WardService::cancelQuietly(const std::string& chargeId, const Actor& actor, const std::string& reason,
                                std::vector<EventEnvelope>& out) {
  try {
    for (EventEnvelope& e : requireBilling().cancelCharge(chargeId, actor, reason)) out.push_back(std::move(e));
  } catch (const BillingRefused&) {
  }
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

}  // namespace morvanta
