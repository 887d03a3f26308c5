/*
 * Checks the patient list screen and the search box against an engine host with patients
 * registered for real. The list reloads itself after notifications from the host, which arrive
 * through the event loop, so tests wait with until() after registering; typing in its search field
 * or changing its filter reloads at once. The search box instead waits for a pause in the typing
 * before it asks the registry. Both report the chosen patient by id through a callback, which the
 * tests collect in a vector.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include "clock/clock.h"
#include "core/format.h"
#include "visits/visit_service.h"
#include "features/patients/patient_line_delegate.h"
#include "features/patients/patient_list_screen.h"
#include "features/patients/patient_search_box.h"
#include "support/patients_fixture.h"
#include "theming/theme.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

TEST(PatientListText, SubtitleCountsAndExportRows) {
  // The number decides between "record" and "records", and the filter "all" adds no word of its
  // own.
  EXPECT_EQ(patientCountText(152, "active"), "152 active records.");
  EXPECT_EQ(patientCountText(1, "merged"), "1 merged record.");
  EXPECT_EQ(patientCountText(7, "all"), "7 records.");
  EXPECT_EQ(patientCountText(1, "all"), "1 record.");

  // The birth date is marked as estimated, which puts the "~" before the age in the table: born 1
  // January 1992, seen on 7 March 2026, 34. The export writes the bare number and the full word
  // for the sex, and both show the phone in its local form.
  PatientSummary p{"P1", "MDH/26/00001", "Okafor", "Ngozi", "1992-01-01", true, "female", "+2348031234567",
                   "active", std::nullopt, "2026-03-07T09:41:05.000Z"};
  const Instant now = parseTime("2026-03-07T09:41:05.000Z");
  PatientTableModel table;
  table.setRows({p}, now);
  EXPECT_EQ(table.index(0, PatientTableModel::ageSex).data().toString(), "~34F");
  EXPECT_EQ(table.index(0, PatientTableModel::phone).data().toString(), "0803 123 4567");
  EXPECT_EQ(table.index(0, PatientTableModel::lastVisit).data().toString(), "None yet");
  const auto rows = patientExportRows({p}, now);
  // Row 0 is the header, so one patient makes two rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"MDH/26/00001", "Okafor", "Ngozi", "34", "female", "0803 123 4567",
                                               "active", "2026-03-07T09:41:05.000Z"}));
}

class PatientListTest : public test::PatientsTest {
 protected:
  // Registers one patient after another, waiting for each, so the last of the result is also the
  // newest record. The phone numbers start at 08031000000 and count up; a second call begins at
  // the same number again.
  std::vector<RegisteredPatient> registerMany(EnginePatientsModel& model, int n, const std::string& surname) {
    std::vector<RegisteredPatient> out;
    for (int i = 0; i < n; ++i) {
      char phone[16];
      std::snprintf(phone, sizeof phone, "0803%07d", 1000000 + i);
      out.push_back(await(model.registerPatient(form(surname, "Person" + std::to_string(i), phone), std::nullopt)));
    }
    return out;
  }
  static QString subtitle(QWidget* s) { return text(s, "screen.subtitle"); }
};

TEST_F(PatientListTest, TheNewestTwoHundredSearchFilterAndExport) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  EnginePatientsModel model(*host);
  EngineShellModel shell(*host);
  const auto home = dir_ / "home";
  // The export goes to Downloads under the home folder, so HOME is pointed into the test's own
  // directory before the screen is used.
  setEnv("HOME", home.c_str());

  std::vector<std::string> opened;
  int registerAsked = 0;
  auto screen = std::make_unique<PatientListScreen>(
      shell, model, [&](const std::string& id) { opened.push_back(id); }, [&] { ++registerAsked; });
  applyTheme(screen.get());
  showAt(*screen, 1280, 800);
  EXPECT_EQ(subtitle(screen.get()), "Every patient record this device holds. 0 active records.");
  EXPECT_EQ(text(screen.get(), "patients.empty"),
            "No patients yet. Register the first patient from the button above, or wait for records from other "
            "devices to sync.");
  // With no rows there is nothing to export, so the button is off.
  EXPECT_FALSE(find<QPushButton>(screen.get(), "patients.export")->isEnabled());
  // The button inside the empty state leads to the same callback as registering from the top of
  // the screen.
  click(screen.get(), "patients.emptyRegister");
  EXPECT_EQ(registerAsked, 1);
  saveScreenshot(*screen, "patients-empty-1280");

  // 205 and 3 make 208 records, enough to pass the 200 lines the list shows while the count still
  // gives them all.
  const std::vector<RegisteredPatient> many = registerMany(model, 205, "Adebayo");
  const std::vector<RegisteredPatient> okafors = registerMany(model, 3, "Okafor");
  ASSERT_TRUE(until([&] { return screen->count() == 208; }));
  EXPECT_EQ(screen->rows().size(), 200u);
  // The last Okafor registered is the newest of all, so it must head the list.
  EXPECT_EQ(screen->rows().front().patientId, okafors.back().patientId);  // newest first
  EXPECT_EQ(subtitle(screen.get()), "Every patient record this device holds. 208 active records.");
  for (int width : {1280, 1000, 640}) {
    screen->resize(width, 800);
    saveScreenshot(*screen, QString("patients-list-%1").arg(width));
  }

  // A burst of notifications is one reload; every keystroke is one.
  int before = screen->reloads();
  for (int i = 0; i < 5; ++i) host->refreshSyncState();
  ASSERT_TRUE(until([&] { return screen->reloads() > before; }));
  // Gives a second reload time to happen, so that the exact count below means there was only the
  // one.
  QTest::qWait(50);
  EXPECT_EQ(screen->reloads(), before + 1);
  before = screen->reloads();
  auto* search = find<QLineEdit>(screen.get(), "patients.search");
  QTest::keyClicks(search, "Okafor");
  // Six letters, six reloads, read straight after the keys: the list does not wait for a pause as
  // the search box does.
  EXPECT_EQ(screen->reloads(), before + 6);
  EXPECT_EQ(screen->rows().size(), 3u);
  EXPECT_EQ(screen->count(), 208);  // the count is the filter's, whatever the search

  // Merged among the matches: none, and the empty state says so.
  find<QComboBox>(screen.get(), "patients.status")->setCurrentIndex(1);
  EXPECT_TRUE(screen->rows().empty());
  EXPECT_EQ(text(screen.get(), "patients.empty"),
            "No patient matches. Check the spelling, try the phone number, or register the patient if they are new.");
  EXPECT_EQ(subtitle(screen.get()), "Every patient record this device holds. 0 merged records.");
  find<QComboBox>(screen.get(), "patients.status")->setCurrentIndex(2);
  EXPECT_EQ(subtitle(screen.get()), "Every patient record this device holds. 208 records.");
  // Back to the three Okafors, while the subtitle above counts 208 under the same filter.
  ASSERT_EQ(screen->rows().size(), 3u);

  // Blanks search nothing: the filter's list.
  search->setText("   ");
  EXPECT_EQ(screen->rows().size(), 200u);
  // Narrows the list to three rows again, so the export below can be told apart from one that
  // writes everything.
  search->setText("Okafor");

  // Export writes exactly the lines shown.
  click(screen.get(), "patients.export");
  const std::filesystem::path downloads = home / "Downloads";
  ASSERT_TRUE(std::filesystem::exists(downloads));
  // The folder lies in the test's own directory, so the export must be the only file in it.
  std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(downloads), {});
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  // 32 characters less "patients-" and ".csv" leave 19 for the part that varies.
  EXPECT_TRUE(name.starts_with("patients-") && name.ends_with(".csv") && name.size() == 32) << name;
  EXPECT_EQ(Snackbar::current(screen.get())->text().toStdString(), "Exported 3 rows to " + files[0].string());
  EXPECT_EQ(text(screen.get(), "patients.lastExport").toStdString(), "Last export: " + files[0].string());
  const Bytes bytes = readAll(files[0]);
  const std::string csv(bytes.begin(), bytes.end());
  // Each field is quoted, header included, and the first patient written is the first one on the
  // screen.
  EXPECT_TRUE(csv.starts_with("\"Hospital number\",\"Surname\",\"Other names\",\"Age\",\"Sex\",\"Phone\",\"Status\","
                              "\"Registered\"\n\"" + screen->rows()[0].hospitalNumber + "\",\"Okafor\",\"" +
                              screen->rows()[0].otherNames + "\","))
      << csv;
  // Every line ends with a newline, the last too: one header and three patients make four.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  saveScreenshot(*screen, "patients-search-1280");

  // A line opens its patient.
  auto* view = find<QTableView>(screen.get(), "patients.table");
  // visualRect gives viewport coordinates, so the click is sent to the viewport and not to the
  // table itself.
  const QRect first = view->visualRect(view->model()->index(0, 1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_EQ(opened, std::vector<std::string>{screen->rows()[0].patientId});
}

TEST_F(PatientListTest, WithoutRegisterNoRegisterButtons) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, nurse);
  EnginePatientsModel model(*host);
  EngineShellModel shell(*host);
  // The callbacks stay empty because nothing is pressed in this test.
  PatientListScreen screen(shell, model, {}, {});
  showAt(screen, 1000, 700);
  // The button at the top is not created for a user who may not register. The empty state is still
  // shown, without its own register button.
  EXPECT_EQ(screen.findChild<QPushButton*>("patients.register"), nullptr);
  EXPECT_FALSE(shown(&screen, "patients.emptyRegister"));
  EXPECT_TRUE(shown(&screen, "patients.empty"));
}

TEST_F(PatientListTest, LastVisitIsTheLatestThatStands) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  EnginePatientsModel model(*host);
  EngineShellModel shell(*host);
  // Three patients cover the three cases: a visit that stands, one that was cancelled and none at
  // all. Each has a different phone number.
  const RegisteredPatient seen = await(model.registerPatient(form("Okafor", "Ngozi"), std::nullopt));
  const RegisteredPatient cancelled = await(model.registerPatient(form("Bello", "Musa", "08037654321"), std::nullopt));
  const RegisteredPatient never = await(model.registerPatient(form("Eze", "Ada", "08039876543"), std::nullopt));
  VisitService& visits = *host->services().visits;
  const Actor actor = host->session()->actor();
  visits.open({.patientId = seen.patientId, .departmentCode = "OPD", .type = "outpatient"}, actor);
  const OpenedVisit wrong =
      visits.open({.patientId = cancelled.patientId, .departmentCode = "OPD", .type = "outpatient"}, actor);
  visits.cancel(wrong.visitId, actor, "opened twice");

  PatientListScreen screen(shell, model, {}, {});
  showAt(screen, 1280, 700);
  ASSERT_TRUE(until([&] { return screen.rows().size() == 3; }));
  // Taken from the model's clock, so the expected date and the one on the screen come from the
  // same source.
  const std::string today = formatShortDate(model.now());
  auto* view = find<QTableView>(&screen, "patients.table");
  // Keyed by patient id, so the checks do not depend on the order of the rows.
  std::map<std::string, std::string> shownLast;
  for (int row = 0; row < 3; ++row) {
    shownLast[screen.rows()[static_cast<std::size_t>(row)].patientId] =
        view->model()->index(row, PatientTableModel::lastVisit).data().toString().toStdString();
  }
  EXPECT_EQ(shownLast[seen.patientId], today);
  EXPECT_EQ(shownLast[cancelled.patientId], "None yet");  // a cancelled visit was never a visit
  EXPECT_EQ(shownLast[never.patientId], "None yet");
}

class SearchBoxTest : public test::PatientsTest {};

TEST_F(SearchBoxTest, TypingEnterEscapeFocusAndClicks) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  EnginePatientsModel model(*host);
  const RegisteredPatient ngozi = await(model.registerPatient(form("Okafor", "Ngozi"), std::nullopt));
  const RegisteredPatient chidi = await(model.registerPatient(form("Okafor", "Chidi", "08037654321"), std::nullopt));
  // One of the two Okafors is merged into the other. A search still finds both, and exactly one
  // result carries the merged mark.
  await(model.merge(chidi.patientId, "same person", ngozi.patientId));

  QWidget window;
  window.resize(1000, 600);
  auto* column = new QVBoxLayout(&window);
  auto* field = new QLineEdit;
  field->setClearButtonEnabled(true);  // as the top bar's field has it
  auto* other = new QLineEdit;
  column->addWidget(field);
  column->addWidget(other);
  column->addStretch(1);
  std::vector<std::string> opened;
  // The box works on a field that already exists and belongs to the window, which the drop-down is
  // placed in.
  auto* box = new PatientSearchBox(model, field, [&](const std::string& id) { opened.push_back(id); }, &window);
  showAt(window, 1000, 600);
  EXPECT_EQ(field->placeholderText(), PatientSearchBox::kHint);
  field->setFocus();

  // Keys typed with no turn of the loop between them, as a quick typist's do on any
  // machine: one search once the typing stops.
  QTest::keyClicks(field, "Okafo");
  // Read before the loop turns: a keystroke alone must not search.
  EXPECT_EQ(box->searches(), 0);
  ASSERT_TRUE(until([&] { return box->searches() > 0; }));
  // Leaves room for a late second search, so a count of one means the five keys were gathered into
  // one.
  QTest::qWait(250);
  EXPECT_EQ(box->searches(), 1);
  ASSERT_EQ(box->results().size(), 2u);
  EXPECT_TRUE(box->dropDownShown());
  const QRect drop = box->dropDown()->geometry();
  // The drop-down opens 4 pixels under the field, measured in the window's coordinates because
  // that is where it lives. Its size has upper limits.
  EXPECT_EQ(drop.top(), field->mapTo(&window, QPoint(0, field->height())).y() + 4);
  EXPECT_LE(drop.width(), 640);
  EXPECT_LE(drop.height(), 360);
  // The drop-down must not take the focus, or the next key typed would miss the field.
  EXPECT_TRUE(field->hasFocus());
  QStringList details;
  for (int i = 0; i < 2; ++i) details << box->list()->model()->index(i, 0).data(kDetailRole).toString();
  EXPECT_EQ(details.filter(" · merged").size(), 1) << details.join("|").toStdString();
  saveScreenshot(window, "patient-search-dropdown");

  // Escape hides and keeps the text; focusing again brings the results back.
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(box->dropDownShown());
  EXPECT_EQ(field->text(), "Okafo");
  // The text was kept, so the earlier results can be shown again as soon as the loop has turned.
  field->setFocus();
  QCoreApplication::processEvents();
  EXPECT_TRUE(box->dropDownShown());

  // Focus elsewhere hides it a moment later, not at once (read before the loop turns,
  // which on a loaded machine may already be past the moment).
  other->setFocus();
  EXPECT_TRUE(box->dropDownShown());
  // The ten seconds are only an upper limit; the wait ends as soon as the drop-down is hidden.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !box->dropDownShown(); }, 10000));

  // A click on an entry lands before the hide.
  field->setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(box->dropDownShown());
  // Noted before the click, because opening a patient empties the field and its results with it.
  const std::string clicked = box->results()[1].patientId;
  const QRect second = box->list()->visualRect(box->list()->model()->index(1, 0));
  // The press moves towards the list while the field is losing focus. That is why the hide is
  // delayed: hidden at once, the entry would be gone before the click reached it.
  QTest::mouseClick(box->list()->viewport(), Qt::LeftButton, {}, second.center());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], clicked);
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_FALSE(box->dropDownShown());
  // The emptied field hides its clear button, and asks the registry nothing more.
  const int searchesBefore = box->searches();
  auto* clear = field->findChild<QToolButton*>();
  ASSERT_NE(clear, nullptr);
  // The clear button goes a moment after the text does, so this waits instead of reading it once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !clear->isVisible(); }, 2000));
  EXPECT_EQ(box->searches(), searchesBefore);

  // Enter with results opens the first; with none it does nothing.
  field->setFocus();
  QTest::keyClicks(field, "Ngozi");
  // Enter opens only what has been found, so the results must have arrived before the key is
  // pressed.
  ASSERT_TRUE(until([&] { return !box->results().empty(); }));
  const std::string first = box->results().front().patientId;
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], first);
  EXPECT_TRUE(field->text().isEmpty());
  // Opening the patient emptied the field, so this second Enter has no results to act on and the
  // count stays at two.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(opened.size(), 2u);

  // Blanks clear the results without asking the registry.
  QTest::keyClicks(field, "Okafor");
  ASSERT_TRUE(until([&] { return box->dropDownShown(); }));
  const int searches = box->searches();
  field->setText("   ");
  // Long enough for a delayed search to show in the count, had the blanks started one.
  QTest::qWait(300);
  EXPECT_EQ(box->searches(), searches);
  EXPECT_TRUE(box->results().empty());
  EXPECT_FALSE(box->dropDownShown());
}

}  // namespace
}  // namespace morvanta
