/*
 * Builds theatre events with fixed sample payloads and reads the rows they leave back as typed
 * structs. A test makes envelopes through TheatreEvents, chooses which device receives them and in
 * what order, then compares what rows or theatreCase returns. The times made by the clock helper
 * all fall on one day, so a test names only hours and minutes and can write the expected text down
 * in full.
 */
#pragma once

// The theatre's events as other machines write them, received on a device
// with every projector, and the theatre's rows read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiving_device.h"
#include "theatre/theatre_rows.h"

namespace morvanta::test {

// Tests count rows in these tables and compare whole dumps of them, so a theatre table left out of
// this list is passed over by those checks.
inline const std::vector<std::string> kTheatreTables = {
    "theatre_cases",      "theatre_case_moves", "theatre_checklists", "anaesthesia_records",
    "operation_notes",    "theatre_consumables", "theatre_recoveries", "theatre_supplies",
    "theatre_payments",   "theatre_payment_reversals", "theatre_store_lines", "theatre_store_levels"};

// Takes hours and minutes only, since the seconds are added here: "08:55" becomes
// 2026-03-04T08:55:00.000Z.
inline std::string at(const std::string& clock) { return "2026-03-04T" + clock + ":00.000Z"; }

inline const Actor kSurgeon{"U-SURG", "surgeon"};

// Keeps a reference to the device, which must outlive it.
struct TheatreEvents {
  ReceivingDevice& d;

  // The aggregate and the payload are given apart, so a test can leave case_id out of the payload
  // and see what the projector takes from the envelope instead.
  EventEnvelope on(const std::string& type, const std::string& aggregateId, Json payload, const std::string& clock,
                   const Actor& actor = kSurgeon) {
    return d.event(type, aggregateId, std::move(payload), at(clock), actor);
  }
  // The same, written on a machine of its own.
  EventEnvelope onMachine(EngineFixture& machine, const std::string& type, const std::string& aggregateId,
                          Json payload, const std::string& clock, const Actor& actor = kSurgeon) {
    // The clock is set before the append, so that the event is written at the given time.
    machine.clock.set(parseTime(at(clock)));
    NewEvent e;
    e.eventType = type;
    e.aggregateType = "theatre";
    e.aggregateId = aggregateId;
    e.payload = std::move(payload);
    // One event goes in, so the first one returned is the one just written.
    return machine.store->append({std::move(e)}, actor).front();
  }

