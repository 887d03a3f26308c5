/*
 * Opens the ward stay dialogs as real widgets, fills and confirms them as a user would, and then
 * checks the stored result through the model or the database. The set-up leaves one patient
 * admitted; a test passes answer() to a dialog as its callback, sets fields by key, and presses
 * confirm. A press ends in one of two ways: the callback fires, or the dialog stays open with an
 * error. Refusals are looked for both under a field and on the dialog's own line, because the same
 * sentence must not stand in both. The callback's record is shared by the whole fixture, so only
 * one dialog can be followed at a time.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "clock/clock.h"
#include "core/format.h"
#include "features/wards/ward_dialogs.h"
#include "env_guard.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "support/ward_dialog_fixture.h"
#include "support/waits.h"
#include "theming/theme.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"

#include "widgets/when_row.h"

namespace morvanta {
namespace {

// A side room of two beds beside the general ward; Ada admitted to the
// general ward's first bed by the nurse.
class StayDialogsTest : public test::WardDialogTest {
 protected:
  void SetUp() override {
    test::WardDialogTest::SetUp();
    // These beds are the ones later offered under W-SIDE, so the counts of two in the move test
    // depend on this list.
    openWards(Json::array({{{"bed_id", "SR-1"}, {"label", "SR-1"}, {"in_use", true}},
                           {{"bed_id", "SR-2"}, {"label", "SR-2"}, {"in_use", true}}}));
    // The general ward asks a deposit and none has been paid, so the override reason takes its
    // place. From here on the ward's first bed is occupied, and the move dialog must leave it out.
    model->admit(AdmitRequest{.patientId = ada, .wardId = general, .bedId = general + "-1", .reason = "Malaria",
                              .overrideReason = "Emergency"});
    // The wait below needs a strictly later instant, since two readings close together can be
    // equal. If the clock doesn't move in time, the fatal assertion in SetUp keeps the test body
    // from running.
    const Instant admitted = model->now();
    // A move or a discharge comes after the admission on the clock.
    ASSERT_TRUE(until([&] { return model->now() > admitted; }, 5000));
  }
  // Asks the model afresh on each call, so a test sees the stay as it is after a move, discharge
  // or clearance. front() needs at least one stay, which SetUp provides.
  AdmissionItem stay() { return model->admissionsOf(ada).front(); }

  // Clears the record as it builds the callback, so a result left by an earlier dialog can't pass
  // for this one's. The callback holds the fixture's this pointer and must not run after the
  // fixture is gone.
  WardAnswer answer() {
    answered.reset();
    answers = 0;
    return [this](bool done) {
      answered = done;
      ++answers;
    };
  }
  // Lets pending loads finish before handing back the same pointer with its own type, so a test
  // can read filled combos straight away. The move test calls settle() itself because it first
  // checks the state before the load.
  template <class D>
  D* opened(D* dialog) {
    settle();
    return dialog;
  }
  static QString under(QWidget* in, const std::string& key) { return test::messageUnder(in, qs(key)); }
  static QString lineOf(QWidget* in) { return test::errorLineOf(in); }
  // Finds the entry by its data, not by the text shown. Qt emits activated only for a user's
  // choice, so setCurrentIndex alone would not run handlers connected to that signal; it is
  // emitted by hand. A failed assertion here leaves this helper, not the calling test.
  static void choose(QWidget* in, const std::string& key, const std::string& value) {
    auto* combo = part<QComboBox>(in, key);
    ASSERT_NE(combo, nullptr) << key;
    const int i = combo->findData(qs(value));
    ASSERT_GE(i, 0) << key << " " << value;
    combo->setCurrentIndex(i);
    emit combo->activated(i);
  }
  // Clicks the button itself, so the control changes by the same path as a user's press.
  static void segment(QWidget* in, const std::string& key, const std::string& value) {
    auto* control = part<SegmentedControl>(in, key);
    ASSERT_NE(control, nullptr) << key;
    control->button(value)->click();
  }
  // Takes a single-line field first and otherwise a multi-line one under the same key. The text is
  // replaced, not added to, and setText emits textChanged but not textEdited.
  static void type(QWidget* in, const std::string& key, const QString& text) {
    if (auto* line = part<QLineEdit>(in, key)) {
      line->setText(text);
    } else {
      part<QPlainTextEdit>(in, key)->setPlainText(text);
    }
  }
  // Presses confirm and waits for the refusal or the answer.
  void press(WardFormDialog* d, const std::string& key) {
    part<QPushButton>(d, key)->click();
    // An error counts as the outcome only once saving() is false. The other way out needs answers
    // to have started at 0, which answer() sees to when the dialog is opened.
    ASSERT_TRUE(until([&] { return answers > 0 || (d->error() && !d->saving()); }, 10000));
  }
  // Counts over the whole database, not for one patient or stay. A caller therefore expects 0
  // before the first write, or compares with a count taken beforehand. COUNT(*) gives a row even
  // when nothing matches, so the step's result needs no check.
  std::int64_t events(const std::string& type) {
    Statement s = host->services().database->prepare("SELECT COUNT(*) FROM events WHERE event_type = ?");
    s.bind(1, type);
    s.step();
    return s.int64(0);
  }
  // Writes the row straight into the table, tied to the current stay's visit, so the admission
  // must exist first. The id is fixed and matches artemether(), and each test that needs it calls
  // this once.
  std::string prescription() {
    host->services()
        .database
        ->prepare("INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug, dose, frequency, route, "
                  "prescribed_by, prescribed_at, status) VALUES ('RX-1', ?, ?, 'Artemether', '80 mg', 'bd', 'IM', "
                  "'U-DOC', '2026-03-04T08:00:00.000Z', 'issued')")
        .bindAll(stay().admission.visitId, ada)
        .run();
    return "RX-1";
  }
  // The in-memory twin of the row that prescription() inserts. The dialog takes its title and
  // facts from this copy while the test looks up the dose record by RX-1, so the two must be kept
  // in step.
  static Prescription artemether() {
    Prescription rx;
    rx.prescriptionId = "RX-1";
    rx.drug = "Artemether";
    rx.dose = "80 mg";
    rx.frequency = "bd";
    rx.route = "IM";
    return rx;
  }
  // Empty means no answer yet, which is different from false, the answer of a dialog closed
  // without saving.
  std::optional<bool> answered;
  // Shows a second callback, which the last value alone would hide.
  int answers = 0;
};

// Leaves out opened() so that the combos can be seen empty first. The same combo pointers are read
// again after the load, so the dialog must refill its combos and not replace them.
TEST_F(StayDialogsTest, TheMoveOffersTheFreeBedsOfTheChosenWardOnceTheBoardHasLoaded) {
  auto* d = showTransferDialog(parent.get(), stay(), *model, answer());
  auto* ward = part<QComboBox>(d, "transfer.ward");
  auto* bed = part<QComboBox>(d, "transfer.bed");
  // Before the board's answer there is nothing to offer.
  EXPECT_EQ(ward->count(), 0);
  EXPECT_EQ(bed->count(), 0);
  settle();
  ASSERT_EQ(d->boards().size(), 2u);
  EXPECT_EQ(ward->currentData().toString().toStdString(), general);
  EXPECT_EQ(bed->count(), 5);  // Ada's own bed is taken, so never offered
  // No bed is chosen in advance, so an untouched dialog can't move anyone.
  EXPECT_EQ(bed->currentIndex(), -1);
  EXPECT_EQ(d->windowTitle(), "Move Okafor, Ada");

  // A bed is picked before the ward changes; otherwise the index of -1 below would hold without
  // anything having been cleared.
  choose(d, "transfer.bed", general + "-3");
  choose(d, "transfer.ward", "W-SIDE");
  EXPECT_EQ(bed->count(), 2);
  EXPECT_EQ(bed->currentIndex(), -1);  // a ward change clears the bed
  part<QPushButton>(d, "transfer.confirm")->click();
  settle();
  EXPECT_EQ(under(d, "transfer.bed"), "Choose the ward and a free bed.");
  EXPECT_EQ(lineOf(d), "");
  EXPECT_EQ(answers, 0);

  // The engine's refusal about the reason stands under Why.
  choose(d, "transfer.bed", "SR-2");
  // Ward and bed are now complete, so the request gets as far as the check on the reason, which is
  // still blank. The message under the bed must go as the new one appears.
  press(d, "transfer.confirm");
  EXPECT_EQ(under(d, "transfer.reason"), "Give the reason for the move.");
  EXPECT_EQ(under(d, "transfer.bed"), "");
  EXPECT_EQ(lineOf(d), "");
  shoot(d, "transfer-refused");

  // The refused dialog is still open and is pressed again with its earlier choices kept; only the
  // reason is new.
  type(d, "transfer.reason", "Needs a side room");
  press(d, "transfer.confirm");
  EXPECT_EQ(answered, true);
  EXPECT_EQ(stay().admission.bedId, "SR-2");
}

// Follows one deposit from an empty form to the stored record, passing through a missing patient
// and an amount of zero on the way.
TEST_F(StayDialogsTest, TheDepositFillsABlankAmountInWholeNairaAndAnyWardSendsNoWard) {
  signIn(*host, 3);  // the cashier
  auto* d = opened(showWardDepositDialog(parent.get(), *model, answer()));
  auto* ward = part<QComboBox>(d, "deposit.ward");
  // Three entries are the two wards plus the choice of none. Only a ward that asks a deposit
  // carries a figure in its text.
  ASSERT_EQ(ward->count(), 3);
  EXPECT_EQ(ward->itemText(0), "Any ward");
  EXPECT_EQ(ward->itemText(1), "General ward (asks ₦50,000.00)");
  EXPECT_EQ(ward->itemText(2), "Side room");
  EXPECT_EQ(ward->currentIndex(), 0);
  EXPECT_EQ(part<SegmentedControl>(d, "deposit.method")->value(), "pos");
  EXPECT_EQ(d->picker()->searchBox()->placeholderText(), "Find the patient");

  // The missing patient has no message place of its own here, so the sentence must appear on the
  // dialog's line.
  part<QPushButton>(d, "deposit.confirm")->click();
  settle();
  EXPECT_EQ(lineOf(d), "Choose the patient.");
  d->picker()->searchBox()->setText("Okafor");
  ASSERT_TRUE(test::searched(*d->picker()));
  // The button's key ends in the patient's id, so the click picks Ada whatever else the search
  // finds. It is looked up again before the click.
  ASSERT_TRUE(until([&] { return part<QPushButton>(d, "deposit.found." + ada) != nullptr; }, 5000));
  part<QPushButton>(d, "deposit.found." + ada)->click();
  settle();
  EXPECT_TRUE(part<QLabel>(d, "deposit.patient")->text().startsWith("Okafor, Ada · "));

  // A blank amount takes the ward's figure; one typed stays as typed.
  choose(d, "deposit.ward", general);
  EXPECT_EQ(part<QLineEdit>(d, "deposit.amount")->text(), "50000");
  // Zero isn't a valid amount, but it isn't blank either. Going to the side room and back must
  // leave it alone and not put 50000 in its place.
  type(d, "deposit.amount", "0");
  choose(d, "deposit.ward", "W-SIDE");
  choose(d, "deposit.ward", general);
  EXPECT_EQ(part<QLineEdit>(d, "deposit.amount")->text(), "0");
  part<QPushButton>(d, "deposit.confirm")->click();
  settle();
  EXPECT_EQ(under(d, "deposit.amount"), "Enter the amount in naira.");
  EXPECT_EQ(lineOf(d), "");
  EXPECT_EQ(events("admission.deposit_paid"), 0);
  shoot(d, "deposit-amount");

  // Empty data is the entry "Any ward". It must reach the record as no ward at all, not as an
  // empty id.
  choose(d, "deposit.ward", "");
  // The sign, the space and the comma are all accepted: ₦ 20,000 is read as 20000 naira, times 100
  // gives the 2000000 kobo checked below.
  type(d, "deposit.amount", "₦ 20,000");
  segment(d, "deposit.method", "transfer");
  press(d, "deposit.confirm");
  EXPECT_EQ(answered, true);
  const std::vector<AdmissionDeposit> taken = model->depositsFor(ada);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken.front().amountKobo, 2000000);
  EXPECT_EQ(taken.front().wardId, std::nullopt);
}

// Switches the outcome from referred to died within one dialog, so that text typed for the first
// is still in its hidden field when the second is sent.
TEST_F(StayDialogsTest, TheDischargeShowsTheOutcomesFieldsAndKeepsATermlessCodeOut) {
  auto* d = opened(showDischargeDialog(parent.get(), stay(), *model, answer()));
  EXPECT_FALSE(shown(d, "discharge.referredTo"));
  EXPECT_FALSE(shown(d, "discharge.cause"));
  choose(d, "discharge.outcome", "referred");
  EXPECT_TRUE(shown(d, "discharge.referredTo"));
  type(d, "discharge.referredTo", "LUTH");
  choose(d, "discharge.outcome", "died");
  EXPECT_FALSE(shown(d, "discharge.referredTo"));
  EXPECT_TRUE(shown(d, "discharge.cause"));

  // Without the cause the engine refuses under it.
  type(d, "discharge.code", "B50.9");
  type(d, "discharge.condition", "   ");
  press(d, "discharge.confirm");
  EXPECT_EQ(under(d, "discharge.cause"), "Give the cause of death; it goes to the death register.");
  EXPECT_EQ(lineOf(d), "");
  // The button must come back after a refusal, or the corrected form could not be sent from the
  // same dialog.
  EXPECT_TRUE(part<QPushButton>(d, "discharge.confirm")->isEnabled());
  shoot(d, "discharge-died");

  type(d, "discharge.cause", "  Cerebral malaria ");
  press(d, "discharge.confirm");
  EXPECT_EQ(answered, true);
  // A discharged stay is still listed for the patient, so stay() can read its outcome. The spaces
  // typed round the cause are gone from the stored text.
  const Admission a = stay().admission;
  EXPECT_EQ(a.status, "discharged");
  EXPECT_EQ(a.outcome, "died");
  EXPECT_EQ(a.causeOfDeath, "Cerebral malaria");
  EXPECT_EQ(a.referredTo, std::nullopt);  // typed, sent, and kept only for a referral
  // A code without a diagnosis is no diagnosis.
  EXPECT_EQ(a.summary.value_or("").find("B50.9"), std::string::npos) << a.summary.value_or("");
}

// First checks what the dialog shows for given figures, then what the engine does when the figure
// given is out of date.
TEST_F(StayDialogsTest, TheClearanceAsksAReasonOnlyWhenOwedAndAStaleZeroShowsTheRefusal) {
  // Clearance starts from a discharged stay, so the discharge is made through the model before any
  // dialog opens.
  model->discharge(stay().admission.admissionId, DischargeRequest{.outcome = "home"});
  AdmissionItem home = stay();
  // Only this copy says died; the stored stay keeps the outcome home. That is enough for the
  // table, which checks what is shown and confirms nothing.
  AdmissionItem died = home;
  died.admission.outcome = "died";
  const struct {
    const char* name;
    AdmissionItem item;
    std::int64_t owed;
    bool mayLeaveOwing;
    const char* line;
    bool reason;
    bool cannot;
    bool enabled;
  } cases[] = {
      {"credit", home, -2500, false, "Nothing is owed.", false, false, true},
      {"owed after a death", died, 1500000, false, "Still owed: ₦15,000.00", false, false, true},
      {"owed, no right", home, 1500000, false, "Still owed: ₦15,000.00", false, true, false},
      {"owed, the right", home, 1500000, true, "Still owed: ₦15,000.00", true, false, true},
  };
  // The amount owed is passed in, so no real debt is needed. For the same 1500000 kobo, a death
  // needs no reason, a user without the right is stopped, and one with the right is asked for the
  // reason. A credit of -2500 reads as nothing owed.
  for (const auto& c : cases) {
    auto* d = opened(showClearDialog(parent.get(), c.item, c.mayLeaveOwing, *model, c.owed, answer()));
    EXPECT_EQ(part<QLabel>(d, "clear.owed")->text().toStdString(), c.line) << c.name;
    EXPECT_EQ(shown(d, "clear.reason"), c.reason) << c.name;
    EXPECT_EQ(shown(d, "clear.cannotOverride"), c.cannot) << c.name;
    EXPECT_EQ(part<QPushButton>(d, "clear.confirm")->isEnabled(), c.enabled) << c.name;
    if (!c.enabled) shoot(d, "clear-cannot");
    d->reject();
    settle();
  }

  // The patient owes, but the screen read nothing owed: the engine's refusal
  // names the reason field, which is not on show, so it stands on the line.
  signIn(*host, 3);
  ASSERT_NE(host->services().billing, nullptr);
  std::string lab;
  for (const CatalogService& s : host->services().controlPlane->services()) {
    if (s.code == "LAB-MP") lab = s.serviceId;
  }
  // The charge is raised in the name of whoever is signed in, so the cashier's sign-in has to come
  // before it and the nurse's return after it.
  host->services().billing->raiseAccountCharge(ada, lab, host->session()->actor(), std::nullopt, 1);
  signIn(*host, 2);
  const std::int64_t owed = model->balanceOf(ada);
  // Without a real debt the clearance could go through, and the refusal checked below would never
  // come.
  ASSERT_GT(owed, 0);
  // Passes 0 although the balance is above it: this is the stale figure. It keeps the reason field
  // hidden, so there is no visible field for the engine's sentence to stand under.
  auto* d = opened(showClearDialog(parent.get(), home, true, *model, 0, answer()));
  press(d, "clear.confirm");
  const QString line = lineOf(d);
  EXPECT_TRUE(line.startsWith("Okafor, Ada owes ₦")) << line.toStdString();
  EXPECT_TRUE(line.endsWith("give the reason for letting them leave owing; it is recorded.")) << line.toStdString();
  shoot(d, "clear-stale");
  EXPECT_EQ(stay().admission.status, "discharged");
}

// Sends one scheduled dose through a refusal and then a success, and reads the saved row directly
// from the table.
TEST_F(StayDialogsTest, TheDoseNamesItsTimeAndSendsNoReasonOnceGivenAgain) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  // With no fixed offset set, the zone in TZ decides how times read. Lagos is one hour ahead of
  // UTC, so 13:00Z must show as 2:00 PM.
  setFacilityUtcOffset(std::nullopt);
  prescription();
  const Instant due = parseTime("2026-03-09T13:00:00.000Z");
  auto* d = opened(showDoseDialog(parent.get(), stay().admission.admissionId, *model, artemether(), due, answer()));
  EXPECT_EQ(d->windowTitle(), "Artemether");
  EXPECT_EQ(part<QLabel>(d, "dose.facts")->text(), "80 mg · bd · IM");
  EXPECT_EQ(part<QLabel>(d, "dose.time")->text(), "The 2:00 PM dose");
  EXPECT_FALSE(shown(d, "dose.reason"));

  // Not given without a reason: refused under Why.
  segment(d, "dose.given", "not_given");
  EXPECT_TRUE(shown(d, "dose.reason"));
  press(d, "dose.confirm");
  EXPECT_EQ(under(d, "dose.reason"), "Say why the dose was not given.");
  EXPECT_EQ(lineOf(d), "");
  shoot(d, "dose-not-given");

  // A reason chosen, then Given again: the reason stays behind.
  choose(d, "dose.reason", "refused");
  // The hidden field still holds "refused". The saved row must have given as 1 and a null reason,
  // so the dialog has to leave the hidden choice out of what it sends.
  segment(d, "dose.given", "given");
  EXPECT_FALSE(shown(d, "dose.reason"));
  press(d, "dose.confirm");
  EXPECT_EQ(answered, true);
  Statement s = host->services().database->prepare(
      "SELECT given, reason_not_given, due_at FROM dose_records WHERE prescription_id = 'RX-1'");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.int64(0), 1);
  EXPECT_EQ(s.optText(1), std::nullopt);
  EXPECT_EQ(s.optText(2), formatTime(due));
  // With no due time the dialog can't name a scheduled dose and shows the as-needed text instead.
  d = opened(showDoseDialog(parent.get(), stay().admission.admissionId, *model, artemether(), std::nullopt, answer()));
  EXPECT_EQ(part<QLabel>(d, "dose.time")->text(), "Given as needed, now");
}

TEST_F(StayDialogsTest, TheNoteSendsNoShiftForTheDashAndTheFluidRouteFollowsTheDirection) {
  const std::string id = stay().admission.admissionId;
  auto* note = opened(showNursingNoteDialog(parent.get(), id, *model, answer()));
  // Night is chosen before the dash, so the missing shift in the saved note comes from going back
  // to the dash and not from a field nobody touched.
  choose(note, "note.shift", "night");
  choose(note, "note.shift", "");
  choose(note, "note.kind", "handover");
  press(note, "note.confirm");
  EXPECT_EQ(under(note, "note.text"), "Write the note.");
  shoot(note, "note-refused");
  type(note, "note.text", "Comfortable overnight");
  press(note, "note.confirm");
  EXPECT_EQ(answered, true);
  const std::vector<NursingNote> notes = model->notesOf(id);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes.front().kind, "handover");
  EXPECT_EQ(notes.front().shift, std::nullopt);

  // Opening this dialog with a new answer() wipes the true left by the note, so the later check on
  // answered speaks for the fluid alone.
  auto* fluid = opened(showFluidDialog(parent.get(), id, *model, answer()));
  auto* route = part<QComboBox>(fluid, "fluid.route");
  EXPECT_EQ(fluid->route(), "oral");
  EXPECT_EQ(route->count(), 4);
  // Intravenous is picked before the direction changes. Output brings its own list starting at
  // urine, and coming back to intake starts again at oral; the earlier pick is not remembered.
  choose(fluid, "fluid.route", "iv");
  segment(fluid, "fluid.direction", "output");
  EXPECT_EQ(fluid->route(), "urine");
  EXPECT_EQ(route->currentText(), "Urine");
  EXPECT_EQ(route->count(), 5);
  segment(fluid, "fluid.direction", "intake");
  EXPECT_EQ(fluid->route(), "oral");
  EXPECT_EQ(route->currentText(), "By mouth");

  // A volume that is not a whole number is never sent; one out of range is
  // the engine's to refuse, under the volume.
  for (const char* bad : {"", "abc", "1.5"}) {
    type(fluid, "fluid.ml", bad);
    part<QPushButton>(fluid, "fluid.confirm")->click();
    settle();
    EXPECT_EQ(under(fluid, "fluid.ml"), "Enter the volume in millilitres.") << bad;
    EXPECT_FALSE(fluid->saving()) << bad;
  }
  EXPECT_EQ(events("nursing.fluid_recorded"), 0);
  // 20000 is a whole number, so the dialog lets it through and the refusal comes back with the
  // limit of 10,000 in it. The text for unreadable input has no limit, which tells the two apart.
  type(fluid, "fluid.ml", "20000");
  press(fluid, "fluid.confirm");
  EXPECT_EQ(under(fluid, "fluid.ml"), "Enter the volume in millilitres, up to 10,000.");
  EXPECT_EQ(lineOf(fluid), "");
  shoot(fluid, "fluid-volume");
  // A leading plus is read as part of the number, so 200 is stored.
  type(fluid, "fluid.ml", "+200");
  type(fluid, "fluid.what", "Dextrose saline");
  press(fluid, "fluid.confirm");
  EXPECT_EQ(answered, true);
  const FluidBalance balance = model->fluidBalance(id);
  ASSERT_EQ(balance.entries.size(), 1u);
  EXPECT_EQ(balance.entries.front().volumeMl, 200);
  EXPECT_EQ(balance.entries.front().route, "oral");
  EXPECT_EQ(balance.entries.front().fluid, "Dextrose saline");
}

// A dose and a fluid are recorded at the time shown, now unless the nurse
// changes it; a time later than now is refused under it and writes nothing.
TEST_F(StayDialogsTest, TheDoseAndTheFluidTakeTheTimeShownAndNeverALaterOne) {
  prescription();
  const std::string id = stay().admission.admissionId;
  const Instant earlier = model->now() - std::chrono::minutes(90);
  // Looks the time row up by object name and gives null when there is none.
  const auto at = [](QWidget* d, const char* key) { return d->findChild<When*>(key); };
  auto* dose = opened(showDoseDialog(parent.get(), id, *model, artemether(), std::nullopt, answer()));
  ASSERT_NE(at(dose, "dose.when"), nullptr);
  // The clock runs on between opening the dialog and this check, so the time shown may differ from
  // now by up to a minute, compared here as 60000000 microseconds.
  EXPECT_LE(std::abs(instantOfClock(at(dose, "dose.when")->at()).time_since_epoch().count() -
                     model->now().time_since_epoch().count()),
            std::chrono::microseconds(std::chrono::minutes(1)).count());
  at(dose, "dose.when")->setAt(facilityClock(model->now() + std::chrono::hours(1)));
  press(dose, "dose.confirm");
  EXPECT_EQ(under(dose, "dose.when"), "That time is later than now. Give the time it happened.");
  EXPECT_EQ(events("nursing.dose_given"), 0);
  shoot(dose, "dose-later-than-now");
  // The same dialog takes the corrected time. The stored text must equal the formatted instant
  // exactly, so turning it into a facility clock time and back may not shift it.
  at(dose, "dose.when")->setAt(facilityClock(earlier));
  press(dose, "dose.confirm");
  EXPECT_EQ(answered, true);
  Statement s = host->services().database->prepare("SELECT at FROM dose_records WHERE prescription_id = 'RX-1'");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0), formatTime(earlier));

  auto* fluid = opened(showFluidDialog(parent.get(), id, *model, answer()));
  type(fluid, "fluid.ml", "300");
  at(fluid, "fluid.when")->setAt(facilityClock(model->now() + std::chrono::hours(1)));
  press(fluid, "fluid.confirm");
  EXPECT_EQ(under(fluid, "fluid.when"), "That time is later than now. Give the time it happened.");
  EXPECT_EQ(events("nursing.fluid_recorded"), 0);
  at(fluid, "fluid.when")->setAt(facilityClock(earlier));
  press(fluid, "fluid.confirm");
  // One entry proves that the refused attempt left nothing behind and the second press wrote once.
  const FluidBalance balance = model->fluidBalance(id);
  ASSERT_EQ(balance.entries.size(), 1u);
  EXPECT_EQ(balance.entries.front().recordedAt, formatTime(earlier));
}

// Runs the same double click over each kind of dialog on a single patient, carrying the stay from
// its first bed to clearance.
TEST_F(StayDialogsTest, ADoublePressWritesOnceInEachDialog) {
  prescription();
  const std::string id = stay().admission.admissionId;
  struct Case {
    const char* name;
    std::size_t member;
    // Held as a function so that the dialog is made only when its turn comes, after the right
    // member has signed in and with the stay as the earlier cases left it.
    std::function<WardFormDialog*()> open;
    std::function<void(WardFormDialog*)> fill;
    const char* confirm;
    const char* event;
  };
  // The order matters: the move needs a stay still open, and the clearance needs the discharge
  // before it. The clearance is given 1 kobo owed so that its reason field is in use.
  const std::vector<Case> cases = {
      {"note", 2, [&]() -> WardFormDialog* { return showNursingNoteDialog(parent.get(), id, *model, answer()); },
       [](WardFormDialog* d) { type(d, "note.text", "Settled"); }, "note.confirm", "nursing.note_written"},
      {"fluid", 2, [&]() -> WardFormDialog* { return showFluidDialog(parent.get(), id, *model, answer()); },
       [](WardFormDialog* d) { type(d, "fluid.ml", "300"); }, "fluid.confirm", "nursing.fluid_recorded"},
      {"dose", 2,
       [&]() -> WardFormDialog* {
         return showDoseDialog(parent.get(), id, *model, artemether(), std::nullopt, answer());
       },
       [](WardFormDialog*) {}, "dose.confirm", "nursing.dose_given"},
      {"move", 2, [&]() -> WardFormDialog* { return showTransferDialog(parent.get(), stay(), *model, answer()); },
       [](WardFormDialog* d) {
         // The ward goes first, because changing it clears any bed already chosen.
         choose(d, "transfer.ward", "W-SIDE");
         choose(d, "transfer.bed", "SR-1");
         type(d, "transfer.reason", "Quieter");
       },
       "transfer.confirm", "admission.transferred"},
      {"deposit", 3, [&]() -> WardFormDialog* { return showWardDepositDialog(parent.get(), *model, answer()); },
       [this](WardFormDialog* d) {
         // The table holds base pointers, and the picker belongs to the deposit dialog. The cast
         // holds because this case's own open function made the dialog.
         auto* deposit = static_cast<WardDepositDialog*>(d);
         deposit->picker()->searchBox()->setText("Okafor");
         ASSERT_TRUE(until([&] { return part<QPushButton>(d, "deposit.found." + ada) != nullptr; }, 5000));
         part<QPushButton>(d, "deposit.found." + ada)->click();
         type(d, "deposit.amount", "5000");
       },
       "deposit.confirm", "admission.deposit_paid"},
      {"discharge", 2, [&]() -> WardFormDialog* { return showDischargeDialog(parent.get(), stay(), *model, answer()); },
       [](WardFormDialog*) {}, "discharge.confirm", "admission.discharged"},
      {"clearance", 2,
       // The night charged as the stay is cleared is owed: the reason lets her go.
       [&]() -> WardFormDialog* { return showClearDialog(parent.get(), stay(), true, *model, 1, answer()); },
       [](WardFormDialog* d) { type(d, "clear.reason", "The employer pays"); }, "clear.confirm",
       "admission.cleared"},
  };
  for (const Case& c : cases) {
    signIn(*host, c.member);
    WardFormDialog* d = opened(c.open());
    c.fill(d);
    settle();
    // Taken just before the click, so the check is for exactly one more event whatever was written
    // earlier.
    const std::int64_t before = events(c.event);
    auto* confirm = part<QPushButton>(d, c.confirm);
    confirm->click();
    EXPECT_FALSE(confirm->isEnabled()) << c.name;  // busy while the call runs
    // Qt ignores click() on a disabled button, so disabling it at once is what stops the second
    // write.
    confirm->click();
    ASSERT_TRUE(until([&] { return answers > 0; }, 10000)) << c.name;
    // Gives a second write or callback time to turn up before the counts are read.
    settle();
    EXPECT_EQ(answered, true) << c.name;
    EXPECT_EQ(answers, 1) << c.name;
    EXPECT_EQ(events(c.event), before + 1) << c.name;
  }
  EXPECT_EQ(stay().admission.status, "cleared");

  // An answer after the dialog has gone changes nothing there.
  auto* late = opened(showNursingNoteDialog(parent.get(), id, *model, answer()));
  type(late, "note.text", "Late");
  part<QPushButton>(late, "note.confirm")->click();
  // Closes the dialog straight after the click, before the test has waited for any result. The
  // close answers false, and the result of the call must not add a second answer. Whether the note
  // was stored is not checked.
  PopupDialog::closeAll();
  settle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(answered, false);
}

}  // namespace
}  // namespace morvanta
