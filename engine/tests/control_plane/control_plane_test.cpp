/*
 * Checks the projector's payload readers as plain functions, then follows staff, role, facility
 * and template events from the portal into the device's tables and back out through ControlPlane.
 * The reader tests need no database; the tests on the fixture send events in a chosen order,
 * because in the tables covered here the event applied last wins even with an older time of
 * record. Sign-in counters are written by direct SQL, as no event carries them, and the closing
 * test checks that they outlive a replay.
 */
#include "control_plane/control_plane.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"
#include "control_plane_fixture.h"
#include "control_plane/control_plane_projector.h"
#include "host/engine_projectors.h"

namespace morvanta {
namespace {

using P = ControlPlaneProjector;
using test::ControlPlaneTest;

// --- Readers and shared functions ---

TEST(ControlPlaneReaders, PayloadReaders) {
  Json p = parseJson(R"({"s":"x","n":12,"t":true,"f":0.0,"two":2,"ts":"true","one":"1","l":["a",5,null],
                         "nul":null,"m":{"k":1}})");
  // text turns a number or a boolean into its JSON text, while strictText below throws on the
  // number. Both give nothing for null.
  EXPECT_EQ(P::text(p, "s"), "x");
  EXPECT_EQ(P::text(p, "n"), "12");
  EXPECT_EQ(P::text(p, "t"), "true");
  EXPECT_EQ(P::text(p, "nul"), std::nullopt);
  EXPECT_EQ(P::text(p, "missing"), std::nullopt);
  EXPECT_EQ(P::strictText(p, "s"), "x");
  EXPECT_EQ(P::strictText(p, "nul"), std::nullopt);
  EXPECT_THROW(P::strictText(p, "n"), TypeError);
  // A null counts as not given, and a payload that is not an object gives nothing instead of
  // failing.
  EXPECT_EQ(P::given(p, "nul"), nullptr);
  EXPECT_EQ(P::given(Json::array({1}), "s"), nullptr);

  EXPECT_EQ(P::boolean(p, "t"), true);
  EXPECT_EQ(P::boolean(p, "two"), true);
  EXPECT_EQ(P::boolean(p, "f"), false);
  // Texts such as "true" and "1" are not read as booleans. The caller's own default then decides,
  // which is why a role with is_system "true" ends up as not a system role.
  for (const char* k : {"ts", "one", "l", "nul", "missing"}) EXPECT_EQ(P::boolean(p, k), std::nullopt) << k;

  // Keeps the date part of a full time. Month and day need two digits, so "2024-3-5" is turned
  // down.
  EXPECT_EQ(P::date(Json("2024-03-05T09:30:00.000Z")), "2024-03-05");
  EXPECT_EQ(P::date(Json("2024-3-5")), std::nullopt);
  EXPECT_EQ(P::date(Json(20240305)), std::nullopt);

  // Elements that are not text are converted and not dropped, so a null inside the list becomes
  // the text "null".
  EXPECT_EQ(P::stringList(p, "l"), (std::vector<std::string>{"a", "5", "null"}));
  EXPECT_EQ(P::stringList(parseJson(R"({"role_ids":null,"roles":["a"]})"), "role_ids", "roles"),
            (std::vector<std::string>{"a"}));
  // The second key is read when the first is null or missing. A first key that holds something
  // other than a list gives an empty list and does not fall back.
  EXPECT_TRUE(P::stringList(parseJson(R"({"role_ids":"a","roles":["b"]})"), "role_ids", "roles").empty());

  // Unlike stringList, this keeps the elements as they are, so 5 and null stay unquoted. The
  // fallback text covers whatever is not a list.
  EXPECT_EQ(P::listText(p, "l", "[]"), R"(["a",5,null])");
  for (const char* k : {"m", "s", "nul", "missing"}) EXPECT_EQ(P::listText(p, k, "[]"), "[]") << k;

  EXPECT_EQ(P::document(p, "m"), parseJson(R"({"k":1})"));
  // The value under "l" is a list and not an object, so the whole payload is taken as the
  // document.
  EXPECT_EQ(P::document(p, "l"), p);

