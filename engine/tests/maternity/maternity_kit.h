/*
 * Payload builders fill in a full, fixed set of values and leave to the caller what tests vary,
 * such as ids, times, risks and the next contact. The event methods wrap a payload in a NewEvent
 * on its pregnancy and have the device sign it as the midwife, while onMachine appends it to
 * another machine's store instead. Both hand back the envelope. Once a device has received
 * envelopes, maternityRows and pregnancy read the resulting tables back as typed rows.
 */
#pragma once

// Maternity's events as other machines write them, received on a device with
// every projector, and the maternity rows read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maternity/maternity_rows.h"
#include "receiving_device.h"

namespace morvanta::test {

// Code that walks this list sees only the tables named in it, so a new maternity table has to be
// added here to be covered.
inline const std::vector<std::string> kMaternityTables = {"pregnancies", "antenatal_contacts", "partograph_entries",
                                                          "deliveries", "postnatal_contacts", "delivery_babies"};

// The clock is hours and minutes only, as seconds, milliseconds and Z are added here: "2026-03-04"
// and "09:30" give "2026-03-04T09:30:00.000Z".
inline std::string on(const std::string& day, const std::string& clock) { return day + "T" + clock + ":00.000Z"; }
inline std::string at(const std::string& clock) { return on("2026-03-04", clock); }

// The id is the same "U-MID" that the payloads give as booked_by, recorded_by and closed_by, so
// the event's actor and its contents agree. Change them together.
inline const Actor kMidwife{"U-MID", "midwife"};

struct MaternityEvents {
  // Held by reference, so the device must outlive this object.
  ReceivingDevice& d;

  // The event's own time is separate from any time inside the payload; nothing here checks that
  // the two agree.
  EventEnvelope event(const std::string& type, const std::string& pregnancy, Json payload, const std::string& time) {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = "pregnancy";
    e.aggregateId = pregnancy;
    e.payload = std::move(payload);
    return d.sign(std::move(e), time, kMidwife);
  }
  // The same, written on a machine of its own at its own time.
  static EventEnvelope onMachine(EngineFixture& machine, const std::string& type, const std::string& pregnancy,
                                 Json payload, const std::string& time) {
    // append takes no time, so the machine's clock is set first to date the event. The clock stays
    // there afterwards, and later work on that machine starts from this time.
    machine.clock.set(parseTime(time));
    NewEvent e;
    e.eventType = type;
    e.aggregateType = "pregnancy";
    e.aggregateId = pregnancy;
    e.payload = std::move(payload);
    // One event goes in as a batch of one, so the front of the result is its envelope.
    return machine.store->append({std::move(e)}, kMidwife).front();
  }

  // Static, like contact, delivery and closing, so the payload can also be given to onMachine
  // without a device. The figures fit together: 280 days from the lmp of 2026-01-01 is the edd of
  // 2026-10-08, and gravida 3 is the two earlier births plus this pregnancy.
  static Json booking(const std::string& pregnancy, Json risks = Json::array({"previous_caesarean"})) {
    return {{"pregnancy_id", pregnancy}, {"patient_id", "P-MUM"},      {"visit_id", "V-ANC"},
            {"lmp", "2026-01-01"},       {"edd", "2026-10-08"},        {"edd_source", "lmp"},
            {"gravida", 3},              {"para", 2},                  {"abortions", 0},
            {"living_children", 2},      {"blood_group", "O+"},        {"genotype", "AS"},
            {"hiv_status", "negative"},  {"hbsag_status", "negative"}, {"height_cm", 160},
            {"risks", std::move(risks)}, {"risk_note", "Scar"},        {"charge_id", "CH-ANC"},
            {"booked_by", "U-MID"}};
  }
  EventEnvelope booked(const std::string& pregnancy, const std::string& time, Json risks = Json::array({"previous_caesarean"})) {
    return event("maternity.pregnancy_booked", pregnancy, booking(pregnancy, std::move(risks)), time);
  }

  // next is Json and not a string, so a test can pass null for no further contact as well as a
  // date. gestation_weeks is 20 whatever the visit's time, not counted from the lmp in booking.
  static Json contact(const std::string& id, const std::string& pregnancy, const Json& next, Json risks) {
    return {{"contact_id", id},        {"pregnancy_id", pregnancy}, {"patient_id", "P-MUM"},
            {"visit_id", nullptr},     {"gestation_weeks", 20},     {"weight_g", 72500},
            {"systolic", 150},         {"diastolic", 95},           {"fundal_height_cm", 20},
            {"fetal_heart_rate", 140}, {"presentation", "cephalic"}, {"oedema", true},
            {"urine_protein", "1+"},   {"urine_glucose", "nil"},    {"haemoglobin", "9.8"},
            {"complaints", "Headache"}, {"risks", std::move(risks)}, {"plan", "Review in a week"},
            {"next_contact_on", next}, {"recorded_by", "U-MID"}};
  }
  EventEnvelope antenatal(const std::string& id, const std::string& pregnancy, const std::string& time,
                          const Json& next, Json risks = Json::array({"pre_eclampsia"})) {
    return event("maternity.antenatal_visit_recorded", pregnancy, contact(id, pregnancy, next, std::move(risks)), time);
  }

