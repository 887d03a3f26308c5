/*
 * Gives the theatre projector events that arrive early, twice, with parts missing, with values of
 * the wrong kind or with new server times, and checks the rows that result. The fixture's builder
 * makes the events, and a test receives them on the fixture's device or on a new one when cases
 * must not share rows. Most events go through the store; values that could not be signed are
 * handed to the projector directly, inside a transaction. Rows are then read back as structs or as
 * a dump of all the theatre tables.
 */
#include "theatre/theatre_projector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>

#include "core/money.h"
#include "theatre_kit.h"

namespace morvanta {
namespace {

using test::at;
using test::kSurgeon;
using test::ReceivingDevice;
using test::rows;
using test::theatreCase;

struct TheatreProjectorTest : ::testing::Test {
  ReceivingDevice d;
  // Refers to d, so the device is declared first and outlives it.
  test::TheatreEvents ev{d};

  // The event with its payload changed: `changes` set over it, `erased` taken out.
  EventEnvelope edited(const EventEnvelope& e, const Json& changes, const std::vector<std::string>& erased = {}) {
    Json p = e.payload();
    // Changes are made before the erasures, so a key named in both ends up missing.
    for (const auto& [k, v] : changes.items()) p[k] = v;
    for (const auto& k : erased) p.erase(k);
    // Builds a new event instead of altering the old one. Characters 11 to 15 of the time are the
    // hour and minute, 08:00 in 2026-03-04T08:00:00.000Z, and the day is put back by the kit, so
    // this suits only events of that day.
    return ev.on(e.eventType(), e.aggregateId(), p, e.deviceTimeCorrected().substr(11, 5), Actor{e.actorUserId(), e.actorRole()});
  }
  // The same, unsigned: a value no signer takes (a fraction) reaches the
  // projector only this way.
  static EventEnvelope unsignedCopy(const EventEnvelope& e, const Json& changes) {
    // Only the named payload keys change; the rest of the envelope, the event id included, stays
    // that of the original.
    Json j = e.toJson();
    for (const auto& [k, v] : changes.items()) j["payload"][k] = v;
    return EventEnvelope::fromJson(j);
  }
};

TEST_F(TheatreProjectorTest, AnEventBeforeTheBookingLeavesAPlaceholderTheBookingFills) {
  struct Case {
    std::string label;
    EventEnvelope event;
    std::string status;  // of the placeholder
  };
  // A start, a cancellation and a note each set a status of their own. A checklist, a recovery
  // entry and a rescheduling say nothing about it, so the placeholder stays booked.
  const std::vector<Case> cases = {
      {"a checklist", ev.checklist("K-1", "09:00"), "booked"},
      {"a start", ev.started("K-1", "09:00", at("08:55")), "in_theatre"},
      {"a cancellation", ev.on("theatre.case_cancelled", "K-1", ev.cancellation("K-1", "Unwell", false), "09:00"),
       "cancelled"},
      {"an operation note", ev.noted("K-1", "11:00"), "done"},
      {"a recovery entry", ev.recovery("K-1", "11:10", std::nullopt), "booked"},
      {"a rescheduling", ev.rescheduled("K-1", "TH-2", "2026-03-06T09:00:00.000Z", "07:00"), "booked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A device for each case, so that K-1 starts without a row every time.
    ReceivingDevice device;
    device.receive({c.event, c.event});  // twice over: the same as once
    for (const std::string& table : test::kTheatreTables) {
      // One event may write a case and a record beside it, but no table may hold two rows after
      // the repeat.
      EXPECT_LE(device.engine.scalar("SELECT COUNT(*) FROM " + table), 1) << table;
    }
    TheatreCase placeholder = theatreCase(device);
    EXPECT_TRUE(placeholder.placeholder());
    EXPECT_EQ(placeholder.status, c.status);
    // What only a booking can tell is filled with neutral values, here an empty patient and an
    // empty list of consents.
    EXPECT_EQ(std::tie(placeholder.patientId, placeholder.side, placeholder.urgency, placeholder.anaesthesiaPlanned,
                       placeholder.consentsRequired, placeholder.chargeCancelled),
              std::make_tuple("", "not_applicable", "elective", "none", "[]", false));

    // The booking fills the row, adds its move and keeps what came before.
    const EventEnvelope booking = ev.booked("K-1", "TH-1", "08:00");
    // The booking arrives last though it was recorded at 08:00, before most of the events it
    // follows.
    device.receive({booking});
    const TheatreCase k = theatreCase(device);
    EXPECT_EQ(std::tie(k.patientId, k.procedureName, k.side, k.consentsRequired, k.bookedAt, k.bookedBy),
              std::make_tuple("P-1", "Hernia repair", "left", R"(["surgery","anaesthesia"])", at("08:00"), "U-CLERK"));
    // The booking must not set the status back to booked when a later step has already been
    // received.
    EXPECT_EQ(k.status, c.status);
    // A rescheduling earlier than the booking leaves the case where the booking put it.
    EXPECT_EQ(std::tie(k.theatreId, k.scheduledFor), std::make_tuple("TH-1", "2026-03-05T09:00:00.000Z"));
    // Times set by a start or a cancellation are not the booking's to change, so they match the
    // placeholder's.
    EXPECT_EQ(k.startedAt, placeholder.startedAt);
    EXPECT_EQ(k.cancelledAt, placeholder.cancelledAt);
  }
}

TEST_F(TheatreProjectorTest, EachRecordTakesItsFallbacks) {
  const EventEnvelope booking = ev.booked("K-1", "TH-1", "08:00");
  const std::string t = at("10:00");
  // No id, no stage and a list where a map of items belongs, each of which needs a fallback.
  const EventEnvelope checklist =
      ev.on("theatre.checklist_recorded", "K-1", {{"case_id", "K-1"}, {"items", Json::array()}}, "10:00");
  const EventEnvelope anaesthesia =
      ev.on("theatre.anaesthesia_recorded", "K-1", {{"agents", "propofol"}, {"technique", ""}}, "10:00");
  // Text in place of the list of consents gives an empty list, an empty side gives not_applicable
  // and a visit id that is a number gives none. With booked_by erased, the actor of the event
  // counts as the one who booked.
  d.receive({edited(booking, {{"consents_required", "surgery"}, {"side", ""}, {"visit_id", 7}},
                    {"booked_by", "charge_id", "note"}),
             checklist, anaesthesia,
             ev.on("theatre.operation_noted", "K-1", {{"case_id", "K-1"}, {"surgeon_id", "U-OTHER"}}, "10:00"),
             ev.on("theatre.consumables_used", "K-1", {{"case_id", "K-1"}, {"lines", {{"batch_id", "B-1"}}}}, "10:00"),
             ev.on("theatre.supplies_moved", "ST-TH1", {{"lines", Json::array({{{"quantity", 3}}})}}, "10:00"),
             ev.paid("RC-DEP", Json::array({{{"amount_kobo", 1000}}, "not a map", {{"charge_id", "CH-2"}}}), "10:00")});

  const TheatreCase k = theatreCase(d);
  EXPECT_EQ(std::tie(k.consentsRequired, k.side, k.visitId, k.bookedBy, k.chargeId, k.note),
            std::make_tuple("[]", "not_applicable", std::optional<std::string>(), "U-SURG",
                            std::optional<std::string>(), std::optional<std::string>()));
  EXPECT_EQ(k.status, "done");  // a note, though never started

  const auto checklists = rows<TheatreChecklist>(d);
  ASSERT_EQ(checklists.size(), 1u);
  // A missing stage is read as pre_op, and items that are no map are kept as an empty one.
  EXPECT_EQ(std::tie(checklists[0].stage, checklists[0].items, checklists[0].recordedBy, checklists[0].recordedAt),
            std::make_tuple("pre_op", "{}", "U-SURG", t));
  // Without an id of its own the checklist takes the event's, which stays the same however often
  // the event is received.
  EXPECT_EQ(checklists[0].checklistId, checklist.eventId());

  // Keyed by the event, in the case the aggregate names, by the actor, ASA grade 1.
  const auto records = rows<AnaesthesiaRecord>(d);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].recordId, anaesthesia.eventId());
  // Agents given as plain text become an empty list and an empty technique becomes none.
  EXPECT_EQ(std::tie(records[0].caseId, records[0].anaesthetistId, records[0].asaGrade, records[0].technique,
                     records[0].agents, records[0].vitals, records[0].airway),
            std::make_tuple("K-1", "U-SURG", 1, "none", "[]", "[]", std::optional<std::string>()));

