/*
 * Checks the ward chart and the cashier's admissions page, first as texts built from plain
 * structs, then as screens over an engine. The main fixture admits Ada, puts one prescription on
 * her stay's visit and builds the models the screens share. Tests change the signed-in user to see
 * what the nurse, doctor, clerk and cashier are offered, and open a new screen after a change so
 * that it starts from the new state. Dialogs and saves finish on later turns of the loop, so a
 * test settles, or waits with until, before it reads a result.
 */
#include <gtest/gtest.h>

#include <tuple>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include "bootstrap/app_root.h"
#include "core/format.h"
#include "features/patients/patient_profile_screen.h"
#include "features/shell/app_shell.h"
#include "features/billing/billing_rules.h"
#include "features/consulting/consultation_screen.h"
#include "features/consulting/consulting_dialogs.h"
#include "features/consulting/foot_messages.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/print_preview.h"
#include "features/reception/appointment_rules.h"
#include "features/reception/appointments_screen.h"
#include "features/reception/new_visit_dialog.h"
#include "features/shell/engine_shell_model.h"
#include "features/wards/engine_wards_model.h"
#include "features/wards/ward_chart_screen.h"
#include "features/wards/ward_dialogs.h"
#include "features/wards/ward_rules.h"
#include "shell/status_colours.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "support/ward_dialog_fixture.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

class WardChartRules : public ::testing::Test {
 protected:
  // The clock's local zone pinned, so the texts read the same everywhere.
  void SetUp() override {
    // The value is copied into a string before setenv runs, since the pointer from getenv may no
    // longer hold once the environment changes.
    const char* was = std::getenv("TZ");
    saved_ = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("TZ", "Africa/Lagos", 1);
    ::tzset();
  }
  // Puts the zone back for tests that run later in the same process. A variable that was not set
  // is removed again, because an empty TZ is not the same as none, and tzset makes the C library
  // read the change.
  void TearDown() override {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }
  // Empty when TZ was not set at all before the test.
  std::optional<std::string> saved_;
};

// A stay admitted at 08:00 UTC, which reads 9:00 AM in Lagos, an hour ahead. A test sets the
// discharge, the nights and the override as it needs them.
AdmissionItem stayIn(const std::string& status) {
  AdmissionItem item;
  item.admission.admissionId = "A-1";
  item.admission.admissionNumber = "ADM/26/0001";
  item.admission.status = status;
  item.admission.admittedAt = "2026-03-04T08:00:00.000Z";
  item.admission.admittedBy = "U-NURSE";
  item.admission.reason = "Malaria";
  item.patientName = "Okafor, Ada";
  return item;
}

