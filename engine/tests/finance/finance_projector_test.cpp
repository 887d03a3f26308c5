#include "finance/finance_projector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>

#include "core/errors.h"
#include "core/money.h"
#include "finance_kit.h"

namespace morvanta {
namespace {

using test::at;
using test::kFinanceTables;
using test::ReceivingDevice;
using test::request;
using test::rows;

struct FinanceProjectorTest : test::FinanceFixture {
  // The event with members of its payload set over: unsigned, as a value no
  // signer takes (a fraction, 2^63) reaches the projector only this way.
  static EventEnvelope unsignedCopy(const EventEnvelope& e, const Json& changes) {
    Json j = e.toJson();
    for (const auto& [k, v] : changes.items()) j["payload"][k] = v;
    return EventEnvelope::fromJson(j);
  }
};

TEST_F(FinanceProjectorTest, AnEventBeforeItsRaiseLeavesAPlaceholderTheRaiseFills) {
  struct Case {
    std::string label;
    EventEnvelope event;
    std::string status;  // of the placeholder
  };
  const std::vector<Case> cases = {
      {"an approval", ev.decided("RQ-1", "approved", "09:00"), "approved"},
      {"a rejection", ev.decided("RQ-1", "rejected", "09:00"), "rejected"},
      {"a withdrawal", ev.withdrawn("RQ-1", "09:00"), "withdrawn"},
      {"a payment", ev.paid("RQ-1", "09:00"), "paid"},
      {"a top-up paid into the float", ev.replenished("RQ-1", "09:00"), "paid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReceivingDevice device;
    device.receive({c.event, c.event});  // twice over: the same as once
    for (const std::string& table : kFinanceTables) {
      EXPECT_LE(device.engine.scalar("SELECT COUNT(*) FROM " + table), 1) << table;
    }
    const FinanceRequest placeholder = request(device);
    FinanceRequest bare;
    bare.requestId = "RQ-1";
    bare.status = c.status;
    bare.withdrawnAt = placeholder.withdrawnAt;
    bare.withdrawnBy = placeholder.withdrawnBy;
    bare.withdrawnReason = placeholder.withdrawnReason;
    bare.withdrawnEventId = placeholder.withdrawnEventId;
    EXPECT_EQ(placeholder, bare);
    EXPECT_TRUE(placeholder.placeholder());
    EXPECT_EQ(placeholder.withdrawnAt.has_value(), c.status == "withdrawn");

    // The raise fills the row in and leaves the status its stored rows give.
    device.receive({ev.raised("RQ-1", "08:00")});
    const FinanceRequest r = request(device);
    EXPECT_EQ(std::tie(r.requestType, r.amountKobo, r.title, r.detail, r.accountCode, r.payee, r.level, r.levelRoleId),
              std::make_tuple("expense", 1250000, "Generator diesel", std::optional<std::string>("50 litres"),
                              std::optional<std::string>("5300"), std::optional<std::string>("Filling station"), 1,
                              std::optional<std::string>("R-ADMIN")));
    EXPECT_EQ(std::tie(r.attachments, r.requestedBy, r.raisedOnDevice, r.raisedAt, r.status),
              std::make_tuple(R"([{"blob":"ab12","media_type":"image/jpeg","title":"Receipt"}])", "U-CLERK",
                              "DEV-B-654321", at("08:00"), c.status));
    EXPECT_EQ(r.withdrawnAt, placeholder.withdrawnAt);
  }
}

TEST_F(FinanceProjectorTest, TheStatusComesFromTheStoredRowsInEitherOrder) {
  const EventEnvelope raise = ev.raised("RQ-1", "08:00");
  const EventEnvelope sameB = ev.decidedOn(machineB, "RQ-1", "approved", "10:00");
  const EventEnvelope sameC = ev.decidedOn(machineC, "RQ-1", "rejected", "10:00");
  struct Case {
    std::string label;
    std::vector<EventEnvelope> events;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"the raise alone", {}, "waiting"},
      {"rejected at 10:00, approved at 10:05",
       {ev.decided("RQ-1", "rejected", "10:00"), ev.decided("RQ-1", "approved", "10:05")}, "rejected"},
      {"withdrawn at 09:00, approved at 09:30",
       {ev.withdrawn("RQ-1", "09:00"), ev.decided("RQ-1", "approved", "09:30")}, "withdrawn"},
      {"approved at 09:00, withdrawn at 09:30",
       {ev.decided("RQ-1", "approved", "09:00"), ev.withdrawn("RQ-1", "09:30")}, "approved"},
      {"withdrawn at the time of the approval",
       {ev.decided("RQ-1", "approved", "09:00"), ev.withdrawn("RQ-1", "09:00")}, "approved"},
      {"two decisions at one time", {sameB, sameC}, sameB.eventId() < sameC.eventId() ? "approved" : "rejected"},
      {"paid against an earlier rejection",
       {ev.decided("RQ-1", "rejected", "09:00"), ev.decided("RQ-1", "approved", "09:05"), ev.paid("RQ-1", "09:30")},
       "paid"},
      {"paid after a withdrawal", {ev.withdrawn("RQ-1", "08:30"), ev.paid("RQ-1", "09:00")}, "paid"},
  };
  for (const auto& c : cases) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(c.label + (reversed ? " (reversed)" : ""));
      ReceivingDevice device;
      std::vector<EventEnvelope> events = c.events;
      events.insert(events.begin(), raise);
      if (reversed) std::reverse(events.begin(), events.end());
      device.receive(events);
      EXPECT_EQ(request(device).status, c.status);
      std::size_t decisions = 0;
      for (const auto& e : c.events) decisions += e.eventType() == "request.decided";
      EXPECT_EQ(rows<RequestDecision>(device).size(), decisions);  // every one is kept
    }
  }
  // The standing decision is the first by time, then by event id.
  ReceivingDevice device;
  device.receive({sameC, sameB, ev.decided("RQ-1", "approved", "09:59")});
  const std::optional<RequestDecision> standing = FinanceProjector::standingDecision(*device.engine.db, "RQ-1");
  ASSERT_TRUE(standing);
  EXPECT_EQ(standing->decidedAt, at("09:59"));
  EXPECT_EQ(FinanceProjector::standingDecision(*device.engine.db, "RQ-NONE"), std::nullopt);
}

