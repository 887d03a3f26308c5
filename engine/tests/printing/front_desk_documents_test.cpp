// The cash-up sheet, statement, queue ticket, queue list and patient card
// as their templates receive them.
#include "print_fixture.h"

#include "visits/visit_service.h"

namespace morvanta::test {
namespace {

// Both services read the clock of m, so advancing it moves opening times and waiting times
// together. The desk is given the address of visits, which is declared first and so is constructed
// before it and destroyed after it.
struct FrontDeskTest : PrintTest {
  VisitService visits{*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); }, "DEV-A"};
  DocumentModels desk{m.controlPlane, m.billing, registry, m.clock, "DEV-A", &blobs, &visits};

  OpenedVisit queued(const std::string& patientId, const std::string& department) {
    return visits.open(OpenVisitRequest{patientId, department, "outpatient"}, kCashier);
  }
  // The qualified call is needed: a plain refusal(f) would find this method again and recurse
  // without end.
  std::string refusal(const std::function<void()>& f) { return PrintTest::refusal(f); }
};

// Seconds are cut off, never rounded up: 59 min 59 s stays "59 min". From 60 minutes on the text
// switches to hours, and hours are not folded into days, so 1441 minutes read "24h 1m".
TEST(WaitText, WholeMinutesTruncated) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  const std::pair<Duration, std::string> cases[] = {
      {Duration{0}, "0 min"},          {minutes(12), "12 min"},       {minutes(59) + seconds(59), "59 min"},
      {minutes(60), "1h 0m"},          {minutes(65), "1h 5m"},        {minutes(24 * 60 + 1), "24h 1m"},
  };
  for (const auto& [waited, text] : cases) EXPECT_EQ(DocumentModels::waitText(waited), text) << text;
}

TEST_F(FrontDeskTest, QueueTicketsAndTheDaysList) {
  // The settings name GOPD alone; EYE and XRAY stay unlisted so that the fallback to the code can
  // be checked.
  m.fromPortal("facility.settings_changed", "facility",
               {{"settings", {{"queue_departments", {{{"code", "GOPD"}, {"name", "General outpatients"}}}}}}});
  m.patient("P-2");
  m.patient("P-3");
  const OpenedVisit first = queued("P-1", "GOPD");
  m.clock.advance(std::chrono::minutes(1));
  const OpenedVisit second = queued("P-2", "GOPD");
  const OpenedVisit eye = queued("P-3", "EYE");
  // The first patient has now waited 1 + 59 = 60 minutes and the other two 59, which gives the "1h
  // 0m" and "59 min" expected in the list.
  m.clock.advance(std::chrono::minutes(59));

  const Json a = desk.queueTicket(first.entryId, "U-CASH").fields;
  EXPECT_EQ(a["ticket.position"], 1);
  EXPECT_EQ(a["ticket.ahead"], 0);
  EXPECT_EQ(a["ticket.department"], "General outpatients");
  EXPECT_EQ(a["ticket.department_code"], "GOPD");
  EXPECT_EQ(a["visit.type"], "Outpatient");
  EXPECT_EQ(a["patient.name"], "Ada Okafor");
  const Json b = desk.queueTicket(second.entryId, "U-CASH").fields;
  // Positions count from 1 and the number ahead is one less.
  EXPECT_EQ(b["ticket.position"], 2);
  EXPECT_EQ(b["ticket.ahead"], 1);
  // A department the settings do not list shows its code.
  EXPECT_EQ(desk.queueTicket(eye.entryId, "U-CASH").fields["ticket.department"], "EYE");
  const DocumentModel ticket = desk.queueTicket(first.entryId, "U-CASH");
  EXPECT_EQ(ticket.title, "Queue ticket " + first.ticketNumber);
  EXPECT_EQ(ticket.subjectType, "queue_entry");

  // No department means all of them, so the EYE entry is counted along with the two of GOPD.
  const Json all = desk.queueList(std::nullopt, "U-CASH").fields;
  EXPECT_EQ(all["queue.department"], "All departments");
  EXPECT_EQ(all["queue.count"], 3);
  EXPECT_EQ(all["queue.waiting"], 3);
  ASSERT_EQ(all["entries"].size(), 3u);
  EXPECT_EQ(all["entries"][0]["wait"], "1h 0m");
  EXPECT_EQ(all["entries"][1]["wait"], "59 min");
  // In the list the position is text, while on the ticket it is a number. Text lets the list leave
  // it blank for an entry that has been called.
  EXPECT_EQ(all["entries"][0]["position"], "1");
  EXPECT_EQ(all["entries"][0]["department"], "General outpatients");
  EXPECT_EQ(all["entries"][2]["department"], "EYE");
  EXPECT_EQ(desk.queueList("GOPD", "U-CASH").fields["queue.department"], "General outpatients");
  EXPECT_EQ(desk.queueList("GOPD", "U-CASH").fields["queue.count"], 2);
  EXPECT_EQ(desk.queueList("XRAY", "U-CASH").fields["queue.department"], "XRAY");
  // A department with nobody queued still yields an array, not null.
  EXPECT_TRUE(desk.queueList("XRAY", "U-CASH").fields["entries"].is_array());

  // Once called, the entry has no place in the queue; the next moves up.
  visits.call(first.entryId, kCashier, std::nullopt);
  const Json called = desk.queueTicket(first.entryId, "U-CASH").fields;
  EXPECT_EQ(called["ticket.position"], 0);
  // With position 0 the number ahead stays 0 and does not become -1.
  EXPECT_EQ(called["ticket.ahead"], 0);
  EXPECT_EQ(desk.queueTicket(second.entryId, "U-CASH").fields["ticket.position"], 1);
  // The called entry remains in the day's list, still first, with a blank position.
  EXPECT_EQ(desk.queueList(std::nullopt, "U-CASH").fields["entries"][0]["position"], "");

  EXPECT_EQ(refusal([&] { desk.queueTicket("QE-NOT-HERE", "U-CASH"); }),
            "That queue entry is not on this device yet.");
}

