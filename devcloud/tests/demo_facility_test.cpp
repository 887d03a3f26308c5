// The demo facility as a new user meets it: the devcloud seeded as
// "serve --demo" seeds it, one workstation enrolled and synced once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "auth/effective_permissions.h"
#include "claims/hmo_service.h"
#include "communications/communication_service.h"
#include "control_plane/control_plane.h"
#include "dev_cloud.h"
#include "finance/finance_service.h"
#include "env_guard.h"
#include "governance/equipment_service.h"
#include "governance/incident_service.h"
#include "host/engine_host.h"
#include "host/engine_services.h"
#include "immunisation/immunisation_service.h"
#include "lab/lab_component.h"
#include "pharmacy/pharmacy_service.h"
#include "registry/patient_registry.h"
#include "run_task.h"
#include "secure_store/file_secure_store.h"
#include "shell/dashboard.h"
#include "sync/blob_store.h"
#include "temp_dir.h"
#include "theatre/theatre_service.h"
#include "visits/local_day.h"
#include "workforce/workforce_service.h"

namespace morvanta {
namespace {

using Member = devcloud::DevCloud::DemoMember;

// Satisfies the host's need for an installer runner without ever starting a program on the machine
// that runs the tests.
struct NoInstaller final : InstallerRunner {
  void runSilently(const std::filesystem::path&) override {}
};

// One devcloud and one synced workstation for every case: seeding and the
// first sync are what take the time.
class DemoFacility : public ::testing::Test {
 protected:
  // Everything the cases share. Members are destroyed in reverse order, so the host goes first,
  // while the server, the cloud, the data folder and the io_context it was given still exist. Keep
  // that order when adding a member.
  struct World {
    boost::asio::io_context io;  // first: destroyed last
    test::TempDir dir;
    // Bound to a free loopback port and held open for the whole suite. Its port number goes into
    // the host's beacon addresses, so that port stays reserved for this test.
    boost::asio::ip::udp::socket announcements{io, {boost::asio::ip::address_v4::loopback(), 0}};
    std::vector<std::unique_ptr<test::EnvGuard>> env;
    devcloud::DevCloud cloud{dir / "devcloud"};
    devcloud::DevCloudServer server{io.get_executor(), cloud, 0};
    std::vector<Member> members;
    // Stays empty when the host did not open, which SetUp() turns into a failure of each case.
    std::optional<SyncPassResult> pass;
    std::unique_ptr<EngineHost> host;

    template <class T>
    T run(Task<T> task) {
      return test::runTask(io, std::move(task));
    }
    // The guard is kept in env, so the variable's setting lasts as long as the World and not just
    // for this call.
    void setEnv(const char* name, const std::string& value) {
      env.push_back(std::make_unique<test::EnvGuard>(name, value.c_str()));
    }
  };

  // The order matters: the environment is set before the host boots, and the cloud is seeded
  // before the workstation enrols and syncs, so that a single pass can bring down all the demo
  // data the cases look for.
  static void SetUpTestSuite() {
    world_ = std::make_unique<World>();
    World& w = *world_;
    w.setEnv("XDG_DATA_HOME", (w.dir / "data").string());
    w.setEnv("MORVANTA_CLOUD_URL", w.server.origin());
    w.setEnv("MORVANTA_CLOUD_CA", w.cloud.caFile().string());
    w.setEnv("MORVANTA_INSTANCE", "");
    w.setEnv("MORVANTA_LAN_DOMAIN", "");
    {
      // The hub's LAN port: one free on loopback just now.
      boost::asio::ip::tcp::acceptor probe(w.io, {boost::asio::ip::address_v4::loopback(), 0});
      // The probe closes at the end of this block, which frees the port before the host is booted.
      // Only the number is kept.
      w.setEnv("MORVANTA_LAN_PORT", std::to_string(probe.local_endpoint().port()));
    }
    // As "serve --demo" does.
    w.cloud.setDemo(true);
    w.cloud.setDemoHashCost(devcloud::DevCloud::kCheapestHashes);
    w.members = w.cloud.seed();
    w.cloud.seedOpeningStock();
    w.cloud.seedDemoDay();

    HostPlatform platform;
    const std::filesystem::path store = w.dir / "store";
    // The folder is captured by value, because the callback is stored in the platform and may be
    // called after this function's locals are gone.
    platform.secureStore = [store](const std::string& instance) {
      return std::make_unique<FileSecureStore>(instance, store);
    };
    platform.fingerprint = [] { return HardwareFingerprint{"guid-1", "", ""}; };
    platform.installer = std::make_shared<NoInstaller>();
    const auto loopback = boost::asio::ip::address_v4::loopback();
    platform.beacon = BeaconAddresses{loopback, 0, loopback, w.announcements.local_endpoint().port()};
    platform.lanBindAddress = "127.0.0.1";
    w.host = w.run(EngineHost::boot(w.io.get_executor(), platform));
    w.run(w.host->enrol(w.cloud.makePairingCode()));
    // Enrolment may leave the host not yet open, so it gets one poll to open. If it is still
    // closed there is no sync, and pass stays empty instead of the setup failing here.
    if (!w.host->isOpen()) w.run(w.host->poll());
    if (w.host->isOpen()) w.pass = w.run(w.host->syncNow());
  }

