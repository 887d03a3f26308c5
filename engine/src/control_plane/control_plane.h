#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "db/engine_database.h"
#include "lab/lab_component.h"

namespace morvanta::inline control_plane {

struct StaffUser {
  std::string userId;
  std::string name;
  std::string email;
  std::optional<std::string> phone;
  std::optional<std::string> mdcnNumber;
  std::string status;
  std::string facilityIds;  // JSON list
  std::string roleIds;      // JSON list, in the portal's order
  std::string updatedAt;
  bool operator==(const StaffUser&) const = default;
};

struct StaffCredential {
  std::string userId;
  std::string passwordHash;
  std::optional<std::string> previousPasswordHash;
  std::optional<std::string> previousValidUntil;
  std::optional<std::string> pinHash;
  std::string changedAt;
  std::int64_t pinFailures = 0;
  std::optional<std::string> pinLockedUntil;
  bool operator==(const StaffCredential&) const = default;
};

struct StaffRole {
  std::string roleId;
  std::string name;
  std::string permissions;  // JSON list
  bool isSystem = false;
  bool retired = false;
  bool operator==(const StaffRole&) const = default;
};

struct FacilitySetting {
  std::string id;  // always "facility"
  std::string settings;
  std::string branding;
  std::string updatedAt;
  bool operator==(const FacilitySetting&) const = default;
};

struct PrintTemplate {
  std::string documentType;
  std::string templateBlob;
  std::int64_t version = 0;
  std::string engine;
  std::string publishedAt;
  bool operator==(const PrintTemplate&) const = default;
};

struct CatalogService {
  std::string serviceId;
  std::string code;
  std::string name;
  std::optional<std::string> department;
  std::optional<std::string> module;
  bool payBeforeService = false;
  bool active = true;
  std::string updatedAt;
  bool operator==(const CatalogService&) const = default;
};

struct TariffSchedule {
  std::string scheduleId;
  std::string name;
  std::string kind;
  std::string updatedAt;
  bool operator==(const TariffSchedule&) const = default;
};

struct Tariff {
  std::string scheduleId;
  std::string serviceId;
  std::int64_t priceKobo = 0;
  std::string effectiveFrom;  // "YYYY-MM-DD"
  std::string publishedAt;
  bool operator==(const Tariff&) const = default;
};

struct CatalogDrug {
  std::string drugId;
  std::string serviceId;
  std::string genericName;
  std::optional<std::string> brandName;
  std::optional<std::string> strength;
  std::string form;
  std::optional<std::string> route;
  std::string unit;
  std::optional<std::int64_t> packSize;
  bool controlled = false;
  std::optional<std::string> allergyClass;
  std::optional<std::string> defaultDose;
  std::int64_t reorderLevel = 0;
  bool active = true;
  std::string search;
  std::string updatedAt;
  bool operator==(const CatalogDrug&) const = default;
};

struct Store {
  std::string storeId;
  std::string facilityId;
  std::string name;
  std::string kind;
  bool active = true;
  std::string updatedAt;
  bool operator==(const Store&) const = default;
};

struct Supplier {
  std::string supplierId;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  bool active = true;
  std::string updatedAt;
  bool operator==(const Supplier&) const = default;
};

struct CatalogLabTest {
  std::string testId;
  std::optional<std::string> serviceId;
  std::string code;
  std::string name;
  std::string department;
  std::string specimen;
  std::optional<std::string> container;
  std::optional<std::int64_t> turnaroundHours;
  std::string components;  // JSON list of result components
  bool reviewed = false;
  bool active = true;
  std::string search;
  std::string updatedAt;
  bool operator==(const CatalogLabTest&) const = default;
};

struct CatalogImagingStudy {
  std::string studyId;
  std::optional<std::string> serviceId;
  std::string code;
  std::string name;
  std::string modality;
  std::optional<std::string> bodyPart;
  std::optional<std::string> preparation;
  bool outsourced = false;
  std::optional<std::int64_t> turnaroundHours;
  bool active = true;
  std::string search;
  std::string updatedAt;
  bool operator==(const CatalogImagingStudy&) const = default;
};

struct ExternalProvider {
  std::string providerId;
  std::string name;
  std::string services;  // JSON list of kinds of work
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  bool active = true;
  std::string updatedAt;
  bool operator==(const ExternalProvider&) const = default;
};

// --- Wards and beds, procedures and theatres, HMO schemes ---

struct CatalogWard {
  std::string wardId;
  std::string code;
  std::string name;
  std::string kind;
  std::optional<std::string> bedServiceId;
  std::int64_t depositKobo = 0;
  std::int64_t reviewHours = 24;
  bool active = true;
  std::string updatedAt;
  bool operator==(const CatalogWard&) const = default;
};

struct CatalogBed {
  std::string bedId;
  std::string wardId;
  std::string label;
  std::int64_t position = 0;
  bool inUse = true;
  bool operator==(const CatalogBed&) const = default;
};

struct CatalogProcedure {
  std::string procedureId;
  std::string code;
  std::string name;
  std::optional<std::string> serviceId;
  std::string category;  // "major" or "minor"
  bool needsAnaesthetist = true;
  std::string defaultConsumables = "[]";  // JSON list, as the portal sent it
  bool active = true;
  std::string updatedAt;
  bool operator==(const CatalogProcedure&) const = default;
};

struct CatalogTheatre {
  std::string theatreId;
  std::string name;
  std::string kind;  // "theatre" or "treatment_room"
  std::optional<std::string> storeId;
  bool active = true;
  std::string updatedAt;
  bool operator==(const CatalogTheatre&) const = default;
};

struct HmoScheme {
  std::string schemeId;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> tariffScheduleId;
  bool active = true;
  std::string detail;  // the whole payload that last wrote the row, as JSON
  std::string updatedAt;
  bool operator==(const HmoScheme&) const = default;
};
// Rows of the diagnosis, surveillance, immunisation, maternity and finance
// catalogues; defined after ControlPlane.
struct Icd10Code;
struct NotifiableConditionRow;
struct IdsrOfficerRow;
struct ScheduleItem;
struct MaternityServicesRow;
struct PettyCashSettingsRow;
struct ApprovalRuleRow;

// Runs of "0"-"9" and "a"-"z" of the lower-cased text, joined by single
// spaces; every other character separates.
std::string normaliseSearch(std::string_view text);
// The words of the text's normalised form, in order.
std::vector<std::string> searchWords(std::string_view text);

// Read-only lookups over the control-plane tables. Keeps nothing in memory:
// every answer is read afresh. Absent rows are none, empty results empty.
class ControlPlane {
 public:
  explicit ControlPlane(EngineDatabase& db) : db_(db) {}

