/*
 * Feeds ward events (admissions, moves, discharges, clearances, charges, nursing entries) to
 * in-memory-style devices and checks the rows they leave. Events builds envelopes with fixed ids
 * on a single day, a ReceivingDevice takes them in, and rows() and admission() read the stored
 * tables back. The central demand is that the end state depends on which events arrived and not on
 * their order, on repeats or on a time that changes later, so several tests dump whole tables from
 * two devices or two runs and compare them. The rest pin down what a lone event, an odd payload
 * value or a refused event leaves behind.
 */
#include "wards/ward_projector.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/money.h"
#include "receiving_device.h"
#include "wards/ward_rows.h"

namespace morvanta {
namespace {

using test::ReceivingDevice;

// The tables whose dumps are compared between devices and orders. A table missing from this list
// could differ from run to run without failing those comparisons.
const std::vector<std::string> kWardTables = {"admissions",    "admission_moves", "bed_nights",  "admission_deposits",
                                              "nursing_notes", "fluid_entries",   "dose_records", "diagnosis_codes",
                                              "unsettled_stays"};

// Turns "08:00" into "2026-03-04T08:00:00.000Z". With one date and one fixed-width format, these
// strings sort in time order.
std::string at(const std::string& clock) { return "2026-03-04T" + clock + ":00.000Z"; }

const Actor kNurse{"U-NUR", "nurse"};

// The wards' events as another device writes them.
struct Events {
  // Held by reference, so the device has to outlive the builder. It is used to make the events,
  // while many tests apply them to other devices.
  ReceivingDevice& d;