  // Tears the World down while the test program is still running, not during the destruction of
  // static objects at exit.
  static void TearDownTestSuite() { world_.reset(); }

  // A fatal failure here keeps the case's body from running, so no case reaches services() without
  // a completed sync. The message carries the host's own last error.
  void SetUp() override {
    ASSERT_TRUE(world_->pass) << world_->host->lastError().value_or("the engine did not open");
  }

  static const EngineServices& services() { return world_->host->services(); }
  // Finds the first seeded member with the role. An unknown role throws with its name, so a
  // misspelt role fails the case clearly. The reference points into the World's list and stays
  // valid until the suite is torn down.
  static const Member& member(const std::string& role) {
    const auto found = std::find_if(world_->members.begin(), world_->members.end(),
                                    [&](const Member& m) { return m.role == role; });
    if (found == world_->members.end()) throw std::runtime_error("no demo " + role);
    return *found;
  }
  static Actor actorOf(const Member& m) { return Actor{m.userId, m.role}; }
  // For queries that return one row with one number. The result of step() is not looked at,
  // because a plain SELECT COUNT(*) yields a row even when nothing matches.
  static std::int64_t count(const std::string& sql) {
    Statement s = services().database->prepare(sql);
    s.step();
    return s.int64(0);
  }

  // One World for the whole suite, so what a case writes stays there for later cases, which by
  // default run in the order they are written. The check for exactly three patients, for instance,
  // comes before the case that registers a child.
  static inline std::unique_ptr<World> world_;
};

// Seeding a second time must append no events: the count taken before the three calls has to equal
// the count after them, and seed() still returns as many members as the first time.
TEST_F(DemoFacility, IsSeededOnceAndTakenWhole) {
  World& w = *world_;
  const std::int64_t before = w.cloud.eventCount();
  EXPECT_EQ(w.cloud.seed().size(), w.members.size());
  w.cloud.seedOpeningStock();
  w.cloud.seedDemoDay();
  EXPECT_EQ(w.cloud.eventCount(), before);
  EXPECT_EQ(w.pass->rejected, 0);

  // What each projector made of the seed's payloads.
  struct Case {
    const char* what;
    const char* sql;
    // A lower bound, so the seed can grow without a change here. Only an amount that falls below
    // it fails, with the text in what naming the row.
    std::int64_t least;
  };
  const std::vector<Case> cases = {
      {"formulary", "SELECT COUNT(*) FROM drugs WHERE active = 1", 80},
      {"procedures with a package", "SELECT COUNT(*) FROM procedures WHERE service_id IS NOT NULL "
                                    "AND default_consumables <> '[]'", 20},
      {"treatment-room procedures", "SELECT COUNT(*) FROM procedures WHERE category = 'minor'", 5},
      {"wards", "SELECT COUNT(*) FROM wards WHERE bed_service_id IS NOT NULL", 6},
      {"beds", "SELECT COUNT(*) FROM ward_beds", 50},
      {"equipment", "SELECT COUNT(*) FROM equipment_items WHERE name <> ''", 10},
      {"fridges with a range", "SELECT COUNT(*) FROM equipment_items WHERE kind = 'cold_chain' "
                               "AND min_tenths_c = 20 AND max_tenths_c = 80", 2},
      {"documents", "SELECT COUNT(*) FROM library_versions WHERE blob_sha256 <> ''", 5},
      {"remote bookings today", "SELECT COUNT(*) FROM tele_bookings WHERE booked_at <> '' AND price_kobo > 0", 3},
      {"paid online", "SELECT COUNT(*) FROM tele_bookings WHERE paid_kobo = price_kobo AND paid_kobo > 0", 1},
      {"appointment requests", "SELECT COUNT(*) FROM appointment_requests", 2},
      {"message templates staff send", "SELECT COUNT(*) FROM message_templates WHERE automatic = 0", 2},
  };
  for (const Case& c : cases) EXPECT_GE(count(c.sql), c.least) << c.what;
  // Exact, unlike the table above. At least one booking is paid in full and only one has any
  // payment, so together the two checks prove that the single payment covers its whole price.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tele_bookings WHERE paid_kobo > 0"), 1);

  // Every document's file came down with the sync.
  Statement files = services().database->prepare("SELECT blob_sha256 FROM library_versions");
  while (files.step()) EXPECT_TRUE(services().blobs->has(files.text(0))) << files.text(0);
}

// The patients agreed to be contacted at registration; one number has since
// replied STOP, so staff meet both answers of the send dialog.
TEST_F(DemoFacility, PatientsMayBeMessagedButOneRepliedStop) {
  CommunicationService& messages = *services().communications;
  EXPECT_FALSE(messages.handTemplates().empty());
  // Holds the answer of whyNot() for each patient: none when they may be messaged, otherwise the
  // reason shown to staff. Two patients with one surname would share an entry, so the size check
  // also needs the surnames to differ.
  std::map<std::string, std::optional<std::string>> why;  // by surname
  Statement s = services().database->prepare("SELECT patient_id, surname FROM patients WHERE registered_at <> ''");
  while (s.step()) why[s.text(1)] = messages.whyNot(s.text(0));
  ASSERT_EQ(why.size(), 3u);
  EXPECT_EQ(why.at("Ajayi"), std::nullopt);
  EXPECT_EQ(why.at("Okonkwo"), std::nullopt);
  EXPECT_EQ(why.at("Yakubu"), "The patient replied STOP. Record their consent again to message them.");
}

// A register kept on its schedule: a few things fall due in the next two
// weeks and one is a few days late, not every machine years overdue.
TEST_F(DemoFacility, OnlyAFewThingsFallDueForService) {
  const Instant now = SystemClock().deviceNow();
  const std::vector<EquipmentDue> due = services().equipment->due(now);
  EXPECT_GE(due.size(), 2u);
  EXPECT_LE(due.size(), 4u);
  // The days are compared as text below, which relies on formatDay() and dueOn using the same form
  // and on that form sorting by date. The cut-off is 30 days back, so an item due exactly 30 days
  // ago already fails.
  const std::string monthAgo = formatDay(std::chrono::floor<std::chrono::days>(now) - std::chrono::days{30});
  std::size_t overdue = 0;
  for (const EquipmentDue& d : due) {
    EXPECT_GT(d.dueOn, monthAgo) << d.entry.item.name << " " << d.kind;
    if (d.overdue) ++overdue;
  }
  EXPECT_EQ(overdue, 1u);
}

// The hub's first pass depreciates nothing: the register starts today.
TEST_F(DemoFacility, TheFirstPassPostsNoYearsOfDepreciation) {
  // Checked twice over: the sync left no run behind, and asking for depreciation now still posts
  // nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM depreciation_runs"), 0);
  EXPECT_TRUE(services().equipment->depreciate().empty());
}

TEST_F(DemoFacility, TheIcd10SearchFindsTheCommonDiagnoses) {
  struct Case {
    const char* typed;
    // One match is enough and further results are allowed. For "appendicitis", a result list with
    // either K35.8 or K35 passes, whatever else the search returns beside it.
    std::set<std::string> wanted;  // any one of them
  };
  const std::vector<Case> cases = {
      {"falciparum", {"B50.9"}}, {"appendicitis", {"K35.8", "K35"}}, {"typhoid", {"A01.0"}}};
  for (const Case& c : cases) {
    std::vector<std::string> found;
    for (const Icd10Code& code : services().controlPlane->searchIcd10(c.typed)) found.push_back(code.code);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const std::string& f) { return c.wanted.contains(f); }))
        << c.typed << ": " << testing::PrintToString(found);
  }
}