// Goes through the chart's texts from the top of the page down. The structs are reused and changed
// along the way, so a later expectation depends on the fields set earlier, above all on the
// discharged stay.
TEST_F(WardChartRules, TheHeaderTheChipsTheNotesAndTheFluids) {
  const Instant admitted = parseTime("2026-03-04T08:00:00.000Z");
  AdmissionItem open = stayIn("open");
  // Days are counted from one: a minute after admission is day 1, and 30 hours after it is day 2.
  EXPECT_EQ(dayOfStay(open.admission, admitted + std::chrono::hours(30)), 2);
  EXPECT_EQ(dayOfStay(open.admission, admitted + std::chrono::minutes(1)), 1);
  EXPECT_EQ(stayPills(open, admitted + std::chrono::hours(30)).front().text, "Day 2");
  AdmissionItem discharged = stayIn("discharged");
  discharged.reviewDue = true;
  const std::vector<PillLook> pills = stayPills(discharged, admitted);
  // The count is asserted before the pills are indexed, so a missing pill stops the test instead
  // of reading past the end.
  ASSERT_EQ(pills.size(), 2u);
  EXPECT_EQ(pills[0], (PillLook{"Discharged, not yet cleared", status::purple}));
  EXPECT_EQ(pills[1], (PillLook{"Review due", status::amber, true}));
  EXPECT_EQ(stayPills(stayIn("cleared"), admitted).front().text, "Left the hospital");

  // Only the nurse is known by name. Another id reads as "staff", which is what U-GONE shows
  // below.
  const std::map<std::string, std::string> staff = {{"U-NURSE", "Ngozi Eze"}};
  open.nightsCharged = 1;
  EXPECT_EQ(stayLine(open, staff), "Admitted 4 Mar 2026, 9:00 AM by Ngozi Eze · Malaria · 1 night charged");
  // The wording has to bend both ways: one night above, then "0 nights".
  open.nightsCharged = 0;
  open.admission.depositOverrideReason = "Emergency";
  open.admission.admittedBy = "U-GONE";
  EXPECT_EQ(stayLine(open, staff),
            "Admitted 4 Mar 2026, 9:00 AM by staff · Malaria · 0 nights charged · admitted without the deposit: Emergency");
  discharged.admission.dischargedAt = "2026-03-06T10:00:00.000Z";
  discharged.admission.outcome = "home";
  // A time that cannot be read is shown as it was stored, and the rest of the line is built as
  // usual.
  discharged.admission.admittedAt = "not a time";
  EXPECT_EQ(stayLine(discharged, staff),
            "Admitted not a time by Ngozi Eze · Malaria · 0 nights charged · Discharged home 6 Mar 2026, 11:00 AM");

  // Due doses: 50 minutes ahead may be charted, 70 not; a held dose names who held it.
  const Instant now = parseTime("2026-03-04T12:00:00.000Z");
  // One prescription serves all the chips. Its id goes into each chip's key, and its due list
  // stays empty until the tab label is tested.
  ChartLine line;
  line.prescription.prescriptionId = "RX-1";
  line.prescription.drug = "Artemether";
  const DueDose soon{now + std::chrono::minutes(50), std::nullopt, false};
  const DueDose later{now + std::chrono::minutes(70), std::nullopt, false};
  // A chip can be tapped when the dose is near enough and the first of the two flags is set;
  // turning that flag off is enough to close a dose only 50 minutes away.
  EXPECT_TRUE(dueChip(line, soon, now, true, true, staff).tappable);
  EXPECT_FALSE(dueChip(line, later, now, true, true, staff).tappable);
  EXPECT_FALSE(dueChip(line, soon, now, false, true, staff).tappable);
  // The key joins the prescription id and the due time in UTC, 12:00 plus 50 minutes, so each dose
  // of a line has a name of its own whatever the local zone.
  EXPECT_EQ(dueChip(line, soon, now, true, true, staff).key, "chart.dose.RX-1.2026-03-04T12:50:00.000Z");
  DoseRecord held;
  held.given = false;
  held.reasonNotGiven = "held";
  held.givenBy = "U-NURSE";
  // Due at 11:00 UTC, an hour before now, so it reads 12:00 PM in Lagos. A dose already answered
  // cannot be tapped again, even when the answer was that it was not given.
  const DoseChip heldChip = dueChip(line, DueDose{now - std::chrono::hours(1), held, false}, now, true, true, staff);
  EXPECT_EQ(heldChip.text, "4 Mar 2026 12:00 PM · Held by the doctor by Ngozi Eze");
  EXPECT_FALSE(heldChip.tappable);
  // The third field of the dose marks it missed, and that gives the tone; a dose due exactly now
  // and not marked gets dueNow instead.
  EXPECT_EQ(dueChip(line, DueDose{now - std::chrono::hours(3), std::nullopt, true}, now, true, true, staff).tone,
            ChipTone::missed);
  EXPECT_EQ(dueChip(line, DueDose{now, std::nullopt, false}, now, true, true, staff).tone, ChipTone::dueNow);
  EXPECT_EQ(drugChartTabLabel({line}), "Drug chart");
  // The label counts the doses marked missed, not the lines: one line with three such doses gives
  // 3. With none missed the brackets are left out.
  line.due = {DueDose{now, std::nullopt, true}, DueDose{now, std::nullopt, true}, DueDose{now, std::nullopt, true}};
  EXPECT_EQ(drugChartTabLabel({line}), "Drug chart (3 missed)");

  NursingNote note;
  note.kind = "care_plan";
  note.shift = "night";
  note.writtenAt = "2026-03-04T20:00:00.000Z";
  note.writtenBy = "U-NURSE";
  EXPECT_EQ(nursingNoteLine(note, staff), "4 Mar 2026, 9:00 PM · Ngozi Eze · care plan · night shift");
  // Three gaps at once: an empty time becomes a dash, a kind that is not known reads "note", and a
  // missing shift takes its whole part of the line away.
  note.writtenAt = "";
  note.kind = "anything";
  note.shift.reset();
  EXPECT_EQ(nursingNoteLine(note, staff), "\u2014 · Ngozi Eze · note");

  // The first figure is the intake and the second the output: 1200 less 1500 is -300. A balance of
  // zero still carries its plus sign.
  EXPECT_EQ(fluidBalanceText(FluidBalance{1200, 1500, {}}), "Balance -300 ml");
  EXPECT_EQ(fluidBalanceText(FluidBalance{800, 800, {}}), "Balance +0 ml");
  // "iv_fluid" is not among the routes put into words below, so it is shown with the underscore
  // turned into a space.
  FluidEntry drip;
  drip.direction = "intake";
  drip.route = "iv_fluid";
  drip.volumeMl = 500;
  drip.fluid = "Normal saline";
  drip.recordedAt = "2026-03-04T10:00:00.000Z";
  drip.recordedBy = "U-NURSE";
  EXPECT_EQ(fluidEntryLine(drip, staff), "4 Mar 2026, 11:00 AM · Intake · iv fluid · 500 ml · Normal saline · Ngozi Eze");
  // The routes read as the fluid dialog offered them.
  for (const auto& [direction, route, shown] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"intake", "iv", "Intake · IV"}, {"intake", "oral", "Intake · By mouth"},
           {"intake", "ng_tube", "Intake · NG tube"}, {"output", "urine", "Output · Urine"}}) {
    // Only the direction and the route change from one round to the next, so the rest of the line
    // must stay as it was.
    drip.direction = direction;
    drip.route = route;
    EXPECT_EQ(fluidEntryLine(drip, staff), "4 Mar 2026, 11:00 AM · " + shown + " · 500 ml · Normal saline · Ngozi Eze");
  }

  // The cashier's line: nights always plural, an outcome without a label left out.
  discharged.admission.admittedAt = "2026-03-04T08:00:00.000Z";
  // The admission time was spoiled earlier and is mended just above. This line gives the admission
  // by date alone and the discharge with its time, and a single night reads "1 night charged".
  discharged.nightsCharged = 1;
  EXPECT_EQ(cashierStayLine(discharged),
            "ADM/26/0001 · admitted 4 Mar 2026 · discharged 6 Mar 2026, 11:00 AM · Discharged home · 1 night charged");
  // An outcome that is not known drops only its own part; the discharge time before it and the
  // nights after it stay.
  discharged.admission.outcome = "elsewhere";
  EXPECT_EQ(cashierStayLine(discharged), "ADM/26/0001 · admitted 4 Mar 2026 · discharged 6 Mar 2026, 11:00 AM · 1 night charged");
}

