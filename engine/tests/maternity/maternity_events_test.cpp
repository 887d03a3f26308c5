/*
 * Checks the maternity event builders by running one table of cases through one loop. Each case
 * calls a builder with chosen fields and sets beside it the event type, the payload text and the
 * two link ids it must give. The payload is compared as dumped text, so a key that is moved,
 * renamed, added or dropped fails the test just as a wrong value does. The builders are called
 * while the table is being made, and the loop only compares.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock/clock.h"
#include "core/json.h"
#include "maternity/maternity_events.h"

namespace morvanta {
namespace {

// A built event beside what it must hold. The expected values are written out by hand and not
// worked out from the input, so a change to a builder's output has to be repeated here.
struct Written {
  NewEvent event;
  std::string type;
  // The whole payload as compact JSON. Neighbouring raw string pieces join with nothing between
  // them, so the line breaks in the table are not part of the text, but a space inside a piece
  // would be.
  std::string payload;
  // Set only where a delivery carries a chargeEventId: "EV-CH" becomes the causation and appears
  // nowhere in the payload, which has just the charge's own id. An empty optional is compared too,
  // and means the event must have no causation.
  std::optional<std::string> causation;
  // The deliveries give visitId "V-1" and expect it here, not as a payload key. The antenatal and
  // postnatal cases give no visit, so their visit_id is null and they expect no correlation.
  std::optional<std::string> correlation;
};

// Each event with nothing optional given (every such key written as null)
// or with its lists and texts to sort, trim and cut; the links as each
// event has them.
TEST(MaternityEventsTest, EachPayloadInItsKeyOrderWithItsLinks) {
  // Must be the same moment as the "10:15" text in the expected payloads, which also pins the
  // milliseconds and the Z of the written form.
  const Instant at = parseTime("2026-03-04T10:15:00.000Z");
  // Nothing but blanks and a tab, so trimming leaves nothing and the key is written as null, for
  // complaints as well as for a closing note.
  const std::string spaces = " \t ";
  // Limits are tried one step past the edge: a plan of 2001 letters comes out at 2000, an oxytocin
  // text of 61 at 60, and daysAfter -1 as 0. Lists are sorted by their text, so "pre_eclampsia",
  // "anaemia" turns round. A blood loss of 499 ml with no complication chosen leaves that list
  // empty, one below the 500 of the twins case. Where no attendants are given, attended_by holds
  // the recorder alone.
  const std::vector<Written> cases = {
      {antenatalVisitEvent({.contactId = "AC-1", .pregnancyId = "PG-1", .patientId = "P-1", .gestationWeeks = 20,
                            .oedema = false, .complaints = spaces, .risks = {"pre_eclampsia", "anaemia"},
                            .plan = std::string(2001, 'p'), .nextContactOn = "2026-03-18", .recordedBy = "U-MID"}),
       "maternity.antenatal_visit_recorded",
       R"({"contact_id":"AC-1","pregnancy_id":"PG-1","patient_id":"P-1","visit_id":null,"gestation_weeks":20,)"
       R"("weight_g":null,"systolic":null,"diastolic":null,"fundal_height_cm":null,"fetal_heart_rate":null,)"
       R"("presentation":null,"oedema":false,"urine_protein":null,"urine_glucose":null,"haemoglobin":null,)"
       R"("complaints":null,"risks":["anaemia","pre_eclampsia"],"plan":")" + std::string(2000, 'p') +
           R"(","next_contact_on":"2026-03-18","recorded_by":"U-MID"})",
       std::nullopt, std::nullopt},
      {partographEvent({.entryId = "PE-1", .pregnancyId = "PG-1", .patientId = "P-1", .at = at, .cervixCm = 6,
                        .liquor = " clear ", .oxytocin = std::string(61, 'o'), .activeSince = at,
                        .alertCrossed = true, .recordedBy = "U-MID"}),
       "maternity.partograph_recorded",
       R"({"entry_id":"PE-1","pregnancy_id":"PG-1","patient_id":"P-1","admission_id":null,)"
       R"("at":"2026-03-04T10:15:00.000Z","cervix_cm":6,"descent_fifths":null,"contractions_per_10":null,)"
       R"("contraction_seconds":null,"fetal_heart_rate":null,"liquor":"clear","moulding":null,"pulse":null,)"
       R"("systolic":null,"diastolic":null,"temperature_tenths":null,"oxytocin":")" + std::string(60, 'o') +
           R"(","drugs":null,"active_since":"2026-03-04T10:15:00.000Z","alert_crossed":true,"action_crossed":false,)"
           R"("recorded_by":"U-MID"})",
       std::nullopt, std::nullopt},
      // Twins, the second stillborn; "pph" at exactly 500 ml, once though chosen.
      {deliveredEvent({.deliveryId = "D-1", .pregnancyId = "PG-1", .patientId = "P-1", .visitId = "V-1",
                       .deliveredAt = at, .mode = "svd",
                       .babies = {{"P-B1", {"female", 3000, 8, 9, "live", false}},
                                  {std::nullopt, {"male", 2100, std::nullopt, std::nullopt, "fresh_stillbirth", true}}},
                       .bloodLossMl = 500, .perineum = "intact", .complications = {"pph", "eclampsia"},
                       .chargeId = "CH-1", .chargeEventId = "EV-CH", .recordedBy = "U-MID"}),
       "maternity.delivered",
       R"({"delivery_id":"D-1","pregnancy_id":"PG-1","patient_id":"P-1","admission_id":null,)"
       R"("delivered_at":"2026-03-04T10:15:00.000Z","mode":"svd","babies":[{"baby_patient_id":"P-B1",)"
       R"("sex":"female","weight_g":3000,"apgar_1":8,"apgar_5":9,"outcome":"live","resuscitated":false},)"
       R"({"baby_patient_id":null,"sex":"male","weight_g":2100,"apgar_1":null,"apgar_5":null,)"
       R"("outcome":"fresh_stillbirth","resuscitated":true}],"placenta":null,"blood_loss_ml":500,)"
       R"("perineum":"intact","complications":["eclampsia","pph"],"complication_note":null,"charge_id":"CH-1",)"
       R"("attended_by":["U-MID"],"recorded_by":"U-MID"})",
       "EV-CH", "V-1"},
      {deliveredEvent({.deliveryId = "D-2", .pregnancyId = "PG-1", .patientId = "P-1", .visitId = "V-1",
                       .deliveredAt = at, .mode = "caesarean", .bloodLossMl = 499, .perineum = "",
                       .recordedBy = "U-MID"}),
       "maternity.delivered",
       R"({"delivery_id":"D-2","pregnancy_id":"PG-1","patient_id":"P-1","admission_id":null,)"
       R"("delivered_at":"2026-03-04T10:15:00.000Z","mode":"caesarean","babies":[],"placenta":null,)"
       R"("blood_loss_ml":499,"perineum":"","complications":[],"complication_note":null,"charge_id":null,)"
       R"("attended_by":["U-MID"],"recorded_by":"U-MID"})",
       std::nullopt, "V-1"},
      {postnatalVisitEvent({.contactId = "PN-1", .pregnancyId = "PG-1", .patientId = "P-1", .daysAfter = -1,
                            .notes = " Well ", .recordedBy = "U-MID"}),
       "maternity.postnatal_visit_recorded",
       R"({"contact_id":"PN-1","pregnancy_id":"PG-1","patient_id":"P-1","visit_id":null,"days_after":0,)"
       R"("systolic":null,"diastolic":null,"temperature_tenths":null,"uterus":null,"lochia":null,)"
       R"("perineum_or_wound":null,"breastfeeding":null,"family_planning":null,"baby_weight_g":null,)"
       R"("baby_notes":null,"notes":"Well","next_contact_on":null,"recorded_by":"U-MID"})",
       std::nullopt, std::nullopt},
      {pregnancyClosedEvent({.pregnancyId = "PG-1", .patientId = "P-1", .reason = "miscarriage", .note = spaces,
                             .closedBy = "U-MID"}),
       "maternity.pregnancy_closed",
       R"({"pregnancy_id":"PG-1","patient_id":"P-1","reason":"miscarriage","note":null,"closed_by":"U-MID"})",
       std::nullopt, std::nullopt},
  };
  for (const Written& c : cases) {
    EXPECT_EQ(c.event.eventType, c.type);
    EXPECT_EQ(c.event.aggregateType, "pregnancy") << c.type;
    // The aggregate is the pregnancy even where the event has an id of its own, such as "AC-1" or
    // "D-1", so a pregnancy's events all share one aggregate.
    EXPECT_EQ(c.event.aggregateId, "PG-1") << c.type;
    // On a failure the type is printed as the label; the two deliveries share one, so tell them
    // apart by the delivery_id in the text.
    EXPECT_EQ(dumpJson(c.event.payload), c.payload) << c.type;
    EXPECT_EQ(c.event.causationId, c.causation) << c.type;
    EXPECT_EQ(c.event.correlationId, c.correlation) << c.type;
    // The builders leave the idempotency key unset and attach no blobs; a caller that wants a key
    // has to add it to the event it gets back.
    EXPECT_FALSE(c.event.idempotencyKey) << c.type;
    EXPECT_TRUE(c.event.blobRefs.empty()) << c.type;
  }
}

}  // namespace
}  // namespace morvanta
