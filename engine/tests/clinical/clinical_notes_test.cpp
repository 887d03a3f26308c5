/*
 * Drives the clinical service through writing, amending and reading back notes, and checks both
 * the events it appends and what its queries return afterwards. Refusal tables give inputs that
 * break several rules at once, so the text that comes back shows which check runs first. The other
 * tests follow one note from its diagnoses to the problem list, through amendment, and into the
 * plan offered at a later visit.
 */
#include <gtest/gtest.h>

#include "clinical_fixture.h"

namespace morvanta::test {
namespace {

// The base SetUp must run first, because these visits need its patient. V-FREE differs from V-1
// only in its schedule, and V-DONE only in its status.
struct NotesTest : ClinicalTest {
  void SetUp() override {
    ClinicalTest::SetUp();
    // A schedule without prices: nothing on it is billable.
    m.schedule("SCH-STAFF", "Staff", "staff");
    m.visit("V-FREE", "P-1", std::string("SCH-STAFF"));
    m.visit("V-DONE", "P-1", std::nullopt, "completed");
  }
};

TEST_F(NotesTest, WritingRefusesInTheOrderOfItsChecks) {
  // Blank characters stand in two sections, so a note of nothing but spaces and tabs must count as
  // empty.
  const NoteSections empty{" ", "", "\t", "", ""};
  struct Case {
    std::string visit;
    std::vector<Diagnosis> diagnoses;
    NoteSections sections;
    std::string expected;
  };
  // Most rows also break a later rule, which proves the order. V-NOPE comes with an empty note and
  // no diagnosis, yet only the missing visit is reported; V-DONE adds an unknown code and still
  // reports only its status.
  const std::vector<Case> cases = {
      {"V-NOPE", {}, empty, "That visit is not on this device yet."},
      {"V-DONE", {{"ZZZ", "", false}}, empty, "This visit is already completed."},
      // The empty note is reported before the unknown code is looked up.
      {"V-1", {{"ZZZ", "", false}}, empty, "Write something before saving the note. [note: The note is empty.]"},
      {"V-1",
       {{" zz9 ", "", true}},
       sections(),
       "ZZ9 is not in the ICD-10 subset on this device. Choose a code from the search. "
       "[diagnoses: ZZ9 is not in the subset.]"},
      {"V-1",
       {{"B54", "", true}, {"J06.9", "", true}},
       sections(),
       "Mark one diagnosis as primary. [diagnoses: One primary diagnosis.]"},
      {"V-1",
       {{"  ", "Malaria, clinically", true}},
       sections(),
       "This is a billable consultation: attach at least one ICD-10 diagnosis. Free text may stand beside a code, "
       "never instead of one. [diagnoses: Add a coded diagnosis.]"},
  };
  for (const Case& c : cases) {
    // The free text is a single space throughout, so it cannot save an empty note either.
    EXPECT_EQ(refusal([&] { clinical.writeNote(c.visit, kDoctor, c.diagnoses, " ", c.sections, std::nullopt); }),
              c.expected);
  }
  // Counted once after the whole table: no refused note may have left a clinical event.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE 'clinical.%'"), 0);
}

TEST_F(NotesTest, DiagnosesAreCheckedAgainstTheCatalogue) {
  // Four entries become three. "b54 " is trimmed and upper-cased to B54, and its blank term is
  // filled from the catalogue; " URTI " is trimmed and kept over the catalogue's term; the second
  // B54 is dropped as a duplicate; "a01.0" matches A01.0.
  const WrittenNote written =
      note("V-1", {{"b54 ", " ", false}, {"J06.9", " URTI ", false}, {"B54", "again", true}, {"a01.0", "", false}});
  const Json& p = written.events.front().payload();
  // Catalogue codes and terms; the dropped duplicate's primary flag goes with
  // it, so the first becomes primary; an inactive code is still accepted.
  EXPECT_EQ(p["diagnoses"], Json::parse(R"([
    {"icd10_code": "B54", "term": "Unspecified malaria", "primary": true},
    {"icd10_code": "J06.9", "term": "URTI", "primary": false},
    {"icd10_code": "A01.0", "term": "Typhoid fever", "primary": false}])"));
  // The actor carries just an id and a role, so this number has to come from the staff record.
  EXPECT_EQ(p["mdcn_number"], "MDCN/12345");
  EXPECT_EQ(p["free_text"], nullptr);
  EXPECT_EQ(p["history"], "");
  EXPECT_EQ(written.events.front().correlationId(), "V-1");

  const std::vector<NoteWithHistory> notes = clinical.notesOfVisit("V-1");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].note.primaryIcd10, "B54");
  // Reads the diagnoses back from the stored note, so the cleaned form must survive storage as
  // well as the event.
  EXPECT_EQ(notes[0].diagnoses().at(1), (Diagnosis{"J06.9", "URTI", false}));
}

