/*
 * Opens the patient profile on a working engine host and checks what its department tabs show,
 * refuse and offer under different sets of keys. Each test first starts the host and models, then
 * opens a profile on them, then moves between tabs; each step uses what the one before it made.
 * The functions that would open other pages only record the ids they are given, and the tests read
 * those lists. After an action, the tests wait for a recorded id, a widget or a rise in the
 * profile's reload count before they look at the result.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core/format.h"
#include "features/billing/engine_billing_model.h"
#include "features/immunisation/engine_immunisation_model.h"
#include "features/lab/lab_components.h"
#include "features/lab/lab_dialogs.h"
#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_dialogs.h"
#include "features/messages/engine_messages_model.h"
#include "features/messages/messages_panel.h"
#include "features/patients/engine_patients_model.h"
#include "features/patients/patient_profile_screen.h"
#include "features/printing/engine_printing_model.h"
#include "features/radiology/engine_radiology_model.h"
#include "features/reception/engine_reception_model.h"
#include "features/wards/engine_wards_model.h"
#include "maternity/maternity_rules.h"
#include "support/lab_fixture.h"
#include "support/plain_widgets.h"
#include "visits/local_day.h"
#include "theming/theme.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// The demo doctor with the laboratory's keys and the given others, a patient
// on a visit, and every model the profile reads.
class ProfileTabsTest : public test::LabUiTest {
 protected:
  // The given keys are added to the laboratory's own. The host has to be started first, because
  // the models are all built on it. Printing gets an empty queue list, so the machine's own
  // printers play no part.
  void startTabs(const Json& more) {
    startLab(true, more);
    patients = std::make_unique<EnginePatientsModel>(*host);
    reception = std::make_unique<EngineReceptionModel>(*host);
    billing = std::make_unique<EngineBillingModel>(*host, loop_);
    radiology = std::make_unique<EngineRadiologyModel>(*host);
    wards = std::make_unique<EngineWardsModel>(*host);
    maternity = std::make_unique<EngineMaternityModel>(*host);
    immunisation = std::make_unique<EngineImmunisationModel>(*host);
    messages = std::make_unique<EngineMessagesModel>(*host);
    printing = std::make_unique<EnginePrintingModel>(*host, loop_, [] { return std::vector<std::string>{}; });
  }

  // Dialogs are closed and pending events handled while the profile still exists, since a dialog
  // may refer to it. The profile then goes before the base class takes down what it set up.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    profile.reset();
    test::LabUiTest::TearDown();
  }

  // Each call replaces the profile, so a reference returned by an earlier call, or taken from that
  // profile's data, must not be used afterwards. The shell is made once and shared by later calls.
  PatientProfileScreen& open(const std::string& patient) {
    if (!shell) shell = std::make_unique<EngineShellModel>(*host);
    ProfileModels models{*model,        printing.get(),     lab.get(),          radiology.get(),
                         wards.get(),   maternity.get(),    immunisation.get(), messages.get()};
    models.pages.pregnancy = [this](const std::string& id) { pregnanciesOpened.push_back(id); };
    models.pages.wardChart = [this](const std::string& id) { chartsOpened.push_back(id); };
    models.pages.immunisationCard = [this](const std::string& id) { cardsOpened.push_back(id); };
    profile = std::make_unique<PatientProfileScreen>(
        *shell, *patients, patient, [] {}, [](const std::string&) {}, *reception, [](const PatientSummary&) {},
        *billing, [](const PatientSummary&) {}, models);
    applyTheme(profile.get());
    showAt(*profile, 1280, 900);
    // Not loading is also true of a profile that has yet to start, so at least one completed
    // reload is required as well.
    EXPECT_TRUE(until([&] { return profile->reloads() > 0 && !profile->loading(); }));
    return *profile;
  }

  // The label is part of the widget's key: "Laboratory" clicks "profile.tab.Laboratory". Events
  // are settled twice so that work queued during the first round is also done before the caller
  // looks.
  void tab(const std::string& label) {
    click(profile.get(), ("profile.tab." + label).c_str());
    settle();
    settle();
  }

  // The keys of the result cards, top to bottom.
  std::vector<std::string> cardKeys() {
    std::vector<std::string> out;
    auto* panel = profile->findChild<QWidget*>("profile.lab");
    if (!panel) return out;
    // Child widgets are not listed in the order they appear on screen, so each card is paired with
    // its height in the panel and sorted by it. Mapping to the panel gives cards with different
    // parents a common origin.
    std::vector<std::pair<int, std::string>> placed;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
      const QString key = w->objectName();
      if (qobject_cast<ReleasedResultCard*>(w)) {
        // The first 7 characters are the prefix "result.", so what remains is the key the tests
        // compare with the ids of their orders.
        placed.emplace_back(w->mapTo(panel, QPoint(0, 0)).y(), key.mid(7).toStdString());
      }
    }
    std::sort(placed.begin(), placed.end());
    for (const auto& p : placed) out.push_back(p.second);
    return out;
  }

  // Subtracts on the calendar, so month ends and leap days come out right: 2024-03-01 less 1 day
  // is 2024-02-29. The day must parse, because the result is used without a check.
  static std::string daysBefore(const std::string& day, int days) {
    return formatDay(*parseDay(day) - std::chrono::days(days));
  }

  // Registers a woman who has a phone number and has agreed to communications, for the test that
  // sends a message.
  std::string consenting(const std::string& surname) {
    RegistrationForm f;
    f.surname = surname;
    f.otherNames = "Bisi";
    f.dateOfBirth = "1992-04-05";
    f.sex = "female";
    f.residentialAddress = "12 Allen Avenue, Ikeja";
    f.phone = "0803 123 4567";
    f.consent.communications = true;
    return host->services().registry->registerPatient(f, host->session()->actor()).patientId;
  }

  std::unique_ptr<EngineShellModel> shell;
  std::unique_ptr<EnginePatientsModel> patients;
  std::unique_ptr<EngineReceptionModel> reception;
  std::unique_ptr<EngineBillingModel> billing;
  std::unique_ptr<EngineRadiologyModel> radiology;
  std::unique_ptr<EngineWardsModel> wards;
  std::unique_ptr<EngineMaternityModel> maternity;
  std::unique_ptr<EngineImmunisationModel> immunisation;
  std::unique_ptr<EngineMessagesModel> messages;
  std::unique_ptr<EnginePrintingModel> printing;
  // Declared after the shell and the models it refers to. Members are destroyed in reverse order,
  // so the profile would go before them even without the reset in TearDown.
  std::unique_ptr<PatientProfileScreen> profile;
  std::vector<std::string> pregnanciesOpened, chartsOpened, cardsOpened;
};

TEST_F(ProfileTabsTest, ACriticalResultIsAcknowledgedFromTheProfileAndFallsBackToItsPlace) {
  startTabs(Json::array());
  const std::string critical = released("7.2");
  const std::string normal = released("4.1");
  const std::string waiting = ordered();
  PatientProfileScreen& screen = open(patientId);
  tab("Laboratory");
  // The three orders were made in the sequence critical, normal, waiting. Newest first would give
  // waiting, normal, critical, but an unacknowledged critical result is lifted to the top. Once
  // acknowledged it drops to the last place, as the second check of the order shows.
  EXPECT_EQ(cardKeys(), (std::vector<std::string>{critical, waiting, normal}));
  const std::string ack = "result.ack." + critical;
  ASSERT_TRUE(shown(&screen, ack.c_str()));
  // Only the critical result asks to be acknowledged; a normal one has no such button at all.
  EXPECT_EQ(screen.findChild<QWidget*>(qs("result.ack." + normal)), nullptr);
  // The radiology tab, with nothing ordered, says so.
  tab("Radiology");
  EXPECT_TRUE(shown(&screen, "profile.imaging.none"));
  tab("Laboratory");

  click(&screen, ack.c_str());
  settle();
  auto* dialog = openDialog<AcknowledgeDialog>();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPlainTextEdit*>("ack.note")->setPlainText("Called the ward; potassium held");
  // The count is taken before the confirming click, so the wait can end only on a reload that
  // comes after it.
  const int before = screen.reloads();
  click(dialog, "ack.confirm");
  ASSERT_TRUE(until([&] { return screen.reloads() > before; }));
  settle();
  EXPECT_EQ(screen.findChild<QWidget*>(qs(ack)), nullptr);
  EXPECT_EQ(cardKeys(), (std::vector<std::string>{waiting, normal, critical}));
  test::saveScreenshot(screen, "profile-laboratory-tab");
}

TEST_F(ProfileTabsTest, WithoutTheStatementKeyOnlyPaymentsRefusesAndTheOtherTabsStand) {
  // No billing key is among these, so the statement is refused. The refusal stays inside the
  // Payments tab, and the other tabs are then opened one by one to show that they still work.
  startTabs(Json::array({"communications.view", "wards.maternal.record"}));
  PatientProfileScreen& screen = open(patientId);
  tab("Payments");
  EXPECT_TRUE(shown(&screen, "profile.statement.refused"));
  tab("Admissions");
  EXPECT_TRUE(shown(&screen, "profile.admissions.none"));
  EXPECT_EQ(screen.findChild<QWidget*>("profile.statementPanel"), nullptr);  // dropped with its tab
  tab("Maternity");
  EXPECT_TRUE(shown(&screen, "profile.pregnancies.none"));
  EXPECT_TRUE(shown(&screen, "profile.bookPregnancy"));
  tab("Immunisation");
  EXPECT_TRUE(shown(&screen, "profile.openImmunisationCard"));
  // Whether this patient has anything to summarise is left to the same function the profile's data
  // feeds, so the test accepts the summary or the empty notice, whichever fits the data.
  EXPECT_TRUE(shown(&screen, immunisationLine(screen.data().immunisation) ? "profile.immunisation.summary"
                                                                          : "profile.immunisation.none"));
  click(&screen, "profile.openImmunisationCard");
  // Comparing the whole list proves both that the card was opened for this patient and that it was
  // opened once.
  EXPECT_EQ(cardsOpened, std::vector<std::string>{patientId});
  tab("Messages");
  EXPECT_TRUE(shown(&screen, "profile.messages"));
  EXPECT_FALSE(shown(&screen, "profile.sendMessage"));  // viewing only
  tab("Documents");
  EXPECT_TRUE(shown(&screen, "profile.documents.none"));
  EXPECT_TRUE(shown(&screen, "profile.attachDocument"));
}

TEST_F(ProfileTabsTest, AMergedPatientOffersNeitherAttachNorTakePayment) {
  startTabs(Json::array({"billing.*"}));
  const std::string survivor = registered(*host, "Okafor", "Ada Chioma");
  // The merged patient comes before the reason and the survivor last. The unmerge call further
  // down puts the reason first, so the arguments cannot be copied from one to the other.
  host->services().registry->merge(host->session()->actor(), patientId, "same woman", survivor);
  PatientProfileScreen& screen = open(patientId);
  // Opening the merged patient's id shows that patient's own record, marked as merged, and does
  // not switch to the survivor.
  EXPECT_TRUE(screen.data().record->summary().isMerged());
  tab("Documents");
  EXPECT_TRUE(shown(&screen, "profile.documents"));
  EXPECT_EQ(screen.findChild<QWidget*>("profile.attachDocument"), nullptr);
  tab("Payments");
  // The statement arrives after the tab is opened. Only once its balance is there does a missing
  // payment button mean that it is withheld and not merely still to come.
  ASSERT_TRUE(until([&] { return screen.findChild<QWidget*>("profile.statement.balance") != nullptr; }));
  EXPECT_EQ(screen.findChild<QWidget*>("profile.takePayment"), nullptr);
  // The panel stays through a reload while its tab is chosen.
  QPointer<QWidget> panel = screen.findChild<QWidget*>("profile.statementPanel");
  screen.reload();
  settle();
  EXPECT_TRUE(panel);
  EXPECT_TRUE(shown(&screen, "profile.statementPanel"));

  // Unmerged, both come back.
  host->services().registry->unmerge(host->session()->actor(), "not the same", patientId, survivor);
  screen.reload();
  settle();
  ASSERT_TRUE(until([&] { return screen.findChild<QWidget*>("profile.statement.balance") != nullptr; }));
  tab("Documents");
  EXPECT_TRUE(shown(&screen, "profile.attachDocument"));
}

TEST_F(ProfileTabsTest, APregnancyBookedFromTheProfileOpensItsPage) {
  startTabs(Json::array({"wards.maternal.record"}));
  PatientProfileScreen& screen = open(patientId);
  tab("Maternity");
  click(&screen, "profile.bookPregnancy");
  settle();
  auto* dialog = openDialog<BookDialog>();
  ASSERT_NE(dialog, nullptr);
  // Seventy days back makes exactly the 10 weeks expected in the title below. The count starts
  // from the maternity model's own day, so both sides agree on what today is.
  const std::string lmp = daysBefore(maternity->today(), 70);
  type(dialog, "book.lmp", qs(lmp));
  click(dialog, "book.confirm");
  // Booking leads straight to the new pregnancy's page, so the recorded id is the sign that it has
  // been saved.
  ASSERT_TRUE(until([&] { return !pregnanciesOpened.empty(); }));
  settle();
  ASSERT_EQ(screen.data().pregnancies.size(), 1u);
  const PregnancyItem& booked = screen.data().pregnancies.front();
  EXPECT_EQ(pregnanciesOpened, std::vector<std::string>{booked.pregnancy.pregnancyId});
  EXPECT_EQ(screen.findChild<QWidget*>("profile.bookPregnancy"), nullptr);  // one open at a time
  const std::string row = "profile.pregnancy." + booked.pregnancy.pregnancyId;
  ASSERT_TRUE(shown(&screen, row.c_str()));
  EXPECT_EQ(pregnancyTitle(booked), "Due " + formatDateOnly(eddFromLmp(lmp)) + ", 10 weeks");
  QTest::mouseClick(screen.findChild<QWidget*>(qs(row)), Qt::LeftButton);
  settle();
  // One opening came from the booking and one from clicking the row.
  EXPECT_EQ(pregnanciesOpened.size(), 2u);
  test::saveScreenshot(screen, "profile-maternity-tab");

  // A man's profile never offers it.
  RegistrationForm f;
  f.surname = "Eze";
  f.otherNames = "Tunde";
  f.dateOfBirth = "1985-03-02";
  f.sex = "male";
  f.residentialAddress = "3 Awolowo Road, Ikoyi";
  f.phone = "0805 111 2222";
  const std::string man = host->services().registry->registerPatient(f, host->session()->actor()).patientId;
  // This replaces the woman's profile, so neither the earlier screen nor the booked item taken
  // from its data is used from here on.
  PatientProfileScreen& his = open(man);
  tab("Maternity");
  EXPECT_TRUE(shown(&his, "profile.pregnancies.none"));
  EXPECT_EQ(his.findChild<QWidget*>("profile.bookPregnancy"), nullptr);
}

TEST_F(ProfileTabsTest, AMessageSentFromTheMessagesTabHeadsTheList) {
  startTabs(Json::array({"communications.*"}));
  const std::string bisi = consenting("Adeyemi");
  PatientProfileScreen& screen = open(bisi);
  tab("Messages");
  EXPECT_TRUE(shown(&screen, "profile.messages.none"));
  click(&screen, "profile.sendMessage");
  settle();
  auto* dialog = openDialog<SendMessageDialog>();
  ASSERT_NE(dialog, nullptr);
  // The dialog has preparation of its own to finish, and the send button is clicked only once it
  // reports ready.
  ASSERT_TRUE(until([&] { return dialog->state() == SendMessageDialog::State::ready; }));
  const int before = screen.reloads();
  click(dialog, "message.send");
  ASSERT_TRUE(until([&] { return screen.reloads() > before; }));
  settle();
  ASSERT_EQ(screen.data().messages.size(), 1u);
  // The row is looked up by the id of the message just stored, which ties what is shown to this
  // sending and not to some other entry.
  EXPECT_TRUE(shown(&screen, ("profile.message." + screen.data().messages.front().message.messageId).c_str()));
  test::saveScreenshot(screen, "profile-messages-tab");
}

}  // namespace
}  // namespace morvanta
