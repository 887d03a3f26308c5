#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <chrono>
#include <tuple>

#include "bootstrap/app_root.h"
#include "features/shell/app_shell.h"
#include "features/shell/engine_shell_model.h"
#include "core/format.h"
#include "features/consulting/consultation_ports.h"
#include "features/consulting/consultation_rules.h"
#include "features/consulting/consultation_screen.h"
#include "features/consulting/consulting_dialogs.h"
#include "features/consulting/consulting_queue.h"
#include "features/consulting/consulting_screen.h"
#include "features/consulting/foot_messages.h"
#include "features/printing/print_preview.h"
#include "features/reception/booking_dialog.h"
#include "pdf_text.h"
#include "printing/page_renderer.h"
#include "staff_events.h"
#include "widgets/kit.h"
#include "support/clinical_fixture.h"
#include "support/plain_widgets.h"
#include "telemedicine/telemedicine_service.h"
#include "theming/theme.h"
#include "visits/local_day.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// --- Decisions ---

ResultRequest request(const std::string& id, const std::string& visit, const std::string& at, bool critical = false,
                      bool acknowledged = false) {
  ResultRequest r;
  r.requestId = id;
  r.visitId = visit;
  r.requestedAt = at;
  r.critical = critical;
  if (acknowledged) r.criticalAckAt = "2026-03-07T10:00:00.000Z";
  r.released = true;
  return r;
}

TEST(ConsultationRules, ResultsPutUnacknowledgedCriticalThenThisVisitThenNewestAndShowTwelve) {
  std::vector<ResultRequest> all;
  for (int i = 0; i < 14; ++i) {
    all.push_back(request("R" + std::to_string(i), i % 2 ? "V1" : "V0",
                          "2026-03-0" + std::to_string(1 + i % 9) + "T08:00:00.000Z"));
  }
  all.push_back(request("CRIT", "V0", "2026-01-01T08:00:00.000Z", true));
  all.push_back(request("ACKED", "V0", "2026-01-02T08:00:00.000Z", true, true));
  const std::vector<ResultRequest> shown = resultsOnShow(all, "V1");
  ASSERT_EQ(shown.size(), 12U);
  EXPECT_EQ(shown[0].requestId, "CRIT");  // another visit's, and oldest, yet first
  for (std::size_t i = 1; i <= 7; ++i) EXPECT_EQ(shown[i].visitId, "V1") << i;
  for (std::size_t i = 2; i <= 7; ++i) EXPECT_GE(shown[i - 1].requestedAt, shown[i].requestedAt) << i;
  EXPECT_EQ(shown[8].visitId, "V0");
}

TEST(ConsultationRules, AnAcknowledgementOfAnEarlierReleaseDoesNotAnswerALaterCriticalOne) {
  ResultRequest r = request("R1", "V1", "2026-03-01T08:00:00.000Z", true, true);  // acknowledged 7 Mar, 10:00
  r.releasedAt = "2026-03-07T09:00:00.000Z";
  EXPECT_FALSE(unacknowledgedCritical(r));
  r.releasedAt = "2026-03-07T10:00:00.000Z";  // at the release: answered
  EXPECT_FALSE(unacknowledgedCritical(r));
  r.releasedAt = "2026-03-07T11:00:00.000Z";  // a correction released after it
  EXPECT_TRUE(unacknowledgedCritical(r));
  EXPECT_FALSE(shareable(r));
  EXPECT_EQ(resultsOnShow({request("R0", "V1", "2026-03-09T08:00:00.000Z"), r}, "V1").front().requestId, "R1");
}

TEST(ConsultationRules, TheShareLine) {
  ResultRequest released = request("R1", "V1", "2026-03-01T08:00:00.000Z");
  ResultRequest critical = request("R2", "V1", "2026-03-01T08:00:00.000Z", true);
  ResultRequest acked = request("R3", "V1", "2026-03-01T08:00:00.000Z", true, true);
  ResultRequest cancelled = released;
  cancelled.requestId = "R4";
  cancelled.cancelledAt = "2026-03-02T08:00:00.000Z";
  ResultRequest pending = released;
  pending.requestId = "R5";
  pending.released = false;
  const std::set<std::string> shared{"lab:R2", "imaging:R1"};
  struct Case {
    const ResultRequest& r;
    const char* kind;
    bool mayRelease;
    ShareLine line;
  };
  const Case cases[] = {
      {released, "lab", true, ShareLine::offer},   {released, "lab", false, ShareLine::none},
      {released, "imaging", false, ShareLine::done},  // shared under its own kind only
      {critical, "lab", true, ShareLine::done},     // shared shows whatever its state
      {critical, "imaging", true, ShareLine::none}, {acked, "lab", true, ShareLine::offer},
      {cancelled, "lab", true, ShareLine::none},    {pending, "lab", true, ShareLine::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r.requestId + " " + c.kind);
    EXPECT_EQ(shareLineOf(c.r, c.kind, shared, c.mayRelease), c.line);
  }
}

TEST(ConsultationRules, RemoteConsultationButtonsByState) {
  Teleconsultation t;
  t.booking.bookingId = "B1";
  EXPECT_EQ(remoteButtons(t), (std::vector<std::string>{"setLink", "done", "noShow"}));
  t.link = TeleLink{"E1", "B1", "https://meet.example.org/abc", "U1", "2026-03-07T08:00:00.000Z"};
  t.visit = Visit{};
  EXPECT_EQ(remoteButtons(t), (std::vector<std::string>{"join", "setLink", "open", "done", "noShow"}));
  t.attendance = TeleAttendanceData{};
  t.attendance->outcome = "no_show";
  EXPECT_EQ(remoteButtons(t), (std::vector<std::string>{"open"}));
  EXPECT_EQ(remoteState(t.status()).label, "Did not attend");
  t.booking.cancelledAt = "2026-03-07T09:00:00.000Z";
  EXPECT_TRUE(remoteButtons(t).empty());
  EXPECT_EQ(remoteState("odd").label, "odd");
}

