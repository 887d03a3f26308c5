/*
 * Checks sending a message to a patient by hand, from the request through its refusals to the
 * patient's message list. Templates and STOP replies arrive as portal events, while consent is
 * written straight into its table, and the service then reads both from the one engine the fixture
 * owns. Time matters throughout: STOP replies are weighed against the moment consent was recorded,
 * and the message list is ordered by time, so the tests set the clock and the timestamps
 * themselves.
 */
#include "communications/communication_service.h"

#include <gtest/gtest.h>

#include "clock/clock.h"
#include "money_kit.h"
#include "refusals.h"

namespace morvanta {
namespace {

using test::refusalOf;

const Actor kNurse{"U-NURSE", "nurse"};

// A device with templates from the portal, staff whose roles grant sending
// or not, and patients with and without consent to be contacted.
struct CommunicationServiceTest : ::testing::Test {
  // Googletest builds a new fixture for each test, so this baseline is fresh every time: the nurse
  // may send, P-1 consented at 08:00 and the clock stands at 09:00.
  CommunicationServiceTest() {
    m.role("SEND", {"communications.send"});
    m.role("ALL", {"communications.*"});
    m.role("VIEW", {"communications.view"});
    m.staff(kNurse.userId, "Ngozi Eze", {"SEND"});
    m.staff("U-ALL", "Tunde Bello", {"ALL"});
    m.staff("U-VIEW", "Bola Ade", {"VIEW"});
    templ("T-BAL", "balance_due", "Balance reminder");
    m.patient("P-1");
    consent("P-1", true, "2026-03-04T08:00:00.000Z");
    m.clock.set(parseTime("2026-03-04T09:00:00.000Z"));
  }
  // The id serves as both aggregate id and template_id. A second call with another id but the same
  // code therefore adds a second template sharing that code.
  void templ(const std::string& id, const std::string& code, const std::string& name, Json extra = Json::object()) {
    Json p = {{"template_id", id}, {"code", code}, {"name", name}, {"body", "You owe {amount}."}};
    // Merged last, so a key in extra wins over the default set above.
    if (extra.is_object()) p.update(extra);
    m.fromPortal("catalog.message_template_upserted", id, std::move(p));
  }
  // Replacing lets a test record consent again for the same patient. The other two consents stay
  // fixed, so only the communications answer and its time vary.
  void consent(const std::string& patientId, bool communications, const std::string& at) {
    m.db->prepare(
          "INSERT OR REPLACE INTO patient_consents (patient_id, treatment_records, communications, claims_sharing, "
          "recorded_at) VALUES (?, 1, ?, 0, ?)")
        .bindAll(patientId, std::int64_t{communications ? 1 : 0}, at)
        .run();
  }
  // The patient is Json rather than a string so that null can stand for a reply no patient was
  // matched to.
  void optOut(const std::string& id, const Json& patientId, const std::string& at) {
    m.fromPortal("communication.opted_out", id, {{"phone", "+2348030000000"}, {"patient_id", patientId},
                                                  {"received_at", at}});
  }
  // Gives the refusal's text, or "(no refusal)" when the request goes through. In that case a
  // message really has been requested, which matters to a test that counts rows afterwards.
  std::string refusal(const std::string& code, const Actor& actor = kNurse, const std::string& patientId = "P-1") {
    return refusalOf<CommunicationRefused>([&] { service.request(patientId, actor, code, {}); });
  }

