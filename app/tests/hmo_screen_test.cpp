// The HMO / NHIA desk over a real engine: today's scheme visits from the
// demo facility's scheme, recording a code through the dialog, the gate,
// and the patient search with its pause.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "features/hmo/engine_hmo_model.h"
#include "features/hmo/hmo_screen.h"
#include "ids/ulid.h"
#include "support/billing_fixture.h"
#include "support/plain_widgets.h"
#include "support/snackbar_log.h"
#include "widgets/components.h"
#include "widgets/guarded_reload.h"

namespace morvanta::test {
namespace {

// Runs the HMO desk against a started engine and a cloud that can author events. A test calls
// startHmo first, since it fills the model and the scheme ids that schemeVisit and screen depend
// on. Visits are then brought in before the screen is built, and results are checked both on the
// widgets and in the engine.
class HmoScreenTest : public BillingTest {
 protected:
  void startHmo(Member member = admin) {
    startWithRoles(member);
    hmo = std::make_unique<EngineHmoModel>(*host, loop_);
    // The scheme is looked up by its name because its id is not known beforehand. The assertion
    // after the loop fails the test if the demo data has no such scheme.
    for (const HmoScheme& s : host->services().controlPlane->hmoSchemes()) {
      if (s.name == "Demo Health HMO") {
        schemeId = s.schemeId;
        scheduleId = s.tariffScheduleId.value_or("");
      }
    }
    ASSERT_FALSE(schemeId.empty());
  }
  // A visit opened today on the demo scheme, as reception on another
  // machine would have opened it.
  std::string schemeVisit(const std::optional<std::string>& scheme) {
    // A fresh id per call lets one test hold several visits for the same patient.
    const std::string id = UlidGenerator().next();
    // The event is authored in the cloud and not on this device. The tariff schedule is the
    // scheme's even when the scheme is null, which gives a visit on an HMO schedule that names no
    // scheme.
    cloud_->authorEvent("visit.opened", "visit", id,
                        {{"visit_id", id},
                         {"patient_id", patientId},
                         {"type", "outpatient"},
                         {"tariff_schedule_id", scheduleId},
                         {"hmo_scheme_id", scheme ? Json(*scheme) : Json(nullptr)},
                         {"hmo_enrollee_number", "DHH-000123"},
                         {"department_code", "GOPD"}});
    // Brings the event down to the device before the id is returned, so a screen built afterwards
    // can list the visit.
    receiveDemoFacility(*host);
    return id;
  }
  // Counts the codes the engine holds, independent of what the screen shows. A visit that is not
  // found also counts as 0.
  std::size_t codesOf(const std::string& visitId) {
    const std::optional<SchemeVisit> v = host->services().hmo->schemeVisit(visitId);
    return v ? v->preauths.size() : 0;
  }
  // The callback stands in for opening a patient's page: it notes the id in opened. It captures
  // the fixture, so the screen must not outlive it.
  std::unique_ptr<HmoScreen> screen() {
    auto s = std::make_unique<HmoScreen>(*shell, *hmo, [this](const std::string& id) { opened.push_back(id); });
    showAt(*s, 1000, 800);
    return s;
  }
  QDialog* openPreauth(HmoScreen& s, const std::string& visitId) {
    click(&s, ("hmo.preauth." + visitId).c_str());
    return openDialog<QDialog>("preauth.dialog");
  }
  // Returns a marker holding the key when the figure is absent, so a comparison fails with a
  // readable text and no null pointer is followed.
  static QString figure(QWidget* in, const char* key) {
    QWidget* f = in->findChild<QWidget*>(key);
    QLabel* value = f ? f->findChild<QLabel*>("figure.value") : nullptr;
    return value ? value->text() : QString("<no %1>").arg(key);
  }
  // The pill's object name is shared between rows, so the search starts at the row with the given
  // key. A missing row or pill reads as an empty string.
  static QString pillOf(QWidget* in, const std::string& key) {
    QWidget* row = in->findChild<QWidget*>(QString::fromStdString(key));
    QLabel* pill = row ? row->findChild<QLabel*>("pill.text") : nullptr;
    return pill ? pill->text() : QString();
  }