TEST_F(FinanceProjectorTest, EachRecordTakesItsFallbacks) {
  const Actor other{"U-OTHER", "accounts"};
  const std::string t = at("23:30");
  const EventEnvelope raise = ev.on("request.raised", "RQ-A",
                                    {{"attachments", "receipt.pdf"}, {"title", ""}, {"raised_on_device", "DEV-X"},
                                     {"raised_at", "2020-01-01T00:00:00.000Z"}, {"status", "paid"}},
                                    "23:30", other);
  const EventEnvelope decision = ev.on("request.decided", "RQ-A", {{"decision", ""}}, "23:30", other);
  const EventEnvelope withdrawal = ev.on("request.withdrawn", "RQ-W", Json::object(), "23:30", other);
  const EventEnvelope payment = ev.on("expense.paid", "RQ-P", {{"paid_on", "2026-01-01"}}, "23:30", other);
  const EventEnvelope topUp = ev.on("pettycash.replenished", "PC",
                                    {{"request_id", "RQ-T"}, {"account_code", "5300"}, {"reference", "TRF-9"},
                                     {"method", "bank"}},
                                    "23:30", other);
  const EventEnvelope issue = ev.on("pettycash.float_issued", "PC", Json::object(), "23:30", other);
  const EventEnvelope spend = ev.on("pettycash.spent", "PC", {{"attachments", Json::object()}}, "23:30", other);
  const EventEnvelope retirement = ev.on("pettycash.retired", "PC", {{"spend_ids", "SP-1"}}, "23:30", other);
  d.receive({raise, decision, withdrawal, payment, topUp, issue, spend, retirement});

  // A request is the aggregate's without its id in the payload; the device and
  // the time are the envelope's, the status the stored rows'.
  FinanceRequest filled;
  filled.requestId = "RQ-A";
  filled.requestedBy = "U-OTHER";
  filled.raisedOnDevice = "DEV-B-654321";
  filled.raisedAt = t;
  filled.status = "rejected";
  EXPECT_EQ(request(d, "RQ-A"), filled);
  EXPECT_EQ(rows<RequestDecision>(d),
            (std::vector<RequestDecision>{{decision.eventId(), "RQ-A", "rejected", std::nullopt, 0, "U-OTHER", t,
                                           "cloud"}}));
  const FinanceRequest w = request(d, "RQ-W");
  EXPECT_EQ(std::tie(w.withdrawnAt, w.withdrawnBy, w.withdrawnReason, w.withdrawnEventId, w.status),
            std::make_tuple(std::optional<std::string>(t), std::optional<std::string>("U-OTHER"),
                            std::optional<std::string>(), std::optional<std::string>(withdrawal.eventId()),
                            "withdrawn"));
  // A top-up's payment names neither an account nor a reference, and its method is
  // its "source", never its "method".
  EXPECT_EQ(rows<RequestPayment>(d, "kind = 'expense'"),
            (std::vector<RequestPayment>{
                {payment.eventId(), "RQ-P", "expense", 0, std::nullopt, "cash", std::nullopt, "U-OTHER", t}}));
  EXPECT_EQ(rows<RequestPayment>(d, "kind = 'replenishment'"),
            (std::vector<RequestPayment>{
                {topUp.eventId(), "RQ-T", "replenishment", 0, std::nullopt, "cash", std::nullopt, "U-OTHER", t}}));
  // A petty-cash record without its id is the event's, never the aggregate's;
  // a spend without its day takes the UTC day of its time.
  EXPECT_EQ(rows<PettyCashIssue>(d),
            (std::vector<PettyCashIssue>{{issue.eventId(), "", 0, "cash", "U-OTHER", t}}));
  EXPECT_EQ(rows<PettyCashSpend>(d),
            (std::vector<PettyCashSpend>{{spend.eventId(), 0, "5590", "", "", "2026-03-04", "[]", "U-OTHER", t}}));
  EXPECT_EQ(rows<PettyCashRetirement>(d),
            (std::vector<PettyCashRetirement>{{retirement.eventId(), "[]", 0, 0, 0, std::nullopt, "U-OTHER", t}}));
}