TEST_F(NotesTest, ThePrimaryDiagnosisJoinsTheProblemListOncePerActiveProblem) {
  const WrittenNote first = note("V-1", {{"b54 ", "", true}});
  EXPECT_EQ(typesOf(first.events), (std::vector<std::string>{"clinical.note_written", "clinical.problem_added"}));
  const EventEnvelope& problem = first.events[1];
  // The problem points back to the note twice: its cause is the note's event, and from_note_id is
  // the note's own id.
  EXPECT_EQ(problem.causationId(), first.events[0].eventId());
  EXPECT_EQ(problem.payload()["icd10_code"], "B54");
  EXPECT_EQ(problem.payload()["noted_on"], "2026-03-04");
  EXPECT_EQ(problem.payload()["from_note_id"], first.events[0].aggregateId());

  // B54 is already an active problem, so the same diagnosis adds no second one.
  EXPECT_EQ(typesOf(note("V-1", {{"B54", "", true}}).events), (std::vector<std::string>{"clinical.note_written"}));

  // Once resolved, the old problem no longer blocks a new one. The next note adds a fresh row
  // instead of reopening the first, which leaves one active problem and two in all.
  clinical.resolveProblem(problem.aggregateId(), kDoctor, "Treated");
  EXPECT_EQ(typesOf(note("V-1", {{"B54", "", true}}).events),
            (std::vector<std::string>{"clinical.note_written", "clinical.problem_added"}));
  EXPECT_EQ(clinical.problemsOf("P-1", true).size(), 1u);
  EXPECT_EQ(clinical.problemsOf("P-1").size(), 2u);
}

TEST_F(NotesTest, AFreeTextNoteNeedsNoCodeOnAVisitThatIsNotBillable) {
  // All sections are empty here, so the free text alone makes the note acceptable. It is stored
  // trimmed, as is the template id.
  const WrittenNote written =
      clinical.writeNote("V-FREE", kDoctor, {}, "  Seen briefly  ", NoteSections{}, std::string(" consult_note "));
  ASSERT_EQ(written.events.size(), 1u);
  EXPECT_EQ(written.events[0].payload()["free_text"], "Seen briefly");
  EXPECT_EQ(written.events[0].payload()["template_id"], "consult_note");
  EXPECT_EQ(written.events[0].payload()["diagnoses"], Json::array());
}