TEST(BillingHomeActions, AdmissionsOnlyWhereTheDeviceTakesWardMoney) {
  // Every permission is granted, so the wardMoney flag is the one thing that can change the list.
  const auto all = [](std::string_view) { return true; };
  const auto keys = [&](bool wardMoney) {
    std::vector<std::string> out;
    for (const BillingAction& a : billingActions(all, wardMoney)) out.push_back(a.key);
    return out;
  };
  const std::vector<std::string> without = keys(false);
  EXPECT_EQ(std::count(without.begin(), without.end(), "billing.action.admissions"), 0);
  EXPECT_EQ(keys(true).back(), "billing.action.admissions");
  // Together with the two checks before it, this shows that ward money adds one action, at the
  // end, and takes none away.
  EXPECT_EQ(keys(true).size(), without.size() + 1);
}

// --- Over a real engine ---

// Ada admitted by the nurse to the general ward, with a prescription on her visit.
class WardChartScreenTest : public test::WardDialogTest {
 protected:
  // Each step needs the one before: the wards must be open to admit Ada, and her admission
  // supplies the visit that the prescription is written against. The side room gets a bed, SR-1,
  // so that a test can move her there.
  void SetUp() override {
    test::WardDialogTest::SetUp();
    openWards(Json::array({{{"bed_id", "SR-1"}, {"label", "SR-1"}, {"in_use", true}}}));
    model->admit(AdmitRequest{.patientId = ada, .wardId = general, .bedId = general + "-1", .reason = "Malaria",
                              .overrideReason = "Emergency"});
    // Ada has just this one admission, so the first in the list is the stay every test works with.
    admissionId = model->admissionsOf(ada).front().admission.admissionId;
    // Written straight into the table, so no prescribing permission or dialog is needed. "prn"
    // makes it an as-needed line, which is charted by hand and has no due doses. The bound values
    // are the visit, the patient and the time, in that order.
    host->services()
        .database
        ->prepare("INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug, dose, frequency, route, "
                  "prescribed_by, prescribed_at, status) VALUES ('RX-1', ?, ?, 'Paracetamol', '1 g', 'prn', 'PO', "
                  "'U-DOC', ?, 'issued')")
        .bindAll(model->admissionsOf(ada).front().admission.visitId, ada, formatTime(model->now()))
        .run();
    printing = std::make_unique<EnginePrintingModel>(*host, loop_, [] { return std::vector<std::string>{}; });
    shell = std::make_unique<EngineShellModel>(*host);
    consulting = std::make_unique<EngineConsultingModel>(*host);
  }
  // Open popups belong to a screen and the screens refer to the models, so it goes in that order:
  // popups, a settle to let them finish, the screens, the models, and last the base fixture with
  // the host.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    chart.reset();
    cashier.reset();
    consulting.reset();
    shell.reset();
    printing.reset();
    test::WardDialogTest::TearDown();
  }
  // May be called again within a test. The earlier chart is then destroyed, so references and
  // widgets taken from it must not be used any more; the new chart reads the stay and the
  // permissions as they are now.
  WardChartScreen& openChart(const std::string& id, int width = 1000) {
    chart = std::make_unique<WardChartScreen>(*shell, *model, id, [this](const std::string& p) { opened = p; },
                                              printing.get(), WardChartTab::drugs, std::function<void()>{},
                                              consulting.get(), [this](const std::string& v) { visitOpened = v; });
    applyTheme(chart.get());
    chart->resize(width, 900);
    chart->show();
    settle();
    return *chart;
  }
  // The cashier's page gets the same callback for opening a patient and the same printing model as
  // the chart. The width is a parameter because one test needs a narrow page.
  AdmissionsCashierScreen& openCashier(int width = 1000) {
    cashier = std::make_unique<AdmissionsCashierScreen>(
        *shell, *model, [this](const std::string& p) { opened = p; }, std::function<void()>{}, printing.get());
    applyTheme(cashier.get());
    cashier->resize(width, 900);
    cashier->show();
    settle();
    return *cashier;
  }
  template <class D>
  static D* openOver(QWidget* screen) {
    // Lets a dialog that opens on a later turn come up first. Hidden ones are skipped, since a
    // dialog closed a moment ago may still be a child of the screen.
    settle();
    for (D* d : screen->findChildren<D*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  static QString snack(QWidget* screen) {
    Snackbar* bar = Snackbar::current(screen);
    return bar ? bar->text() : QString();
  }

  std::string admissionId;
  std::unique_ptr<EnginePrintingModel> printing;
  std::unique_ptr<EngineShellModel> shell;
  std::unique_ptr<EngineConsultingModel> consulting;
  std::unique_ptr<WardChartScreen> chart;
  std::unique_ptr<AdmissionsCashierScreen> cashier;
  // The last patient id and, in the next field, the last visit id that a screen asked to open;
  // nothing is really navigated to.
  std::string opened;
  std::string visitOpened;
};

TEST_F(WardChartScreenTest, TheChartOfAnOpenStayItsTabsAndADismissedDialog) {
  // An id with no admission behind it still gives a finished page, with the plain title and a
  // message instead of a chart.
  WardChartScreen& s = openChart("A-NOT-HERE");
  EXPECT_FALSE(s.loading());
  EXPECT_EQ(part<QLabel>(&s, "chart.title")->text(), "Ward chart");
  EXPECT_EQ(part<QLabel>(&s, "chart.missing")->text(),
            "That admission is not on this machine yet. Sync, then try again.");

  // Replaces the first chart, so s refers to nothing from here on and the test goes through the
  // chart member.
  openChart(admissionId);
  ASSERT_TRUE(chart->admission());
  EXPECT_EQ(part<QLabel>(chart.get(), "chart.title")->text().toStdString(), chart->admission()->patientName);
  // While the stay is open it can be transferred or discharged but not printed.
  EXPECT_TRUE(shown(chart.get(), "chart.transfer"));
  EXPECT_TRUE(shown(chart.get(), "chart.discharge"));
  EXPECT_FALSE(shown(chart.get(), "chart.print"));
  EXPECT_TRUE(part<QLabel>(chart.get(), "chart.stayLine")->text().contains("admitted without the deposit: Emergency"));
  // As needed: charted by hand, no due chips.
  EXPECT_TRUE(shown(chart.get(), "chart.asNeeded.RX-1"));
  test::saveScreenshot(*chart, "ward-chart-drugs-1000");

  // A dialog closed without saving changes nothing and says nothing.
  const int reloads = chart->reloads();
  part<QPushButton>(chart.get(), "chart.asNeeded.RX-1")->click();
  auto* dose = openOver<DoseDialog>(chart.get());
  ASSERT_NE(dose, nullptr);
  // Rejecting stands for closing the dialog unsaved. The unchanged reload count shows that the
  // chart does not read again when nothing was written.
  dose->reject();
  settle();
  EXPECT_EQ(chart->reloads(), reloads);
  EXPECT_TRUE(snack(chart.get()).isEmpty());

  part<QPushButton>(chart.get(), "chart.asNeeded.RX-1")->click();
  dose = openOver<DoseDialog>(chart.get());
  ASSERT_NE(dose, nullptr);
  part<QPushButton>(dose, "dose.confirm")->click();
  // Saving takes a few turns of the loop, so the test waits up to ten seconds for the message
  // instead of counting on one settle.
  ASSERT_TRUE(until([&] { return !snack(chart.get()).isEmpty(); }, 10000));
  EXPECT_EQ(snack(chart.get()), "Charted.");
  settle();
  ASSERT_EQ(chart->lines().size(), 1u);
  // The dose charted by hand lands in extra, apart from the scheduled doses, which an as-needed
  // line does not have.
  EXPECT_EQ(chart->lines().front().extra.size(), 1u);

  // The tabs change what is shown and read nothing.
  const int before = chart->reloads();
  chart->setTab(WardChartTab::notes);
  settle();
  EXPECT_TRUE(shown(chart.get(), "chart.noNotes"));
  EXPECT_TRUE(shown(chart.get(), "chart.addNote"));
  chart->setTab(WardChartTab::fluids);
  settle();
  EXPECT_TRUE(shown(chart.get(), "chart.fluidBalance"));
  // With no fluids recorded the balance is shown as zero rather than left out.
  EXPECT_EQ(part<QLabel>(chart.get(), "chart.fluidBalance")->text(), "Balance +0 ml");
  EXPECT_EQ(chart->reloads(), before);
  test::saveScreenshot(*chart, "ward-chart-fluids-1000");
  part<QPushButton>(chart.get(), "chart.patient")->click();
  EXPECT_EQ(opened, ada);
}

// The doctor prescribes from the chart, on the stay's own visit, and the
// line is there with its next dose; the nurse, who may not prescribe, is not
// offered it.
TEST_F(WardChartScreenTest, TheDoctorPrescribesFromTheChartAndTheLineShowsItsNextDose) {
  openChart(admissionId);
  EXPECT_FALSE(shown(chart.get(), "chart.prescribe"));
  // The chart on screen was built for the nurse, so it is opened again after the change of user to
  // show what the doctor is offered.
  signIn(*host, 1);  // the doctor
  openChart(admissionId);
  ASSERT_TRUE(shown(chart.get(), "chart.prescribe"));
  part<QPushButton>(chart.get(), "chart.prescribe")->click();
  auto* order = openOver<OrderDialog>(chart.get());
  ASSERT_NE(order, nullptr);
  // The text is typed key by key, as a user would enter it, and not set on the field.
  QTest::keyClicks(part<QLineEdit>(order, "order.drug"), "Ceftriaxone 1 g IV");
  QTest::keyClicks(part<QLineEdit>(order, "order.frequency"), "bd");
  shoot(order, "ward-chart-prescribe");
  part<QPushButton>(order, "order.save")->click();
  ASSERT_TRUE(until([&] { return !snack(chart.get()).isEmpty(); }, 10000));
  EXPECT_EQ(snack(chart.get()), "Prescribed.");
  settle();
  ASSERT_EQ(chart->lines().size(), 2u);
  const ChartLine& line = chart->lines().back();
  EXPECT_EQ(line.prescription.drug, "Ceftriaxone 1 g IV");
  // The order must hang on the visit of the stay, not on a new one; that is how it finds its way
  // to this chart.
  EXPECT_EQ(line.prescription.visitId, chart->admission()->admission.visitId);
  ASSERT_FALSE(line.due.empty());
  // "bd", twice a day, can be scheduled, unlike the "prn" line of the fixture, so doses are worked
  // out and the last of them lies ahead of now.
  EXPECT_GT(line.due.back().at, model->now());
  EXPECT_TRUE(shown(chart.get(), "chart.line." + line.prescription.prescriptionId));
  test::saveScreenshot(*chart, "ward-chart-prescribed-1000");

  // Discharged, the stay takes no new prescription.
  model->discharge(admissionId, DischargeRequest{.outcome = "home"});
  openChart(admissionId);
  EXPECT_FALSE(shown(chart.get(), "chart.prescribe"));
}

// From the chart the doctor opens the stay's own visit in a consultation,
// prescribes there as on any visit, and the line is on the chart; the stay's
// visit is not completed from the consultation, the discharge closes it.
TEST_F(WardChartScreenTest, TheDoctorOpensTheStaysVisitInAConsultationAndItsPrescriptionIsOnTheChart) {
  signIn(*host, 1);  // the doctor
  openChart(admissionId);
  ASSERT_TRUE(shown(chart.get(), "chart.visit"));
  part<QPushButton>(chart.get(), "chart.visit")->click();
  settle();
  // Read from the chart's own admission, so the comparison shows that the button handed over the
  // stay's visit.
  const std::string visitId = chart->admission()->admission.visitId;
  EXPECT_EQ(visitOpened, visitId);

  // Declared before the consultation, which refers to it and is therefore destroyed first.
  EngineReceptionModel reception(*host);
  ConsultationScreen::Actions actions;
  // This text ends the label of the back button, checked below.
  actions.backTo = "the ward chart";
  ConsultationScreen consultation(*shell, *consulting, reception, visitId, actions);
  applyTheme(&consultation);
  consultation.resize(1280, 1400);
  consultation.show();
  // The visit is loaded after the screen is shown, and the panels depend on it, so nothing is
  // checked until it is there.
  ASSERT_TRUE(until([&] { return consultation.visit().has_value(); }, 10000));
  settle();
  EXPECT_EQ(part<QPushButton>(&consultation, "consultation.back")->text(), "\u2190 Back to the ward chart");
  // For a visit that belongs to a stay, a note takes the place of the panel that would complete
  // it.
  EXPECT_FALSE(shown(&consultation, "consultation.completePanel"));
  EXPECT_TRUE(shown(&consultation, "consultation.stayNote"));
  ASSERT_TRUE(shown(&consultation, "order.new.prescription"));
  part<QPushButton>(&consultation, "order.new.prescription")->click();
  auto* order = openOver<OrderDialog>(&consultation);
  ASSERT_NE(order, nullptr);
  QTest::keyClicks(part<QLineEdit>(order, "order.drug"), "Artesunate 120 mg IV");
  QTest::keyClicks(part<QLineEdit>(order, "order.frequency"), "12 hourly");
  part<QPushButton>(order, "order.save")->click();
  // Asks the model and not a screen: two lines mean the fixture's prescription and the new one are
  // both stored against the stay.
  ASSERT_TRUE(until([&] { return model->drugChart(admissionId).size() == 2; }, 10000));
  test::saveScreenshot(consultation, "ward-stay-consultation-1280");
  consultation.resize(640, 1400);
  settle();
  test::saveScreenshot(consultation, "ward-stay-consultation-640");

  // The chart from before the consultation is replaced by one that reads the new line.
  openChart(admissionId);
  ASSERT_EQ(chart->lines().size(), 2u);
  EXPECT_EQ(chart->lines().back().prescription.drug, "Artesunate 120 mg IV");
  EXPECT_FALSE(chart->lines().back().due.empty());

  // The nurse without the clinical record is not offered the way in.
  setRoleKeys(*host, 2, Json::array({"wards.*"}));
  // The nurse's role now holds the ward keys alone, and the chart is opened in the new session.
  // The button is then absent, not disabled.
  signIn(*host, 2);
  openChart(admissionId);
  EXPECT_FALSE(shown(chart.get(), "chart.visit"));
}

// The chart keeps the beds a stay lay in: once moved, the admission and each
// move, oldest first, with the reason and who moved her.
TEST_F(WardChartScreenTest, TheChartListsTheBedsTheStayLayIn) {
  openChart(admissionId);
  EXPECT_EQ(part<QLabel>(chart.get(), "chart.moves"), nullptr);  // one bed: the header says it
  // After the stay come the reason, the bed and the ward, in that order; the bed is the one the
  // fixture opened in the side room.
  model->transfer(admissionId, "Needs isolation", "SR-1", "W-SIDE");
  openChart(admissionId);
  ASSERT_TRUE(shown(chart.get(), "chart.moves"));
  // Entry 0 is the admission itself and entry 1 the first move, so one transfer gives two entries.
  const QString admitted = part<QLabel>(chart.get(), "chart.move.0")->text();
  const QString moved = part<QLabel>(chart.get(), "chart.move.1")->text();
  // Only the middle of the text is compared, because the time in front and the name at the end
  // depend on the run.
  EXPECT_TRUE(admitted.contains(" · Admitted to General ward, GW-1 · ")) << admitted.toStdString();
  EXPECT_TRUE(moved.contains(" · Moved from General ward, GW-1 to Side room, SR-1 · Needs isolation · "))
      << moved.toStdString();
  // "staff" is what a line falls back to when an id has no name, so an ending other than that
  // shows the mover was found by name.
  EXPECT_FALSE(moved.endsWith("staff")) << moved.toStdString();
  EXPECT_EQ(part<QLabel>(chart.get(), "chart.bed")->text(), "Side room, SR-1");
  test::saveScreenshot(*chart, "ward-chart-beds-1000");
  chart->resize(640, 900);
  settle();
  test::saveScreenshot(*chart, "ward-chart-beds-640");
}

// In the window: the profile's Admissions tab opens the chart, the chart the
// stay's consultation, and each Back goes one step down again, the profile
// coming back on its Admissions tab.
TEST_F(WardChartScreenTest, InTheWindowTheChartOpensTheStaysConsultationAndBackReturnsStepByStep) {
  signIn(*host, 1);  // the doctor
  AppRoot root(*host, loop_);
  // Keeps the root's timer from firing during the test, so that what happens comes from the test's
  // own steps.
  root.timer().stop();
  root.resize(1280, 900);
  root.show();
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; }));
  // Hides the fixture's shell model of the same name for the rest of this test.
  AppShell& shell = *root.shell();
  // Asked afresh each time, because the shell changes its page as the test moves on. It gives null
  // when the page on top is not a profile, which is how the way back is recognised.
  const auto profile = [&] { return dynamic_cast<PatientProfileScreen*>(shell.page()); };
  // Waits until the page now on top shows the widget of that name. The page is looked up on every
  // try, so a page that is replaced while waiting does no harm.
  const auto onTop = [&](const std::string& key) {
    return until([&] { return shell.page() && shown(shell.page(), key); }, 10000);
  };
  shell.openPatient(ada);
  ASSERT_TRUE(until([&] { return profile() && !profile()->loading(); }, 10000));
  profile()->selectTab(tabIndex("Admissions"));
  ASSERT_TRUE(onTop("profile.admission." + admissionId));
  QTest::mouseClick(part(shell.page(), "profile.admission." + admissionId), Qt::LeftButton);
  ASSERT_TRUE(onTop("chart.visit"));
  part<QPushButton>(shell.page(), "chart.visit")->click();
  ASSERT_TRUE(onTop("consultation.back"));
  EXPECT_EQ(part<QPushButton>(shell.page(), "consultation.back")->text(), "\u2190 Back to the ward chart");
  part<QPushButton>(shell.page(), "consultation.back")->click();
  ASSERT_TRUE(onTop("chart.visit"));
  part<QPushButton>(shell.page(), "chart.title.back")->click();
  ASSERT_TRUE(until([&] { return profile() != nullptr; }, 10000));
  // The tab was chosen before the chart was opened, so this shows that the way back does not land
  // on the profile's first view.
  EXPECT_EQ(profile()->selectedTab(), tabIndex("Admissions"));
  EXPECT_TRUE(onTop("profile.admission." + admissionId));
}

