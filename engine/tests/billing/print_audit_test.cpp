/*
 * Checks the record kept of printed documents and the lookup of events by id. Prints are made
 * through recordPrint or received from another device, then compared with the print_jobs rows
 * folded from them. The lookup tests use print events as simple material for checking order,
 * duplicates, unknown ids and long lists.
 */
#include "billing/billing_projector.h"
#include "billing_fixture.h"

namespace morvanta {
namespace {

using test::Author;
using test::BillingTest;
using test::kCashier;

std::vector<std::string> idsOf(const std::vector<EventEnvelope>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.eventId());
  return out;
}

TEST_F(BillingTest, PrintsAreRecordedPerEvent) {
  const struct {
    std::string printer;
    std::string recorded;
  } cases[] = {{"   ", "default"}, {"  Front desk  ", "Front desk"}, {"", "default"}};
  std::string rows;
  for (const auto& c : cases) {
    EventEnvelope e = m.billing.recordPrint(kCashier, "receipt_thermal", c.printer, "RC-1", "receipt");
    EXPECT_EQ(std::tie(e.eventType(), e.aggregateType(), e.aggregateId()),
              std::tie("document.printed", "receipt", "RC-1"));
    EXPECT_EQ(e.payload(), (Json{{"document_type", "receipt_thermal"}, {"subject_type", "receipt"},
                                 {"subject_id", "RC-1"}, {"printer", c.recorded}, {"printed_by", "U-CASH"}}));
    // The same document printed three times gives three rows, one per event. The clock stands
    // still, so they share one timestamp and differ by event id and printer.
    rows += e.eventId() + "|receipt_thermal|receipt|RC-1|" + c.recorded + "|U-CASH|2026-03-04T05:06:07.080Z|\n";
  }
  EXPECT_EQ(m.dump({"print_jobs"}), "[print_jobs]\n" + rows);

  // From another device, without a printer or who printed: the event's actor.
  Author desk("DEV-B");
  // The missing fields stay blank in the row: the subject is not filled from the aggregate P-1,
  // and the printer does not become "default", which is supplied when recordPrint makes the event.
  // Only the person falls back, to U-DESK.
  EventEnvelope bare = desk.sign("document.printed", "P-1", {{"document_type", "statement"}}, Actor{"U-DESK", "clerk"});
  m.receive({bare});
  // Folding it again writes the same row.
  m.projector("billing").apply(*m.db, bare);
  // COUNT(*) without grouping yields a row even when nothing matches, so the final check on the
  // count is what proves there is exactly one print job.
  Statement s = m.db->prepareOnce(
      "SELECT document_type, subject_type, subject_id, printer, printed_by, COUNT(*) FROM print_jobs WHERE event_id = ?");
  s.bind(1, bare.eventId());
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0) + "|" + s.text(1) + "|" + s.text(2) + "|" + s.text(3) + "|" + s.text(4), "statement||||U-DESK");
  EXPECT_EQ(s.int64(5), 1);
}

TEST_F(BillingTest, EventsByIdAreUniqueAndInTimeOfRecordOrder) {
  EXPECT_TRUE(m.billing.eventsById({}).empty());
  EXPECT_TRUE(m.billing.eventsById({"", ""}).empty());

  // Two at one moment (by sequence), then one that the server stamps after
  // a later one's device time: the stamp is what counts.
  EventEnvelope a = m.billing.recordPrint(kCashier, "receipt", "P", "RC-1", "receipt");
  EventEnvelope b = m.billing.recordPrint(kCashier, "receipt", "P", "RC-2", "receipt");
  m.clock.advance(std::chrono::minutes(1));
  EventEnvelope c = m.billing.recordPrint(kCashier, "receipt", "P", "RC-3", "receipt");
  m.clock.advance(std::chrono::minutes(1));
  EventEnvelope d = m.billing.recordPrint(kCashier, "receipt", "P", "RC-4", "receipt");
  // By device time c (05:07:07) comes before d (05:08:07). The stamp moves c to 05:10:00, so the
  // expected order is a, b, d, c.
  m.store->adoptTimesOfRecord({{c.eventId(), "2026-03-04T05:10:00.000Z"}});
  EXPECT_EQ(idsOf(m.billing.eventsById({d.eventId(), a.eventId(), "EV-UNKNOWN", b.eventId(), d.eventId(),
                                        c.eventId(), ""})),
            (std::vector<std::string>{a.eventId(), b.eventId(), d.eventId(), c.eventId()}));
  EXPECT_EQ(m.billing.eventsById({b.eventId(), b.eventId(), c.eventId()}).size(), 2u);
  EXPECT_EQ(m.billing.history("receipt", "RC-2").size(), 1u);
  EXPECT_TRUE(m.billing.history("receipt", "RC-9").empty());
}

TEST_F(BillingTest, EventsByIdReadsLongListsInParts) {
  std::vector<NewEvent> batch;
  for (int i = 0; i < 1200; ++i) {
    NewEvent e;
    e.eventType = "document.printed";
    e.aggregateType = "receipt";
    e.aggregateId = "RC-" + std::to_string(i);
    e.payload = Json::object();
    batch.push_back(e);
  }
  std::vector<std::string> ids = idsOf(m.store->append(batch, kCashier));
  // Asking in reverse puts the newest events first in the list, so sorting each part separately
  // and joining the parts would give the wrong order. The result must follow the order of
  // appending across all 1200.
  std::vector<std::string> asked(ids.rbegin(), ids.rend());
  asked.push_back("EV-UNKNOWN");
  EXPECT_EQ(idsOf(m.billing.eventsById(asked)), ids);
}

}  // namespace
}  // namespace morvanta