  // A JSON list column as texts; "" is an empty list, text that is not JSON raises FormatError.
  static std::vector<std::string> list(std::string_view text);
  // "YYYY-MM-DD" of the value's own calendar fields, with no zone conversion.
  static std::string isoDate(std::chrono::sys_time<std::chrono::microseconds> at);
  static std::string isoDate(std::chrono::local_time<std::chrono::microseconds> at);

  // --- Staff ---
  std::optional<StaffUser> user(std::string_view userId);
  std::optional<StaffUser> userByEmail(std::string_view address);
  std::optional<StaffCredential> credentials(std::string_view userId);
  std::vector<std::string> roleIdsOf(const StaffUser& user) const;
  std::vector<StaffRole> rolesOf(const StaffUser& user);
  // Each key once, in the order it first occurs.
  std::vector<std::string> permissionsOf(const StaffUser& user);
  std::map<std::string, std::string> namesByUserId();
  // Any role of that id, retired or not.
  std::optional<StaffRole> role(std::string_view roleId);
  // The active members by name, as the database orders text.
  std::vector<StaffUser> activeStaff();
  static std::optional<std::string> councilNumber(const std::optional<std::string>& text);

  // --- Facility ---
  Json settings();
  Json branding();
  // Exact, case-sensitive match on the document type.
  std::optional<PrintTemplate> printTemplate(std::string_view documentType);
  // Every template's document type, in table order.
  std::vector<std::string> printTemplateTypes();