// Each member opens their own leave and incident screens (the attendance
// key, on this machine's capabilities) and files there; only the roster
// manager and the administrator decide leave, never their own.
TEST_F(DemoFacility, EveryMemberFilesTheirOwnLeaveAndIncidentsAndTheRosterManagerDecides) {
  const std::vector<std::string> roles = {
      "Records clerk",  "Triage nurse",     "Doctor",         "Ward nurse",           "Theatre nurse",
      "Anaesthetist",   "Midwife",          "Immunisation nurse", "Laboratory scientist", "Radiographer",
      "Pharmacist",     "Store keeper",     "Cashier",        "Accountant",           "Finance approver",
      "Roster manager", "Biomedical engineer", "Quality officer", "Administrator"};
  ControlPlane& cp = *services().controlPlane;
  WorkforceService& workforce = *services().workforce;
  const std::string today = workforce.localDay(SystemClock().deviceNow());
  // A working day a month ahead: leave counts working days, so a weekend
  // alone is refused.
  std::chrono::sys_days ahead = *parseDay(today) + std::chrono::days{30};
  // Thirty days ahead can land on a weekend. A Saturday moves on two days and a Sunday one, both
  // to Monday, so the one-day request holds a working day whenever the test runs.
  while (std::chrono::weekday{ahead} == std::chrono::Saturday || std::chrono::weekday{ahead} == std::chrono::Sunday) {
    ahead += std::chrono::days{1};
  }
  const std::string day = formatDay(ahead);
  // The id of each role's request, kept so that the decisions after the loop can pick out whose
  // leave is being decided.
  std::map<std::string, std::string> leave;  // role to request
  for (const std::string& role : roles) {
    const Member& m = member(role);
    const std::optional<StaffUser> user = cp.user(m.userId);
    ASSERT_TRUE(user) << role;
    const std::vector<std::string> granted = cp.permissionsOf(*user);
    // The keys are those the member's own roles grant, while the capabilities are the full set, so
    // a failure here points at the role's grants and not at what the machine can do.
    const EffectivePermission permission(Session::Keys(granted.begin(), granted.end()), devcloud::everyCapability());
    EXPECT_TRUE(permission.allows("staff.attendance.record")) << role;
    leave[role] = workforce.requestLeave(actorOf(m), "annual", day, day, "").aggregateId();
    EXPECT_NO_THROW(services().incidents->report(
        actorOf(m), {"safety", "A wet floor by the stairs.", "Put up a sign.", "Main corridor",
                     SystemClock().deviceNow() - std::chrono::hours(1), "low"}))
        << role;
    // From the second role on, other members' reports are in the same store, so a size of one also
    // shows that mine() leaves those out. An earlier case that files an incident for one of these
    // members would break the count.
    EXPECT_EQ(services().incidents->mine(m.userId).size(), 1u) << role;
  }
  const Actor roster = actorOf(member("Roster manager"));
  // The roster manager decides for others, even for the administrator, but is refused on their own
  // request. That refusal must leave the request open, because the administrator approves the same
  // one next. The doctor shows that a role without the right is refused too.
  EXPECT_NO_THROW(workforce.decideLeave(leave.at("Ward nurse"), roster, true));
  EXPECT_NO_THROW(workforce.decideLeave(leave.at("Administrator"), roster, true));
  EXPECT_THROW(workforce.decideLeave(leave.at("Roster manager"), roster, true), WorkforceRefused);
  EXPECT_NO_THROW(workforce.decideLeave(leave.at("Roster manager"), actorOf(member("Administrator")), true));
  EXPECT_THROW(workforce.decideLeave(leave.at("Midwife"), actorOf(member("Doctor")), true), WorkforceRefused);
}

