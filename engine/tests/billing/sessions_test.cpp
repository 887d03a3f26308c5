#include "billing/billing_projector.h"
#include "billing_fixture.h"
#include "clock/clock.h"

namespace morvanta {
namespace {

using test::Author;
using test::BillingTest;
using test::kCashier;

Json closing(const std::string& sessionId, std::int64_t declared) {
  return {{"session_id", sessionId}, {"declared_kobo", declared}, {"expected_kobo", 1000},
          {"variance_kobo", declared - 1000}, {"closed_by", "U-CASH"}, {"notes", "Counted twice"}};
}

std::string sessionIdOf(const EventEnvelope& e) { return e.payload()["session_id"].get<std::string>(); }

TEST_F(BillingTest, OneOpenSessionPerCashier) {
  EXPECT_EQ(refusal([&] { m.billing.openSession(kCashier, -1); }),
            "The float cannot be negative. [float: Enter zero or more.]");
  EXPECT_EQ(m.billing.sessionFor(kCashier, false), std::nullopt);
  EXPECT_EQ(refusal([&] { m.billing.sessionFor(kCashier, true); }),
            "Open a cash session before taking cash. [session: Open a session.]");

  // Inside one transaction, as a screen's double click would run: the second
  // open sees the first.
  EventEnvelope opened = m.db->transaction([&] {
    EventEnvelope first = m.billing.openSession(kCashier, 0);
    EXPECT_EQ(refusal([&] { m.billing.openSession(kCashier, 5000); }),
              "You already have a cash session open since 2026-03-04T05:06:07.080Z. Close it before opening "
              "another.");
    return first;
  });
  const std::string id = sessionIdOf(opened);
  EXPECT_EQ(id, opened.aggregateId());
  CashSession s = *m.billing.openSessionOf("U-CASH");
  EXPECT_EQ(s, (CashSession{id, "U-CASH", 0, "open", "2026-03-04T05:06:07.080Z", "DEV-A", opened.eventId(),
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt}));
  EXPECT_EQ(m.billing.sessionFor(kCashier, true)->sessionId, id);
  EXPECT_EQ(m.billing.openSessions(), (std::vector<CashSession>{s}));

  // Closed (here by a closing event from another till), the cashier may open again.
  Author till("DEV-B");
  m.receive({till.sign("cash.session_closed", id, closing(id, 900), kCashier)});
  EXPECT_EQ(m.billing.openSessionOf("U-CASH"), std::nullopt);
  CashSession closed = m.billing.requireSession(id);
  EXPECT_EQ(closed.status, "closed");
  EXPECT_EQ(closed.varianceKobo, -100);
  EXPECT_EQ(closed.closeNotes, "Counted twice");
  m.clock.advance(std::chrono::minutes(5));
  EXPECT_NE(sessionIdOf(m.billing.openSession(kCashier, 2000)), id);

  // A session opened on another device is the cashier's open session here.
  const Actor other{"U-TWO", "cashier"};
  auto remote = till.sign("cash.session_opened", "S-REMOTE",
                          {{"session_id", "S-REMOTE"}, {"cashier_user_id", "U-TWO"}, {"float_kobo", 700},
                           {"opened_at", "2026-03-04T04:00:00.000Z"}},
                          other);
  m.receive({remote});
  EXPECT_EQ(m.billing.sessionFor(other, true)->openedAtDevice, "DEV-B");
}

TEST_F(BillingTest, SessionsArriveInAnyOrder) {
  Author a("DEV-B"), b("DEV-C");
  // A closing first leaves a closed placeholder that no list shows.
  auto close = a.sign("cash.session_closed", "S-1", closing("S-1", 1200), kCashier);
  m.receive({close});
  EXPECT_EQ(m.billing.session("S-1")->status, "closed");
  EXPECT_EQ(m.billing.session("S-1")->openedAt, "");
  EXPECT_EQ(refusal([&] { m.billing.requireSession("S-1"); }), "That cash session is not on this device yet.");
  EXPECT_TRUE(m.billing.openSessions().empty());
  EXPECT_TRUE(m.billing.sessionsOn(m.clock.correctedNow()).empty());

  // The opening then fills it in and it stays closed. No cashier, float or
  // time in the payload: the actor, 0 and the event's time.
  auto open = a.sign("cash.session_opened", "S-1", Json::object(), kCashier);
  m.receive({open});
  CashSession s = m.billing.requireSession("S-1");
  EXPECT_EQ(s.status, "closed");
  EXPECT_EQ(s.cashierUserId, "U-CASH");
  EXPECT_EQ(s.floatKobo, 0);
  EXPECT_EQ(s.openedAt, open.deviceTimeCorrected());
  EXPECT_EQ(s.declaredKobo, 1200);

  // Two openings of one session and two closings, from devices that were
  // apart, in every order and after a rebuild: one row.
  auto secondOpen = b.sign("cash.session_opened", "S-1", {{"session_id", "S-1"}, {"float_kobo", 99}}, kCashier);
  auto other = b.sign("cash.session_opened", "S-2",
                      {{"session_id", "S-2"}, {"cashier_user_id", "U-TWO"}, {"float_kobo", 500},
                       {"opened_at", "2026-03-04T06:00:00.000Z"}});
  auto otherClosed = b.sign("cash.session_closed", "S-2", closing("S-2", 1000));
  test::expectSameInEveryOrder({open, close, secondOpen, other, otherClosed}, {"cash_sessions"});
}

TEST_F(BillingTest, SessionsOfALocalDay) {
  Author till("DEV-B");
  const std::vector<std::pair<std::string, std::string>> opened = {
      {"S-EARLY", "2024-03-04T22:59:59.999Z"},  // the day before, locally
      {"S-FIRST", "2024-03-04T23:00:00.000Z"},  // local midnight
      {"S-LATE", "2024-03-05T22:30:00.000Z"},   // 23:30 local, closed after midnight
      {"S-NEXT", "2024-03-05T23:00:00.000Z"},
  };
  for (const auto& [id, at] : opened) {
    m.receive({till.sign("cash.session_opened", id,
                         {{"session_id", id}, {"cashier_user_id", "U-" + id}, {"float_kobo", 0}, {"opened_at", at}})});
  }
  m.receive({till.sign("cash.session_closed", "S-LATE", closing("S-LATE", 1000))});
  std::vector<std::string> ids;
  for (const auto& s : m.billing.sessionsOn(parseTime("2024-03-05T12:00:00Z"))) ids.push_back(s.sessionId);
  EXPECT_EQ(ids, (std::vector<std::string>{"S-FIRST", "S-LATE"}));
  ids.clear();
  for (const auto& s : m.billing.openSessions()) ids.push_back(s.sessionId);
  EXPECT_EQ(ids, (std::vector<std::string>{"S-EARLY", "S-FIRST", "S-NEXT"}));
}

}  // namespace
}  // namespace morvanta