// The clerk opening a visit for a patient on the ward reads where she lies
// before the visit opens; once she is discharged the dialog says nothing.
TEST_F(WardChartScreenTest, ANewVisitForAPatientOnTheWardNamesTheWardAndBedFirst) {
  signIn(*host, 4);  // the records clerk
  EngineReceptionModel reception(*host);
  // A second patient with no stay, to show that the warning follows the patient and not the
  // dialog.
  const std::string musa = registered(*host, "Bello", "Musa");
  NewVisitDialog* dialog = showNewVisitDialog(parent.get(), reception, ada, "Okafor, Ada", {});
  ASSERT_TRUE(shown(dialog, "visit.onWard"));
  EXPECT_EQ(part<QLabel>(dialog, "visit.onWard")->text(),
            "Okafor, Ada is on General ward, bed GW-1. The doctor sees them on the stay's own visit, from the ward "
            "chart; a visit opened here is another visit, queued and billed on its own.");
  shoot(dialog, "reception-new-visit-on-ward");
  // Closed and settled before the next one opens, so that only one dialog stands over the parent
  // at a time.
  PopupDialog::closeAll();
  settle();
  dialog = showNewVisitDialog(parent.get(), reception, musa, "Bello, Musa", {});
  EXPECT_EQ(part<QLabel>(dialog, "visit.onWard"), nullptr);
  PopupDialog::closeAll();
  settle();

  // An appointment arriving opens a visit too: the department choice says it first.
  const Instant at = model->now() + std::chrono::minutes(30);
  reception.book({.patientId = ada, .startsAt = at, .type = "Review"});
  AppointmentsScreen appointments(*shell, reception, [](const std::string&) {});
  // The list shows one day, so it is sent to the appointment's own day; half an hour from now may
  // already be tomorrow.
  appointments.go(dayOnly(at));
  settle();
  appointments.act(reception.appointmentsOf(ada).front().appointmentId, "arrive");
  settle();
  PopupDialog* send = nullptr;
  for (PopupDialog* d : appointments.findChildren<PopupDialog*>()) {
    if (d->isVisible()) send = d;
  }
  // The popup found above must exist before the warning is looked for inside it.
  ASSERT_NE(send, nullptr);
  ASSERT_NE(part<QLabel>(send, "send.warning"), nullptr);
  EXPECT_TRUE(part<QLabel>(send, "send.warning")->text().startsWith("Okafor, Ada is on General ward, bed GW-1."));
  PopupDialog::closeAll();
  settle();

  // The nurse discharges and the clerk signs in again, so the last dialog is opened by the same
  // kind of user as the first and only the stay has changed.
  signIn(*host, 2);
  model->discharge(admissionId, DischargeRequest{.outcome = "home"});
  signIn(*host, 4);
  dialog = showNewVisitDialog(parent.get(), reception, ada, "Okafor, Ada", {});
  EXPECT_EQ(part<QLabel>(dialog, "visit.onWard"), nullptr);
}

