/*
 * Pins the visit tables' declared shape and the behaviour of the row types mapped onto them. The
 * schema test reads column definitions without opening a database, while the insert test runs a
 * companion, a partial row filled slot by slot, against a fixture database. The last two tests
 * work on values alone: the text, JSON and hash of a row, then the labels and ranks of stored
 * words. Expected values are spelled out literally, so a renamed, reordered or added column or
 * label can fail here.
 */
#include <gtest/gtest.h>

#include "clinical/clinical_rows.h"
#include "core/errors.h"
#include "core/json.h"
#include "db/engine_database.h"
#include "engine_fixture.h"
#include "visits/visit_rows.h"
#include "visits/visit_vocabulary.h"

namespace morvanta {
namespace {

// Each column as "name TYPE [NOT NULL] [DEFAULT x]", in order.
std::vector<std::string> shapeOf(const std::string& table) {
  std::vector<std::string> out;
  for (const ColumnDef& c : Schema::engine().table(table)->columns) {
    // The default is appended exactly as its SQL text, so a string default keeps its quotes: the
    // vitals column reads "source TEXT NOT NULL DEFAULT 'triage'". Checks and keys do not appear
    // in this form and are tested separately.
    out.push_back(c.name + " " + c.type + (c.notNull ? " NOT NULL" : "") +
                  (c.defaultSql ? " DEFAULT " + *c.defaultSql : ""));
  }
  return out;
}

TEST(VisitTablesTest, DeclaredColumnsAndKeys) {
  EXPECT_EQ(shapeOf("recalls"),
            (std::vector<std::string>{"visit_id TEXT NOT NULL", "patient_id TEXT NOT NULL", "recall_on TEXT NOT NULL",
                                      "reason TEXT NOT NULL", "set_at TEXT NOT NULL", "set_event_id TEXT NOT NULL",
                                      "satisfied_by_visit_id TEXT"}));
  const std::vector<std::string> appointments = shapeOf("appointments");
  EXPECT_EQ(appointments.size(), 14u);
  // Positions count from zero, so this is the sixth column; inserting a column before it breaks
  // the expectation even if the size is updated.
  EXPECT_EQ(appointments[5], "duration_minutes INTEGER NOT NULL");
  EXPECT_EQ(shapeOf("visits").size(), 17u);
  EXPECT_EQ(shapeOf("visits")[9], "opened_at TEXT NOT NULL");
  EXPECT_EQ(shapeOf("queue_entries").size(), 18u);
  EXPECT_EQ(shapeOf("queue_entries")[15], "transferred_to TEXT");
  EXPECT_EQ(shapeOf("vitals")[5], "source TEXT NOT NULL DEFAULT 'triage'");
  // With no defaults in these four tables, the database cannot fill in a forgotten required value.
  // Vitals is not in the list because its source column does have a default.
  for (const char* table : {"visits", "queue_entries", "appointments", "recalls"}) {
    for (const ColumnDef& c : Schema::engine().table(table)->columns) {
      EXPECT_FALSE(c.defaultSql || c.check) << table << "." << c.name;
    }
  }
  EXPECT_EQ(Schema::engine().table("appointments")->primaryKey, std::vector<std::string>{"appointment_id"});
  EXPECT_EQ(Schema::engine().table("vitals")->primaryKey, std::vector<std::string>{"event_id"});
}

TEST(VisitTablesTest, AnInsertReportsTheRequiredColumnsItLacks) {
  test::EngineFixture f;
  VisitsCompanion c;
  c.set(&Visit::visitId, "V-1")
      .set(&Visit::patientId, "P-1")
      .set(&Visit::type, "outpatient")
      .set(&Visit::status, "registered")
      .set(&Visit::departmentCode, "OPD")
      .set(&Visit::openedAt, "2026-03-04T09:00:00.000Z")
      .set(&Visit::openedEventId, "EV-1")
      .set(&Visit::updatedAt, "2026-03-04T09:00:00.000Z");
  // The name reported is the C++ field, not the SQL column. Unset nullable fields such as
  // triageCategory are not reported.
  EXPECT_EQ(c.missing(), std::vector<std::string>{"openedAtDevice"});
  try {
    c.insert(*f.db);
    // Reached only if the insert does not throw; without it the test would pass that case
    // silently.
    ADD_FAILURE() << "inserted without opened_at_device";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "visits: missing openedAtDevice");
  }
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM visits"), 0);