  // --- Services and tariffs ---
  std::optional<CatalogService> service(std::string_view serviceId);
  // Active services by name, in plain text order.
  std::vector<CatalogService> services();
  std::vector<TariffSchedule> tariffSchedules();
  std::optional<TariffSchedule> tariffSchedule(std::string_view scheduleId);
  // The price with the latest effective_from on or before the day's own date.
  std::optional<Tariff> tariffFor(std::string_view serviceId, std::string_view scheduleId,
                                  std::chrono::sys_time<std::chrono::microseconds> day);
  std::optional<std::int64_t> priceFor(std::string_view serviceId, std::string_view scheduleId,
                                       std::chrono::sys_time<std::chrono::microseconds> day);

  // --- Drugs, stores and suppliers ---
  std::vector<CatalogDrug> drugs(bool activeOnly = true);
  std::optional<CatalogDrug> drug(std::string_view drugId);
  // The drugs of those ids that are on this device, in one read.
  std::map<std::string, CatalogDrug> drugsWithIds(const std::set<std::string>& drugIds);
  // The one text a drug is named by on screens and documents.
  static std::string drugLabel(const CatalogDrug& drug);
  // At most 20 active drugs whose search text holds every token of the query.
  std::vector<CatalogDrug> searchDrugs(std::string_view query);
  std::vector<Store> stores();
  std::optional<Store> store(std::string_view storeId);
  std::vector<Supplier> suppliers();
  std::optional<Supplier> supplier(std::string_view supplierId);

  // --- Laboratory tests, imaging studies and outside providers ---
  std::optional<CatalogLabTest> labTest(std::string_view testId);
  // Any one test billed under the service.
  std::optional<CatalogLabTest> labTestByService(std::string_view serviceId);
  // The object elements of the test's components, in order; other elements are passed over.
  static std::vector<LabComponent> componentsOf(const CatalogLabTest& test);
  std::optional<CatalogImagingStudy> imagingStudy(std::string_view studyId);
  std::optional<CatalogImagingStudy> imagingStudyByService(std::string_view serviceId);
  std::optional<ExternalProvider> externalProvider(std::string_view providerId);
  // Active providers that list exactly this kind of work, by name.
  std::vector<ExternalProvider> externalProviders(std::string_view serviceKind);

  // --- Wards and beds, procedures and theatres, HMO schemes ---
  // Found by id whether active or not; the lists hold active rows only.
  std::optional<CatalogWard> ward(std::string_view wardId);
  // Active wards by name.
  std::vector<CatalogWard> wards();
  std::optional<CatalogBed> bed(std::string_view bedId);
  // Every bed of the ward, out of use or not, by position, then label.
  std::vector<CatalogBed> bedsOf(std::string_view wardId);
  std::optional<CatalogProcedure> procedure(std::string_view procedureId);
  // Active procedures by category, then name.
  std::vector<CatalogProcedure> procedures();
  // Any one procedure charged under the service.
  std::optional<CatalogProcedure> procedureForService(std::string_view serviceId);
  std::optional<CatalogTheatre> theatre(std::string_view theatreId);
  // Active rooms by kind, then name.
  std::vector<CatalogTheatre> theatres();
  // Every scheme, inactive ones too, by name.
  std::vector<HmoScheme> hmoSchemes();
  std::optional<HmoScheme> hmoScheme(std::string_view schemeId);
  // The scheme named exactly the trimmed name; none for a blank name. Names
  // are not unique: two schemes of that name raise StateError.
  std::optional<HmoScheme> hmoSchemeByName(std::string_view name);
  // --- Diagnoses, surveillance, immunisation, maternity and finance ---