TEST(ConsultationRules, SentencesAndTheFollowUpDate) {
  RaisedCharge charge;
  charge.priceKobo = 150000;
  charge.quantity = 2;
  EXPECT_EQ(chargedSentence(charge), "Charged " + formatNaira(300000) + " to the visit.");
  EXPECT_EQ(chargedSentence(std::nullopt), std::nullopt);
  EXPECT_EQ(completionSentence("referred", std::nullopt), "Consultation referred.");
  EXPECT_EQ(completionSentence("completed", charge),
            "Consultation completed. Consultation charged " + formatNaira(300000) + ".");
  EXPECT_EQ(noteTemplateLabel("note_sick_leave"), "sick leave");
  EXPECT_FALSE(consultationSideBySide(1099));
  EXPECT_TRUE(consultationSideBySide(1100));

  const auto raisedOn = [](Json on) { return followUpDay(Json{{"detail", {{"on", on}}}}); };
  ASSERT_TRUE(raisedOn("2026-04-02").has_value());
  EXPECT_EQ(formatShortDate(*raisedOn("2026-04-02")), "2 Apr 2026");
  EXPECT_EQ(raisedOn("next week"), std::nullopt);
  EXPECT_EQ(raisedOn("2026-02-30"), std::nullopt);
  EXPECT_EQ(raisedOn(nullptr), std::nullopt);
}

TEST(ConsultationRules, ConsultingSubtitleAndPriorityTags) {
  std::vector<QueueRow> rows(3);
  rows[0].entry.status = "waiting";
  rows[1].entry.status = "waiting";
  rows[2].entry.status = "left";
  const std::vector<QueueDepartment> departments{{"OPD", "General OPD"}};
  EXPECT_EQ(consultingSubtitle(rows, std::string("OPD"), departments),
            "2 waiting in General OPD. Emergency first, then the longest waiting.");
  EXPECT_EQ(consultingSubtitle(rows, std::string("ENT"), departments),
            "2 waiting in ENT. Emergency first, then the longest waiting.");
  EXPECT_EQ(consultingSubtitle(rows, std::nullopt, departments),
            "2 waiting. Emergency first, then the longest waiting.");
  EXPECT_TRUE(myQueueRows(rows).size() == 2 && seenTodayRows(rows).empty());
  EXPECT_EQ(priorityTag("emergency"), "Emergency");
  EXPECT_EQ(priorityTag("urgent"), "Urgent");
  EXPECT_EQ(priorityTag("standard"), std::nullopt);
}

// --- The screens over a seeded engine ---

struct FakePrinting final : ClinicalPrinting {
  std::vector<std::pair<std::string, std::string>> previews;
  void preview(QWidget*, const std::string& type, const std::string&, const std::string& subtitle) override {
    previews.emplace_back(type, subtitle);
  }
};

// The page queue of the machine: each job's title and the PDF it would send.
struct PdfQueue final : PagePrinter {
  std::vector<std::pair<std::string, Bytes>> jobs;
  void printPages(const std::vector<PrintPage>& pages, const std::string&, const std::string& title,
                  const PdfMeasurer& fonts) override {
    jobs.emplace_back(title, renderPdf(pages, fonts));
  }
};

class ConsultationScreensTest : public test::ClinicalTest {
 protected:
  // An action's reload, the host's notice after it and the widgets shown
  // from them each take a turn of the loop.
  void SetUp() override {
    test::ClinicalTest::SetUp();
    pageQueue_ = pdfQueue;
    start();
    shell = std::make_unique<EngineShellModel>(*host);
    reception = std::make_unique<EngineReceptionModel>(*host);
  }
  void TearDown() override {
    PopupDialog::closeAll();
    settle(12);
    test::ClinicalTest::TearDown();
  }
  std::unique_ptr<ConsultationScreen> consultation(const std::string& visit) {
    ConsultationScreen::Actions a;
    a.back = [this] { ++backs; };
    auto screen = std::make_unique<ConsultationScreen>(*shell, *model, *reception, visit, a,
                                                       ConsultationParts{&printing, nullptr});
    QObject::connect(screen->messages(), &FootMessages::posted, [this](const QString& t) { posted_ << t; });
    applyTheme(screen.get());
    showAt(*screen, 1280, 900);
    settle(12);
    return screen;
  }
  std::int64_t fullReads() {
    Statement s = host->services().database->prepare("SELECT COUNT(*) FROM clinical_reads WHERE what = 'full'");
    s.step();
    return s.int64(0);
  }
  // Every message posted since the last look, read as it was posted: one on show for
  // its four seconds may be gone by the look on a loaded machine.
  QStringList footOf(FootMessages*) {
    QStringList out = posted_.mid(looked_);
    looked_ = posted_.size();
    return out;
  }
  // Widens or narrows the screen until its content is that wide.
  static void contentAt(ConsultationScreen& s, int width) {
    for (int i = 0; i < 3 && s.contentWidth() != width; ++i) {
      s.resize(s.width() + width - s.contentWidth(), s.height());
      settle(12);
    }
    ASSERT_EQ(s.contentWidth(), width);
  }
  void shootAt(QWidget& w, int width, const QString& name) {
    w.resize(width, 1400);
    settle(12);
    saveScreenshot(w, name + QString("-%1").arg(width));
  }

  // The queue's table on show that holds the control with the key.
  static QueueLinesView* tableWith(QWidget& screen, const QString& key) {
    for (auto* view : screen.findChildren<QueueLinesView*>()) {
      if (view->isVisible() && view->controlRect(key)) return view;
    }
    return nullptr;
  }
  // A click where the queue paints the control, as the doctor's.
  static void press(QWidget& screen, const std::string& key) {
    QueueLinesView* view = tableWith(screen, qs(key));
    ASSERT_NE(view, nullptr) << key;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->controlRect(qs(key))->center());
    settle(12);
  }
  static std::optional<QPoint> placeOf(QWidget& screen, const std::string& key) {
    QueueLinesView* view = tableWith(screen, qs(key));
    if (!view) return std::nullopt;
    return view->viewport()->mapTo(&screen, view->controlRect(qs(key))->center());
  }

  std::unique_ptr<EngineShellModel> shell;
  std::unique_ptr<EngineReceptionModel> reception;
  std::shared_ptr<PdfQueue> pdfQueue = std::make_shared<PdfQueue>();
  FakePrinting printing;
  int backs = 0;
  QStringList posted_;
  qsizetype looked_ = 0;
};

