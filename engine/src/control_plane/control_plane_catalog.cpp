// Services and tariffs, the formulary, stores and suppliers, laboratory tests,
// imaging studies and outside providers.
#include <algorithm>

#include "control_plane/control_plane.h"
#include "control_plane/control_plane_rows.h"
#include "core/json.h"

namespace morvanta::inline control_plane {
namespace {

using control_plane_rows::all;
using control_plane_rows::byKey;

// The row functions below read columns by position, so a column added, dropped or moved in one of
// these lists must be matched in its row function. Each list ends in a space because the callers
// append WHERE or ORDER BY straight after it.
constexpr const char* kServiceColumns =
    "SELECT service_id, code, name, department, module, pay_before_service, active, updated_at FROM services ";
constexpr const char* kScheduleColumns = "SELECT schedule_id, name, kind, updated_at FROM tariff_schedules ";
constexpr const char* kDrugColumns =
    "SELECT drug_id, service_id, generic_name, brand_name, strength, form, route, unit, pack_size, controlled, "
    "allergy_class, default_dose, reorder_level, active, search, updated_at FROM drugs ";
constexpr const char* kStoreColumns = "SELECT store_id, facility_id, name, kind, active, updated_at FROM stores ";
constexpr const char* kSupplierColumns =
    "SELECT supplier_id, name, phone, email, address, active, updated_at FROM suppliers ";
constexpr const char* kLabTestColumns =
    "SELECT test_id, service_id, code, name, department, specimen, container, turnaround_hours, components, "
    "reviewed, active, search, updated_at FROM lab_tests ";
constexpr const char* kStudyColumns =
    "SELECT study_id, service_id, code, name, modality, body_part, preparation, outsourced, turnaround_hours, "
    "active, search, updated_at FROM imaging_studies ";
constexpr const char* kProviderColumns =
    "SELECT provider_id, name, services, phone, email, address, active, updated_at FROM external_providers ";

CatalogService serviceRow(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.optText(3), s.optText(4), s.int64(5) != 0, s.int64(6) != 0, s.text(7)};
}
TariffSchedule scheduleRow(const Statement& s) { return {s.text(0), s.text(1), s.text(2), s.text(3)}; }
// The sixteen values run in the order of both kDrugColumns (0 to 15) and CatalogDrug's members.
// Columns read with optText or optInt64 may be NULL; the two flags count any non-zero number as
// true.
CatalogDrug drugRow(const Statement& s) {
  return {s.text(0),    s.text(1),          s.text(2),      s.optText(3),    s.optText(4),        s.text(5),
          s.optText(6), s.text(7),          s.optInt64(8),  s.int64(9) != 0, s.optText(10),       s.optText(11),
          s.int64(12),  s.int64(13) != 0,   s.text(14),     s.text(15)};
}
Store storeRow(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.text(3), s.int64(4) != 0, s.text(5)};
}
Supplier supplierRow(const Statement& s) {
  return {s.text(0), s.text(1), s.optText(2), s.optText(3), s.optText(4), s.int64(5) != 0, s.text(6)};
}
// The components column is carried as raw JSON text; componentsOf parses it when a caller needs
// the parts.
CatalogLabTest labTestRow(const Statement& s) {
  return {s.text(0),     s.optText(1),     s.text(2),        s.text(3),  s.text(4),  s.text(5), s.optText(6),
          s.optInt64(7), s.text(8),        s.int64(9) != 0,  s.int64(10) != 0,      s.text(11), s.text(12)};
}
CatalogImagingStudy studyRow(const Statement& s) {
  return {s.text(0),       s.optText(1),  s.text(2),        s.text(3),  s.text(4),  s.optText(5), s.optText(6),
          s.int64(7) != 0, s.optInt64(8), s.int64(9) != 0,  s.text(10), s.text(11)};
}
ExternalProvider providerRow(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.optText(3), s.optText(4), s.optText(5), s.int64(6) != 0, s.text(7)};
}

