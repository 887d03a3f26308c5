// The demo facility as its web portal would have set it up: what a fresh
// device pulls before anybody can sign in.
#include <argon2.h>

#include <chrono>

#include "answers.h"
#include "clock/clock.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "demo_catalogue.h"
#include "demo_icd10.h"
#include "dev_cloud.h"
#include "visits/local_day.h"
#include "workforce/workforce_service.h"

namespace morvanta::devcloud {
namespace {

// IF NOT EXISTS leaves an older table as it is, so a column added here must also be added by
// demoMembers() for folders that already have the table. The password and PIN stand here as typed,
// because the events carry hashes and the demo has to be able to show them.
constexpr const char* kMembersSchema = R"(
CREATE TABLE IF NOT EXISTS demo_members (
  user_id TEXT PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL, role TEXT NOT NULL, password TEXT NOT NULL,
  pin TEXT NOT NULL, position INTEGER NOT NULL, badge TEXT NOT NULL DEFAULT '');
)";

// The Argon2 parallelism. It goes into both the length calculation and the hash itself, and the
// two must agree or the buffer may not fit the encoded text.
constexpr std::uint32_t kLanes = 1;

// Hashes a password or PIN with Argon2id into the usual encoded string, which carries the variant,
// the costs and the salt along with the hash, so a verifier needs nothing else. The salt is fresh
// on each call: the same PIN hashed twice gives two different strings.
std::string phcOf(const std::string& secret, const DevCloud::HashCost& cost) {
  const Bytes salt = randomBytes(16);
  constexpr std::uint32_t kHashLength = 32;
  // The length covers the closing NUL as well, since the library writes a C string into the
  // buffer.
  const std::size_t length =
      argon2_encodedlen(cost.iterations, cost.memoryKib, kLanes, static_cast<std::uint32_t>(salt.size()), kHashLength, Argon2_id);
  std::string encoded(length, '\0');
  int rc = argon2id_hash_encoded(cost.iterations, cost.memoryKib, kLanes, secret.data(), secret.size(), salt.data(),
                                 salt.size(), kHashLength, encoded.data(), encoded.size());
  // Costs outside the library's limits, such as too little memory, end up here as an exception and
  // not as an empty hash.
  if (rc != ARGON2_OK) throw std::runtime_error(std::string("argon2: ") + argon2_error_message(rc));
  // Cuts the string at the NUL the library wrote, so that neither it nor any padding gets into the
  // event's JSON.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

// Easy to type, nothing to misread.
std::string demoPassword() {
  // 31 characters: 23 letters without i, l and o, and the digits 2 to 9. The modulus below is this
  // count, so a change to the alphabet has to change it too; sizeof would count the closing NUL as
  // well.
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
  std::string word;
  for (std::uint8_t b : randomBytes(10)) word.push_back(kAlphabet[b % 31]);
  // Ten characters in two groups of five, eleven with the hyphen, in the form abcde-fgh23.
  return word.substr(0, 5) + "-" + word.substr(5);
}

// Typed at a point without a scanner as readily as scanned.
std::string demoBadge() {
  // The capitals of the same 31-character set, without I, L, O, 0 and 1. The code is "MV-" and six
  // of these, nine characters in all.
  static constexpr char kAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  std::string code = "MV-";
  for (std::uint8_t b : randomBytes(6)) code.push_back(kAlphabet[b % 31]);
  return code;
}

// Four digits, kept as text so that a leading zero survives: 0042 stays four characters long. The
// length has to agree with the pin_length setting that seed() writes.
std::string demoPin() {
  std::string pin;
  for (std::uint8_t b : randomBytes(4)) pin.push_back(static_cast<char>('0' + b % 10));
  return pin;
}

// One row of the staff list in seed(). The role is a position in demoRoles(), so the order of that
// list matters here. A null councilNumber means the member has none, and the field is then left
// out of the event.
struct MemberSeed {
  const char* name;
  const char* email;
  const char* phone;
  std::size_t role;  // index into the roles
  const char* councilNumber = nullptr;
};

}  // namespace

// The list's order is part of its meaning. seed() picks roles by position: 0 is the administrator,
// 2 the ward nurse who works nights, 8 the finance approver, and each member row holds such an
// index. Add new roles at the end, or adjust all of these. Names matter too: seedOpeningStock()
// finds its receivers by "Pharmacist" and "Store keeper".
const std::vector<DevCloud::DemoRole>& DevCloud::demoRoles() {
  // Every member reaches their own attendance, leave, incidents, equipment,
  // documents and complaints through the attendance key.
  const auto role = [](std::string name, std::vector<std::string> permissions) {
    // Appended here so that no role can be listed without it. The administrator gets it as well,
    // next to the wider staff.* entry.
    permissions.push_back("staff.attendance.record");
    return DemoRole{std::move(name), std::move(permissions)};
  };
  static const std::vector<DemoRole> roles = {
      // Reads the statutory registers, so that a case to notify at once is
      // among what needs the administrator's attention.
      role("Administrator", {"administration.*", "staff.*", "reports.*", "patients.*", "billing.*", "finance.*",
                             "hmo.*", "equipment.*", "registers.view"}),
      role("Doctor", {"consulting.*", "patients.*", "reception.queue.view", "laboratory.worklist.view",
                      "radiology.worklist.view", "registers.*", "theatre.*", "wards.board.view", "wards.admit",
                      "wards.discharge", "wards.maternal.record", "immunisation.view", "communications.view", "communications.send"}),
      // Takes vitals and keeps the chart; the doctor writes the notes.
      role("Ward nurse", {"wards.board.view", "wards.admit", "wards.discharge", "wards.nursing.record",
                          "wards.drug_chart.administer", "theatre.list.view", "patients.search",
                          "patients.summary.view", "consulting.record.view", "consulting.vitals.record",
                          "laboratory.result.critical_ack"}),
      role("Cashier", {"billing.*", "patients.search"}),
      role("Records clerk", {"patients.*", "reception.*", "registers.view", "registers.birth.record",
                             "registers.submit", "hmo.enrollee.verify", "immunisation.view", "communications.view",
                             "communications.send"}),
      role("Laboratory scientist", {"laboratory.*", "patients.search"}),
      // Sees the allergies on the clinical summary before handing over.
      role("Pharmacist", {"pharmacy.*", "patients.search", "patients.summary.view", "immunisation.issue"}),
      // Writes and releases reports, and records who acted on a critical finding.
      role("Radiologist", {"radiology.*", "laboratory.result.critical_ack", "patients.search"}),
      // Decides expenses and top-ups: neither the recorder's role nor the custodian's.
      role("Finance approver", {"finance.expense.approve", "finance.ledger.view"}),
      // Takes a waiting patient's vitals from the doctor's queue, and writes no note.
      role("Triage nurse", {"reception.queue.view", "reception.triage.record", "patients.search",
                            "patients.summary.view", "consulting.record.view", "consulting.vitals.record"}),
      role("Theatre nurse", {"theatre.list.view", "theatre.nursing.record", "patients.search",
                             "patients.summary.view"}),
      // The anaesthesia record is a theatre note.
      role("Anaesthetist", {"theatre.list.view", "theatre.note.write", "patients.search", "patients.summary.view",
                            "consulting.record.view"}),
      role("Midwife", {"wards.board.view", "wards.admit", "wards.discharge", "wards.nursing.record",
                       "wards.drug_chart.administer", "wards.maternal.record", "registers.view",
                       "registers.birth.record", "immunisation.view", "immunisation.record", "reception.queue.view",
                       "patients.search", "patients.summary.view", "consulting.record.view",
                       "consulting.vitals.record"}),
      // Draws the day's vaccines from the store and brings back what is left.
      role("Immunisation nurse", {"immunisation.view", "immunisation.record", "immunisation.issue",
                                  "reception.queue.view", "patients.search"}),
      // Performs the studies; the radiologist reports them.
      role("Radiographer", {"radiology.worklist.view", "patients.search"}),
      // Receives deliveries into every store and issues the vaccine sessions.
      role("Store keeper", {"pharmacy.stock.view", "pharmacy.stock.receive", "pharmacy.count.perform",
                            "immunisation.issue"}),
      role("Accountant", {"finance.ledger.view", "finance.cash.lodge", "finance.expense.record",
                          "hmo.enrollee.verify", "hmo.claim.prepare", "hmo.claim.reconcile", "reports.financial",
                          "billing.statement.view"}),
      // Publishes the roster and decides leave.
      role("Roster manager", {"staff.roster.manage"}),
      role("Biomedical engineer", {"equipment.maintain"}),
      role("Quality officer", {"staff.incidents.manage", "staff.feedback.manage", "staff.documents.manage",
                               "reports.operational"}),
  };
  // The static list is built once, so callers may hold references into it, as seed() does while it
  // loops.
  return roles;
}

// Reads the members back in the order they were seeded. It creates the table first, so on a fresh
// database it returns an empty list instead of failing, and seed() takes that empty list to mean
// that nothing has been seeded yet.
std::vector<DevCloud::DemoMember> DevCloud::demoMembers() {
  db_->exec(kMembersSchema);
  // A folder seeded before badges were issued keeps its members without one.
  Statement columns = db_->prepare("SELECT COUNT(*) FROM pragma_table_info('demo_members') WHERE name = 'badge'");
  // COUNT(*) yields exactly one row whether or not the column exists, so the result of this step
  // needs no check.
  columns.step();
  // SQLite accepts a new NOT NULL column on a table with rows when it has a non-null default.
  // Existing members therefore read back with an empty badge.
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

// Writes the whole demo facility as events and returns its members with their readable
// credentials. Entries refer to each other by generated id, so the order below is a dependency
// order: roles before staff, services before tariffs and drugs, drugs before theatre packages and
// the vaccine schedule.
std::vector<DevCloud::DemoMember> DevCloud::seed() {
  // A folder with members is returned untouched, so passwords and ids stay the same from one start
  // to the next. It also means that an edit to the catalogue below reaches newly seeded folders,
  // not existing ones.
  if (std::vector<DemoMember> members = demoMembers(); !members.empty()) return members;
  const Json fac = facility();
  const std::string facilityId = fac["facility_id"].get<std::string>();
  // The first ten characters are the date, as in 2025-03-14. Later steps rely on that shape:
  // parseDay() reads it for the roster, and the first four characters serve as the year of the
  // enrollee's cover.
  const std::string today = nowText().substr(0, 10);
  // Ids are drawn before the event is written, because the same id serves as the aggregate's id,
  // as a field in the payload and often as a reference in later entries.
  const auto id = [this] { return ids_.next(); };
  const auto write = [this](const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
                            Json payload) { authorEvent(type, aggregateType, aggregateId, std::move(payload)); };

  // Events and member rows share one transaction. A row in demo_members is what marks the folder
  // as seeded, so it must not be stored apart from the catalogue it stands for.
  db_->transaction([&] {
    // Amounts are in kobo, 100 to the naira, so the discount threshold of 500000 is ₦5,000. The
    // offset of 60 minutes is West Africa Time. The pin_length of 4 matches what demoPin()
    // produces, and the codes OPD and EMER come back as the departments of consultation services
    // further down.
    write("facility.settings_changed", "facility", "facility",
          {{"settings",
            {{"utc_offset_minutes", 60},
             {"idle_lock_minutes", 5},
             {"pin_length", 4},
             {"discount_authorisation_threshold_kobo", 500000},
             {"queue_departments",
              Json::array({{{"code", "OPD"}, {"name", "Outpatients"}},
                           {{"code", "LAB"}, {"name", "Laboratory"}},
                           {{"code", "PHARM"}, {"name", "Pharmacy"}},
                           {{"code", "EMER"}, {"name", "Emergency"}},
                           {{"code", "ANC"}, {"name", "Antenatal clinic"}},
                           {{"code", "IMM"}, {"name", "Immunisation clinic"}},
                           {{"code", "RAD"}, {"name", "Radiology"}},
                           {{"code", "MMW"}, {"name", "Male medical ward"}},
                           {{"code", "FMW"}, {"name", "Female medical ward"}},
                           {{"code", "SW"}, {"name", "Surgical ward"}},
                           {{"code", "PAED"}, {"name", "Paediatric ward"}},
                           {{"code", "MAT"}, {"name", "Maternity ward"}},
                           {{"code", "PRIV"}, {"name", "Private ward"}}})},
             {"triage_enabled", false},
             {"print_queue_ticket", true}}}});
    // Name and short name come from the facility record, so they follow whatever facility()
    // returns; the other branding values are fixed. The null logo_blob states that there is no
    // logo.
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

    // Runs parallel to demoRoles(): roleIds[i] is the id of the role at position i. The staff,
    // leave and approval entries below all look roles up this way.
    std::vector<std::string> roleIds;
    for (const DemoRole& role : demoRoles()) {
      roleIds.push_back(id());
      write("role.upserted", "role", roleIds.back(),
            {{"role_id", roleIds.back()}, {"name", role.name}, {"permissions", role.permissions}, {"is_system", false}});
    }

    // One member for each of the twenty roles, in the same order. The first row must stay the
    // administrator, since whoever comes first becomes the petty cash custodian.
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
        {"Grace Udoh", "triage@demo.morvanta.ng", "+2348030000010", 9},
        {"Halima Bello", "theatre@demo.morvanta.ng", "+2348030000011", 10},
        {"Emeka Obi", "anaesthetist@demo.morvanta.ng", "+2348030000012", 11, "MDCN/0318"},
        {"Blessing Akpan", "midwife@demo.morvanta.ng", "+2348030000013", 12},
        {"Aisha Lawal", "immunisation@demo.morvanta.ng", "+2348030000014", 13},
        {"Segun Afolabi", "radiographer@demo.morvanta.ng", "+2348030000015", 14},
        {"Musa Danjuma", "stores@demo.morvanta.ng", "+2348030000016", 15},
        {"Nkechi Obiora", "accounts@demo.morvanta.ng", "+2348030000017", 16},
        {"Olufemi Adewale", "roster@demo.morvanta.ng", "+2348030000018", 17},
        {"Yusuf Garba", "biomedical@demo.morvanta.ng", "+2348030000019", 18},
        {"Patience Etim", "quality@demo.morvanta.ng", "+2348030000020", 19},
    };
    db_->exec(kMembersSchema);
    std::int64_t position = 0;
    std::string custodian;
    std::vector<std::string> memberIds;
    for (const MemberSeed& m : members) {
      const std::string userId = id();
      // The string is empty for the first member alone, so this keeps that member's id and no
      // later one.
      if (custodian.empty()) custodian = userId;
      // The readable values live in these locals and in the demo_members row. The events below get
      // the Argon2 hashes and the badge digest instead.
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
      // Left out entirely when there is no number, not sent as null. The same key takes whichever
      // council's number the row holds.
      if (m.councilNumber) staff["mdcn_number"] = m.councilNumber;
      write("staff.user_upserted", "staff", userId, std::move(staff));
      // Two Argon2 hashes a member, forty for the twenty members, which makes hashCost_ the main
      // lever on how long seeding takes. Password and PIN each get their own salt.
      write("staff.credentials_changed", "staff", userId,
            {{"user_id", userId}, {"password_hash", phcOf(password, hashCost_)}, {"pin_hash", phcOf(pin, hashCost_)}});
      // The event carries a digest of the badge code, made with WorkforceService's own function so
      // that both sides compute it alike. The readable code goes into demo_members.
      write("staff.badge_issued", "staff", userId,
            {{"user_id", userId}, {"badge_id", id()}, {"code_sha256", WorkforceService::hashOf(badge)}});
      // The position counts up from 0 in list order, and demoMembers() sorts by it. The role is
      // stored by name, which is the text seedOpeningStock() later compares.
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
    // The end is earlier than the start because the shift runs past midnight: 20:00 to 08:00 is
    // twelve hours, ending the next morning.
    write("catalog.shift_upserted", "shift", "SHIFT-NIGHT",
          {{"shift_id", "SHIFT-NIGHT"}, {"code", "NIGHT"}, {"name", "Night"}, {"starts", "20:00"}, {"ends", "08:00"},
           {"active", true}});
    Json entitlements = Json::array();
    // One entry for each role, by position: 30 days for the administrator at 0 and 21 for every
    // other role.
    for (std::size_t r = 0; r < roleIds.size(); ++r) {
      entitlements.push_back({{"role_id", roleIds[r]}, {"days", r == 0 ? 30 : 21}});
    }
    write("catalog.leave_entitlements_set", "catalog", "leave_entitlements", {{"entitlements", entitlements}});
    // The optional is dereferenced without a check, which relies on nowText() starting with a
    // valid date.
    const std::chrono::sys_days day = *parseDay(today);
    // Subtracting weekdays in chrono gives 0 to 6 days, never a negative number, so this lands on
    // the Monday on or before today. A Wednesday goes back 2 days, and a Sunday goes back 6 and so
    // belongs to the week that is ending.
    const std::chrono::sys_days monday = day - (std::chrono::weekday{day} - std::chrono::Monday);
    Json assignments = Json::array();
    // memberIds was filled in the order of members, so the index i means the same person in both.
    // Twenty members over five days make 100 assignments.
    for (std::size_t i = 0; i < memberIds.size(); ++i) {
      for (int d = 0; d < 5; ++d) {
        assignments.push_back({{"user_id", memberIds[i]},
                               {"date", formatDay(monday + std::chrono::days{d})},
                               {"shift_code", members[i].role == 2 ? "NIGHT" : "DAY"}});
      }
    }
    // The Monday serves as the roster's aggregate id too, so a roster is identified by its week.
    write("staff.roster_published", "roster", formatDay(monday),
          {{"week_of", formatDay(monday)}, {"assignments", assignments}});

    // Services first: most catalogues point at one.
    const auto service = [&](const std::string& code, const std::string& name, const char* department,
                             const char* module, bool payBefore) {
      // Writes the service without a price and returns its id. Prices are published apart, once
      // for each tariff schedule, and those schedules do not exist yet at this point.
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
    // Remembers each service with its self-pay price for the tariff loop below. A service created
    // through pricedService() after that loop would never get a price, so new ones belong above
    // it.
    std::vector<std::pair<std::string, std::int64_t>> priced;
    const auto pricedService = [&](const std::string& code, const std::string& name, const char* department,
                                   const char* module, bool payBefore, std::int64_t priceKobo) {
      const std::string serviceId = service(code, name, department, module, payBefore);
      priced.emplace_back(serviceId, priceKobo);
      return serviceId;
    };
    // A consultation is charged at the cheapest consultation service of the
    // visit's department (of them all where the department has none): each
    // queue department gets its own, and the follow-up and specialist fees,
    // raised by hand, stand in no queue department.
    const std::string consult = pricedService("CONS-GP", "General consultation", "OPD", "consultation", true, 500000);
    // Prices are in kobo: 250000 is ₦2,500. Where the returned id is dropped, as here, nothing
    // later in the seeding refers to the service.
    pricedService("CONS-FU", "Follow-up consultation", "consulting", "consultation", true, 250000);
    pricedService("CONS-SPEC", "Specialist consultation", "consulting", "consultation", true, 1000000);
    // The false is payBefore. The emergency consultation, the deliveries, bed nights, theatre
    // packages and vaccinations are set up without payment first; cards, the admission deposit,
    // laboratory tests, the X-ray and medicines have it set to true.
    pricedService("CONS-EMER", "Emergency consultation", "EMER", "consultation", false, 750000);
    const std::string card = pricedService("CARD-NEW", "New hospital card", "reception", "registry", true, 200000);
    const std::string familyCard = pricedService("CARD-FAM", "Family hospital card", "reception", "registry", true, 500000);
    const std::string replacementCard =
        pricedService("CARD-REP", "Replacement hospital card", "reception", "registry", true, 100000);
    pricedService("ADM-DEP", "Admission deposit", "ward", "wards", true, 5000000);
    // The laboratory and imaging ids are kept, since each test or study written further down
    // points at the service it is charged under.
    const std::string fbc = pricedService("LAB-FBC", "Full blood count", "lab", "lab", true, 350000);
    const std::string malaria = pricedService("LAB-MP", "Malaria parasite test", "lab", "lab", true, 150000);
    const std::string chest = pricedService("XR-CHEST", "Chest X-ray", "radiology", "radiology", true, 800000);
    const std::string anc = pricedService("ANC-PKG", "Antenatal care package", "consulting", "maternity", true, 2500000);
    const std::string svd = pricedService("DEL-SVD", "Normal delivery", "ward", "maternity", false, 5000000);
    const std::string assisted = pricedService("DEL-AVD", "Assisted delivery", "ward", "maternity", false, 7500000);
    const std::string sugar = pricedService("LAB-RBS", "Random blood sugar", "lab", "lab", true, 100000);
    const std::string urine = pricedService("LAB-UA", "Urinalysis", "lab", "lab", true, 120000);
    pricedService("TELE-CONS", "Remote consultation", "consulting", "telemedicine", true, 400000);
    // A ward's bed night, and each procedure's theatre package.
    std::map<std::string, std::string> bedServices;
    // Each ward gets its own bed-night service, so wards can differ in price. A ward coded MAT
    // would get WARD-MAT. The map hands the id to the ward entries, which are written much later.
    for (const DemoWard& w : demoWards()) {
      bedServices[w.code] =
          pricedService(std::string("WARD-") + w.code, std::string("Bed night, ") + w.name, "ward", "wards", false,
                        w.bedNightKobo);
    }
    std::map<std::string, std::string> packages;
    for (const DemoProcedure& p : demoProcedures()) {
      // The code is a C string, so it is wrapped in a string_view to compare characters and not
      // addresses. A caesarean is filed among the deliveries as DEL-CS under the maternity module;
      // any other procedure becomes PROC- and its code under theatre.
      const std::string code = std::string_view(p.code) == "CS" ? std::string("DEL-CS") : std::string("PROC-") + p.code;
      packages[p.code] = pricedService(code, p.name, "theatre",
                                       std::string_view(p.code) == "CS" ? "maternity" : "theatre", false,
                                       p.packageKobo);
    }
    // Throws if demoProcedures() has no entry coded CS, as the maternity settings below cannot do
    // without this service.
    const std::string caesarean = packages.at("CS");
    // Doses of the national schedule are free to the child.
    std::map<std::string, std::string> vaccinations;  // formulary code to service
    for (const DemoVaccine& v : demoVaccines()) {
      // A price of 0 is still a price: it goes into the list like the others, so a tariff of 0 is
      // published for each vaccination under all three schedules.
      vaccinations[v.code] = pricedService(v.serviceCode, v.serviceName, "consulting", "immunisation", false, 0);
    }

    // The kind self_pay is what seedOpeningStock() later searches for when it works out purchase
    // costs, so it must not be renamed on one side alone.
    const std::string selfPay = id();
    write("catalog.tariff_schedule_upserted", "tariff_schedule", selfPay,
          {{"schedule_id", selfPay}, {"name", "Self-pay"}, {"kind", "self_pay"}});
    const std::string hmoSchedule = id();
    write("catalog.tariff_schedule_upserted", "tariff_schedule", hmoSchedule,
          {{"schedule_id", hmoSchedule}, {"name", "Demo Health HMO"}, {"kind", "hmo"}});
    const std::string nhiaSchedule = id();
    write("catalog.tariff_schedule_upserted", "tariff_schedule", nhiaSchedule,
          {{"schedule_id", nhiaSchedule}, {"name", "NHIA"}, {"kind", "nhia"}});

    // The formulary: each item with its price-list service, vaccines under
    // their vaccination service.
    std::map<std::string, std::string> drugIds;  // by formulary code
    // A vaccine in the formulary takes the service made above, so giving a dose and its stock item
    // share one service, and the formulary's own price for it goes unused. Any other drug gets a
    // new service under its formulary code. This is why the vaccinations have to be created first.
    for (const DemoDrug& d : demoFormulary()) {
      const auto vaccination = vaccinations.find(d.code);
      const std::string serviceId = vaccination != vaccinations.end()
                                        ? vaccination->second
                                        : pricedService(d.code, d.serviceName, "pharmacy", "pharmacy", true, d.priceKobo);
      const std::string drugId = id();
      drugIds[d.code] = drugId;
      Json drug{{"drug_id", drugId},       {"service_id", serviceId},         {"generic_name", d.generic},
                {"strength", d.strength},  {"form", d.form},                  {"route", d.route},
                {"unit", d.unit},          {"pack_size", d.packSize},         {"controlled", d.controlled},
                {"default_dose", d.dose},  {"reorder_level", d.reorderLevel}, {"active", true}};
      // Drugs without an allergy class leave the key out.
      if (d.allergyClass) drug["allergy_class"] = d.allergyClass;
      write("catalog.drug_upserted", "drug", drugId, std::move(drug));
    }

    // HMO and NHIA prices are the self-pay price less a tenth.
    for (const auto& [serviceId, price] : priced) {
      for (const std::string& schedule : {selfPay, hmoSchedule, nhiaSchedule}) {
        write("catalog.tariff_published", "tariff", schedule + ":" + serviceId,
              {{"schedule_id", schedule},
               {"service_id", serviceId},
               {"price_kobo", schedule == selfPay ? price : price * 9 / 10},
               {"effective_from", today}});
      }
    }

    // Deliveries go into the main store; the dispensary hands over and is counted.
    const auto store = [&](const char* name, const char* kind) {
      // The kind decides what opening stock a store receives. seedOpeningStock() knows main,
      // dispensary, theatre and vaccine, and passes over a store of any other kind.
      const std::string storeId = id();
      write("catalog.store_upserted", "store", storeId,
            {{"store_id", storeId}, {"facility_id", facilityId}, {"name", name}, {"kind", kind}});
      return storeId;
    };
    store("Main store", "main");
    store("Main pharmacy", "dispensary");
    // This id is kept because each theatre below names the store it draws from.
    const std::string theatreStore = store("Theatre store", "theatre");
    store("Vaccine store", "vaccine");
    // The opening receipts name the first supplier they find, which is this one in a freshly
    // seeded folder.
    const std::string supplier = id();
    write("catalog.supplier_upserted", "supplier", supplier,
          {{"supplier_id", supplier}, {"name", "Lagos Pharma Supplies"}, {"phone", "+2348030000100"},
           {"email", "orders@lagospharma.example"}, {"address", "5 Creek Road, Lagos"}});

    // Limits are written as text, so a decimal such as 3.9 in the next test stays exactly as
    // entered and is not rounded to a binary fraction. Each component has a single range that
    // applies to any sex. The service_id links the test to its price.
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
    // Protein and glucose share this list of answers but not what counts as normal: a trace of
    // protein is normal, a trace of glucose is not. Nitrites have just two answers and bring their
    // own list.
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
           // A coded answer is never critical: the count is what alerts the
           // doctor, from hyperparasitaemia (250,000 per microlitre) up.
           {"components", Json::array({{{"component_id", "MP"}, {"name", "Malaria parasites"},
                                        {"result_type", "coded"}, {"codes", Json::array({"negative", "positive"})},
                                        {"normal_codes", Json::array({"negative"})}},
                                       {{"component_id", "MPD"}, {"name", "Parasite density"},
                                        {"result_type", "numeric"}, {"unit", "/\u00B5L"},
                                        {"critical_high", "250000"}}})},
           {"reviewed", true}, {"active", true}});
    // The study carries the same code as its service, XR-CHEST, but the link between the two is
    // service_id.
    const std::string chestStudy = id();
    write("catalog.imaging_study_upserted", "imaging_study", chestStudy,
          {{"study_id", chestStudy}, {"service_id", chest}, {"code", "XR-CHEST"}, {"name", "Chest X-ray"},
           {"modality", "xray"}, {"body_part", "chest"}, {"turnaround_hours", 24}, {"active", true}});
    const std::string provider = id();
    write("catalog.external_provider_upserted", "external_provider", provider,
          {{"provider_id", provider}, {"name", "Ibadan Diagnostics"}, {"services", Json::array({"lab", "imaging"})},
           {"phone", "+2348030000200"}, {"active", true}});

    for (const DemoWard& w : demoWards()) {
      const std::string ward = id();
      // Beds count from 1, so a ward coded MAT with three beds has the labels MAT-1 to MAT-3. The
      // bed's id is built on the ward's generated id instead, which keeps it distinct even if two
      // wards shared a code.
      Json beds = Json::array();
      for (int n = 1; n <= w.beds; ++n) {
        beds.push_back({{"bed_id", ward + "-" + std::to_string(n)}, {"label", std::string(w.code) + "-" + std::to_string(n)}});
      }
      write("catalog.ward_upserted", "ward", ward,
            {{"ward_id", ward}, {"code", w.code}, {"name", w.name}, {"kind", w.kind},
             {"bed_service_id", bedServices.at(w.code)}, {"deposit_kobo", w.depositKobo}, {"review_hours", 24},
             {"beds", beds}, {"active", true}});
    }
    // Turns each package line from a formulary code into a drug id. The lookup throws on a code
    // the formulary does not have, so a mistyped consumable stops the seeding instead of leaving a
    // package that points nowhere.
    for (const DemoProcedure& p : demoProcedures()) {
      Json package = Json::array();
      for (const DemoPackageLine& line : p.package) {
        package.push_back({{"drug_id", drugIds.at(line.drugCode)}, {"quantity", line.quantity}});
      }
      const std::string procedure = id();
      write("catalog.procedure_upserted", "procedure", procedure,
            {{"procedure_id", procedure}, {"code", p.code}, {"name", p.name}, {"service_id", packages.at(p.code)},
             {"category", p.category}, {"needs_anaesthetist", p.needsAnaesthetist}, {"default_consumables", package},
             {"active", true}});
    }
    // Every room issues from the theatre store.
    for (const auto& [name, kind] : {std::pair{"Main theatre", "theatre"}, std::pair{"Obstetric theatre", "theatre"},
                                     std::pair{"Minor procedures room", "treatment_room"}}) {
      // All three rooms get the same store_id, so they share one stock.
      const std::string theatre = id();
      write("catalog.theatre_upserted", "theatre", theatre,
            {{"theatre_id", theatre}, {"name", name}, {"kind", kind}, {"store_id", theatreStore}});
    }

    // Points the three kinds of card at the services priced above, so the fee itself is changed in
    // the tariff and not here.
    write("catalog.card_fees_set", "catalog", "fees",
          {{"personal_service_id", card},
           {"family_service_id", familyCard},
           {"replacement_service_id", replacementCard},
           {"family_members_max", 6}});

    // The two schemes differ in schedule and in pre-authorisation: the HMO asks for it and the
    // NHIA scheme does not, so both paths can be shown. Each takes its prices through
    // tariff_schedule_id.
    const std::string scheme = id();
    write("catalog.hmo_scheme_upserted", "hmo_scheme", scheme,
          {{"scheme_id", scheme}, {"name", "Demo Health HMO"}, {"code", "DHH"}, {"tariff_schedule_id", hmoSchedule},
           {"active", true}, {"requires_preauth", true}});
    const std::string nhia = id();
    write("catalog.hmo_scheme_upserted", "hmo_scheme", nhia,
          {{"scheme_id", nhia}, {"name", "NHIA Formal Sector"}, {"code", "NHIA"}, {"tariff_schedule_id", nhiaSchedule},
           {"active", true}, {"requires_preauth", false}});
    // Cover ends on the last day of next year, so it lasts at least a year: seeded on 2025-03-14,
    // it runs to 2026-12-31.
    const std::string enrollee = id();
    write("catalog.hmo_enrollee_upserted", "hmo_enrollee", enrollee,
          {{"enrollee_id", enrollee}, {"scheme_id", scheme}, {"enrollee_number", "DHH-000123"},
           {"patient_name", "Bola Ajayi"}, {"patient_phone", "+2348030000300"}, {"valid_from", today},
           {"valid_to", std::to_string(std::stoi(today.substr(0, 4)) + 1) + "-12-31"}});

    // Message templates as the portal keeps them: two that staff send by
    // hand and one the platform sends on its own.
    const auto messageTemplate = [&](const char* code, const char* name, const char* body, bool automatic) {
      // The flag tells apart what staff send from what is sent unprompted.
      const std::string templateId = id();
      write("catalog.message_template_upserted", "message_template", templateId,
            {{"template_id", templateId}, {"code", code}, {"name", name}, {"audience", "patient"}, {"body", body},
             {"automatic", automatic}, {"active", true}});
    };
    // The {amount} is stored as it stands. It is a placeholder in the template's text, and nothing
    // in the seeding fills it in.
    messageTemplate("balance_due", "Balance reminder",
                    "Dear patient, you have a balance of {amount} at the hospital. Please settle it at your next visit.",
                    false);
    messageTemplate("come_back", "Please come back", "Please come back to the hospital to see the doctor.", false);
    messageTemplate("appointment_reminder", "Appointment reminder", "Reminder: you have an appointment tomorrow.",
                    true);

    // Here the code itself is the aggregate id, not a generated one, so writing a code again would
    // address the same entry.
    for (const DemoIcd10Code& c : demoIcd10Codes()) {
      write("catalog.icd10_upserted", "icd10", c.code,
            {{"code", c.code}, {"term", c.term}, {"synonyms", c.synonyms}, {"chapter", c.chapter}, {"active", true}});
    }
    // The conditions go out as one event with the complete list under a fixed id, unlike the
    // diagnoses above with one event each. They refer to diagnoses by code, not by a generated id.
    Json conditions = Json::array();
    for (const DemoNotifiableCondition& c : demoNotifiableConditions()) {
      conditions.push_back({{"condition_id", id()}, {"code", c.code}, {"name", c.name}, {"icd10_codes", c.icd10Codes},
                            {"reporting", c.reporting}});
    }
    write("catalog.notifiable_conditions_set", "notifiable_conditions", "idsr",
          {{"conditions", conditions},
           {"officer_name", "Kemi Olawale"}, {"officer_phone", "+2348030000400"},
           {"officer_email", "dsno@demo.morvanta.ng"}});
    Json schedule = Json::array();
    // Each dose needs its drugCode both in the formulary and among the vaccines, since at() throws
    // for one that is missing. The position counts from 1: the size is read before the item is
    // added, so the first dose gets 0 + 1.
    for (const DemoDose& d : demoSchedule()) {
      Json item{{"item_id", id()},         {"vaccine_code", d.vaccineCode},
                {"vaccine_name", d.vaccineName}, {"dose_label", d.doseLabel},
                {"group", "child"},        {"due_age_days", d.dueAgeDays},
                {"route", d.route},        {"drug_id", drugIds.at(d.drugCode)},
                {"service_id", vaccinations.at(d.drugCode)}, {"position", schedule.size() + 1}};
      // An upper age of 0 means there is no limit, and the key is then left out, as is a site that
      // is not given.
      if (d.untilAgeDays > 0) item["until_age_days"] = d.untilAgeDays;
      if (d.site) item["site"] = d.site;
      schedule.push_back(std::move(item));
    }
    write("catalog.immunisation_schedule_set", "immunisation_schedule", "schedule", {{"items", schedule}});
    // The caesarean here is the same service as the CS procedure's theatre package, so both ways
    // of reaching it lead to one price. The contact weeks are weeks of pregnancy, in ascending
    // order.
    write("catalog.maternity_services_set", "maternity_services", "maternity",
          {{"anc_package_service_id", anc},
           {"delivery_service_ids", {{"svd", svd}, {"assisted", assisted}, {"caesarean", caesarean}}},
           {"contact_weeks", Json::array({12, 20, 26, 30, 34, 36, 38, 40})}});
    // The administrator and the accountant record expenses, and the
    // administrator holds the float. The finance approver decides up to
    // ₦100,000 and the administrator above it: a level names the least role
    // that decides it, and nobody decides what they raised.
    const std::string& approver = roleIds[8];
    // The levels run from the lowest ceiling up, and a null ceiling means no limit. 10000000 kobo
    // is ₦100,000, so an expense of ₦80,000 falls to the finance approver and one of ₦150,000 to
    // the administrator. Petty cash has a single level without a ceiling, held by the finance
    // approver, because the administrator is the custodian who asks for the money.
    write("catalog.approval_rules_set", "approval_rules", "approval_rules",
          {{"rules", Json::array({{{"request_type", "expense"},
                                   {"sla_hours", 48},
                                   {"levels", Json::array({{{"role_id", approver}, {"up_to_kobo", 10000000}},
                                                           {{"role_id", roleIds[0]}, {"up_to_kobo", nullptr}}})}},
                                  {{"request_type", "petty_cash_replenishment"},
                                   {"sla_hours", 48},
                                   {"levels", Json::array({{{"role_id", approver}, {"up_to_kobo", nullptr}}})}}})}});
    // The float is 5000000 kobo, or ₦50,000.
    write("catalog.petty_cash_set", "petty_cash", "petty_cash",
          {{"custodian_user_id", custodian}, {"imprest_kobo", 5000000}, {"active", true}});
  });
  // Reads the rows back instead of collecting them along the way, so the first call and every
  // later one return the list through the same query.
  return demoMembers();
}

// Returns the payload of every stored event of one type, oldest first, with the event id settling
// equal times. This is the history and not the current state: an entry written twice appears
// twice. Callers that fill a map by id therefore end up with the latest value.
std::vector<Json> DevCloud::portalPayloads(const std::string& eventType) {
  std::vector<Json> out;
  Statement s = db_->prepare("SELECT envelope FROM cloud_events WHERE event_type = ? ORDER BY server_time, event_id");
  s.bind(1, eventType);
  while (s.step()) out.push_back(parseJson(s.text(0)).at("payload"));
  return out;
}

// Gives each store its first stock. It works from the stored events and not from the ids seed()
// had in hand, so it also serves a folder seeded in an earlier run. It has to come after seed():
// without stores it writes nothing, and a later call can still do the work.
void DevCloud::seedOpeningStock() {
  Statement done = db_->prepare("SELECT 1 FROM cloud_events WHERE event_type = 'stock.received' LIMIT 1");
  // Any goods receipt counts, not just an opening one, so a facility that has already received
  // stock is left alone.
  if (done.step()) return;
  // Stays empty when no self-pay schedule is stored. The price map then stays empty too, and every
  // cost below comes out as 0.
  std::optional<std::string> selfPay;
  for (const Json& p : portalPayloads("catalog.tariff_schedule_upserted")) {
    if (p.value("kind", "") == "self_pay") selfPay = p.value("schedule_id", "");
  }
  std::map<std::string, std::int64_t> prices;
  for (const Json& p : portalPayloads("catalog.tariff_published")) {
    // Later prices overwrite earlier ones, so the cost follows the price published last.
    if (selfPay && p.value("schedule_id", "") == *selfPay) prices[p.value("service_id", "")] = p.value("price_kobo", std::int64_t{0});
  }
  // Which stores a drug goes to, by its service's code; an item the
  // formulary table does not know goes to the pharmacy and the main store.
  std::map<std::string, unsigned> storesByCode;
  // Each value is a set of bits, one for each kind of store, so a single drug can go to several
  // stores.
  for (const DemoDrug& d : demoFormulary()) storesByCode[d.code] = d.stores;
  // seed() files a vaccine's service under serviceCode and not under its formulary code, so the
  // flags are copied across to that code. The loop above must have run first: at() throws for a
  // vaccine that the formulary lacks.
  for (const DemoVaccine& v : demoVaccines()) storesByCode[v.serviceCode] = storesByCode.at(v.code);
  std::map<std::string, unsigned> storesByService;
  // A drug's event names its service by id and not by code, so the flags are keyed again by
  // service id here.
  for (const Json& p : portalPayloads("catalog.service_upserted")) {
    const auto known = storesByCode.find(p.value("code", ""));
    storesByService[p.value("service_id", "")] = known == storesByCode.end() ? kPharmacyStore | kMainStore : known->second;
  }
  // The keys are the kinds that seed() gives its stores. The flags are the same bits as in the
  // formulary table, so the two can be tested against each other.
  const std::map<std::string, unsigned> kindFlags = {
      {"dispensary", kPharmacyStore}, {"main", kMainStore}, {"theatre", kTheatreStore}, {"vaccine", kVaccineStore}};
  const std::vector<Json> suppliers = portalPayloads("catalog.supplier_upserted");
  const std::vector<Json> drugs = portalPayloads("catalog.drug_upserted");
  // Either stays empty if no member has that role, and the receipts then carry null as the
  // receiver.
  std::string pharmacist, storeKeeper;
  for (const DemoMember& m : demoMembers()) {
    if (m.role == "Pharmacist") pharmacist = m.userId;
    if (m.role == "Store keeper") storeKeeper = m.userId;
  }
  const std::string today = nowText().substr(0, 10);
  const std::chrono::sys_days day = *parseDay(today);
  // Two batches of each item: one that expires within months, to be issued
  // first, and one that keeps for two years.
  const std::string soon = formatDay(day + std::chrono::days{120});
  const std::string later = formatDay(day + std::chrono::days{730});
  // All receipts go into one transaction, because a single stock.received event is enough to make
  // the check at the top skip every later run. Stores left out at that point would stay empty.
  db_->transaction([&] {
    for (const Json& store : portalPayloads("catalog.store_upserted")) {
      const auto flag = kindFlags.find(store.value("kind", ""));
      if (flag == kindFlags.end()) continue;
      Json lines = Json::array();
      for (const Json& drug : drugs) {
        const std::string serviceId = drug.value("service_id", "");
        const auto stores = storesByService.find(serviceId);
        // The bitwise test is true when the drug's set includes this store's kind. A drug marked
        // for both pharmacy and main store passes for each and gets the full quantity in both.
        if (stores == storesByService.end() || (stores->second & flag->second) == 0) continue;
        // Six times the reorder level (100 without one), bought at 60 % of the self-pay price.
        const std::int64_t reorder = drug.value("reorder_level", std::int64_t{0});
        // With a reorder level of 50 this is 300, which the batches below split into 100 and 200.
        // Without one it is 100, and integer division makes that 33 and 66.
        const std::int64_t quantity = reorder > 0 ? reorder * 6 : 100;
        const auto price = prices.find(serviceId);
        // A self-pay price of 350000 kobo gives a unit cost of 210000. A service without a price
        // costs 0.
        const std::int64_t cost = price == prices.end() ? 0 : price->second * 6 / 10;
        // The share is the batch's part in thirds: one third expires soon and two thirds keep. It
        // also picks the letter of the batch number.
        for (const auto& [expires, share] : {std::pair{soon, 1}, std::pair{later, 2}}) {
          lines.push_back({{"batch_id", ids_.next()},
                           {"drug_id", drug.value("drug_id", "")},
                           {"batch_number", std::string(share == 1 ? "A" : "B") + std::to_string(lines.size() + 101)},
                           {"expires_on", expires},
                           {"quantity", quantity * share / 3},
                           {"unit_cost_kobo", cost}});
        }
      }
      // A store that no drug is meant for gets no receipt at all, rather than one without lines.
      if (lines.empty()) continue;
      const std::string receiptId = ids_.next();
      // The pharmacist signs for the dispensary, and the store keeper for the main, theatre and
      // vaccine stores.
      const std::string& receiver = flag->second == kPharmacyStore ? pharmacist : storeKeeper;
      // The theatre keeps its store's levels from the pharmacy's notices, so
      // a receipt into a theatre store sends one ahead of it, as the
      // pharmacy's own receipt does.
      if (flag->second == kTheatreStore) {
        // The same batches with the same ids and quantities, but without the unit cost. The
        // receipt's id doubles as the transfer_id, which ties the notice to the receipt that
        // follows.
        Json moved = Json::array();
        for (const Json& line : lines) {
          moved.push_back({{"batch_id", line.at("batch_id")},
                           {"drug_id", line.at("drug_id")},
                           {"batch_number", line.at("batch_number")},
                           {"expires_on", line.at("expires_on")},
                           {"quantity", line.at("quantity")}});
        }
        authorEvent("theatre.supplies_moved", "theatre_store", store.value("store_id", ""),
                    {{"transfer_id", receiptId},
                     {"store_id", store.value("store_id", "")},
                     {"direction", "in"},
                     {"lines", moved},
                     {"moved_by", receiver.empty() ? Json(nullptr) : Json(receiver)}});
      }
      // The supplier is the first one on record, or null if there is none. The lines are the very
      // ones the theatre notice was copied from, so the two events agree batch for batch.
      authorEvent("stock.received", "goods_receipt", receiptId,
                  {{"receipt_id", receiptId},
                   {"store_id", store.value("store_id", "")},
                   {"supplier_id", suppliers.empty() ? Json(nullptr) : suppliers.front().at("supplier_id")},
                   {"supplier_invoice", "OPENING-STOCK"},
                   {"received_on", today},
                   {"lines", lines},
                   {"notes", "Opening stock"},
                   {"received_by", receiver.empty() ? Json(nullptr) : Json(receiver)}});
    }
  });
}

}  // namespace morvanta::devcloud
