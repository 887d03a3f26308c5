// The register events folded as another device wrote them: one row per
// event, every column from the payload's text or its fallback, the same rows
// in every order, and a server time moving only what came from the time of
// record.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "receiving_device.h"
#include "registers_kit.h"
#include "row_text.h"

namespace morvanta {
namespace {

using test::kRegisterTables;
using test::ReceivingDevice;

// Late in the UTC day: at +60 the local day is already the next.
const std::string kAt = "2026-03-01T23:30:00.000Z";

// One event and the row it should leave. The expected text gives the columns in turn, each
// followed by a bar, with a marker for NULL so that it differs from an empty text. A second marker
// stands for the event's id, which is not known until the event is made.
struct FoldCase {
  std::string label;
  std::string type;
  Json payload;
  std::string table;
  std::string key;  // "" for the event's own id
  std::string expected;
};

// The cases run in order on one device, and the second relies on it: its BN-1 lands on the row the
// first one wrote. In an expected row, BN-AGG is the aggregate id given to each event and U-NURSE
// the member of staff a missing name falls back to, so either one marks a fallback.
TEST(RegistersProjectorTest, EachEventIsOneRowOfItsTextsOrTheirFallbacks) {
  ReceivingDevice d;
  // The list mixes a full line, a line with nulls and an entry that is no object, and the expected
  // row holds all three: causes are kept as given as long as they are a list. A text or an object
  // in their place is stored as an empty list.
  const Json causes = Json::array({{{"line", "a"}, {"icd10_code", "A41.9"}, {"term", "Sepsis"}, {"interval", "2 days"}},
                                   {{"line", "ii"}, {"icd10_code", "E11.9"}, {"term", nullptr}, {"interval", nullptr}},
                                   "not a line"});
  const std::string t = kAt;
  // The fallback depends on the column: delivery_id becomes an empty text, child_names NULL, and a
  // death's place, manner and pregnancy the words other, undetermined and not_applicable. A value
  // of the wrong type counts as absent, so the number 7 as notification_id leaves the key to the
  // aggregate. Words outside the lists are kept, such as corridor for a place. A birth
  // notification takes its time from the event even when the payload has a notified_at, while a
  // case keeps the payload's.
  const std::vector<FoldCase> cases = {
      {"a notification with every key", "register.birth_notified",
       {{"notification_id", "BN-1"}, {"delivery_id", "DL-1"}, {"baby_patient_id", "P-BABY"}, {"child_names", "Chidi"},
        {"father_name", "Obi Eze"}, {"father_occupation", "Trader"}, {"informant_name", "Ngozi Eze"},
        {"informant_relationship", "mother"}, {"informant_phone", "+2348030000001"}, {"notified_by", "U-MID"}},
       "birth_notifications", "BN-1",
       "BN-1|DL-1|P-BABY|Chidi|Obi Eze|Trader|Ngozi Eze|mother|+2348030000001|U-MID|" + t + "|"},
      {"the same id again replaces every column, a null included", "register.birth_notified",
       {{"notification_id", "BN-1"}, {"delivery_id", "DL-2"}}, "birth_notifications", "BN-1",
       "BN-1|DL-2||<null>|<null>|<null>|||<null>|U-NURSE|" + t + "|"},
      {"an empty text is absent, a blank-only one kept as given", "register.birth_notified",
       {{"notification_id", "BN-2"}, {"delivery_id", ""}, {"child_names", "  "}, {"informant_name", " "},
        {"informant_phone", ""}, {"notified_by", ""}},
       "birth_notifications", "BN-2", "BN-2|||  |<null>|<null>| ||<null>|U-NURSE|" + t + "|"},
      {"a number, boolean, list, object or null is absent", "register.birth_notified",
       {{"notification_id", 7}, {"delivery_id", true}, {"baby_patient_id", Json::array({"P-1"})},
        {"child_names", {{"first", "Ada"}}}, {"father_name", nullptr}, {"informant_name", 3},
        {"notified_at", "2026-01-01T00:00:00.000Z"}},
       "birth_notifications", "BN-AGG", "BN-AGG|||<null>|<null>|<null>|||<null>|U-NURSE|" + t + "|"},
      {"a certificate is keyed by its event; its day is T's in UTC", "register.birth_certificate_issued",
       {{"event_id", "EV-OTHER"}, {"notification_id", "BN-1"}, {"baby_patient_id", "P-BABY"},
        {"certificate_number", "LAG/2026/0042"}, {"recorded_by", "U-REC"}},
       "birth_certificates", "", "<event>|BN-1|P-BABY|LAG/2026/0042|2026-03-01|U-REC|" + t + "|"},
      {"a certificate's own day kept, its notification the aggregate", "register.birth_certificate_issued",
       {{"issued_on", "2026-02-27"}, {"certificate_number", 42}}, "birth_certificates", "",
       "<event>|BN-AGG|||2026-02-27|U-NURSE|" + t + "|"},
      {"a death certificate with every key", "register.death_certified",
       {{"certificate_id", "DC-1"}, {"patient_id", "P-1"}, {"died_at", "2026-03-01T21:10:00.000Z"}, {"place", "ward"},
        {"admission_id", "AD-1"}, {"causes", causes}, {"manner", "natural"}, {"pregnancy", "no"},
        {"mccd_number", "MCCD-9"}, {"certified_by", "U-DOC"}},
       "death_certificates", "DC-1",
       "DC-1|P-1|2026-03-01T21:10:00.000Z|ward|AD-1|" + dumpJson(causes) + "|natural|no|MCCD-9|U-DOC|" + t + "|"},
      {"a death certificate of nothing takes every fallback", "register.death_certified", Json::object(),
       "death_certificates", "BN-AGG", "BN-AGG||" + t + "|other|<null>|[]|undetermined|not_applicable|<null>|U-NURSE|" +
                                           t + "|"},
      {"causes a text, words outside the lists kept", "register.death_certified",
       {{"certificate_id", "DC-2"}, {"causes", "sepsis"}, {"place", "corridor"}, {"manner", "Natural"}},
       "death_certificates", "DC-2",
       "DC-2||" + t + "|corridor|<null>|[]|Natural|not_applicable|<null>|U-NURSE|" + t + "|"},
      {"causes an object", "register.death_certified", {{"certificate_id", "DC-3"}, {"causes", {{"line", "a"}}}},
       "death_certificates", "DC-3",
       "DC-3||" + t + "|other|<null>|[]|undetermined|not_applicable|<null>|U-NURSE|" + t + "|"},
      {"causes an empty list", "register.death_certified", {{"certificate_id", "DC-4"}, {"causes", Json::array()}},
       "death_certificates", "DC-4",
       "DC-4||" + t + "|other|<null>|[]|undetermined|not_applicable|<null>|U-NURSE|" + t + "|"},
      {"a submission on T's UTC day", "register.report_submitted",
       {{"submission_id", "RS-1"}, {"report", "idsr_weekly"}, {"period", "2026-W09"}, {"reference", "DHIS2 upload"}},
       "report_submissions", "RS-1", "RS-1|idsr_weekly|2026-W09|2026-03-01|DHIS2 upload|U-NURSE|" + t + "|"},
      {"a case without its id is keyed by its aggregate, the code kept as it came", "idsr.case_notified",
       {{"patient_id", "P-1"}, {"condition_code", "CHOLERA"}, {"icd10_code", "a00.9"}, {"source_event_id", ""},
        {"notified_to", "LGA DSNO"}, {"note", "Rice-water stools"}},
       "idsr_cases", "BN-AGG",
       "BN-AGG|P-1|CHOLERA|a00.9|<null>|<null>|LGA DSNO|phone|" + t + "|Rice-water stools|U-NURSE|"},
      {"a case's own time and method kept", "idsr.case_notified",
       {{"case_id", "IC-2"}, {"method", "carrier pigeon"}, {"notified_at", "2026-03-01T12:00:00.000Z"},
        {"onset_on", "2026-02-26"}, {"notified_by", "U-DOC"}},
       "idsr_cases", "IC-2", "IC-2||||<null>|2026-02-26||carrier pigeon|2026-03-01T12:00:00.000Z|<null>|U-DOC|"},
      {"a set-aside without its id is keyed by its event, not its patient", "idsr.case_set_aside",
       {{"patient_id", "P-1"}, {"condition_code", "CHOLERA"}, {"icd10_code", "A00.9"}}, "idsr_set_asides", "",
       "<event>|P-1|CHOLERA|A00.9|<null>|other|<null>|U-NURSE|" + t + "|"},
      {"a set-aside's own id", "idsr.case_set_aside",
       {{"set_aside_id", "SA-1"}, {"reason", "already_notified"}, {"note", "Notified at the LGA"},
        {"set_aside_by", "U-DOC"}},
       "idsr_set_asides", "SA-1", "SA-1||||<null>|already_notified|Notified at the LGA|U-DOC|" + t + "|"},
  };
  for (const FoldCase& c : cases) {
    const EventEnvelope e = d.event(c.type, "BN-AGG", c.payload, kAt);
    d.receive({e});
    std::string expected = c.expected;
    // Fills in the event's id; 7 is the length of the marker, which an expected row holds at most
    // once.
    if (const auto at = expected.find("<event>"); at != std::string::npos) expected.replace(at, 7, e.eventId());
    // Birth certificates, and set-asides without an id, are looked up under the event's own id. An
    // event_id inside the payload does not change that key.
    EXPECT_EQ(test::rowText(*d.engine.db, c.table, c.key.empty() ? e.eventId() : c.key), expected) << c.label;
  }
}

// Several of these names are near misses of handled ones, such as idsr.case_notify for
// idsr.case_notified. The payload carries the ids the real events use, so a projector that matched
// too loosely would leave a row to be seen.
TEST(RegistersProjectorTest, EveryOtherTypeTouchesNothing) {
  ReceivingDevice d;
  const Json payload = {{"notification_id", "BN-1"}, {"certificate_id", "DC-1"}, {"case_id", "IC-1"},
                        {"set_aside_id", "SA-1"},    {"submission_id", "RS-1"},  {"patient_id", "P-1"}};
  for (const char* type : {"register.birth_notification_amended", "register.death_certificate_issued",
                           "idsr.case_withdrawn", "idsr.case_notify", "registers.birth_notified",
                           "maternity.delivery_recorded"}) {
    d.receive({d.event(type, "AGG-1", payload, kAt)});
  }
  // An empty table still prints its heading, so six bare headings mean that no row was written.
  EXPECT_EQ(d.dump(kRegisterTables), "[birth_notifications]\n[birth_certificates]\n[death_certificates]\n"
                                     "[idsr_cases]\n[idsr_set_asides]\n[report_submissions]\n");
}

// Events about one notification, patient or week, where a second record could wrongly displace the
// first. The columns are named with their table, as in idsr_cases.notified_at.
struct ReplaySet {
  std::string name;
  std::vector<EventEnvelope> events;
  // The columns a server time moves: times of record and, for these
  // payloads, the fallbacks taken from them.
  std::set<std::string> fromT;
};

// Each set is checked at three stages: in every order without a server time, after the same events
// arrive with one, and after a rebuild from the log. The stages share the device's tables, so
// their order matters.
TEST(RegistersProjectorTest, EachSetComesOutTheSameInEveryOrderAndAServerTimeMovesOnlyItsColumns) {
  ReceivingDevice d;
  // These records have to live side by side. Two birth certificates for BN-1 stay two rows because
  // each is keyed by its own event, and the second submission for 2026-W09 leaves the first in
  // place. The times lie between 23:57 and 23:59 on 1 March, which the stamping below depends on.
  const std::vector<ReplaySet> sets = {
      {"two certificates for one notification",
       {d.event("register.birth_notified", "BN-1",
                {{"notification_id", "BN-1"}, {"delivery_id", "DL-1"}, {"baby_patient_id", "P-BABY"},
                 {"informant_name", "Ngozi Eze"}, {"informant_relationship", "mother"}},
                "2026-03-01T23:57:00.000Z"),
        d.event("register.birth_certificate_issued", "BN-1",
                {{"notification_id", "BN-1"}, {"baby_patient_id", "P-BABY"}, {"certificate_number", "LAG/1"}},
                "2026-03-01T23:58:00.000Z"),
        d.event("register.birth_certificate_issued", "BN-1",
                {{"notification_id", "BN-1"}, {"baby_patient_id", "P-BABY"}, {"certificate_number", "LAG/1-A"}},
                "2026-03-01T23:59:00.000Z")},
       {"birth_notifications.notified_at", "birth_certificates.recorded_at", "birth_certificates.issued_on"}},
      {"two death certificates of one patient",
       {d.event("register.death_certified", "DC-1",
                {{"certificate_id", "DC-1"}, {"patient_id", "P-1"}, {"place", "ward"},
                 {"causes", Json::array({{{"line", "a"}, {"icd10_code", "I21.9"}}})}},
                "2026-03-01T23:57:00.000Z"),
        d.event("register.death_certified", "DC-2",
                {{"certificate_id", "DC-2"}, {"patient_id", "P-1"}, {"place", "emergency"}, {"mccd_number", "M-2"}},
                "2026-03-01T23:58:00.000Z")},
       {"death_certificates.died_at", "death_certificates.certified_at"}},
      {"a set-aside and a case for one patient and condition",
       {d.event("idsr.case_set_aside", "P-1",
                {{"patient_id", "P-1"}, {"condition_code", "MEASLES"}, {"icd10_code", "B05.9"},
                 {"reason", "diagnosis_revised"}},
                "2026-03-01T23:57:00.000Z"),
        d.event("idsr.case_notified", "IC-1",
                {{"case_id", "IC-1"}, {"patient_id", "P-1"}, {"condition_code", "MEASLES"}, {"icd10_code", "B05.9"},
                 {"notified_to", "LGA DSNO"}, {"method", "sms"}},
                "2026-03-01T23:58:00.000Z")},
       {"idsr_cases.notified_at", "idsr_set_asides.set_aside_at"}},
      {"two submissions of one week",
       {d.event("register.report_submitted", "RS-1",
                {{"submission_id", "RS-1"}, {"report", "idsr_weekly"}, {"period", "2026-W09"}},
                "2026-03-01T23:57:00.000Z"),
        d.event("register.report_submitted", "RS-2",
                {{"submission_id", "RS-2"}, {"report", "idsr_weekly"}, {"period", "2026-W09"},
                 {"reference", "Resent"}},
                "2026-03-01T23:58:00.000Z")},
       {"report_submissions.submitted_on", "report_submissions.recorded_at"}},
  };
  for (const ReplaySet& set : sets) {
    SCOPED_TRACE(set.name);
    test::expectSameInEveryOrder(d.replay({"registers"}), set.events, kRegisterTables);
    const std::string all = d.dump(kRegisterTables);
    // The same tables without the columns a server time may move; this part must read the same
    // after the stamped events arrive.
    const std::string rest = test::dumpTables(*d.engine.db, kRegisterTables, set.fromT);
    // Three minutes carry 23:57, 23:58 and 23:59 to 00:00, 00:01 and 00:02 on 2 March, so a day
    // taken from the time changes along with the time itself. With two minutes, 23:57 would stay
    // on 1 March and a date column of that event would show no move.
    const std::vector<EventEnvelope> stamped = ReceivingDevice::stampedLater(set.events, std::chrono::minutes(3));
    // Each moved column holds a server time or its UTC day, the next one:
    // every set is written in the last minutes of 1 March.
    std::set<std::string> moved;
    for (const EventEnvelope& e : stamped) moved.insert({*e.serverTime(), e.serverTime()->substr(0, 10)});
    // The same events arrive again, now with a server time: rows are updated in place and none is
    // added, or the comparison with the unmoved part would fail.
    d.receive(stamped);
    const std::string live = d.dump(kRegisterTables);
    // Guards against a server time that is ignored, since the check after this one would pass on
    // rows that had not moved at all.
    EXPECT_NE(live, all);
    EXPECT_EQ(test::dumpTables(*d.engine.db, kRegisterTables, set.fromT), rest);
    // Looks at the moved columns one value at a time. One still holding its old time, or the day
    // 2026-03-01, is not among the stamped values and is reported with its column.
    for (const std::string& c : set.fromT) {
      for (const std::string& v : test::columnTexts(*d.engine.db, c)) EXPECT_TRUE(moved.contains(v)) << c << " " << v;
    }
    // Reset and a replay of the log give what the events gave live.
    d.replay({"registers"}).rebuild();
    EXPECT_EQ(d.dump(kRegisterTables), live);
    // The next set runs on the same device and its dumps cover the same six tables, so this set's
    // events are taken out first.
    d.replay({"registers"}).forget(set.events);
  }
}

// Where the payload gives the time or the day, a server time must leave it alone. One event stands
// for each of died_at, notified_at, issued_on and submitted_on, which would otherwise fall back to
// the time of record.
TEST(RegistersProjectorTest, AServerTimeLeavesWhatThePayloadGave) {
  ReceivingDevice d;
  const std::vector<EventEnvelope> events = {
      d.event("register.death_certified", "DC-1", {{"patient_id", "P-1"}, {"died_at", "2026-03-01T20:00:00.000Z"}},
              kAt),
      d.event("idsr.case_notified", "IC-1", {{"patient_id", "P-1"}, {"notified_at", "2026-03-01T22:00:00.000Z"}},
              kAt),
      d.event("register.birth_certificate_issued", "BN-1", {{"issued_on", "2026-03-01"}}, kAt),
      d.event("register.report_submitted", "RS-1", {{"submitted_on", "2026-03-01"}}, kAt),
  };
  d.receive(events);
  // One hour takes 23:30 to 00:30 on 2 March, so a value wrongly taken from the server time would
  // differ in its day as well as its hour.
  d.receive(ReceivingDevice::stampedLater(events, std::chrono::hours(1)));
  const std::string later = "2026-03-02T00:30:00.000Z";
  // Two times in one row part ways: died_at stays at 20:00 as the payload gave it, while
  // certified_at moves to the server time.
  EXPECT_EQ(test::rowText(*d.engine.db, "death_certificates", "DC-1"),
            "DC-1|P-1|2026-03-01T20:00:00.000Z|other|<null>|[]|undetermined|not_applicable|<null>|U-NURSE|" + later +
                "|");
  // Nothing moves in this row: its one time came from the payload, and the table has no separate
  // column for the time of record.
  EXPECT_EQ(test::rowText(*d.engine.db, "idsr_cases", "IC-1"),
            "IC-1|P-1|||<null>|<null>||phone|2026-03-01T22:00:00.000Z|<null>|U-NURSE|");
  // The certificate's row is keyed by its event, hence the lookup through the third event of the
  // list. issued_on remains 1 March although the server's day is the 2nd.
  EXPECT_EQ(test::rowText(*d.engine.db, "birth_certificates", events[2].eventId()),
            events[2].eventId() + "|BN-1|||2026-03-01|U-NURSE|" + later + "|");
  // The same split for a submission: the day is the payload's, and recorded_at follows the server.
  EXPECT_EQ(test::rowText(*d.engine.db, "report_submissions", "RS-1"),
            "RS-1|||2026-03-01|<null>|U-NURSE|" + later + "|");
}

}  // namespace
}  // namespace morvanta