  // The refused insert leaves the companion's slots in place, so supplying the one absent value is
  // enough to retry.
  c.set(&Visit::openedAtDevice, "DEV-A");
  c.insert(*f.db);  // triage_category left out: null
  Visit v = *rows::find<Visit>(*f.db, std::string("V-1"));
  EXPECT_EQ(v.triageCategory, std::nullopt);
  EXPECT_EQ(v.openedAtDevice, "DEV-A");

  // An update writes the given slots only.
  VisitsCompanion().set(&Visit::triageCategory, "urgent").update(*f.db, std::string("V-1"));
  EXPECT_EQ(rows::find<Visit>(*f.db, std::string("V-1"))->triageCategory, "urgent");
  EXPECT_EQ(rows::find<Visit>(*f.db, std::string("V-1"))->status, "registered");
}

TEST(VisitTablesTest, RowFormsNameEveryField) {
  // Fields are initialised by position, so these values depend on the declaration order of Recall.
  Recall r{"V-1", "P-1", "2026-04-01", "Review", "2026-03-04T09:00:00.000Z", "EV-1", std::nullopt};
  // An empty optional is written as an explicit null, not dropped from the object.
  EXPECT_EQ(dumpJson(rows::toJson(r)),
            R"({"visitId":"V-1","patientId":"P-1","recallOn":"2026-04-01","reason":"Review",)"
            R"("setAt":"2026-03-04T09:00:00.000Z","setEventId":"EV-1","satisfiedByVisitId":null})");
  EXPECT_EQ(rows::describe(r),
            "Recall(visitId: V-1, patientId: P-1, recallOn: 2026-04-01, reason: Review, "
            "setAt: 2026-03-04T09:00:00.000Z, setEventId: EV-1, satisfiedByVisitId: null)");
  Recall other = r;
  EXPECT_EQ(rows::hashOf(other), rows::hashOf(r));
  other.satisfiedByVisitId = "V-2";
  EXPECT_NE(other, r);
  // Equal rows must hash alike, but unequal hashes are an expectation about these particular
  // values, since hashes can collide in general.
  EXPECT_NE(rows::hashOf(other), rows::hashOf(r));
  EXPECT_EQ(rows::fieldName("blob_sha256"), "blobSha256");
  EXPECT_EQ(rows::fieldName("temperature_tenths"), "temperatureTenths");
}

TEST(VisitTablesTest, VocabulariesAndLabels) {
  // Asserted rather than expected, because the element accesses below would be undefined on a
  // shorter list.
  ASSERT_EQ(visitTypeLabels().size(), 10u);
  EXPECT_EQ(visitTypeLabels().front().first, "outpatient");
  EXPECT_EQ(visitTypeLabels()[4], (std::pair<std::string, std::string>{"follow_up", "Follow-up"}));
  EXPECT_EQ(visitTypeLabels().back().first, "telemedicine");
  struct Case {
    std::string (*label)(std::string_view);
    const char* value;
    const char* shown;
  };
  // A value without a label comes back unchanged, as "house_call" does.
  for (const Case& c : std::vector<Case>{{visitTypeLabel, "lab_only", "Laboratory only"},
                                         {visitTypeLabel, "house_call", "house_call"},
                                         {visitStatusLabel, "in_consultation", "In consultation"},
                                         {queueStatusLabel, "in_room", "In Room"},
                                         {queueStatusLabel, "done", "Seen"},
                                         {queueStatusLabel, "transferred", "Sent on"},
                                         {appointmentStatusLabel, "no_show", "No-show"},
                                         {appointmentStatusLabel, "seen", "Seen"}}) {
    EXPECT_EQ(c.label(c.value), c.shown) << c.value;
  }
  EXPECT_EQ(visitStatusRank("triaged"), 1);
  // An unrecognised status ranks 0 instead of failing.
  EXPECT_EQ(visitStatusRank("unknown"), 0);
  EXPECT_EQ(priorityRank("urgent"), 1);
  // Matching is case-sensitive: "urgent" ranks 1, but "URGENT" ranks 2.
  EXPECT_EQ(priorityRank("URGENT"), 2);
  // An outcome is not always a status itself: "left" closes the visit as "completed", while
  // "referred" carries over.
  EXPECT_EQ(statusForOutcome("left"), "completed");
  EXPECT_EQ(statusForOutcome("referred"), "referred");
}

}  // namespace
}  // namespace morvanta
