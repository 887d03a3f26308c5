// The message tables as the portal's templates, the stations' requests and
// the cloud's outcomes fold into them, in whatever order they arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <tuple>

#include "communications/communications_projector.h"
#include "core/money.h"
#include "messages_kit.h"

namespace morvanta {
namespace {

using test::MessageEvents;
using test::messageRow;
using test::messageTime;
using test::ReceivingDevice;
using Opt = std::optional<std::string>;
using OptN = std::optional<std::int64_t>;

// Every order of the events in which the cloud's own (all but the first, the
// request) keep the order it wrote them in: it is one author.
std::vector<std::vector<std::size_t>> requestAnywhere(std::size_t count) {
  std::vector<std::vector<std::size_t>> orders;
  for (std::size_t at = 0; at < count; ++at) {
    std::vector<std::size_t> order;
    for (std::size_t i = 1; i < count; ++i) order.push_back(i);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), 0);
    orders.push_back(order);
  }
  return orders;
}

using Standing = std::tuple<std::string, Opt, Opt, OptN, std::int64_t, std::string, std::string>;
Standing standing(const Message& m) {
  return {m.state, m.reason, m.body, m.pages, m.costKobo, m.requestedAt, m.templateCode};
}

// The state table: whatever came first, the request fills in who asked and
// when, and the first final outcome stands.
TEST(CommunicationsProjectorTest, AMessageEndsTheSameWhereverItsRequestFalls) {
  struct Case {
    const char* name;
    std::function<std::vector<EventEnvelope>(MessageEvents&)> events;
    Standing expected;
  };
  const std::string requested = messageTime("09:00");
  const std::vector<Case> cases = {
      {"two holds: the later reason",
       [](MessageEvents& ev) {
         return std::vector{ev.requested("M-1"), ev.held("M-1", "quiet_hours", "09:10"),
                            ev.held("M-1", "no_credit", "09:15")};
       },
       {"held", Opt("no_credit"), Opt(), OptN(), 0, requested, "balance_due"}},
      {"sent, then failed: sent stands",
       [](MessageEvents& ev) {
         return std::vector{ev.requested("M-1"), ev.held("M-1", "quiet_hours"),
                            ev.sent("M-1", {{"pages", 2}, {"cost_kobo", 800}}),
                            ev.failed("M-1", {{"cost_kobo", 400}, {"pages", 3}})};
       },
       {"sent", Opt(), Opt("You owe N5,000."), OptN(2), 800, requested, "balance_due"}},
      {"failed, then held: failed stands",
       [](MessageEvents& ev) {
         return std::vector{ev.requested("M-1"), ev.failed("M-1", {{"cost_kobo", 400}, {"pages", 3}}),
                            ev.held("M-1", "quiet_hours", "09:40"), ev.sent("M-1", {}, "09:50")};
       },
       {"failed", Opt("unreachable"), Opt(), OptN(), 0, requested, "balance_due"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceivingDevice d;
    MessageEvents ev{d};
    const std::vector<EventEnvelope> events = c.events(ev);
    test::expectSameInEveryOrder(d.replay({"communications"}), events, test::kMessageTables, {},
                                 requestAnywhere(events.size()));
    const Message m = messageRow(d, "M-1").value();
    EXPECT_EQ(standing(m), c.expected);
    EXPECT_EQ(m.patientId, "P-1");
    EXPECT_EQ(m.requestedBy, "U-NURSE");
  }
}

TEST(CommunicationsProjectorTest, AnOutcomeBeforeItsRequestLeavesARowTheRequestFillsIn) {
  ReceivingDevice d;
  MessageEvents ev{d};
  d.receive({ev.sent("M-1", {{"pages", 1}})});
  Message m = messageRow(d, "M-1").value();
  EXPECT_EQ(standing(m), Standing("sent", Opt(), Opt("You owe N5,000."), OptN(1), 0, "", ""));
  EXPECT_EQ(m.settledAt, messageTime("09:20"));
  EXPECT_EQ(m.patientId, std::nullopt);

  d.receive({ev.requested("M-1", "09:00")});
  m = messageRow(d, "M-1").value();
  EXPECT_EQ(standing(m), Standing("sent", Opt(), Opt("You owe N5,000."), OptN(1), 0, messageTime("09:00"),
                                  "balance_due"));
  EXPECT_EQ(m.patientId, "P-1");
  // A second request overwrites the request's fields, its time included.
  d.receive({ev.requested("M-1", "11:00", "P-2")});
  m = messageRow(d, "M-1").value();
  EXPECT_EQ(std::tie(m.patientId, m.requestedAt, m.state), std::make_tuple(Opt("P-2"), messageTime("11:00"), "sent"));
}

TEST(CommunicationsProjectorTest, TemplatesAndOptOutsTakeTheirDefaults) {
  ReceivingDevice d;
  MessageEvents ev{d};
  d.receive({ev.templateUpserted("T-1", {{"code", "come_back"}, {"active", "false"}, {"automatic", 1}}),
             ev.templateUpserted("T-2", {{"code", "late"}, {"active", false}, {"automatic", true}, {"audience", "staff"},
                                         {"name", "Late"}, {"body", "Late."}})});
  const MessageTemplate t1 = rows::find<MessageTemplate>(*d.engine.db, std::string("T-1")).value();
  EXPECT_EQ(t1, (MessageTemplate{"T-1", "come_back", "", "patient", "", false, true, messageTime("08:00")}));
  // A later upsert written at an older time still replaces every column.
  d.receive({ev.templateUpserted("T-2", {{"template_id", "T-2"}, {"code", "late2"}}, "07:00")});
  EXPECT_EQ(rows::find<MessageTemplate>(*d.engine.db, std::string("T-2")).value(),
            (MessageTemplate{"T-2", "late2", "", "patient", "", false, true, messageTime("07:00")}));

  d.receive({ev.optedOut("O-1", Json::object(), "10:00"),
             ev.optedOut("O-2", {{"phone", "+2348030000001"}, {"patient_id", "P-1"},
                                 {"received_at", "2026-03-04T09:59:00.000Z"}})});
  EXPECT_EQ(rows::find<MessageOptOut>(*d.engine.db, std::string("O-1")).value(),
            (MessageOptOut{"O-1", "", std::nullopt, messageTime("10:00")}));
  EXPECT_EQ(rows::find<MessageOptOut>(*d.engine.db, std::string("O-2")).value(),
            (MessageOptOut{"O-2", "+2348030000001", Opt("P-1"), "2026-03-04T09:59:00.000Z"}));
}

// A cost past what any total can carry is broken data: that event is kept in
// the log with its refusal, the rest of the batch applies.
TEST(CommunicationsProjectorTest, ACostBeyondTheBoundIsRefusedAndTheBatchGoesOn) {
  ReceivingDevice d;
  MessageEvents ev{d};
  const std::vector<EventEnvelope> batch = {ev.requested("M-1"), ev.requested("M-2"),
                                            ev.sent("M-1", {{"cost_kobo", kMaxAmountKobo + 1}}),
                                            ev.sent("M-2", {{"cost_kobo", kMaxAmountKobo}, {"pages", "two"}})};
  const ReceiveOutcome outcome = d.engine.store->receive(batch, false, "cloud");
  ASSERT_EQ(outcome.refusals.size(), 1u);
  EXPECT_EQ(outcome.refusals[0].projector, "communications");
  EXPECT_EQ(messageRow(d, "M-1")->state, "waiting");
  EXPECT_EQ(standing(*messageRow(d, "M-2")),
            Standing("sent", Opt(), Opt("You owe N5,000."), OptN(), kMaxAmountKobo, messageTime("09:00"),
                     "balance_due"));
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'communication.sent'"), 2);
}

// No signer takes a fraction: such payloads reach the projector only from a
// log that was not checked, and are read all the same.
TEST(CommunicationsProjectorTest, FractionsAreCutAndANumberPastSixtyFourBitsIsRefused) {
  ReceivingDevice d;
  MessageEvents ev{d};
  const auto loose = [&](const std::string& id, const char* type, Json payload) {
    Json j = (std::string(type) == "sent" ? ev.sent(id) : ev.failed(id)).toJson();
    for (auto& [k, v] : payload.items()) j["payload"][k] = v;
    std::vector<ProjectionRefusal> refusals;
    d.engine.db->transaction([&] { refusals = d.engine.runner->applyReceived({EventEnvelope::fromJson(j)}); });
    return refusals.size();
  };
  EXPECT_EQ(loose("M-1", "sent", {{"pages", 2.9}, {"cost_kobo", 400.7}}), 0u);
  EXPECT_EQ(std::tie(messageRow(d, "M-1")->pages, messageRow(d, "M-1")->costKobo),
            std::make_tuple(OptN(2), std::int64_t{400}));
  EXPECT_EQ(loose("M-2", "failed", {{"pages", 3.5}, {"cost_kobo", 400}}), 0u);
  EXPECT_EQ(std::tie(messageRow(d, "M-2")->pages, messageRow(d, "M-2")->costKobo),
            std::make_tuple(OptN(), std::int64_t{0}));
  EXPECT_EQ(loose("M-3", "sent", {{"cost_kobo", 1e300}}), 1u);
  EXPECT_EQ(messageRow(d, "M-3"), std::nullopt);
}

}  // namespace
}  // namespace morvanta