  // Members are constructed in the order declared, and the service is built from this engine's
  // database, store and control plane, so the engine has to come first.
  test::MoneyEngine m;
  CommunicationService service{*m.db, *m.store, m.controlPlane, UlidGenerator()};
};

TEST_F(CommunicationServiceTest, ARequestIsOneEventAndAWaitingMessage) {
  const EventEnvelope e = service.request("P-1", kNurse, "balance_due", {{"amount", " N5,000 "}});
  EXPECT_EQ(e.eventType(), "communication.requested");
  EXPECT_EQ(e.aggregateType(), "message");
  const std::string id = e.aggregateId();
  // Comparing the whole dump also catches an extra or a missing key: fields that do not apply are
  // sent as null, not left out. The amount arrives padded and is stored trimmed.
  EXPECT_EQ(e.payload().dump(),
            Json({{"message_id", id}, {"channel", "sms"}, {"template_code", "balance_due"},
                  {"recipient_type", "patient"}, {"patient_id", "P-1"}, {"user_id", nullptr}, {"phone", nullptr},
                  {"values", {{"amount", "N5,000"}}}, {"subject_type", nullptr}, {"subject_id", nullptr},
                  {"automatic", false}, {"requested_by", "U-NURSE"}})
                .dump());
  const std::vector<PatientMessage> messages = service.messagesOf("P-1");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message.state, "waiting");
  EXPECT_EQ(messages[0].templateName, "Balance reminder");
  // The system asks without a look-up; a role's "communications.*" grants it.
  EXPECT_EQ(refusal("balance_due", Actor::system()), "(no refusal)");
  EXPECT_EQ(refusal("balance_due", Actor{"U-ALL", "staff"}), "(no refusal)");
  EXPECT_EQ(service.request("P-1", kNurse, "balance_due", {}).payload()["values"], Json::object());
}

// Templates with several grounds for refusal show which check speaks first. "off" is inactive,
// automatic and for staff, yet is answered as unknown; "auto" is automatic and for staff, and is
// answered as automatic.
TEST_F(CommunicationServiceTest, TheChecksRefuseInTheirOrder) {
  templ("T-OFF", "off", "Switched off", {{"active", false}, {"automatic", true}, {"audience", "staff"}});
  templ("T-AUTO", "auto", "Reminder", {{"automatic", true}, {"audience", "staff"}});
  templ("T-STAFF", "staff", "Rota", {{"audience", "staff"}});
  // P-NO has a consent row that says no, P-NOBODY has no row at all; both get the same answer.
  m.patient("P-NO");
  consent("P-NO", false, "2026-03-04T08:00:00.000Z");
  const struct {
    std::string code;
    Actor actor;
    std::string patientId;
    std::string expected;
  } cases[] = {
      {"balance_due", Actor{"U-GONE", "staff"}, "P-1",
       "That member of staff is not on this machine yet. Sync, then try again."},
      {"balance_due", Actor{"U-VIEW", "staff"}, "P-1", "Bola Ade cannot send messages (communications.send)."},
      {"nothing", kNurse, "P-1", "That message is not one the hospital sends. Choose another."},
      {"off", kNurse, "P-1", "That message is not one the hospital sends. Choose another."},
      {"auto", kNurse, "P-1", "Reminder goes on its own; it is not sent by hand."},
      {"staff", kNurse, "P-1", "Rota is for staff, not patients."},
      {"balance_due", kNurse, "P-NO", "The patient has not agreed to be contacted. Record their consent first."},
      {"balance_due", kNurse, "P-NOBODY",
       "The patient has not agreed to be contacted. Record their consent first."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.code, c.actor, c.patientId), c.expected) << c.code;
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM messages"), 0);

  // Two active templates now share one code. That is a StateError and not a refusal to show the
  // user, and neither template is picked.
  templ("T-BAL2", "balance_due", "Balance again");
  EXPECT_THROW(service.request("P-1", kNurse, "balance_due", {}), StateError);
}

TEST_F(CommunicationServiceTest, AStopReplyBlocksUntilConsentIsRecordedAgain) {
  const std::string stop = "The patient replied STOP. Record their consent again to message them.";
  // This reply is later than P-1's consent but names no patient, so it must not block P-1.
  optOut("O-NOBODY", nullptr, "2026-03-04T08:30:00.000Z");
  optOut("O-EQUAL", "P-1", "2026-03-04T08:00:00.000Z");
  EXPECT_EQ(service.whyNot("P-1"), std::nullopt);
  // The reply blocks only when strictly later than the consent: at 08:00:00.000, the same instant,
  // it did not, and one millisecond later it does.
  optOut("O-LATER", "P-1", "2026-03-04T08:00:00.001Z");
  EXPECT_EQ(service.whyNot("P-1"), stop);
  EXPECT_EQ(refusal("balance_due"), stop);
  consent("P-1", true, "2026-03-04T08:00:00.002Z");
  EXPECT_EQ(service.whyNot("P-1"), std::nullopt);
  consent("P-1", false, "2026-03-04T08:00:00.003Z");
  EXPECT_EQ(service.whyNot("P-1"), "The patient has not agreed to be contacted. Record their consent first.");
}

TEST_F(CommunicationServiceTest, ValuesAreCleanedInTheOrderGiven) {
  const std::string thirty(30, 'k');
  // An emoji is one character of the 200: the 200th is kept, the 201st goes.
  const std::string cut = std::string(199, 'a') + "\xF0\x9F\x98\x80" + "b";
  // Names with a capital, a digit or a hyphen are dropped, as are the empty name and the one of 31
  // letters, while 30 letters pass. A value that is only white space goes too.
  const MessageValues kept = CommunicationService::cleanValues({
      {"Amount", "1"},
      {"amount2", "2"},
      {"due-on", "3"},
      {std::string(31, 'k'), "4"},
      {thirty, "5"},
      {"name", "  Ada  "},
      {"blank", " \t "},
      {"long", "  " + std::string(250, 'x') + "  "},
      {"emoji", cut},
      {"", "6"},
  });
  // Trimming comes before cutting: cut first, "long" would keep two spaces and 198 letters. The
  // emoji takes four bytes, so a cut at 200 bytes would split it.
  const MessageValues expected = {{thirty, "5"},
                                  {"name", "Ada"},
                                  {"long", std::string(200, 'x')},
                                  {"emoji", std::string(199, 'a') + "\xF0\x9F\x98\x80"}};
  EXPECT_EQ(kept, expected);
}

TEST_F(CommunicationServiceTest, HandTemplatesAndAPatientsMessages) {
  templ("T-A", "aa", "Appointment");
  templ("T-OFF", "off", "Archived", {{"active", false}});
  templ("T-AUTO", "auto", "Automatic", {{"automatic", true}});
  templ("T-STAFF", "staff", "Briefing", {{"audience", "staff"}});
  std::vector<std::string> names;
  for (const MessageTemplate& t : service.handTemplates()) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Appointment", "Balance reminder"}));

  test::Author cloud("CLOUD");
  // A failed ASSERT returns only from this lambda, so the test itself would carry on to the checks
  // below.
  const auto fromCloud = [&](const std::string& type, const std::string& id, Json p) {
    ASSERT_TRUE(m.receive({cloud.sign(type, id, std::move(p))}).refusals.empty());
  };
  m.clock.set(parseTime("2026-03-04T09:00:00.000Z"));
  const std::string older = service.request("P-1", kNurse, "balance_due", {}).aggregateId();
  m.clock.set(parseTime("2026-03-04T10:00:00.000Z"));
  const std::string newer = service.request("P-1", kNurse, "aa", {}).aggregateId();
  // An outcome without its request names no patient, so neither M-EARLY nor M-OTHER may appear in
  // P-1's list.
  fromCloud("communication.sent", "M-EARLY", {{"body", "Hello"}});
  fromCloud("communication.requested", "M-AUTO",
            {{"patient_id", "P-1"}, {"template_code", "results_ready"}, {"automatic", true}});
  fromCloud("communication.sent", "M-OTHER", {{"body", "Hello"}});
  std::vector<std::pair<std::string, std::string>> shown;
  for (const PatientMessage& pm : service.messagesOf("P-1")) shown.emplace_back(pm.message.messageId, pm.templateName);
  // The cloud's own clock stands before this morning: its automatic message is the oldest.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], std::make_pair(newer, std::string("Appointment")));
  EXPECT_EQ(shown[1], std::make_pair(older, std::string("Balance reminder")));
  // No template with this code is on the device, so the code itself stands in for the name.
  EXPECT_EQ(shown[2], std::make_pair(std::string("M-AUTO"), std::string("results_ready")));
}

}  // namespace
}  // namespace morvanta
