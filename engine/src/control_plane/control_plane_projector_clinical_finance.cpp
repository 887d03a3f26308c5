// Diagnoses and disease surveillance, the immunisation schedule, maternity
// services, and the finance set-up: approval rules, petty cash and the
// ledger's accounts.
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "core/json.h"
#include "ledger/accounts.h"
#include "control_plane/control_plane_projector.h"
#include "control_plane/control_plane_projector_branches.h"
#include "control_plane/control_plane_upsert.h"

namespace morvanta::inline control_plane::control_plane_branches {
namespace {

using P = ControlPlaneProjector;

// When the schedule and the approval rules were last set. A set may leave its
// table empty, and an empty table has no updated_at to hold an older event
// off; these keep the time instead. Reset forgets them with the tables, so
// that a rebuild folds the log afresh and, the latest set winning whatever
// the order, ends where live receiving did.
constexpr std::string_view kScheduleSetAt = "control_plane.immunisation_schedule_set_at";
constexpr std::string_view kRulesSetAt = "control_plane.approval_rules_set_at";

constexpr std::string_view kContactWeeks = "[12,20,26,30,34,36,38,40]";

// The object elements of a list, in order; none when the key holds no list.
std::vector<const Json*> objectsOf(const Json& payload, std::string_view key) {
  std::vector<const Json*> out;
  const Json* list = P::given(payload, key);
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& element : *list) {
    if (element.is_object()) out.push_back(&element);
  }
  return out;
}

std::string requiredString(const Json& map, std::string_view key) {
  std::optional<std::string> v = P::strictText(map, key);
  if (!v) throw TypeError(std::string(key) + " is missing");
  return *v;
}

// A flag inside a list item: only the JSON literal false turns it off.
bool itemFlag(const Json& item, std::string_view key) {
  const Json* v = P::given(item, key);
  return v == nullptr || !v->is_boolean() || v->get<bool>();
}

// True when any row of the table was written later than `at`.
bool anyNewerStored(EngineDatabase& db, std::string_view table, const std::string& at) {
  Statement s = db.prepare("SELECT 1 FROM " + std::string(table) + " WHERE updated_at > ? LIMIT 1");
  s.bind(1, at);
  return s.step();
}

// The guard of a set replace, then the emptied table; false when the event is older than the set in force.
bool replaceSet(EngineDatabase& db, std::string_view table, std::string_view setAt, const std::string& at) {
  if (anyNewerStored(db, table, at)) return false;
  if (std::optional<std::string> last = db.setting(setAt); last && *last > at) return false;
  db.exec("DELETE FROM " + std::string(table));
  db.putSetting(setAt, at, at);
  return true;
}

}  // namespace

void icd10Upserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string term = P::text(p, "term").value_or("");
  const std::vector<std::string> synonyms = P::stringList(p, "synonyms");
  std::string words = term;
  for (const auto& synonym : synonyms) words += " " + synonym;
  upsert(db, "icd10", icd10CodeKey(P::id(e, "code")), term, dumpJson(Json(synonyms)), P::text(p, "chapter"),
         P::boolean(p, "active").value_or(true), normaliseSearch(words));
}

void notifiableConditionsSet(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string at = P::timeOf(e);
  // The officer row stands for the whole list: the conditions themselves are not compared.
  if (newerStored(db, "idsr_officers", "idsr", at)) return;
  db.exec("DELETE FROM notifiable_conditions");
  for (const Json* c : objectsOf(p, "conditions")) {
    upsert(db, "notifiable_conditions", requiredString(*c, "condition_id"), P::text(*c, "code").value_or(""),
           P::text(*c, "name").value_or(""), dumpJson(Json(P::stringList(*c, "icd10_codes"))),
           P::text(*c, "reporting").value_or("weekly"), itemFlag(*c, "active"), at);
  }
  upsert(db, "idsr_officers", std::string("idsr"), P::text(p, "officer_name"), P::text(p, "officer_phone"),
         P::text(p, "officer_email"), at);
}

void maternityServicesSet(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const Json* d = P::given(p, "delivery_service_ids");
  const Json delivery = d != nullptr && d->is_object() ? *d : Json::object();
  upsert(db, "maternity_services", std::string("maternity"), P::text(p, "anc_package_service_id"),
         P::strictText(delivery, "svd"), P::strictText(delivery, "assisted"), P::strictText(delivery, "caesarean"),
         P::listText(p, "contact_weeks", kContactWeeks), P::timeOf(e));
}

void immunisationScheduleSet(EngineDatabase& db, const EventEnvelope& e) {
  const std::string at = P::timeOf(e);
  if (!replaceSet(db, "immunisation_schedule_items", kScheduleSetAt, at)) return;
  for (const Json* item : objectsOf(e.payload(), "items")) {
    const Json& i = *item;
    upsert(db, "immunisation_schedule_items", requiredString(i, "item_id"), P::text(i, "vaccine_code").value_or(""),
           P::text(i, "vaccine_name").value_or(""), P::text(i, "dose_label").value_or(""),
           P::text(i, "group").value_or("child"), P::whole(i, "due_age_days"), P::whole(i, "until_age_days"),
           P::text(i, "sex").value_or("any"), P::text(i, "route").value_or("intramuscular"), P::text(i, "site"),
           P::text(i, "drug_id"), P::text(i, "service_id"), P::whole(i, "position").value_or(0),
           itemFlag(i, "active"), at);
  }
}

void approvalRulesSet(EngineDatabase& db, const EventEnvelope& e) {
  const std::string at = P::timeOf(e);
  if (!replaceSet(db, "approval_rules", kRulesSetAt, at)) return;
  for (const Json* rule : objectsOf(e.payload(), "rules")) {
    upsert(db, "approval_rules", P::text(*rule, "request_type").value_or("expense"),
           P::whole(*rule, "sla_hours").value_or(48), P::listText(*rule, "levels", "[]"), at);
  }
}

void pettyCashSet(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string at = P::timeOf(e);
  if (newerStored(db, "petty_cash_settings", "petty_cash", at)) return;
  upsert(db, "petty_cash_settings", std::string("petty_cash"), P::text(p, "custodian_user_id"),
         P::whole(p, "imprest_kobo").value_or(0), P::boolean(p, "active").value_or(false), at);
}

void accountUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  upsertAccount(db, {P::id(e, "code"), P::text(p, "name").value_or(""), P::text(p, "class").value_or("asset"),
                     P::text(p, "normal_side").value_or("debit")});
}

void forgetSetTimes(EngineDatabase& db) {
  db.prepare("DELETE FROM settings WHERE key IN (?, ?)").bindAll(kScheduleSetAt, kRulesSetAt).run();
}

}  // namespace morvanta::control_plane::control_plane_branches
