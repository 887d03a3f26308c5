/*
 * Routes each control-plane event to the branch that folds it into the tables, and supplies the
 * readers with which branches take values from JSON payloads. A rebuild runs in three steps: reset
 * empties the tables, apply takes the events one by one, and rebuilt puts back the PIN counters
 * that reset set aside. The readers that look up a key go through given, so an absent key and a
 * null one mean the same to them.
 */
#include "control_plane/control_plane_projector.h"

#include "core/errors.h"
#include "core/json.h"
#include "control_plane/control_plane_projector_branches.h"

namespace morvanta::inline control_plane {
namespace {

// Strings are returned bare because dumping them would add quotes: "A1" gives A1, while 12 gives
// 12. The null case serves list elements, as given has already removed nulls elsewhere.
std::string textForm(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "null";
  return dumpJson(value);
}

}  // namespace

// Built once, on first use. An event type without an entry here is passed over by apply, so a new
// branch needs its line in this table.
const std::vector<ControlPlaneProjector::Dispatch>& ControlPlaneProjector::dispatch() {
  using namespace control_plane_branches;
  static const std::vector<Dispatch> kDispatch = {
      {"staff.user_upserted", userUpserted},
      {"staff.credentials_changed", credentialsChanged},
      {"staff.user_disabled", userDisabled},
      {"role.upserted", roleUpserted},
      {"role.retired", roleRetired},
      {"catalog.service_upserted", serviceUpserted},
      {"catalog.drug_upserted", drugUpserted},
      {"catalog.store_upserted", storeUpserted},
      {"catalog.supplier_upserted", supplierUpserted},
      {"catalog.lab_test_upserted", labTestUpserted},
      {"catalog.imaging_study_upserted", imagingStudyUpserted},
      {"catalog.ward_upserted", wardUpserted},
      {"catalog.maternity_services_set", maternityServicesSet},
      {"catalog.immunisation_schedule_set", immunisationScheduleSet},
      {"catalog.procedure_upserted", procedureUpserted},
      {"catalog.theatre_upserted", theatreUpserted},
      {"catalog.approval_rules_set", approvalRulesSet},
      {"catalog.petty_cash_set", pettyCashSet},
      {"catalog.notifiable_conditions_set", notifiableConditionsSet},
      {"catalog.external_provider_upserted", externalProviderUpserted},
      {"catalog.tariff_schedule_upserted", tariffScheduleUpserted},
      {"catalog.tariff_published", tariffPublished},
      {"catalog.icd10_upserted", icd10Upserted},
      {"catalog.hmo_scheme_upserted", hmoSchemeUpserted},
      {"catalog.hmo_enrollee_upserted", hmoEnrolleeUpserted},
      {"catalog.account_upserted", accountUpserted},
      {"facility.settings_changed", settingsChanged},
      {"facility.branding_changed", brandingChanged},
      {"facility.template_published", templatePublished},
  };
  return kDispatch;
}

const std::vector<std::string_view>& ControlPlaneProjector::resetTables() {
  // notifiable_conditions and idsr_officers are kept (the replay's guard meets
  // the kept officer row); accounts belongs to the ledger.
  static const std::vector<std::string_view> kTables = {
      "staff_users", "staff_credentials", "roles", "services", "tariff_schedules", "tariffs", "icd10",
      "hmo_schemes", "hmo_enrollees", "facility_settings", "templates", "drugs", "stores", "suppliers",
      "lab_tests", "external_providers", "imaging_studies", "wards", "ward_beds", "maternity_services",
      "immunisation_schedule_items", "procedures", "theatres", "approval_rules", "petty_cash_settings"};
  return kTables;
}

// The counters must be set aside before the deletes, and rebuilt must follow the replay to restore
// them.
void ControlPlaneProjector::reset(EngineDatabase& db) {
  control_plane_branches::keepPinCounters(db);
  control_plane_branches::forgetSetTimes(db);
  for (auto table : resetTables()) {
    // A DELETE on a table that does not exist would fail, hence the check. A table name cannot be
    // a bound parameter; it is joined in from the fixed list above.
    if (db.schema().table(table) != nullptr) db.exec("DELETE FROM " + std::string(table));
  }
}

void ControlPlaneProjector::rebuilt(EngineDatabase& db) { control_plane_branches::restorePinCounters(db); }

// Event types are unique in the table, so the search stops at the first match. An unknown type
// changes nothing and raises no error.
void ControlPlaneProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  for (const auto& d : dispatch()) {
    if (d.eventType != envelope.eventType()) continue;
    if (d.branch != nullptr) d.branch(db, envelope);
    return;
  }
}