  // Null until startHmo has run.
  std::unique_ptr<EngineHmoModel> hmo;
  std::string schemeId;
  std::string scheduleId;
  // Patient ids the screen asked to open, in the order asked.
  std::vector<std::string> opened;
};

TEST_F(HmoScreenTest, ACodeRecordedOnTodaysSchemeVisit) {
  startHmo();
  const std::string visitId = schemeVisit(schemeId);
  auto s = screen();
  EXPECT_EQ(figure(s.get(), "hmo.figure.visits"), "1");
  EXPECT_EQ(figure(s.get(), "hmo.figure.missing"), "1");
  EXPECT_EQ(pillOf(s.get(), "hmo.visit." + visitId), "Code missing");
  EXPECT_TRUE(text(s.get(), ("hmo.visit.line." + visitId).c_str()).startsWith("Demo Health HMO · enrollee DHH-000123 · "));
  EXPECT_EQ(find<QPushButton>(s.get(), ("hmo.preauth." + visitId).c_str())->text(), "Record code");

  // A blank code: the message under the field, nothing on the line.
  QPointer<QDialog> dialog = openPreauth(*s, visitId);
  // The dialog is held in a QPointer, which turns null if the dialog is deleted, so the later wait
  // for it to close can test it without touching a dead object.
  ASSERT_TRUE(dialog);
  EXPECT_EQ(text(dialog, "preauth.who"), "Okafor, Ada · Demo Health HMO");
  type(dialog, "preauth.code", "   ");
  click(dialog, "preauth.confirm");
  // The message arrives after the press has returned, so the test runs the event loop until it
  // shows.
  ASSERT_TRUE(until([&] { return shown(dialog, "preauth.code.error"); }, 5000));
  EXPECT_EQ(text(dialog, "preauth.code.error"), "The code.");
  // A refusal tied to a field appears under that field alone, and the dialog's general line stays
  // empty.
  EXPECT_EQ(dialog->findChild<ErrorLine*>("preauth.error")->error(), "");

  // Two presses before the engine has run the first record one code.
  SnackbarLog notices;
  type(dialog, "preauth.code", "PA-2231");
  type(dialog, "preauth.services", "Consultation");
  auto* record = find<QPushButton>(dialog, "preauth.confirm");
  QTest::mouseClick(record, Qt::LeftButton);
  // The first press disables the button before control returns, and a disabled button ignores the
  // second click. That is what keeps one code from being recorded twice.
  EXPECT_FALSE(record->isEnabled());
  QTest::mouseClick(record, Qt::LeftButton);
  ASSERT_TRUE(until([&] { return !dialog || !dialog->isVisible(); }, 5000));
  // Waits for at least one code and then checks for exactly one, so a second record would fail the
  // next line instead of ending the wait.
  ASSERT_TRUE(until([&] { return codesOf(visitId) > 0; }, 5000));
  EXPECT_EQ(codesOf(visitId), 1u);
  EXPECT_EQ(notices.last(), "The authorisation code is recorded on the visit.");
  // The screen has not been rebuilt: the pill, line, button and missing count have to follow the
  // recorded code on the page already open.
  EXPECT_EQ(pillOf(s.get(), "hmo.visit." + visitId), "Authorised");
  EXPECT_TRUE(text(s.get(), ("hmo.visit.line." + visitId).c_str()).endsWith(" · code PA-2231"));
  EXPECT_EQ(find<QPushButton>(s.get(), ("hmo.preauth." + visitId).c_str())->text(), "Another code");
  EXPECT_EQ(figure(s.get(), "hmo.figure.missing"), "0");

  // Tapping the row opens the patient.
  QTest::mouseClick(s->findChild<QWidget*>(qs("hmo.visit." + visitId)), Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_TRUE(until([&] { return !opened.empty(); }, 2000));
  // Comparing the whole list also proves that one tap opened the patient once.
  EXPECT_EQ(opened, std::vector<std::string>{patientId});
}

TEST_F(HmoScreenTest, SignedOutTheDialogAsksForASignIn) {
  startHmo();
  const std::string visitId = schemeVisit(schemeId);
  auto s = screen();
  QPointer<QDialog> dialog = openPreauth(*s, visitId);
  ASSERT_TRUE(dialog);
  type(dialog, "preauth.code", "PA-1");
  // The sign-out falls between opening the dialog and confirming, so the refusal has to come from
  // the recording itself.
  host->signOutUser();
  click(dialog, "preauth.confirm");
  ASSERT_TRUE(until([&] { return shown(dialog, "preauth.error"); }, 5000));
  EXPECT_EQ(dialog->findChild<ErrorLine*>("preauth.error")->error(), "Sign in first.");
  // The button comes back after a refusal, so the user can sign in and try again with the code
  // still typed.
  EXPECT_TRUE(find<QPushButton>(dialog, "preauth.confirm")->isEnabled());
  EXPECT_EQ(codesOf(visitId), 0u);
  // The dialog is still open after the refusal, so it is closed before the screen goes at the end
  // of the test.
  dialog->reject();
}

// The portal takes the key from the member's role while the dialog is open:
// the refusal names who records, no field of the dialog, so its sentence shows.
TEST_F(HmoScreenTest, ARefusalAboutWhoRecordsShowsItsSentence) {
  startHmo(cashier);
  // The cashier starts with the key that shows the record button. Signing out and in again makes
  // the new role count for the screen.
  setRole(cashier, {"hmo.enrollee.verify"});
  shell->signOut();
  signIn(*host, cashier);
  const std::string visitId = schemeVisit(schemeId);
  auto s = screen();
  QPointer<QDialog> dialog = openPreauth(*s, visitId);
  ASSERT_TRUE(dialog);
  type(dialog, "preauth.code", "PA-77");
  // No sign-in follows this change, yet the confirm is refused: the right is checked again when
  // the code is recorded, not just when the button is drawn.
  setRole(cashier, {"hmo.claim.reconcile"});
  click(dialog, "preauth.confirm");
  ASSERT_TRUE(until([&] { return shown(dialog, "preauth.error"); }, 5000));
  EXPECT_EQ(dialog->findChild<ErrorLine*>("preauth.error")->error(),
            qs(cloud_->demoMembers().at(cashier).name + " cannot record pre-authorisation (hmo.enrollee.verify)."));
  EXPECT_FALSE(shown(dialog, "preauth.code.error"));
  EXPECT_EQ(codesOf(visitId), 0u);
  dialog->reject();
}

// The demo scheme's terms arrive broken: its visits list without the code
// check, and the day is not lost under a failure.
TEST_F(HmoScreenTest, ASchemeWhoseTermsDoNotReadLeavesTheDayListed) {
  startHmo();
  const std::string first = schemeVisit(schemeId);
  const std::string second = schemeVisit(schemeId);
  // Writes JSON that stops in the middle of a literal straight into the local table, so the
  // scheme's terms cannot be parsed while its name stays readable.
  host->services().database->prepare("UPDATE hmo_schemes SET detail = '{\"requires_preauth\": tr' WHERE scheme_id = ?")
      .bind(1, schemeId)
      .run();
  auto s = screen();
  // No failure widget may be on the page: one unreadable scheme must not replace the list of
  // visits.
  EXPECT_EQ(readFailureOf(s.get()), nullptr);
  EXPECT_EQ(figure(s.get(), "hmo.figure.visits"), "2");
  for (const std::string& id : {first, second}) {
    EXPECT_TRUE(text(s.get(), ("hmo.visit.line." + id).c_str()).startsWith("Demo Health HMO · ")) << id;
    EXPECT_TRUE(shown(s.get(), ("hmo.preauth." + id).c_str())) << id;
  }
}

TEST_F(HmoScreenTest, TheGateAndTheRecordButtonFollowTheKeys) {
  startHmo(cashier);
  const std::string withScheme = schemeVisit(schemeId);
  const std::string noScheme = schemeVisit(std::nullopt);
  struct Case {
    const char* label;
    std::vector<std::string> keys;
    bool refused;
    bool button;
  };
  // Reconcile opens the desk without the record button, and verify gives both. A wildcard over the
  // billing keys opens nothing here.
  for (const Case& c : {Case{"none of the three", {"billing.*"}, true, false},
                        Case{"reconcile alone", {"hmo.claim.reconcile"}, false, false},
                        Case{"verify", {"hmo.enrollee.verify"}, false, true}}) {
    SCOPED_TRACE(c.label);
    setRole(cashier, c.keys);
    // A role's keys reach the member at sign-in.
    shell->signOut();
    signIn(*host, cashier);
    // Built anew for each case, after the sign-in, so it is drawn under that case's keys.
    auto s = screen();
    EXPECT_EQ(shown(s.get(), "hmo.refused"), c.refused);
    if (c.refused) continue;
    // The button is expected to be absent from the page, not merely hidden or disabled.
    EXPECT_EQ(s->findChild<QWidget*>(qs("hmo.preauth." + withScheme)) != nullptr, c.button);
    // An HMO schedule naming no scheme: "A scheme", never a button.
    EXPECT_TRUE(text(s.get(), ("hmo.visit.line." + noScheme).c_str()).startsWith("A scheme · "));
    EXPECT_EQ(s->findChild<QWidget*>(qs("hmo.preauth." + noScheme)), nullptr);
  }
}

TEST_F(HmoScreenTest, TheSearchWaitsForAPauseAndTwoCharacters) {
  startHmo();
  // A second patient whose surname also starts with "Ok" lets the tests below tell a narrow search
  // from a wide one.
  registered(*host, "Okonkwo", "Emeka");
  auto s = screen();
  auto* field = find<QLineEdit>(s.get(), "hmo.search");
  // Five keystrokes in a row lead to one search, because the search runs after the pause and not
  // per key.
  QTest::keyClicks(field, "Okafo");
  EXPECT_TRUE(s->searchPending());
  ASSERT_TRUE(until([&] { return !s->searchPending(); }, 5000));
  EXPECT_EQ(s->searches(), 1);
  ASSERT_EQ(s->found().size(), 1u);
  EXPECT_TRUE(shown(s.get(), ("hmo.found." + patientId).c_str()));

  // One character clears the list without asking.
  field->setText("O");
  ASSERT_TRUE(until([&] { return !s->searchPending(); }, 5000));
  // The pause has run out for the single character too, but the count stays at 1: the list was
  // emptied without a query.
  EXPECT_EQ(s->searches(), 1);
  EXPECT_TRUE(s->found().empty());

  field->setText("Ok");
  ASSERT_TRUE(until([&] { return !s->searchPending(); }, 5000));
  // Two characters are enough to search, and both Okafor and Okonkwo match.
  EXPECT_EQ(s->found().size(), 2u);
  QTest::mouseClick(s->findChild<QWidget*>(qs("hmo.found." + patientId)), Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_TRUE(until([&] { return s->chosen().has_value(); }, 2000));
  // Choosing a patient empties the result list but leaves the typed text in the field.
  EXPECT_TRUE(s->found().empty());
  EXPECT_EQ(field->text(), "Ok");
  EXPECT_EQ(text(s.get(), "hmo.chosen.name"), "Okafor, Ada");
  EXPECT_EQ(text(s.get(), "hmo.charges.none"), "Nothing with a scheme for this patient.");
  saveScreenshot(*s, "hmo_screen");
}

TEST_F(HmoScreenTest, AClosedEngineAnswersEmptyAndRefusesTheDatabaseFirst) {
  // This host is booted but not started the way the fixture's own is, so its database is closed.
  // Reads answer with empty lists, which lets a screen draw without handling an exception.
  std::unique_ptr<EngineHost> closed = boot();
  EngineHmoModel m(*closed, loop_);
  EXPECT_TRUE(m.visitsToday().empty());
  EXPECT_TRUE(m.schemeNames().empty());
  EXPECT_TRUE(m.withScheme("P-1").empty());
  EXPECT_TRUE(m.findPatients("Okafor").empty());
  // Nobody has signed in to this host either, yet the error names the database and not the
  // sign-in, so the database check comes first.
  const auto out = runHmo([&] { return m.recordPreauth("V-1", "PA-1", ""); });
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message, "The local database is not open. Check the System screen for the reason.");
}

}  // namespace
}  // namespace morvanta::test