  EXPECT_EQ(P::whole(parseJson(R"({"v":2.9})"), "v"), 2);
  // Fractions are cut towards zero; rounding down would give -3.
  EXPECT_EQ(P::whole(parseJson(R"({"v":-2.9})"), "v"), -2);
  EXPECT_EQ(P::whole(p, "n"), 12);
  EXPECT_EQ(P::whole(p, "nul"), std::nullopt);
  EXPECT_THROW(P::whole(p, "s"), TypeError);
}

// Text is lower-cased, then each run of characters other than a to z and 0 to 9 becomes one blank,
// and the ends are trimmed. In "Café au" the accented letter and the blank after it form one run,
// which gives "caf au".
TEST(ControlPlaneReaders, NormaliseSearch) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Co-Trimoxazole 480 mg", "co trimoxazole 480 mg"},
      {"  Caf\u00e9 au lait!! ", "caf au lait"},
      {"***", ""},
      {"", ""},
      {"\u212Aetamine", "ketamine"},      // Kelvin sign lower-cases to k
      {"\u0130buprofen", "i buprofen"},   // dotted I: "i" and a combining dot
      {"Stra\u00dfe\xff" "B", "stra e b"},  // sharp s and a broken byte separate
      {"\uFF11\uFF12", ""},               // full-width digits are not 0-9
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normaliseSearch(in), out) << in;
}

TEST(ControlPlaneReaders, IsoDateAndList) {
  using namespace std::chrono;
  // The time of day is dropped and not rounded, so half past eleven at night stays on 5 March.
  EXPECT_EQ(ControlPlane::isoDate(sys_days{2024y / March / 5} + 23h + 30min), "2024-03-05");
  // The year is padded to four digits, which keeps such dates in order when they are compared as
  // text.
  EXPECT_EQ(ControlPlane::isoDate(sys_time<microseconds>(sys_days{year{987} / 1 / 2})), "0987-01-02");
  // A local time gives its own calendar day, with no shift to UTC.
  EXPECT_EQ(ControlPlane::isoDate(local_days{2024y / March / 6} + 0h + 30min), "2024-03-06");

  // Empty text and a JSON object both read as an empty list, but broken JSON throws, as the last
  // case shows.
  EXPECT_TRUE(ControlPlane::list("").empty());
  EXPECT_TRUE(ControlPlane::list("{}").empty());
  EXPECT_EQ(ControlPlane::list("[1, true]"), (std::vector<std::string>{"1", "true"}));
  EXPECT_THROW(ControlPlane::list("[1,"), FormatError);
}

// The prefix goes in either case, along with the separators and blanks after it, while a hyphen
// inside the number stays: " mdcn: A-778 " gives "A-778". If nothing is left, the result is empty
// and not a blank text.
TEST(ControlPlaneReaders, CouncilNumber) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"MDCN/12345", "12345"}, {" mdcn: A-778 ", "A-778"}, {"12345", "12345"},
      {"MDCN", std::nullopt},  {"MDCN - ", std::nullopt},   {"  ", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ControlPlane::councilNumber(in), out) << in.value_or("<null>");
}

TEST(ControlPlaneReaders, RunnerOrderAndIdentity) {
  auto projectors = engineProjectors();
  ASSERT_FALSE(projectors.empty());
  EXPECT_EQ(projectors.front()->name(), "peer_directory");
  auto cp = std::find_if(projectors.begin(), projectors.end(), [](const auto& p) { return p->name() == "control_plane"; });
  ASSERT_NE(cp, projectors.end());
  // Tests that force a replay write version 9 into the cursor, so this number has to differ from 9
  // for them to work.
  EXPECT_EQ((*cp)->version(), 10);
  EXPECT_FALSE((*cp)->reappliesOnTimeOfRecord());
  // Counts the entries of the dispatch table, so adding or removing one means changing this number
  // as well.
  EXPECT_EQ(P::dispatch().size(), 29u);
}

// --- Dispatch and the envelope readers ---