// A self-pay visit's consultation is charged at its department's fee: a new
// outpatient is not charged the cheaper follow-up, nor an emergency the GP's.
// Only a critical line alerts the doctor who ordered the test, and a coded
// answer is never critical: a heavy parasitaemia has to be a number.
TEST_F(DemoFacility, AHeavyMalariaCountAlertsTheDoctor) {
  ControlPlane& catalog = *services().controlPlane;
  std::optional<std::string> malaria;
  for (const CatalogService& s : catalog.services()) {
    // The test is reached in steps: the catalogue service with this code, then the lab test of
    // that service, then its components by id. Each missing step fails on its own assertion before
    // it is used.
    if (s.code == "LAB-MP") malaria = s.serviceId;
  }
  ASSERT_TRUE(malaria);
  const std::optional<CatalogLabTest> test = catalog.labTestByService(*malaria);
  ASSERT_TRUE(test);
  std::map<std::string, LabComponent> byId;
  for (const LabComponent& c : ControlPlane::componentsOf(*test)) byId.emplace(c.componentId, c);
  ASSERT_TRUE(byId.contains("MP") && byId.contains("MPD"));
  // MP is answered in words and reaches abnormal at worst; MPD is a number and can turn critical.
  // The limit itself is not critical: 250000 has no flag and 250001 is criticalHigh. A count of 0
  // also has no flag, not normal.
  const struct {
    const char* component;
    const char* value;
    LabFlag flag;
  } cases[] = {{"MP", "negative", LabFlag::normal},      {"MP", "positive", LabFlag::abnormal},
               {"MPD", "0", LabFlag::none},              {"MPD", "250000", LabFlag::none},
               {"MPD", "250001", LabFlag::criticalHigh}, {"MPD", "600000", LabFlag::criticalHigh}};
  for (const auto& c : cases) {
    // The last two arguments are the same for each row, so only the component and its value can
    // change the flag.
    EXPECT_EQ(byId.at(c.component).flag(c.value, 9000, "female"), c.flag) << c.component << " " << c.value;
  }
}