TEST_F(WardChartScreenTest, TheCashierClearsADischargedPatientAndTheChartThenOffersThePrint) {
  // Done while the fixture's nurse is still signed in; the cashier takes over on the next line and
  // finds one patient waiting.
  model->discharge(admissionId, DischargeRequest{.outcome = "home"});
  signIn(*host, 3);  // the cashier
  // A consultation left on the stay's visit: the patient owes.
  std::string consultation;
  // The charge needs a service id, and ids are not fixed, so the service is found by its code.
  for (const CatalogService& service : host->services().controlPlane->services()) {
    if (service.code == "CONS-GP") consultation = service.serviceId;
  }
  // The charge goes on the visit of the stay, which is where the cashier's page must find it when
  // it works out what is owed.
  host->services().billing->raiseCharge(model->admission(admissionId)->admission.visitId, consultation,
                                        host->session()->actor());
  AdmissionsCashierScreen& s = openCashier();
  ASSERT_EQ(s.waiting().size(), 1u);
  EXPECT_TRUE(shown(&s, "admissions.deposit"));
  EXPECT_TRUE(shown(&s, "admissions.row." + admissionId));
  // at() throws if the stay has no entry, so a missing debt fails the test here and is not read as
  // zero.
  const std::int64_t owed = s.owed().at(admissionId);
  EXPECT_GT(owed, 0);
  EXPECT_TRUE(part<QLabel>(&s, "admissions.owed." + admissionId)->styleSheet().contains(hexOf(status::amber)));
  test::saveScreenshot(s, "ward-cashier-1000");

  // Nobody signed in: the nights cannot be charged, and no dialog opens.
  host->signOutUser();
  // The page was opened by the cashier and still lists the stay; the session is asked for again at
  // the moment of clearing.
  s.clear(s.waiting().front());
  settle();
  EXPECT_EQ(snack(&s), "Sign in first.");
  EXPECT_EQ(openOver<ClearDialog>(&s), nullptr);

  signIn(*host, 3);
  EXPECT_TRUE(host->permissions().allows("billing.receipt.issue"));
  s.clear(s.waiting().front());
  auto* d = openOver<ClearDialog>(&s);
  ASSERT_NE(d, nullptr);
  d->reject();
  settle();
  // The message from the attempt without a user may still be on show, so either that one or none
  // is accepted; what must not appear is word of a clearance.
  EXPECT_TRUE(snack(&s) == "Sign in first." || snack(&s).isEmpty());
  EXPECT_EQ(s.waiting().size(), 1u);  // reloaded, still waiting

  // Paid in full, then cleared.
  const Actor cashierActor = host->session()->actor();
  // A payment is taken within a cashier's session, so one is opened first, with nothing in the
  // drawer.
  host->services().billing->openSession(cashierActor, 0);
  // The balance is read at the moment of payment instead of reusing owed, so anything charged in
  // between is paid as well.
  host->services().billing->takePayment(ada, cashierActor, model->balanceOf(ada), "cash", std::nullopt);
  s.clear(s.waiting().front());
  d = openOver<ClearDialog>(&s);
  ASSERT_NE(d, nullptr);
  part<QPushButton>(d, "clear.confirm")->click();
  ASSERT_TRUE(until([&] { return s.waiting().empty(); }, 10000));
  EXPECT_TRUE(snack(&s).endsWith(" is cleared to leave."));
  EXPECT_TRUE(shown(&s, "admissions.none"));

  // Back to the nurse and a new chart: with the patient cleared, printing takes the place of
  // discharging.
  signIn(*host, 2);
  openChart(admissionId);
  EXPECT_TRUE(shown(chart.get(), "chart.print"));
  EXPECT_FALSE(shown(chart.get(), "chart.discharge"));
  part<QPushButton>(chart.get(), "chart.print")->click();
  EXPECT_NE(openOver<PrintPreviewDialog>(chart.get()), nullptr);
}