// A label part that holds more than white space.
bool shown(const std::string& part) {
  // The cast matters: std::isspace is undefined for negative values, which a plain char can hold
  // for bytes outside ASCII. An empty part gives false, since any_of over nothing is false.
  return std::any_of(part.begin(), part.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

// --- Services and tariffs ---

std::optional<CatalogService> ControlPlane::service(std::string_view serviceId) {
  // There is no filter on active here, so a record that names a service since made inactive can
  // still resolve it. The other lookups by id work the same way, while the lists of services,
  // stores, suppliers and providers hold active rows only.
  return byKey(db_, kServiceColumns, "WHERE service_id = ?", serviceId, serviceRow);
}

std::vector<CatalogService> ControlPlane::services() {
  return all(db_.prepare(std::string(kServiceColumns) + "WHERE active = 1 ORDER BY name"), serviceRow);
}

std::vector<TariffSchedule> ControlPlane::tariffSchedules() {
  return all(db_.prepare(std::string(kScheduleColumns) + "ORDER BY name"), scheduleRow);
}

std::optional<TariffSchedule> ControlPlane::tariffSchedule(std::string_view scheduleId) {
  return byKey(db_, kScheduleColumns, "WHERE schedule_id = ?", scheduleId, scheduleRow);
}

// Finds the tariff in force on a day: the latest one that starts on or before it. With tariffs
// from 2024-01-01 and 2024-06-01, the day 2024-05-31 gets the first and 2024-06-01 the second. A
// day before the first start date gets none.
std::optional<Tariff> ControlPlane::tariffFor(std::string_view serviceId, std::string_view scheduleId,
                                              std::chrono::sys_time<std::chrono::microseconds> day) {
  // The dates are compared as text, which follows calendar order only while effective_from is
  // stored in the same year-month-day form that isoDate gives.
  Statement s = db_.prepare(
      "SELECT schedule_id, service_id, price_kobo, effective_from, published_at FROM tariffs "
      "WHERE schedule_id = ? AND service_id = ? AND effective_from <= ? ORDER BY effective_from DESC LIMIT 1");
  s.bindAll(scheduleId, serviceId, isoDate(day));
  if (!s.step()) return std::nullopt;
  return Tariff{s.text(0), s.text(1), s.int64(2), s.text(3), s.text(4)};
}

// None means that no tariff applies on that day, which callers must keep apart from a price of 0.
std::optional<std::int64_t> ControlPlane::priceFor(std::string_view serviceId, std::string_view scheduleId,
                                                   std::chrono::sys_time<std::chrono::microseconds> day) {
  auto tariff = tariffFor(serviceId, scheduleId, day);
  if (!tariff) return std::nullopt;
  return tariff->priceKobo;
}

// --- Drugs, stores and suppliers ---

std::vector<CatalogDrug> ControlPlane::drugs(bool activeOnly) {
  return all(db_.prepare(std::string(kDrugColumns) + (activeOnly ? "WHERE active = 1 " : "") +
                         "ORDER BY generic_name, strength"),
             drugRow);
}

std::optional<CatalogDrug> ControlPlane::drug(std::string_view drugId) {
  return byKey(db_, kDrugColumns, "WHERE drug_id = ?", drugId, drugRow);
}

// Fetches many drugs in one query. Ids with no row are simply missing from the map, so callers
// must check for each one; inactive drugs are included.
std::map<std::string, CatalogDrug> ControlPlane::drugsWithIds(const std::set<std::string>& drugIds) {
  std::map<std::string, CatalogDrug> out;
  if (drugIds.empty()) return out;
  Json ids = Json::array();
  for (const std::string& id : drugIds) ids.push_back(id);
  // The whole set travels as one JSON array in a single parameter, which json_each unfolds into
  // rows. The SQL text therefore stays the same for any number of ids, and no id is spliced into
  // it.
  Statement s = db_.prepare(std::string(kDrugColumns) + "WHERE drug_id IN (SELECT value FROM json_each(?))");
  s.bind(1, ids.dump());
  while (s.step()) {
    CatalogDrug d = drugRow(s);
    // The key is copied out before the record is moved, so it never depends on what a moved-from
    // drug still holds.
    std::string id = d.drugId;
    out.emplace(std::move(id), std::move(d));
  }
  return out;
}

// Joins name, strength and form with single spaces: "Amoxicillin", "500 mg" and "capsule" give
// "Amoxicillin 500 mg capsules". A form outside the plural list, such as "syrup", stays as it is.
std::string ControlPlane::drugLabel(const CatalogDrug& drug) {
  static constexpr std::string_view kPlural[] = {"tablet", "capsule", "sachet", "suppository", "pessary"};
  std::optional<std::string> form = drug.form;
  // The match is exact and case-sensitive. Writing through the optional is sound here because a
  // match proves that it holds a text.
  if (std::find(std::begin(kPlural), std::end(kPlural), drug.form) != std::end(kPlural)) {
    *form += 's';
  } else if (drug.form == "other" || drug.form == "consumable") {
    // These two forms say nothing useful on a label, so the part is dropped and the label ends at
    // the strength.
    form.reset();
  }
  std::string label;
  for (const auto& part : {std::optional<std::string>(drug.genericName), drug.strength, form}) {
    // Skipping absent and blank parts keeps stray spaces out of the label: with no strength, the
    // name is followed directly by the form.
    if (!part || !shown(*part)) continue;
    label += (label.empty() ? "" : " ") + *part;
  }
  return label;
}

// Every token must occur somewhere in the drug's search text, in any order, and a part of a word
// is enough. When the query yields no tokens only the active filter remains, so the first twenty
// active drugs come back.
std::vector<CatalogDrug> ControlPlane::searchDrugs(std::string_view query) {
  // Tokens and stored search texts hold only "0"-"9", "a"-"z" and single
  // spaces, so a substring test is the same match as LIKE '%token%' and
  // leaves no wildcard for the query to bring in.
  const std::vector<std::string> tokens = searchWords(query);
  std::string where = "WHERE active = 1";
  // One placeholder is added per token, and the tokens themselves are bound below. Two tokens give
  // two instr conditions, bound at 1 and 2, since SQLite counts parameters from 1; both loops must
  // run over the same list.
  for (std::size_t i = 0; i < tokens.size(); ++i) where += " AND instr(search, ?) > 0";
  Statement s = db_.prepare(std::string(kDrugColumns) + where + " ORDER BY generic_name, strength LIMIT 20");
  for (std::size_t i = 0; i < tokens.size(); ++i) s.bind(static_cast<int>(i + 1), tokens[i]);
  return all(std::move(s), drugRow);
}

std::vector<Store> ControlPlane::stores() {
  return all(db_.prepare(std::string(kStoreColumns) + "WHERE active = 1 ORDER BY name"), storeRow);
}

std::optional<Store> ControlPlane::store(std::string_view storeId) {
  return byKey(db_, kStoreColumns, "WHERE store_id = ?", storeId, storeRow);
}

std::vector<Supplier> ControlPlane::suppliers() {
  return all(db_.prepare(std::string(kSupplierColumns) + "WHERE active = 1 ORDER BY name"), supplierRow);
}

std::optional<Supplier> ControlPlane::supplier(std::string_view supplierId) {
  return byKey(db_, kSupplierColumns, "WHERE supplier_id = ?", supplierId, supplierRow);
}

// --- Laboratory tests, imaging studies and outside providers ---

std::optional<CatalogLabTest> ControlPlane::labTest(std::string_view testId) {
  return byKey(db_, kLabTestColumns, "WHERE test_id = ?", testId, labTestRow);
}

// Tests whose service_id is NULL are never found this way, because NULL equals nothing in SQL.
std::optional<CatalogLabTest> ControlPlane::labTestByService(std::string_view serviceId) {
  return byKey(db_, kLabTestColumns, "WHERE service_id = ? LIMIT 1", serviceId, labTestRow);
}

// Text that parses to something other than an array gives an empty list, and elements that are not
// objects are skipped. The result can thus be shorter than the stored list, so positions in the
// two need not agree.
std::vector<LabComponent> ControlPlane::componentsOf(const CatalogLabTest& test) {
  std::vector<LabComponent> out;
  Json list = parseJson(test.components);
  if (!list.is_array()) return out;
  for (const auto& element : list) {
    if (element.is_object()) out.push_back(LabComponent::fromJson(element));
  }
  return out;
}

std::optional<CatalogImagingStudy> ControlPlane::imagingStudy(std::string_view studyId) {
  return byKey(db_, kStudyColumns, "WHERE study_id = ?", studyId, studyRow);
}

std::optional<CatalogImagingStudy> ControlPlane::imagingStudyByService(std::string_view serviceId) {
  return byKey(db_, kStudyColumns, "WHERE service_id = ? LIMIT 1", serviceId, studyRow);
}

std::optional<ExternalProvider> ControlPlane::externalProvider(std::string_view providerId) {
  return byKey(db_, kProviderColumns, "WHERE provider_id = ?", providerId, providerRow);
}

// The kinds a provider offers are held as a list inside one text column, so the filter runs here
// and not in SQL. The kind must match an entry exactly; the order by name carries over.
std::vector<ExternalProvider> ControlPlane::externalProviders(std::string_view serviceKind) {
  std::vector<ExternalProvider> out;
  // The loop keeps the temporary vector alive until it ends, so matching rows can be moved out
  // instead of copied.
  for (auto& p : all(db_.prepare(std::string(kProviderColumns) + "WHERE active = 1 ORDER BY name"), providerRow)) {
    auto kinds = list(p.services);
    if (std::find(kinds.begin(), kinds.end(), serviceKind) != kinds.end()) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace morvanta::control_plane