  const auto notes = rows<OperationNote>(d);
  ASSERT_EQ(notes.size(), 1u);
  // The surgeon named in the payload and the person who wrote the note are kept apart; only the
  // writer comes from the actor. The end falls back to the time of record and the blood loss to 0.
  EXPECT_EQ(std::tie(notes[0].surgeonId, notes[0].writtenBy, notes[0].bloodLossMl, notes[0].endedAt,
                     notes[0].writtenAt, notes[0].anaesthesiaGiven, notes[0].assistants),
            std::make_tuple("U-OTHER", "U-SURG", 0, t, t, "none", "[]"));

  const auto used = rows<TheatreConsumable>(d);
  ASSERT_EQ(used.size(), 1u);
  // The lines were given as a single map, not a list, so none are kept, but the record itself
  // still stands.
  EXPECT_EQ(std::tie(used[0].lines, used[0].patientId, used[0].storeId), std::make_tuple("[]", "", ""));

  // A movement without its transfer names the store it touched; stock without a direction enters.
  const auto supplies = rows<TheatreSupply>(d);
  ASSERT_EQ(supplies.size(), 1u);
  // The aggregate's id stands in for the missing transfer only. The store stays empty, though the
  // same id would name it.
  EXPECT_EQ(std::tie(supplies[0].transferId, supplies[0].direction, supplies[0].storeId, supplies[0].lines),
            std::make_tuple("ST-TH1", "in", "", R"([{"quantity":3}])"));