TEST_F(DemoFacility, EachQueueDepartmentChargesItsOwnConsultation) {
  const struct {
    const char* department;
    const char* service;
  } cases[] = {{"OPD", "General consultation"}, {"EMER", "Emergency consultation"}};
  // The visit is built in memory with just the fields set here. Both rows have the type
  // "outpatient", so the department code alone must lead to the different consultation.
  for (const auto& c : cases) {
    Visit visit;
    visit.visitId = "V-DEMO-CHECK";
    visit.type = "outpatient";
    visit.departmentCode = c.department;
    const std::optional<CatalogService> charged = services().clinical->consultationServiceFor(visit);
    ASSERT_TRUE(charged) << c.department;
    EXPECT_EQ(charged->name, c.service) << c.department;
  }
}

TEST_F(DemoFacility, TheStoresHoldStockInBatchesOfDifferentExpiry) {
  PharmacyService& pharmacy = *services().pharmacy;
  std::map<std::string, std::string> stores;  // name to id
  for (const Store& s : services().controlPlane->stores()) stores[s.name] = s.storeId;
  for (const char* name : {"Main pharmacy", "Main store", "Theatre store", "Vaccine store"}) {
    ASSERT_TRUE(stores.contains(name)) << name;
    // A set of days for each drug, so two batches that expire on the same day count once. The
    // check for exactly two therefore needs two different expiry days, and batches with nothing
    // left do not help to reach it.
    std::map<std::string, std::set<std::string>> expiries;  // drug to expiry days
    for (const BatchLevel& b : pharmacy.batchLevels(std::nullopt, stores.at(name))) {
      if (b.quantity > 0) expiries[b.batch.drugId].insert(b.batch.expiresOn);
    }
    EXPECT_GE(expiries.size(), 5u) << name;
    for (const auto& [drug, days] : expiries) EXPECT_EQ(days.size(), 2u) << name << " " << drug;
  }
  // The theatre draws on what the pharmacy holds in the theatre store, batch for batch.
  std::map<std::string, std::int64_t> held, drawable;
  for (const BatchLevel& b : pharmacy.batchLevels(std::nullopt, stores.at("Theatre store"))) {
    if (b.quantity > 0) held[b.batch.batchId] = b.quantity;
  }
  for (const StoreBatch& b : services().theatre->storeLevels(stores.at("Theatre store"))) {
    if (b.quantity > 0) drawable[b.batchId] = b.quantity;
  }
  // Guards the comparison that follows, which two empty maps would also pass.
  EXPECT_FALSE(drawable.empty());
  // Equality works both ways: a batch known to only one of the two services fails it, as does a
  // batch whose quantities differ. Empty batches were left out of both maps.
  EXPECT_EQ(drawable, held);
  // Every vaccine of the schedule can be issued to a session.
  for (const ScheduleItem& item : services().controlPlane->immunisationSchedule()) {
    ASSERT_TRUE(item.drugId) << item.vaccineCode;
    std::int64_t held = 0;
    // Adds up the batches of the one drug in this store, so the vaccine may be spread over several
    // of them and some may be empty.
    for (const BatchLevel& b : pharmacy.batchLevels(*item.drugId, stores.at("Vaccine store"))) held += b.quantity;
    EXPECT_GT(held, 0) << item.vaccineCode;
  }
}

