/*
 * Opens the pharmacy's price, dispense, return, receive, transfer and write-off dialogs over a
 * live engine and drives them by typing and pressing as a user would. Tests put the prescriptions
 * and stock they need in place through the services, then press confirm and read the outcome from
 * the callback's answer, the error shown and the count of recorded events. The optional answer
 * starts empty, turns true once the change is recorded and false when the dialog closes without
 * it. Work sent to the engine finishes later on the event loop, so a test waits with answered,
 * until or settle before it looks.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "clinical/clinical_service.h"
#include "core/format.h"
#include "features/billing/billing_components.h"
#include "features/pharmacy/engine_pharmacy_model.h"
#include "features/pharmacy/pharmacy_dialogs.h"
#include "features/pharmacy/pharmacy_widgets.h"
#include "features/pharmacy/stock_dialogs.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "visits/visit_service.h"
#include "widgets/components.h"

namespace morvanta {
namespace {

// The demo pharmacist signed in on a device holding the demo facility, with
// a patient on an open visit and the demo's stores and drugs.
class PharmacyDialogsTest : public test::ReceptionTest {
 protected:
  static constexpr std::size_t kPharmacist = 6;

  // The order matters: the received facility brings the staff, stores and drugs that the later
  // steps read, the orders need a signed-in actor, and the visit needs the registered patient's
  // id.
  void SetUp() override {
    host = openHost();
    receiveDemoFacility(*host);
    signIn(*host, kPharmacist);
    model = std::make_unique<EnginePharmacyModel>(*host, loop_);
    // The prescriptions are written as this member, whose record then needs a council number.
    host->services().database->prepare("UPDATE staff_users SET mdcn_number = 'MDCN/1' WHERE user_id = ?")
        .bindAll(me().userId)
        .run();
    // Stores are found by kind, so the tests depend on no store id; if two shared a kind, the last
    // one listed would be used.
    for (const Store& s : model->stores()) {
      if (s.kind == "main") mainStore = s.storeId;
      if (s.kind == "dispensary") dispensary = s.storeId;
    }
    // By generic name; of several forms, the tablet or capsule.
    for (const CatalogDrug& d : model->drugs()) {
      // The first drug of a name is taken whatever its form, so a generic with no tablet or
      // capsule still has an entry; a later tablet or capsule replaces it.
      if (!drugs.contains(d.genericName) || d.form == "tablet" || d.form == "capsule") drugs[d.genericName] = d;
    }
    patientId = registered(*host, "Okafor", "Ada");
    visitId = host->services()
                  .visits->open({.patientId = patientId, .departmentCode = "OPD", .type = "outpatient"}, me())
                  .visitId;
    // Shown before a dialog opens over it, because Qt reports a widget inside a hidden parent as
    // not visible and the tests read visibility.
    screen.resize(1000, 800);
    screen.show();
  }

  // Read from the session at the time of the call, so it needs the sign-in done in SetUp.
  Actor me() { return host->session()->actor(); }
  PharmacyService& service() { return *host->services().pharmacy; }

  // The generic name must be a key of drugs, or at() throws. The written drug text differs from
  // the catalogue label, so a test can tell which of the two a dialog shows.
  std::string prescribe(const std::string& generic, std::int64_t quantity) {
    OrderRequest r;
    r.kind = "prescription";
    r.drugId = drugs.at(generic).drugId;
    r.detail = {{"drug", generic + " as written"}, {"dose", "1 tablet"}, {"frequency", "three times daily"},
                {"duration_days", 4}, {"quantity", quantity}};
    // The order produces several events; the second one's aggregate is the prescription, whose id
    // the pharmacy service takes.
    return host->services().clinical->raiseOrder(visitId, me(), r).events.at(1).aggregateId();
  }
  // Read afresh at each call, so a test sees the state after the last change. The prescription
  // must exist, as the result is dereferenced.
  PrescriptionItem item(const std::string& id) { return *service().prescription(id); }
  // A batch received into the store.
  std::string stock(const std::string& generic, std::int64_t quantity, const std::string& expires,
                    const std::string& store, const std::string& number) {
    // The last figure is the unit cost in kobo, 100 to the naira, so a unit costs 20.00 naira; the
    // write-off test relies on it. One line goes in, so the batch id is taken from the first line
    // of the event.
    const EventEnvelope e = service().receive(me(), store, std::nullopt, std::nullopt, std::nullopt,
                                              {{drugs.at(generic).drugId, number, expires, quantity, 2000}});
    return e.payload()["lines"][0]["batch_id"].get<std::string>();
  }
  std::int64_t events(const std::string& type) {
    // Counts over the whole database, not for one prescription, so an expected figure includes
    // events that the test's own setup recorded.
    Statement s = host->services().database->prepare("SELECT COUNT(*) FROM events WHERE event_type = ?");
    s.bindAll(type);
    s.step();
    return s.int64(0);
  }
  // Lets a call started by a press run to its end.
  template <class D>
  void answered(D* dialog, std::optional<bool>& answer) {
    // The message after the check is evaluated only when the wait fails, so a dialog that has
    // closed with success is not touched. A failed ASSERT leaves this helper but not the test, so
    // callers still check the answer or the events themselves.
    ASSERT_TRUE(until([&] { return answer.has_value(); }, 20000)) << dialog->error().value_or(PharmacyError{}).message;
  }
  QString line(QWidget* dialog, const QString& area) { return text(dialog, (area + ".error").toUtf8()); }
  QString errorLine(QWidget* dialog, const char* area) {
    auto* e = dialog->findChild<ErrorLine*>(QString(area) + ".error");
    // Empty both when the line is absent and when it is hidden, so an old text on a hidden line
    // does not pass for an error on show.
    return e && e->isVisible() ? e->error() : QString();
  }
  void shot(QWidget* dialog, const char* name) { saveScreenshot(*dialog, QString("pharmacy-") + name + "-1000"); }

  // Members are destroyed in reverse order, so the screen goes first, then the model, and the host
  // that the model was built on goes after both.
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EnginePharmacyModel> model;
  std::map<std::string, CatalogDrug> drugs;
  std::string mainStore;
  std::string dispensary;
  std::string patientId;
  std::string visitId;
  QWidget screen;
};

TEST_F(PharmacyDialogsTest, ThePriceDialogStartsFromThePrescriptionAndPricesOnceForADoublePress) {
  const std::string rx = prescribe("Paracetamol", 12);
  std::optional<bool> answer;
  PriceDialog* d = showPriceDialog(&screen, item(rx), *model, [&](bool ok) { answer = ok; });
  settle();
  // The picker opens on the catalogue's label, while the prescription line further down shows the
  // drug as it was written.
  EXPECT_EQ(d->picker()->edit()->text(), qs(ControlPlane::drugLabel(drugs.at("Paracetamol"))));
  EXPECT_EQ(find<QLineEdit>(d, "price.quantity")->text(), "12");
  EXPECT_EQ(text(d, "price.perUnit"), "\u20A650.00 per tablet");
  // 12 tablets at 50.00 make 600.00.
  EXPECT_EQ(text(d, "price.total"), "\u20A6600.00");
  EXPECT_FALSE(shown(d, "price.noPrice"));
  EXPECT_EQ(text(d, "price.prescription"),
            "Paracetamol as written \u00B7 1 tablet \u00B7 three times daily \u00B7 for 4 days \u00B7 quantity 12");
  shot(d, "price");

  // Letters: no total to speak of, and the dialog's own check.
  type(d, "price.quantity", "twelve");
  // Text that is no number counts as 0 in the running total; the refusal waits until confirm is
  // pressed.
  EXPECT_EQ(text(d, "price.total"), "\u20A60.00");
  click(d, "price.confirm");
  settle();
  EXPECT_EQ(text(d, "price.quantity.error"), "Give the quantity in units of issue.");
  // The dialog stopped the press itself, so no price reached the engine.
  EXPECT_EQ(events("dispense.priced"), 0);
  type(d, "price.quantity", "12");

  // A substitute asks why; back to the prescribed drug it does not.
  d->picker()->edit()->setText("amoxicillin 500");
  d->picker()->search();
  // pick(0) takes the first option, so the search must narrow to exactly one drug for the test to
  // know which it is.
  ASSERT_EQ(d->picker()->options().size(), 1u);
  d->picker()->pick(0);
  EXPECT_TRUE(shown(d, "price.substitute"));
  // The quantity is still 12, now at 150.00 each: picking another drug works the total out again.
  EXPECT_EQ(text(d, "price.total"), "\u20A61,800.00");
  type(d, "price.substitute", "out of stock");
  d->picker()->edit()->clear();
  d->picker()->search();  // an empty text offers every active drug
  EXPECT_EQ(d->picker()->options().size(), model->drugs().size());
  QTest::keyClicks(d->picker()->edit(), "x");  // typing away from the label leaves no drug
  EXPECT_EQ(d->drug(), std::nullopt);
  EXPECT_TRUE(shown(d, "price.noPrice"));
  d->picker()->edit()->setText("paracetamol 500");
  d->picker()->search();
  d->picker()->pick(0);
  EXPECT_FALSE(shown(d, "price.substitute"));

  // Two presses before the call has run: one price.
  auto* confirm = find<QPushButton>(d, "price.confirm");
  QTest::mouseClick(confirm, Qt::LeftButton);
  // The first press disables the button at once, before the engine has answered; Qt then ignores
  // the second click, and that is what keeps the price single.
  EXPECT_FALSE(confirm->isEnabled());
  QTest::mouseClick(confirm, Qt::LeftButton);
  answered(d, answer);
  EXPECT_EQ(answer, true);
  EXPECT_EQ(events("dispense.priced"), 1);
  EXPECT_EQ(item(rx).prescription.substituteReason, std::nullopt);  // sent, and dropped by the engine

  // Priced: it opens on the priced drug and quantity.
  service().price(rx, me(), drugs.at("Amoxicillin").drugId, 5, std::string("none left"));
  PriceDialog* again = showPriceDialog(&screen, item(rx), *model, {});
  EXPECT_EQ(again->drug()->drugId, drugs.at("Amoxicillin").drugId);
  EXPECT_EQ(find<QLineEdit>(again, "price.quantity")->text(), "5");
  again->reject();
}

TEST_F(PharmacyDialogsTest, ADrugWithoutATariffShowsTheAmberNoteAndTheEngineRefusesIt) {
  // A service and its drug are published with no tariff, so the drug can be prescribed but has no
  // price for this patient.
  cloud_->authorEvent("catalog.service_upserted", "service", "SVC-ZINC",
                      {{"service_id", "SVC-ZINC"}, {"code", "DRG-ZN"}, {"name", "Zinc"}, {"department", "pharmacy"},
                       {"module", "pharmacy"}, {"pay_before_service", true}, {"active", true}});
  cloud_->authorEvent("catalog.drug_upserted", "drug", "D-ZINC",
                      {{"drug_id", "D-ZINC"}, {"service_id", "SVC-ZINC"}, {"generic_name", "Zinc"},
                       {"strength", "20 mg"}, {"form", "tablet"}, {"unit", "tablet"}, {"controlled", false},
                       {"active", true}});
  // Received a second time so that the two new catalogue events reach this device.
  receiveDemoFacility(*host);
  // SetUp filled the map before this drug existed, and prescribe looks the name up there.
  drugs["Zinc"] = *host->services().controlPlane->drug("D-ZINC");
  const std::string rx = prescribe("Zinc", 10);
  std::optional<bool> answer;
  PriceDialog* d = showPriceDialog(&screen, item(rx), *model, [&](bool ok) { answer = ok; });
  settle();
  EXPECT_TRUE(shown(d, "price.noPrice"));
  EXPECT_EQ(text(d, "price.noPrice"), "No price on this patient's price list yet.");
  EXPECT_FALSE(shown(d, "price.total"));
  click(d, "price.confirm");
  settle();
  // The dialog warns but does not block the press. The refusal comes back as its error, and it
  // stays open with the callback not yet called, so the user can choose again or cancel.
  ASSERT_TRUE(d->error());
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(answer);
  EXPECT_TRUE(find<QPushButton>(d, "price.confirm")->isEnabled());  // busy ends with the refusal
  EXPECT_EQ(events("dispense.priced"), 0);
  d->reject();
  settle();
  // Closing is what answers false; the refusal alone gave no answer.
  EXPECT_EQ(answer, false);
}

TEST_F(PharmacyDialogsTest, TheDispenseDialogPlansFirstExpiryFirstAndKeepsTheTakesTyped) {
  // The batch that expires later is received first, so a plan that followed the order of receipt
  // would fail the check below.
  const std::string later = stock("Paracetamol", 10, "2030-06-30", dispensary, "LATE-1");
  const std::string sooner = stock("Paracetamol", 10, "2029-01-31", dispensary, "SOON-1");
  const std::string rx = prescribe("Paracetamol", 12);
  service().price(rx, me(), drugs.at("Paracetamol").drugId, 12, std::nullopt);
  const EffectivePermissions mine = host->permissions();
  std::optional<bool> answer;
  DispenseDialog* d = showDispenseDialog(&screen, item(rx), *model, mine, [&](bool ok) { answer = ok; });
  settle();
  EXPECT_EQ(d->storeId(), dispensary);
  EXPECT_EQ(find<QLineEdit>(d, "dispense.quantity")->text(), "12");
  EXPECT_EQ(text(d, "dispense.available"), "20 tablet in date here");
  // The 12 wanted empty the sooner batch of 10 and take the remaining 2 from the later one.
  EXPECT_EQ(d->plan().picks, (std::vector<BatchPick>{{sooner, 10}, {later, 2}}));
  EXPECT_FALSE(shown(d, "dispense.controlled"));
  EXPECT_FALSE(shown(d, "dispense.witness"));
  // Nothing has been paid on the bill, and this role may override that, so the note comes with a
  // field for the reason.
  EXPECT_TRUE(shown(d, "dispense.unpaid"));
  EXPECT_TRUE(shown(d, "dispense.paymentReason"));
  shot(d, "dispense");

  // Each change of quantity plans again.
  const int loads = d->loads();
  type(d, "dispense.quantity", "5");
  EXPECT_GT(d->loads(), loads);
  EXPECT_EQ(d->plan().picks, (std::vector<BatchPick>{{sooner, 5}}));
  type(d, "dispense.quantity", "12");

  // By hand: the takes start from the plan and keep what was typed.
  click(d, "dispense.mode");
  ASSERT_TRUE(d->manual());
  EXPECT_EQ(d->take(sooner)->text(), "10");
  EXPECT_EQ(d->take(later)->text(), "2");
  EXPECT_TRUE(shown(d, "dispense.fefoReason"));
  d->take(sooner)->setText("4");
  d->take(later)->setText("8");
  // 4 and 8 still add up to the quantity of 12, but go against the expiry order, which is what the
  // reason field shown above is for.
  EXPECT_EQ(d->chosen(), (std::vector<BatchPick>{{sooner, 4}, {later, 8}}));
  click(d, "dispense.mode");
  // No picks at all, rather than the planned ones, stands for first expiry first.
  EXPECT_EQ(d->chosen(), std::nullopt);  // first expiry first again, whatever the takes hold
  click(d, "dispense.mode");
  EXPECT_EQ(d->take(sooner)->text(), "4");
  // Back to first expiry first before confirming, so the typed takes play no part in what is
  // handed over.
  click(d, "dispense.mode");

  // Unpaid, with the override's reason: handed over first expiry first.
  type(d, "dispense.paymentReason", "Emergency, paying tomorrow");
  click(d, "dispense.confirm");
  answered(d, answer);
  EXPECT_EQ(answer, true);
  EXPECT_EQ(events("dispense.recorded"), 1);

  // Nothing left: 0 to start, and the dialog's own check stops the press.
  DispenseDialog* none = showDispenseDialog(&screen, item(rx), *model, mine, {});
  settle();
  EXPECT_EQ(find<QLineEdit>(none, "dispense.quantity")->text(), "0");
  click(none, "dispense.confirm");
  settle();
  EXPECT_EQ(text(none, "dispense.quantity.error"), "Give the quantity handed over.");
  // Still the one event from the first dialog.
  EXPECT_EQ(events("dispense.recorded"), 1);
  none->reject();
}

TEST_F(PharmacyDialogsTest, TheDispenseDialogsGateNoStoreAndWitness) {
  stock("Paracetamol", 10, "2030-06-30", dispensary, "LOT-1");
  const std::string rx = prescribe("Paracetamol", 3);
  service().price(rx, me(), drugs.at("Paracetamol").drugId, 3, std::nullopt);

  // A role without the override sees the grey note; the engine's sentence is on the line.
  auto* grey = new DispenseDialog(*model, item(rx), model->stores(), {}, EffectivePermissions::none(), &screen);
  openPharmacy(grey, {});
  settle();
  EXPECT_TRUE(shown(grey, "dispense.noOverride"));
  EXPECT_FALSE(shown(grey, "dispense.paymentReason"));
  // With the reason field hidden no override goes along, and the engine refuses the unpaid
  // dispense.
  click(grey, "dispense.confirm");
  ASSERT_TRUE(until([&] { return grey->error().has_value(); }, 20000));
  EXPECT_FALSE(errorLine(grey, "dispense").isEmpty());
  EXPECT_EQ(errorLine(grey, "dispense"), qs(grey->error()->message));
  // The refusal gives the button back, so the dispense can be tried again.
  EXPECT_TRUE(find<QPushButton>(grey, "dispense.confirm")->isEnabled());
  grey->reject();

  // No active store at all: the dialog's own sentence, on the line.
  auto* storeless = new DispenseDialog(*model, item(rx), {}, {}, host->permissions(), &screen);
  openPharmacy(storeless, {});
  settle();
  click(storeless, "dispense.confirm");
  settle();
  EXPECT_EQ(errorLine(storeless, "dispense"), "Choose the store it comes from.");
  storeless->reject();

  // A controlled drug: a witness other than the dispenser, whose PIN is 4 to 6 digits.
  stock("Morphine", 10, "2030-06-30", dispensary, "MOR-1");
  const std::string cd = prescribe("Morphine", 2);
  service().price(cd, me(), drugs.at("Morphine").drugId, 2, std::nullopt);
  DispenseDialog* d = showDispenseDialog(&screen, item(cd), *model, host->permissions(), {});
  settle();
  EXPECT_TRUE(shown(d, "dispense.controlled"));
  auto* witness = find<QComboBox>(d, "dispense.witness");
  for (int i = 0; i < witness->count(); ++i) EXPECT_NE(witness->itemData(i).toString().toStdString(), me().userId);
  // The loop above would pass on an empty list, so the list must also be shown to hold someone.
  ASSERT_GT(witness->count(), 0);
  witness->setCurrentIndex(0);
  // Qt sends activated for a user's choice and not for setCurrentIndex, so the test sends it to
  // let the dialog react; the other combo boxes in these tests need the same.
  emit witness->activated(0);
  type(d, "dispense.paymentReason", "Theatre emergency");
  type(d, "dispense.pin", "12");
  click(d, "dispense.confirm");
  settle();
  EXPECT_EQ(text(d, "dispense.pin.error"), "The PIN is 4 to 6 digits.");
  EXPECT_TRUE(find<QLineEdit>(d, "dispense.pin")->text().isEmpty());  // never kept
  // A PIN of the wrong length stops in the dialog, so it does not count as a failed sign-in
  // attempt.
  EXPECT_EQ(events("device.auth_failed"), 0);
  d->reject();
}

TEST_F(PharmacyDialogsTest, AReturnTakesBackWhatIsLeftOnceForADoublePress) {
  stock("Paracetamol", 10, "2030-06-30", dispensary, "LOT-1");
  const std::string rx = prescribe("Paracetamol", 5);
  service().price(rx, me(), drugs.at("Paracetamol").drugId, 5, std::nullopt);
  // Handed over through the service, not the dialog, as only the return is under test. The bill is
  // unpaid, so the request carries an override reason.
  DispenseRequest r;
  r.quantity = 5;
  r.storeId = dispensary;
  r.paymentOverrideReason = "staff";
  await(service().dispense(rx, me(), r));
  const Dispense given = model->dispensingHistory().front();

  std::optional<bool> answer;
  ReturnDialog* d = showReturnDialog(&screen, given, "Paracetamol 500 mg tablets", *model, [&](bool ok) { answer = ok; });
  settle();
  EXPECT_TRUE(text(d, "return.left").startsWith("5 can come back from this dispense."));
  EXPECT_EQ(text(d, "return.money"), "No money goes back with a return: the bill stands, and a refund is the cashier's, "
                                     "from credit on the patient's account.");
  shot(d, "return");
  type(d, "return.quantity", "5");
  click(d, "return.confirm");
  settle();
  // The quantity of 5 is acceptable, so the missing reason is what the engine refuses.
  EXPECT_TRUE(d->error());  // no reason: the engine's refusal, the dialog open
  type(d, "return.quantity", "2");
  type(d, "return.reason", "Unopened");
  auto* confirm = find<QPushButton>(d, "return.confirm");
  QTest::mouseClick(confirm, Qt::LeftButton);
  QTest::mouseClick(confirm, Qt::LeftButton);
  answered(d, answer);
  EXPECT_EQ(events("dispense.returned"), 1);
  // Two returned, not four: the second press added nothing.
  EXPECT_EQ(model->dispensingHistory().front().returnedQuantity, 2);

  // A copy changed in memory only: with 5 of 5 returned the dialog has 5 - 5 = 0 left to offer,
  // while the database still holds 2 returned.
  Dispense all = given;
  all.returnedQuantity = all.quantity;
  ReturnDialog* empty = showReturnDialog(&screen, all, "Paracetamol", *model, {});
  EXPECT_TRUE(text(empty, "return.left").startsWith("0 can come back from this dispense."));
  empty->reject();
}

TEST_F(PharmacyDialogsTest, AReceiveReadsItsLinesAndTheirValue) {
  std::optional<bool> answer;
  ReceiveDialog* d = showReceiveDialog(&screen, *model, [&](bool ok) { answer = ok; });
  settle();
  // Goods arrive in the main store unless another is chosen.
  EXPECT_EQ(find<QComboBox>(d, "receive.store")->currentData().toString().toStdString(), mainStore);
  ASSERT_EQ(d->lines().size(), 1u);
  // A receipt keeps at least one line, so remove is disabled while just one is left.
  EXPECT_FALSE(find<QPushButton>(d, "receive.remove.0")->isEnabled());
  click(d, "receive.addLine");
  ASSERT_EQ(d->lines().size(), 2u);
  EXPECT_TRUE(find<QPushButton>(d, "receive.remove.0")->isEnabled());
  // Typed into the second line so that it can be followed: once the first line is removed, the
  // second takes number 0 in its field names and must keep its text.
  type(d, "receive.batch.1", "KEEP");
  click(d, "receive.remove.0");
  settle();
  ASSERT_EQ(d->lines().size(), 1u);
  EXPECT_EQ(find<QLineEdit>(d, "receive.batch.0")->text(), "KEEP");

  click(d, "receive.confirm");
  settle();
  // Messages count lines from 1, the field names from 0.
  EXPECT_EQ(errorLine(d, "receive"), "Line 1: choose the drug.");
  // Fetched after the removal, from the line that is left.
  DrugPicker* picker = d->lines()[0].drug;
  picker->edit()->setText("para 500");
  picker->search();
  picker->pick(0);
  // The label takes its unit from the drug just picked.
  EXPECT_EQ(d->lines()[0].quantityLabel->text(), "Quantity (tablets)");
  type(d, "receive.quantity.0", "12");
  type(d, "receive.cost.0", "50");
  EXPECT_EQ(text(d, "receive.value"), "\u20A6600.00");
  type(d, "receive.quantity.0", "lots");
  EXPECT_EQ(text(d, "receive.value"), "\u20A60.00");
  // About 1,000,000,000,000 kobo times as many units is near 10 to the power 24, far past the
  // 64-bit limit of about 9.2 x 10 to the power 18. The dialog shows a dash when the product does
  // not fit.
  type(d, "receive.cost.0", "9,999,999,999");
  type(d, "receive.quantity.0", "999999999999");
  EXPECT_EQ(text(d, "receive.value"), "\u2014");  // never a wrapped figure
  type(d, "receive.cost.0", "50");
  type(d, "receive.quantity.0", "12");
  type(d, "receive.expires.0", "6/2027");
  // A month and year stand for the last day of that month, so 6/2027 becomes 30 June 2027.
  EXPECT_EQ(d->receiptLines()[0].expiresOn, "2027-06-30");
  shot(d, "receive");
  click(d, "receive.confirm");
  answered(d, answer);
  EXPECT_EQ(answer, true);
  const std::vector<BatchLevel> levels = model->batchLevels(drugs.at("Paracetamol").drugId, mainStore);
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].quantity, 12);
  // The text typed before the line moved up is what gets recorded.
  EXPECT_EQ(levels[0].batch.batchNumber, "KEEP");
  // The cost is typed in naira and stored in kobo: 50 becomes 5000.
  EXPECT_EQ(levels[0].batch.unitCostKobo, 5000);
}

TEST_F(PharmacyDialogsTest, ATransferToTheSameStoreIsRefusedAndAMoveRecordsOnce) {
  stock("Paracetamol", 10, "2030-06-30", mainStore, "LOT-1");
  std::optional<bool> answer;
  TransferDialog* d = showTransferDialog(&screen, *model, [&](bool ok) { answer = ok; }, drugs.at("Paracetamol"));
  settle();
  // The dialog opens on the usual move, from the main store to the dispensary, with the drug
  // handed in already chosen.
  EXPECT_EQ(find<QComboBox>(d, "transfer.from")->currentData().toString().toStdString(), mainStore);
  EXPECT_EQ(find<QComboBox>(d, "transfer.to")->currentData().toString().toStdString(), dispensary);
  EXPECT_EQ(find<QLineEdit>(d, "transfer.drug")->text(), qs(ControlPlane::drugLabel(drugs.at("Paracetamol"))));
  shot(d, "transfer");
  auto* to = find<QComboBox>(d, "transfer.to");
  // Looked up by store id, so the test depends neither on the order of the list nor on the names
  // shown.
  const int same = to->findData(qs(mainStore));
  to->setCurrentIndex(same);
  emit to->activated(same);
  type(d, "transfer.quantity", "4");
  click(d, "transfer.confirm");
  settle();
  EXPECT_EQ(errorLine(d, "transfer"), "Choose two different stores.");
  const int back = to->findData(qs(dispensary));
  to->setCurrentIndex(back);
  emit to->activated(back);
  type(d, "transfer.quantity", "none");
  click(d, "transfer.confirm");
  settle();
  EXPECT_FALSE(text(d, "transfer.quantity.error").isEmpty());  // a quantity refusal stands under its field
  // The sentence about the stores from the earlier press has also gone from the general line.
  EXPECT_EQ(errorLine(d, "transfer"), "");
  type(d, "transfer.quantity", "4");
  auto* confirm = find<QPushButton>(d, "transfer.confirm");
  QTest::mouseClick(confirm, Qt::LeftButton);
  QTest::mouseClick(confirm, Qt::LeftButton);
  answered(d, answer);
  EXPECT_EQ(events("stock.transferred"), 1);
  // The dispensary held none before, so 4 means a single move; a second one would have made 8.
  EXPECT_EQ(model->batchLevels(drugs.at("Paracetamol").drugId, dispensary).front().quantity, 4);
}

TEST_F(PharmacyDialogsTest, AWriteOffOfAnExpiredBatchOpensOnExpiredAndAsksForAnAuthoriser) {
  const std::string batch = stock("Paracetamol", 7, "2030-06-30", dispensary, "OLD-1");
  BatchLevel level = model->batchLevels(drugs.at("Paracetamol").drugId, dispensary).front();
  ASSERT_EQ(level.batch.batchId, batch);
  // Only this copy is changed; the batch in the database keeps its 2030 date.
  level.batch.expiresOn = "2020-01-31";  // as a batch long past its day reads
  std::optional<bool> answer;
  WriteOffDialog* d = showWriteOffDialog(&screen, level, "Paracetamol 500 mg tablets", *model,
                                         [&](bool ok) { answer = ok; });
  settle();
  EXPECT_EQ(d->kind(), "expiry");
  EXPECT_EQ(find<QLineEdit>(d, "writeOff.quantity")->text(), "7");
  // 7 units at 2000 kobo are 14,000 kobo, or 140.00 naira.
  EXPECT_EQ(text(d, "writeOff.worth"),
            "Worth \u20A6140.00 at cost. Someone whose role may adjust stock authorises it.");
  type(d, "writeOff.reason", "Found on the shelf past its date");
  click(d, "writeOff.confirm");
  ASSERT_TRUE(until([&] { return d->error().has_value(); }, 20000));
  // Nobody was chosen as authoriser. The engine's refusal belongs to that field, so it must appear
  // under the authoriser and not only in error().
  EXPECT_EQ(d->error()->message, "That person is not an active member of staff on this machine.");
  EXPECT_FALSE(d->authoriser()->findChild<QLabel*>("writeOff.authoriser.error")->isHidden());
  EXPECT_TRUE(find<QPushButton>(d, "writeOff.confirm")->isEnabled());

  // The signed-in member needs no PIN; another would.
  QComboBox* who = d->authoriser()->combo();
  // Found by user id; the check that follows matters because findData gives -1 for someone who is
  // not in the list.
  const int self = who->findData(qs(me().userId));
  ASSERT_GE(self, 0);
  who->setCurrentIndex(self);
  emit who->activated(self);
  EXPECT_FALSE(shown(d, "writeOff.authoriser.pin"));
  shot(d, "writeoff");
  auto* confirm = find<QPushButton>(d, "writeOff.confirm");
  QTest::mouseClick(confirm, Qt::LeftButton);
  QTest::mouseClick(confirm, Qt::LeftButton);
  answered(d, answer);
  EXPECT_EQ(answer, true);
  // The refused press recorded nothing and the double press counted once.
  EXPECT_EQ(events("stock.written_off"), 1);

  // A batch still in date opens on "Damaged".
  WriteOffDialog* fresh = showWriteOffDialog(
      &screen, model->batchLevels(drugs.at("Paracetamol").drugId, dispensary).front(), "Paracetamol", *model, {});
  // The level was read again for this dialog, so it carries the batch's own 2030 date and not the
  // altered one above.
  EXPECT_EQ(fresh->kind(), "damage");
  fresh->reject();
}

TEST_F(PharmacyDialogsTest, ALockClosesAnOpenDialogWithNothingDone) {
  std::optional<bool> answer;
  TransferDialog* d = showTransferDialog(&screen, *model, [&](bool ok) { answer = ok; });
  ASSERT_NE(d, nullptr);
  // Closes the open dialogs from outside, with no button pressed in them.
  PopupDialog::closeAll();
  settle();
  // The callback still runs and answers false, so the caller is not left waiting for a dialog that
  // has gone.
  EXPECT_EQ(answer, false);
  EXPECT_EQ(events("stock.transferred"), 0);
}

}  // namespace
}  // namespace morvanta