  // One row per allocation that is a map; one naming no charge is the empty charge's.
  EXPECT_EQ(rows<TheatrePayment>(d),
            (std::vector<TheatrePayment>{{"RC-DEP", "", 1000, "MVH-R-RC-DEP", t}, {"RC-DEP", "CH-2", 0, "MVH-R-RC-DEP", t}}));
}

TEST_F(TheatreProjectorTest, NoticesOfPaymentsAndTheirVoids) {
  const EventEnvelope twoCharges =
      ev.paid("RC-1", Json::array({{{"charge_id", "CH-PKG"}, {"amount_kobo", 300000}},
                                   {{"charge_id", "CH-EXTRA"}, {"amount_kobo", 4500}}}), "10:00");
  // Copied from the first notice and then changed, so the two differ only in receipt, number and
  // allocations.
  Json deposit = twoCharges.payload();
  deposit["receipt_id"] = "DRAW-1";
  // An explicit null must be kept as no number, not as empty text.
  deposit["receipt_number"] = nullptr;
  deposit["allocations"] = Json::array({{{"charge_id", "CH-PKG"}, {"amount_kobo", 5000}}});
  const EventEnvelope fromDeposit = ev.on("theatre.payment_recorded", "DRAW-1", deposit, "10:05");
  // The first notice is sent twice and must still leave one row for each of its two charges.
  d.receive({twoCharges, twoCharges, fromDeposit, ev.reversed("RC-1", "Wrong patient", "11:00")});
  // The void takes no payment away: all three rows stay and the reversal is a row of its own, so
  // whoever adds up payments has to look at both tables. The rows sort by receipt and then by
  // charge.
  EXPECT_EQ(rows<TheatrePayment>(d),
            (std::vector<TheatrePayment>{{"DRAW-1", "CH-PKG", 5000, std::nullopt, at("10:05")},
                                         {"RC-1", "CH-EXTRA", 4500, "MVH-R-RC-1", at("10:00")},
                                         {"RC-1", "CH-PKG", 300000, "MVH-R-RC-1", at("10:00")}}));
  const auto reversals = rows<TheatrePaymentReversal>(d);
  ASSERT_EQ(reversals.size(), 1u);
  EXPECT_EQ(std::tie(reversals[0].receiptId, reversals[0].reason, reversals[0].reversedAt),
            std::make_tuple("RC-1", "Wrong patient", at("11:00")));
}

// Where a number, an amount or a stock quantity is read, a value of another
// kind is broken data: the event is refused, and through the store the rest
// of its batch is applied.
TEST_F(TheatreProjectorTest, NumbersOfTheWrongKindAreRefused) {
  // Three well-formed originals, altered one value at a time below, so a refusal can be laid to
  // that value.
  const EventEnvelope note = ev.noted("K-1", "11:00");
  const EventEnvelope payment = ev.paid("RC-1", Json::array({{{"charge_id", "CH-PKG"}, {"amount_kobo", 1}}}), "10:00");
  const EventEnvelope supply = ev.on("theatre.supplies_moved", "ST-TH1",
                                     {{"store_id", "ST-TH1"}, {"lines", Json::array({{{"quantity", 1}}})}}, "10:00");
  auto allocation = [&](Json kobo) {
    return unsignedCopy(payment, {{"allocations", Json::array({{{"charge_id", "CH-PKG"}, {"amount_kobo", kobo}}})}});
  };
  auto line = [&](Json quantity) {
    return unsignedCopy(supply, {{"lines", Json::array({{{"batch_id", "B-1"}, {"quantity", quantity}}})}});
  };
  struct Case {
    std::string label;
    EventEnvelope event;
    std::optional<std::int64_t> bloodLoss;  // of the note left; none: refused or no note
    bool refused = false;
  };
  // The bounds themselves are accepted and one more is refused. 2^63 is one past the largest
  // signed 64-bit number, so reading it as one would wrap round to a negative amount.
  const std::vector<Case> cases = {
      {"a whole number as a fraction", unsignedCopy(note, {{"blood_loss_ml", 5000.0}}), 5000},
      {"a fraction is cut", unsignedCopy(note, {{"blood_loss_ml", 250.7}}), 250},
      {"a number as text", unsignedCopy(note, {{"blood_loss_ml", "3"}}), std::nullopt, true},
      {"a list for a number", unsignedCopy(note, {{"blood_loss_ml", Json::array({3})}}), std::nullopt, true},
      {"2^63", unsignedCopy(note, {{"blood_loss_ml", std::uint64_t{9223372036854775808ULL}}}), std::nullopt, true},
      {"an ASA grade as text",
       ev.on("theatre.anaesthesia_recorded", "K-1", {{"asa_grade", "2"}}, "10:00"), std::nullopt, true},
      {"an amount at the bound", allocation(kMaxAmountKobo), std::nullopt},
      {"an amount past the bound", allocation(kMaxAmountKobo + 1), std::nullopt, true},
      {"allocations that are no list", unsignedCopy(payment, {{"allocations", "CH-PKG"}}), std::nullopt, true},
      {"a quantity at the bound", line(kMaxUnits), std::nullopt},
      {"a quantity past the bound", line(kMaxUnits + 1), std::nullopt, true},
      {"a quantity as text", line("4"), std::nullopt, true},
      {"a used line past the bound",
       ev.on("theatre.consumables_used", "K-1", {{"lines", Json::array({{{"quantity", kMaxUnits + 1}}})}}, "10:00"),
       std::nullopt, true},
  };
  // Applied by hand instead of through the store, since some of these values cannot be signed; the
  // device only lends its database.
  TheatreProjector projector;
  ReceivingDevice device;
  EngineDatabase& db = *device.engine.db;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.refused) {
      // The refusal has to come out of the transaction as an exception, so that nothing the
      // projector wrote before it is committed.
      EXPECT_ANY_THROW(db.transaction([&] { projector.apply(db, c.event); }));
      continue;
    }
    db.transaction([&] { projector.apply(db, c.event); });
    if (c.bloodLoss) {
      // The note keeps one id through all these cases, so the second accepted value replaces the
      // first and the only row reads 5000, then 250.
      EXPECT_EQ(rows<OperationNote>(device).at(0).bloodLossMl, *c.bloodLoss);
    }
  }

  // Text and whole numbers can be signed, unlike a fraction, so these are proper events fit for
  // the store.
  const EventEnvelope asText = edited(note, {{"blood_loss_ml", "3"}});
  const EventEnvelope pastBound = edited(supply, {{"lines", Json::array({{{"quantity", kMaxUnits + 1}}})}});
  const EventEnvelope good = ev.started("K-2", "09:00", std::nullopt);
  // The good event stands between the two bad ones, which shows that the batch goes on after a
  // refusal.
  const ReceiveOutcome outcome = d.engine.store->receive({asText, good, pastBound}, false, "cloud");
  ASSERT_EQ(outcome.refusals.size(), 2u);
  for (const auto& r : outcome.refusals) EXPECT_EQ(r.projector, "theatre");
  EXPECT_EQ(theatreCase(d, "K-2").status, "in_theatre");
  // Neither refused event leaves a row behind.
  EXPECT_TRUE(rows<OperationNote>(d).empty());
  EXPECT_TRUE(rows<TheatreSupply>(d).empty());
}