TEST_F(WardChartScreenTest, ADepositTakenAtTheCashierOffersItsReceiptToPrint) {
  signIn(*host, 3);  // the cashier
  AdmissionsCashierScreen& s = openCashier();
  part<QPushButton>(&s, "admissions.deposit")->click();
  auto* d = openOver<WardDepositDialog>(&s);
  ASSERT_NE(d, nullptr);
  d->picker()->searchBox()->setText("Okafor");
  // The search answers later, so the test waits for it and then for Ada's own row before clicking.
  ASSERT_TRUE(test::searched(*d->picker()));
  ASSERT_TRUE(until([&] { return part<QPushButton>(d, "deposit.found." + ada) != nullptr; }, 5000));
  part<QPushButton>(d, "deposit.found." + ada)->click();
  settle();
  type(d, "deposit.amount", "50000");
  // The dialog may be deleted as it closes. The QPointer turns null in that case, so the wait
  // below can end on either a deleted dialog or a hidden one.
  QPointer<WardDepositDialog> open(d);
  part<QPushButton>(d, "deposit.confirm")->click();
  ASSERT_TRUE(until([&] { return !open || !open->isVisible(); }, 5000));
  ASSERT_EQ(model->depositsFor(ada).size(), 1u);
  EXPECT_EQ(snack(&s), "Deposit taken. The ward sees it with the next sync.");
  // The receipt of that deposit, offered to print.
  auto* preview = openOver<PrintPreviewDialog>(&s);
  ASSERT_NE(preview, nullptr);
  // The preview fills in its document on a later turn; reading it earlier would find nothing
  // prepared.
  ASSERT_TRUE(until([&] { return preview->prepared().has_value(); }, 5000));
  // If the deposit had no receipt number, the search would be for "(none)", and the failure
  // message would say so.
  const std::string number = model->depositsFor(ada).front().receiptNumber.value_or("(none)");
  EXPECT_NE(preview->prepared()->previewText().find(number), std::string::npos) << number;
}