TEST_F(ControlPlaneTest, UnknownTypesChangeNothing) {
  // The misspelt type is stored without a refusal and simply matches no handler, so a typing error
  // in a type does not show up as a failure.
  for (const char* type : {"catalog.servise_upserted", "patient.registered"}) {
    auto out = send(type, {{"user_id", "U-1"}, {"name", "x"}});
    EXPECT_EQ(out.stored, 1);
    EXPECT_TRUE(out.refusals.empty());
  }
  for (const char* t : {"staff_users", "staff_credentials", "roles", "facility_settings", "templates"}) {
    EXPECT_EQ(device.scalar(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
  }
}

TEST_F(ControlPlaneTest, IdAndTimeOfRecordFromTheEnvelope) {
  send("staff.user_upserted", {{"name", "N"}}, "U-AGG");
  EXPECT_EQ(userOf("U-AGG").updatedAt, "2026-03-04T05:06:07.080Z");  // no server time: corrected device time
  // The user_id in the payload wins over the aggregate id, and the number 42 becomes the text
  // "42".
  send("staff.user_upserted", {{"user_id", 42}}, "U-AGG", "2026-05-01T00:00:00.000Z");
  EXPECT_EQ(userOf("42").updatedAt, "2026-05-01T00:00:00.000Z");
}

// --- Staff ---

TEST_F(ControlPlaneTest, UserUpsertReadsEachKey) {
  // Without a name, the surname and other names are joined to "A B C". The keys roles and
  // facilities are read because role_ids and facility_ids are absent.
  send("staff.user_upserted", {{"user_id", "U-1"}, {"surname", "A"}, {"other_names", "B C"},
                               {"email", "  Ada@Clinic.NG "}, {"roles", {"r1", "r2"}}, {"facilities", {"F1"}}});
  // role_ids is a text here and not a list, so "[]" is stored. With no surname the joined name is
  // trimmed to "B".
  send("staff.user_upserted", {{"user_id", "U-2"}, {"other_names", " B "}, {"role_ids", "r1"}});
  // A name given directly is stored as it stands, blanks included, unlike a joined one.
  send("staff.user_upserted", {{"user_id", "U-3"}, {"name", " Kept "}, {"phone", "080"}, {"mdcn_number", "M/1"},
                               {"status", "suspended"}});
  send("staff.user_upserted", {{"user_id", "U-4"}});

  StaffUser a = userOf("U-1");
  EXPECT_EQ(a.name, "A B C");
  EXPECT_EQ(a.email, "ada@clinic.ng");
  EXPECT_EQ(a.roleIds, R"(["r1","r2"])");
  EXPECT_EQ(a.facilityIds, R"(["F1"])");
  EXPECT_EQ(a.status, "active");
  EXPECT_EQ(a.phone, std::nullopt);
  EXPECT_EQ(userOf("U-2").name, "B");
  EXPECT_EQ(userOf("U-2").roleIds, "[]");
  StaffUser c = userOf("U-3");
  EXPECT_EQ(c.name, " Kept ");
  EXPECT_EQ(c.phone, "080");
  EXPECT_EQ(c.mdcnNumber, "M/1");
  EXPECT_EQ(c.status, "suspended");
  EXPECT_EQ(userOf("U-4").name, "");
  EXPECT_EQ(userOf("U-4").email, "");

  EXPECT_EQ(cp.userByEmail(" ADA@clinic.ng\t")->userId, "U-1");
  EXPECT_EQ(cp.userByEmail("   "), std::nullopt);  // U-4 has the empty address, never found
  EXPECT_EQ(cp.userByEmail("nobody@clinic.ng"), std::nullopt);
  EXPECT_EQ(cp.user("U-9"), std::nullopt);
  EXPECT_EQ(cp.namesByUserId(), (std::map<std::string, std::string>{
                                    {"U-1", "A B C"}, {"U-2", "B"}, {"U-3", " Kept "}, {"U-4", ""}}));

  // A later upsert overwrites every column: a key it lacks goes back to its default.
  send("staff.user_upserted", {{"user_id", "U-3"}, {"name", "Other"}});
  EXPECT_EQ(userOf("U-3").phone, std::nullopt);
  EXPECT_EQ(userOf("U-3").status, "active");
}

TEST_F(ControlPlaneTest, DisablingAnUnknownUserLeavesAPlaceholderThatAnUpsertCompletes) {
  send("staff.user_disabled", {{"user_id", "U-5"}}, "U-5", "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(userOf("U-5"), (StaffUser{"U-5", "", "", std::nullopt, std::nullopt, "disabled", "[]", "[]",
                                      "2026-01-01T00:00:00.000Z"}));
  EXPECT_EQ(cp.namesByUserId().count("U-5"), 1u);

  // An upsert without a status sets "active", so it also lifts the earlier disabling.
  send("staff.user_upserted", {{"user_id", "U-5"}, {"name", "Eve"}, {"email", "eve@x.ng"}});
  EXPECT_EQ(userOf("U-5").status, "active");
  // The empty payload makes the aggregate id the user. Status and time change; the name and the
  // other columns stay.
  send("staff.user_disabled", {}, "U-5", "2026-02-01T00:00:00.000Z");
  StaffUser u = userOf("U-5");
  EXPECT_EQ(u.status, "disabled");
  EXPECT_EQ(u.name, "Eve");
  EXPECT_EQ(u.updatedAt, "2026-02-01T00:00:00.000Z");
  EXPECT_EQ(cp.userByEmail("eve@x.ng")->status, "disabled");  // the one row, as it is
}