TEST_F(ConsultationScreensTest, CallNextTakesTheEmergencyFirst) {
  const std::string department = model->departments().at(0).code;
  const std::string other = registered(*host, "Bello", "Musa");
  const std::string urgent = host->services()
                                 .visits->open({.patientId = other, .departmentCode = department,
                                                .type = "outpatient", .priority = "emergency"},
                                               host->session()->actor())
                                 .visitId;
  std::vector<std::string> opened;
  ConsultingScreen screen(*shell, *model, {[&](const std::string& v) { opened.push_back(v); }, {}});
  // Read as posted: one on show for its four seconds may be gone on a loaded machine.
  QStringList posted;
  QObject::connect(screen.messages(), &FootMessages::posted, [&](const QString& t) { posted << t; });
  applyTheme(&screen);
  showAt(screen, 1280, 800);
  settle(12);
  EXPECT_EQ(screen.department(), department);
  EXPECT_EQ(screen.timer()->interval(), 60000);
  EXPECT_EQ(screen.findChild<QWidget*>("consulting.remote"), nullptr);  // no remote consultation today
  const auto rowOf = [&](const std::string& visit) -> const QueueRow* {
    for (const QueueRow& r : screen.rows()) {
      if (r.entry.visitId == visit) return &r;
    }
    return nullptr;
  };
  ASSERT_NE(rowOf(urgent), nullptr);
  const std::string urgentEntry = rowOf(urgent)->entry.entryId;
  auto* queue = find<QueueLinesView>(&screen, "consulting.queue");
  ASSERT_NE(queue, nullptr);
  EXPECT_GE(queue->lines()->rowOf(urgentEntry), 0);
  saveScreenshot(screen, "consulting-screen-1280");

  click(&screen, "consulting.callNext");
  settle(12);
  EXPECT_EQ(rowOf(urgent)->entry.status, "called");
  EXPECT_EQ(rowOf(visitId)->entry.status, "waiting");

  // A burst of notices gives one reload.
  const int before = screen.reloads();
  host->refreshSyncState();
  host->refreshSyncState();
  settle(12);
  EXPECT_EQ(screen.reloads(), before + 1);

  press(screen, "consulting.done." + urgentEntry);
  settle(12);
  auto* confirm = openDialog<PopupDialog>();
  ASSERT_NE(confirm, nullptr);
  click(confirm, "confirm.ok");
  settle(12);
  EXPECT_EQ(text(&screen, "consulting.seen"), "Seen today (1)");
  click(&screen, "consulting.callNext");
  settle(12);
  click(&screen, "consulting.callNext");
  settle(12);
  EXPECT_TRUE(posted.contains("Nobody is waiting in this department.")) << posted.join(" | ").toStdString();
  press(screen, "consulting.open." + urgentEntry);
  EXPECT_EQ(opened, std::vector<std::string>{urgent});

  // Every department: "Call next" waits for a department.
  auto* chooser = find<QComboBox>(&screen, "consulting.department");
  chooser->setCurrentIndex(0);
  emit chooser->activated(0);
  settle(12);
  EXPECT_EQ(screen.department(), std::nullopt);
  EXPECT_FALSE(find<QPushButton>(&screen, "consulting.callNext")->isEnabled());
  for (int width : {640, 1000}) shootAt(screen, width, "consulting-screen");
}

// The doctor's queue in the room the shell leaves at 1280 and at 640 pixels: the name is cut
// at its end, never its start, and the row's Consultation button is where it is drawn, in
// sight without scrolling sideways at 1280 and after scrolling at 640, through a notice.
// "In room" leaves its place empty, so the row's other actions stay where
// the doctor's pointer is; "Done" on a consultation nobody opened asks first.
TEST_F(ConsultationScreensTest, InRoomKeepsTheActionsInPlaceAndDoneAsksFirst) {
  const std::string opened = openVisit(registered(*host, "Bello", "Musa"));
  ConsultingScreen screen(*shell, *model, {[](const std::string&) {}, {}});
  applyTheme(&screen);
  showAt(screen, 1280, 800);
  settle(12);
  const auto entryOf = [&](const std::string& visit) {
    for (const QueueRow& r : screen.rows()) {
      if (r.entry.visitId == visit) return r.entry;
    }
    return QueueEntry{};
  };
  const std::string entry = entryOf(visitId).entryId;
  ASSERT_FALSE(entry.empty());
  const auto at = [&](const std::string& stem) { return placeOf(screen, "consulting." + stem + "." + entry); };
  const std::optional<QPoint> consult = at("open"), done = at("done");
  ASSERT_TRUE(consult && done);
  press(screen, "consulting.inRoom." + entry);
  ASSERT_EQ(entryOf(visitId).status, "in_room");
  EXPECT_FALSE(at("inRoom"));
  EXPECT_EQ(at("open"), consult);
  EXPECT_EQ(at("done"), done);

  // Cancelled, the patient stays in the room; confirmed, seen.
  for (const char* answer : {"confirm.cancel", "confirm.ok"}) {
    press(screen, "consulting.done." + entry);
    auto* dialog = openDialog<PopupDialog>();
    ASSERT_NE(dialog, nullptr) << answer;
    EXPECT_EQ(text(dialog, "confirm.message"),
              "The consultation of Okafor, Ada was never opened. Marked done, the patient leaves the queue as seen.");
    click(dialog, answer);
    settle(12);
  }
  EXPECT_EQ(entryOf(visitId).status, "done");

  // A consultation that was opened is marked done at once.
  model->recordRead(entryOf(opened).patientId, "full", opened);
  press(screen, "consulting.done." + entryOf(opened).entryId);
  EXPECT_EQ(PopupDialog::openCount(), 0);
  EXPECT_EQ(entryOf(opened).status, "done");
}