// The preview prepares its document at a later turn of the loop; gone by
// then with the chart and the printing model, it prepares nothing (under
// the address sanitizer a read through the freed model would end the run).
TEST_F(WardChartScreenTest, APreviewGoneWithItsChartBeforeTheLoopTurnsPreparesNothing) {
  model->discharge(admissionId, DischargeRequest{.outcome = "home"});
  openChart(admissionId);
  part<QPushButton>(chart.get(), "chart.print")->click();
  // Looked up directly, without openOver, because that would settle the loop and let the preview
  // prepare its document before the chart is gone.
  QPointer<PrintPreviewDialog> preview = chart->findChild<PrintPreviewDialog*>();
  ASSERT_NE(preview, nullptr);
  chart.reset();
  printing.reset();
  // The preview is a child of the chart and is deleted with it, which the QPointer shows.
  EXPECT_TRUE(preview.isNull());
  // Turns the loop several times so that work left waiting by the preview gets its chance to run,
  // now that the chart and the model are gone.
  for (int i = 0; i < 5; ++i) loop_.pollOnce();
}

TEST_F(WardChartScreenTest, TheCashiersStayLineWrapsWholeInANarrowWindow) {
  model->discharge(admissionId, DischargeRequest{.outcome = "home"});
  signIn(*host, 3);  // the cashier
  // The room the shell leaves a 640-pixel window: the table scrolls sideways and
  // the stay takes three lines or more of its column.
  AdmissionsCashierScreen& s = openCashier(572);
  int wrapping = 0;
  for (auto* l : part<QWidget>(&s, "admissions.row." + admissionId)->findChildren<QLabel*>()) {
    // Labels that do not wrap or are not on show have no height to check and are passed over.
    if (!l->wordWrap() || !l->isVisible()) continue;
    const int needed = l->heightForWidth(l->width());
    // A label counts as wrapping when it needs three lines or more: at a line spacing of 16
    // pixels, that is a needed height of 48.
    if (needed >= 3 * l->fontMetrics().lineSpacing()) ++wrapping;
    // The height given must cover the height needed at that width, or the last lines would be cut
    // off.
    EXPECT_GE(l->height(), needed) << l->text().toStdString();
  }
  // Exactly one label, the stay line, reaches three lines. Were the page wide enough for the line
  // to fit, the height check alone would prove little, and this one would fail.
  EXPECT_EQ(wrapping, 1);
}