// Registers a real patient through the registry, since the card is looked up by patient id, and
// then reads the schedule off that card.
TEST_F(DemoFacility, AChildsCardRunsThroughTheNationalScheduleToMeaslesTwo) {
  const Member& clerk = member("Records clerk");
  RegistrationForm form;
  form.surname = "Adeyemi";
  form.otherNames = "Tobi";
  // The birth date is counted back from the facility's local day, not from a fixed date, so the
  // child is three days old on whatever day the test runs.
  form.dateOfBirth = formatDay(*parseDay(services().workforce->localDay(SystemClock().deviceNow())) -
                               std::chrono::days{3});
  form.sex = "male";
  form.phone = "08030000500";
  form.residentialAddress = "2 Bodija Road, Ibadan";
  const RegisteredPatient child = services().registry->registerPatient(form, actorOf(clerk));
  const std::optional<ImmunisationCard> card = services().immunisation->cardOf(child.patientId);
  ASSERT_TRUE(card);
  std::vector<std::string> codes;
  for (const ScheduledDose& d : card->doses) codes.push_back(d.item->vaccineCode);
  const std::vector<std::string> expected = {"BCG",   "OPV0",   "HEPB0", "OPV1",  "PENTA1",   "PCV1",
                                             "ROTA1", "IPV1",   "OPV2",  "PENTA2", "PCV2",    "ROTA2",
                                             "OPV3",  "PENTA3", "PCV3",  "ROTA3", "IPV2",     "VITA1",
                                             "MEASLES1", "YF",  "MENA",  "MEASLES2"};
  // Vectors are compared element by element, so this checks the order of the doses as well as that
  // none is missing, extra or repeated.
  EXPECT_EQ(codes, expected);
  // Every dose names what the vaccine store issues for it; at three days
  // old only the birth doses are due.
  for (const ScheduledDose& d : card->doses) EXPECT_TRUE(d.item->drugId) << d.item->vaccineCode;
  std::set<std::string> due;
  for (const ScheduledDose& d : card->due()) due.insert(d.item->vaccineCode);
  EXPECT_EQ(due, (std::set<std::string>{"BCG", "OPV0", "HEPB0"}));
}

TEST_F(DemoFacility, TheHmoDeskListsTodaysSchemeVisits) {
  // Visits carry only a scheme id, so this map turns it into the code the check reads. A scheme
  // without a code gives an empty string, and so does an id that is not in the map; either would
  // then fail the comparison at the end.
  std::map<std::string, std::string> schemes;  // id to code
  for (const HmoScheme& s : services().controlPlane->hmoSchemes()) schemes[s.schemeId] = s.code.value_or("");
  // A multiset keeps repeats, which matters here: two visits share the code DHH, and a plain set
  // would not notice if one of them were gone.
  std::multiset<std::string> seen;
  for (const SchemeVisit& v : services().hmo->visitsOn()) {
    ASSERT_TRUE(v.visit.hmoSchemeId);
    seen.insert(schemes[*v.visit.hmoSchemeId]);
    EXPECT_TRUE(v.hospitalNumber) << v.patientName;
  }
  EXPECT_EQ(seen, (std::multiset<std::string>{"DHH", "DHH", "NHIA"}));
}

