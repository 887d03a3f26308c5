/*
 * Runs the pharmacy screen and its count page as real widgets on a synced demo facility and checks
 * what a pharmacist, a counter or a store keeper sees and can do. The fixture receives stock,
 * dispenses one prescription in full and leaves a second waiting; the figures in the tests follow
 * from that. Tests act by mouse, key or typed text, then let the event loop turn before they look.
 * Changes made directly through the services reach the screen when host->refreshSyncState() sends
 * a notice and the screen reloads.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include "bootstrap/app_root.h"
#include "features/shell/app_shell.h"
#include "features/shell/engine_shell_model.h"
#include "clinical/clinical_service.h"
#include "features/pharmacy/count_page.h"
#include "features/pharmacy/engine_pharmacy_model.h"
#include "features/pharmacy/pharmacy_screen.h"
#include "features/pharmacy/pharmacy_table.h"
#include "features/pharmacy/pharmacy_widgets.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "theming/theme.h"
#include "visits/visit_service.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/figure_card.h"

namespace morvanta {
namespace {

// The demo facility with stock in its stores, a prescription written and
// part of one handed over; staff signed in with the keys a test names.
class PharmacyScreenTest : public test::ReceptionTest {
 protected:
  // Position of the pharmacist among the demo members, as signIn takes it. Position 2 is the
  // nurse, whose role the tests rewrite.
  static constexpr std::size_t kPharmacist = 6;

  void SetUp() override {
    host = openHost();
    // The nurse counts stock here. Set before any stock moves: a later sync
    // would move the clock's learned offset under the count's figures.
    cloud_->seed();
    const auto members = cloud_->demoMembers();
    cloud_->authorEvent("role.upserted", "role", "R-COUNTER",
                        {{"role_id", "R-COUNTER"}, {"name", "Counter"}, {"permissions", {"pharmacy.count.perform"}},
                         {"is_system", false}});
    // The member is written again with R-COUNTER as the only role, so the nurse can count stock
    // but not approve a count.
    cloud_->authorEvent("staff.user_upserted", "staff", members.at(2).userId,
                        {{"user_id", members.at(2).userId}, {"name", members.at(2).name},
                         {"email", members.at(2).email}, {"status", "active"}, {"role_ids", {"R-COUNTER"}}});
    receiveDemoFacility(*host);
    signIn(*host, kPharmacist);
    pharmacistId = host->session()->userId();
    shell = std::make_unique<EngineShellModel>(*host);
    model = std::make_unique<EnginePharmacyModel>(*host, loop_);
    for (const Store& s : model->stores()) {
      if (s.kind == "main") mainStore = s.storeId;
      if (s.kind == "dispensary") dispensary = s.storeId;
    }
    // By generic name; of several forms, the tablet or capsule.
    for (const CatalogDrug& d : model->drugs()) {
      if (!drugs.contains(d.genericName) || d.form == "tablet" || d.form == "capsule") drugs[d.genericName] = d;
    }
    host->services().database->prepare("UPDATE staff_users SET mdcn_number = 'MDCN/1' WHERE user_id = ?")
        .bindAll(pharmacistId)
        .run();
    const Actor me = host->session()->actor();
    patientId = registered(*host, "Okafor", "Ada");
    const std::string visit =
        host->services().visits->open({.patientId = patientId, .departmentCode = "OPD", .type = "outpatient"}, me).visitId;
    PharmacyService& service = *host->services().pharmacy;
    // Takes one delivery of one batch and returns the batch's id, which is made by the service and
    // so has to be read back from the event.
    const auto receive = [&](const std::string& store, const std::string& generic, std::int64_t n,
                             const std::string& number) {
      return service.receive(me, store, std::nullopt, std::nullopt, std::nullopt,
                             {{drugs.at(generic).drugId, number, "2030-06-30", n, 2000}})
          .payload()["lines"][0]["batch_id"]
          .get<std::string>();
    };
    // What the tests count on: the main store keeps its 10 paracetamol; the dispensary has 40,
    // less 5 dispensed, plus 2 returned, so 37. Amoxicillin stays at 100.
    mainBatch = receive(mainStore, "Paracetamol", 10, "MAIN-1");
    receive(dispensary, "Paracetamol", 40, "DISP-1");
    receive(dispensary, "Amoxicillin", 100, "AMX-1");
    OrderRequest r;
    r.kind = "prescription";
    r.drugId = drugs.at("Paracetamol").drugId;
    r.detail = {{"drug", "Paracetamol 1 g"}, {"dose", "2 tablets"}, {"quantity", 5}};
    // The second event of the order is the prescription's, and its aggregate id is the
    // prescription id that the calls below need.
    const std::string given = host->services().clinical->raiseOrder(visit, me, r).events.at(1).aggregateId();
    service.price(given, me, drugs.at("Paracetamol").drugId, 5, std::nullopt);
    DispenseRequest d;
    d.quantity = 5;
    d.storeId = dispensary;
    // No payment step comes before this dispense, so it states a reason for going ahead without
    // one.
    d.paymentOverrideReason = "staff";
    await(service.dispense(given, me, d));
    // There has been one dispense so far, so the front of the history is it.
    const Dispense done = service.dispensingHistory().front();
    service.returnToStock(done.dispenseId, me, 2, "unopened");
    // The request is used again for a second prescription. This one is neither priced nor
    // dispensed and stays in the queue as waiting.
    r.detail = {{"drug", "Amoxicillin 500 mg"}, {"dose", "1 capsule"}, {"quantity", 21}};
    r.drugId = drugs.at("Amoxicillin").drugId;
    waiting = host->services().clinical->raiseOrder(visit, me, r).events.at(1).aggregateId();
  }

  // A member whose one role holds exactly these keys, signed in instead.
  void signInWith(const std::vector<std::string>& keys) {
    // Static, so a second call, in this test or a later one of the same run, gets a new role id
    // and does not rewrite the earlier role.
    static int n = 0;
    const std::string role = "R-T" + std::to_string(++n);
    cloud_->authorEvent("role.upserted", "role", role,
                        {{"role_id", role}, {"name", role}, {"permissions", keys}, {"is_system", false}});
    const auto members = cloud_->demoMembers();
    const std::string nurse = members.at(2).userId;
    cloud_->authorEvent("staff.user_upserted", "staff", nurse,
                        {{"user_id", nurse}, {"name", members.at(2).name}, {"email", members.at(2).email},
                         {"status", "active"}, {"role_ids", {role}}});
    // Synced before the sign-in, so the session begins with the new role and not the old one.
    receiveDemoFacility(*host);
    signIn(*host, 2);
  }

  // Shows the screen and returns once its first load is done. The callback keeps the id of a
  // patient whose record was asked for, for the test to read from opened.
  std::unique_ptr<PharmacyScreen> open(int width = 1280) {
    auto screen = std::make_unique<PharmacyScreen>(*shell, *model, [this](const std::string& id) { opened = id; });
    showAt(*screen, width, 900);
    // A refused screen has nothing to load, so it is returned without waiting.
    if (screen->findChild<QWidget*>("pharmacy.refused")) return screen;
    EXPECT_TRUE(until([&] { return !screen->loading(); }, 20000));
    return screen;
  }
  // The segments' texts in the order of the control's children, so a comparison checks both which
  // tabs are offered and their sequence. No control gives an empty list.
  std::vector<QString> segments(QWidget* in) {
    std::vector<QString> out;
    auto* tabs = in->findChild<SegmentedControl*>("pharmacy.tabs");
    if (!tabs) return out;
    for (QAbstractButton* b : tabs->findChildren<QAbstractButton*>()) out.push_back(b->text());
    return out;
  }
  void tap(QWidget* in, const char* key) {
    auto* figure = find<FigureCard>(in, key);
    QTest::mouseClick(figure, Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  // A press, and the turn of the loop that shows what it redrew.
  static void press(QWidget* in, const char* key) {
    click(in, key);
    QCoreApplication::processEvents();
  }
  void chooseTab(PharmacyScreen& s, PharmacyTab tab) {
    s.setTab(tab);
    QCoreApplication::processEvents();
  }
  // A row's cell under the column of that title, as the table paints it.
  static const PharmacyCell* cellOf(PharmacyTable* table, const std::string& key, const QString& title) {
    // A missing table, row or column gives nullptr, and callers assert on that before they read.
    // rowOf gives a negative number for an unknown key, which ends the loop before it starts.
    if (!table) return nullptr;
    const int row = table->rows()->rowOf(key);
    for (int c = 0; c < table->rows()->columnCount() && row >= 0; ++c) {
      if (table->rows()->columns()[static_cast<std::size_t>(c)].title == title) {
        return table->rows()->cell(table->rows()->index(row, c));
      }
    }
    return nullptr;
  }
  static QString cellText(PharmacyTable* table, const std::string& key, const QString& title) {
    const PharmacyCell* cell = cellOf(table, key, title);
    return cell && !cell->lines.empty() ? cell->lines.front().text : QString();
  }
  QString storeTitle(const std::string& storeId) const { return qs(storeName(model->stores(), storeId)); }
  static bool rowShown(PharmacyTable* table, const std::string& key) {
    return table && table->isVisible() && table->rows()->rowOf(key) >= 0;
  }
  // A click on what the table paints there.
  static void clickAt(PharmacyTable* table, const QRect& at) {
    // The table gives an empty rectangle for a button or link it does not paint. The ASSERT ends
    // only this helper; the test itself runs on, already marked as failed.
    ASSERT_FALSE(at.isEmpty());
    // The rectangles are in the viewport's coordinates, and it is the viewport that receives a
    // table's mouse events.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at.center());
    QCoreApplication::processEvents();
  }
  void shots(PharmacyScreen& s, const QString& name) {
    for (int width : {1280, 1000, 640}) {
      s.resize(width, 900);
      QCoreApplication::processEvents();
      saveScreenshot(s, "pharmacy-" + name + "-" + QString::number(width));
    }
    // Back to the wide layout, so the checks after a set of screenshots do not run on the narrow
    // one.
    s.resize(1280, 900);
  }

  // The host is declared before the shell and the model that are built on it. Members are
  // destroyed in reverse order, so both are gone before the host is.
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineShellModel> shell;
  std::unique_ptr<EnginePharmacyModel> model;
  std::map<std::string, CatalogDrug> drugs;
  std::string pharmacistId, mainStore, dispensary, patientId, waiting, mainBatch;
  std::optional<std::string> opened;
};

TEST_F(PharmacyScreenTest, ThePharmacistSeesEveryTabAndItsRows) {
  std::unique_ptr<PharmacyScreen> s = open();
  EXPECT_EQ(segments(s.get()), (std::vector<QString>{"To dispense", "Stock", "Expiry and reorder", "Counts", "History"}));
  EXPECT_EQ(s->tab(), PharmacyTab::dispense);
  // In milliseconds: one minute.
  EXPECT_EQ(s->timer()->interval(), 60000);
  EXPECT_TRUE(find<QWidget>(s.get(), "pharmacy.figures")->property("wide").toBool());
  // Only the amoxicillin is waiting. The paracetamol was handed over in full, 5 of 5, and the
  // return of 2 does not bring it back into the queue.
  EXPECT_EQ(find<FigureCard>(s.get(), "pharmacy.figure.toDispense")->findChild<QLabel*>("figure.value")->text(), "1");
  EXPECT_TRUE(rowShown(s->queueTable(), waiting));
  // An unpriced row offers Price and not yet Dispense.
  EXPECT_FALSE(s->queueTable()->actionRect(waiting, "Price").isEmpty());
  EXPECT_TRUE(s->queueTable()->actionRect(waiting, "Dispense").isEmpty());
  shots(*s, "dispense");

  chooseTab(*s, PharmacyTab::stock);
  EXPECT_TRUE(rowShown(s->stockTable(), drugs.at("Paracetamol").drugId));
  // The main store still has its 10, because the dispense and the return both went through the
  // dispensary.
  EXPECT_EQ(cellText(s->stockTable(), drugs.at("Paracetamol").drugId, storeTitle(mainStore)), "10");
  // Paracetamol's 47 are below its reorder level of 200; amoxicillin's 100 are at it.
  for (const char* generic : {"Paracetamol", "Amoxicillin"}) {
    // The column of flags has an empty title, so it is looked up by "".
    const PharmacyCell* flags = cellOf(s->stockTable(), drugs.at(generic).drugId, "");
    ASSERT_NE(flags, nullptr) << generic;
    EXPECT_EQ(std::count_if(flags->tags.begin(), flags->tags.end(),
                            [](const PharmacyCell::Tag& t) { return t.text.startsWith("Reorder at "); }),
              1)
        << generic;
  }
  shots(*s, "stock");
  chooseTab(*s, PharmacyTab::alerts);
  shots(*s, "alerts");
  chooseTab(*s, PharmacyTab::counts);
  EXPECT_TRUE(shown(s.get(), "pharmacy.startCount"));
  EXPECT_TRUE(shown(s.get(), "pharmacy.counts.empty"));
  chooseTab(*s, PharmacyTab::history);
  ASSERT_EQ(s->history().size(), 1u);
  const Dispense& d = s->history().front();
  // The quantity handed over, then the units returned in brackets with a real minus sign, U+2212.
  EXPECT_EQ(text(s.get(), ("pharmacy.history.qty." + d.dispenseId).c_str()), "5 (\u22122)");
  EXPECT_TRUE(shown(s.get(), ("pharmacy.return." + d.dispenseId).c_str()));
  EXPECT_EQ(s->documents().size(), 4u);  // three deliveries and the return
  // The return names its dispense in words, says that no money went back, and
  // is valued at the price the units were charged at.
  for (const StockDocument& doc : s->documents()) {
    if (doc.kind != "return") continue;
    QStringList texts;
    for (QWidget* w : find<QWidget>(s.get(), ("pharmacy.document." + doc.documentId).c_str())->findChildren<QWidget*>()) {
      if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
      // Part of the wording may stand in tooltips, so these are gathered along with the labels.
      if (!w->toolTip().isEmpty()) texts << w->toolTip();
    }
    const QString all = texts.join(" | ");
    EXPECT_TRUE(all.contains("From the dispense of Paracetamol 500 mg tablets to Okafor, Ada (")) << all.toStdString();
    EXPECT_TRUE(all.contains("No money goes back with a return")) << all.toStdString();
    // The raw id must not stand anywhere in the row, since the dispense is named in words.
    EXPECT_FALSE(all.contains(QString::fromStdString(d.dispenseId))) << all.toStdString();
    // Two units back for ₦100.00 makes ₦50.00 each. This looks for a label or tooltip with exactly
    // this text, not for a part of one.
    EXPECT_TRUE(texts.contains("\u20A6100.00")) << all.toStdString();
  }
  shots(*s, "history");
  // The return stands whole in the table, wide or narrow: the columns that
  // give way go first.
  for (const int width : {1280, 640}) {
    s->resize(width, 900);
    QCoreApplication::processEvents();
    auto* back = find<QPushButton>(s.get(), ("pharmacy.return." + d.dispenseId).c_str());
    // Climbs from the button to the scroll area around it, without relying on how many widgets lie
    // between.
    QWidget* frame = back;
    while (frame != nullptr && qobject_cast<QScrollArea*>(frame) == nullptr) frame = frame->parentWidget();
    auto* table = qobject_cast<QScrollArea*>(frame);
    ASSERT_NE(table, nullptr);
    // The button's place in the viewport's coordinates. contains() wants the whole rectangle
    // inside, so a button cut at the edge fails.
    const QRect at(back->mapTo(table->viewport(), QPoint(0, 0)), back->size());
    EXPECT_TRUE(table->viewport()->rect().contains(at)) << width;
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible()) << width;
  }
  s->resize(1280, 900);
  QCoreApplication::processEvents();

  // The names are read once while the screen is shown.
  const int lookups = s->nameLookups();
  s->reload();
  // The same number after a reload means the names came from what was already read.
  EXPECT_EQ(s->nameLookups(), lookups);
  // Away from History the rows stay, unread.
  chooseTab(*s, PharmacyTab::stock);
  EXPECT_EQ(s->history().size(), 1u);

  // Narrow, the figures wrap at 280 each.
  s->resize(640, 900);
  QCoreApplication::processEvents();
  EXPECT_FALSE(find<QWidget>(s.get(), "pharmacy.figures")->property("wide").toBool());
  EXPECT_EQ(find<FigureCard>(s.get(), "pharmacy.figure.low")->width(), 280);
}

TEST_F(PharmacyScreenTest, EveryDrugNameOnTheStockCanBeReadWhole) {
  std::unique_ptr<PharmacyScreen> s = open();
  chooseTab(*s, PharmacyTab::stock);
  PharmacyTable* table = s->stockTable();
  ASSERT_NE(table, nullptr);
  QFont bold = table->font();
  // The same bold 13 pixels in which the drug's name is measured against its column; with another
  // font the widths compared below would mean nothing.
  bold.setPixelSize(13);
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  // Each width's room: the screen alone, and in a 1000- and a 640-pixel window.
  for (int width : {1280, 752, 572}) {
    s->resize(width, 900);
    QCoreApplication::processEvents();
    // The cell's text sits between margins of 4.
    const int room = table->columnWidth(0) - 8;
    int cut = 0;
    for (const auto& [generic, drug] : drugs) {
      const QString full = qs(ControlPlane::drugLabel(drug));
      // The lesser columns give way first: the drug keeps the room of its label, up
      // to a long one's; in a 640-pixel window it gives of that room too, and the
      // table needs no sideways scroll.
      if (width != 572) {
        // A label 150 pixels wide must get at least 158, while one of 300 is content with 190.
        EXPECT_GE(room, std::min(metrics.horizontalAdvance(full) + 8, 190)) << width << " " << generic;
      }
      // A name cut short has the whole of it in its tooltip.
      const QModelIndex name = table->rows()->index(table->rows()->rowOf(drug.drugId), 0);
      EXPECT_EQ(name.data(Qt::ToolTipRole).toString(), full) << width;
      if (metrics.horizontalAdvance(full) > room) ++cut;
    }
    // A maximum of 0 means there is nowhere to scroll sideways.
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << width;
    // At least one name has to be cut at each width, or the tooltip check would never have met a
    // shortened name.
    EXPECT_GT(cut, 0) << width;
  }
}

// The queue as the pharmacist works it with the mouse and the keys: the painted buttons
// and the patient's name answer a click, Enter does the row's last action, and a
// prescription written meanwhile leaves the chosen row chosen.
TEST_F(PharmacyScreenTest, TheQueueAnswersClicksAndKeysAndKeepsItsChoiceThroughAReload) {
  std::unique_ptr<PharmacyScreen> s = open();
  PharmacyTable* queue = s->queueTable();
  ASSERT_TRUE(rowShown(queue, waiting));
  clickAt(queue, queue->linkRect(waiting, 1));
  EXPECT_EQ(opened, patientId);

  // Runs the act, tells by its total whether the dialog that came up is the price dialog, and
  // closes it. The answer is taken before the reject, and the closing leaves the next act a clean
  // start.
  const auto priceDialogOpens = [&](const std::function<void()>& act) {
    act();
    QDialog* dialog = openDialog<QDialog>();
    const bool isPrice = dialog && dialog->findChild<QWidget*>("price.total");
    if (dialog) dialog->reject();
    QCoreApplication::processEvents();
    return isPrice;
  };
  EXPECT_TRUE(priceDialogOpens([&] { clickAt(queue, queue->actionRect(waiting, "Price")); }));

  queue->selectKey(waiting);
  const Actor me = host->session()->actor();
  const std::string visit =
      host->services().visits->open({.patientId = patientId, .departmentCode = "OPD", .type = "outpatient"}, me).visitId;
  OrderRequest r;
  r.kind = "prescription";
  r.drugId = drugs.at("Paracetamol").drugId;
  r.detail = {{"drug", "Paracetamol 1 g"}, {"dose", "2 tablets"}, {"quantity", 10}};
  const std::string another = host->services().clinical->raiseOrder(visit, me, r).events.at(1).aggregateId();
  // Read after the new order is raised, so the single reload expected below is the one the notice
  // causes.
  const int reloads = s->reloads();
  host->refreshSyncState();
  ASSERT_TRUE(until([&] { return queue->rows()->rowOf(another) >= 0; }));
  EXPECT_EQ(s->reloads(), reloads + 1);
  // The choice is held by prescription id. A row number could point at another prescription after
  // a new row comes in.
  EXPECT_EQ(queue->selectedKey(), waiting);
  // The chosen row is still unpriced, so its last action, the one Enter does, is Price.
  EXPECT_TRUE(priceDialogOpens([&] {
    queue->setFocus();
    QTest::keyClick(queue, Qt::Key_Return);
  }));
}

// A store keeper, asked for the prescriptions they may not see, opens on
// the Stock tab with its segment chosen, and every segment answers a click.
TEST_F(PharmacyScreenTest, StockViewAloneStartsOnTheStockAndPrescriptionViewAloneHasInertStockFigures) {
  signInWith({"pharmacy.stock.view"});
  {
    std::unique_ptr<PharmacyScreen> s = open();
    EXPECT_EQ(segments(s.get()), (std::vector<QString>{"Stock", "Expiry and reorder", "History"}));
    EXPECT_EQ(s->tab(), PharmacyTab::stock);
    EXPECT_EQ(find<SegmentedControl>(s.get(), "pharmacy.tabs")->value(), "stock");
    // Without the key the queue stays empty, and the note for an empty queue is not shown either,
    // as it would say that nothing is waiting.
    EXPECT_TRUE(s->queue().empty());
    EXPECT_FALSE(s->findChild<QWidget*>("pharmacy.empty"));
    EXPECT_FALSE(s->levels().empty());
    EXPECT_FALSE(s->findChild<QWidget*>("pharmacy.receive"));
    tap(s.get(), "pharmacy.figure.low");
    EXPECT_EQ(s->tab(), PharmacyTab::alerts);
    // The figure points to a tab this member does not have. The screen goes from the alerts to the
    // stock, the first tab on offer.
    tap(s.get(), "pharmacy.figure.toDispense");
    EXPECT_EQ(s->tab(), PharmacyTab::stock);
    // The screen is on the stock here, so the alerts come first: each click then changes the tab,
    // and a dead segment cannot pass.
    for (const auto& [label, tab] : {std::pair{"Expiry and reorder", PharmacyTab::alerts},
                                     std::pair{"Stock", PharmacyTab::stock}}) {
      QAbstractButton* segment = nullptr;
      for (QAbstractButton* b : find<SegmentedControl>(s.get(), "pharmacy.tabs")->findChildren<QAbstractButton*>()) {
        if (b->text() == label) segment = b;
      }
      ASSERT_NE(segment, nullptr) << label;
      QTest::mouseClick(segment, Qt::LeftButton);
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      EXPECT_EQ(s->tab(), tab) << label;
    }
  }
  signInWith({"pharmacy.prescription.view"});
  std::unique_ptr<PharmacyScreen> s = open();
  EXPECT_EQ(segments(s.get()), (std::vector<QString>{"To dispense", "History"}));
  EXPECT_TRUE(s->levels().empty());
  EXPECT_FALSE(s->queue().empty());
  EXPECT_TRUE(s->queueTable()->actionRect(waiting, "Price").isEmpty());  // no "pharmacy.dispense"
  for (const char* figure : {"pharmacy.figure.low", "pharmacy.figure.expiring", "pharmacy.figure.expired"}) {
    // With no stock tab to go to, a click on these figures leaves the screen where it is.
    tap(s.get(), figure);
    EXPECT_EQ(s->tab(), PharmacyTab::dispense) << figure;
  }
}

TEST_F(PharmacyScreenTest, CountApproveAloneOffersCountsAndNoViewIsRefused) {
  signInWith({"pharmacy.count.approve"});
  {
    std::unique_ptr<PharmacyScreen> s = open();
    // Approving counts is no view by itself. Together with the stock view, below, it brings the
    // Counts tab and the button to start one.
    EXPECT_TRUE(s->findChild<QWidget*>("pharmacy.refused"));
  }
  signInWith({"pharmacy.count.approve", "pharmacy.stock.view"});
  std::unique_ptr<PharmacyScreen> s = open();
  EXPECT_EQ(segments(s.get()), (std::vector<QString>{"Stock", "Expiry and reorder", "Counts", "History"}));
  chooseTab(*s, PharmacyTab::counts);
  EXPECT_TRUE(shown(s.get(), "pharmacy.startCount"));
}

TEST_F(PharmacyScreenTest, AStoreBelowZeroIsRedAndAForeignBatchWithoutADateFailsNoList) {
  // Two devices moved the same units: the main store shows what the log says.
  cloud_->authorEvent("stock.transferred", "transfer", "TR-FOREIGN",
                      {{"transfer_id", "TR-FOREIGN"}, {"from_store_id", mainStore}, {"to_store_id", dispensary},
                       {"drug_id", drugs.at("Paracetamol").drugId},
                       {"lines", Json::array({{{"batch_id", mainBatch}, {"drug_id", drugs.at("Paracetamol").drugId},
                                               {"quantity", 30}}})}});
  cloud_->authorEvent("stock.received", "goods_receipt", "GR-FOREIGN",
                      {{"receipt_id", "GR-FOREIGN"}, {"store_id", dispensary},
                       {"lines", Json::array({{{"batch_id", "B-FOREIGN"}, {"drug_id", drugs.at("Amoxicillin").drugId},
                                               {"batch_number", "ODD-1"}, {"expires_on", "end of 2027"},
                                               {"quantity", 3}, {"unit_cost_kobo", 100}}})}});
  receiveDemoFacility(*host);
  std::unique_ptr<PharmacyScreen> s = open();
  chooseTab(*s, PharmacyTab::stock);
  const PharmacyCell* below = cellOf(s->stockTable(), drugs.at("Paracetamol").drugId, storeTitle(mainStore));
  ASSERT_NE(below, nullptr);
  ASSERT_EQ(below->lines.size(), 1u);
  // 10 received less 30 moved away is -20. The figure is shown as it is and not held at zero, and
  // here the minus is a plain hyphen.
  EXPECT_EQ(below->lines[0].text, "-20");
  EXPECT_EQ(below->lines[0].colour, status::red);
  chooseTab(*s, PharmacyTab::alerts);
  // The odd batch may stand in either list, so both are searched. A list without rows may have no
  // table, hence the skip on null.
  bool odd = false;
  for (const char* list : {"pharmacy.expired", "pharmacy.expiring"}) {
    PharmacyTable* table = s->alertTable(list);
    if (!table) continue;
    for (const PharmacyRow& row : table->rows()->rows()) {
      for (const PharmacyCell& cell : row.cells) {
        for (const PharmacyCell::Tag& tag : cell.tags) odd = odd || tag.text == "end of 2027";
      }
    }
  }
  EXPECT_TRUE(odd);
  // The batches dialog must manage the same undated batch, not only the two lists.
  PopupDialog* batches = s->showBatches(drugs.at("Amoxicillin"));
  ASSERT_NE(batches, nullptr);
  EXPECT_TRUE(batches->findChild<QWidget*>("pharmacy.batch.B-FOREIGN"));
  batches->reject();
}

TEST_F(PharmacyScreenTest, StartingACountOpensItsPageAndASecondInTheStoreIsRefused) {
  std::unique_ptr<PharmacyScreen> s = open();
  chooseTab(*s, PharmacyTab::counts);
  click(s.get(), "pharmacy.startCount");
  auto* dialog = openDialog<PopupDialog>("pharmacy.startCountDialog");
  ASSERT_NE(dialog, nullptr);
  // The dialog starts on the dispensary, although the main store is on offer too.
  EXPECT_EQ(find<QComboBox>(dialog, "count.store")->currentData().toString().toStdString(), dispensary);
  click(dialog, "count.start");
  QCoreApplication::processEvents();
  ASSERT_EQ(s->counts().size(), 1u);
  ASSERT_NE(s->countPage(), nullptr);
  EXPECT_TRUE(s->countPage()->isVisible());
  // The pharmacist may approve: the review choice, and no expected figure while counting blind.
  EXPECT_TRUE(shown(s->countPage(), "count.mode"));
  EXPECT_TRUE(shown(s->countPage(), "count.blind"));
  click(s->countPage(), "count.back");
  // The page goes away in a later turn of the loop, not within the click, so the test waits for it
  // before it starts another count.
  ASSERT_TRUE(until([&] { return s->countPage() == nullptr; }, 2000));

  click(s.get(), "pharmacy.startCount");
  dialog = openDialog<PopupDialog>("pharmacy.startCountDialog");
  ASSERT_NE(dialog, nullptr);
  click(dialog, "count.start");
  QCoreApplication::processEvents();
  Snackbar* snack = Snackbar::current(s.get());
  ASSERT_NE(snack, nullptr);
  // The refusal comes up in the snackbar in the service's own words. No page opens and the number
  // of counts stays at 1.
  EXPECT_EQ(snack->text(), "Main pharmacy already has a count open. Finish or abandon it first.");
  EXPECT_EQ(s->countPage(), nullptr);
  EXPECT_EQ(s->counts().size(), 1u);
}

TEST_F(PharmacyScreenTest, TheCountPageForACounterAndAnApprover) {
  PharmacyService& service = *host->services().pharmacy;
  const std::string countId = model->openCount(true, dispensary);
  const StockCount count = model->counts().front();
  // Taken while the pharmacist is still signed in, since the next sign-in replaces the host's
  // permissions.
  const EffectivePermissions approver = host->permissions();

  // A counter without the approval: no review choice and no expected figure.
  signIn(*host, 2);
  const EffectivePermissions counter = host->permissions();
  // The outer optional tells whether the page has called back at all, the inner one is what it
  // passed.
  std::optional<std::optional<bool>> closed;
  auto page = std::make_unique<CountPage>(*model, count, "Main pharmacy", counter,
                                          [&](std::optional<bool> r) { closed = r; });
  showAt(*page, 1280, 900);
  EXPECT_FALSE(page->review());
  EXPECT_FALSE(page->findChild<QWidget*>("count.mode"));
  EXPECT_TRUE(shown(page.get(), "count.blind"));
  for (QLabel* l : page->findChildren<QLabel*>()) EXPECT_NE(l->text(), "Expected");
  // Two batches, one of each drug: the count covers the dispensary, so the main store's batch is
  // not among them.
  ASSERT_EQ(page->lines().size(), 2u);
  const std::string first = page->lines()[0].line.batchId;
  const std::string second = page->lines()[1].line.batchId;
  saveScreenshot(*page, "pharmacy-count-blind-1280");
  press(page.get(), "count.save");
  // Saving with every field empty is stopped with a sentence on the page.
  EXPECT_EQ(page->error()->message, "Enter at least one quantity.");
  type(page.get(), ("count.counted." + first).c_str(), "100");  // 3 above what is there
  press(page.get(), "count.save");
  EXPECT_EQ(page->saved(), "Saved 1 batch.");
  EXPECT_EQ(text(page.get(), "count.saved"), "Saved 1 batch.");
  type(page.get(), ("count.counted." + second).c_str(), "35");  // 2 below
  press(page.get(), "count.save");
  // The message says 2 although only one field was filled in since the last save: a save covers
  // each batch with a figure, the earlier one included.
  EXPECT_EQ(page->saved(), "Saved 2 batches.");
  EXPECT_EQ(find<QLineEdit>(page.get(), ("count.counted." + second).c_str())->text(), "35");
  // Counted again 3 above and 2 below what the store held at that moment.
  std::map<std::string, std::int64_t> held;
  // The expected quantities are read from the model, as the counter's page does not show them.
  // Figures typed relative to them give differences of exactly +3 and -2 in the review.
  for (const CountLine& l : model->countLines(countId, false)) held[l.line.batchId] = l.expectedQuantity.value_or(0);
  type(page.get(), ("count.counted." + first).c_str(), QString::number(held[first] + 3));
  type(page.get(), ("count.counted." + second).c_str(), QString::number(held[second] - 2));
  press(page.get(), "count.save");
  EXPECT_EQ(page->saved(), "Saved 2 batches.");
  page.reset();

  // The approver reviews: variances coloured, an explanation asked for each difference.
  signIn(*host, kPharmacist);
  page = std::make_unique<CountPage>(*model, count, "Main pharmacy", approver,
                                     [&](std::optional<bool> r) { closed = r; });
  showAt(*page, 1280, 900);
  EXPECT_TRUE(shown(page.get(), "count.mode"));
  page->setReview(true);
  QCoreApplication::processEvents();
  const auto varianceOfBatch = [&](const std::string& batch) {
    return find<QLabel>(page.get(), ("count.variance." + batch).c_str());
  };
  // More than expected is amber, less is red.
  const std::map<std::string, std::pair<QString, Argb>> expected{{first, {"+3", status::amber}},
                                                                 {second, {"-2", status::red}}};
  for (const auto& [batch, look] : expected) {
    QLabel* v = varianceOfBatch(batch);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->text(), look.first);
    // The label's colour is checked through its style sheet, where it stands as a hex value.
    EXPECT_TRUE(v->styleSheet().contains(hexOf(look.second))) << batch;
    EXPECT_TRUE(shown(page.get(), ("count.explain." + batch).c_str()));
  }
  EXPECT_EQ(text(page.get(), "count.state"), "Every batch is counted. Explain every difference, then sign off.");
  saveScreenshot(*page, "pharmacy-count-review-1280");
  page->resize(640, 900);
  QCoreApplication::processEvents();
  saveScreenshot(*page, "pharmacy-count-review-640");
  // The approver counted none of it, so may sign off.
  type(page.get(), ("count.explain." + first).c_str(), "Found a carton behind the shelf");
  type(page.get(), ("count.explain." + second).c_str(), "Two broken");
  press(page.get(), "count.signOff");
  // Nothing has called back before this point, so a value here means that the sign-off went
  // through. If it did not, the page's own error is printed.
  ASSERT_TRUE(closed.has_value()) << page->error().value_or(PharmacyError{}).message;
  EXPECT_EQ(*closed, true);
  page.reset();

  // Signed off: review, read-only, the explanations as text.
  const StockCount done = model->counts().front();
  ASSERT_EQ(done.status, "signed_off");
  // The empty callback will do, since nothing below closes the page.
  page = std::make_unique<CountPage>(*model, done, "Main pharmacy", approver, CountPage::Closed{});
  showAt(*page, 1280, 900);
  EXPECT_TRUE(page->review());
  EXPECT_FALSE(page->findChild<QWidget*>("count.save"));
  EXPECT_FALSE(page->findChild<QWidget*>("count.signOff"));
  EXPECT_FALSE(page->findChild<QWidget*>("count.abandon"));
  EXPECT_FALSE(shown(page.get(), ("count.explain." + first).c_str()));
  bool explained = false;
  for (QLabel* l : page->findChildren<QLabel*>()) explained = explained || l->text() == "Two broken";
  // The explanation typed in the review is now the text of a plain label.
  EXPECT_TRUE(explained);
  saveScreenshot(*page, "pharmacy-count-closed-1000");
  (void)service;
}

// The stores drop-down, opened and left, stays open through the notices of sync passes; the
// stock reloads once, after it closes.
TEST_F(PharmacyScreenTest, AnOpenStoresListStaysOpenThroughNoticesAndTheStockReloadsOnceAfter) {
  auto s = open(1000);
  chooseTab(*s, PharmacyTab::stock);
  // A QPointer turns null when its widget is deleted. Had a notice rebuilt the tab, the check
  // below would show it.
  QPointer<QComboBox> stores = find<QComboBox>(s.get(), "pharmacy.store");
  stores->showPopup();
  QCoreApplication::processEvents();
  // Without a popup really open, the rest of the test would prove nothing.
  ASSERT_NE(QApplication::activePopupWidget(), nullptr);
  const int reloads = s->reloads();
  for (int i = 0; i < 2; ++i) {
    host->refreshSyncState();
    // Several turns after each notice, so a reload put off by a turn or two would be seen too.
    for (int j = 0; j < 5; ++j) QCoreApplication::processEvents();
  }
  ASSERT_FALSE(stores.isNull());
  EXPECT_TRUE(stores->view()->isVisible());
  EXPECT_EQ(s->reloads(), reloads);

  stores->hidePopup();
  for (int j = 0; j < 5; ++j) QCoreApplication::processEvents();
  // The two notices held back while the list was open end in one reload, not two.
  EXPECT_EQ(s->reloads(), reloads + 1);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}


// Records the scroll bar's value at every paint of what the scroll area shows.
class PaintedPlaces : public QObject {
 public:
  // Installed on the application, so it sees the paint events of all widgets and picks out those
  // inside the area's viewport. The area is not owned and must outlive this object.
  explicit PaintedPlaces(QScrollArea* area) : area_(area) { qApp->installEventFilter(this); }
  ~PaintedPlaces() override { qApp->removeEventFilter(this); }
  std::vector<int> values;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && w && area_->viewport()->isAncestorOf(w)) {
      const int value = area_->verticalScrollBar()->value();
      // Equal values in a row are kept once. A jump from 300 to the top and back would read 300,
      // 0, 300.
      if (values.empty() || values.back() != value) values.push_back(value);
    }
    // Returning false lets each event go on to its widget; the filter only looks.
    return false;
  }

 private:
  QScrollArea* area_;
};

// In the window, as the pharmacist works: a change notice reloads the stock under the page the
// pharmacist scrolled down, and the window refreshes its shell. No frame shows the page anywhere
// but where it was left.
TEST_F(PharmacyScreenTest, ANoticeNeverPaintsTheScrolledStockAtItsTop) {
  AppRoot root(*host, loop_);
  // Stopped, the root's timer cannot fire in between, and the reload awaited below comes from the
  // notice sent here.
  root.timer().stop();
  ASSERT_NE(root.shell(), nullptr) << root.screenKey();
  root.shell()->open(ModuleId::pharmacy);
  root.resize(1280, 720);
  root.show();
  auto* s = qobject_cast<PharmacyScreen*>(root.shell()->page());
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(until([&] { return !s->loading(); }, 20000));
  chooseTab(*s, PharmacyTab::stock);
  // A scroll area puts its content into a viewport, so the area is two parents above the page.
  auto* area = qobject_cast<QScrollArea*>(find(s, "page")->parentWidget()->parentWidget());
  ASSERT_NE(area, nullptr);
  QScrollBar* bar = area->verticalScrollBar();
  // The page must be long enough to leave its top, or a lost scroll position could not be told
  // from a kept one.
  ASSERT_TRUE(until([&] { return bar->maximum() > 100; }, 5000)) << bar->maximum();
  // Short of the end by 40, so a page that merely jumped to its end would be noticed as well.
  bar->setValue(bar->maximum() - 40);
  // Lets the paints of this scroll pass before the recorder is made.
  QCoreApplication::processEvents();
  const int scrolled = bar->value();

  // Declared after root, so it is destroyed first, while the area it watches still exists.
  const PaintedPlaces painted(area);
  const int reloads = s->reloads();
  // The delivery goes through the service, past the screen, which learns of it from the notice
  // that follows.
  host->services().pharmacy->receive(host->session()->actor(), dispensary, std::nullopt, std::nullopt, std::nullopt,
                                     {{drugs.at("Amoxicillin").drugId, "AMX-2", "2030-06-30", 10, 2000}});
  host->refreshSyncState();
  ASSERT_TRUE(until([&] { return s->reloads() > reloads; }));
  // Some 100 milliseconds for late layouts and paints, where a short jump would show.
  for (int i = 0; i < 10; ++i) QTest::qWait(10);
  // 100 and the 10 just received: the new figure proves that the table was redrawn and not left
  // alone.
  EXPECT_EQ(cellText(s->stockTable(), drugs.at("Amoxicillin").drugId, storeTitle(dispensary)), "110");
  // One value, the place where the page was left. An empty record would fail too, so something
  // must have been painted.
  EXPECT_EQ(painted.values, std::vector<int>{scrolled});
  EXPECT_EQ(bar->value(), scrolled);
}


}  // namespace
}  // namespace morvanta