TEST_F(WardChartScreenTest, TheCashiersPageAsksForEitherBillingKey) {
  signIn(*host, 2);  // the nurse holds neither
  AdmissionsCashierScreen& s = openCashier();
  // The page refuses as a whole, and the deposit button is absent along with the rest.
  EXPECT_NE(s.findChild<PermissionRefused*>(), nullptr);
  EXPECT_FALSE(shown(&s, "admissions.deposit"));
}

// On a machine that holds reception and no ward, a role that may let a
// patient leave owing can do so where the cashier clears.
class ReceptionOnlyDevice : public test::ReceptionTest {};

TEST_F(ReceptionOnlyDevice, LettingAPatientLeaveOwingIsDecidedByTheRole) {
  std::unique_ptr<EngineHost> host = boot();
  // The device is enrolled for reception alone, so no ward runs on it, and what the cashier may do
  // can only come from the role.
  enrol(*host, CapabilitySet{Capability::reception});
  await(host->poll());
  ASSERT_TRUE(host->isOpen());
  receiveDemoFacility(*host);
  signIn(*host, 3);  // the cashier
  EXPECT_FALSE(host->permissions().allows("wards.discharge.override_balance"));  // billing.* grants it not
  // The portal gives the cashier's role the key.
  ControlPlane& cp = *host->services().controlPlane;
  // The role is reached through the member's email, the same member 3 who signs in, so the change
  // falls on the role actually in use.
  const StaffRole role = cp.rolesOf(*cp.userByEmail(cloud_->demoMembers().at(3).email)).front();
  // The event repeats the role's id and name, so it updates that role. The permissions are sent as
  // a full list, which is why billing.* is in it again beside the added key.
  cloud_->authorEvent("role.upserted", "role", role.roleId,
                      {{"role_id", role.roleId}, {"name", role.name},
                       {"permissions", Json::array({"billing.*", "patients.search", "wards.discharge.override_balance"})},
                       {"is_system", false}});
  receiveDemoFacility(*host);
  // Signs out and in again so that the permissions checked next belong to a session begun after
  // the new role arrived.
  host->signOutUser();
  signIn(*host, 3);
  EXPECT_TRUE(host->permissions().allows("wards.discharge.override_balance"));
  EXPECT_FALSE(host->permissions().allows("wards.discharge"));  // the ward's own keys stay on the ward
}

}  // namespace
}  // namespace morvanta