TEST_F(FrontDeskTest, PatientCardCarriesThePhotoOnlyWhenItWasRead) {
  // Stored for real, so that the hash in the first case leads to a blob. The second case uses a
  // string as long as a hex SHA-256 under which this test stores nothing.
  const std::string here = blobs.put(Bytes{0x89, 'P', 'N', 'G'}, "image/png").sha256;
  const struct {
    const char* name;
    std::optional<std::string> blob;
    bool photo;
  } cases[] = {{"photo on this device", here, true},
               {"photo not arrived", std::string(64, 'a'), false},
               {"no photo", std::nullopt, false}};
  for (const auto& c : cases) {
    // Each case overwrites the same patient's photo, so the cases need no cleaning up between
    // them.
    m.db->prepare("UPDATE patients SET photo_blob = ? WHERE patient_id = 'P-1'").bind(1, c.blob).run();
    const DocumentModel card = desk.patientCard("P-1", "U-CASH");
    EXPECT_EQ(card.title, "Patient card MVH/26/00001") << c.name;
    // The image map and the field must agree: the field holds the key of the image, or null when
    // there is none. A photo that has not arrived does not stop the card from being made.
    EXPECT_EQ(card.images->count("patient.photo"), c.photo ? 1u : 0u) << c.name;
    EXPECT_EQ(card.fields["patient.photo"], c.photo ? Json("patient.photo") : Json()) << c.name;
  }
  EXPECT_EQ(refusal([&] { desk.patientCard("P-NOBODY", "U-CASH"); }),
            "That patient is not on this device yet. Wait for the registration to sync, then print.");
}

TEST_F(FrontDeskTest, StatementLeavesZeroCellsEmpty) {
  receipt();
  const Json f = desk.statement("P-1", "U-CASH").fields;
  // An ASSERT, because the loop below would pass without checking anything if the list were empty.
  ASSERT_FALSE(f["entries"].empty());
  for (const Json& e : f["entries"]) {
    if (e["kind"] == "charge") {
      // The side that does not apply is null rather than 0.
      EXPECT_TRUE(e["credit"].is_null()) << e.dump();
      EXPECT_GT(e["debit"].get<std::int64_t>(), 0) << e.dump();
    }
    if (e["kind"] == "receipt") {
      EXPECT_TRUE(e["debit"].is_null()) << e.dump();
      EXPECT_GT(e["credit"].get<std::int64_t>(), 0) << e.dump();
    }
  }
  // Charge and payment cancel out. This total stays a number even when it is 0, unlike the cells
  // above.
  EXPECT_EQ(f["statement.outstanding"], 0);
}

TEST_F(FrontDeskTest, CashUpOfADay) {
  // Nothing opened: every list present and empty, every total 0.
  const Json empty = desk.cashUp("U-CASH").fields;
  for (const char* list : {"sessions", "methods", "receipts", "voids", "lodgements"}) {
    EXPECT_TRUE(empty[list].is_array() && empty[list].empty()) << list;
  }
  EXPECT_EQ(empty["cashup.expected"], 0);
  EXPECT_EQ(empty["cashup.declared"], 0);
  // Null, not 0: a variance of 0 would say that a count was made and agreed.
  EXPECT_TRUE(empty["cashup.variance"].is_null());

  // The block holds one number: the second receipt is provisional.
  receipt();
  receipt();
  // Kept in a named variable because the references below point into its fields; taken from a
  // temporary they would dangle.
  const DocumentModel sheet = desk.cashUp("U-CASH");
  EXPECT_EQ(sheet.title, "Cash-up sheet");
  // The model's own title and the title field given to the template are separate and differ here.
  EXPECT_EQ(sheet.fields["document.title"], "Cash-up");
  const Json& receipts = sheet.fields["receipts"];
  ASSERT_EQ(receipts.size(), 2u);
  // A receipt that got its number shows an empty status; only the exception is named.
  EXPECT_EQ(receipts[0]["status"], "");
  EXPECT_EQ(receipts[1]["status"], "provisional");
  EXPECT_EQ(receipts[0]["patient"], "Ada Okafor");
  EXPECT_EQ(receipts[0]["cashier"], "Amina Bello");
  EXPECT_EQ(receipts[0]["method"], "Cash");
  const Json& session = sheet.fields["sessions"][0];
  EXPECT_EQ(session["status"], "open");
  EXPECT_TRUE(session["variance"].is_null());
  // Nothing has been declared for the open session, so its cell is null, although the day's
  // declared total was the number 0 above.
  EXPECT_TRUE(session["declared"].is_null());
  // Both receipts fall into one row per method, and the provisional one counts in full towards the
  // number and the amount.
  EXPECT_EQ(sheet.fields["methods"][0], (Json{{"method", "Cash"}, {"count", 2}, {"amount", 1600000}}));
  EXPECT_TRUE(sheet.fields["cashup.variance"].is_null());
}

}  // namespace
}  // namespace morvanta::test