// An address held by one row returns that row even when it is disabled, as the test above shows.
// An address held by several rows needs exactly one active among them. The active rows go from
// three to two, one and none here.
TEST_F(ControlPlaneTest, SharedAddressesPreferTheSingleActiveRowAndNeverRaise) {
  for (const char* id : {"U-1", "U-2", "U-3"}) {
    send("staff.user_upserted", {{"user_id", id}, {"email", "desk@x.ng"}});
  }
  send("staff.user_disabled", {{"user_id", "U-1"}});
  EXPECT_EQ(cp.userByEmail("desk@x.ng"), std::nullopt);  // two active rows: unknown
  send("staff.user_disabled", {{"user_id", "U-3"}});
  EXPECT_EQ(cp.userByEmail("DESK@x.ng")->userId, "U-2");
  send("staff.user_disabled", {{"user_id", "U-2"}});
  EXPECT_EQ(cp.userByEmail("desk@x.ng"), std::nullopt);  // none active: unknown
}

TEST_F(ControlPlaneTest, CredentialMerge) {
  const std::string t1 = "2026-03-01T08:00:00.000Z";
  // A PIN alone creates the row, with an empty password hash that the next event must not treat as
  // a previous password.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"pin_hash", "pin-1"}}, "U-1", t1);
  EXPECT_EQ(credentialOf("U-1"),
            (StaffCredential{"U-1", "", std::nullopt, std::nullopt, "pin-1", t1, 0, std::nullopt}));

  // From an empty stored hash: no previous hash.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"password_hash", "pw-1"}}, "U-1", t1);
  StaffCredential c = credentialOf("U-1");
  EXPECT_EQ(c.passwordHash, "pw-1");
  EXPECT_EQ(c.previousPasswordHash, std::nullopt);
  EXPECT_EQ(c.previousValidUntil, std::nullopt);

  // Staff sign-in counts wrong PINs on the device.
  device.db->exec("UPDATE staff_credentials SET pin_failures = 3, pin_locked_until = '2026-03-02T08:00:00.000Z'");

  // A password change keeps the old hash for 86,400 s and leaves the PIN alone.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"password_hash", "pw-2"}}, "U-1",
       "2026-03-01T09:00:00.000Z");
  c = credentialOf("U-1");
  EXPECT_EQ(c.passwordHash, "pw-2");
  EXPECT_EQ(c.previousPasswordHash, "pw-1");
  // Counted from the event's time of record, 1 March at 09:00, so a replay arrives at the same
  // limit.
  EXPECT_EQ(c.previousValidUntil, "2026-03-02T09:00:00.000Z");
  EXPECT_EQ(c.pinHash, "pin-1");
  // The counters belong to the PIN, and this event carries no pin_hash, so they stay as sign-in
  // left them.
  EXPECT_EQ(c.pinFailures, 3);
  EXPECT_EQ(c.pinLockedUntil, "2026-03-02T08:00:00.000Z");

  // The same hashes again change only changed_at; the earlier previous hash stays.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"password_hash", "pw-2"}, {"pin_hash", "pin-1"}}, "U-1",
       "2026-03-05T00:00:00.000Z");
  StaffCredential same = credentialOf("U-1");
  EXPECT_EQ(same.changedAt, "2026-03-05T00:00:00.000Z");
  // Evening out the one field that may differ lets the comparison below cover all the others at
  // once.
  same.changedAt = c.changedAt;
  EXPECT_EQ(same, c);

  // A null PIN clears the PIN and both counters.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"pin_hash", nullptr}}, "U-1");
  c = credentialOf("U-1");
  EXPECT_EQ(c.pinHash, std::nullopt);
  EXPECT_EQ(c.pinFailures, 0);
  EXPECT_EQ(c.pinLockedUntil, std::nullopt);
  EXPECT_EQ(c.passwordHash, "pw-2");

  // No guard: an older change applied later wins and makes the newer hash the previous one.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"password_hash", "pw-0"}}, "U-1",
       "2026-01-01T00:00:00.000Z");
  c = credentialOf("U-1");
  EXPECT_EQ(c.passwordHash, "pw-0");
  EXPECT_EQ(c.previousPasswordHash, "pw-2");
  // The limit again follows the event's own time, so it can lie before changes that were applied
  // earlier.
  EXPECT_EQ(c.previousValidUntil, "2026-01-02T00:00:00.000Z");
  EXPECT_EQ(cp.credentials("U-2"), std::nullopt);
}

