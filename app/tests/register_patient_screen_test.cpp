/*
 * Drives the patient registration form through its widgets, on top of an engine host, and checks
 * both the screen's state and what the clerk sees. Tests find widgets by object names that start
 * with "register.", so renaming a widget breaks them at run time, not at compile time. Most tests
 * sign a user in, open the screen, fill the demographics and press Next until the review at step
 * 4, where Save or a draft is tried. Saves, drafts and duplicate searches finish later than the
 * click that starts them, so their results are waited for before they are read. The screen reports
 * back through callbacks, which the fixture records for the tests to inspect.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/format.h"
#include "features/patients/register_patient_screen.h"
#include "features/shell/app_shell.h"
#include "support/patients_fixture.h"
#include "support/snackbar_log.h"
#include "theming/theme.h"
#include "widgets/kit.h"
#include "widgets/stepper.h"

namespace morvanta {
namespace {

class RegisterScreenTest : public test::PatientsTest {
 protected:
  // The order of the members matters: they are destroyed from the last to the first, so the screen
  // goes before the model and the shell it was given by reference. The host is not held here and
  // must outlive the whole bundle.
  struct Opened {
    std::unique_ptr<EngineShellModel> shell;
    std::unique_ptr<EnginePatientsModel> model;
    std::unique_ptr<RegisterPatientScreen> screen;
    std::vector<RegisteredPatient> registered;
    std::vector<std::string> viewed;
    int cancelled = 0;
  };

  // Builds a fresh shell model, patients model and screen on the given host and shows the screen
  // 900 pixels high. The width decides the layout under test: at 1280 the panels stand side by
  // side, at 900 they do not.
  std::unique_ptr<Opened> open(EngineHost& host, int width = 1280) {
    auto o = std::make_unique<Opened>();
    o->shell = std::make_unique<EngineShellModel>(host);
    o->model = std::make_unique<EnginePatientsModel>(host);
    // The callbacks capture this plain pointer. It stays good when the bundle is returned, because
    // only the owning pointer moves and the object on the heap keeps its address.
    Opened* raw = o.get();
    o->screen = std::make_unique<RegisterPatientScreen>(
        *o->shell, *o->model, loop_, [raw](const RegisteredPatient& p) { raw->registered.push_back(p); },
        [raw] { ++raw->cancelled; }, [raw](const std::string& id) { raw->viewed.push_back(id); });
    applyTheme(o->screen.get());
    showAt(*o->screen, width, 900);
    return o;
  }

  // Replaces the content of a field: the old text is cleared first, so calling it again does not
  // append, and an empty text just empties the field. It handles single-line and multi-line
  // inputs; a widget of another kind is left as it is. A missing field fails the test, but the
  // assertion returns from this helper alone and the test body goes on.
  static void typeText(QWidget* in, const std::string& key, const QString& text) {
    QWidget* w = in->findChild<QWidget*>(QString::fromStdString("register." + key));
    ASSERT_NE(w, nullptr) << key;
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
      line->clear();
      QTest::keyClicks(line, text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      plain->clear();
      plain->setFocus();
      QTest::keyClicks(plain, text);
    }
  }

  // Fills what the first step demands: the same six fields whose messages appear when Next is
  // pressed on an empty form. It can run over a form already begun, since each text replaces the
  // old one. The name and phone also set off the duplicate search, which some tests rely on.
  static void fillDemographics(QWidget* s) {
    typeText(s, "surname", "Okafor");
    typeText(s, "other_names", "Ngozi");
    typeText(s, "date_of_birth", "1990-04-12");
    click(s, "register.sex.female");
    typeText(s, "residential_address", "12 Hospital Road, Ibadan");
    typeText(s, "phone", "0803 123 4567");
  }

  // A form filled in and carried to the review, in a window short enough
  // that the review scrolls, with both cards on offer.
  std::unique_ptr<Opened> atTheReview(EngineHost& host) {
    // The fees are in place before the screen is opened, and the 6 is the number of members a
    // family card takes. With fees set, the review will not save until a card is chosen.
    signIn(host, records);
    cardFees(host, {"personal", "family"}, 6);
    auto o = open(host, 1000);
    RegisterPatientScreen* s = o->screen.get();
    s->resize(1000, 480);
    fillDemographics(s);
    // Three presses go from step 0 to step 3, which holds until the treatment consent is ticked;
    // the fourth press then opens step 4, the review.
    for (int i = 0; i < 3; ++i) click(s, "register.next");
    find<QCheckBox>(s, "register.consent.treatment")->click();
    click(s, "register.next");
    return o;
  }

  // The first line or box of a step, as a clerk tabbing through it meets them.
  static QWidget* firstTyped(QWidget* step) {
    // The walk follows the tree of child objects, not the focus chain, so it gives the first field
    // a clerk reaches only as long as fields are created in tab order. Visibility is asked
    // relative to the step, so a field hidden inside it is passed over.
    for (QWidget* w : step->findChildren<QWidget*>()) {
      if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) && w->isVisibleTo(step)) return w;
    }
    return nullptr;
  }

  // Keeps the order and any repeats of the messages. A caller that does not care about the order
  // has to sort the result.
  static std::vector<std::string> keys(const FieldMessageList& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.first);
    return out;
  }

  // The one on show, else the last shown: a slow step may outlast its four seconds.
  QString snackbar(QWidget* w) {
    // A bar that has timed out is no longer current, so the log supplies the text it had.
    Snackbar* bar = Snackbar::current(w);
    return bar ? bar->text() : snackbars_.last();
  }

  // Belongs to the fixture so that it exists before a test body opens any screen and can note
  // snackbars from the start.
  test::SnackbarLog snackbars_;
};

// In the shell the form takes the place of a page whose button, pressed to open it,
// is gone with it: the window is active and nothing in it has the keyboard. The
// clerk types at once, into the first field.
TEST_F(RegisterScreenTest, AFormOpenedInTheShellTakesTheKeyboard) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  EngineShellModel shell(*host);
  EnginePatientsModel model(*host);
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* opener = new QPushButton("Register New Patient");
  column->addWidget(opener);
  showAt(window, 1280, 900);
  // Giving the button the focus and then deleting it leaves an active window with no focus widget,
  // which is the state the form has to cope with. The assertion below makes sure the setup really
  // produced it.
  opener->setFocus();
  delete opener;
  ASSERT_EQ(window.focusWidget(), nullptr);
  auto* s = new RegisterPatientScreen(shell, model, loop_, {}, {}, {});
  applyTheme(s);
  column->addWidget(s);
  // The window was already on show when the form joined its layout, so the form is shown
  // explicitly, and pending events are run before the focus is read.
  s->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.focusWidget(), find<QLineEdit>(s, "register.surname"));
}

// The idle lock ends the session and the screen goes with it, while the patient steps
// away from the desk. The clerk, back with the PIN, finds the form as it was left;
// nobody else signed in at the machine sees it.
TEST_F(RegisterScreenTest, AFormBegunWaitsForItsClerkThroughTheLock) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  EngineShellModel shell(*host);
  EnginePatientsModel model(*host);
  // Each call makes a new screen on the same host and models. A form that comes back in a later
  // screen must therefore have been kept outside the screen that was destroyed.
  auto make = [&] {
    auto s = std::make_unique<RegisterPatientScreen>(shell, model, loop_, nullptr, [] {}, nullptr);
    applyTheme(s.get());
    showAt(*s, 1280, 900);
    return s;
  };
  auto s = make();
  fillDemographics(s.get());
  click(s.get(), "register.next");
  ASSERT_EQ(s->state().step, 1);
  typeText(s.get(), "chronic_conditions", "Asthma");
  // The session ends while the screen still exists and the screen is destroyed afterwards. The
  // form has to survive that order, with the clerk already locked out when the widget goes.
  host->lockScreen("idle");
  s.reset();

  signIn(*host, admin);
  s = make();
  // A different user gets an empty form, and opening it must not use up the one kept for the
  // records clerk, who signs in next.
  EXPECT_EQ(s->state().form, RegistrationForm{});
  s.reset();
  host->signOutUser();

  signIn(*host, records);
  s = make();
  // The step is restored along with the values, and the text is checked in the widget as well as
  // in the state, because either could be restored without the other.
  EXPECT_EQ(s->state().step, 1);
  EXPECT_EQ(s->state().form.surname, "Okafor");
  EXPECT_EQ(find<QLineEdit>(s.get(), "register.chronic_conditions")->text(), "Asthma");
  EXPECT_TRUE(shown(s.get(), "register.message"));
  // Handed back once; cancelled, the form is not kept.
  click(s.get(), "register.cancel");
  s.reset();
  // The kept form was already handed over to the previous screen and then cancelled, so the same
  // clerk now starts again from an empty step 0.
  s = make();
  EXPECT_EQ(s->state().form, RegistrationForm{});
  EXPECT_EQ(s->state().step, 0);
}

TEST_F(RegisterScreenTest, FiveStepsFromEmptyToRegistered) {
  // Fixes the time zone for this test so that dates and times do not depend on the machine it runs
  // on.
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  auto o = open(*host);
  RegisterPatientScreen* s = o->screen.get();
  EXPECT_EQ(o->shell->lastTitle().value_or(""), host->branding().shortName + " HIS | Patient Registration");
  EXPECT_TRUE(s->sideBySide());
  EXPECT_FALSE(shown(s, "register.back"));
  saveScreenshot(*s, "register-step0-1280");
  // In the room the shell leaves a 640- and a 1280-pixel window, and in a 1280-pixel
  // screen of its own, no step's title is cut.
  // The current step's title is in bold.
  auto* stepper = s->findChild<Stepper*>("stepper");
  ASSERT_NE(stepper, nullptr);
  // Each of the five steps is made current at each width, because a bold title is wider and a
  // title that fits in plain type may be cut in bold. U+2026 is the ellipsis that marks shortened
  // text.
  for (int width : {572, 1032, 1280}) {
    s->resize(width, s->height());
    QCoreApplication::processEvents();
    for (int current = 0; current < 5; ++current) {
      stepper->setCurrent(current);
      for (int i = 0; i < 5; ++i) {
        const QString title = find<QAbstractButton>(s, ("register.step." + std::to_string(i)).c_str())->text();
        EXPECT_FALSE(title.contains(QChar(0x2026))) << width << " " << current << " " << title.toStdString();
      }
    }
  }
  // The loop moved only the stepper widget, not the form, which is still at step 0. The two are
  // brought back in line before Next is pressed.
  stepper->setCurrent(0);

  // Next on the empty first step shows its own six messages and stays.
  click(s, "register.next");
  EXPECT_EQ(s->state().step, 0);
  // Sorted so that the check depends on which fields are named and not on the order in which the
  // form lists them.
  std::vector<std::string> step0 = keys(s->state().messages);
  std::sort(step0.begin(), step0.end());
  EXPECT_EQ(step0, (std::vector<std::string>{"date_of_birth", "other_names", "phone", "residential_address", "sex",
                                             "surname"}));
  for (const char* key : {"register.error.surname", "register.error.sex", "register.error.phone"}) {
    EXPECT_TRUE(shown(s, key)) << key;
  }
  EXPECT_FALSE(shown(s, "register.message"));  // Next leaves the notice alone
  saveScreenshot(*s, "register-step0-errors-1280");

  // Typing a field removes its message; a date that gives an age shows it.
  typeText(s, "surname", "Okafor ");
  // The state keeps the text exactly as typed, trailing space included, so that the form does not
  // alter a name while the clerk is still writing it.
  EXPECT_EQ(s->state().form.surname, "Okafor ");
  EXPECT_FALSE(shown(s, "register.error.surname"));
  // An estimated age and a date of birth exclude each other. The age of 34 is stored first; once a
  // full date is typed the estimate is dropped from the form and its field gives way to the
  // computed age.
  typeText(s, "estimated_age", "34");
  EXPECT_EQ(s->state().form.estimatedAge, 34);
  typeText(s, "date_of_birth", "1990-04-12");
  EXPECT_FALSE(s->state().form.estimatedAge);
  EXPECT_TRUE(shown(s, "register.age"));
  EXPECT_FALSE(shown(s, "register.estimated_age"));
  fillDemographics(s);
  // With the box ticked the correspondence address follows; unticked it shows.
  EXPECT_EQ(s->state().form.correspondenceAddress.value_or(""), "12 Hospital Road, Ibadan");
  EXPECT_FALSE(shown(s, "register.correspondence_address"));
  // Unticking does not start from an empty box: the field opens holding the residential address
  // that was being copied, ready to be edited.
  find<QCheckBox>(s, "register.sameAddress")->click();
  EXPECT_TRUE(shown(s, "register.correspondence_address"));
  EXPECT_EQ(find<QPlainTextEdit>(s, "register.correspondence_address")->toPlainText(), "12 Hospital Road, Ibadan");

  click(s, "register.next");
  ASSERT_EQ(s->state().step, 1) << keys(s->state().messages).size();
  EXPECT_TRUE(s->state().messages.empty());
  saveScreenshot(*s, "register-step1-1280");
  // Both semicolons and commas separate conditions, spaces around them are trimmed and empty
  // pieces are dropped, so the doubled comma adds nothing and three conditions remain.
  typeText(s, "chronic_conditions", "Hypertension; Diabetes,, Asthma");
  EXPECT_EQ(s->state().form.chronicConditions, (std::vector<std::string>{"Hypertension", "Diabetes", "Asthma"}));
  click(s, "register.addAllergy");
  click(s, "register.addAllergy");
  typeText(s, "allergy.0.substance", "Penicillin");
  typeText(s, "allergy.1.substance", "Latex");
  // Rows are named by position. Removing row 0 moves "Latex" from row 1 to row 0, and the name for
  // row 1 must then show nothing until a row is added again.
  click(s, "register.allergy.0.remove");
  ASSERT_EQ(s->state().form.allergies.size(), 1u);
  EXPECT_EQ(find<QLineEdit>(s, "register.allergy.0.substance")->text(), "Latex");
  EXPECT_FALSE(shown(s, "register.allergy.1.substance"));
  // A row added again, in the place of the removed one, takes the keyboard.
  s->window()->activateWindow();
  click(s, "register.addAllergy");
  // The application-wide focus widget is null unless one of its windows is active, which is why
  // the window is activated before the row is added.
  EXPECT_EQ(QApplication::focusWidget(), find<QLineEdit>(s, "register.allergy.1.substance"));
  EXPECT_EQ(find<QLineEdit>(s, "register.allergy.1.substance")->text(), "");
  click(s, "register.allergy.1.remove");
  // Moved on with the button, the keyboard goes on into the next step.
  QTest::mouseClick(find<QPushButton>(s, "register.next"), Qt::LeftButton);
  ASSERT_EQ(s->state().step, 2);
  // Asks the window for its focus widget instead of the application, which gives an answer even
  // when the window is not the active one.
  EXPECT_EQ(s->window()->focusWidget(), firstTyped(find<QWidget>(s, "register.form")->findChild<QStackedWidget*>()->currentWidget()));
  saveScreenshot(*s, "register-step2-1280");
  // Any text in a next of kin field creates the whole record, here with an address and an empty
  // name. Emptying the last filled field removes the record again, so an untouched section never
  // counts as a nameless relative.
  typeText(s, "nok_address", "4 Ring Road");
  ASSERT_TRUE(s->state().form.nextOfKin);
  EXPECT_EQ(s->state().form.nextOfKin->name, "");
  typeText(s, "nok_address", "");
  EXPECT_FALSE(s->state().form.nextOfKin);
  click(s, "register.next");
  ASSERT_EQ(s->state().step, 3);

  // The consent holds step 3 only; ticking it removes the message. Next stopped
  // by it leaves the keyboard on the box.
  QTest::mouseClick(find<QPushButton>(s, "register.next"), Qt::LeftButton);
  EXPECT_EQ(s->state().step, 3);
  EXPECT_EQ(s->window()->focusWidget(), find<QCheckBox>(s, "register.consent.treatment"));
  EXPECT_EQ(text(s, "register.error.consent"), kConsentRequired);
  EXPECT_TRUE(shown(s, "register.error.consent"));
  saveScreenshot(*s, "register-step3-1280");
  find<QCheckBox>(s, "register.consent.treatment")->click();
  EXPECT_FALSE(shown(s, "register.error.consent"));
  click(s, "register.next");
  ASSERT_EQ(s->state().step, 4);
  EXPECT_TRUE(shown(s, "register.save"));
  EXPECT_FALSE(shown(s, "register.next"));
  // The values are read by position, so adding, removing or moving a row of the review shifts the
  // indexes below and changes the count of 18.
  QStringList values;
  for (QLabel* l : s->findChildren<QLabel*>("register.review.value")) values << l->text();
  ASSERT_EQ(values.size(), 18);
  // The review puts the other names before the surname, the reverse of the order in which they are
  // typed.
  EXPECT_EQ(values[1], "Ngozi Okafor");
  EXPECT_EQ(values[4], "Not given");
  EXPECT_EQ(values[5], "0803 123 4567");
  // No severity was chosen for this allergy, so "mild" is what a new row starts with.
  EXPECT_EQ(values[11], "Latex (mild)");
  EXPECT_EQ(values[12], "Hypertension, Diabetes, Asthma");
  EXPECT_EQ(values[16], "Treatment records: yes; communications: no; claims sharing: no");
  saveScreenshot(*s, "register-step4-1280");

  // The stepper goes back to an earlier step, never forward.
  QTest::mouseClick(find<QAbstractButton>(s, "register.step.1"), Qt::LeftButton);
  EXPECT_EQ(s->state().step, 1);
  // The answers survive going back, the consent included, so three presses lead from step 1 to the
  // review without filling anything in again.
  click(s, "register.next");
  click(s, "register.next");
  click(s, "register.next");
  ASSERT_EQ(s->state().step, 4);

  click(s, "register.useCamera");
  EXPECT_EQ(snackbar(s), "Camera support arrives with printing in this phase. Upload a photo from a file for now.");
  EXPECT_EQ(s->state().step, 4);

  click(s, "register.save");
  ASSERT_TRUE(until([&] { return !o->registered.empty(); }));
  // Takes the two-digit year out of the formatted time: from a text that begins "2031", characters
  // 2 and 3 give "31", and the expected number is MDH/31/00001. The clock is the host's corrected
  // one, which need not agree with the machine's.
  const std::string yy = formatTime(host->clock().correctedNow()).substr(2, 2);
  EXPECT_EQ(o->registered[0].hospitalNumber, "MDH/" + yy + "/00001");
  EXPECT_EQ(snackbar(s).toStdString(), "Ngozi Okafor registered as MDH/" + yy + "/00001.");
}

// Next sits at the foot of a step: the step it opens shows from the page's
// top, as does one gone back to; a Next the step refuses leaves the page be.
TEST_F(RegisterScreenTest, EachStepOpensAtThePagesTop) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  auto o = open(*host, 1000);
  RegisterPatientScreen* s = o->screen.get();
  s->resize(1000, 480);
  fillDemographics(s);
  // The consent box can be ticked from step 0 because the widgets of later steps exist before
  // those steps are shown. With it set now, step 3 does not stop the loop.
  find<QCheckBox>(s, "register.consent.treatment")->click();
  QScrollBar* bar = s->findChild<QScrollArea*>()->verticalScrollBar();
  // Scrolls to the bottom and returns the position reached. Events run first because the scroll
  // range is updated by the layout; a stale maximum would leave the page short of its foot. A
  // result of 0 means the page does not scroll and the test would prove nothing.
  auto atFoot = [&] {
    QCoreApplication::processEvents();
    bar->setValue(bar->maximum());
    return bar->value();
  };
  for (int step = 1; step <= 4; ++step) {
    ASSERT_GT(atFoot(), 0) << step;
    // Next has the keyboard when it is pressed, as after a real press. This matters on the last
    // round, where the button disappears and the focus must land somewhere sensible.
    find<QPushButton>(s, "register.next")->setFocus();
    click(s, "register.next");
    QCoreApplication::processEvents();
    ASSERT_EQ(s->state().step, step);
    EXPECT_EQ(bar->value(), 0) << step;
  }
  // Next is gone on the review: the keyboard is on Save, not on the photo's upload.
  EXPECT_EQ(QApplication::focusWidget(), find<QPushButton>(s, "register.save"));
  ASSERT_GT(atFoot(), 0);
  click(s, "register.back");
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);
  typeText(s, "nin", "123");  // not eleven digits: step 3 holds
  // The position is noted after the typing, which may itself move the page. The refused Next must
  // then leave exactly this value, not merely a page that is still scrolled.
  const int held = atFoot();
  click(s, "register.next");
  QCoreApplication::processEvents();
  ASSERT_EQ(s->state().step, 3);
  EXPECT_EQ(bar->value(), held);
}

// The card is chosen at the foot of the review, just above Save: the choice clicked
// keeps the keyboard, and the page stays where the clerk scrolled it.
TEST_F(RegisterScreenTest, ChoosingTheCardKeepsThePlaceAndTheKeyboard) {
  std::unique_ptr<EngineHost> host = facilityHost();
  auto o = atTheReview(*host);
  RegisterPatientScreen* s = o->screen.get();
  ASSERT_EQ(s->state().step, 4);
  QScrollBar* bar = s->findChild<QScrollArea*>()->verticalScrollBar();
  QCoreApplication::processEvents();
  bar->setValue(bar->maximum());
  ASSERT_GT(bar->value(), 0);
  // Going to the family card and back to the personal one covers a change in both directions, not
  // just the first choice.
  for (const char* kind : {"register.card.personal", "register.card.family", "register.card.personal"}) {
    // The pointer is taken before the click and compared afterwards. If the choice rebuilt the
    // card list, a new button would carry the same name, and the keyboard focus would be lost with
    // the old one.
    auto* radio = find<QRadioButton>(s, kind);
    click(s, kind);
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QRadioButton>(s, kind), radio) << kind;
    EXPECT_TRUE(radio->isChecked()) << kind;
    EXPECT_EQ(QApplication::focusWidget(), radio) << kind;
    EXPECT_EQ(bar->value(), bar->maximum()) << kind;
  }
  EXPECT_EQ(s->state().cardKind, "personal");
  EXPECT_FALSE(find<QRadioButton>(s, "register.card.family")->isChecked());
}

// Saving at the foot of the review without a card, and saving a draft there,
// each put a sentence under the header: the page goes up to show it.
TEST_F(RegisterScreenTest, ANoticeGivenAtThePagesFootComesIntoSight) {
  std::unique_ptr<EngineHost> host = facilityHost();
  auto o = atTheReview(*host);
  RegisterPatientScreen* s = o->screen.get();
  ASSERT_EQ(s->state().step, 4);
  auto* area = s->findChild<QScrollArea*>();
  auto* notice = find<QLabel>(s, "register.message");
  // Maps the notice into the viewport's coordinates and requires all of it to lie inside, so a
  // sentence that is half scrolled off does not count. Events run first so that a pending scroll
  // or layout is taken into account.
  const auto inSight = [&] {
    QCoreApplication::processEvents();
    const QRect at(notice->mapTo(area->viewport(), QPoint(0, 0)), notice->size());
    return !notice->isHidden() && area->viewport()->rect().contains(at);
  };
  // Makes sure that the page scrolls and that the notice is out of sight, hidden or scrolled away,
  // before each action. Without this the later check could pass on a page that never moved.
  const auto toTheFoot = [&] {
    QCoreApplication::processEvents();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    ASSERT_GT(area->verticalScrollBar()->value(), 0);
    ASSERT_FALSE(inSight());
  };

  toTheFoot();
  click(s, "register.save");
  EXPECT_EQ(s->state().step, 4);
  EXPECT_EQ(text(s, "register.message"), "Choose the patient's hospital card before saving.");
  EXPECT_TRUE(inSight());

  click(s, "register.card.personal");
  toTheFoot();
  click(s, "register.saveDraft");
  // The draft gets its id only when the save has completed, so the id serves as the signal that
  // the notice can be read.
  ASSERT_TRUE(until([&] { return s->state().draftId.has_value(); }));
  EXPECT_EQ(text(s, "register.message"), "Draft saved. Resume it from the Drafts button on this screen.");
  EXPECT_TRUE(inSight());
  // Storing a draft must not report a registration, even from a review that is ready to be saved.
  EXPECT_TRUE(o->registered.empty());
}

TEST_F(RegisterScreenTest, SaveJumpsToTheFirstStepWithProblemsAndShowsRefusals) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  auto o = open(*host, 900);
  RegisterPatientScreen* s = o->screen.get();
  EXPECT_FALSE(s->sideBySide());
  saveScreenshot(*s, "register-step0-900");
  fillDemographics(s);
  click(s, "register.next");
  click(s, "register.next");
  click(s, "register.next");
  find<QCheckBox>(s, "register.consent.treatment")->click();
  // The email belongs to step 0 but is typed while step 3 is open, so no Next checks it on the way
  // to the review. Save checks the whole form again and goes back to the first step that has a
  // problem.
  typeText(s, "email", "not-an-email");
  click(s, "register.next");
  ASSERT_EQ(s->state().step, 4);
  saveScreenshot(*s, "register-step4-900");
  click(s, "register.save");
  EXPECT_EQ(s->state().step, 0);
  EXPECT_EQ(text(s, "register.message"), "Some fields need attention before this patient can be saved.");
  EXPECT_TRUE(o->registered.empty());
  typeText(s, "email", "");

  // The email is optional: once it is emptied, nothing holds the form and four presses lead from
  // step 0 to the review.
  for (int i = 0; i < 4; ++i) click(s, "register.next");
  ASSERT_EQ(s->state().step, 4);
  for (int i = 0; i < 3; ++i) click(s, "register.back");
  EXPECT_EQ(s->state().step, 1);
  for (int i = 0; i < 3; ++i) click(s, "register.next");

  // The model's own refusal is shown as the notice; the step stays.
  host->signOutUser();
  click(s, "register.save");
  // Without a session the attempt ends with no registration, so the fall of the saving flag is
  // what shows that it is over.
  ASSERT_TRUE(until([&] { return !s->state().saving; }));
  EXPECT_EQ(s->state().step, 4);
  EXPECT_EQ(s->state().notice.value_or(""), EnginePatientsModel::kSignIn);
  // The refusal concerns the session and not a field. Field messages would send the clerk back to
  // an earlier step, so there must be none.
  EXPECT_TRUE(s->state().messages.empty());
  EXPECT_TRUE(o->registered.empty());
}

TEST_F(RegisterScreenTest, ProvisionalNumberAndTheProfileReplacingTheScreen) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  signIn(*host, records);
  AppRoot root(*host, loop_);
  showAt(root, 1280, 900);
  // The shell is not there as soon as the root is shown, so it is waited for before its pages are
  // used.
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; }));
  AppShell* shell = root.shell();
  shell->open(ModuleId::registerPatient);
  auto* s = dynamic_cast<RegisterPatientScreen*>(shell->page());
  ASSERT_NE(s, nullptr);
  fillDemographics(s);
  for (int i = 0; i < 3; ++i) click(s, "register.next");
  find<QCheckBox>(s, "register.consent.treatment")->click();
  click(s, "register.next");
  // The demo facility charges for cards as a real one does: the review asks
  // for one, at the price list's fee.
  click(s, "register.save");
  EXPECT_EQ(text(s, "register.message"), "Choose the patient's hospital card before saving.");
  EXPECT_EQ(text(s, "register.card.personal.subtitle"), "\u20A62,000.00");
  EXPECT_TRUE(shown(s, "register.card.family"));
  click(s, "register.card.personal");
  click(s, "register.save");
  // Both conditions are needed: a stack of one shows that nothing was piled on top, and the name
  // shows that the form itself has gone. From here on the test uses the shell alone, because the
  // page behind the earlier pointer has been replaced.
  ASSERT_TRUE(until([&] { return shell->navigation().stack().size() == 1 && shell->navigation().top().name != "registerPatient"; }));
  const ShellRoute& top = shell->navigation().top();
  EXPECT_TRUE(top.name.starts_with("patient:")) << top.name;
  const QString message = snackbar(shell);
  EXPECT_TRUE(message.startsWith("Ngozi Okafor registered as PROV-")) << message.toStdString();
  EXPECT_TRUE(message.endsWith(" (provisional number; the hub will assign the final number).")) << message.toStdString();
}

TEST_F(RegisterScreenTest, CardChoiceWithOnlyAFamilyPrice) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  // Only the family card has a price, and it takes one member besides its head. Chinedu heads the
  // family and Ada fills the single place, so the family is already full when the form is opened.
  cardFees(*host, {"family"}, 1);
  EnginePatientsModel model(*host);
  RegisteredPatient head = await(model.registerWithCard(form("Eze", "Chinedu", "08030000301"), CardChoice{"family"},
                                                        std::nullopt));
  const std::string familyId = *host->services().cards->familyOfHead(head.patientId);
  await(model.registerWithCard(form("Eze", "Ada", "08030000302"), CardChoice{"family_member", familyId},
                               std::nullopt));

  auto o = open(*host);
  RegisterPatientScreen* s = o->screen.get();
  fillDemographics(s);
  for (int i = 0; i < 3; ++i) click(s, "register.next");
  find<QCheckBox>(s, "register.consent.treatment")->click();
  click(s, "register.next");
  ASSERT_EQ(s->state().step, 4);
  // Looked up directly because the button is expected to be absent: a card without a price is not
  // offered at all, rather than shown disabled.
  EXPECT_EQ(s->findChild<QRadioButton*>("register.card.personal"), nullptr);
  EXPECT_TRUE(shown(s, "register.card.family"));
  EXPECT_TRUE(shown(s, "register.card.family_member"));
  EXPECT_EQ(text(s, "register.card.family.subtitle"),
            QString::fromUtf8("₦2,000.00. This patient heads the family; up to 1 members join it free."));

  click(s, "register.save");
  EXPECT_EQ(text(s, "register.message"), "Choose the patient's hospital card before saving.");
  click(s, "register.card.family_member");
  // Choosing a card answers the notice, so it goes at once. Joining a family still lacks the
  // family itself, and the next Save asks for that with a sentence of its own.
  EXPECT_FALSE(shown(s, "register.message"));
  click(s, "register.save");
  EXPECT_EQ(s->state().step, 4);
  EXPECT_EQ(text(s, "register.message"), "Choose the family this patient joins, by its head.");

  // One letter asks nothing; the full family is listed but cannot be chosen.
  auto* search = find<QLineEdit>(s, "register.card.familySearch");
  search->setFocus();
  QTest::keyClicks(search, "E");
  EXPECT_TRUE(s->state().families.empty());
  // The letters add to the "E" already there, so the search is now for "Eze". The results are read
  // straight after the key presses, with no wait.
  QTest::keyClicks(search, "ze");
  ASSERT_EQ(s->state().families.size(), 1u);
  // The list that appears must not take the keyboard from the search box. The second half lets the
  // check pass where the test window is not active and no widget can report having the focus.
  EXPECT_TRUE(search->hasFocus() || !search->window()->isActiveWindow());
  auto* entry = find<QRadioButton>(s, ("register.card.family." + familyId).c_str());
  EXPECT_FALSE(entry->isEnabled());
  EXPECT_EQ(text(s, ("register.card.family." + familyId + ".subtitle").c_str()), "Full: 1 of 1 members");
  saveScreenshot(*s, "register-card-1280");

  // A family card of its own registers the patient with it.
  click(s, "register.card.family");
  click(s, "register.save");
  ASSERT_TRUE(until([&] { return !o->registered.empty(); }));
  // The card is read back through a separate model on the same host, which shows that it was
  // stored and not just held by the screen.
  std::optional<CardState> card = model.cardOf(o->registered[0].patientId);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->card.kind, "family");
}

TEST_F(RegisterScreenTest, OneDuplicateSearchPerBurstOfTyping) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  EnginePatientsModel model(*host);
  RegisteredPatient existing = await(model.registerPatient(form("Okafor", "Ngozi"), std::nullopt));
  auto o = open(*host);
  RegisterPatientScreen* s = o->screen.get();
  QSignalSpy searches(s, &RegisterPatientScreen::duplicatesSearched);
  // The phone alone is enough to start a search. That one is waited for and cleared from the
  // count, so that only the typing of the surname is measured below.
  typeText(s, "phone", "0803 123 4567");
  ASSERT_TRUE(until([&] { return searches.count() > 0; }));
  searches.clear();
  auto* surname = find<QLineEdit>(s, "register.surname");
  // Five keys 20 milliseconds apart make one burst. Nothing may be searched 200 milliseconds after
  // it ends; then one search comes, and another 400 milliseconds must bring no second one.
  // Changing the screen's delay means adjusting these waits.
  for (const char* key : {"O", "k", "a", "f", "o"}) QTest::keyClicks(surname, key, Qt::NoModifier, 20);
  QTest::qWait(200);
  EXPECT_EQ(searches.count(), 0);
  ASSERT_TRUE(until([&] { return searches.count() > 0; }));
  QTest::qWait(400);
  EXPECT_EQ(searches.count(), 1);
  ASSERT_EQ(s->state().candidates.size(), 1u);
  EXPECT_TRUE(shown(s, ("register.duplicate." + existing.patientId).c_str()));
  const QString detail = text(s, "register.duplicate.detail");
  EXPECT_TRUE(detail.startsWith(QString::fromStdString(existing.hospitalNumber + " · 1990-04-12 · 0803 123 4567 · name ")))
      << detail.toStdString();
  saveScreenshot(*s, "register-duplicates-1280");
  click(s, ("register.duplicate.view." + existing.patientId).c_str());
  EXPECT_EQ(o->viewed, std::vector<std::string>{existing.patientId});
  EXPECT_TRUE(shown(s, "register.next"));  // the panel never blocks the form

  // A blank surname and a phone that does not normalise search nothing and
  // clear the list.
  typeText(s, "phone", "123");
  typeText(s, "surname", "");
  // Counted right after the typing, before the delay has run out, so a search wrongly started by
  // either edit would still raise the number.
  const int before = searches.count();
  ASSERT_TRUE(until([&] { return s->state().candidates.empty(); }));
  QTest::qWait(400);
  EXPECT_EQ(searches.count(), before);
  EXPECT_TRUE(shown(s, "register.duplicates.none"));
}

TEST_F(RegisterScreenTest, SimilarPatientsAskOnceBeforeSaving) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  EnginePatientsModel model(*host);
  RegisteredPatient existing = await(model.registerPatient(form("Okafor", "Ngozi", "08031234567"), std::nullopt));
  auto o = open(*host);
  RegisterPatientScreen* s = o->screen.get();
  fillDemographics(s);
  // The similar patient must have been found before Save is pressed, since the question depends on
  // the candidates already listed.
  ASSERT_TRUE(until([&] { return !s->state().candidates.empty(); }));
  for (int i = 0; i < 3; ++i) click(s, "register.next");
  find<QCheckBox>(s, "register.consent.treatment")->click();
  click(s, "register.next");

  // The first Save asks in the panel's words and registers nobody.
  click(s, "register.save");
  EXPECT_EQ(text(s, "register.message"), "Similar patients found. Please confirm before proceeding.");
  EXPECT_EQ(find<QPushButton>(s, "register.save")->text(), "Confirm and Save");
  // Leaves time for a registration started by mistake to arrive, because an empty list straight
  // after the click would prove little.
  QTest::qWait(50);
  EXPECT_TRUE(o->registered.empty());

  // The second registers the new patient beside the similar one.
  click(s, "register.save");
  ASSERT_TRUE(until([&] { return !o->registered.empty(); }));
  // Confirming creates a separate patient and does not merge into or reuse the existing record.
  EXPECT_NE(o->registered[0].patientId, existing.patientId);
}

// Where Save asks, the clerk sees the similar patients and the button that
// answers, without scrolling, wide or narrow.
TEST_F(RegisterScreenTest, TheConfirmationStandsBesideTheWarningAtEveryWidth) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  EnginePatientsModel model(*host);
  await(model.registerPatient(form("Okafor", "Ngozi", "08031234567"), std::nullopt));
  // Both widths use the same host, so the patient registered in the first round is one more
  // similar patient in the second. That is why the candidate to look for is read from the state
  // and not fixed beforehand.
  for (const int width : {1280, 640}) {
    SCOPED_TRACE(width);
    auto o = open(*host, width);
    RegisterPatientScreen* s = o->screen.get();
    fillDemographics(s);
    ASSERT_TRUE(until([&] { return !s->state().candidates.empty(); }));
    for (int i = 0; i < 3; ++i) click(s, "register.next");
    find<QCheckBox>(s, "register.consent.treatment")->click();
    click(s, "register.next");
    EXPECT_FALSE(shown(s, "register.duplicates.confirm"));  // nothing to answer yet
    click(s, "register.save");
    QTest::qWait(50);
    auto* scroll = s->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A widget counts as seen when it exists, is visible and lies wholly inside the viewport. A
    // missing one gives false instead of failing here, so the expectation that uses it reports the
    // failure.
    const auto inSight = [&](const char* name) {
      auto* w = s->findChild<QWidget*>(name);
      if (w == nullptr || !w->isVisible()) return false;
      const QRect at(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
      return scroll->viewport()->rect().contains(at);
    };
    EXPECT_TRUE(inSight("register.message"));
    EXPECT_TRUE(inSight("register.duplicates.confirm"));
    auto* panel = s->findChild<QWidget*>("register.duplicates");
    EXPECT_TRUE(inSight(("register.duplicate." + s->state().candidates.front().summary.patientId).c_str()))
        << panel->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    saveScreenshot(*s, QString("register-confirm-%1").arg(width));
    // This button stands in for the second Save: one press confirms and registers.
    click(s, "register.duplicates.confirm");
    ASSERT_TRUE(until([&] { return !o->registered.empty(); }));
  }
}

TEST_F(RegisterScreenTest, DraftsSaveListAndResume) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  EnginePatientsModel model(*host);
  {
    // The block destroys the first screen at its end, so whatever the second screen resumes has to
    // come from the stored draft.
    auto o = open(*host);
    RegisterPatientScreen* s = o->screen.get();
    click(s, "register.drafts");
    auto* dialog = s->findChild<PopupDialog*>("register.draftsDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(text(dialog, "register.drafts.none"), "No drafts saved on this device.");
    dialog->reject();

    fillDemographics(s);
    find<QCheckBox>(s, "register.sameAddress")->click();
    typeText(s, "correspondence_address", "PO Box 7, Ibadan");
    click(s, "register.saveDraft");
    ASSERT_TRUE(until([&] { return s->state().draftId.has_value(); }));
    EXPECT_EQ(text(s, "register.message"), "Draft saved. Resume it from the Drafts button on this screen.");
    typeText(s, "occupation", "Trader");
    click(s, "register.saveDraft");
    // Saving again updates the same draft: the list still holds one entry, now with the occupation
    // that was added after the first save.
    ASSERT_TRUE(until([&] { return model.listDrafts().size() == 1 && model.listDrafts()[0].form.occupation; }));
  }

  auto o = open(*host);
  RegisterPatientScreen* s = o->screen.get();
  // A new form starts with the box ticked. This is the baseline that shows the unticked box
  // further down comes from the resumed draft, whose two addresses differ.
  EXPECT_TRUE(find<QCheckBox>(s, "register.sameAddress")->isChecked());
  click(s, "register.drafts");
  auto* dialog = s->findChild<PopupDialog*>("register.draftsDialog");
  ASSERT_NE(dialog, nullptr);
  const std::vector<Draft> drafts = model.listDrafts();
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(text(dialog, "register.draft.saved").toStdString(),
            "Saved " + formatShortDate(drafts[0].savedAt) + ", " + formatClock(drafts[0].savedAt));
  saveScreenshot(*dialog, "register-drafts");
  click(dialog, ("register.draft." + drafts[0].id).c_str());
  // The screen takes over the id of the draft it resumed, which ties the later save to that draft.
  EXPECT_EQ(s->state().draftId, drafts[0].id);
  EXPECT_EQ(find<QLineEdit>(s, "register.surname")->text(), "Okafor");
  EXPECT_EQ(find<QLineEdit>(s, "register.occupation")->text(), "Trader");
  EXPECT_FALSE(find<QCheckBox>(s, "register.sameAddress")->isChecked());
  EXPECT_TRUE(shown(s, "register.correspondence_address"));
  EXPECT_TRUE(find<QCheckBox>(s, "register.consent.treatment")->isChecked());
  EXPECT_EQ(text(s, "register.message").toStdString(), "Draft from " + formatDateTime(drafts[0].savedAt) + " resumed.");

  for (int i = 0; i < 4; ++i) click(s, "register.next");
  ASSERT_EQ(s->state().step, 4);
  click(s, "register.save");
  ASSERT_TRUE(until([&] { return !o->registered.empty(); }));
  // A completed registration removes the draft it came from, so the same patient cannot be resumed
  // and registered again from the list.
  EXPECT_TRUE(model.listDrafts().empty());
}

TEST_F(RegisterScreenTest, WithoutThePermissionOnlyTheRefusal) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, nurse);
  auto o = open(*host);
  // The screen is opened here without the shell's navigation, so the refusal comes from the screen
  // itself and holds however it is reached.
  EXPECT_TRUE(shown(o->screen.get(), "permissionRefused"));
  EXPECT_FALSE(shown(o->screen.get(), "register.next"));
  EXPECT_EQ(text(o->screen.get(), "refusal.heading"), "You cannot register a patient.");
}

}  // namespace
}  // namespace morvanta