  // The clock given here is the event's own time. Times inside the payload, such as admitted_at,
  // are separate, and several tests rely on the two being different.
  EventEnvelope on(const std::string& type, const std::string& aggregateId, Json payload, const std::string& clock,
                   const Actor& actor = kNurse) {
    return d.event(type, aggregateId, std::move(payload), at(clock), actor);
  }
  // The bed follows from the ward, so "W-1" gives "B-W-1" and a check on the bed also shows which
  // event placed the patient. The deposit of 5000000 is what the payload tests expect whenever
  // they alter some other key.
  EventEnvelope admitted(const std::string& a, const std::string& ward, const std::string& clock) {
    return on("admission.admitted", a,
              {{"admission_id", a}, {"admission_number", "MVH-ADM-1"}, {"visit_id", "V-IN"}, {"patient_id", "P-1"},
               {"ward_id", ward}, {"bed_id", "B-" + ward}, {"order_id", "O-1"}, {"reason", "Pneumonia"},
               {"attending_clinician_id", "U-DOC"}, {"tariff_schedule_id", nullptr}, {"hmo_scheme_id", nullptr},
               {"covered", false}, {"deposit_kobo", 5000000}, {"deposit_id", "DEP-1"},
               {"deposit_override_reason", nullptr}, {"admitted_at", at(clock)}, {"admitted_by", "U-NUR"}},
              clock);
  }
  // Takes two times: when the move happened, which goes into the payload, and when the event was
  // written. A move entered late has a clock after its happened time.
  EventEnvelope transferred(const std::string& a, const std::string& ward, const std::string& happened,
                            const std::string& clock) {
    return on("admission.transferred", a,
              {{"admission_id", a}, {"from_ward_id", "W-1"}, {"from_bed_id", "B-W-1"}, {"to_ward_id", ward},
               {"to_bed_id", "B-" + ward}, {"reason", "Nearer the nurses' station"}, {"transferred_at", at(happened)},
               {"transferred_by", "U-NUR"}},
              clock);
  }
  // As with a transfer, the discharge can be written later than it happened. The default summary
  // has an empty diagnoses list, so only a test that passes its own summary supplies diagnosis
  // codes.
  EventEnvelope discharged(const std::string& a, const std::string& outcome, const std::string& happened,
                           const std::string& clock, Json summary = {{"diagnoses", Json::array()}}) {
    return on("admission.discharged", a,
              {{"admission_id", a}, {"visit_id", "V-IN"}, {"patient_id", "P-1"}, {"outcome", outcome},
               {"discharged_at", at(happened)}, {"summary", std::move(summary)}, {"discharged_by", "U-DOC"}},
              clock);
  }
  // The balance is taken as Json so that a test can pass a negative amount or one past the money
  // bound as easily as zero.
  EventEnvelope cleared(const std::string& a, Json balance, const std::string& clock,
                        const std::string& by = "U-CASH") {
    return on("admission.cleared", a,
              {{"admission_id", a}, {"patient_id", "P-1"}, {"balance_kobo", std::move(balance)},
               {"balance_override_reason", nullptr}, {"cleared_by", by}},
              clock);
  }
  // The night is fixed, so two calls with different charge ids charge the same night twice. That
  // is how the tests build a stay that has been charged too often.
  EventEnvelope bedNight(const std::string& a, const std::string& charge, const std::string& clock) {
    return on("admission.bed_night_charged", a,
              {{"admission_id", a}, {"patient_id", "P-1"}, {"night", "2026-03-04"}, {"kind", "midnight"},
               {"ward_id", "W-1"}, {"bed_id", "B-W-1"}, {"charge_id", charge}, {"service_id", "S-BED"},
               {"price_kobo", 500000}, {"hub_epoch", 3}},
              clock);
  }
  // The event's aggregate is the deposit itself and not an admission; the payload names no
  // admission at all.
  EventEnvelope deposit(const std::string& id, const std::string& clock) {
    return on("admission.deposit_paid", id,
              {{"deposit_id", id}, {"patient_id", "P-1"}, {"ward_id", "W-1"}, {"amount_kobo", 5000000},
               {"receipt_id", "RC-1"}, {"receipt_number", "MVH-R-9"}, {"taken_by", "U-CASH"}},
              clock);
  }
  EventEnvelope note(const std::string& a, const std::string& clock) {
    return on("nursing.note_written", a,
              {{"note_id", "N-1"}, {"admission_id", a}, {"patient_id", "P-1"}, {"kind", "handover"},
               {"shift", "night"}, {"text", "Settled, slept well"}, {"written_by", "U-NUR"}},
              clock);
  }
  EventEnvelope fluid(const std::string& a, const std::string& clock) {
    return on("nursing.fluid_recorded", a,
              {{"entry_id", "F-1"}, {"admission_id", a}, {"patient_id", "P-1"}, {"direction", "intake"},
               {"route", "iv"}, {"volume_ml", 500}, {"fluid", "Normal saline"}, {"recorded_at", at(clock)},
               {"recorded_by", "U-NUR"}},
              clock);
  }
  // A dose that was refused: the event type is still nursing.dose_given, and given is false with a
  // reason. It has no due time.
  EventEnvelope dose(const std::string& a, const std::string& clock) {
    return on("nursing.dose_given", a,
              {{"administration_id", "DG-1"}, {"admission_id", a}, {"patient_id", "P-1"},
               {"prescription_id", "RX-1"}, {"due_at", nullptr}, {"given", false}, {"at", at(clock)},
               {"dose", "1 g"}, {"reason_not_given", "refused"}, {"note", nullptr}, {"given_by", "U-NUR"}},
              clock);
  }
};

// Reads a whole table by default, since the condition "1" is true for every row. The condition is
// pasted into the SQL as it stands, and ordering by the first column keeps indexes such as [0]
// repeatable.
template <typename Row>
std::vector<Row> rows(ReceivingDevice& on, const std::string& where = "1") {
  Statement s = on.engine.db->prepare(Row::table().select() + " WHERE " + where + " ORDER BY 1");
  std::vector<Row> out;
  while (s.step()) out.push_back(Row::table().read(s));
  return out;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. When no row is
// found it returns an empty Admission, so front() is not called on an empty vector and the
// caller's checks fail with readable values.
Admission admission(ReceivingDevice& on, const std::string& id = "A-1") {
  auto all = rows<Admission>(on, "admission_id = '" + id + "'");
  EXPECT_EQ(all.size(), 1u) << id;
  return all.empty() ? Admission{} : all.front();
}

struct WardProjectorTest : ::testing::Test {
  ReceivingDevice d;
  // Declared after d because it binds a reference to it, and members are constructed in the order
  // they are declared.
  Events ev{d};
};

// Each set of events is replayed in every order on its own device, and the check then states what
// that common end must be. Agreement alone would not be enough, since all orders could agree on a
// wrong result.
TEST_F(WardProjectorTest, DevicesEndTheSameWhateverCameFirst) {
  struct Set {
    std::string label;
    std::vector<EventEnvelope> events;
    std::function<void(ReceivingDevice&)> check;
  };
  // These are named outside the set because the check needs their event ids to work out which
  // clearance stands.
  const EventEnvelope clearedFirst = ev.cleared("A-1", 0, "19:00");
  const EventEnvelope clearedAgain = ev.cleared("A-1", 120000, "19:30", "U-CASH2");
  // The move is written a minute after the admission but happened at the same 08:00, so the time
  // of the move cannot decide between the two wards.
  const EventEnvelope sameTimeA = ev.admitted("A-2", "W-1", "08:00");
  const EventEnvelope sameTimeB = ev.transferred("A-2", "W-2", "08:00", "08:01");

  const std::vector<Set> sets = {
      {"a whole stay",
       {ev.admitted("A-1", "W-1", "08:00"), ev.transferred("A-1", "W-2", "07:00", "08:30"),
        ev.transferred("A-1", "W-3", "12:00", "12:00"), ev.discharged("A-1", "home", "18:00", "18:00"),
        ev.discharged("A-1", "referred", "17:00", "18:05",
                      {{"diagnoses", Json::array({{{"icd10_code", "J18.9"}, {"term", "Pneumonia"}}})},
                       {"treatment", "IV antibiotics"}, {"condition", nullptr}}),
        clearedFirst, clearedAgain, ev.bedNight("A-1", "CH-1", "23:30"), ev.bedNight("A-1", "CH-2", "23:31"),
        ev.deposit("DEP-1", "07:30"), ev.note("A-1", "09:00"), ev.fluid("A-1", "10:00"), ev.dose("A-1", "11:00")},
       [&](ReceivingDevice& on) {
         // Places are ordered by when they took effect: W-2 at 07:00, W-1 on admission at 08:00,
         // W-3 at 12:00. The latest gives W-3, and the W-2 move loses although it was written at
         // 08:30, after the admission.
         const Admission a = admission(on);
         EXPECT_EQ(std::tie(a.wardId, a.bedId, a.status, a.admittedAt), std::make_tuple("W-3", "B-W-3", "cleared", at("08:00")));
         // The earliest discharge by its own time stands: 17:00 beats 18:00 even though it was
         // written at 18:05.
         EXPECT_EQ(std::tie(a.outcome, a.dischargedAt),
                   std::make_tuple(std::optional<std::string>("referred"), std::optional<std::string>(at("17:00"))));
         // Compared as exact text, so the summary has to keep its key order and its null condition
         // as they were sent.
         EXPECT_EQ(a.summary, R"({"diagnoses":[{"icd10_code":"J18.9","term":"Pneumonia"}],"treatment":"IV antibiotics","condition":null})");
         // Of two clearances the one with the smaller event id stands, and its time and balance
         // come with it. The next check expects 19:00 and 0, the values of clearedFirst, and not a
         // mixture of the two.
         EXPECT_EQ(a.clearedEventId, std::min(clearedFirst.eventId(), clearedAgain.eventId()));
         EXPECT_EQ(std::tie(a.clearedAt, a.balanceKobo), std::make_tuple(std::optional<std::string>(at("19:00")),
                                                                          std::optional<std::int64_t>(0)));
         // Both charges are for one night, yet each keeps its own row because their charge ids
         // differ.
         EXPECT_EQ(rows<BedNight>(on).size(), 2u);
         EXPECT_EQ(rows<Admission>(on).size(), 1u);
         // The standing discharge's summary gives the codes, at its time.
         const std::vector<DiagnosisCode> codes = dischargeDiagnosisCodes(*on.engine.db, {"J18"});
         // Stops here when no code was found, because the next line indexes codes[0].
         ASSERT_EQ(codes.size(), 1u);
         EXPECT_EQ(std::tie(codes[0].sourceId, codes[0].patientId, codes[0].code, codes[0].term, codes[0].at),
                   std::make_tuple("A-1", a.patientId, "J18.9", "Pneumonia", at("17:00")));
       }},
      {"a move at the same time as the admission",
       {sameTimeA, sameTimeB},
       [&](ReceivingDevice& on) {
         // On equal times the larger event id is treated as the later move, which gives every
         // device the same tie-break whatever arrived first.
         const std::string ward = sameTimeA.eventId() > sameTimeB.eventId() ? "W-1" : "W-2";
         EXPECT_EQ(admission(on, "A-2").wardId, ward);
       }},
      {"a transfer and a clearance before the admission and the discharge",
       {ev.transferred("A-3", "W-2", "09:00", "09:00"), ev.cleared("A-3", 0, "19:00"),
        ev.discharged("A-3", "died", "18:00", "18:00"), ev.admitted("A-3", "W-1", "08:00")},
       [](ReceivingDevice& on) {
         // The admission is listed last here, but it must not reopen the stay or take the ward
         // back: its 08:00 is before the move at 09:00, and the clearance still sets the status.
         const Admission a = admission(on, "A-3");
         EXPECT_EQ(std::tie(a.status, a.wardId, a.visitId), std::make_tuple("cleared", "W-2", "V-IN"));
       }},
      // A day's stay owes one night: charged once it is settled, charged
      // twice it is the hub's to look at again.
      {"a stay charged its one night, and one charged it twice",
       {ev.admitted("A-4", "W-1", "08:00"), ev.discharged("A-4", "home", "18:00", "18:00"),
        ev.bedNight("A-4", "CH-4", "18:05"), ev.admitted("A-5", "W-1", "08:00"),
        ev.discharged("A-5", "home", "18:00", "18:00"), ev.bedNight("A-5", "CH-5", "18:05"),
        ev.bedNight("A-5", "CH-6", "18:06")},
       [](ReceivingDevice& on) {
         // Joins the columns into one text: A-5 has 2 nights charged, the first on 2026-03-04, and
         // consecutive is 0 because both charges fall on the same night. The second step must find
         // nothing, which shows that A-4, charged once, is not listed.
         Statement s = on.engine.db->prepare(
             "SELECT admission_id || ' ' || nights || ' ' || first_night || ' ' || consecutive FROM unsettled_stays");
         ASSERT_TRUE(s.step());
         EXPECT_EQ(s.text(0), "A-5 2 2026-03-04 0");
         EXPECT_FALSE(s.step());
       }},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.label);
    ReceivingDevice device;
    test::expectSameInEveryOrder(device.replay({"wards"}), s.events, kWardTables);
    // Skips the set's own check once something has failed, since it would only add noise. Failures
    // from earlier sets count too, so a failed check also ends the test at the next set.
    if (HasFailure()) return;
    s.check(device);
    // The stays kept event by event are those the stored rows give.
    const std::string kept = device.dump({"unsettled_stays"});
    // Works the table out again from the stored rows. Comparing it with the dump taken just before
    // catches any drift in the event-by-event upkeep.
    keepUnsettledStays(*device.engine.db);
    EXPECT_EQ(device.dump({"unsettled_stays"}), kept);
  }
}

TEST_F(WardProjectorTest, EachFirstEventLeavesWhatItKnows) {
  struct Case {
    std::string label;
    EventEnvelope event;
    // The admission row it leaves: none when it makes none.
    std::optional<std::tuple<std::string, std::string, std::string, std::string>> row;  // status, ward, visit, patient
  };
  // Edited as JSON because the builder fixes the visit id. The different visit shows later that
  // the admission's V-IN replaces it, and the missing summary tests the fallback.
  Json otherVisit = ev.discharged("A-1", "home", "18:00", "18:00").toJson();
  otherVisit["payload"]["visit_id"] = "V-OTHER";
  otherVisit["payload"].erase("summary");
  const std::vector<Case> cases = {
      {"a transfer", ev.transferred("A-1", "W-2", "09:00", "09:00"), {{"open", "W-2", "", ""}}},
      {"a discharge", ReceivingDevice::stamped(EventEnvelope::fromJson(otherVisit), at("18:00")),
       {{"discharged", "", "V-OTHER", "P-1"}}},
      {"a clearance", ev.cleared("A-1", 0, "19:00"), {{"cleared", "", "", ""}}},
      {"a bed night", ev.bedNight("A-1", "CH-1", "23:00"), {{"open", "", "", ""}}},
      {"a note", ev.note("A-1", "09:00"), std::nullopt},
      {"a fluid entry", ev.fluid("A-1", "09:00"), std::nullopt},
      {"a dose", ev.dose("A-1", "09:00"), std::nullopt},
      {"a deposit", ev.deposit("DEP-1", "09:00"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReceivingDevice device;
    device.receive({c.event, c.event});  // twice over: the same as once
    const auto all = rows<Admission>(device);
    // Notes, fluid entries, doses and deposits must not create an admission row, so there is
    // nothing to fill in and the case ends here.
    if (!c.row) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::make_tuple(all[0].status, all[0].wardId, all[0].visitId, all[0].patientId), *c.row);
    // The row counts as a placeholder while only other events have touched it, even when its
    // status is already discharged or cleared.
    EXPECT_TRUE(all[0].placeholder());
    // The admission fills the row in, its visit and patient over the discharge's.
    device.receive({ev.admitted("A-1", "W-1", "08:00")});
    const Admission a = admission(device);
    EXPECT_EQ(std::tie(a.visitId, a.patientId, a.admissionNumber), std::make_tuple("V-IN", "P-1", "MVH-ADM-1"));
    // Only this case sent a discharge, and it had no summary, so the column must hold an empty
    // JSON object.
    if (c.label == "a discharge") {
      EXPECT_EQ(a.summary, "{}");
    }
  }

  // A deposit without its own id goes by the event's aggregate.
  Json bare = ev.deposit("DEP-2", "09:00").toJson();
  // With both keys gone the id falls back to the aggregate's DEP-2 and the ward reads as absent.
  // The payload carries no time either, so takenAt is the event's 09:00.
  bare["payload"].erase("deposit_id");
  bare["payload"].erase("ward_id");
  d.receive({EventEnvelope::fromJson(bare)});
  const auto deposits = rows<AdmissionDeposit>(d);
  ASSERT_EQ(deposits.size(), 1u);
  EXPECT_EQ(std::tie(deposits[0].depositId, deposits[0].wardId, deposits[0].takenAt),
            std::make_tuple("DEP-2", std::optional<std::string>(), at("09:00")));
  const auto doses = rows<DoseRecord>(d);
  EXPECT_TRUE(doses.empty());
}

// Values no writer of ours makes but another device's event may hold.
TEST_F(WardProjectorTest, PayloadValuesOfTheWrongKindTakeTheirFallbacks) {
  struct Case {
    std::string label;
    std::string key;
    Json value;
    std::optional<std::int64_t> depositKobo;  // none: the event is refused
    bool covered = false;
  };
  // Unusable values and excessive ones are treated differently. Text, or 2^63, which does not fit
  // a signed 64-bit integer, falls back to 0; a readable amount one past kMaxAmountKobo makes the
  // whole event fail. The bound itself is still accepted.
  const std::vector<Case> cases = {
      {"a fraction is cut", "deposit_kobo", 2.9, 2},
      {"a number as text", "deposit_kobo", "3", 0},
      {"2^63", "deposit_kobo", std::uint64_t{9223372036854775808ULL}, 0},
      {"at the money bound", "deposit_kobo", kMaxAmountKobo, kMaxAmountKobo},
      {"past the money bound", "deposit_kobo", kMaxAmountKobo + 1, std::nullopt},
      {"a flag as a number", "covered", 1, 5000000, false},
      {"a flag as text", "covered", "true", 5000000, false},
      {"a flag", "covered", true, 5000000, true},
  };
  // Applied directly and not through the store, so that a refusal reaches the test as an
  // exception.
  WardProjector projector;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json j = ev.admitted("A-1", "W-1", "08:00").toJson();
    j["payload"][c.key] = c.value;
    j["payload"]["admission_number"] = 12;  // not a text: missing
    j["payload"]["order_id"] = "";          // empty: missing
    const EventEnvelope e = EventEnvelope::fromJson(j);
    if (!c.depositKobo) {
      EXPECT_ANY_THROW(d.engine.db->transaction([&] { projector.apply(*d.engine.db, e); }));
      continue;
    }
    d.engine.db->transaction([&] { projector.apply(*d.engine.db, e); });
    // All cases share the A-1 row in d, so each accepted event must replace the deposit and flag
    // left by the case before.
    const Admission a = admission(d);
    // A missing text reads as "" in admissionNumber but as no value in the optional orderId.
    EXPECT_EQ(std::tie(a.depositKobo, a.covered, a.admissionNumber, a.orderId),
              std::make_tuple(*c.depositKobo, c.covered, "", std::optional<std::string>()));
  }
  // Through the store, a refused event is named and the rest applied.
  const ReceiveOutcome outcome = d.engine.store->receive(
      {ev.cleared("A-9", kMaxAmountKobo + 1, "19:00"), ev.cleared("A-8", -5, "19:00")}, false, "cloud");
  ASSERT_EQ(outcome.refusals.size(), 1u);
  EXPECT_EQ(outcome.refusals[0].projector, "wards");
  // The refused clearance must not leave a placeholder admission behind.
  EXPECT_TRUE(rows<Admission>(d, "admission_id = 'A-9'").empty());
  // A balance below zero is kept as it is; only A-9's amount past the bound was refused.
  EXPECT_EQ(admission(d, "A-8").balanceKobo, -5);
}

TEST_F(WardProjectorTest, ServerTimesMoveTimesOfRecordOnly) {
  const std::vector<EventEnvelope> events = {
      ev.admitted("A-1", "W-1", "08:00"), ev.deposit("DEP-1", "08:01"),     ev.note("A-1", "08:02"),
      ev.bedNight("A-1", "CH-1", "08:03"), ev.discharged("A-1", "home", "08:04", "08:04"),
  };
  d.receive(events);
  // The same events again, each with its time of record one hour later. The fresh device sees only
  // these, so equal dumps show that nothing of the earlier times remains on d.
  const std::vector<EventEnvelope> later = ReceivingDevice::stampedLater(events, std::chrono::hours(1));
  d.receive(later);
  ReceivingDevice fresh;
  fresh.receive(later);
  EXPECT_EQ(d.dump(kWardTables), fresh.dump(kWardTables));
  const Admission a = admission(d);
  EXPECT_EQ(std::tie(a.admittedAt, a.dischargedAt),
            std::make_tuple(at("08:00"), std::optional<std::string>(at("08:04"))));  // their own times
  // The deposit, note and bed night carry no time of their own in the payload, so they follow the
  // time of record: 08:01 becomes 09:01, and the other two move likewise.
  EXPECT_EQ(rows<AdmissionDeposit>(d)[0].takenAt, at("09:01"));
  EXPECT_EQ(rows<NursingNote>(d)[0].writtenAt, at("09:02"));
  EXPECT_EQ(rows<BedNight>(d)[0].chargedAt, at("09:03"));
}

// The machine that clears a patient holds the clearance at its own time until
// the server's lands; then it reads as every other machine does.
TEST_F(WardProjectorTest, TheClearingMachineEndsAsAReceiver) {
  const EventEnvelope admittedEvent = ev.admitted("A-1", "W-1", "08:00");
  const EventEnvelope dischargedEvent = ev.discharged("A-1", "home", "18:00", "18:00");
  ReceivingDevice& clearing = d;
  clearing.receive({admittedEvent, dischargedEvent});
  // Set before the append, because the device's own clock gives the new event its 19:00.
  clearing.engine.clock.set(parseTime(at("19:00")));
  NewEvent clear;
  clear.eventType = "admission.cleared";
  clear.aggregateType = "admission";
  clear.aggregateId = "A-1";
  clear.payload = {{"admission_id", "A-1"}, {"patient_id", "P-1"}, {"balance_kobo", 0}, {"cleared_by", "U-CASH"}};
  // Written through append, as a machine records its own work, instead of being received. The
  // envelope is kept because its event id is needed for markSynced and its contents for the
  // receiver.
  const EventEnvelope own = clearing.engine.store->append({std::move(clear)}, Actor{"U-CASH", "cashier"}).front();
  EXPECT_EQ(admission(clearing).clearedAt, at("19:00"));

  // The cloud takes the push and answers with its time.
  clearing.engine.store->markSynced({{own.eventId(), at("19:02")}}, "cloud");
  // Marking the event as synced has to update the projected row as well: 19:00 becomes 19:02.
  EXPECT_EQ(admission(clearing).clearedAt, at("19:02"));

  // This device gets the clearance with the 19:02 time already on it and has never held 19:00, so
  // equal dumps show that the clearing machine kept no trace of its provisional time.
  ReceivingDevice receiver("DEV-C-777777");
  receiver.receive({admittedEvent, dischargedEvent, ReceivingDevice::stamped(own, at("19:02"))});
  EXPECT_EQ(clearing.dump(kWardTables), receiver.dump(kWardTables));
}

// Two discharges that carry no time of their own, so that their time of
// record orders them: the earliest stands, decided again when a time moves
// it behind the other, whichever came first and whenever the time arrived.
TEST_F(WardProjectorTest, TheEarliestDischargeFollowsATimeOfRecordThatMoves) {
  // Built without the discharged helper, which always writes discharged_at. Without that key the
  // discharge time comes from the event's time of record.
  auto discharge = [&](const std::string& outcome, const std::string& clock) {
    return ev.on("admission.discharged", "A-1",
                 {{"admission_id", "A-1"}, {"visit_id", "V-IN"}, {"patient_id", "P-1"}, {"outcome", outcome}}, clock);
  };
  // At first 12:00 is the earliest and "recovered" stands. Once that event moves to 12:20 it falls
  // behind 12:10, and "referred" must take over.
  const EventEnvelope first = discharge("recovered", "12:00"), second = discharge("referred", "12:10");
  test::expectSameWhenATimeMoves(d.replay({"wards"}), {ev.admitted("A-1", "W-1", "08:00")}, first, second,
                                 at("12:20"), kWardTables);
  // Agreement between the runs does not say which discharge won, so the outcome and its time are
  // read together to show that both come from the second event.
  Statement s = d.engine.db->prepare("SELECT outcome, discharged_at FROM admissions WHERE admission_id = 'A-1'");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(std::make_pair(s.text(0), s.text(1)), std::make_pair(std::string("referred"), at("12:10")));
}

}  // namespace
}  // namespace morvanta
