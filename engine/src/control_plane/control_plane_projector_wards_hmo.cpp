// Wards and their beds, theatre procedures and rooms, HMO schemes and their
// enrollees.
#include <algorithm>
#include <cctype>

#include "core/errors.h"
#include "core/json.h"
#include "control_plane/control_plane_projector.h"
#include "control_plane/control_plane_projector_branches.h"
#include "control_plane/control_plane_upsert.h"

namespace morvanta::inline control_plane::control_plane_branches {
namespace {

using P = ControlPlaneProjector;

// The list under the key; none when absent or null; anything else raises.
const Json* listOf(const Json& p, std::string_view key) {
  const Json* v = P::given(p, key);
  if (v != nullptr && !v->is_array()) throw TypeError(std::string(key) + " must be a list");
  return v;
}

std::string upperCased(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return s;
}

}  // namespace

// No stale-event guard: the ward event projected last wins. Beds are only
// ever upserted, so a bed the event leaves out keeps its row as it was.
void wardUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string wardId = P::id(e, "ward_id");
  upsert(db, "wards", wardId, P::text(p, "code").value_or(""), P::text(p, "name").value_or(""),
         P::text(p, "kind").value_or("general"), P::text(p, "bed_service_id"),
         P::whole(p, "deposit_kobo").value_or(0), P::whole(p, "review_hours").value_or(24),
         P::boolean(p, "active").value_or(true), P::timeOf(e));

  const Json* beds = listOf(p, "beds");
  if (beds == nullptr) return;
  std::int64_t position = 0;
  for (const Json& entry : *beds) {
    if (!entry.is_object()) continue;
    const Json* bedId = P::given(entry, "bed_id");
    if (bedId == nullptr || !bedId->is_string()) continue;
    const Json* inUse = P::given(entry, "in_use");
    const bool outOfUse = inUse != nullptr && inUse->is_boolean() && !inUse->get<bool>();
    upsert(db, "ward_beds", bedId->get<std::string>(), wardId, P::strictText(entry, "label").value_or(""), position,
           !outOfUse);
    ++position;
  }
}

void procedureUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string procedureId = P::id(e, "procedure_id");
  const std::string at = P::timeOf(e);
  if (newerStored(db, "procedures", procedureId, at)) return;
  upsert(db, "procedures", procedureId, P::text(p, "code").value_or(""), P::text(p, "name").value_or(""),
         P::text(p, "service_id"), P::text(p, "category").value_or("major"),
         P::boolean(p, "needs_anaesthetist").value_or(true),
         P::listText(p, "default_consumables", "[]"), P::boolean(p, "active").value_or(true),
         at);
}

void theatreUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string theatreId = P::id(e, "theatre_id");
  const std::string at = P::timeOf(e);
  if (newerStored(db, "theatres", theatreId, at)) return;
  upsert(db, "theatres", theatreId, P::text(p, "name").value_or(""), P::text(p, "kind").value_or("theatre"),
         P::text(p, "store_id"), P::boolean(p, "active").value_or(true), at);
}

// `detail` keeps the whole payload: the scheme's terms that have no column of
// their own travel there.
void hmoSchemeUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  std::optional<std::string> schedule = P::text(p, "tariff_schedule_id");
  if (!schedule) schedule = P::text(p, "schedule_id");
  upsert(db, "hmo_schemes", P::id(e, "scheme_id"), P::text(p, "name").value_or(""), P::text(p, "code"), schedule,
         P::boolean(p, "active").value_or(true), dumpJson(p), P::timeOf(e));
}

// The enrollee's scheme is not looked up: it may not have arrived yet.
void hmoEnrolleeUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  std::optional<std::string> hospitalNumber = P::text(p, "hospital_number");
  if (hospitalNumber) hospitalNumber = upperCased(std::move(*hospitalNumber));
  upsert(db, "hmo_enrollees", P::id(e, "enrollee_id"), P::text(p, "scheme_id").value_or(""),
         P::text(p, "enrollee_number").value_or(""), P::text(p, "patient_name"), P::text(p, "patient_phone"),
         hospitalNumber, P::text(p, "valid_from"), P::text(p, "valid_to"), P::boolean(p, "active").value_or(true),
         P::timeOf(e));
}

}  // namespace morvanta::control_plane::control_plane_branches
