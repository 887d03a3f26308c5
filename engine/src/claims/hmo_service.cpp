/*
 * Lists the scheme visits of a local day, finds a single one, and records pre-authorisation codes
 * against them. Both lookups go through schemeVisits, which picks out the scheme visits and then
 * fills in patient names and codes. Recording writes no row here: it appends an event, which the
 * claims projector folds into the rows schemeVisits reads. The UTC offset can change after
 * construction and decides which day is today.
 */
#include "claims/hmo_service.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/json.h"
#include "core/text.h"
#include "events/single_event.h"
#include "visits/local_day.h"

namespace morvanta::inline claims {
namespace {

constexpr const char* kNotASchemeVisit = "That visit is not on an HMO or NHIA scheme on this machine.";

// Only the JSON true asks for codes; the text "true" does not.
bool asksForCodes(const std::optional<HmoScheme>& scheme) {
  if (!scheme) return false;
  const Json detail = parseJson(scheme->detail);
  // schemeVisits catches this, and the scheme then counts as asking for no codes.
  if (!detail.is_object()) throw FormatError("the detail of scheme " + scheme->schemeId + " is not an object");
  const auto it = detail.find("requires_preauth");
  return it != detail.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

HmoService::HmoService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, BillingService& billing,
                       VisitService& visits, UlidGenerator ids, Now correctedNow, int utcOffsetMinutes)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      billing_(billing),
      visits_(visits),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

std::string HmoService::localToday() const { return localDayOf(now_(), utcOffsetMinutes_); }

std::vector<SchemeVisit> HmoService::visitsOn() {
  const std::optional<std::chrono::sys_days> day = parseDay(localToday());
  if (!day) throw StateError("the local day is not a day");
  // Local midnight as a UTC instant: with an offset of 60, the day 5 March starts at 23:00 UTC on
  // 4 March.
  const Instant start = Instant(*day) - std::chrono::minutes(utcOffsetMinutes_);
  const std::string from = formatTime(start);
  const std::string to = formatTime(start + std::chrono::hours(24));
  std::vector<SchemeVisit> out =
      schemeVisits(visits_.openedBetween(from, to),
                   "visit_id IN (SELECT visit_id FROM visits WHERE opened_at >= ?1 AND opened_at < ?2)", {from, to});
  // Needs the codes already filled in, since missingPreauth looks at them. Being stable, it turns
  // A (has code), B (missing), C (has code), D (missing) into B, D, A, C.
  std::stable_partition(out.begin(), out.end(), [](const SchemeVisit& v) { return v.missingPreauth(); });
  return out;
}

std::optional<SchemeVisit> HmoService::schemeVisit(const std::string& visitId) {
  const std::optional<Visit> visit = visits_.visit(visitId);
  if (!visit) return std::nullopt;
  std::vector<SchemeVisit> found = schemeVisits({*visit}, "visit_id = ?1", {visitId});
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// `codesWhere` becomes part of the SQL text, so callers pass fixed conditions and put values in
// `params`, bound in order from ?1.
std::vector<SchemeVisit> HmoService::schemeVisits(const std::vector<Visit>& visits, const std::string& codesWhere,
                                                  const std::vector<std::string>& params) {
  std::map<std::string, std::optional<TariffSchedule>> schedules;
  std::map<std::string, bool> schemeAsks;
  std::vector<SchemeVisit> out;
  for (const Visit& v : visits) {
    if (v.openedAt.empty()) continue;
    // A visit that names no scheme still counts when its tariff schedule is of kind hmo or nhia.
    // It is listed as needing no code, and recordPreauth refuses it.
    if (!v.hmoSchemeId) {
      if (!v.tariffScheduleId) continue;
      // An id that finds no schedule is remembered too, so each id is looked up once per call.
      auto [at, added] = schedules.try_emplace(*v.tariffScheduleId);
      if (added) at->second = controlPlane_.tariffSchedule(*v.tariffScheduleId);
      if (!at->second || (at->second->kind != "hmo" && at->second->kind != "nhia")) continue;
    }
    bool asks = false;
    if (v.hmoSchemeId) {
      auto [at, added] = schemeAsks.try_emplace(*v.hmoSchemeId, false);
      // A scheme whose row does not read asks for nothing: its visits still
      // list, and the day is not lost to it.
      if (added) {
        try {
          at->second = asksForCodes(controlPlane_.hmoScheme(*v.hmoSchemeId));
        } catch (const std::exception&) {
          at->second = false;
        }
      }
      asks = at->second;
    }
    out.push_back({v, "", std::nullopt, asks, {}});
  }
  if (out.empty()) return out;

  std::vector<std::string> patientIds;
  // Holds positions in `out`, which no longer grows from here on.
  std::multimap<std::string, std::size_t> byVisit;
  for (std::size_t i = 0; i < out.size(); ++i) {
    patientIds.push_back(out[i].visit.patientId);
    byVisit.emplace(out[i].visit.visitId, i);
  }
  const std::map<std::string, Patient> patients = visits_.patientsById(patientIds);
  for (SchemeVisit& sv : out) {
    const auto p = patients.find(sv.visit.patientId);
    if (p != patients.end() && p->second.registered()) {
      sv.patientName = p->second.surname + ", " + p->second.otherNames;
      sv.hospitalNumber = p->second.hospitalNumber;
    } else {
      sv.patientName = "A patient not on this machine yet";
    }
  }

  // Rows are appended as read, so this order gives each visit its newest code first, with
  // preauth_id settling equal times.
  Statement s =
      db_.prepare(HmoPreauth::table().select() + " WHERE " + codesWhere + " ORDER BY recorded_at DESC, preauth_id DESC");
  for (std::size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
  while (s.step()) {
    HmoPreauth row = HmoPreauth::table().read(s);
    const std::string visitId = row.visitId;
    // The condition can also pick codes of visits filtered out above; those match no position and
    // are dropped.
    for (auto [it, end] = byVisit.equal_range(visitId); it != end; ++it) out[it->second].preauths.push_back(row);
  }
  return out;
}

std::vector<SchemeCharge> HmoService::withScheme(const std::string& patientId) { return billing_.withScheme(patientId); }

void HmoService::require(const Actor& actor) {
  // The "system" user id passes without a role lookup.
  if (actor.userId == "system") return;
  // The screens' rule: a role that grants "hmo.*" is offered the desk, so it
  // must be allowed to record here too.
  requireRoleGrant<HmoRefused>(controlPlane_, actor.userId, "hmo.enrollee.verify", "record pre-authorisation",
                               "recorded_by");
}

EventEnvelope HmoService::recordPreauth(const std::string& visitId, const Actor& actor, const std::string& code,
                                        const std::string& services) {
  require(actor);
  const std::optional<SchemeVisit> sv = schemeVisit(visitId);
  if (!sv) throw HmoRefused(kNotASchemeVisit);
  // Stops visits listed through their tariff schedule alone; the payload below dereferences the
  // scheme id.
  if (!sv->visit.hmoSchemeId) throw HmoRefused("The visit names no scheme. Open it on the patient's scheme first.");
  const std::string trimmedCode = trimWhiteSpace(code);
  // Cutting to kCodeMost code points shortens only a longer code, so 60 characters pass and 61 are
  // refused. Services that run too long are cut instead.
  if (trimmedCode.empty() || leadingCodePoints(trimmedCode, kCodeMost).size() < trimmedCode.size()) {
    throw HmoRefused("Enter the authorisation code the scheme gave.", {{"code", "The code."}});
  }
  const std::string trimmedServices = trimWhiteSpace(services);
  Json payload = Json::object();
  // A fresh id for each call means a repeated code is added beside the earlier one, not put in its
  // place.
  payload["preauth_id"] = ids_.next();
  payload["visit_id"] = visitId;
  payload["patient_id"] = sv->visit.patientId;
  payload["scheme_id"] = *sv->visit.hmoSchemeId;
  payload["code"] = trimmedCode;
  payload["services"] =
      trimmedServices.empty() ? Json(nullptr) : Json(leadingCodePoints(trimmedServices, kServicesMost));
  payload["recorded_by"] = actor.userId;
  return appendSingle(events_, actor, "hmo.preauth_recorded", "visit", visitId, std::move(payload), std::nullopt,
                      visitId);
}

}  // namespace morvanta::claims