TEST_F(ConsultationScreensTest, AnEmergencysTagLeavesTheNameItsColumnAt1280) {
  const std::string patient = registered(*host, "Okonkwo", "Adaeze Grace");
  const std::string department = model->departments().at(0).code;
  host->services().visits->open(
      {.patientId = patient, .departmentCode = department, .type = "outpatient", .priority = "emergency"},
      host->session()->actor());
  ConsultingScreen screen(*shell, *model, {[](const std::string&) {}, {}});
  applyTheme(&screen);
  showAt(screen, 1032, 800);  // a 1280 window beside the sidebar
  settle(12);
  std::string entry;
  for (const QueueRow& r : screen.rows()) {
    if (r.entry.patientId == patient) entry = r.entry.entryId;
  }
  ASSERT_FALSE(entry.empty());
  auto* queue = find<QueueLinesView>(&screen, "consulting.queue");
  ASSERT_NE(queue, nullptr);
  // Cut, if at all, at its end, and never down to its first letters beside the tag.
  const QString name = queue->nameAsShown(queue->lines()->rowOf(entry));
  EXPECT_TRUE(name.startsWith("Okonkwo, Adaeze")) << name.toStdString();
}

// A woman with an open pregnancy carries it in the doctor's queue, with its weeks and its risks;
// a closed record, a woman never booked and a man carry nothing. A booking made elsewhere reaches
// the row at the host's next notice.
TEST_F(ConsultationScreensTest, AnOpenPregnancyAndItsRisksShowInTheQueue) {
  MaternityService& maternity = *host->services().maternity;
  const Actor actor = host->session()->actor();
  const auto weeksBack = [&](int weeks) {
    return formatDay(*parseDay(maternity.localToday()) - std::chrono::days(7 * weeks));
  };
  const std::string mother = registered(*host, "Nwosu", "Chioma", "2000-04-11");
  const std::string closed = registered(*host, "Eze", "Amaka", "1998-06-20");
  RegistrationForm f;
  f.surname = "Bello";
  f.otherNames = "Musa";
  f.dateOfBirth = "1985-03-02";
  f.sex = "male";
  f.residentialAddress = "3 Awolowo Road, Ikoyi";
  f.phone = "0805 111 2222";
  const std::string man = host->services().registry->registerPatient(f, actor).patientId;
  for (const std::string& p : {mother, closed, man}) openVisit(p);
  maternity.close(maternity.book(closed, actor, {.lmp = weeksBack(12)}).pregnancyId, actor, "miscarriage",
                  std::nullopt);

  ConsultingScreen screen(*shell, *model, {[](const std::string&) {}, {}});
  applyTheme(&screen);
  showAt(screen, 1032, 800);
  settle(12);
  const auto entryOf = [&](const std::string& patient) {
    for (const QueueRow& r : screen.rows()) {
      if (r.entry.patientId == patient) return r.entry.entryId;
    }
    return std::string();
  };
  const auto tagsOf = [&](const std::string& patient) {
    QStringList out;
    const std::string entry = entryOf(patient);
    auto* queue = find<QueueLinesView>(&screen, "consulting.queue");
    const int row = queue ? queue->lines()->rowOf(entry) : -1;
    if (row < 0) return out;
    for (const QueueLine::TagLook& t : queue->lines()->line(row).tags) {
      for (const char* stem : {"consulting.antenatal.", "consulting.risk."}) {
        if (t.key == qs(stem + entry)) out << t.text;
      }
    }
    return out;
  };
  ASSERT_FALSE(entryOf(mother).empty());
  for (const std::string& p : {mother, closed, man}) EXPECT_EQ(tagsOf(p), QStringList{}) << p;

  maternity.book(mother, actor, {.lmp = weeksBack(30), .risks = {"pre_eclampsia", "hypertension"}});
  host->refreshSyncState();
  settle(12);
  EXPECT_EQ(tagsOf(mother), (QStringList{"Antenatal, 30 weeks", "Raised blood pressure", "Pre-eclampsia"}));
  for (const std::string& p : {closed, man}) EXPECT_EQ(tagsOf(p), QStringList{}) << p;

  // A contact's risks join the booking's, every one in sight.
  maternity.recordContact(maternity.currentOf(mother)->pregnancy.pregnancyId, actor,
                          {.risks = {"anaemia", "diabetes", "pre_eclampsia"}});
  host->refreshSyncState();
  settle(12);
  EXPECT_EQ(tagsOf(mother),
            (QStringList{"Antenatal, 30 weeks", "Raised blood pressure", "Pre-eclampsia", "Diabetes", "Anaemia"}));
  for (int width : {1032, 572}) shootAt(screen, width, "consulting-antenatal");
}

