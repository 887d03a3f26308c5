// The demo facility as its web portal would have set it up: what a fresh
// device pulls before anybody can sign in.
#include <argon2.h>

#include <chrono>

#include "answers.h"
#include "clock/clock.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "dev_cloud.h"
#include "visits/local_day.h"
#include "workforce/workforce_service.h"

namespace morvanta::devcloud {
namespace {

constexpr const char* kMembersSchema = R"(
CREATE TABLE IF NOT EXISTS demo_members (
  user_id TEXT PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL, role TEXT NOT NULL, password TEXT NOT NULL,
  pin TEXT NOT NULL, position INTEGER NOT NULL, badge TEXT NOT NULL DEFAULT '');
)";

constexpr std::uint32_t kLanes = 1;

std::string phcOf(const std::string& secret, const DevCloud::HashCost& cost) {
  const Bytes salt = randomBytes(16);
  constexpr std::uint32_t kHashLength = 32;
  const std::size_t length =
      argon2_encodedlen(cost.iterations, cost.memoryKib, kLanes, static_cast<std::uint32_t>(salt.size()), kHashLength, Argon2_id);
  std::string encoded(length, '\0');
  int rc = argon2id_hash_encoded(cost.iterations, cost.memoryKib, kLanes, secret.data(), secret.size(), salt.data(),
                                 salt.size(), kHashLength, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) throw std::runtime_error(std::string("argon2: ") + argon2_error_message(rc));
  encoded.resize(encoded.find('\0'));
  return encoded;
}

// Easy to type, nothing to misread.
std::string demoPassword() {
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
  std::string word;
  for (std::uint8_t b : randomBytes(10)) word.push_back(kAlphabet[b % 31]);
  return word.substr(0, 5) + "-" + word.substr(5);
}

// Typed at a point without a scanner as readily as scanned.
std::string demoBadge() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  std::string code = "MV-";
  for (std::uint8_t b : randomBytes(6)) code.push_back(kAlphabet[b % 31]);
  return code;
}

std::string demoPin() {
  std::string pin;
  for (std::uint8_t b : randomBytes(4)) pin.push_back(static_cast<char>('0' + b % 10));
  return pin;
}

struct MemberSeed {
  const char* name;
  const char* email;
  const char* phone;
  std::size_t role;  // index into the roles
  const char* councilNumber = nullptr;
};

}  // namespace

const std::vector<DevCloud::DemoRole>& DevCloud::demoRoles() {
  static const std::vector<DemoRole> roles = {
      {"Administrator",
       {"administration.*", "staff.*", "reports.*", "patients.*", "billing.*", "finance.*", "hmo.*", "equipment.*"}},
      {"Doctor",
       {"consulting.*", "patients.*", "reception.queue.view", "laboratory.worklist.view", "radiology.worklist.view",
        "registers.*", "theatre.*"}},
      // Takes a waiting patient's vitals from the doctor's queue, and writes no note.
      {"Nurse",
       {"wards.*", "immunisation.*", "reception.queue.view", "patients.search", "consulting.record.view",
        "consulting.vitals.record"}},
      {"Cashier", {"billing.*", "patients.search"}},
      {"Records clerk", {"patients.*", "reception.*"}},
      {"Laboratory scientist", {"laboratory.*", "patients.search"}},
      {"Pharmacist", {"pharmacy.*", "patients.search"}},
      // Writes and releases reports, and records who acted on a critical finding.
      {"Radiologist", {"radiology.*", "laboratory.result.critical_ack", "patients.search"}},
      // Decides expenses and top-ups: neither the recorder's role nor the custodian's.
      {"Finance approver", {"finance.expense.approve", "finance.ledger.view"}},
  };
  return roles;
}

std::vector<DevCloud::DemoMember> DevCloud::demoMembers() {
  db_->exec(kMembersSchema);
  // A folder seeded before badges were issued keeps its members without one.
  Statement columns = db_->prepare("SELECT COUNT(*) FROM pragma_table_info('demo_members') WHERE name = 'badge'");
  columns.step();
  if (columns.int64(0) == 0) db_->exec("ALTER TABLE demo_members ADD COLUMN badge TEXT NOT NULL DEFAULT ''");
  columns.reset();
  std::vector<DemoMember> out;
  Statement rows =
      db_->prepare("SELECT user_id, name, email, role, password, pin, badge FROM demo_members ORDER BY position");
  while (rows.step()) {
    out.push_back({rows.text(0), rows.text(1), rows.text(2), rows.text(3), rows.text(4), rows.text(5), rows.text(6)});
  }
  return out;
}