// Times in payloads are kept as this system writes them, so that they order
// as text on every device; what is no such time takes the fallback.
TEST_F(TheatreProjectorTest, PayloadTimesAreKeptOnlyAsTimes) {
  using Read = std::function<std::optional<std::string>(ReceivingDevice&, const std::string&)>;
  struct Key {
    std::string type, key;
    Read read;
    std::optional<std::string> fallback;  // T is the event's time of record
  };
  const std::string t = at("10:00");
  // The fallback depends on what the time means. A scheduled time becomes empty, since no other
  // time can stand for it; a start, an end or an arrival takes the time of record; a leaving time
  // stays unset.
  const std::vector<Key> keys = {
      {"theatre.case_booked", "scheduled_for",
       [](ReceivingDevice& on, const std::string& c) { return theatreCase(on, c).scheduledFor; }, ""},
      {"theatre.case_rescheduled", "scheduled_for",
       [](ReceivingDevice& on, const std::string& c) {
         // Read from the move and not from the case, because the move is the row this event adds.
         return rows<TheatreCaseMove>(on, "case_id = '" + c + "'").at(0).scheduledFor;
       },
       ""},
      {"theatre.case_started", "started_at",
       [](ReceivingDevice& on, const std::string& c) { return theatreCase(on, c).startedAt; }, t},
      {"theatre.operation_noted", "ended_at",
       [](ReceivingDevice& on, const std::string& c) {
         return rows<OperationNote>(on, "case_id = '" + c + "'").at(0).endedAt;
       },
       t},
      {"theatre.recovery_recorded", "arrived_at",
       [](ReceivingDevice& on, const std::string& c) {
         return rows<TheatreRecovery>(on, "case_id = '" + c + "'").at(0).arrivedAt;
       },
       t},
      {"theatre.recovery_recorded", "left_at",
       [](ReceivingDevice& on, const std::string& c) {
         return rows<TheatreRecovery>(on, "case_id = '" + c + "'").at(0).leftAt;
       },
       std::nullopt},
  };
  struct Value {
    Json given;
    std::optional<std::string> kept;  // none: the fallback
  };
  // The third value loses its hour of offset and the digits after the milliseconds, so
  // 10:05:00.123456+01:00 is kept as 09:05:00.123Z. 30 February has the right form but is no day,
  // and a plain number is not read as a time at all.
  const std::vector<Value> values = {
      {"2026-03-05T09:05:00Z", "2026-03-05T09:05:00.000Z"},
      {"2026-03-05T09:05:00.000Z", "2026-03-05T09:05:00.000Z"},
      {"2026-03-05T10:05:00.123456+01:00", "2026-03-05T09:05:00.123Z"},
      {"tomorrow", std::nullopt},
      {"2026-03-05T09:05:00", std::nullopt},  // no zone: each device would read its own
      {"2026-03-05", std::nullopt},
      {"2026-02-30T09:05:00Z", std::nullopt},
      {"+10000-01-01T00:00:00Z", std::nullopt},  // past what a time is written as
      {"", std::nullopt},
      {1772700000, std::nullopt},
  };
  for (const Key& k : keys) {
    ReceivingDevice device;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Value& v = values[i];
      SCOPED_TRACE(k.key + " of " + k.type + " = " + v.given.dump());
      // Each value has a case of its own, K-0 to K-9, so no result hides another.
      const std::string c = "K-" + std::to_string(i);
      // The payload holds only the case and the time under test, so everything else the projector
      // reads is missing and must not cause a refusal.
      device.receive({ev.on(k.type, c, {{"case_id", c}, {k.key, v.given}}, "10:00")});
      // An unset fallback is compared as unset, so a leaving time kept as empty text would fail
      // here.
      EXPECT_EQ(k.read(device, c), v.kept ? v.kept : k.fallback);
    }
  }
}