TEST_F(ConsultationScreensTest, TheQueuesActionIsReachedAndHitAtEachWidth) {
  const std::string longName =
      registered(*host, "Oluwaseun-Adeyemi-Bankole", "Chinedu Oluwatobiloba Ifeanyichukwu Babatunde");
  const std::string department = model->departments().at(0).code;
  const std::string visit = host->services()
                                .visits->open({.patientId = longName, .departmentCode = department,
                                               .type = "outpatient", .priority = "standard"},
                                              host->session()->actor())
                                .visitId;
  std::vector<std::string> opened;
  ConsultingScreen screen(*shell, *model, {[&](const std::string& v) { opened.push_back(v); }, {}});
  applyTheme(&screen);
  // The shell's sidebar takes 248 pixels at 1280 and its rail 68 at 640; at 640 the hospital
  // number and the ticket give way too. Narrower than a window is made the table scrolls
  // sideways, and keeps its place.
  for (const auto& [window, room, sideways] :
       {std::tuple{1280, 1032, false}, std::tuple{640, 572, false}, std::tuple{400, 332, true}}) {
    opened.clear();
    showAt(screen, room, 800);
    settle(12);
    std::string entry;
    for (const QueueRow& r : screen.rows()) {
      if (r.entry.visitId == visit) entry = r.entry.entryId;
    }
    ASSERT_FALSE(entry.empty());
    auto* table = find<QueueLinesView>(&screen, "consulting.queue");
    ASSERT_NE(table, nullptr);
    const QString key = qs("consulting.open." + entry);
    const auto inSight = [&] {
      const std::optional<QRect> drawn = table->controlRect(key);
      return drawn && table->viewport()->rect().contains(*drawn);
    };
    EXPECT_TRUE(sideways || inSight()) << window;
    EXPECT_EQ(table->horizontalScrollBar()->maximum() > 0, sideways) << window;
    const std::vector<int> hidden = table->hiddenColumns();
    for (const int numbers : {1, 2}) {  // the ticket and the hospital number
      EXPECT_EQ(std::find(hidden.begin(), hidden.end(), numbers) != hidden.end(), window != 1280) << window;
    }
    if (sideways) {
      table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
      settle(12);
      ASSERT_TRUE(inSight()) << window;
      const int scrolled = table->horizontalScrollBar()->value();
      host->refreshSyncState();
      settle(12);
      EXPECT_EQ(table->horizontalScrollBar()->value(), scrolled) << window;
      // A new patient in the queue comes into the table: it keeps its sideways place.
      host->services().visits->open({.patientId = registered(*host, "Eze", "Amaka"), .departmentCode = department,
                                     .type = "outpatient", .priority = "standard"},
                                    host->session()->actor());
      screen.reload();
      settle(12);
      ASSERT_EQ(find<QueueLinesView>(&screen, "consulting.queue"), table);
      EXPECT_EQ(table->horizontalScrollBar()->value(), scrolled) << window;
      ASSERT_TRUE(inSight()) << window;
    }
    // Where the button is drawn on the window, the click lands on it.
    const QPoint centre = table->viewport()->mapTo(&screen, table->controlRect(key)->center());
    QWidget* hit = screen.childAt(centre);
    ASSERT_NE(hit, nullptr) << window;
    EXPECT_EQ(hit, table->viewport()) << window << " " << hit->objectName().toStdString();
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&screen, centre));
    settle(12);
    EXPECT_EQ(opened, std::vector<std::string>{visit}) << window;

    if (window == 1280) {  // every ticket shown whole where the column is in sight
      const QFontMetrics tickets(tabularFont(13, 500));
      for (int r = 0; r < table->lines()->rowCount(); ++r) {
        const QString ticket = table->lines()->line(r).ticket;
        EXPECT_LE(tickets.horizontalAdvance(ticket), table->columnWidth(1) - 12) << ticket.toStdString();
      }
    }
    const QString name = table->nameAsShown(table->lines()->rowOf(entry));
    EXPECT_TRUE(name.startsWith("OLUWASEUN") || name.startsWith("Oluwaseun")) << window << " " << name.toStdString();
    EXPECT_TRUE(name.endsWith(QChar(0x2026))) << window << " " << name.toStdString();
  }
}

// A remote consultation with its link set and its visit open offers all five
// actions; each shows its whole word at 1280 and at 640 pixels. Marked, it
// shows its status at 1280, and at 640 the other's three actions are in sight.
TEST_F(ConsultationScreensTest, EveryRemoteActionShowsItsWholeWord) {
  const std::string booking = "TB-1";
  const std::string later = "TB-2";
  const std::string startsAt = formatTime(SystemClock().deviceNow());
  for (const std::string& id : {booking, later}) {
    cloud_->authorEvent("telemedicine.booked", "telemedicine", id,
                        {{"booking_id", id}, {"patient_id", patientId},
                         {"doctor_user_id", host->session()->userId()}, {"starts_at", startsAt},
                         {"ends_at", startsAt}, {"service_id", ""}, {"price_kobo", 0}, {"paid_kobo", 0},
                         {"payment_reference", ""}});
  }
  receiveDemoFacility(*host);
  host->services().visits->open({.patientId = patientId, .departmentCode = "OPD", .type = "outpatient",
                                 .queue = false, .visitId = TelemedicineService::visitIdFor(booking)},
                                host->session()->actor());
  model->setTeleLink(booking, "https://meet.example.org/abc-defg-hij");
  ConsultingScreen screen(*shell, *model, {});
  applyTheme(&screen);
  for (const int room : {1032, 572}) {
    showAt(screen, room, 800);
    settle(12);
    for (const char* stem : {"join", "setLink", "open", "done", "noShow"}) {
      auto* b = find<QPushButton>(&screen, ("consulting.remote." + std::string(stem) + "." + booking).c_str());
      EXPECT_GE(b->width(), b->sizeHint().width()) << room << " " << stem << " " << b->text().toStdString();
    }
  }
  model->markTeleAttended(booking, "done");
  showAt(screen, 1032, 800);
  settle(12);
  auto* table = find<QWidget>(&screen, "consulting.remote")->findChild<TableFrame*>();
  ASSERT_NE(table, nullptr);
  const std::vector<int> hidden = table->hiddenColumns();
  EXPECT_EQ(std::find(hidden.begin(), hidden.end(), 5), hidden.end()) << ::testing::PrintToString(hidden);  // the status
  EXPECT_EQ(std::find(hidden.begin(), hidden.end(), 4), hidden.end()) << ::testing::PrintToString(hidden);  // the link
  showAt(screen, 572, 800);
  settle(12);
  table = find<QWidget>(&screen, "consulting.remote")->findChild<TableFrame*>();
  EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
  for (const char* stem : {"setLink", "done", "noShow"}) {
    auto* b = find<QPushButton>(&screen, ("consulting.remote." + std::string(stem) + "." + later).c_str());
    const QRect drawn(b->mapTo(table->viewport(), QPoint()), b->size());
    EXPECT_TRUE(table->viewport()->rect().contains(drawn)) << stem;
  }
}

// Opened in the shell, the consultation takes the doctor's first keys in the
// presenting complaint: its first field, in sight, and not the diagnosis search
// out of sight at the foot of the note.
TEST_F(ConsultationScreensTest, OpenedInTheShellItTakesTheKeysInItsFirstField) {
  AppRoot root(*host, loop_);
  root.timer().stop();
  showAt(root, 1000, 900);
  QApplication::setActiveWindow(&root);
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; }));
  root.shell()->openConsultation(visitId);
  const auto complaint = [&] { return root.findChild<QWidget*>("note.presenting_complaint"); };
  ASSERT_TRUE(until([&] { return complaint() && complaint()->isVisible(); }));
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(root.focusWidget(), complaint());
  EXPECT_NE(root.focusWidget(), root.findChild<QWidget*>("diagnosis.search"));
}