  // time serves both as the event's time and as the examination's "at". The alert flag is written
  // as the caller gives it and not worked out from cervix and time, action_crossed is false
  // throughout, and active_since stays at 08:00 on 2026-03-04, so examinations should be timed
  // from then on. cervix is Json so that it can be null.
  EventEnvelope partograph(const std::string& id, const std::string& pregnancy, const std::string& time, Json cervix,
                           bool alert) {
    return event("maternity.partograph_recorded", pregnancy,
                 {{"entry_id", id},
                  {"pregnancy_id", pregnancy},
                  {"patient_id", "P-MUM"},
                  {"admission_id", nullptr},
                  {"at", time},
                  {"cervix_cm", std::move(cervix)},
                  {"descent_fifths", 3},
                  {"contractions_per_10", 4},
                  {"contraction_seconds", 40},
                  {"fetal_heart_rate", 138},
                  {"liquor", "clear"},
                  {"moulding", 1},
                  {"pulse", 88},
                  {"systolic", 120},
                  {"diastolic", 80},
                  {"temperature_tenths", 372},
                  {"oxytocin", nullptr},
                  {"drugs", "Ringer's lactate"},
                  {"active_since", at("08:00")},
                  {"alert_crossed", alert},
                  {"action_crossed", false},
                  {"recorded_by", "U-MID"}},
                 time);
  }

  // Twins, to cover both kinds of baby: a live girl with a patient id and Apgar scores, and a
  // stillborn boy with null for all three. The 600 ml blood loss goes with the "pph" in the
  // complications.
  static Json delivery(const std::string& id, const std::string& pregnancy, const std::string& time) {
    return {{"delivery_id", id},
            {"pregnancy_id", pregnancy},
            {"patient_id", "P-MUM"},
            {"admission_id", nullptr},
            {"delivered_at", time},
            {"mode", "svd"},
            {"babies", Json::array({{{"baby_patient_id", "P-BABY1"}, {"sex", "female"}, {"weight_g", 3100},
                                     {"apgar_1", 8}, {"apgar_5", 9}, {"outcome", "live"}, {"resuscitated", false}},
                                    {{"baby_patient_id", nullptr}, {"sex", "male"}, {"weight_g", 2200},
                                     {"apgar_1", nullptr}, {"apgar_5", nullptr}, {"outcome", "fresh_stillbirth"},
                                     {"resuscitated", true}}})},
            {"placenta", "complete"},
            {"blood_loss_ml", 600},
            {"perineum", "second_degree"},
            {"complications", Json::array({"pph"})},
            {"complication_note", nullptr},
            {"charge_id", "CH-SVD"},
            {"attended_by", Json::array({"U-MID"})},
            {"recorded_by", "U-MID"}};
  }
  // Two times, so a birth can be written up late: deliveredAt goes into the payload and time dates
  // the event, as with a birth at 09:00 recorded at 11:00.
  EventEnvelope delivered(const std::string& id, const std::string& pregnancy, const std::string& deliveredAt,
                          const std::string& time) {
    return event("maternity.delivered", pregnancy, delivery(id, pregnancy, deliveredAt), time);
  }

  // days_after is 1 whatever time is given, so a test that needs another day has to build its own
  // payload.
  EventEnvelope postnatal(const std::string& id, const std::string& pregnancy, const std::string& time, const Json& next) {
    return event("maternity.postnatal_visit_recorded", pregnancy,
                 {{"contact_id", id},
                  {"pregnancy_id", pregnancy},
                  {"patient_id", "P-MUM"},
                  {"visit_id", nullptr},
                  {"days_after", 1},
                  {"systolic", 118},
                  {"diastolic", 76},
                  {"temperature_tenths", 368},
                  {"uterus", "involuting"},
                  {"lochia", "normal"},
                  {"perineum_or_wound", "Healing"},
                  {"breastfeeding", "exclusive"},
                  {"family_planning", nullptr},
                  {"baby_weight_g", 3050},
                  {"baby_notes", "Cord clean"},
                  {"notes", nullptr},
                  {"next_contact_on", next},
                  {"recorded_by", "U-MID"}},
                 time);
  }

  static Json closing(const std::string& pregnancy, const std::string& reason) {
    return {{"pregnancy_id", pregnancy}, {"patient_id", "P-MUM"}, {"reason", reason}, {"note", nullptr},
            {"closed_by", "U-MID"}};
  }
  EventEnvelope closed(const std::string& pregnancy, const std::string& reason, const std::string& time) {
    return event("maternity.pregnancy_closed", pregnancy, closing(pregnancy, reason), time);
  }
};

// The columns come from the Row type and the table from the caller, so the table must have all of
// Row's columns. where is an SQL condition in which text carries its own quotes; the default "1"
// takes all rows. Sorting by the first selected column keeps the result from hanging on the order
// in which events arrived. The parameter named on hides the function on() in the body.
template <typename Row>
std::vector<Row> maternityRows(ReceivingDevice& on, const std::string& table, const std::string& where = "1") {
  Statement s = on.engine.db->prepare("SELECT " + Row::table().columnList() + " FROM " + table + " WHERE " + where +
                                      " ORDER BY 1");
  return rows::readAll<Row>(s);
}

inline Pregnancy pregnancy(ReceivingDevice& on, const std::string& id = "PG-1") {
  auto all = maternityRows<Pregnancy>(on, "pregnancies", "pregnancy_id = '" + id + "'");
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
  EXPECT_EQ(all.size(), 1u) << id;
  // With no row found the failure is already noted, and an empty Pregnancy lets the test run on
  // instead of reading the front of an empty vector.
  return all.empty() ? Pregnancy{} : all.front();
}

}  // namespace morvanta::test