// The pointer leads into the caller's map, so it must not outlive that map or be used after the
// map is changed.
const Json* ControlPlaneProjector::given(const Json& map, std::string_view key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> ControlPlaneProjector::text(const Json& map, std::string_view key) {
  const Json* v = given(map, key);
  if (v == nullptr) return std::nullopt;
  return textForm(*v);
}

// Differs from text on other types: the number 12 reads as "12" there but raises here.
std::optional<std::string> ControlPlaneProjector::strictText(const Json& map, std::string_view key) {
  const Json* v = given(map, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) throw TypeError(std::string(key) + " must be a text");
  return v->get<std::string>();
}

// Only an absent or null value falls back to the aggregate id; an empty string in the payload is
// kept as the id.
std::string ControlPlaneProjector::id(const EventEnvelope& envelope, std::string_view key) {
  return text(envelope.payload(), key).value_or(envelope.aggregateId());
}

// 1 and 0.5 read as true and 0 as false, while the string "true" gives none.
std::optional<bool> ControlPlaneProjector::boolean(const Json& map, std::string_view key) {
  const Json* v = given(map, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number_float()) return v->get<double>() != 0.0;
  if (v->is_number_integer()) return v->get<std::int64_t>() != 0;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>() != 0;
  return std::nullopt;
}

// The cut goes by length alone: "2024-05-01T08:30" gives "2024-05-01", and the characters are not
// checked to form a date.
std::optional<std::string> ControlPlaneProjector::date(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (s.size() < 10) return std::nullopt;
  return s.substr(0, 10);
}

std::string ControlPlaneProjector::timeOf(const EventEnvelope& envelope) {
  return envelope.serverTime().value_or(envelope.deviceTimeCorrected());
}

std::vector<std::string> ControlPlaneProjector::stringList(const Json& map, std::string_view key,
                                                           std::optional<std::string_view> alt) {
  const Json* v = given(map, key);
  // A value of the wrong type under the first key still counts as given, so it yields an empty
  // list and alt is not tried.
  if (v == nullptr && alt) v = given(map, *alt);
  std::vector<std::string> out;
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& element : *v) out.push_back(textForm(element));
  return out;
}

// An empty list is still a list and gives "[]", not the fallback.
std::string ControlPlaneProjector::listText(const Json& map, std::string_view key, std::string_view otherwise) {
  const Json* v = given(map, key);
  return v != nullptr && v->is_array() ? dumpJson(*v) : std::string(otherwise);
}

// Lets a payload either wrap its document under the key or be the document itself.
Json ControlPlaneProjector::document(const Json& payload, std::string_view key) {
  const Json* v = given(payload, key);
  if (v != nullptr && v->is_object()) return *v;
  return payload;
}

std::optional<std::int64_t> ControlPlaneProjector::whole(const Json& map, std::string_view key) {
  const Json* v = given(map, key);
  if (v == nullptr) return std::nullopt;
  // Absence has returned already, so an empty result here means a value of the wrong kind, and it
  // raises instead of passing for a missing amount.
  if (std::optional<std::int64_t> n = wholeNumber(*v)) return n;
  throw TypeError(std::string(key) + " must be a number");
}

}  // namespace morvanta::control_plane