// The window's own consultation prints the visit's three documents on the
// document printer, each from its button through the preview.
TEST_F(ConsultationScreensTest, TheShellsConsultationPrintsItsDocuments) {
  host->services().printing->setPrinter(PrinterRole::Document, PrinterConfig{"Office", PrinterKind::Windows, 48});
  AppRoot root(*host, loop_);
  root.timer().stop();
  showAt(root, 1280, 900);
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; }));
  root.shell()->openConsultation(visitId);
  ASSERT_TRUE(until([&] { return root.findChild<QWidget*>("consultation.prescription") != nullptr; }));

  const struct {
    const char* button;
    const char* heading;
  } documents[] = {{"consultation.prescription", "Prescription"},
                   {"consultation.referralLetter", "Referral letter"},
                   {"consultation.dischargeSummary", "Discharge summary"}};
  for (const auto& d : documents) {
    SCOPED_TRACE(d.button);
    click(&root, d.button);
    auto* preview = openDialog<PrintPreviewDialog>();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(until([&] { return !preview->busy(); }));
    ASSERT_TRUE(preview->prepared().has_value());
    const std::size_t before = pdfQueue->jobs.size();
    click(preview, "print.print");
    ASSERT_TRUE(until([&] { return preview->printed() || !preview->isVisible(); }));
    ASSERT_EQ(pdfQueue->jobs.size(), before + 1);
    const std::string text =
        test::pdfText(pdfQueue->jobs.back().second, dir_.path() / (std::string(d.button) + ".pdf"));
    EXPECT_NE(text.find(d.heading), std::string::npos) << text;
    EXPECT_NE(text.find("Okafor"), std::string::npos) << text;
    PopupDialog::closeAll();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
}

TEST_F(ConsultationScreensTest, AMissingVisitRecordsNoRead) {
  auto screen = consultation("01MISSINGVISIT0000000000000");
  EXPECT_TRUE(shown(screen.get(), "consultation.missing"));
  EXPECT_FALSE(screen->loading());
  EXPECT_EQ(fullReads(), 0);
  click(screen.get(), "consultation.missing.back");
  EXPECT_EQ(backs, 1);
}