  // The scheduled time is written without milliseconds on purpose of form: a row read back shows
  // 2026-03-05T09:00:00.000Z, so a comparison must use the longer text.
  EventEnvelope booked(const std::string& c, const std::string& theatre, const std::string& clock) {
    return on("theatre.case_booked", c,
              {{"case_id", c}, {"patient_id", "P-1"}, {"visit_id", "V-1"}, {"admission_id", nullptr},
               {"order_id", nullptr}, {"procedure_id", "PR-HERNIA"}, {"procedure_name", "Hernia repair"},
               {"side", "left"}, {"urgency", "urgent"}, {"theatre_id", theatre},
               {"scheduled_for", "2026-03-05T09:00:00Z"}, {"surgeon_id", "U-SURG"}, {"anaesthetist_id", "U-ANA"},
               {"anaesthesia_planned", "general"}, {"consents_required", Json::array({"surgery", "anaesthesia"})},
               {"charge_id", "CH-PKG"}, {"note", "Fasted from midnight"}, {"booked_by", "U-CLERK"}},
              clock);
  }
  // The new time goes into the payload as given, while the clock sets when the move was recorded;
  // the later record decides, not the later appointment.
  EventEnvelope rescheduled(const std::string& c, const std::string& theatre, const std::string& when,
                            const std::string& clock) {
    return on("theatre.case_rescheduled", c,
              {{"case_id", c}, {"theatre_id", theatre}, {"scheduled_for", when}, {"reason", "Theatre closed"},
               {"rescheduled_by", "U-NURSE"}},
              clock);
  }
  // Only the payload, so the caller picks the event type, the aggregate and the clock.
  Json cancellation(const std::string& c, const std::string& reason, bool chargeCancelled) {
    return {{"case_id", c}, {"reason", reason}, {"charge_cancelled", chargeCancelled}, {"cancelled_by", "U-SURG"}};
  }
  EventEnvelope started(const std::string& c, const std::string& clock, const std::optional<std::string>& startedAt) {
    Json p{{"case_id", c}, {"recorded_by", "U-NURSE"}};
    // Without a start time the key is left out rather than set to null, and the projector then
    // takes the event's own time of record.
    if (startedAt) p["started_at"] = *startedAt;
    return on("theatre.case_started", c, p, clock);
  }
  // The id comes from the case, CL-K-1 for K-1, so two checklists built for one case share an id.
  EventEnvelope checklist(const std::string& c, const std::string& clock) {
    return on("theatre.checklist_recorded", c,
              {{"checklist_id", "CL-" + c}, {"case_id", c}, {"stage", "sign_in"},
               {"items", {{"identity_confirmed", true}, {"site_marked", true}, {"anaesthesia_check", false}}},
               {"note", nullptr}, {"recorded_by", "U-NURSE"}},
              clock);
  }
  // The end is fixed at 10:55 whatever the clock says, so the time of the operation can be told
  // from the time of writing.
  EventEnvelope noted(const std::string& c, const std::string& clock) {
    return on("theatre.operation_noted", c,
              {{"note_id", "ON-" + c}, {"case_id", c}, {"surgeon_id", "U-SURG"},
               {"assistants", Json::array({"Dr Obi"})}, {"anaesthesia_given", "general"},
               {"procedure_performed", "Mesh repair"}, {"findings", "Indirect sac"}, {"blood_loss_ml", 150},
               {"post_op_instructions", "Walk tomorrow"}, {"ended_at", at("10:55")},
               {"extra_charge_ids", Json::array()}},
              clock);
  }
  // Whether a leaving time is given also chooses the condition text. The arrival stays 11:05 even
  // for an event recorded earlier, which lets a test see that it does not come from the time of
  // record.
  EventEnvelope recovery(const std::string& c, const std::string& clock, const std::optional<std::string>& leftAt) {
    return on("theatre.recovery_recorded", c,
              {{"case_id", c}, {"arrived_at", at("11:05")}, {"left_at", leftAt ? Json(*leftAt) : Json(nullptr)},
               {"condition", leftAt ? "Awake, comfortable" : "Drowsy"}, {"destination", "ward"},
               {"recorded_by", "U-NURSE"}},
              clock);
  }
  // Billing's notices: what a receipt paid towards theatre charges, and its void.
  EventEnvelope paid(const std::string& receipt, Json allocations, const std::string& clock) {
    // The aggregate is the receipt, not a case, because one receipt can pay towards several
    // charges; the number is built from the id, MVH-R-RC-1 for RC-1.
    return on("theatre.payment_recorded", receipt,
              {{"receipt_id", receipt}, {"receipt_number", "MVH-R-" + receipt}, {"allocations", std::move(allocations)}},
              clock, Actor{"U-CASH", "cashier"});
  }
  // A void names the receipt alone and carries no charges or amounts.
  EventEnvelope reversed(const std::string& receipt, const std::string& reason, const std::string& clock) {
    return on("theatre.payment_reversed", receipt, {{"receipt_id", receipt}, {"reason", reason}}, clock,
              Actor{"U-CASH", "cashier"});
  }
};

template <typename Row>
std::vector<Row> rows(ReceivingDevice& on, const std::string& where = "1") {
  // The condition goes into the statement as SQL text, and the default of 1 keeps every row.
  // Sorting by the first two selected columns gives a fixed order to compare against, so a row
  // type read here needs at least two columns.
  Statement s = on.engine.db->prepare(Row::table().select() + " WHERE " + where + " ORDER BY 1, 2");
  std::vector<Row> out;
  while (s.step()) out.push_back(Row::table().read(s));
  return out;
}

inline TheatreCase theatreCase(ReceivingDevice& on, const std::string& id = "K-1") {
  auto all = rows<TheatreCase>(on, "case_id = '" + id + "'");
  // An ASSERT cannot be used in a function that returns a value, so a missing case is reported
  // here and an empty one is returned, rather than taking the front of an empty list.
  EXPECT_EQ(all.size(), 1u) << id;
  return all.empty() ? TheatreCase{} : all.front();
}

}  // namespace morvanta::test
