/*
 * Runs antenatal booking end to end on a simulated device whose clock stands at 2026-03-04 09:00
 * UTC. A booking passes its checks, finds or opens a visit, raises the package charge when there
 * is a price, and then writes the pregnancy, so the tests read both the stored events and the rows
 * built from them. Event counts taken before and after show that a refusal or a failure leaves
 * nothing behind. Each test builds its own device, and the table tests that book successfully
 * build one per case, because a woman with a pregnancy on record cannot be booked again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "maternity_service_kit.h"

namespace morvanta {
namespace {

using test::MaternityDevice;
using test::maternityRefusal;

// One refusal in the chain: mend edits the patient, actor and booking in place, and refusal is the
// exact text expected from the next attempt.
struct BookingStep {
  std::function<void(std::string&, Actor&, PregnancyBooking&)> mend;
  std::string refusal;
};

const std::string kNoDate =
    "Give the first day of the last period, or the due date from a scan. [lmp: Give the LMP or the scan date.]";
const std::string kBadHistory =
    "Gravida counts this pregnancy: births and losses before it must come to less than gravida. "
    "[gravida: Check gravida, para and abortions.]";

// Each step mends what the one before was refused for, so the refusals come
// in the order the checks run; none writes an event.
TEST(MaternityBooking, RefusalsComeInOrderAndNoneWrites) {
  MaternityDevice d;
  // The last argument leaves registered_at empty, so a patient row exists and booking must still
  // answer that she is not on this machine.
  d.woman("P-GHOST", "Ghost", "Not here", "1990-01-01", "female", false);
  d.woman("P-MAN", "Bello", "Tunde", "1985-05-05", "male");
  d.woman("P-BOOKED", "Adeyemi", "Bisi", "1992-02-02");
  d.woman("P-GIRL", "Okonkwo", "Ifeoma", "2016-03-05");  // 10 tomorrow
  d.maternity.book("P-BOOKED", Actor::system(), MaternityDevice::booking());  // the system needs no staff row

  std::string patient = "P-GHOST";
  Actor actor{"U-LAB", "lab"};
  // Wrong in several ways at once: no permission, an unregistered patient, an impossible LMP,
  // gravida 0 and an unlisted risk. The refusal that comes back therefore shows which check ran
  // first.
  PregnancyBooking b{.lmp = std::string("2026-02-30"), .gravida = 0, .risks = {"diabetes", "tattoo"}};
  using P = PregnancyBooking;
  // The date steps sit on exact limits. A due date 29 days past is refused, and 2026-02-04, 28
  // days past, is accepted with its spaces trimmed. An LMP 309 days back is refused because 44
  // weeks is 308 days. A valid LMP does not excuse an invalid scan date. In the history steps,
  // gravida 3 with para 2 and one loss fails since 2 + 1 is not less than 3, and a negative para
  // is refused although the sum would pass.
  const std::vector<BookingStep> steps = {
      {[](std::string&, Actor&, P&) {}, "Bola Ade cannot record maternity care (wards.maternal.record)."},
      {[](std::string&, Actor& a, P&) { a = Actor{"U-GONE", "midwife"}; },
       "That member of staff is not on this machine yet. Sync, then try again."},
      // A "wards.*" role grants it, as the screens offer it.
      {[](std::string&, Actor& a, P&) { a = Actor{"U-NURSE", "nurse"}; },
       "That patient is not on this machine yet. Sync, then try again."},
      {[](std::string& p, Actor&, P&) { p = "P-MAN"; }, "Only a woman's pregnancy can be booked."},
      {[](std::string& p, Actor&, P&) { p = "P-BOOKED"; },
       "Adeyemi, Bisi already has a pregnancy on record. Close it first if it has ended."},
      {[](std::string& p, Actor&, P&) { p = "P-GIRL"; },
       "She is under 10 years old. Check her date of birth before booking a pregnancy."},
      {[](std::string& p, Actor&, P&) { p = "P-MUM"; }, kNoDate},  // LMP 2026-02-30
      {[](std::string&, Actor&, P& r) { r.lmp = "2026-3-5"; }, kNoDate},
      {[](std::string&, Actor&, P& r) { r.lmp = "  "; }, kNoDate},
      {[](std::string&, Actor&, P& r) { r.scanEdd = "2026-02-30"; }, kNoDate},
      {[](std::string&, Actor&, P& r) { r.scanEdd = "2026-3-5"; }, kNoDate},
      {[](std::string&, Actor&, P& r) { r.lmp = "2025-06-01", r.scanEdd = "2026-13-01"; }, kNoDate},
      {[](std::string&, Actor&, P& r) { r.scanEdd = "2026-02-03"; },  // 29 days before today
       "That due date is long past. Check the dates. [lmp: Check the date.]"},
      {[](std::string&, Actor&, P& r) { r.scanEdd = " 2026-02-04 ", r.lmp = "2026-03-05"; },
       "The last period cannot start after today. [lmp: Not after today.]"},
      {[](std::string&, Actor&, P& r) { r.lmp = "2025-04-29"; },  // 309 days before today
       "That last period is more than 44 weeks ago. Check the date. [lmp: Check the date.]"},
      {[](std::string&, Actor&, P& r) { r.lmp = "2025-06-01"; }, kBadHistory},  // 28 days: gravida 0 next
      {[](std::string&, Actor&, P& r) { r.gravida = 3, r.para = 2, r.abortions = 1; }, kBadHistory},
      {[](std::string&, Actor&, P& r) { r.para = -1, r.abortions = 0; }, kBadHistory},
      {[](std::string&, Actor&, P& r) { r.gravida = 1, r.para = 0; }, "Choose the risks from the list."},
  };
  for (const BookingStep& step : steps) {
    // The three variables live outside the loop, so mends pile up; reordering or dropping a step
    // changes what the later ones are refused for.
    step.mend(patient, actor, b);
    // Taken afresh for each step, because the fixtures and the booking for P-BOOKED have already
    // written events.
    const std::int64_t before = d.m.store->count();
    EXPECT_EQ(maternityRefusal([&] { d.maternity.book(patient, actor, b); }), step.refusal);
    EXPECT_EQ(d.m.store->count(), before) << step.refusal;
  }
  b.risks = {"diabetes"};
  const Booked booked = d.maternity.book(patient, actor, b);
  // The scan date wins over the LMP, which would have given 2026-03-08, 280 days after 2025-06-01.
  EXPECT_EQ(booked.edd, "2026-02-04");
  const Pregnancy row = d.maternity.pregnancy(booked.pregnancyId).value().pregnancy;
  EXPECT_EQ(row.lmp, "2025-06-01");  // still written beside the scan date
  EXPECT_EQ(row.eddSource, "scan");
  EXPECT_EQ(row.bookedBy, "U-NURSE");
}

// The staff member's status is not looked at; a role without the key, even
// one holding another module's wildcard, is refused.
TEST(MaternityBooking, TheGrantIsTheKeyOrTheWardsWildcard) {
  MaternityDevice d;
  // Near misses: a sibling key under the same prefix, and a wildcard that matches the middle word
  // of the needed key but not its start.
  d.m.role("OTHER", {"wards.maternal.view", "maternal.*"});
  d.m.staff("U-AWAY", "Rita Okon", {"MIDWIFE"}, "suspended");
  d.m.staff("U-OTHER", "Femi Ojo", {"OTHER"});
  struct Case {
    std::string userId;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"U-OTHER", "Femi Ojo cannot record maternity care (wards.maternal.record)."},
      {"U-AWAY", "(no refusal)"},
  };
  for (const Case& c : cases) {
    // Asks for the permission check alone, so no patient or dates are involved. Both actors carry
    // the same role text, "staff", so the different answers come from the roles stored for each
    // staff member.
    EXPECT_EQ(maternityRefusal([&] { d.maternity.requirePermission(Actor{c.userId, "staff"}); }), c.refusal);
  }
}

// Risks the booking facts raise join those chosen, each once; the note is
// trimmed, cut to 500 UTF-16 units without splitting a pair, or null.
TEST(MaternityBooking, RaisedRisksJoinTheChosenAndTheNoteIsCut) {
  const std::string astral = "\xF0\x9F\x98\x80";  // one character
  struct Case {
    std::string dateOfBirth;
    std::vector<std::string> chosen;
    std::optional<std::string> note;
    std::string risks;
    Json note_written;
  };
  // On the simulated day a woman born 2010-01-01 is 16 and one born 1995-06-01 is 30. The expected
  // notes count whole characters: 499 letters and the emoji make 500 and are kept, though the
  // emoji takes two UTF-16 units, and the "c" after them is dropped. With 498 letters, the emoji
  // and "c" the note is exactly 500 and stays whole. In the second row "age_under_18" is both
  // chosen and raised, yet appears once.
  const std::vector<Case> cases = {
      {"2010-01-01", {}, std::string(600, 'a'), R"(["age_under_18"])", std::string(500, 'a')},
      {"2010-01-01", {"age_under_18", "diabetes"}, "  " + std::string(499, 'b') + astral + "c  ",
       R"(["age_under_18","diabetes"])", std::string(499, 'b') + astral},
      {"1995-06-01", {}, std::string(498, 'b') + astral + "c", "[]", std::string(498, 'b') + astral + "c"},
      {"1995-06-01", {"diabetes"}, " \t ", R"(["diabetes"])", nullptr},
      {"", {}, std::nullopt, "[]", nullptr},  // no date of birth: no age risk
  };
  for (const Case& c : cases) {
    MaternityDevice d;
    // Replaces the kit's own P-MUM row, so that her age comes from this case.
    d.woman("P-MUM", "Okafor", "Ada", c.dateOfBirth);
    PregnancyBooking b = MaternityDevice::booking();
    b.para = 0;
    b.gravida = 1;
    b.risks = c.chosen;
    b.riskNote = c.note;
    d.maternity.book("P-MUM", Actor::system(), b);
    const Json payload = parseJson(d.stored("maternity.pregnancy_booked").back().payload);
    EXPECT_EQ(dumpJson(payload["risks"]), c.risks) << c.dateOfBirth;
    EXPECT_EQ(payload["risk_note"], c.note_written) << c.dateOfBirth;
    if (payload["risk_note"].is_string()) {
      EXPECT_LE(codePointCount(payload["risk_note"].get<std::string>()), 500u);
    }
  }
}

// With and without an open visit to bill against, and with a priced, an
// unpriced and no antenatal package: one "visit.opened" only when needed,
// the charge only when priced, the payload as written, and the books square.
TEST(MaternityBooking, TheVisitAndThePackageChargeGoWithTheBooking) {
  struct Case {
    bool openVisit;
    std::optional<std::optional<std::string>> package;  // none: no maternity row
    bool charged;
  };
  // The explicit std::optional<std::string>(std::nullopt) fills the outer optional with an empty
  // inner one, meaning a maternity row that names no package. A bare std::nullopt empties the
  // outer one, meaning no row at all.
  const std::vector<Case> cases = {
      {true, std::optional<std::string>("SVC-ANC"), true},
      {false, std::optional<std::string>("SVC-ANC"), true},
      {false, std::optional<std::string>("SVC-ANC-NOPRICE"), false},
      {true, std::optional<std::string>(std::nullopt), false},
      {false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.openVisit ? "open visit, " : "no visit, ") +
                              (c.package ? c.package->value_or("row without package") : "no row");
    MaternityDevice d;
    if (c.package) d.ancPackage(*c.package);
    if (c.openVisit) {
      // A finished visit stands beside the open one, so picking just any visit of hers would show
      // up as the wrong visit_id.
      d.m.visit("V-OLD", "P-MUM", std::nullopt, "completed");
      d.m.visit("V-OPEN", "P-MUM");
    }
    PregnancyBooking b = MaternityDevice::booking();
    // The blood group is trimmed and the empty genotype becomes null in the payload. Height 140,
    // the positive status and her age of 36 raise three risks, which are merged with the two
    // chosen and sorted by key.
    b.bloodGroup = " O+ ";
    b.genotype = "";
    b.heightCm = 140;
    b.hivStatus = "positive";
    b.risks = {"diabetes", "anaemia"};
    // Taken after the fixtures, whose own events must not count. With no open visit and a priced
    // package the booking then adds 1 + 2 + 2 = 5 events.
    const std::int64_t before = d.m.store->count();
    const Booked booked = d.maternity.book("P-MUM", Actor{"U-MID", "midwife"}, b);
    EXPECT_EQ(booked.charged, c.charged) << label;
    EXPECT_EQ(booked.edd, "2026-08-22") << label;

    const std::vector<MaternityDevice::Stored> opened = d.stored("visit.opened");
    ASSERT_EQ(opened.size(), c.openVisit ? 0u : 1u) << label;
    std::string visitId = "V-OPEN";
    if (!c.openVisit) {
      visitId = parseJson(opened[0].payload)["visit_id"].get<std::string>();
      // Compares the whole payload as text, so key order and the explicit nulls matter as well as
      // the values.
      EXPECT_EQ(opened[0].payload, R"({"visit_id":")" + visitId +
                                       R"(","patient_id":"P-MUM","type":"antenatal","tariff_schedule_id":null,)"
                                       R"("hmo_scheme_id":null,"hmo_enrollee_number":null,"department_code":"ANC",)"
                                       R"("opened_at_device":"DEV-A"})")
          << label;
      EXPECT_EQ(opened[0].correlationId, visitId);
      EXPECT_EQ(opened[0].causationId, std::nullopt);
      // Opening the visit this way must not put her in a queue.
      EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM queue_entries"), 0) << label;
    }
    const std::vector<MaternityDevice::Stored> charges = d.stored("billing.charge_raised");
    ASSERT_EQ(charges.size(), c.charged ? 1u : 0u) << label;
    const std::vector<MaternityDevice::Stored> bookings = d.stored("maternity.pregnancy_booked");
    ASSERT_EQ(bookings.size(), 1u);
    // Spliced into the expected payload as raw JSON: the bare word null when nothing was charged,
    // or the id with its quotes added below.
    std::string chargeId = "null";
    if (c.charged) {
      const Json charge = parseJson(charges[0].payload);
      chargeId = "\"" + charge["charge_id"].get<std::string>() + "\"";
      EXPECT_EQ(charge["description"], "Antenatal care package");
      EXPECT_EQ(charge["visit_id"], visitId);
      EXPECT_EQ(charge["price_kobo"], 1500000);
      // The booking names the charge event as its cause and shares the visit id as correlation,
      // which ties the records of one booking together.
      EXPECT_EQ(bookings[0].causationId, charges[0].eventId) << label;
    } else {
      EXPECT_EQ(bookings[0].causationId, std::nullopt) << label;
    }
    EXPECT_EQ(bookings[0].correlationId, visitId) << label;
    EXPECT_EQ(bookings[0].payload,
              R"({"pregnancy_id":")" + booked.pregnancyId + R"(","patient_id":"P-MUM","visit_id":")" + visitId +
                  R"(","lmp":"2025-11-15","edd":"2026-08-22","edd_source":"lmp","gravida":2,"para":1,)"
                  R"("abortions":0,"living_children":1,"blood_group":"O+","genotype":null,"hiv_status":"positive",)"
                  R"("hbsag_status":"unknown","height_cm":140,"risks":["age_over_35","anaemia","diabetes","hiv",)"
                  R"("short_stature"],"risk_note":null,"charge_id":)" + chargeId + R"(,"booked_by":"U-MID"})")
        << label;
    // The visit, the charge and its journal, the booking and the blood
    // group it gave her record, nothing else.
    EXPECT_EQ(d.m.store->count() - before,
              (c.openVisit ? 0 : 1) + (c.charged ? 2 : 0) + 2) << label;
    const PregnancyItem item = d.maternity.pregnancy(booked.pregnancyId).value();
    EXPECT_EQ(item.pregnancy.visitId, visitId);
    EXPECT_EQ(item.pregnancy.status, "open");
    test::expectMoneyInvariants(d.m);
  }
}

// Closing a booking made in error cancels its package charge with it, and
// the books square; a paid charge is billing's to refuse, and nothing closes.
TEST(MaternityBooking, ClosingABookingMadeInErrorCancelsItsPackageCharge) {
  MaternityDevice d;
  d.ancPackage("SVC-ANC");
  const Actor midwife{"U-MID", "midwife"};
  const Booked booked = d.maternity.book("P-MUM", midwife, MaternityDevice::booking());
  ASSERT_TRUE(booked.charged);
  // Read from the pregnancy row before closing, since the charge is looked up by this id
  // afterwards.
  const std::string chargeId = d.maternity.pregnancy(booked.pregnancyId)->pregnancy.chargeId.value();
  EXPECT_EQ(maternityRefusal([&] {
              d.maternity.close(booked.pregnancyId, midwife, "booked_in_error", std::nullopt);
            }),
            "(no refusal)");
  EXPECT_EQ(d.m.billing.requireCharge(chargeId).status, "cancelled");
  EXPECT_EQ(d.maternity.pregnancy(booked.pregnancyId)->pregnancy.status, "closed");
  test::expectMoneyInvariants(d.m);
  // Closed for another reason, the charge stands.
  d.woman("P-TWO", "Bello", "Amina", "1994-04-04");
  // Another woman on the same device, so the two closings differ in their reason and not in the
  // package or its price.
  const Booked other = d.maternity.book("P-TWO", midwife, MaternityDevice::booking());
  d.maternity.close(other.pregnancyId, midwife, "transferred", std::nullopt);
  EXPECT_EQ(d.m.billing.requireCharge(d.maternity.pregnancy(other.pregnancyId)->pregnancy.chargeId.value()).status,
            "open");
}

// A woman whose only earlier pregnancy is closed books again; one delivered
// and not closed does not.
TEST(MaternityBooking, OnlyAClosedPregnancyMakesRoomForAnother) {
  MaternityDevice d;
  // Rows go in directly, without the service. PG-1 keeps the kit's default booking time,
  // 2026-03-04, which is later than PG-2's 2026-03-01, so choosing the latest booking would return
  // the closed one; the status has to decide.
  d.pregnancy({.id = "PG-1", .status = "closed"});
  d.pregnancy({.id = "PG-2", .status = "delivered", .bookedAt = "2026-03-01T08:00:00.000Z"});
  EXPECT_EQ(d.maternity.currentOf("P-MUM").value().pregnancy.pregnancyId, "PG-2");
  EXPECT_EQ(maternityRefusal([&] { d.maternity.book("P-MUM", Actor::system(), MaternityDevice::booking()); }),
            "Okafor, Ada already has a pregnancy on record. Close it first if it has ended.");
  // Changes the row alone, with no closing event, which shows that the check reads the status
  // column.
  d.m.db->exec("UPDATE pregnancies SET status = 'closed' WHERE pregnancy_id = 'PG-2'");
  EXPECT_FALSE(d.maternity.currentOf("P-MUM"));
  const Booked again = d.maternity.book("P-MUM", Actor::system(), MaternityDevice::booking());
  EXPECT_EQ(d.maternity.currentOf("P-MUM").value().pregnancy.pregnancyId, again.pregnancyId);
}

// A blood group or genotype given at booking fills her record where it has
// none, and never overwrites what her record holds.
TEST(MaternityBooking, TheBookingsBloodGroupAndGenotypeFillHerRecordsBlanks) {
  struct Case {
    std::optional<std::string> onRecordGroup, onRecordGenotype;
    std::optional<std::string> bookedGroup, bookedGenotype;
    std::string changes;  // of the patient update, empty when none is written
  };
  // Each field is judged by itself: with B+ on record and no genotype, the booked O+ is ignored
  // and AS is still written. A booked value of spaces counts as none given, and when nothing is
  // left to fill no update event is written.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, " O+ ", "AA", R"({"blood_group":"O+","genotype":"AA"})"},
      {"B+", std::nullopt, "O+", "AS", R"({"genotype":"AS"})"},
      {"B+", "SS", "O+", "AA", ""},
      {std::nullopt, std::nullopt, "  ", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    MaternityDevice d;
    d.m.db->prepare("UPDATE patients SET blood_group = ?, genotype = ? WHERE patient_id = 'P-MUM'")
        .bindAll(c.onRecordGroup, c.onRecordGenotype)
        .run();
    PregnancyBooking b = MaternityDevice::booking();
    b.bloodGroup = c.bookedGroup;
    b.genotype = c.bookedGenotype;
    d.maternity.book("P-MUM", Actor{"U-MID", "midwife"}, b);
    const std::vector<MaternityDevice::Stored> updates = d.stored("patient.updated");
    if (c.changes.empty()) {
      EXPECT_TRUE(updates.empty()) << c.changes;
      continue;
    }
    ASSERT_EQ(updates.size(), 1u) << c.changes;
    EXPECT_EQ(updates[0].payload, R"({"patient_id":"P-MUM","changes":)" + c.changes +
                                      R"(,"reason":"Recorded at antenatal booking"})");
  }
}

// A failure past billing's refusals, here the pregnancy row's, takes the
// new visit and the charge back with the booking.
TEST(MaternityBooking, AFailureInsideRollsBackTheVisitAndTheCharge) {
  MaternityDevice d;
  d.ancPackage(std::string("SVC-ANC"));
  // Makes the insert of the pregnancy row fail inside the database, a point the booking reaches
  // after its checks have passed. A refusal from an earlier check would leave nothing to roll
  // back.
  d.m.db->exec("CREATE TRIGGER no_pregnancy BEFORE INSERT ON pregnancies BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::int64_t before = d.m.store->count();
  // Accepts any exception, because this failure starts in the database and need not arrive as a
  // MaternityRefused.
  EXPECT_ANY_THROW(d.maternity.book("P-MUM", Actor::system(), MaternityDevice::booking()));
  EXPECT_EQ(d.m.store->count(), before);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM visits"), 0);
  // This count means something because the package set above is priced, so the booking would
  // otherwise have left a charge.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM charges"), 0);
  test::expectMoneyInvariants(d.m);
}

}  // namespace
}  // namespace morvanta