TEST_F(TheatreProjectorTest, ServerTimesMoveTimesOfRecord) {
  // One minute apart, so a time taken from the wrong event would show. The start gives no time of
  // its own, while the recovery entry does.
  const std::vector<EventEnvelope> events = {
      ev.booked("K-1", "TH-1", "08:00"), ev.checklist("K-1", "08:01"), ev.started("K-1", "08:02", std::nullopt),
      ev.on("theatre.case_cancelled", "K-1", ev.cancellation("K-1", "Unwell", false), "08:03"),
      ev.recovery("K-1", "08:04", std::nullopt), ev.reversed("RC-1", "Void", "08:05")};
  d.receive(events);
  // The same events once more, with their server times an hour later.
  const std::vector<EventEnvelope> later = ReceivingDevice::stampedLater(events, std::chrono::hours(1));
  d.receive(later);
  ReceivingDevice fresh;
  fresh.receive(later);
  // A device that held the earlier times must end up just like one that saw only the later ones.
  EXPECT_EQ(d.dump(test::kTheatreTables), fresh.dump(test::kTheatreTables));
  const TheatreCase k = theatreCase(d);
  // Each time has moved by the hour: the start recorded at 08:02 now reads 09:02.
  EXPECT_EQ(std::tie(k.bookedAt, k.startedAt, k.cancelledAt),
            std::make_tuple(at("09:00"), std::optional<std::string>(at("09:02")),
                            std::optional<std::string>(at("09:03"))));
  const auto moves = rows<TheatreCaseMove>(d);
  // The booking received again updates its move instead of adding a second one.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].at, at("09:00"));
  EXPECT_EQ(rows<TheatreRecovery>(d)[0].arrivedAt, at("11:05"));  // its own time
}

}  // namespace
}  // namespace morvanta