TEST_F(ControlPlaneTest, RolesAndPermissionsFollowTheUsersOrder) {
  send("role.upserted", {{"role_id", "r1"}, {"name", "Nurse"}, {"permissions", {"ward.*"}}});
  send("role.upserted", {{"role_id", "r2"}, {"name", "Cashier"}, {"permissions", {"billing.receipt.issue", "ward.*"}},
                         {"is_system", 1}});
  send("role.upserted", {{"role_id", "r3"}, {"name", "Lab"}, {"permissions", {"lab.*", "billing.receipt.issue"}},
                         {"is_system", "true"}});
  send("role.retired", {{"role_id", "r1"}});
  send("role.retired", {}, "r7");  // never seen: a retired placeholder
  // Lists r2 twice, an unknown r9 and the retired r1 and r7, so that each kind of entry meets the
  // lookups below.
  send("staff.user_upserted", {{"user_id", "U-1"}, {"role_ids", {"r2", "r9", "r1", "r7", "r3", "r2"}}});
  send("staff.user_upserted", {{"user_id", "U-2"}});

  std::vector<StaffRole> roles = cp.rolesOf(userOf("U-1"));
  std::vector<std::string> ids;
  for (const auto& r : roles) ids.push_back(r.roleId);
  // Unknown and retired roles are skipped, while the user's order and the repeated r2 are kept.
  EXPECT_EQ(ids, (std::vector<std::string>{"r2", "r3", "r2"}));
  EXPECT_EQ(roles[0], (StaffRole{"r2", "Cashier", R"(["billing.receipt.issue","ward.*"])", true, false}));
  EXPECT_FALSE(roles[1].isSystem);
  // roleIdsOf returns the list as stored, with the unknown, retired and repeated ids still in it.
  EXPECT_EQ(cp.roleIdsOf(userOf("U-1")).size(), 6u);
  // Permissions are listed once, in the order first met: r2 gives two, r3 adds "lab.*", and its
  // "billing.receipt.issue" is already there.
  EXPECT_EQ(cp.permissionsOf(userOf("U-1")), (std::vector<std::string>{"billing.receipt.issue", "ward.*", "lab.*"}));
  EXPECT_TRUE(cp.rolesOf(userOf("U-2")).empty());
  EXPECT_TRUE(cp.permissionsOf(userOf("U-2")).empty());
  EXPECT_EQ(dump("roles"), "r1|Nurse|[\"ward.*\"]|0|1|\n"
                           "r2|Cashier|[\"billing.receipt.issue\",\"ward.*\"]|1|0|\n"
                           "r3|Lab|[\"lab.*\",\"billing.receipt.issue\"]|0|0|\n"
                           "r7||[]|0|1|\n");

  // An upsert without `retired` brings a retired role back.
  send("role.upserted", {{"role_id", "r1"}, {"name", "Nurse"}, {"permissions", {"ward.*"}}});
  // With r1 back, the list is r2, r1, r3 and r2 again.
  EXPECT_EQ(cp.rolesOf(userOf("U-1")).size(), 4u);
}

