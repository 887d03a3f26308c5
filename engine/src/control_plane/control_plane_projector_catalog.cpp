// Services and tariffs, the formulary, stores and suppliers, laboratory tests,
// imaging studies and outside providers. Each event replaces its row whole.
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"
#include "control_plane/control_plane_projector.h"
#include "control_plane/control_plane_projector_branches.h"
#include "control_plane/control_plane_upsert.h"

namespace morvanta::inline control_plane::control_plane_branches {
namespace {

using P = ControlPlaneProjector;

// Only a part that holds no value is skipped. An empty string still counts as a part, so the part
// after it gets a space in front. "Paracetamol", "500mg", no form, "Panadol" gives "Paracetamol
// 500mg Panadol".
std::string joined(std::initializer_list<std::optional<std::string>> parts) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!part) continue;
    out += (first ? "" : " ") + *part;
    first = false;
  }
  return out;
}

// The error text names the tariff event, so this helper suits only tariffPublished. The other
// handlers here put a default in place of an absent field.
std::string required(const Json& p, std::string_view key) {
  std::optional<std::string> value = P::text(p, key);
  if (!value) throw TypeError("catalog.tariff_published carries no " + std::string(key));
  return *value;
}

}  // namespace

// Values go to upsert by position, without column names, so their order has to follow the table's
// columns. Because the row is replaced whole, a field the event leaves out takes its default or
// null, not its earlier value: with no `active` the service is stored as active.
void serviceUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  upsert(db, "services", P::id(e, "service_id"), P::text(p, "code").value_or(""), P::text(p, "name").value_or(""),
         P::text(p, "department"), P::text(p, "module"), P::boolean(p, "pay_before_service").value_or(false),
         P::boolean(p, "active").value_or(true), P::timeOf(e));
}

// A schedule that names no kind is stored as self_pay.
void tariffScheduleUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  upsert(db, "tariff_schedules", P::id(e, "schedule_id"), P::text(p, "name").value_or(""),
         P::text(p, "kind").value_or("self_pay"), P::timeOf(e));
}

// The two ids and the price have no default: if one is absent the handler throws before the
// upsert, and no tariff row is written for the event.
void tariffPublished(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string scheduleId = required(p, "schedule_id");
  const std::string serviceId = required(p, "service_id");
  // The test is for a missing value, not for zero, so a price of 0 passes it and is not taken as
  // absent.
  const std::optional<std::int64_t> price = P::whole(p, "price_kobo");
  if (!price) throw TypeError("catalog.tariff_published carries no price_kobo");
  boundedAmount(*price, "price_kobo");
  const std::string at = P::timeOf(e);
  // The key is looked for first because indexing a const JSON object needs the key to exist. If
  // there is no date, or P::date yields none, the tariff starts on the day of the event: the first
  // ten characters of "2024-03-05T09:30:00Z" give "2024-03-05".
  std::optional<std::string> from = p.contains("effective_from") ? P::date(p["effective_from"]) : std::nullopt;
  upsert(db, "tariffs", scheduleId, serviceId, *price, from.value_or(at.substr(0, 10)), at);
}

// Generic name, strength, form and brand are read into locals because each is used twice, once for
// its own column and once for the search text.
void drugUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string generic = P::text(p, "generic_name").value_or("");
  const std::optional<std::string> strength = P::text(p, "strength");
  const std::optional<std::string> form = P::text(p, "form");
  const std::optional<std::string> brand = P::text(p, "brand_name");
  // The form column falls back to "other", but the search text is built from the form as given, so
  // a drug without one does not gain "other" as a search word. Pack size stays null when absent,
  // while the reorder level becomes 0.
  upsert(db, "drugs", P::id(e, "drug_id"), P::text(p, "service_id").value_or(""), generic, brand, strength,
         form.value_or("other"), P::text(p, "route"), P::text(p, "unit").value_or("unit"), P::whole(p, "pack_size"),
         P::boolean(p, "controlled").value_or(false), P::text(p, "allergy_class"), P::text(p, "default_dose"),
         P::whole(p, "reorder_level").value_or(0), P::boolean(p, "active").value_or(true),
         normaliseSearch(joined({generic, strength, form, brand})), P::timeOf(e));
}

// A payload without a facility_id places the store in the facility that the event's envelope
// names.
void storeUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  upsert(db, "stores", P::id(e, "store_id"), P::text(p, "facility_id").value_or(e.facilityId()),
         P::text(p, "name").value_or(""), P::text(p, "kind").value_or("other"),
         P::boolean(p, "active").value_or(true), P::timeOf(e));
}

// Phone, email and address have no default: an event that leaves one out sets that column to null,
// even if an earlier event had filled it.
void supplierUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  upsert(db, "suppliers", P::id(e, "supplier_id"), P::text(p, "name").value_or(""), P::text(p, "phone"),
         P::text(p, "email"), P::text(p, "address"), P::boolean(p, "active").value_or(true), P::timeOf(e));
}

// The two flags default in opposite ways: a test that says nothing is active but not reviewed. The
// search text is made from code and name, so "FBC" and "Full blood count" go into normaliseSearch
// as "FBC Full blood count".
void labTestUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string code = P::text(p, "code").value_or("");
  const std::string name = P::text(p, "name").value_or("");
  upsert(db, "lab_tests", P::id(e, "test_id"), P::text(p, "service_id"), code, name,
         P::text(p, "department").value_or("other"), P::text(p, "specimen").value_or("other"),
         P::text(p, "container"), P::whole(p, "turnaround_hours"),
         P::listText(p, "components", "[]"), P::boolean(p, "reviewed").value_or(false),
         P::boolean(p, "active").value_or(true), normaliseSearch(code + " " + name), P::timeOf(e));
}

// An absent body part is stored as null but joins the search text as an empty string, since an
// optional cannot be concatenated. A new searchable field has to be added to that text as well as
// to the columns.
void imagingStudyUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string code = P::text(p, "code").value_or("");
  const std::string name = P::text(p, "name").value_or("");
  const std::optional<std::string> bodyPart = P::text(p, "body_part");
  upsert(db, "imaging_studies", P::id(e, "study_id"), P::text(p, "service_id"), code, name,
         P::text(p, "modality").value_or("other"), bodyPart, P::text(p, "preparation"),
         P::boolean(p, "outsourced").value_or(false), P::whole(p, "turnaround_hours"),
         P::boolean(p, "active").value_or(true), normaliseSearch(code + " " + name + " " + bodyPart.value_or("")),
         P::timeOf(e));
}

// The services are kept in one column as JSON text. An empty list is written as "[]", not as null.
void externalProviderUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  upsert(db, "external_providers", P::id(e, "provider_id"), P::text(p, "name").value_or(""),
         dumpJson(Json(P::stringList(p, "services"))), P::text(p, "phone"), P::text(p, "email"),
         P::text(p, "address"), P::boolean(p, "active").value_or(true), P::timeOf(e));
}

}  // namespace morvanta::control_plane::control_plane_branches