TEST_F(ConsultationScreensTest, AConsultationFromNoteToCompletion) {
  // A priced consultation of the visit's department: a billable visit.
  test::Portal portal;
  portal.send(*host->services().events, "catalog.service_upserted",
              {{"service_id", "S-CONS-OPD"}, {"code", "CONS-OPD"}, {"name", "Outpatient consultation"},
               {"department", "OPD"}, {"module", "consultation"}, {"active", true}},
              "S-CONS-OPD");
  for (const TariffSchedule& schedule : host->services().controlPlane->tariffSchedules()) {
    portal.send(*host->services().events, "catalog.tariff_published",
                {{"schedule_id", schedule.scheduleId}, {"service_id", "S-CONS-OPD"}, {"price_kobo", 500000},
                 {"effective_from", "2020-01-01"}},
                schedule.scheduleId + ":S-CONS-OPD");
  }
  ASSERT_TRUE(model->isBillable(visitId));
  auto screen = consultation(visitId);
  ConsultationScreen* s = screen.get();
  ASSERT_TRUE(s->visit().has_value());
  screen->reload();
  screen->reload();
  settle(12);
  EXPECT_EQ(fullReads(), 1);  // one read for the opening, however many reloads

  // The print actions go to the printing with their subtitles.
  click(s, "consultation.prescription");
  ASSERT_EQ(printing.previews.size(), 1U);
  EXPECT_EQ(printing.previews[0].first, "prescription");
  EXPECT_EQ(printing.previews[0].second,
            "The prescriptions raised on this visit, with the recorded allergies beside them.");
  EXPECT_EQ(text(s, "results.none"), "No laboratory tests for this patient yet.");
  EXPECT_EQ(text(s, "imaging.none"), "No imaging for this patient yet.");

  // Two columns from 1100 pixels of content.
  contentAt(*s, 1099);
  EXPECT_FALSE(s->sideBySide());
  contentAt(*s, 1100);
  EXPECT_TRUE(s->sideBySide());
  EXPECT_EQ(s->findChild<QWidget*>("consultation.left")->width(), 380);

  // A note without a code on a billable visit is refused at the picker.
  EXPECT_TRUE(shown(s, "note.billableHint"));
  find<QPlainTextEdit>(s, "note.free_text")->setPlainText("Feverish, seen with mother");
  click(s, "note.save");
  settle(12);
  {
    ASSERT_TRUE(s->error().has_value());
    EXPECT_EQ(s->error()->field("diagnoses"), "Add a coded diagnosis.");
    EXPECT_EQ(find<QPlainTextEdit>(s, "note.free_text")->toPlainText(), "Feverish, seen with mother");
    QLabel* pickerError = find<QWidget>(s, "note.form")->findChild<DiagnosisPicker*>()->findChild<QLabel*>(
        "diagnosis.error");
    ASSERT_NE(pickerError, nullptr);
    EXPECT_EQ(pickerError->text(), "Add a coded diagnosis.");
  }

  // A save empties the fields and the diagnoses and keeps the template.
  portal.send(*host->services().events, "facility.template_published",
              {{"document_type", "note_sick_leave"}, {"template_blob", "<doc/>"}, {"version", 1}}, "note_sick_leave");
  host->refreshSyncState();
  settle(12);
  auto* chooser = find<QComboBox>(s, "note.template");
  ASSERT_TRUE(chooser->isVisible());
  ASSERT_EQ(chooser->itemText(1), "sick leave");
  chooser->setCurrentIndex(1);
  emit chooser->activated(1);
  auto* picker = find<QWidget>(s, "note.form")->findChild<DiagnosisPicker*>();
  ASSERT_NE(picker, nullptr);
  // A search that finds nothing says so, and the next one that finds takes it back.
  type(picker, "diagnosis.search", "qzxv");
  settle(12);
  EXPECT_TRUE(shown(picker, "diagnosis.none"));
  type(picker, "diagnosis.search", "B54");
  settle(12);
  EXPECT_FALSE(shown(picker, "diagnosis.none"));
  QPushButton* result = picker->findChild<QPushButton*>("diagnosis.result.B54");
  ASSERT_NE(result, nullptr);
  QTest::mouseClick(result, Qt::LeftButton);
  EXPECT_EQ(s->chosenDiagnoses().size(), 1U);
  find<QPlainTextEdit>(s, "note.plan")->setPlainText("ACT for three days");
  click(s, "note.save");
  settle(12);
  EXPECT_FALSE(s->error().has_value()) << s->error()->message;
  for (const char* key : {"note.presenting_complaint", "note.plan", "note.free_text"}) {
    EXPECT_TRUE(find<QPlainTextEdit>(s, key)->toPlainText().isEmpty()) << key;
  }
  EXPECT_TRUE(s->chosenDiagnoses().empty());
  EXPECT_EQ(s->chosenTemplate(), "note_sick_leave");
  EXPECT_EQ(chooser->currentIndex(), 1);
  EXPECT_TRUE(shown(s, "consultation.notes"));

  // A prescription against a recorded allergy goes through its check.
  model->recordAllergy(patientId, {"Amoxicillin", "severe", "anaphylaxis"});
  settle(12);
  click(s, "order.new.prescription");
  auto* dialog = openDialog<OrderDialog>();
  ASSERT_NE(dialog, nullptr);
  type(dialog, "order.drug", "amox");
  QTest::mouseClick(dialog->findChild<QWidget*>("order.drugOptions")->findChild<QPushButton*>(), Qt::LeftButton);
  click(dialog, "order.save");
  settle(12);
  ASSERT_EQ(find<QPushButton>(dialog, "order.save")->text(), "Prescribe despite the allergy");
  type(dialog, "order.override", "Desensitised last year");
  click(dialog, "order.save");
  settle(12);
  const QStringList afterPrescription = footOf(s->messages());
  ASSERT_FALSE(afterPrescription.isEmpty());
  EXPECT_FALSE(afterPrescription.filter("Amoxicillin").isEmpty()) << afterPrescription.join(" | ").toStdString();
  const std::vector<ClinicalOrder> orders = model->ordersOfVisit(visitId);
  ASSERT_EQ(orders.size(), 1U);
  QStringList tags;
  for (QLabel* l : find<QWidget>(s, ("order." + orders[0].orderId).c_str())->findChildren<QLabel*>()) tags << l->text();
  EXPECT_TRUE(tags.contains("Allergy override")) << tags.join(" | ").toStdString();

  // A priced laboratory order is charged to the visit.
  click(s, "order.new.lab");
  dialog = openDialog<OrderDialog>();
  ASSERT_NE(dialog, nullptr);
  find<QComboBox>(dialog, "order.service")->setCurrentIndex(1);
  click(dialog, "order.save");
  settle(12);
  bool charged = false;
  const QStringList afterLab = footOf(s->messages());
  for (const QString& m : afterLab) charged = charged || (m.startsWith("Charged \u20A6") && m.endsWith(" to the visit."));
  EXPECT_TRUE(charged) << afterLab.join(" | ").toStdString();

  // A follow-up opens the booking on its date.
  click(s, "order.new.follow_up");
  dialog = openDialog<OrderDialog>();
  ASSERT_NE(dialog, nullptr);
  type(dialog, "order.on", "2030-04-02");
  click(dialog, "order.save");
  settle(12);
  auto* booking = openDialog<BookingDialog>();
  ASSERT_NE(booking, nullptr);
  EXPECT_TRUE(booking->windowTitle().endsWith("2 April 2030")) << booking->windowTitle().toStdString();
  EXPECT_EQ(find<QLineEdit>(booking, "booking.type")->text(), "Follow-up");
  booking->reject();
  settle(12);

  // Completion gives its sentence, then the finished visit.
  contentAt(*s, 1100);
  for (int width : {640, 1000, 1280}) shootAt(*s, width, "consultation-open");
  click(s, "consultation.complete");
  settle(12);
  ASSERT_FALSE(s->error().has_value()) << s->error()->message;
  bool completed = false;
  const QStringList afterCompletion = footOf(s->messages());
  for (const QString& m : afterCompletion) {
    completed = completed || m == "Consultation completed. Consultation charged " + qs(formatNaira(500000)) + ".";
  }
  EXPECT_TRUE(completed) << afterCompletion.join(" | ").toStdString();
  EXPECT_TRUE(isFinishedVisit(s->visit()->status));
  for (const char* gone : {"note.form", "vitals.record", "order.new.lab", "order.new.prescription",
                           "consultation.completePanel"}) {
    EXPECT_FALSE(shown(s, gone)) << gone;
  }
  EXPECT_EQ(s->findChild<QPushButton*>(qs("order.cancel." + orders[0].orderId)), nullptr);
  EXPECT_TRUE(shown(s, "consultation.prescription"));
  for (int width : {640, 1000, 1280}) shootAt(*s, width, "consultation-finished");
}

// In the room a 640-pixel window leaves, an order's line wraps its parts rather than widen the
// page: nothing scrolls sideways, and each order's Cancel is within the page's width.
TEST_F(ConsultationScreensTest, TheOrdersFitTheRoomOfA640PixelWindow) {
  OrderRequest rx;
  rx.kind = "prescription";
  rx.detail = {{"drug", "Artemether/lumefantrine 20/120 mg tablets"}, {"dose", "4 tablets"}, {"frequency", "twice daily"},
               {"route", "oral"}, {"duration_days", 3}, {"quantity", 24}};
  OrderRequest lab;
  lab.kind = "lab";
  for (const CatalogService& c : host->services().controlPlane->services()) {
    if (c.code == "LAB-MP") lab.serviceId = c.serviceId;
  }
  ASSERT_TRUE(lab.serviceId);
  std::vector<std::string> orders;
  for (const OrderRequest& o : {rx, lab}) {
    orders.push_back(host->services().clinical->raiseOrder(visitId, host->session()->actor(), o).events.front().aggregateId());
  }
  auto s = consultation(visitId);
  s->resize(572, 900);
  settle(12);
  auto* page = s->findChild<QScrollArea*>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(page->widget()->width(), page->viewport()->width());
  for (const std::string& id : orders) {
    auto* cancel = find<QPushButton>(s.get(), ("order.cancel." + id).c_str());
    const int left = cancel->mapTo(page->viewport(), QPoint()).x();
    EXPECT_GE(left, 0) << id;
    EXPECT_LE(left + cancel->width(), page->viewport()->width()) << id;
  }
}