// A number of another kind, past 64 bits, or an amount past the bound of
// either sign is broken data: the event is refused. A fraction is cut
// toward zero; null is no number.
TEST_F(FinanceProjectorTest, NumbersAndAmountsOfTheWrongKindAreRefused) {
  struct Key {
    std::string type, key, table, column, idKey;
    bool amount;
  };
  const std::vector<Key> keys = {
      {"request.raised", "amount_kobo", "finance_requests", "amount_kobo", "request_id", true},
      {"request.raised", "level", "finance_requests", "level", "request_id", false},
      {"request.decided", "level", "request_decisions", "level", "request_id", false},
      {"expense.paid", "amount_kobo", "request_payments", "amount_kobo", "request_id", true},
      {"pettycash.replenished", "amount_kobo", "request_payments", "amount_kobo", "request_id", true},
      {"pettycash.float_issued", "amount_kobo", "petty_cash_issues", "amount_kobo", "issue_id", true},
      {"pettycash.spent", "amount_kobo", "petty_cash_spends", "amount_kobo", "spend_id", true},
      {"pettycash.retired", "expected_kobo", "petty_cash_retirements", "expected_kobo", "retirement_id", true},
      {"pettycash.retired", "counted_kobo", "petty_cash_retirements", "counted_kobo", "retirement_id", true},
      {"pettycash.retired", "variance_kobo", "petty_cash_retirements", "variance_kobo", "retirement_id", true},
  };
  struct Value {
    std::string label;
    Json given;
    std::optional<std::int64_t> kept;  // none: refused
    bool amountOnly = false;           // a bound only amounts keep to
  };
  const std::vector<Value> values = {
      {"1250.9", 1250.9, 1250},
      {"-1250.9", -1250.9, -1250},
      {"null", nullptr, 0},
      {"a text", "1250", std::nullopt},
      {"a list", Json::array({1250}), std::nullopt},
      {"2^63", std::uint64_t{9223372036854775808ULL}, std::nullopt},
      {"the bound", kMaxAmountKobo, kMaxAmountKobo},
      {"minus the bound", -kMaxAmountKobo, -kMaxAmountKobo},
      {"a kobo over the bound", kMaxAmountKobo + 1, std::nullopt, true},
      {"a kobo under minus the bound", -kMaxAmountKobo - 1, std::nullopt, true},
  };
  FinanceProjector projector;
  EngineDatabase& db = *d.engine.db;
  int n = 0;
  for (const Key& k : keys) {
    for (const Value& v : values) {
      SCOPED_TRACE(k.type + " " + k.key + " = " + v.label);
      const std::string id = "ID-" + std::to_string(++n);
      const EventEnvelope e = unsignedCopy(ev.on(k.type, "AGG", {{k.idKey, id}}, "10:00"), {{k.key, v.given}});
      const std::string sql = "SELECT COUNT(*), MAX(" + k.column + ") FROM " + k.table + " WHERE " +
                              (k.table == "finance_requests" ? std::string("request_id") : k.idKey) + " = '" + id +
                              "'";
      const std::optional<std::int64_t> kept = v.amountOnly && !k.amount ? std::optional(v.given.get<std::int64_t>())
                                                                          : v.kept;
      if (!kept) {
        EXPECT_THROW(db.transaction([&] { projector.apply(db, e); }), FormatError);
        EXPECT_EQ(d.engine.scalar(sql), 0);
        continue;
      }
      db.transaction([&] { projector.apply(db, e); });
      Statement s = db.prepareOnce(sql);
      ASSERT_TRUE(s.step());
      EXPECT_EQ(std::make_pair(s.int64(0), s.int64(1)), std::make_pair(std::int64_t{1}, *kept));
    }
  }

  // Through the store the refusals are recorded and the rest of the batch applies.
  ReceivingDevice device;
  const EventEnvelope asText = ev.on("expense.paid", "RQ-1", {{"request_id", "RQ-1"}, {"amount_kobo", "1250"}}, "10:00");
  const EventEnvelope overBound =
      ev.on("pettycash.spent", "PC", {{"spend_id", "SP-1"}, {"amount_kobo", kMaxAmountKobo + 1}}, "10:01");
  const EventEnvelope good = ev.raised("RQ-2", "10:02");
  const ReceiveOutcome outcome = device.engine.store->receive({asText, good, overBound}, false, "cloud");
  ASSERT_EQ(outcome.refusals.size(), 2u);
  for (const auto& r : outcome.refusals) EXPECT_EQ(r.projector, "finance");
  EXPECT_EQ(request(device, "RQ-2").status, "waiting");
  for (const char* table : {"request_payments", "petty_cash_spends"}) {
    EXPECT_EQ(device.engine.scalar(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  EXPECT_EQ(device.engine.scalar("SELECT COUNT(*) FROM finance_requests WHERE request_id = 'RQ-1'"), 0);
}

TEST_F(FinanceProjectorTest, AnEventTwiceIsOnceAndOtherTypesChangeNothing) {
  const std::vector<EventEnvelope> events = {
      ev.raised("RQ-1", "08:00"),         ev.decided("RQ-1", "approved", "09:00"), ev.withdrawn("RQ-1", "09:30"),
      ev.paid("RQ-1", "10:00"),           ev.floatIssued("FL-1", "07:00"),         ev.spent("SP-1", "11:00"),
      ev.retired("RT-1", "SP-1", "RQ-T", "12:00"), ev.topUpRaised("RQ-T", "RT-1", "12:00"),
      ev.replenished("RQ-T", "13:00")};
  d.receive(events);
  const std::string once = d.dump(kFinanceTables);
  FinanceProjector projector;
  EngineDatabase& db = *d.engine.db;
  // Folded again as the runner holds them: received from the cloud.
  db.transaction([&] {
    for (const auto& e : events) projector.apply(db, e.withOriginTier("cloud"));
  });
  EXPECT_EQ(d.dump(kFinanceTables), once);
  for (const char* type : {"claim.submitted", "request.reopened", "pettycash.counted", "expense.voided"}) {
    const EventEnvelope foreign =
        ev.on(type, "RQ-1", {{"request_id", "RQ-1"}, {"amount_kobo", "not a number"}, {"spend_id", "SP-1"}}, "14:00");
    db.transaction([&] { projector.apply(db, foreign); });
    EXPECT_EQ(d.dump(kFinanceTables), once) << type;
  }
  const FinanceRequest r = request(d);
  EXPECT_EQ(std::tie(r.status, r.withdrawnAt), std::make_tuple("paid", std::optional<std::string>(at("09:30"))));
}

// A server time that lands later moves every time of record it gives, the
// withdrawal's and a spend's UTC day included: the rows are those of a
// device that only ever saw the server's times.
TEST_F(FinanceProjectorTest, ServerTimesMoveTimesOfRecord) {
  const std::vector<EventEnvelope> events = {
      ev.raised("RQ-1", "08:00"),
      ev.decided("RQ-1", "approved", "08:01"),
      ev.withdrawn("RQ-1", "08:02"),
      ev.paid("RQ-1", "08:03"),
      ev.floatIssued("FL-1", "08:04"),
      ev.on("pettycash.spent", "PC", {{"spend_id", "SP-1"}, {"amount_kobo", 100}}, "23:30"),
      ev.retired("RT-1", "SP-1", "RQ-T", "08:06")};
  d.receive(events);
  const std::vector<EventEnvelope> later = ReceivingDevice::stampedLater(events, std::chrono::hours(1));
  d.receive(later);
  ReceivingDevice fresh;
  fresh.receive(later);
  EXPECT_EQ(d.dump(kFinanceTables), fresh.dump(kFinanceTables));
  const FinanceRequest r = request(d);
  EXPECT_EQ(std::tie(r.raisedAt, r.withdrawnAt), std::make_tuple(at("09:00"), std::optional<std::string>(at("09:02"))));
  EXPECT_EQ(rows<RequestDecision>(d).at(0).decidedAt, at("09:01"));
  EXPECT_EQ(rows<RequestPayment>(d).at(0).paidAt, at("09:03"));
  EXPECT_EQ(rows<PettyCashIssue>(d).at(0).issuedAt, at("09:04"));
  const PettyCashSpend spend = rows<PettyCashSpend>(d).at(0);
  EXPECT_EQ(std::tie(spend.spentOn, spend.recordedAt), std::make_tuple("2026-03-05", "2026-03-05T00:30:00.000Z"));
  EXPECT_EQ(rows<PettyCashRetirement>(d).at(0).retiredAt, at("09:06"));
}

}  // namespace
}  // namespace morvanta