// --- Facility ---

TEST_F(ControlPlaneTest, FacilityDocumentsAreReplacedWhole) {
  EXPECT_EQ(cp.settings(), Json::object());
  EXPECT_EQ(cp.branding(), Json::object());
  EXPECT_EQ(cp.printTemplate("receipt_thermal"), std::nullopt);

  send("facility.settings_changed", {{"settings", {{"idle_lock_minutes", 5}}}}, "facility",
       "2026-03-02T00:00:00.000Z");
  // The first settings event creates the row with an empty branding object, which a later branding
  // event fills without touching the settings.
  EXPECT_EQ(dump("facility_settings"), "facility|{\"idle_lock_minutes\":5}|{}|2026-03-02T00:00:00.000Z|\n");
  send("facility.branding_changed", {{"branding", {{"name", "St. Luke"}, {"primary_colour", "#004488"}}}});
  send("facility.settings_changed", {{"settings", {{"pin_length", 4}}}}, "facility", "2026-03-03T00:00:00.000Z");
  // idle_lock_minutes is gone: the new document replaces the old one and is not merged with it.
  EXPECT_EQ(cp.settings(), parseJson(R"({"pin_length":4})"));
  EXPECT_EQ(cp.branding(), parseJson(R"({"name":"St. Luke","primary_colour":"#004488"})"));

  // An older event applied later still wins, and takes updated_at back.
  send("facility.settings_changed", {{"settings", {{"pin_length", 6}}}}, "facility", "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(cp.settings(), parseJson(R"({"pin_length":6})"));
  EXPECT_EQ(device.scalar("SELECT updated_at = '2026-01-01T00:00:00.000Z' FROM facility_settings"), 1);

  // Without an object under the key, the whole payload is the document.
  for (Json payload : {parseJson(R"({"utc_offset_minutes":60})"), parseJson(R"({"settings":null,"x":1})"),
                       parseJson(R"({"settings":[1],"x":1})")}) {
    // Sent under the default aggregate id, not "facility", and still lands in the one settings
    // row.
    send("facility.settings_changed", payload);
    EXPECT_EQ(cp.settings(), payload);
  }

  // A stored list or empty text reads as an empty object, whereas the broken JSON written below
  // makes the lookup throw.
  for (const char* stored : {"[]", ""}) {
    device.db->prepareOnce("UPDATE facility_settings SET settings = ?").bind(1, stored).run();
    EXPECT_EQ(cp.settings(), Json::object()) << stored;
  }
  device.db->exec("UPDATE facility_settings SET branding = '{'");
  EXPECT_THROW(cp.branding(), FormatError);
}

TEST_F(ControlPlaneTest, BrandingFirstCreatesTheRowWithEmptySettings) {
  send("facility.branding_changed", {{"name", "Clinic"}});
  EXPECT_EQ(cp.settings(), Json::object());
  EXPECT_EQ(cp.branding(), parseJson(R"({"name":"Clinic"})"));
}

TEST_F(ControlPlaneTest, TemplatesTakeDefaultsAndAreFoundByExactType) {
  send("facility.template_published", {{"document_type", "receipt_thermal"}}, "t", "2026-03-01T00:00:00.000Z",
       {"sha-first", "sha-second"});
  // Without template_blob in the payload the first of the event's blobs is taken, and the version
  // and engine default to 1 and html.
  EXPECT_EQ(cp.printTemplate("receipt_thermal"),
            (PrintTemplate{"receipt_thermal", "sha-first", 1, "html", "2026-03-01T00:00:00.000Z"}));
  send("facility.template_published", {{"document_type", "lab_report"}, {"version", 3}, {"engine", "escpos"}});
  // Neither a payload key nor a blob names the template here, so the reference is empty text and
  // the event is still accepted.
  EXPECT_EQ(cp.printTemplate("lab_report")->templateBlob, "");
  EXPECT_EQ(cp.printTemplate("lab_report")->version, 3);
  EXPECT_EQ(cp.printTemplate("lab_report")->engine, "escpos");
  EXPECT_EQ(cp.printTemplate("RECEIPT_THERMAL"), std::nullopt);

  // The last publication wins whatever its version.
  send("facility.template_published", {{"document_type", "receipt_thermal"}, {"template_blob", "sha-b"},
                                       {"version", 1}});
  EXPECT_EQ(cp.printTemplate("receipt_thermal")->templateBlob, "sha-b");

  // A template without a type, or with a version that is no number, is refused and writes nothing.
  for (Json bad : {parseJson(R"({"version":2})"), parseJson(R"({"document_type":"x","version":"2"})")}) {
    ReceiveOutcome out = send("facility.template_published", bad);
    EXPECT_EQ(out.stored, 1);
    EXPECT_EQ(out.refusals.size(), 1u);
  }
  // The two rows are receipt_thermal and lab_report; the refused events added none.
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM templates"), 2);
}

// --- Rebuild ---

TEST_F(ControlPlaneTest, RebuildGivesTheSameTablesAndKeepsThePinCounters) {
  // Events from the portal carry their times of record, in the order they arrive.
  int minute = 10;
  // Starts at ten because no leading zero is added; the eleven calls below use the minutes 10 to
  // 20. A start below ten would break the order of the times as text.
  auto at = [&] { return "2026-03-04T06:" + std::to_string(minute++) + ":00.000Z"; };
  send("role.upserted", {{"role_id", "r1"}, {"permissions", {"a.*"}}}, "r1", at());
  send("role.retired", {}, "r2", at());
  send("staff.user_upserted", {{"user_id", "U-1"}, {"email", "a@x.ng"}, {"role_ids", {"r1"}}}, "U-1", at());
  send("staff.user_disabled", {}, "U-2", at());
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"password_hash", "pw-1"}, {"pin_hash", "pin-1"}}, "U-1",
       at());
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"password_hash", "pw-2"}}, "U-1", at());
  send("staff.credentials_changed", {{"user_id", "U-2"}, {"pin_hash", "pin-a"}}, "U-2", at());
  send("staff.credentials_changed", {{"user_id", "U-3"}, {"pin_hash", "pin-b"}}, "U-3", at());
  send("facility.settings_changed", {{"settings", {{"pin_length", 4}}}}, "facility", at());
  send("facility.branding_changed", {{"branding", {{"name", "C"}}}}, "facility", at());
  send("facility.template_published", {{"document_type", "queue_ticket"}, {"engine", "escpos"}}, "t", at());
  // Sign-in's counters: a lock on U-1, failures on U-2.
  device.db->exec(
      "UPDATE staff_credentials SET pin_failures = 5, pin_locked_until = '2026-03-04T07:00:00.000Z' "
      "WHERE user_id = 'U-1'");
  device.db->exec("UPDATE staff_credentials SET pin_failures = 2 WHERE user_id = 'U-2'");

  const std::vector<std::string> tables = {"staff_users", "staff_credentials", "roles", "facility_settings",
                                           "templates"};
  std::map<std::string, std::string> before;
  for (const auto& t : tables) before[t] = dump(t);

  device.db->exec("UPDATE projection_cursors SET version = 9 WHERE projector = 'control_plane'");
  EXPECT_EQ(device.runner->rebuild(), 1);
  // The dump of staff_credentials includes the lock and the failure counts. No event carries them,
  // so the replay must take them over from the rows that were there before.
  for (const auto& t : tables) EXPECT_EQ(dump(t), before[t]) << t;
  EXPECT_EQ(credentialOf("U-1").pinFailures, 5);

  // Counters set aside by one rebuild never come back after a later PIN change.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"pin_hash", "pin-2"}});
  // Goes back to the hash that was in place when the counters were set aside. A copy left over
  // from the rebuild would show here as five failures.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"pin_hash", "pin-1"}});
  EXPECT_EQ(credentialOf("U-1").pinFailures, 0);
  EXPECT_EQ(credentialOf("U-1").pinLockedUntil, std::nullopt);
}

}  // namespace
}  // namespace morvanta