std::vector<DevCloud::DemoMember> DevCloud::seed() {
  if (std::vector<DemoMember> members = demoMembers(); !members.empty()) return members;
  const Json fac = facility();
  const std::string facilityId = fac["facility_id"].get<std::string>();
  const std::string today = nowText().substr(0, 10);
  const auto id = [this] { return ids_.next(); };
  const auto write = [this](const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
                            Json payload) { authorEvent(type, aggregateType, aggregateId, std::move(payload)); };

  db_->transaction([&] {
    write("facility.settings_changed", "facility", "facility",
          {{"settings",
            {{"utc_offset_minutes", 60},
             {"idle_lock_minutes", 5},
             {"pin_length", 4},
             {"discount_authorisation_threshold_kobo", 500000},
             {"queue_departments",
              Json::array({{{"code", "OPD"}, {"name", "Outpatients"}},
                           {{"code", "LAB"}, {"name", "Laboratory"}},
                           {{"code", "PHARM"}, {"name", "Pharmacy"}}})},
             {"triage_enabled", false},
             {"print_queue_ticket", true}}}});
    write("facility.branding_changed", "facility", "facility",
          {{"branding",
            {{"name", fac["name"]},
             {"short_name", fac["prefix"]},
             {"motto", "Care close to home"},
             {"primary_colour", "#1E88E5"},
             {"letterhead_lines", Json::array({"12 Hospital Road, Ibadan", "Tel. +234 803 000 0000"})},
             {"nhia_number", "NHIA-DEMO-0001"},
             {"daily_quote", "Wash your hands between patients."},
             {"logo_blob", nullptr}}}});

    std::vector<std::string> roleIds;
    for (const DemoRole& role : demoRoles()) {
      roleIds.push_back(id());
      write("role.upserted", "role", roleIds.back(),
            {{"role_id", roleIds.back()}, {"name", role.name}, {"permissions", role.permissions}, {"is_system", false}});
    }

    const std::vector<MemberSeed> members = {
        {"Adaeze Okafor", "admin@demo.morvanta.ng", "+2348030000001", 0},
        {"Tunde Bakare", "doctor@demo.morvanta.ng", "+2348030000002", 1, "MDCN/DEMO/0002"},
        {"Ngozi Eze", "nurse@demo.morvanta.ng", "+2348030000003", 2},
        {"Ibrahim Musa", "cashier@demo.morvanta.ng", "+2348030000004", 3},
        {"Funmi Adeyemi", "records@demo.morvanta.ng", "+2348030000005", 4},
        // Verifies and releases results under her council number.
        {"Kemi Alabi", "lab@demo.morvanta.ng", "+2348030000006", 5, "MLSCN/0117"},
        {"Chidi Nwosu", "pharmacist@demo.morvanta.ng", "+2348030000007", 6},
        // Releases imaging reports under his council number.
        {"Bola Ogunleye", "radiology@demo.morvanta.ng", "+2348030000008", 7, "MDCN/0231"},
        {"Yemi Adebayo", "approver@demo.morvanta.ng", "+2348030000009", 8},
    };
    db_->exec(kMembersSchema);
    std::int64_t position = 0;
    std::string custodian;
    std::vector<std::string> memberIds;
    for (const MemberSeed& m : members) {
      const std::string userId = id();
      if (custodian.empty()) custodian = userId;
      const std::string password = demoPassword();
      const std::string pin = demoPin();
      const std::string badge = demoBadge();
      memberIds.push_back(userId);
      Json staff{{"user_id", userId},
                 {"name", m.name},
                 {"email", m.email},
                 {"phone", m.phone},
                 {"status", "active"},
                 {"facility_ids", Json::array({facilityId})},
                 {"role_ids", Json::array({roleIds[m.role]})}};
      if (m.councilNumber) staff["mdcn_number"] = m.councilNumber;
      write("staff.user_upserted", "staff", userId, std::move(staff));
      write("staff.credentials_changed", "staff", userId,
            {{"user_id", userId}, {"password_hash", phcOf(password, hashCost_)}, {"pin_hash", phcOf(pin, hashCost_)}});
      write("staff.badge_issued", "staff", userId,
            {{"user_id", userId}, {"badge_id", id()}, {"code_sha256", WorkforceService::hashOf(badge)}});
      db_->prepare(
             "INSERT INTO demo_members (user_id, name, email, role, password, pin, position, badge) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
          .bindAll(userId, std::string(m.name), std::string(m.email), demoRoles()[m.role].name, password, pin,
                   position++, badge)
          .run();
    }

    // Two shifts, every role's annual leave, and this week's roster: days
    // for most, nights for the nurse, Monday to Friday.
    write("catalog.shift_upserted", "shift", "SHIFT-DAY",
          {{"shift_id", "SHIFT-DAY"}, {"code", "DAY"}, {"name", "Day"}, {"starts", "08:00"}, {"ends", "16:00"},
           {"active", true}});
    write("catalog.shift_upserted", "shift", "SHIFT-NIGHT",
          {{"shift_id", "SHIFT-NIGHT"}, {"code", "NIGHT"}, {"name", "Night"}, {"starts", "20:00"}, {"ends", "08:00"},
           {"active", true}});
    Json entitlements = Json::array();
    for (std::size_t r = 0; r < roleIds.size(); ++r) {
      entitlements.push_back({{"role_id", roleIds[r]}, {"days", r == 0 ? 30 : 21}});
    }
    write("catalog.leave_entitlements_set", "catalog", "leave_entitlements", {{"entitlements", entitlements}});
    const std::chrono::sys_days day = *parseDay(today);
    const std::chrono::sys_days monday = day - (std::chrono::weekday{day} - std::chrono::Monday);
    Json assignments = Json::array();
    for (std::size_t i = 0; i < memberIds.size(); ++i) {
      for (int d = 0; d < 5; ++d) {
        assignments.push_back({{"user_id", memberIds[i]},
                               {"date", formatDay(monday + std::chrono::days{d})},
                               {"shift_code", members[i].role == 2 ? "NIGHT" : "DAY"}});
      }
    }
    write("staff.roster_published", "roster", formatDay(monday),
          {{"week_of", formatDay(monday)}, {"assignments", assignments}});

    // Services first: most catalogues point at one.
    const auto service = [&](const char* code, const char* name, const char* department, const char* module,
                             bool payBefore) {
      const std::string serviceId = id();
      write("catalog.service_upserted", "service", serviceId,
            {{"service_id", serviceId},
             {"code", code},
             {"name", name},
             {"department", department},
             {"module", module},
             {"pay_before_service", payBefore},
             {"active", true}});
      return serviceId;
    };
    const std::string consult = service("CONS-GP", "General consultation", "consulting", "consultation", true);
    const std::string card = service("CARD-NEW", "New hospital card", "reception", "registry", true);
    const std::string familyCard = service("CARD-FAM", "Family hospital card", "reception", "registry", true);
    const std::string replacementCard = service("CARD-REP", "Replacement hospital card", "reception", "registry", true);
    const std::string fbc = service("LAB-FBC", "Full blood count", "lab", "lab", true);
    const std::string malaria = service("LAB-MP", "Malaria parasite test", "lab", "lab", true);
    const std::string chest = service("XR-CHEST", "Chest X-ray", "radiology", "radiology", true);
    const std::string paracetamol = service("DRG-PCM500", "Paracetamol 500 mg tablet", "pharmacy", "pharmacy", true);
    const std::string amoxicillin = service("DRG-AMX500", "Amoxicillin 500 mg capsule", "pharmacy", "pharmacy", true);
    const std::string morphine = service("DRG-MOR10", "Morphine 10 mg injection", "pharmacy", "pharmacy", true);
    const std::string bed = service("WARD-BED", "Bed night, general ward", "ward", "wards", false);
    const std::string anc = service("ANC-PKG", "Antenatal care package", "consulting", "maternity", true);
    const std::string svd = service("DEL-SVD", "Normal delivery", "ward", "maternity", false);
    const std::string assisted = service("DEL-AVD", "Assisted delivery", "ward", "maternity", false);
    const std::string caesarean = service("DEL-CS", "Caesarean section", "theatre", "maternity", false);
    const std::string hernia = service("PROC-HERN", "Hernia repair", "theatre", "theatre", false);
    const std::string bcg = service("IMM-BCG", "BCG vaccination", "consulting", "immunisation", false);
    const std::string sugar = service("LAB-RBS", "Random blood sugar", "lab", "lab", true);
    const std::string urine = service("LAB-UA", "Urinalysis", "lab", "lab", true);

    // The common essential medicines of an outpatient clinic, antimalarials
    // first: each with its price-list service and its price.
    struct DrugSeed {
      const char* code;
      const char* serviceName;
      const char* generic;
      const char* strength;
      const char* form;
      const char* route;
      const char* unit;
      std::int64_t packSize;
      const char* dose;
      std::int64_t priceKobo;
      std::int64_t reorderLevel;
      const char* allergyClass = nullptr;
    };
    const std::vector<DrugSeed> essentials = {
        {"DRG-AL", "Artemether/lumefantrine 20/120 mg tablet", "Artemether/lumefantrine", "20/120 mg", "tablet", "oral",
         "tablet", 24, "4 tablets twice daily for 3 days", 10000, 192},
        {"DRG-ARS60", "Artesunate 60 mg injection", "Artesunate", "60 mg", "injection", "intravenous", "vial", 1,
         "2.4 mg/kg at 0, 12 and 24 hours", 150000, 20},
        {"DRG-SP", "Sulfadoxine/pyrimethamine 500/25 mg tablet", "Sulfadoxine/pyrimethamine", "500/25 mg", "tablet",
         "oral", "tablet", 3, "3 tablets once", 10000, 60, "sulfonamide"},
        {"DRG-MTZ400", "Metronidazole 400 mg tablet", "Metronidazole", "400 mg", "tablet", "oral", "tablet", 100,
         "400 mg three times daily", 3000, 200},
        {"DRG-CIP500", "Ciprofloxacin 500 mg tablet", "Ciprofloxacin", "500 mg", "tablet", "oral", "tablet", 10,
         "500 mg twice daily", 8000, 100},
        {"DRG-CTX960", "Co-trimoxazole 960 mg tablet", "Co-trimoxazole", "960 mg", "tablet", "oral", "tablet", 100,
         "960 mg twice daily", 4000, 100, "sulfonamide"},
        {"DRG-IBU400", "Ibuprofen 400 mg tablet", "Ibuprofen", "400 mg", "tablet", "oral", "tablet", 100,
         "400 mg three times daily after food", 3000, 200, "nsaid"},
        {"DRG-ORS", "Oral rehydration salts sachet", "Oral rehydration salts", "20.5 g", "sachet", "oral", "sachet", 1,
         "1 sachet in 1 litre of water after each stool", 10000, 80},
        {"DRG-ZN20", "Zinc sulfate 20 mg tablet", "Zinc sulfate", "20 mg", "tablet", "oral", "tablet", 10,
         "20 mg daily for 10 days", 2000, 100},
        {"DRG-FES200", "Ferrous sulfate 200 mg tablet", "Ferrous sulfate", "200 mg", "tablet", "oral", "tablet", 100,
         "200 mg daily", 1000, 200},
        {"DRG-FA5", "Folic acid 5 mg tablet", "Folic acid", "5 mg", "tablet", "oral", "tablet", 100, "5 mg daily",
         1000, 200},
        {"DRG-AML5", "Amlodipine 5 mg tablet", "Amlodipine", "5 mg", "tablet", "oral", "tablet", 28, "5 mg daily",
         5000, 112},
        {"DRG-MET500", "Metformin 500 mg tablet", "Metformin", "500 mg", "tablet", "oral", "tablet", 100,
         "500 mg twice daily with food", 4000, 200},
    };

    const std::string selfPay = id();
    write("catalog.tariff_schedule_upserted", "tariff_schedule", selfPay,
          {{"schedule_id", selfPay}, {"name", "Self-pay"}, {"kind", "self_pay"}});
    const std::string hmoSchedule = id();
    write("catalog.tariff_schedule_upserted", "tariff_schedule", hmoSchedule,
          {{"schedule_id", hmoSchedule}, {"name", "Demo Health HMO"}, {"kind", "hmo"}});
    const std::vector<std::pair<std::string, std::int64_t>> prices = {
        {consult, 500000}, {card, 200000},  {fbc, 350000},      {malaria, 150000},   {chest, 800000},
        {paracetamol, 5000}, {amoxicillin, 15000}, {morphine, 120000}, {bed, 1000000}, {anc, 2500000},   {svd, 5000000},
        {assisted, 7500000}, {caesarean, 25000000}, {hernia, 15000000}, {bcg, 0},  {familyCard, 500000},
        {replacementCard, 100000}, {sugar, 100000}, {urine, 120000}};
    std::vector<std::pair<std::string, std::int64_t>> priced = prices;
    std::vector<std::string> essentialServices;
    for (const DrugSeed& d : essentials) {
      essentialServices.push_back(service(d.code, d.serviceName, "pharmacy", "pharmacy", true));
      priced.emplace_back(essentialServices.back(), d.priceKobo);
    }
    for (const auto& [serviceId, price] : priced) {
      for (const std::string& schedule : {selfPay, hmoSchedule}) {
        write("catalog.tariff_published", "tariff", schedule + ":" + serviceId,
              {{"schedule_id", schedule},
               {"service_id", serviceId},
               {"price_kobo", schedule == selfPay ? price : price * 9 / 10},
               {"effective_from", today}});
      }
    }

    const std::string paracetamolDrug = id();
    write("catalog.drug_upserted", "drug", paracetamolDrug,
          {{"drug_id", paracetamolDrug}, {"service_id", paracetamol}, {"generic_name", "Paracetamol"},
           {"strength", "500 mg"}, {"form", "tablet"}, {"route", "oral"}, {"unit", "tablet"}, {"pack_size", 100},
           {"controlled", false}, {"default_dose", "1 g three times daily"}, {"reorder_level", 200}, {"active", true}});
    const std::string amoxicillinDrug = id();
    write("catalog.drug_upserted", "drug", amoxicillinDrug,
          {{"drug_id", amoxicillinDrug}, {"service_id", amoxicillin}, {"generic_name", "Amoxicillin"},
           {"strength", "500 mg"}, {"form", "capsule"}, {"route", "oral"}, {"unit", "capsule"}, {"pack_size", 21},
           {"controlled", false}, {"allergy_class", "penicillin"}, {"default_dose", "500 mg three times daily"},
           {"reorder_level", 100}, {"active", true}});

    const std::string morphineDrug = id();
    write("catalog.drug_upserted", "drug", morphineDrug,
          {{"drug_id", morphineDrug}, {"service_id", morphine}, {"generic_name", "Morphine"},
           {"strength", "10 mg/mL"}, {"form", "injection"}, {"route", "intravenous"}, {"unit", "ampoule"},
           {"pack_size", 10}, {"controlled", true}, {"default_dose", "2.5 mg every 4 hours"}, {"reorder_level", 20},
           {"active", true}});

    for (std::size_t i = 0; i < essentials.size(); ++i) {
      const DrugSeed& d = essentials[i];
      const std::string drugId = id();
      Json drug{{"drug_id", drugId},       {"service_id", essentialServices[i]}, {"generic_name", d.generic},
                {"strength", d.strength},  {"form", d.form},                     {"route", d.route},
                {"unit", d.unit},          {"pack_size", d.packSize},            {"controlled", false},
                {"default_dose", d.dose},  {"reorder_level", d.reorderLevel},    {"active", true}};
      if (d.allergyClass) drug["allergy_class"] = d.allergyClass;
      write("catalog.drug_upserted", "drug", drugId, std::move(drug));
    }

    // Deliveries go into the main store; the dispensary hands over and is counted.
    const std::string mainStore = id();
    write("catalog.store_upserted", "store", mainStore,
          {{"store_id", mainStore}, {"facility_id", facilityId}, {"name", "Main store"}, {"kind", "main"}});
    const std::string pharmacyStore = id();
    write("catalog.store_upserted", "store", pharmacyStore,
          {{"store_id", pharmacyStore}, {"facility_id", facilityId}, {"name", "Main pharmacy"}, {"kind", "dispensary"}});
    const std::string theatreStore = id();
    write("catalog.store_upserted", "store", theatreStore,
          {{"store_id", theatreStore}, {"facility_id", facilityId}, {"name", "Theatre store"}, {"kind", "theatre"}});
    const std::string supplier = id();
    write("catalog.supplier_upserted", "supplier", supplier,
          {{"supplier_id", supplier}, {"name", "Lagos Pharma Supplies"}, {"phone", "+2348030000100"},
           {"email", "orders@lagospharma.example"}, {"address", "5 Creek Road, Lagos"}});

    const std::string fbcTest = id();
    write("catalog.lab_test_upserted", "lab_test", fbcTest,
          {{"test_id", fbcTest}, {"service_id", fbc}, {"code", "FBC"}, {"name", "Full blood count"},
           {"department", "haematology"}, {"specimen", "blood"}, {"container", "EDTA"}, {"turnaround_hours", 4},
           {"components",
            Json::array({{{"component_id", "HB"}, {"name", "Haemoglobin"}, {"result_type", "numeric"}, {"unit", "g/dL"},
                          {"ranges", Json::array({{{"sex", "any"}, {"low", "12"}, {"high", "16"}}})}},
                         {{"component_id", "PCV"}, {"name", "Packed cell volume"}, {"result_type", "numeric"},
                          {"unit", "%"}, {"ranges", Json::array({{{"sex", "any"}, {"low", "36"}, {"high", "48"}}})}},
                         {{"component_id", "WBC"}, {"name", "White cells"}, {"result_type", "numeric"},
                          {"unit", "x10^9/L"},
                          {"ranges", Json::array({{{"sex", "any"}, {"low", "4"}, {"high", "11"}}})}},
                         {{"component_id", "NEUT"}, {"name", "Neutrophils"}, {"result_type", "numeric"},
                          {"unit", "%"}, {"ranges", Json::array({{{"sex", "any"}, {"low", "40"}, {"high", "75"}}})}},
                         {{"component_id", "LYMPH"}, {"name", "Lymphocytes"}, {"result_type", "numeric"},
                          {"unit", "%"}, {"ranges", Json::array({{{"sex", "any"}, {"low", "20"}, {"high", "45"}}})}},
                         {{"component_id", "PLT"}, {"name", "Platelets"}, {"result_type", "numeric"},
                          {"unit", "x10^9/L"},
                          {"ranges", Json::array({{{"sex", "any"}, {"low", "150"}, {"high", "400"}}})}}})},
           {"reviewed", true}, {"active", true}});
    const std::string sugarTest = id();
    write("catalog.lab_test_upserted", "lab_test", sugarTest,
          {{"test_id", sugarTest}, {"service_id", sugar}, {"code", "RBS"}, {"name", "Random blood sugar"},
           {"department", "chemistry"}, {"specimen", "blood"}, {"container", "Fluoride oxalate"},
           {"turnaround_hours", 1},
           {"components", Json::array({{{"component_id", "GLU"}, {"name", "Glucose"}, {"result_type", "numeric"},
                                        {"unit", "mmol/L"},
                                        {"ranges", Json::array({{{"sex", "any"}, {"low", "3.9"}, {"high", "7.8"}}})}}})},
           {"reviewed", true}, {"active", true}});
    const Json absentTrace = Json::array({"negative", "trace", "+", "++", "+++"});
    const std::string urineTest = id();
    write("catalog.lab_test_upserted", "lab_test", urineTest,
          {{"test_id", urineTest}, {"service_id", urine}, {"code", "UA"}, {"name", "Urinalysis"},
           {"department", "chemistry"}, {"specimen", "urine"}, {"container", "Universal container"},
           {"turnaround_hours", 1},
           {"components",
            Json::array({{{"component_id", "UPRO"}, {"name", "Protein"}, {"result_type", "coded"},
                          {"codes", absentTrace}, {"normal_codes", Json::array({"negative", "trace"})}},
                         {{"component_id", "UGLU"}, {"name", "Glucose"}, {"result_type", "coded"},
                          {"codes", absentTrace}, {"normal_codes", Json::array({"negative"})}},
                         {{"component_id", "UNIT"}, {"name", "Nitrites"}, {"result_type", "coded"},
                          {"codes", Json::array({"negative", "positive"})},
                          {"normal_codes", Json::array({"negative"})}}})},
           {"reviewed", true}, {"active", true}});
    const std::string mpTest = id();
    write("catalog.lab_test_upserted", "lab_test", mpTest,
          {{"test_id", mpTest}, {"service_id", malaria}, {"code", "MP"}, {"name", "Malaria parasite"},
           {"department", "parasitology"}, {"specimen", "blood"}, {"turnaround_hours", 1},
           {"components", Json::array({{{"component_id", "MP"}, {"name", "Malaria parasites"},
                                        {"result_type", "coded"}, {"codes", Json::array({"negative", "positive"})},
                                        {"normal_codes", Json::array({"negative"})}}})},
           {"reviewed", true}, {"active", true}});
    const std::string chestStudy = id();
    write("catalog.imaging_study_upserted", "imaging_study", chestStudy,
          {{"study_id", chestStudy}, {"service_id", chest}, {"code", "XR-CHEST"}, {"name", "Chest X-ray"},
           {"modality", "xray"}, {"body_part", "chest"}, {"turnaround_hours", 24}, {"active", true}});
    const std::string provider = id();
    write("catalog.external_provider_upserted", "external_provider", provider,
          {{"provider_id", provider}, {"name", "Ibadan Diagnostics"}, {"services", Json::array({"lab", "imaging"})},
           {"phone", "+2348030000200"}, {"active", true}});

    const std::string ward = id();
    Json beds = Json::array();
    for (int n = 1; n <= 6; ++n) beds.push_back({{"bed_id", ward + "-" + std::to_string(n)}, {"label", "GW-" + std::to_string(n)}});
    write("catalog.ward_upserted", "ward", ward,
          {{"ward_id", ward}, {"code", "GW"}, {"name", "General ward"}, {"kind", "general"}, {"bed_service_id", bed},
           {"deposit_kobo", 5000000}, {"review_hours", 24}, {"beds", beds}, {"active", true}});
    const std::string procedure = id();
    write("catalog.procedure_upserted", "procedure", procedure,
          {{"procedure_id", procedure}, {"code", "HERN"}, {"name", "Inguinal hernia repair"}, {"service_id", hernia},
           {"category", "major"}, {"needs_anaesthetist", true}, {"default_consumables", Json::array()}});
    const std::string theatre = id();
    write("catalog.theatre_upserted", "theatre", theatre,
          {{"theatre_id", theatre}, {"name", "Main theatre"}, {"kind", "theatre"}, {"store_id", theatreStore}});

    write("catalog.card_fees_set", "catalog", "fees",
          {{"personal_service_id", card},
           {"family_service_id", familyCard},
           {"replacement_service_id", replacementCard},
           {"family_members_max", 6}});

    const std::string scheme = id();
    write("catalog.hmo_scheme_upserted", "hmo_scheme", scheme,
          {{"scheme_id", scheme}, {"name", "Demo Health HMO"}, {"code", "DHH"}, {"tariff_schedule_id", hmoSchedule},
           {"active", true}, {"requires_preauth", true}});
    const std::string enrollee = id();
    write("catalog.hmo_enrollee_upserted", "hmo_enrollee", enrollee,
          {{"enrollee_id", enrollee}, {"scheme_id", scheme}, {"enrollee_number", "DHH-000123"},
           {"patient_name", "Bola Ajayi"}, {"patient_phone", "+2348030000300"}, {"valid_from", today},
           {"valid_to", std::to_string(std::stoi(today.substr(0, 4)) + 1) + "-12-31"}});

    // Message templates as the portal keeps them: two that staff send by
    // hand and one the platform sends on its own.
    const auto messageTemplate = [&](const char* code, const char* name, const char* body, bool automatic) {
      const std::string templateId = id();
      write("catalog.message_template_upserted", "message_template", templateId,
            {{"template_id", templateId}, {"code", code}, {"name", name}, {"audience", "patient"}, {"body", body},
             {"automatic", automatic}, {"active", true}});
    };
    messageTemplate("balance_due", "Balance reminder",
                    "Dear patient, you have a balance of {amount} at the hospital. Please settle it at your next visit.",
                    false);
    messageTemplate("come_back", "Please come back", "Please come back to the hospital to see the doctor.", false);
    messageTemplate("appointment_reminder", "Appointment reminder", "Reminder: you have an appointment tomorrow.",
                    true);

    struct CodeSeed {
      const char* code;
      const char* term;
      std::vector<std::string> synonyms;
      const char* chapter;
    };
    const std::vector<CodeSeed> codes = {
        {"B54", "Unspecified malaria", {"malaria", "fever"}, "I"},
        {"A00.9", "Cholera, unspecified", {"cholera"}, "I"},
        {"J06.9", "Acute upper respiratory infection, unspecified", {"URTI", "common cold"}, "X"},
        {"I10", "Essential (primary) hypertension", {"hypertension", "high blood pressure"}, "IX"},
    };
    for (const auto& [code, term, synonyms, chapter] : codes) {
      write("catalog.icd10_upserted", "icd10", code,
            {{"code", code}, {"term", term}, {"synonyms", synonyms}, {"chapter", chapter}, {"active", true}});
    }
    write("catalog.notifiable_conditions_set", "notifiable_conditions", "idsr",
          {{"conditions", Json::array({{{"condition_id", id()}, {"code", "CHOLERA"}, {"name", "Cholera"},
                                        {"icd10_codes", Json::array({"A00.9"})}, {"reporting", "immediate"}},
                                       {{"condition_id", id()}, {"code", "MALARIA"}, {"name", "Malaria"},
                                        {"icd10_codes", Json::array({"B54"})}, {"reporting", "weekly"}}})},
           {"officer_name", "Kemi Olawale"}, {"officer_phone", "+2348030000400"},
           {"officer_email", "dsno@demo.morvanta.ng"}});
    write("catalog.immunisation_schedule_set", "immunisation_schedule", "schedule",
          {{"items", Json::array({{{"item_id", id()}, {"vaccine_code", "BCG"}, {"vaccine_name", "BCG"},
                                   {"dose_label", "At birth"}, {"group", "child"}, {"due_age_days", 0},
                                   {"until_age_days", 365}, {"route", "intradermal"}, {"site", "left upper arm"},
                                   {"service_id", bcg}, {"position", 1}},
                                  {{"item_id", id()}, {"vaccine_code", "OPV0"}, {"vaccine_name", "Oral polio"},
                                   {"dose_label", "At birth"}, {"group", "child"}, {"due_age_days", 0},
                                   {"until_age_days", 14}, {"route", "oral"}, {"position", 2}},
                                  {{"item_id", id()}, {"vaccine_code", "PENTA1"}, {"vaccine_name", "Pentavalent"},
                                   {"dose_label", "Dose 1"}, {"group", "child"}, {"due_age_days", 42},
                                   {"route", "intramuscular"}, {"site", "left thigh"}, {"position", 3}}})}});
    write("catalog.maternity_services_set", "maternity_services", "maternity",
          {{"anc_package_service_id", anc},
           {"delivery_service_ids", {{"svd", svd}, {"assisted", assisted}, {"caesarean", caesarean}}},
           {"contact_weeks", Json::array({12, 20, 26, 30, 34, 36, 38, 40})}});
    // The administrator records expenses and holds the float; the approver
    // decides what the administrator raises, at every level.
    const std::string& approver = roleIds[8];
    write("catalog.approval_rules_set", "approval_rules", "approval_rules",
          {{"rules", Json::array({{{"request_type", "expense"},
                                   {"sla_hours", 48},
                                   {"levels", Json::array({{{"role_id", roleIds[0]}, {"up_to_kobo", 10000000}},
                                                           {{"role_id", approver}, {"up_to_kobo", nullptr}}})}},
                                  {{"request_type", "petty_cash_replenishment"},
                                   {"sla_hours", 48},
                                   {"levels", Json::array({{{"role_id", approver}, {"up_to_kobo", nullptr}}})}}})}});
    write("catalog.petty_cash_set", "petty_cash", "petty_cash",
          {{"custodian_user_id", custodian}, {"imprest_kobo", 5000000}, {"active", true}});
  });
  return demoMembers();
}

void DevCloud::seedOpeningStock() {
  Statement done = db_->prepare("SELECT 1 FROM cloud_events WHERE event_type = 'stock.received' LIMIT 1");
  if (done.step()) return;
  const auto payloads = [this](const char* type) {
    std::vector<Json> out;
    Statement s = db_->prepare("SELECT envelope FROM cloud_events WHERE event_type = ? ORDER BY server_time, event_id");
    s.bind(1, std::string(type));
    while (s.step()) out.push_back(parseJson(s.text(0)).at("payload"));
    return out;
  };
  std::optional<std::string> selfPay;
  for (const Json& p : payloads("catalog.tariff_schedule_upserted")) {
    if (p.value("kind", "") == "self_pay") selfPay = p.value("schedule_id", "");
  }
  std::map<std::string, std::int64_t> prices;
  for (const Json& p : payloads("catalog.tariff_published")) {
    if (selfPay && p.value("schedule_id", "") == *selfPay) prices[p.value("service_id", "")] = p.value("price_kobo", std::int64_t{0});
  }
  std::vector<std::string> stores;
  for (const Json& p : payloads("catalog.store_upserted")) {
    const std::string kind = p.value("kind", "");
    if (kind == "dispensary" || kind == "main") stores.push_back(p.value("store_id", ""));
  }
  const std::vector<Json> suppliers = payloads("catalog.supplier_upserted");
  const std::vector<Json> drugs = payloads("catalog.drug_upserted");
  std::string pharmacist;
  for (const DemoMember& m : demoMembers()) {
    if (m.role == "Pharmacist") pharmacist = m.userId;
  }
  if (stores.empty() || drugs.empty()) return;
  const std::string today = nowText().substr(0, 10);
  const std::string expires = std::to_string(std::stoi(today.substr(0, 4)) + 2) + today.substr(4);
  db_->transaction([&] {
    for (const std::string& store : stores) {
      Json lines = Json::array();
      for (const Json& drug : drugs) {
        // Five times the reorder level (100 without one), bought at 60 % of the self-pay price.
        const std::int64_t reorder = drug.value("reorder_level", std::int64_t{0});
        const auto price = prices.find(drug.value("service_id", ""));
        lines.push_back({{"batch_id", ids_.next()},
                         {"drug_id", drug.value("drug_id", "")},
                         {"batch_number", "OPEN-" + std::to_string(lines.size() + 1)},
                         {"expires_on", expires},
                         {"quantity", reorder > 0 ? reorder * 5 : 100},
                         {"unit_cost_kobo", price == prices.end() ? 0 : price->second * 6 / 10}});
      }
      const std::string receiptId = ids_.next();
      authorEvent("stock.received", "goods_receipt", receiptId,
                  {{"receipt_id", receiptId},
                   {"store_id", store},
                   {"supplier_id", suppliers.empty() ? Json(nullptr) : suppliers.front().at("supplier_id")},
                   {"supplier_invoice", "OPENING-STOCK"},
                   {"received_on", today},
                   {"lines", lines},
                   {"notes", "Opening stock"},
                   {"received_by", pharmacist.empty() ? Json(nullptr) : Json(pharmacist)}});
    }
  });
}

}  // namespace morvanta::devcloud