  // The code as given, upper-cased and not trimmed; inactive codes too.
  std::optional<Icd10Code> icd10(std::string_view code);
  // Up to 50 active codes: those whose code starts with the query (blanks
  // dropped), by code, then those whose search text holds every word of it, by term.
  std::vector<Icd10Code> searchIcd10(std::string_view query);
  // The text without any "%" or "_": typed text cannot bring its own
  // wildcards into a LIKE pattern.
  static std::string escapeLike(std::string_view text);
  // Active conditions by code.
  std::vector<NotifiableConditionRow> notifiableConditions();
  std::optional<IdsrOfficerRow> idsrOfficer();
  // By position, then vaccine code; inactive items only when `all`.
  std::vector<ScheduleItem> immunisationSchedule(bool all = false);
  std::optional<MaternityServicesRow> maternityServices();
  std::optional<PettyCashSettingsRow> pettyCash();
  std::optional<ApprovalRuleRow> approvalRule(std::string_view requestType);

 private:
  std::optional<FacilitySetting> facility();
  static Json map(std::string_view text);

  EngineDatabase& db_;
};

// --- Diagnoses, surveillance, immunisation, maternity and finance ---

struct Icd10Code {
  std::string code;  // upper case
  std::string term;
  std::string synonyms;  // JSON list
  std::optional<std::string> chapter;
  bool active = true;
  std::string search;
  bool operator==(const Icd10Code&) const = default;
};

struct NotifiableConditionRow {
  std::string conditionId;
  std::string code;
  std::string name;
  std::string icd10Codes;  // JSON list of codes or three-character categories
  std::string reporting;   // "weekly" or "immediate"
  bool active = true;
  std::string updatedAt;
  bool operator==(const NotifiableConditionRow&) const = default;
};

struct IdsrOfficerRow {
  std::string id;  // always "idsr"
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::string updatedAt;
  bool operator==(const IdsrOfficerRow&) const = default;
};

struct ScheduleItem {
  std::string itemId;
  std::string vaccineCode;
  std::string vaccineName;
  std::string doseLabel;
  std::string group;
  std::optional<std::int64_t> dueAgeDays;
  std::optional<std::int64_t> untilAgeDays;
  std::string sex;
  std::string route;
  std::optional<std::string> site;
  std::optional<std::string> drugId;
  std::optional<std::string> serviceId;
  std::int64_t position = 0;
  bool active = true;
  std::string updatedAt;
  bool operator==(const ScheduleItem&) const = default;
};

struct MaternityServicesRow {
  std::string id;  // always "maternity"
  std::optional<std::string> ancServiceId;
  std::optional<std::string> svdServiceId;
  std::optional<std::string> assistedServiceId;
  std::optional<std::string> caesareanServiceId;
  std::string contactWeeks;  // JSON list of weeks of pregnancy
  std::string updatedAt;
  bool operator==(const MaternityServicesRow&) const = default;
};

struct PettyCashSettingsRow {
  std::string id;  // always "petty_cash"
  std::optional<std::string> custodianUserId;
  std::int64_t imprestKobo = 0;
  bool active = false;
  std::string updatedAt;
  bool operator==(const PettyCashSettingsRow&) const = default;
};

// The portal's rule for one type of request: `levels` is its JSON list as sent.
struct ApprovalRuleRow {
  std::string requestType;
  std::int64_t slaHours = 48;
  std::string levels = "[]";
  std::string updatedAt;
  bool operator==(const ApprovalRuleRow&) const = default;
};

// An ICD-10 code as it is stored and looked up: upper-cased (ASCII letters,
// which is all a code holds), never trimmed.
std::string icd10CodeKey(std::string_view code);

}  // namespace morvanta::control_plane
