/*
 * Runs the consulting model against an engine host and its database, faking just the file picker
 * and the link launcher. The tests take the host through its states: closed, open with nobody
 * signed in, and open with a user, since each state changes how reads and writes answer. Patients
 * and visits are put straight into the tables, and the model's effects are then read back through
 * the model, the outbox depth or plain SQL. Refusals arrive as ClinicalRefused, caught either by
 * the fixture's helper or by runClinical, which turns them into a value the dialogs can show.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "features/shell/engine_shell_model.h"
#include "features/consulting/engine_consulting_model.h"
#include "staff_events.h"
#include "support/screen_fixture.h"

namespace morvanta {
namespace {

// Answers with whatever path the test has set; an empty one stands for a cancelled choice.
struct FakePicker final : DocumentPicker {
  std::optional<std::filesystem::path> next;
  std::optional<std::filesystem::path> pick() override { return next; }
};

// Opens nothing. It records the address and reports success, so a test can see which links got
// through.
struct FakeLauncher final : LinkLauncher {
  std::vector<std::string> opened;
  bool open(const QUrl& url) override {
    opened.push_back(url.toString().toStdString());
    return true;
  }
};

class ConsultingModelTest : public test::ScreenTest {
 protected:
  // Gives an open host holding the demo facility, but with nobody signed in; a test that writes as
  // a user calls signIn next.
  std::unique_ptr<EngineHost> facilityHost() {
    std::unique_ptr<EngineHost> host = openHost();
    receiveDemoFacility(*host);
    return host;
  }
  void signIn(EngineHost& host) {
    // The shell model is local to this function. The signed-in user stays with the host, so a
    // consulting model made later sees it.
    EngineShellModel shell(host);
    const auto members = cloud_->demoMembers();
    AuthResult result = await(shell.signIn(members.at(0).email, members.at(0).password));
    ASSERT_TRUE(result.ok()) << result.message;
  }
  // A registered patient on an open visit in GOPD, as the registry and
  // reception would have left them.
  static void patientOnVisit(EngineHost& host) {
    // The patient row goes in before the visit, which refers to it by id.
    EngineDatabase& db = *host.services().database;
    db.prepare("INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
               "date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) VALUES "
               "('P-1', 'MVH/26/00001', 'Okafor', 'Ada', 'okafor', 'okafor ada', '1990-01-01', 'female', '', "
               "'+2348030000000', 'active', 'DEV', '2026-03-01T08:00:00.000Z', '2026-03-01T08:00:00.000Z')")
        .run();
    db.prepare("INSERT INTO visits (visit_id, patient_id, type, status, department_code, opened_at, "
               "opened_at_device, opened_event_id, updated_at) VALUES ('V-1', 'P-1', 'outpatient', 'open', 'GOPD', "
               "'2026-03-04T04:00:00.000Z', 'DEV', 'EV-VISIT', '2026-03-04T04:00:00.000Z')")
        .run();
  }
  static std::int64_t count(EngineHost& host, const std::string& sql) {
    Statement s = host.services().database->prepare(sql);
    // The row has to be stepped to before its column can be read.
    s.step();
    return s.int64(0);
  }
  // Gives the refusal's text, or a marker that matches none of the expected sentences. Other
  // exceptions are not caught, so a failure of another kind does not pass for a refusal.
  static std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const ClinicalRefused& r) {
      return r.what();
    }
    return "(no refusal)";
  }

  // Shared with the model, so a test can change the next file or read the opened links after the
  // model is built.
  std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
  std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
};

// A complete nursing order, so when it is refused the cause is the state of the host and not the
// request.
const OrderRequest kNursing{"nursing", "routine", Json{{"instruction", "Tepid sponging"}}};

TEST_F(ConsultingModelTest, WhileClosedReadsAreEmptyAndWritesRefuseWithTheDatabaseFirst) {
  std::unique_ptr<EngineHost> host = boot();
  ASSERT_FALSE(host->isOpen());
  EngineConsultingModel model(*host, picker, launcher);

  EXPECT_TRUE(model.queue("GOPD").empty());
  // The row carries a patient with a sex and a registration time, so the call has more than an
  // empty row to work on.
  QueueRow woman;
  woman.entry.patientId = "P-1";
  woman.patient.emplace();
  woman.patient->sex = "female";
  woman.patient->registeredAt = "2026-03-01T08:00:00.000Z";
  EXPECT_TRUE(model.openPregnancies({woman}).empty());
  EXPECT_EQ(model.visit("V-1"), std::nullopt);
  EXPECT_EQ(model.patient("P-1"), std::nullopt);
  EXPECT_TRUE(model.notesOf("P-1").empty());
  EXPECT_TRUE(model.notesOfVisit("V-1").empty());
  EXPECT_EQ(model.lastPlanOf("P-1", "V-1"), std::nullopt);
  EXPECT_TRUE(model.ordersOf("P-1").empty());
  EXPECT_TRUE(model.ordersOfVisit("V-1").empty());
  EXPECT_TRUE(model.problemsOf("P-1").empty());
  EXPECT_TRUE(model.documentsOf("P-1").empty());
  EXPECT_TRUE(model.vitalsTrend("P-1").empty());
  EXPECT_FALSE(model.isBillable("V-1"));
  EXPECT_FALSE(model.hasBreakGlass("P-1"));
  EXPECT_TRUE(model.staffNames().empty());
  EXPECT_TRUE(model.searchIcd10("mal").empty());
  EXPECT_TRUE(model.searchDrugs("para").empty());
  EXPECT_TRUE(model.services().empty());
  EXPECT_TRUE(model.noteTemplates().empty());
  EXPECT_TRUE(model.sharedResults("P-1").empty());
  EXPECT_TRUE(model.teleconsultations().empty());
  EXPECT_EQ(model.currentUserId(), std::nullopt);
  // The time and the read log are asked for even while closed and must not throw.
  EXPECT_NO_THROW(model.now());
  EXPECT_NO_THROW(model.recordRead("P-1", "full"));

  // These two reads are exceptions: they refuse while closed instead of giving an empty answer.
  const std::string closed = EngineConsultingModel::kClosedMessage;
  EXPECT_EQ(refusal([&] { model.clinicalSummary("P-1"); }), closed);
  EXPECT_EQ(refusal([&] { model.drillHistory("Note N-1", "note", "N-1"); }), closed);
  // Kept as a list so the same calls can run twice, once closed and once open without a user.
  // Their ids belong to no stored record, so the refusal about the host's state has to come before
  // any lookup.
  const std::vector<std::function<void()>> writes = {
      [&] { model.raiseOrder("V-1", kNursing); },
      [&] { model.cancelOrder("O-1", "Wrong"); },
      [&] { model.writeNote("V-1", {}, "Seen", {}, std::nullopt); },
      [&] { model.breakGlass("P-1", "Emergency"); },
      [&] { model.callNext("GOPD"); },
      [&] { model.done("E-1"); },
      [&] { model.shareResult("lab", "LR-1", std::nullopt); },
      [&] { model.setTeleLink("B-1", "https://meet.example.org/abc"); },
      [&] { model.markTeleAttended("B-1", "done"); },
  };
  for (const auto& write : writes) EXPECT_EQ(refusal(write), closed);

  // Open, but nobody signed in.
  enrol(*host);
  // The poll after enrolment is what opens the host.
  await(host->poll());
  ASSERT_TRUE(host->isOpen());
  for (const auto& write : writes) EXPECT_EQ(refusal(write), "Sign in before writing to a record.");
  EXPECT_NO_THROW(model.recordRead("P-1", "full"));
  // Without a user the read is dropped silently and leaves no row.
  EXPECT_EQ(count(*host, "SELECT COUNT(*) FROM clinical_reads"), 0);
}

TEST_F(ConsultingModelTest, AWriteActsAsTheSignedInUserAndRefreshesBeforeItReturns) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host);
  patientOnVisit(*host);
  EngineConsultingModel model(*host, picker, launcher);
  int notices = 0;
  // Counts the host's notices, which is how this test tells a refresh from none.
  host->listen([&] { ++notices; });

  const std::int64_t depth = host->outboxDepth();
  const RaisedOrder raised = model.raiseOrder("V-1", kNursing);
  EXPECT_GT(host->outboxDepth(), depth);  // the refresh ran before the answer
  EXPECT_GT(notices, 0);
  EXPECT_EQ(raised.events.front().actorUserId(), *model.currentUserId());
  ASSERT_EQ(model.ordersOfVisit("V-1").size(), 1u);

  // A refusal passes to the caller and refreshes nothing.
  const int before = notices;
  // The request lacks its instruction. runClinical turns the exception into a result with an error
  // and no value, and the count of notices stays where it was.
  auto refused = runClinical([&] { return model.raiseOrder("V-1", {"nursing", "routine"}); });
  EXPECT_EQ(refused.value, std::nullopt);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->message, "Write the instruction.");
  EXPECT_EQ(refused.error->field("instruction"), "Write the instruction.");
  // A field without a message gives nullopt, not an empty string.
  EXPECT_EQ(refused.error->field("reason"), std::nullopt);
  EXPECT_EQ(notices, before);
  // The note does not exist either, but the missing reason is reported first. The call returns
  // nothing, so the result is read through its error alone.
  auto fine = runClinical([&] { model.amendNote("N-NONE", {}, "x", "", {}); });
  EXPECT_EQ(fine.error->message, "Give the reason for the amendment; it is shown with both versions.");
  // The aggregate id of the raising event is the order's own id, which is what cancelling asks
  // for.
  auto value = runClinical([&] { return model.cancelOrder(raised.events.front().aggregateId(), "Done already"); });
  EXPECT_FALSE(value.error);
  EXPECT_EQ(value.value->eventType(), "clinical.order_cancelled");
  // Only refusals become results; any other exception goes on to the caller. The lambda needs its
  // return type spelled out because it has no return statement to deduce it from.
  EXPECT_THROW(runClinical([]() -> int { throw std::runtime_error("disk"); }), std::runtime_error);
  // The telemedicine and portal refusals reach the dialog the same way, and
  // refresh nothing.
  const int beforeRefusals = notices;
  EXPECT_EQ(runClinical([&] { return model.setTeleLink("B-NONE", "https://meet.example.org/abc"); }).error->message,
            "That consultation is not on this machine. Sync, then try again.");
  // The consultation is unknown here too, yet the message is about the word "later", so the
  // outcome is checked before the lookup.
  EXPECT_EQ(runClinical([&] { return model.markTeleAttended("B-NONE", "later"); }).error->message,
            "A consultation is marked done or did not attend.");
  const auto share = runClinical([&] { return model.shareResult("radiology", "LR-1", std::nullopt); });
  ASSERT_TRUE(share.error);
  EXPECT_FALSE(share.value);
  // Compared with a count taken after the cancellation above, which was a successful write.
  EXPECT_EQ(notices, beforeRefusals);

  // Nobody waits in GOPD: none, without a refusal.
  EXPECT_EQ(model.callNext("GOPD"), std::nullopt);

  const DrillDown history = model.drillHistory("Order", "order", raised.events.front().aggregateId());
  EXPECT_EQ(history.explanation, "Every event on record, in order of record");
  // The raising and the cancelling, oldest first.
  ASSERT_EQ(history.entries.size(), 2u);
  EXPECT_TRUE(history.entries[0].title.starts_with("Order raised · ")) << history.entries[0].title;
  const std::string& detail = history.entries[0].detail;
  // The event was made on this device and has not been synced, which is what the ending of the
  // text says.
  EXPECT_NE(detail.find(" (" + raised.events.front().actorRole() + ") on this device (not yet acknowledged upstream)"),
            std::string::npos)
      << detail;
  EXPECT_TRUE(detail.ends_with("\nclinical.order_raised " + raised.events.front().eventId())) << detail;
  // On an open host an unknown record has an empty history, where a closed host refuses.
  EXPECT_EQ(model.drillHistory("Note N-1", "note", "N-1").entries.size(), 0u);
}

TEST_F(ConsultingModelTest, ReadsCarryTheBreakGlassGrant) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host);
  patientOnVisit(*host);
  EngineConsultingModel model(*host, picker, launcher);
  EngineDatabase& db = *host->services().database;

  model.recordRead("P-1", "summary", "V-1");
  // The same read again straight away adds no second row.
  model.recordRead("P-1", "summary", "V-1");
  EXPECT_EQ(count(*host, "SELECT COUNT(*) FROM clinical_reads"), 1);
  // A scope the log does not know is refused, not stored.
  EXPECT_THROW(model.recordRead("P-1", "everything"), ClinicalRefused);

  EXPECT_FALSE(model.hasBreakGlass("P-1"));
  // The grant holds the reason with its outer blanks trimmed.
  EXPECT_EQ(model.breakGlass("P-1", " Unconscious patient "), BreakGlassGrant{"Unconscious patient"});
  EXPECT_TRUE(model.hasBreakGlass("P-1"));
  // The same read as before, but now under the grant, so it gets a row of its own with the reason.
  model.recordRead("P-1", "summary", "V-1");
  // Newest first. Two reads can carry the same time, so the row id settles which was written last.
  Statement s = db.prepare("SELECT break_glass, reason, visit_id FROM clinical_reads ORDER BY read_at DESC, rowid DESC");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.int64(0), 1);
  EXPECT_EQ(s.text(1), "Unconscious patient");
  EXPECT_EQ(s.text(2), "V-1");

  // The grant ends with the session of the user who asked for it.
  host->signOutUser();
  EXPECT_FALSE(model.hasBreakGlass("P-1"));
}

TEST_F(ConsultingModelTest, NoteTemplatesAreTheNoteTypesInTableOrder) {
  std::unique_ptr<EngineHost> host = facilityHost();
  EngineConsultingModel model(*host, picker, launcher);
  test::Portal portal;
  // Two of the five should be listed. "receipt" and "queue_ticket" lack the prefix, and
  // "Note_upper" fails it because the match is case-sensitive.
  for (const std::string type : {"note_referral", "receipt", "note_sick_leave", "queue_ticket", "Note_upper"}) {
    portal.send(*host->services().events, "facility.template_published",
                {{"document_type", type}, {"template_blob", "<doc/>"}, {"version", 1}}, type);
  }
  EXPECT_EQ(model.noteTemplates(), (std::vector<std::string>{"note_referral", "note_sick_leave"}));
}

TEST(MeetingLinks, OnlyAPlainHttpsLinkIsOpened) {
  struct Case {
    std::string link;
    bool opened;
  };
  // The scheme must be lower-case https with something after it, and no white space may appear
  // anywhere: not at the start, not as a trailing tab, not as a no-break space in the middle.
  const std::vector<Case> cases = {
      {"https://meet.example.org/abc-defg", true},
      {"http://meet.example.org/abc", false},
      {"HTTPS://meet.example.org/abc", false},
      {"https://meet.example.org/abc def", false},
      {" https://meet.example.org/abc", false},
      {"https://meet.example.org/abc\t", false},
      {"https://meet.example.org/abc\u00a0x", false},
      {"https://", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Names the link in a failure, since the same check runs for every case.
    SCOPED_TRACE(c.link);
    EXPECT_EQ(isMeetingLink(c.link), c.opened);
  }
}

TEST_F(ConsultingModelTest, OpenLinkHandsOnlyCheckedLinksToTheLauncher) {
  std::unique_ptr<EngineHost> host = boot();
  EngineConsultingModel model(*host, picker, launcher);
  for (const std::string link : {"https://meet.example.org/abc-defg?pwd=1", "http://meet.example.org/abc",
                                 "HTTPS://meet.example.org/abc", "https://meet.example.org/a b",
                                 " https://meet.example.org/abc", "https://[bad"}) {
    // The last link has the right scheme and no blanks, but its open bracket is not a valid host,
    // so it is held back as well. Refused links are dropped without an exception.
    model.openLink(link);
  }
  // The accepted link arrives whole, with its query.
  EXPECT_EQ(launcher->opened, (std::vector<std::string>{"https://meet.example.org/abc-defg?pwd=1"}));
}

TEST_F(ConsultingModelTest, PickFileChecksTheSizeBeforeReading) {
  std::unique_ptr<EngineHost> host = boot();
  EngineConsultingModel model(*host, picker, launcher);

  EXPECT_EQ(model.pickFile(), std::nullopt);  // cancelled

  const std::filesystem::path small = dir_ / "Referral letter.PDF";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // model reads the file.
  std::ofstream(small, std::ios::binary) << "%PDF-1.4";
  picker->next = small;
  const std::optional<PickedFile> picked = model.pickFile();
  ASSERT_TRUE(picked);
  // The name keeps its blank and capitals, while the type is recognised in spite of the upper-case
  // extension.
  EXPECT_EQ(picked->name, "Referral letter.PDF");
  EXPECT_EQ(picked->bytes, (Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '4'}));
  EXPECT_EQ(picked->mediaType, "application/pdf");

  // One byte past the limit, sparse, so nothing is written: refused unread.
  const std::filesystem::path huge = dir_ / "scan.png";
  // The file has to exist before it can be resized, so an empty one is created and closed first.
  std::ofstream(huge, std::ios::binary).close();
  std::filesystem::resize_file(huge, BlobStore::kMaxBytes + 1);
  picker->next = huge;
  EXPECT_EQ(refusal([&] { model.pickFile(); }), ClinicalService::kFileTooLarge);
  std::filesystem::resize_file(huge, BlobStore::kMaxBytes);
  // The limit itself is allowed: exactly kMaxBytes is read in full, one byte more is refused.
  EXPECT_EQ(model.pickFile()->bytes.size(), BlobStore::kMaxBytes);

  picker->next = dir_ / "gone.pdf";
  // A missing file is a system error and not a refusal, so it is checked by type and would pass
  // straight through the refusal helper.
  EXPECT_THROW(model.pickFile(), std::system_error);
}

}  // namespace
}  // namespace morvanta
