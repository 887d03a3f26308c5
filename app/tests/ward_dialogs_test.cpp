#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "features/consulting/engine_consulting_model.h"
#include "features/wards/ward_dialogs.h"
#include "support/build_paths.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "support/ward_dialog_fixture.h"
#include "support/waits.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/patient_picker.h"

namespace morvanta {
namespace {

// The side room asks nothing and has its one bed out of use.
class AdmitDialogTest : public test::WardDialogTest {
 protected:
  void SetUp() override {
    test::WardDialogTest::SetUp();
    openWards(Json::array({{{"bed_id", "SR-1"}, {"label", "SR-1"}, {"in_use", false}}}));
  }

  AdmitDialog* open(bool mayOverride, std::optional<WaitingAdmission> order = std::nullopt,
                    std::optional<std::string> ward = std::nullopt, std::optional<std::string> bed = std::nullopt) {
    answered.reset();
    answers = 0;
    AdmitDialog* d = showAdmitDialog(parent.get(), bed, model->board(), mayOverride, *model, order, ward,
                                     [this](const std::optional<Admitted>& a) {
                                       answered = a;
                                       ++answers;
                                     });
    settle();
    return d;
  }
  static QString lineOf(QWidget* in) {
    for (ErrorLine* e : in->findChildren<ErrorLine*>()) {
      if (!e->isHidden()) return e->error();
    }
    return {};
  }
  static QString under(QWidget* in, const std::string& key) {
    auto* l = part<QLabel>(in, key + ".error");
    return l && !l->isHidden() ? l->text() : QString();
  }
  static int foundRows(QWidget* in) {
    int n = 0;
    for (QPushButton* b : in->findChildren<QPushButton*>()) n += b->objectName().startsWith("admit.found.") ? 1 : 0;
    return n;
  }
  void chooseBed(AdmitDialog* d, int index) {
    auto* bed = part<QComboBox>(d, "admit.bed");
    bed->setCurrentIndex(index);
    emit bed->activated(index);
  }
  void chooseWard(AdmitDialog* d, const std::string& wardId) {
    auto* ward = part<QComboBox>(d, "admit.ward");
    const int i = ward->findData(qs(wardId));
    ward->setCurrentIndex(i);
    emit ward->activated(i);
  }
  // The patient found by the text and picked.
  void pickPatient(AdmitDialog* d, const QString& text, const std::string& patientId) {
    d->picker()->searchBox()->setText(text);
    ASSERT_TRUE(test::searched(*d->picker()));
    auto* line = part<QPushButton>(d, "admit.found." + patientId);
    ASSERT_NE(line, nullptr) << patientId;
    line->click();
    settle();
  }
  void deposit(const std::string& id, const std::string& patient, std::int64_t kobo, const std::string& receipt) {
    cloud_->authorEvent("admission.deposit_paid", "deposit", id,
                        {{"deposit_id", id}, {"patient_id", patient}, {"ward_id", general}, {"amount_kobo", kobo},
                         {"receipt_id", "RC-" + id}, {"receipt_number", receipt}, {"taken_by", "U-CASH"}});
    receiveDemoFacility(*host);
  }
  std::optional<Admitted> answered;
  int answers = 0;
};

TEST_F(AdmitDialogTest, TheSearchWaitsForTwoCharactersAndAQuarterSecondAndListsSixOfTwenty) {
  signIn(*host, 4);
  for (int i = 0; i < 24; ++i) registered(*host, "Okonkwo", "Child " + std::to_string(i));
  signIn(*host, 2);
  AdmitDialog* d = open(true);
  auto* search = part<QLineEdit>(d, "admit.search");
  ASSERT_NE(search, nullptr);

  // The picker's own wait, run out however long the machine takes.
  QTimer* wait = d->picker()->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(wait, nullptr);
  const auto waitRunsOut = [&] { return QTest::qWaitFor([&] { return !wait->isActive(); }, 10000); };
  search->setText("O");
  EXPECT_TRUE(wait->isActive());
  ASSERT_TRUE(waitRunsOut());
  EXPECT_EQ(foundRows(d), 0);
  EXPECT_EQ(d->picker()->searches(), 0);  // the registry is not asked
  search->setText("   Ok ");
  ASSERT_TRUE(waitRunsOut());
  EXPECT_EQ(d->picker()->searches(), 1);

  // Each keystroke starts the wait again: two keystrokes with no pause
  // between them search once, for the text as it ends.
  search->setText("Okon");
  search->setText("Okonk");
  EXPECT_TRUE(wait->isActive());
  EXPECT_EQ(d->picker()->searches(), 1);
  ASSERT_TRUE(waitRunsOut());
  EXPECT_EQ(d->picker()->searches(), 2);  // "Okon" was never searched
  EXPECT_EQ(model->searchPatients("Okonk").size(), 20u);
  EXPECT_EQ(foundRows(d), 6);
  shoot(d, "admit-search");

  // Picking a line shows the name with "Change"; "Change" brings the list back.
  QPushButton* first = nullptr;
  for (QPushButton* b : d->findChildren<QPushButton*>()) {
    if (!first && b->objectName().startsWith("admit.found.")) first = b;
  }
  ASSERT_NE(first, nullptr);
  first->click();
  settle();
  EXPECT_TRUE(shown(d, "admit.patient"));
  EXPECT_TRUE(part<QLabel>(d, "admit.patient")->text().startsWith("Okonkwo, Child"));
  EXPECT_FALSE(shown(d, "admit.search"));
  part<QPushButton>(d, "admit.change")->click();
  settle();
  EXPECT_EQ(d->patientId(), std::nullopt);
  EXPECT_EQ(search->text(), "Okonk");
  EXPECT_EQ(foundRows(d), 6);

  // A search still waiting when the dialog closes never runs.
  search->setText("Okonkw");
  d->reject();
  QTest::qWait(PatientPicker::kDelayMs + 80);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(answered, std::nullopt);
}

TEST_F(AdmitDialogTest, WardsListTheirFreeBedsAndAWardChangeClearsTheBedAndRereadsTheDeposit) {
  AdmitDialog* d = open(true, std::nullopt, general, general + "-2");
  auto* ward = part<QComboBox>(d, "admit.ward");
  auto* bed = part<QComboBox>(d, "admit.bed");
  ASSERT_EQ(ward->count(), 2);
  EXPECT_EQ(ward->itemText(0), "General ward (6 free)");
  EXPECT_EQ(ward->itemText(1), "Side room (0 free)");  // its one bed is out of use
  EXPECT_EQ(ward->currentData().toString().toStdString(), general);
  EXPECT_EQ(bed->count(), 6);
  EXPECT_EQ(bed->currentText(), "GW-2");
  EXPECT_TRUE(shown(d, "admit.depositBox"));
  EXPECT_EQ(part<QLabel>(d, "admit.asked")->text(),
            "This ward asks a deposit of ₦50,000.00 from a self-pay patient. An HMO or NHIA patient is asked none.");
  // Nobody chosen yet: no deposit, so the override field.
  EXPECT_TRUE(shown(d, "admit.noDeposit"));
  EXPECT_TRUE(part<QRadioButton>(d, "admit.withoutDeposit")->isChecked());
  EXPECT_TRUE(shown(d, "admit.override"));

  chooseWard(d, "W-SIDE");
  EXPECT_EQ(d->bedId(), std::nullopt);
  EXPECT_EQ(bed->count(), 0);
  EXPECT_EQ(d->asked(), 0);
  EXPECT_FALSE(shown(d, "admit.depositBox"));
  chooseWard(d, general);
  EXPECT_EQ(bed->count(), 6);
  EXPECT_EQ(bed->currentIndex(), -1);
  EXPECT_TRUE(shown(d, "admit.depositBox"));

  // Without a bed the dialog says so under Bed; without a patient, on its line.
  part<QPushButton>(d, "admit.confirm")->click();
  settle();
  EXPECT_EQ(lineOf(d), "Choose the patient.");
  pickPatient(d, "Okafor", ada);
  part<QPushButton>(d, "admit.confirm")->click();
  settle();
  EXPECT_EQ(under(d, "admit.bed"), "Choose the ward and a free bed.");
  EXPECT_EQ(lineOf(d), "");
}

TEST_F(AdmitDialogTest, AnHmoOrderAsksNoDepositSoANurseWhoMayNotOverrideAdmits) {
  // The order raised on a visit the HMO covers.
  std::string scheme;
  for (const HmoScheme& s : host->services().controlPlane->hmoSchemes()) scheme = s.schemeId;
  ASSERT_FALSE(scheme.empty());
  EngineDatabase& db = *host->services().database;
  db.prepare("INSERT INTO visits (visit_id, patient_id, type, status, department_code, hmo_scheme_id, opened_at, "
             "opened_at_device, opened_event_id, updated_at) VALUES ('V-HMO', ?, 'outpatient', 'open', 'GOPD', ?, "
             "'2026-03-04T08:00:00.000Z', 'DEV', 'EV-V', '2026-03-04T08:00:00.000Z')")
      .bindAll(ada, scheme)
      .run();
  db.prepare("INSERT INTO orders (order_id, visit_id, patient_id, kind, detail, status, raised_by, raised_at, "
             "raised_event_id, updated_at) VALUES ('O-ADM', 'V-HMO', ?, 'admission', "
             "'{\"ward\":\"side room\",\"reason\":\"Severe malaria\"}', 'raised', 'U-DOC', '2026-03-04T09:00:00.000Z', "
             "'EV-O', '2026-03-04T09:00:00.000Z')")
      .bindAll(ada)
      .run();
  const std::vector<WaitingAdmission> waiting = model->waiting();
  ASSERT_EQ(waiting.size(), 1u);

  AdmitDialog* d = open(false, waiting.front());
  EXPECT_EQ(part<QLabel>(d, "admit.patient")->text(), "Okafor, Ada");
  // The ward the order asks for is the one chosen, whatever the board's order.
  EXPECT_EQ(part<QComboBox>(d, "admit.ward")->currentData().toString().toStdString(), "W-SIDE");
  EXPECT_FALSE(shown(d, "admit.change"));
  EXPECT_FALSE(shown(d, "admit.search"));
  EXPECT_EQ(part<QPlainTextEdit>(d, "admit.reason")->toPlainText(), "Severe malaria");
  // The dialog asks what the admission will: nothing of a covered patient,
  // so a member who may not admit without a deposit still admits.
  EXPECT_FALSE(shown(d, "admit.depositBox"));
  EXPECT_FALSE(shown(d, "admit.cannotOverride"));
  EXPECT_FALSE(shown(d, "admit.override"));
  shoot(d, "admit-order");
  chooseWard(d, general);  // the side room has no bed in use
  chooseBed(d, 0);
  EXPECT_TRUE(part<QPushButton>(d, "admit.confirm")->isEnabled());
  part<QPushButton>(d, "admit.confirm")->click();
  ASSERT_TRUE(until([&] { return answers > 0; }, 5000));
  ASSERT_TRUE(answered);
  EXPECT_FALSE(answered->number.empty());
  const AdmissionItem stay = model->admissionsOf(ada).front();
  EXPECT_TRUE(stay.admission.covered);
  EXPECT_EQ(stay.admission.depositId, std::nullopt);
  EXPECT_EQ(stay.admission.depositOverrideReason, std::nullopt);
  EXPECT_EQ(stay.admission.orderId, "O-ADM");
  EXPECT_EQ(stay.admission.depositKobo, 0);

  // The doctor's list of orders shows the order answered by the stay, not still raised.
  EngineConsultingModel consulting(*host);
  const std::vector<ClinicalOrder> orders = consulting.ordersOf(ada);
  ASSERT_EQ(orders.size(), 1u);
  const std::map<std::string, OrderProgress> progress = consulting.orderProgress(orders);
  ASSERT_TRUE(progress.contains("O-ADM"));
  EXPECT_EQ(progress.at("O-ADM").label, "Admitted");
  EXPECT_EQ(progress.at("O-ADM").name, stay.ward->name);
  EXPECT_FALSE(progress.at("O-ADM").cancellable);
}

TEST_F(AdmitDialogTest, TheNewerDepositIsChosenAndAdmittingWithoutItNeedsTheRightOrAReason) {
  deposit("DEP-OLD", ada, 2000000, "MVH-R-1");
  deposit("DEP-NEW", ada, 5000000, "MVH-R-2");
  AdmitDialog* d = open(false, std::nullopt, general);
  pickPatient(d, "Okafor", ada);
  EXPECT_EQ(d->depositId(), "DEP-NEW");
  EXPECT_TRUE(part<QRadioButton>(d, "admit.deposit.DEP-NEW")->isChecked());
  EXPECT_EQ(part<QRadioButton>(d, "admit.deposit.DEP-OLD")->text(), "₦20,000.00 paid at the cashier, receipt MVH-R-1");
  EXPECT_FALSE(shown(d, "admit.noDeposit"));
  EXPECT_FALSE(shown(d, "admit.cannotOverride"));
  EXPECT_TRUE(part<QPushButton>(d, "admit.confirm")->isEnabled());
  shoot(d, "admit-deposits");

  // Without the deposit, a member who may not override is warned and held back.
  part<QRadioButton>(d, "admit.withoutDeposit")->click();
  settle();
  EXPECT_EQ(d->depositId(), std::nullopt);
  EXPECT_TRUE(shown(d, "admit.cannotOverride"));
  EXPECT_FALSE(part<QPushButton>(d, "admit.confirm")->isEnabled());
  part<QRadioButton>(d, "admit.deposit.DEP-OLD")->click();
  settle();
  EXPECT_EQ(d->depositId(), "DEP-OLD");
  EXPECT_TRUE(part<QPushButton>(d, "admit.confirm")->isEnabled());
  d->reject();
  settle();

  // One who may: the reason field, and a deposit chosen sends no reason.
  d = open(true, std::nullopt, general);
  pickPatient(d, "Okafor", ada);
  part<QRadioButton>(d, "admit.withoutDeposit")->click();
  settle();
  EXPECT_TRUE(shown(d, "admit.override"));
  part<QPlainTextEdit>(d, "admit.override")->setPlainText("Emergency");
  part<QRadioButton>(d, "admit.deposit.DEP-NEW")->click();
  part<QPlainTextEdit>(d, "admit.reason")->setPlainText("Observation");
  chooseBed(d, 0);
  part<QPushButton>(d, "admit.confirm")->click();
  ASSERT_TRUE(until([&] { return answers > 0; }, 5000));
  ASSERT_TRUE(answered);
  const Admission a = model->admissionsOf(ada).front().admission;
  EXPECT_EQ(a.depositId, "DEP-NEW");
  EXPECT_EQ(a.depositOverrideReason, std::nullopt);
  EXPECT_EQ(model->depositsFor(ada).size(), 1u);  // the older one is still free
}

TEST_F(AdmitDialogTest, RefusalsStandUnderTheBedOrOnTheLineAndAdmitComesBack) {
  // Another patient on GW-1.
  signIn(*host, 4);
  const std::string bola = registered(*host, "Bello", "Bola");
  signIn(*host, 2);
  model->admit(AdmitRequest{.patientId = bola, .wardId = general, .bedId = general + "-1", .reason = "Observation",
                            .overrideReason = "Emergency"});

  // Opened from that bed: shown as no choice, still sent, refused under Bed.
  AdmitDialog* d = open(true, std::nullopt, general, general + "-1");
  EXPECT_EQ(part<QComboBox>(d, "admit.bed")->currentIndex(), -1);
  EXPECT_EQ(part<QComboBox>(d, "admit.bed")->count(), 5);
  pickPatient(d, "Okafor", ada);
  part<QPlainTextEdit>(d, "admit.reason")->setPlainText("Observation");
  part<QPlainTextEdit>(d, "admit.override")->setPlainText("Emergency");
  auto* confirm = part<QPushButton>(d, "admit.confirm");
  confirm->click();
  EXPECT_FALSE(confirm->isEnabled());  // busy until the answer
  ASSERT_TRUE(until([&] { return d->error().has_value(); }, 5000));
  EXPECT_EQ(under(d, "admit.bed"), "GW-1 of General ward is taken.");
  EXPECT_EQ(lineOf(d), "");
  EXPECT_TRUE(confirm->isEnabled());
  shoot(d, "admit-taken");

  // A refusal naming no field the dialog shows goes on the line.
  d->reject();
  settle();
  d = open(true, std::nullopt, general);
  pickPatient(d, "Bello", bola);
  part<QPlainTextEdit>(d, "admit.reason")->setPlainText("Observation");
  part<QPlainTextEdit>(d, "admit.override")->setPlainText("Emergency");
  chooseBed(d, 0);
  part<QPushButton>(d, "admit.confirm")->click();
  ASSERT_TRUE(until([&] { return d->error().has_value(); }, 5000));
  EXPECT_EQ(lineOf(d), "Bello, Bola is already on a ward. Transfer them instead.");
  EXPECT_EQ(under(d, "admit.bed"), "");
  EXPECT_TRUE(part<QPushButton>(d, "admit.confirm")->isEnabled());
  EXPECT_EQ(answers, 0);

  // The device locks: the dialog goes, answering nothing.
  PopupDialog::closeAll();
  settle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(answered, std::nullopt);
}

}  // namespace
}  // namespace morvanta