// The level a request names is the least role that decides it: the finance
// approver decides the diesel, the administrator what is above ₦100,000, and
// nobody what they raised.
TEST_F(DemoFacility, AnExpenseIsDecidedByTheRoleItsLevelNames) {
  // Each row raises its own request, checks the role its level names, and then lets the deciders
  // try in turn. The amounts sit on both sides of the limit, and the raiser varies to show that
  // raising a request bars even the administrator from deciding it.
  FinanceService& finance = *services().finance;
  const std::string account = finance.expenseAccounts().at(0).code;
  const Actor admin = actorOf(member("Administrator"));
  const Actor accountant = actorOf(member("Accountant"));
  const Actor approver = actorOf(member("Finance approver"));
  const auto raise = [&](const Actor& by, std::int64_t kobo) {
    return finance.raiseExpense(account, by, kobo, {}, std::nullopt, std::nullopt, "Diesel for the generator")
        .aggregateId();
  };
  // Tries to approve and turns the outcome into text, so refusals and approvals can be compared in
  // one table. It is not a dry run: "approved" means the request has now been decided. Exceptions
  // other than FinanceRefused pass through and fail the case.
  const auto refusal = [&](const std::string& id, const Actor& by) {
    try {
      finance.decide(id, by, true, std::nullopt);
    } catch (const FinanceRefused& e) {
      return std::string(e.what());
    }
    return std::string("approved");
  };
  struct Case {
    // A naira is 100 kobo, so 10000000 is ₦100,000 exactly and still the finance approver's, while
    // 10000001 is one kobo above and goes to the administrator.
    std::int64_t kobo;
    // Points at the actors declared above, which must outlive the table.
    const Actor* raiser;
    std::string needs;
    std::vector<std::pair<const Actor*, std::string>> deciders;  // in turn; the first to approve ends it
  };
  const std::string raised = "Nobody decides a request they raised. Another approver decides it.";
  // In the last row nobody approves: the administrator raised the request, and ₦150,000 is above
  // what the finance approver may decide, so it stays undecided.
  const std::vector<Case> cases = {
      {4500000, &admin, "Finance approver", {{&admin, raised}, {&approver, "approved"}}},
      {10000000, &accountant, "Finance approver", {{&approver, "approved"}}},
      {10000001, &accountant, "Administrator",
       {{&approver, "Yemi Adebayo's role does not approve this much. It goes to Administrator or above."},
        {&admin, "approved"}}},
      {15000000, &admin, "Administrator",
       {{&admin, raised},
        {&approver, "Yemi Adebayo's role does not approve this much. It goes to Administrator or above."}}},
  };
  for (const Case& c : cases) {
    // Adds the amount to each failure message, since the checks below are the same for each row.
    SCOPED_TRACE(c.kobo);
    const std::string id = raise(*c.raiser, c.kobo);
    EXPECT_EQ(finance.item(id)->levelRoleName, c.needs);
    for (const auto& [who, outcome] : c.deciders) EXPECT_EQ(refusal(id, *who), outcome) << who->role;
  }
}

// A cholera case the doctor has not notified is among what needs attention
// for the doctor, the records clerk and the administrator alike.
TEST_F(DemoFacility, ACholeraCaseNotYetNotifiedNeedsEveryonesAttention) {
  // Takes a visit that is still open, as the note is written on it. The ordering makes the choice
  // the same on each run instead of leaving it to the database.
  Statement open = services().database->prepare(
      "SELECT visit_id FROM visits WHERE opened_at <> '' AND status NOT IN ('completed', 'cancelled', 'admitted', "
      "'referred') ORDER BY visit_id LIMIT 1");
  ASSERT_TRUE(open.step());
  services().clinical->writeNote(open.text(0), actorOf(member("Doctor")), {Diagnosis{"A00.9", "Cholera, unspecified", true}},
                                 std::string("Rice-water stools since the morning."), NoteSections{}, std::nullopt);
  const std::vector<IdsrTask> tasks = services().registers->idsrTasks();
  // Exactly one task: the note just written has produced it without another sync, and neither the
  // seed nor an earlier case has left another one.
  ASSERT_EQ(tasks.size(), 1u);
  for (const std::string role : {"Doctor", "Records clerk", "Administrator"}) {
    const Member& m = member(role);
    const std::vector<std::string> granted = services().controlPlane->permissionsOf(*services().controlPlane->user(m.userId));
    // The session carries one role and only the keys granted to that member, with the full set of
    // capabilities, so whether the row shows depends on the role's own grants.
    const EffectivePermissions permissions = EffectivePermissions::forSession(
        Session(m.userId, m.name, {role}, Session::Keys(granted.begin(), granted.end()), SystemClock().deviceNow()),
        devcloud::everyCapability());
    // The same tasks are filtered through each member's permissions, so a role that lacks the
    // needed key would get an empty list and fail the size check.
    const std::vector<ShellException> rows = idsrExceptions(tasks, permissions);
    ASSERT_EQ(rows.size(), 1u) << role;
    EXPECT_EQ(rows[0].title, "Cholera: notify the surveillance officer") << role;
  }
}

}  // namespace
}  // namespace morvanta