TEST_F(NotesTest, AmendingRefusesAndAccepts) {
  const std::string noteId = note("V-1", {{"B54", "", true}}).events[0].aggregateId();
  // A note row made by an amendment that came first.
  ClinicalNote placeholder;
  // Written straight to the table, with no note event behind it. The row exists, but amendNote
  // must answer as if the note were unknown.
  placeholder.noteId = "N-PH";
  placeholder.visitId = "V-1";
  placeholder.diagnoses = "[]";
  placeholder.status = "amended";
  rows::upsert(*m.db, placeholder);
  struct Case {
    std::string note, reason;
    std::vector<Diagnosis> diagnoses;
    NoteSections sections;
    std::string expected;
  };
  // The first row has both a blank reason and an unknown note, and the reason is reported. The
  // last two rows show that content is checked before diagnoses.
  const std::vector<Case> cases = {
      {"N-NOPE", " ", {}, NoteSections{}, "Give the reason for the amendment; it is shown with both versions. "
                                          "[reason: Give a reason.]"},
      {"N-NOPE", "Typo", {}, NoteSections{}, "That note is not on this device yet."},
      {"N-PH", "Typo", {}, NoteSections{}, "That note is not on this device yet."},
      {noteId, "Typo", {}, NoteSections{}, "Write something before saving the amendment. [note: The note is empty.]"},
      {noteId, "Typo", {}, sections(), "This is a billable consultation: the amended note still needs at least one "
                                       "ICD-10 diagnosis. [diagnoses: Add a coded diagnosis.]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { clinical.amendNote(c.note, kDoctor, c.diagnoses, std::nullopt, c.reason, c.sections); }),
              c.expected);
  }

  // After the visit has closed the note can still be amended; a new primary
  // code joins the problem list, caused by the amendment.
  clinical.completeConsultation("V-1", kDoctor, "completed");
  const std::vector<EventEnvelope> amended =
      clinical.amendNote(noteId, kDoctor, {{"J06.9", "", true}}, std::nullopt, "  Wrong diagnosis ", sections("Review"));
  ASSERT_EQ(typesOf(amended), (std::vector<std::string>{"clinical.note_amended", "clinical.problem_added"}));
  EXPECT_EQ(amended[0].payload()["reason"], "Wrong diagnosis");
  // An amendment is caused by the event that wrote the note, and the problem it adds is caused in
  // turn by the amendment.
  EXPECT_EQ(amended[0].causationId(), clinical.notesOfVisit("V-1")[0].note.writtenEventId);
  EXPECT_EQ(amended[1].causationId(), amended[0].eventId());

  const NoteWithHistory n = clinical.notesOf("P-1").at(0);
  ASSERT_TRUE(n.current());
  EXPECT_EQ(n.current()->plan, "Review");
  EXPECT_EQ(n.diagnoses(), (std::vector<Diagnosis>{{"J06.9", "Acute upper respiratory infection", true}}));

  // The latest amendment named but not here: the note stands as written.
  m.db->prepare("UPDATE clinical_notes SET latest_amendment_id = 'A-ELSEWHERE' WHERE note_id = ?").bind(1, noteId).run();
  // With no matching amendment row, current() is empty and diagnoses() falls back from J06.9 to
  // the B54 first written.
  const NoteWithHistory stale = clinical.notesOf("P-1").at(0);
  EXPECT_FALSE(stale.current());
  EXPECT_EQ(stale.diagnoses().at(0).code, "B54");
}

TEST_F(NotesTest, AnAmendmentOfANoteWhoseVisitIsNotHereSkipsTheBillableCheck) {
  const std::string noteId = note("V-1", {{"B54", "", true}}).events[0].aggregateId();
  // Whether a consultation is billable is judged from its visit. With the row gone, the amendment
  // passes without a code, though V-1 would refuse it if present.
  m.db->prepare("DELETE FROM visits WHERE visit_id = 'V-1'").run();
  EXPECT_EQ(typesOf(clinical.amendNote(noteId, kDoctor, {}, "Only words", "Removed code", NoteSections{})),
            (std::vector<std::string>{"clinical.note_amended"}));
}

TEST_F(NotesTest, TheLastPlanSkipsTheVisitBeingSeenAndBlankPlans) {
  m.visit("V-OLD", "P-1");
  m.visit("V-OLDER", "P-1");
  // The clock moves on between notes so that each has its own time and "last" is unambiguous.
  note("V-OLDER", {{"B54", "", true}}, "  Older plan ");
  m.clock.advance(std::chrono::minutes(1));
  const std::string middle = note("V-OLD", {{"B54", "", true}}, "Middle plan").events[0].aggregateId();
  m.clock.advance(std::chrono::minutes(1));
  note("V-OLD", {{"B54", "", true}}, "   ");
  m.clock.advance(std::chrono::minutes(1));
  note("V-1", {{"B54", "", true}}, "Today's plan");

  // Going back from the newest, today's plan belongs to the excluded visit and the next is blank,
  // which leaves "Middle plan".
  EXPECT_EQ(clinical.lastPlanOf("P-1", "V-1"), "Middle plan");
  // The amended plan replaces the written one in this search, so blanking it sends the search one
  // note further back.
  clinical.amendNote(middle, kDoctor, {{"B54", "", true}}, std::nullopt, "Plan blank", sections(" "));
  EXPECT_EQ(clinical.lastPlanOf("P-1", "V-1"), "Older plan");  // stored trimmed by the note
  // An id that matches no visit excludes nothing, so the newest plan wins.
  EXPECT_EQ(clinical.lastPlanOf("P-1", "V-NONE"), "Today's plan");
}

}  // namespace
}  // namespace morvanta::test