// The demo's nurse takes a waiting patient's vitals: she may open the visit from the queue and
// record them, though she writes no note.
TEST_F(ConsultationScreensTest, TheNurseTakesVitalsFromTheQueue) {
  signIn(*host, 2);  // the nurse
  ConsultingScreen queue(*shell, *model, {[](const std::string&) {}, {}});
  showAt(queue, 1032, 800);
  settle(12);
  EXPECT_FALSE(queue.rows().empty());
  auto s = consultation(visitId);
  EXPECT_FALSE(shown(s.get(), "note.form"));
  click(s.get(), "vitals.record");
  auto* dialog = openDialog<VitalsDialog>();
  ASSERT_NE(dialog, nullptr);
  type(dialog, "vitals.pulse", "88");
  click(dialog, "vitals.save");
  settle(12);
  const std::vector<Vital> trend = model->vitalsTrend(patientId);
  ASSERT_EQ(trend.size(), 1U);
  EXPECT_EQ(trend[0].pulse, 88);
}

// The idle lock ends the session and takes the page while the doctor looks away: what was
// typed and not saved is there again when the same doctor opens the visit, and for no one else.
TEST_F(ConsultationScreensTest, ANoteNotSavedWaitsForItsAuthorThroughTheLock) {
  auto screen = consultation(visitId);
  settle(12);
  QTest::keyClicks(find<QPlainTextEdit>(screen.get(), "note.presenting_complaint"), "Fever for three days");
  QTest::keyClicks(find<QPlainTextEdit>(screen.get(), "note.history"), "No travel");
  host->lockScreen("idle");
  screen.reset();

  signIn(*host, 0);  // the administrator, at the same machine
  screen = consultation(visitId);
  settle(12);
  for (const QPlainTextEdit* edit : screen->findChildren<QPlainTextEdit*>()) {
    EXPECT_FALSE(edit->toPlainText().contains("Fever")) << edit->objectName().toStdString();
  }
  screen.reset();
  host->signOutUser();

  signIn(*host, 1);  // the doctor, back with the PIN or the password
  screen = consultation(visitId);
  settle(12);
  EXPECT_EQ(find<QPlainTextEdit>(screen.get(), "note.presenting_complaint")->toPlainText(), "Fever for three days");
  EXPECT_EQ(find<QPlainTextEdit>(screen.get(), "note.history")->toPlainText(), "No travel");
  EXPECT_EQ(find<QPlainTextEdit>(screen.get(), "note.plan")->toPlainText(), "");
  // Handed back once: cleared here, the form opens empty next time.
  for (const char* key : {"note.presenting_complaint", "note.history"}) {
    find<QPlainTextEdit>(screen.get(), key)->clear();
  }
  screen.reset();
  screen = consultation(visitId);
  settle(12);
  EXPECT_EQ(find<QPlainTextEdit>(screen.get(), "note.presenting_complaint")->toPlainText(), "");
}

// A notice while the doctor writes (a sync, a background step, a nurse's vitals): the note
// keeps its text, its focus and its cursor, the page its scroll, and only the parts whose
// reads changed are built again.
TEST_F(ConsultationScreensTest, AReloadKeepsTheNoteBeingWrittenAndThePlace) {
  auto screen = consultation(visitId);
  ConsultationScreen* s = screen.get();
  s->resize(1000, 500);  // one column: the patient and their summary above the note
  settle(12);
  ASSERT_FALSE(s->sideBySide());
  auto* area = qobject_cast<QScrollArea*>(find(s, "page")->parentWidget()->parentWidget());
  ASSERT_NE(area, nullptr);
  QScrollBar* bar = area->verticalScrollBar();
  auto* assessment = find<QPlainTextEdit>(s, "note.assessment");
  bar->setValue(bar->maximum());
  settle(12);
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 0);
  assessment->setFocus();
  QTest::keyClicks(assessment, "Likely malaria");
  for (int i = 0; i < 4; ++i) QTest::keyClick(assessment, Qt::Key_Left);
  const int at = assessment->mapTo(area->viewport(), QPoint()).y();
  const auto builds = s->builds();

  const auto expectPlaceKept = [&](const char* when) {
    EXPECT_EQ(bar->value(), scrolled) << when;
    EXPECT_EQ(assessment->mapTo(area->viewport(), QPoint()).y(), at) << when;
    EXPECT_EQ(s->focusWidget(), assessment) << when;
    EXPECT_EQ(assessment->toPlainText(), "Likely malaria") << when;
    EXPECT_EQ(assessment->textCursor().position(), 10) << when;
  };
  host->refreshSyncState();
  settle(12);
  EXPECT_EQ(s->builds(), builds);  // nothing changed, nothing built
  expectPlaceKept("after a notice that changed nothing");

  VitalSigns readings;
  readings.temperatureTenths = 384;
  model->recordVitals(visitId, std::nullopt, readings);
  settle(12);
  EXPECT_EQ(std::get<0>(s->builds()), std::get<0>(builds));  // the header stays
  EXPECT_GT(std::get<2>(s->builds()), std::get<2>(builds));
  expectPlaceKept("after the vitals came");
  QTest::keyClicks(s->focusWidget(), "r");
  EXPECT_EQ(assessment->toPlainText(), "Likely malraria");  // the key went where the cursor was

  // A code half typed in the diagnosis search stays there, and so does the focus.
  auto* search = find<QLineEdit>(s, "diagnosis.search");
  search->setFocus();
  QTest::keyClicks(search, "mala");
  readings.temperatureTenths = 376;
  model->recordVitals(visitId, std::nullopt, readings);
  settle(12);
  EXPECT_EQ(s->focusWidget(), search);
  QTest::keyClicks(s->focusWidget(), "ria");
  EXPECT_EQ(search->text(), "malaria");
  EXPECT_EQ(assessment->toPlainText(), "Likely malraria");
}

TEST_F(ConsultationScreensTest, FootMessagesQueueFourSecondsEach) {
  QWidget page;
  showAt(page, 400, 300);
  FootMessages m(&page);
  m.post("One");
  m.post("Two");
  EXPECT_EQ(m.current(), "One");
  ASSERT_EQ(m.waiting().size(), 1U);
  EXPECT_TRUE(QTest::qWaitFor([&] { return m.current() == "Two"; }, 20000));
  EXPECT_TRUE(m.waiting().empty());
}

}  // namespace
}  // namespace morvanta
