/*
 * Tests the laboratory screen from the inside out: first the plain rules that choose buttons,
 * tints, labels and candidates, then the screen and its dialogs over a seeded engine, and last the
 * screen as the shell opens it. The engine tests place requests, open the screen or a dialog,
 * click or type, and call settle() so that queued work runs before they look. Results are read
 * both from widgets, found by object names that often end in the request id, and from the engine.
 * Writes made straight on the service send no notice, so a test that needs the screen to follow
 * them reloads it or emits changed() itself.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <set>

#include "bootstrap/app_root.h"
#include "features/shell/engine_shell_model.h"
#include "features/shell/app_shell.h"
#include "features/lab/lab_dialogs.h"
#include "features/lab/lab_rules.h"
#include "shell/status_colours.h"
#include "features/lab/lab_screen.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/print_preview.h"
#include "support/build_paths.h"
#include "support/lab_fixture.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/figure_card.h"

namespace morvanta {
namespace {

// --- The decisions, without the toolkit ---

LabRequestItem itemIn(const std::string& status) {
  // The id is fixed at R1, so expected button names such as "lab.start.R1" can be written out in
  // full.
  LabRequestItem item;
  item.request.requestId = "R1";
  item.request.status = status;
  return item;
}

// Keeps the order of the actions, which is the order the tests compare. The permission key arrives
// as a string_view and is copied into a string, because the set looks up strings.
std::vector<std::string> keysOf(const LabRequestItem& item, const std::set<std::string>& granted) {
  std::vector<std::string> out;
  for (const RowAction& a : labRowActions(item, [&](std::string_view k) { return granted.contains(std::string(k)); })) {
    out.push_back(a.key);
  }
  return out;
}

TEST(LabScreenRules, TheRowActionsByStatusAndPermissions) {
  const std::set<std::string> all = {"laboratory.specimen.collect", "laboratory.result.enter",
                                     "laboratory.result.verify", "laboratory.result.critical_ack"};
  const std::set<std::string> viewOnly;
  const std::set<std::string> scientist = {"laboratory.specimen.collect", "laboratory.result.enter"};
  using Keys = std::vector<std::string>;
  // The permission set is held by pointer, so the sets above must outlive the table.
  struct Case {
    const char* status;
    const std::set<std::string>* granted;
    Keys keys;
  };
  // The same status gives different buttons by right. "resulted" offers verify and re-enter to one
  // who holds all four keys, but just "lab.view.R1" to one who holds none. "in_progress" lacks the
  // start button that "collected" has, and "cancelled" offers nothing even with every key in the
  // set.
  const Case cases[] = {
      {"requested", &all, {"lab.collect.R1", "lab.refer.R1"}},
      {"recollect", &viewOnly, {}},
      {"collected", &all, {"lab.start.R1", "lab.result.R1", "lab.refer.R1", "lab.reject.R1"}},
      {"in_progress", &scientist, {"lab.result.R1", "lab.refer.R1", "lab.reject.R1"}},
      {"resulted", &all, {"lab.verify.R1", "lab.reenter.R1"}},
      {"resulted", &viewOnly, {"lab.view.R1"}},
      {"released", &viewOnly, {"lab.view.R1", "lab.print.R1"}},
      {"released", &all, {"lab.view.R1", "lab.print.R1", "lab.amend.R1"}},
      {"cancelled", &all, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " with " + std::to_string(c.granted->size()) + " keys");
    EXPECT_EQ(keysOf(itemIn(c.status), *c.granted), c.keys);
  }

  // Sent out already: only the result is entered.
  LabRequestItem referred = itemIn("referred");
  // An empty referral is enough: its presence, not its content, takes away the buttons to refer
  // again and to reject.
  referred.referral = LabReferral{};
  EXPECT_EQ(keysOf(referred, all), (Keys{"lab.result.R1"}));

  // Without the right to verify, a result waiting is a primary "View" that
  // opens the verification read-only.
  const std::vector<RowAction> view =
      labRowActions(itemIn("resulted"), [](std::string_view) { return false; });
  ASSERT_EQ(view.size(), 1u);
  // The whole action is compared: it keeps the key "verify", which decides what is opened, while
  // the label and the object name say "View".
  EXPECT_EQ(view.front(), (RowAction{"verify", "View", "lab.view.R1", RowAction::Kind::primary}));

  // A critical release waiting for its acknowledgement, then acknowledged.
  LabRequestItem critical = itemIn("released");
  // Three facts make a row wait for acknowledgement: it is critical, it has been released, and no
  // acknowledgement time is set.
  critical.request.critical = true;
  critical.request.releasedAt = "2026-03-04T10:00:00.000Z";
  const std::vector<RowAction> waiting = labRowActions(critical, [&](std::string_view k) {
    return all.contains(std::string(k));
  });
  // The acknowledgement comes before the other actions, so the urgent step is the first button of
  // the row.
  EXPECT_EQ(waiting.front(), (RowAction{"ack", "Acknowledge", "lab.ack.R1", RowAction::Kind::danger}));
  // With the time set, the row offers what an ordinary released request offers.
  critical.request.criticalAckAt = "2026-03-04T10:05:00.000Z";
  EXPECT_EQ(keysOf(critical, all), (Keys{"lab.view.R1", "lab.print.R1", "lab.amend.R1"}));
}

TEST(LabScreenRules, CountsTintsAndFigureColours) {
  // "critical" is missing from the map on purpose: a missing count is shown as 0, and the last
  // argument decides whether a number is shown at all.
  const std::map<std::string, std::int64_t> counts = {{"to_collect", 3}};
  EXPECT_EQ(tabLabel("To collect", counts, "to_collect", true), "To collect (3)");
  EXPECT_EQ(tabLabel("Critical", counts, "critical", true), "Critical (0)");
  EXPECT_EQ(tabLabel("All", counts, "all", false), "All");
  // A count of zero is green whatever colour is passed; from one upwards the passed colour is
  // used.
  EXPECT_EQ(warningColour(0, status::amber), status::green);
  EXPECT_EQ(warningColour(1, status::red), status::red);
  // The first flag wins over the second, so a row that is both is red, not amber.
  EXPECT_EQ(rowTint(true, true), status::red);
  EXPECT_EQ(rowTint(false, true), status::amber);
  EXPECT_EQ(rowTint(false, false), std::nullopt);
  // Red at 5% over the card's white.
  EXPECT_EQ(overWhite(status::red, 0.05), 0xFFFEF6F6u);
  ASSERT_EQ(labTabs().size(), 6u);
  EXPECT_EQ(labTabInfo(LabTab::inLab).filter, "in_lab");
  EXPECT_EQ(labTabOf("released"), LabTab::released);
}

TEST(LabScreenRules, WhatTheCollectionListsAndWhenPaymentStopsIt) {
  // Payment defaults to paid, so a case names a state only where payment matters.
  auto waiting = [](const char* id, const char* patient, PaymentState paid = PaymentState::paid) {
    LabRequestItem i = itemIn("requested");
    i.request.requestId = id;
    i.request.patientId = patient;
    i.paymentState = paid;
    return i;
  };
  const std::vector<LabRequestItem> list = {waiting("A", "P1"), waiting("B", "P2"), waiting("C", "P1")};
  auto idsOf = [](const std::vector<LabRequestItem>& items) {
    std::vector<std::string> out;
    for (const LabRequestItem& i : items) out.push_back(i.request.requestId);
    return out;
  };
  // C is pressed but A stays first: the list's own order is kept, and B is dropped because it
  // belongs to another patient.
  EXPECT_EQ(idsOf(collectCandidates(list[2], list)), (std::vector<std::string>{"A", "C"}));
  // Pressed where the list lacks it (cut at its limit): listed, first.
  EXPECT_EQ(idsOf(collectCandidates(waiting("Z", "P1"), list)), (std::vector<std::string>{"Z", "A", "C"}));

  // Every state is paired with whether it holds up the collection. A test without a price stops it
  // just as an unpaid or part-paid one does, while one billed afterwards goes ahead.
  const std::vector<std::pair<PaymentState, bool>> states = {
      {PaymentState::paid, false},     {PaymentState::covered, false}, {PaymentState::free, false},
      {PaymentState::payAfter, false}, {PaymentState::notPriced, true}, {PaymentState::partPaid, true},
      {PaymentState::unpaid, true}};
  for (const auto& [state, stops] : states) {
    SCOPED_TRACE(paymentStateLabel(state));
    EXPECT_EQ(awaitsPayment(state), stops);
  }
  const std::vector<LabRequestItem> mixed = {waiting("A", "P1"), waiting("C", "P1", PaymentState::unpaid)};
  // Only the chosen ids count. The unpaid C stops the collection when it is ticked and does not
  // matter when it is left out.
  EXPECT_TRUE(anyAwaitsPayment(mixed, {"A", "C"}));
  EXPECT_FALSE(anyAwaitsPayment(mixed, {"A"}));

  LabRequestItem urine = waiting("U", "P1");
  // Without a catalogue entry the specimen falls back to blood; once the entry names one, that is
  // used.
  EXPECT_EQ(startingSpecimen(urine), "blood");
  urine.test = CatalogLabTest{};
  urine.test->specimen = "urine";
  urine.test->container = "Universal";
  urine.request.urgency = "urgent";
  urine.request.notes = "Midstream";
  EXPECT_EQ(startingSpecimen(urine), "urine");
  // The line is put together as urgency, container and notes, in that order, with a dot between
  // them.
  EXPECT_EQ(collectTestLine(urine), "Urgent · Universal · Midstream");
  // A kind the catalogue names outside the twelve comes last, as it is.
  const auto choices = specimenChoices("bone marrow");
  ASSERT_EQ(choices.size(), 13u);
  EXPECT_EQ(choices[8], (std::pair<std::string, std::string>{"fluid", "Body fluid"}));
  EXPECT_EQ(choices.back(), (std::pair<std::string, std::string>{"bone marrow", "bone marrow"}));
  // "csf" is already one of the twelve, so it is not added a second time.
  EXPECT_EQ(specimenChoices("csf").size(), 12u);
}

// --- The screen over a seeded engine ---

class LabScreenTest : public test::LabUiTest {
 protected:
  // The base comes first because the host must exist, and startLab() must have run before a test
  // uses the laboratory model or the session.
  void SetUp() override {
    test::LabUiTest::SetUp();
    startLab();
    printing = std::make_unique<EnginePrintingModel>(*host, loop_, [] { return std::vector<std::string>{}; });
  }
  // The order matters. Open dialogs are closed and their pending events run while the screen still
  // exists, the screen goes before the printing model whose address it was given, and both go
  // before the base takes down the host.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    labScreen.reset();
    printing.reset();
    test::LabUiTest::TearDown();
  }

  // Shows the screen with the theme applied and lets the first load finish, so a test can look at
  // rows and sizes at once. The reference stays good until TearDown().
  LabScreen& open(LabTab tab = LabTab::toCollect, int width = 1280) {
    shellModel = std::make_unique<EngineShellModel>(*host);
    labScreen = std::make_unique<LabScreen>(*shellModel, *lab, [this](const std::string& id) { opened = id; }, tab,
                                            printing.get());
    applyTheme(labScreen.get());
    showAt(*labScreen, width, 900);
    settle();
    return *labScreen;
  }

  // Ordered with the urgency, on the fixture's visit unless another is named.
  std::string orderedAs(const std::string& urgency, const std::string& visit = {}) {
    // Orders through the clinical service as the member now signed in. The id of the new request
    // is the aggregate id of the first event.
    OrderRequest order;
    order.kind = "lab";
    order.urgency = urgency;
    order.serviceId = serviceId;
    return host->services()
        .clinical->raiseOrder(visit.empty() ? visitId : visit, host->session()->actor(), order)
        .events.front()
        .aggregateId();
  }
  // Despite the name it takes several ids, which then share one specimen and one accession number.
  // It needs a signed-in member.
  CollectedSpecimen collectOne(const std::vector<std::string>& ids) {
    return host->services().lab->collect(ids, host->session()->actor(), std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt);
  }

  // Null when the request is not listed on the current tab.
  QWidget* rowOf(const std::string& id) { return labScreen->findChild<QWidget*>(qs("lab.row." + id)); }
  // Gives nullopt both for a row without a tint and for a missing row, so a test that expects
  // nullopt should also know that the row is there.
  std::optional<Argb> tintOf(const std::string& id) {
    QWidget* row = rowOf(id);
    if (!row) return std::nullopt;
    const QVariant tint = row->property("tint");
    return tint.isValid() ? std::optional<Argb>(static_cast<Argb>(tint.toULongLong())) : std::nullopt;
  }
  // A missing card gives 0, which is fully transparent and matches none of the opaque status
  // colours.
  Argb figureColour(const char* name) {
    auto* figure = labScreen->findChild<FigureCard*>(qs(std::string("lab.figure.") + name));
    return figure ? static_cast<Argb>(figure->property("colour").toULongLong()) : 0;
  }
  QString figureValue(const char* name) {
    auto* figure = labScreen->findChild<FigureCard*>(qs(std::string("lab.figure.") + name));
    return figure ? figure->findChild<QLabel*>("figure.value")->text() : QString("<none>");
  }
  // Finds the visible dialog of a type below the screen, or null. Settling first lets a dialog
  // that opens from a queued event appear, and the visibility check passes over closed dialogs
  // that are not yet deleted.
  template <class D>
  D* dialogOpen() {
    settle();
    for (D* d : labScreen->findChildren<D*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  // Saves the screen at a wide and a narrower size. The screen is left at 1000 wide, and later
  // steps of the test run at that width.
  void shoot(const QString& name) {
    for (const int width : {1280, 1000}) {
      labScreen->resize(width, 900);
      settle();
      saveScreenshot(*labScreen, name + "-" + QString::number(width));
    }
  }

  // Declared before the screen, so even plain member destruction, which runs in reverse, removes
  // the screen first.
  std::unique_ptr<EnginePrintingModel> printing;
  std::unique_ptr<LabScreen> labScreen;
  // The patient id last handed to the screen's open callback; empty until a name is clicked.
  std::optional<std::string> opened;
};

TEST_F(LabScreenTest, WithoutThePermissionOnlyTheRefusalShowsAndTheReloadsGoOn) {
  // The member is changed before the screen is built, so it opens with the nurse's rights from the
  // start.
  signIn(*host, 2);  // the nurse: no laboratory key
  LabScreen& s = open();
  auto* refused = s.findChild<QWidget*>("lab.refused");
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->isVisible());
  bool saysIt = false;
  // The sentence may sit in whichever label of the panel, so all of them are searched.
  for (QLabel* l : refused->findChildren<QLabel*>()) saysIt = saysIt || l->text() == "You cannot open the Laboratory module.";
  EXPECT_TRUE(saysIt);
  for (const char* key : {"lab.tabs", "lab.scan", "lab.refresh", "lab.figure.toCollect", "lab.list"}) {
    EXPECT_FALSE(shown(&s, key)) << key;
  }
  EXPECT_TRUE(s.timer()->isActive());
  // The refusal hides the content but not the machinery: a notice must still lead to a reload,
  // just as the timer keeps running.
  const int before = s.reloads();
  emit lab->changed();
  settle();
  EXPECT_GT(s.reloads(), before);
  saveScreenshot(s, "lab-screen-refused");
}

TEST_F(LabScreenTest, TintsPillsAndFiguresFollowTheRequests) {
  LabScreen& s = open();
  EXPECT_EQ(text(&s, "lab.empty"),
            "Nothing waiting. A test appears here as soon as the doctor orders it and the machines sync.");
  EXPECT_EQ(figureColour("toVerify"), status::green);
  EXPECT_EQ(figureColour("critical"), status::green);
  EXPECT_EQ(figureValue("toCollect"), "0");

  // Three urgent requests end in three tints: one still to collect is amber, one already collected
  // has none, and one with a critical release is red.
  const std::string waiting = orderedAs("urgent");
  const std::string taken = orderedAs("urgent");
  collectOne({taken});
  const std::string critical = orderedAs("urgent");
  collectOne({critical});
  LabService& service = *host->services().lab;
  // 7.1 is high enough to count as critical, whereas the 4.2 of the request to verify is not.
  service.enterResult(critical, host->session()->actor(), {}, std::nullopt, "analyser", std::nullopt, {{"K", "7.1"}});
  service.verifyAndRelease(critical, host->session()->actor());
  const std::string toVerify = resulted("4.2");
  s.reload();  // the service's own writes tell no one

  EXPECT_EQ(figureValue("toCollect"), "1");
  EXPECT_EQ(figureColour("toVerify"), status::amber);
  EXPECT_EQ(figureColour("critical"), status::red);
  EXPECT_EQ(s.findChild<SegmentedControl*>("lab.tabs")->button("critical")->text(), "Critical (1)");
  EXPECT_EQ(tintOf(waiting), status::amber);

  // The requests are at four different stages, so just the tab for all of them shows them
  // together.
  s.go(LabTab::all);
  settle();
  ASSERT_EQ(s.shown().size(), 4u);
  EXPECT_EQ(tintOf(critical), status::red);
  EXPECT_EQ(tintOf(taken), std::nullopt);
  EXPECT_NE(rowOf(critical)->findChild<QWidget*>("worklist.critical"), nullptr);
  EXPECT_EQ(rowOf(taken)->findChild<QWidget*>("worklist.critical"), nullptr);
  EXPECT_TRUE(shown(rowOf(critical), qs("lab.ack." + critical).toUtf8().constData()));
  EXPECT_TRUE(shown(rowOf(toVerify), qs("lab.verify." + toVerify).toUtf8().constData()));
  // The accession number on the row must be the one the engine stored for the specimen.
  auto* accession = rowOf(taken)->findChild<QLabel*>(qs("lab.accession." + taken));
  ASSERT_NE(accession, nullptr);
  EXPECT_EQ(accession->text().toStdString(), item(taken).specimen->accessionNumber);

  // The patient's name opens their profile.
  auto* name = rowOf(taken)->findChild<QLabel*>(qs("lab.patient." + taken));
  ASSERT_NE(name, nullptr);
  QTest::mouseClick(name, Qt::LeftButton);
  EXPECT_EQ(opened, patientId);

  // Each tab, as a person sees it.
  for (const LabTabInfo& t : labTabs()) {
    s.go(t.tab);
    settle();
    shoot(qs("lab-screen-" + t.filter));
  }
  s.go(LabTab::inLab);
  settle();
  // The collected request alone is in the laboratory; the one with an entered result has moved on
  // to verification.
  EXPECT_EQ(s.shown().size(), 1u);
  s.go(LabTab::released);
  settle();
  EXPECT_EQ(s.shown().size(), 1u);
}

TEST_F(LabScreenTest, ScanningOpensTheOneWorkableTestListsSeveralAndSaysWhenNoneIsHere) {
  // One test has a specimen of its own, while the next two share a specimen, so scanning their
  // number cannot point to a single test.
  const std::string one = ordered();
  const CollectedSpecimen single = collectOne({one});
  const std::string a = ordered();
  const std::string b = ordered();
  const CollectedSpecimen shared = collectOne({a, b});
  LabScreen& s = open();

  // The message quotes the number without its spaces, but the field keeps the text as typed so
  // that it can be corrected. The tab does not change.
  type(&s, "lab.scan", "  NOPE-1  ", true);
  settle();
  EXPECT_EQ(s.scanError(), "No specimen NOPE-1 on this machine. Check the label, or sync and try again.");
  EXPECT_EQ(s.scanField()->text(), "  NOPE-1  ");
  EXPECT_TRUE(shown(&s, "lab.scan.error"));
  EXPECT_EQ(s.currentTab(), LabTab::toCollect);

  // Success clears the field and the earlier error, and moves to "All" narrowed to the two tests
  // of that specimen. With two to choose from, no result dialog opens.
  type(&s, "lab.scan", qs(" " + shared.accessionNumber + " "), true);
  settle();
  EXPECT_EQ(s.scanError(), std::nullopt);
  EXPECT_FALSE(shown(&s, "lab.scan.error"));
  EXPECT_EQ(s.scanField()->text(), "");
  EXPECT_EQ(s.currentTab(), LabTab::all);
  ASSERT_EQ(s.shown().size(), 2u);
  EXPECT_NE(rowOf(a), nullptr);
  EXPECT_NE(rowOf(b), nullptr);
  EXPECT_EQ(rowOf(one), nullptr);
  EXPECT_EQ(dialogOpen<ResultDialog>(), nullptr);

  type(&s, "lab.scan", qs(single.accessionNumber), true);
  // The guarded pointer becomes null if confirming deletes the dialog, so the check further down
  // accepts either a deleted or a hidden one.
  QPointer<ResultDialog> entry = dialogOpen<ResultDialog>();
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->findChild<QLabel*>("lab.heading")->text().indexOf(qs(single.accessionNumber)), -1);
  // The input is found by the component's name, Potassium, whereas the values sent to the service
  // are keyed by "K".
  entry->findChild<QLineEdit*>("result.value.Potassium")->setText("4.0");
  click(entry, "result.confirm");
  settle();
  EXPECT_TRUE(!entry || !entry->isVisible());
  EXPECT_EQ(item(one).request.status, "resulted");
  // The next reload shows the whole of "All" again.
  EXPECT_EQ(s.shown().size(), 3u);
}

TEST_F(LabScreenTest, CollectingTwoTestsOfOnePatientThenTheLabel) {
  const std::string first = ordered();
  const std::string second = ordered();
  const std::string otherVisit = openVisit(registered(*host, "Bello", "Sade"));
  const std::string someoneElse = ordered(otherVisit);
  LabScreen& s = open();
  // The screen itself lists both patients, so it is the dialog that leaves the other one out.
  ASSERT_EQ(s.toCollect().size(), 3u);
  click(rowOf(first), qs("lab.collect." + first).toUtf8().constData());
  QPointer<CollectDialog> d = dialogOpen<CollectDialog>();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->same().size(), 2u);  // the other patient's test is not offered
  // Just the pressed test is ticked at first; the patient's second test is offered but must be
  // chosen.
  EXPECT_EQ(d->chosen(), (std::vector<std::string>{first}));
  EXPECT_EQ(d->findChild<QComboBox*>("collect.specimen")->currentText(), "Serum");
  EXPECT_FALSE(shown(d, "collect.unpaid"));  // billed after the test
  d->findChild<QCheckBox*>(qs("collect.test." + second))->setChecked(true);
  EXPECT_EQ(d->chosen(), (std::vector<std::string>{first, second}));
  d->findChild<QCheckBox*>(qs("collect.test." + first))->setChecked(false);
  d->findChild<QCheckBox*>(qs("collect.test." + second))->setChecked(false);
  // With nothing ticked there is nothing to collect, so the button is disabled rather than left to
  // fail.
  EXPECT_FALSE(d->findChild<QPushButton*>("collect.confirm")->isEnabled());
  d->findChild<QCheckBox*>(qs("collect.test." + first))->setChecked(true);
  d->findChild<QCheckBox*>(qs("collect.test." + second))->setChecked(true);
  saveScreenshot(*d, "lab-collect-dialog");
  click(d, "collect.confirm");
  settle();
  EXPECT_TRUE(!d || !d->isVisible());

  const LabRequestItem done = item(first);
  ASSERT_TRUE(done.specimen);
  // Both requests point to the same specimen: one tube was taken for the two tests.
  EXPECT_EQ(item(second).request.specimenId, done.request.specimenId);
  EXPECT_EQ(item(someoneElse).request.status, "requested");
  EXPECT_EQ(s.toCollect().size(), 1u);  // reloaded before the label
  PrintPreviewDialog* preview = dialogOpen<PrintPreviewDialog>();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(text(preview, "print.subtitle"),
            "Stick the label on the tube before it leaves the patient; scanning it selects the specimen at result "
            "entry.");
  // The preview prepares its pages after it opens, so the test waits until it is no longer busy
  // before it asks for them.
  ASSERT_TRUE(until([&] { return !preview->busy(); }));
  EXPECT_TRUE(preview->prepared().has_value());
}

TEST_F(LabScreenTest, PastTheListsLimitThePressedTestIsListedAndTicked) {
  std::vector<std::string> ids;
  // One more than the 300 that the list returns, all on the same visit and so for the same
  // patient.
  for (int i = 0; i < 301; ++i) ids.push_back(ordered());
  LabScreen& s = open(LabTab::all);
  ASSERT_EQ(s.toCollect().size(), 300u);
  // The list is newest first or oldest first; the one it left out is pressed.
  std::set<std::string> listed;
  for (const LabRequestItem& i : s.toCollect()) listed.insert(i.request.requestId);
  std::string missing;
  for (const std::string& id : ids) {
    if (!listed.contains(id)) missing = id;
  }
  ASSERT_FALSE(missing.empty());
  // The pressed request has no row on the screen, so the dialog is opened directly with the cut
  // list and no callback.
  CollectDialog* d = showCollectDialog(s.window(), item(missing), false, *lab, s.toCollect(), {});
  settle();
  // The 300 listed requests plus the pressed one, which is put in front and not left out.
  ASSERT_EQ(d->same().size(), 301u);
  EXPECT_EQ(d->same().front().request.requestId, missing);
  auto* tick = d->findChild<QCheckBox*>(qs("collect.test." + missing));
  ASSERT_NE(tick, nullptr);
  EXPECT_TRUE(tick->isChecked());
}

TEST_F(LabScreenTest, UnpaidTestsStopTheCollectionOrTakeAReasonSentOnlyWhileNeeded) {
  // Sends the fixture's own service again under the same id, now to be paid before it is done. It
  // must be received before the order, so that the new request is unpaid.
  cloud_->authorEvent("catalog.service_upserted", "service", serviceId,
                      {{"service_id", serviceId}, {"code", "LAB-T-K"}, {"name", "Potassium"}, {"department", "lab"},
                       {"module", "lab"}, {"pay_before_service", true}, {"active", true}});
  receiveDemoFacility(*host);
  const std::string unpaid = ordered();
  ASSERT_EQ(item(unpaid).paymentState, PaymentState::unpaid);
  QWidget parent;
  applyTheme(&parent);
  parent.resize(1000, 900);
  parent.show();

  std::vector<LabRequestItem> waiting = lab->worklist("to_collect");
  // The third argument says whether the member may override payment. With false the dialog
  // explains why and offers no way on.
  CollectDialog* cannot = showCollectDialog(&parent, item(unpaid), false, *lab, waiting, {});
  settle();
  EXPECT_TRUE(shown(cannot, "collect.unpaid"));
  EXPECT_TRUE(shown(cannot, "collect.cannotOverride"));
  EXPECT_FALSE(cannot->findChild<QPushButton*>("collect.confirm")->isEnabled());
  cannot->reject();

  // Stays empty until the dialog reports a collected specimen, which shows that the first, refused
  // attempt did not count as an answer.
  std::optional<CollectedSpecimen> answer;
  CollectDialog* d = showCollectDialog(&parent, item(unpaid), true, *lab, waiting,
                                       [&](const std::optional<CollectedSpecimen>& c) { answer = c; });
  settle();
  // Confirming without a reason leaves the dialog open and puts the sentence under the reason
  // field, so nothing already chosen is lost.
  click(d, "collect.confirm");
  settle();
  EXPECT_TRUE(d->isVisible());
  auto* under = d->findChild<QLabel*>("collect.overrideReason.error");
  ASSERT_NE(under, nullptr);
  EXPECT_TRUE(under->isVisible());
  EXPECT_FALSE(under->text().isEmpty());
  saveScreenshot(*d, "lab-collect-unpaid");
  d->findChild<QLineEdit*>("collect.overrideReason")->setText("Emergency: the doctor is waiting");
  click(d, "collect.confirm");
  settle();
  ASSERT_TRUE(answer);
  const LabRequestItem done = item(unpaid);
  ASSERT_TRUE(done.specimen);
  // The reason is stored with the specimen, so it can be read back later from the request.
  EXPECT_EQ(done.specimen->paymentOverrideReason, "Emergency: the doctor is waiting");
}

TEST_F(LabScreenTest, RejectingForAnotherReasonNeedsANoteUnderTheNote) {
  const std::string id = ordered();
  collectOne({id});
  QWidget parent;
  applyTheme(&parent);
  parent.resize(1000, 900);
  parent.show();
  std::optional<bool> answer;
  RejectDialog* d = showRejectDialog(&parent, item(id), *lab, [&](bool ok) { answer = ok; });
  settle();
  auto* why = d->findChild<QComboBox*>("reject.reason");
  EXPECT_EQ(why->currentText(), "Haemolysed");
  EXPECT_EQ(d->findChild<QLabel*>("reject.noteLabel")->text(), "Note (optional)");
  // "Other" is the last entry. Setting the index in code does not emit activated(), which Qt sends
  // for a choice by the user, so the signal is emitted by hand.
  why->setCurrentIndex(why->count() - 1);
  emit why->activated(why->count() - 1);
  EXPECT_EQ(d->reason(), "other");
  EXPECT_EQ(d->findChild<QLabel*>("reject.noteLabel")->text(), "What is wrong (required)");
  click(d, "reject.confirm");
  settle();
  EXPECT_TRUE(d->isVisible());
  auto* under = d->findChild<QLabel*>("reject.note.error");
  ASSERT_NE(under, nullptr);
  EXPECT_TRUE(under->isVisible());
  EXPECT_FALSE(under->text().isEmpty());
  // After a refusal the button must be usable again, or the note could not be sent once it is
  // written.
  EXPECT_TRUE(d->findChild<QPushButton*>("reject.confirm")->isEnabled());
  saveScreenshot(*d, "lab-reject-dialog");
  d->findChild<QPlainTextEdit*>("reject.note")->setPlainText("Label torn off");
  click(d, "reject.confirm");
  settle();
  EXPECT_EQ(answer, true);
  // A rejected specimen does not end the request: it goes back to wait for a new collection.
  EXPECT_EQ(item(id).request.status, "recollect");
}

TEST_F(LabScreenTest, TheHistoryListsEarlierResultsNewestFirst) {
  // Builds three versions: 4.1 is replaced by 4.3 before release, 4.3 is released, and the
  // amendment to 4.5 takes its place.
  const std::string id = resulted("4.1");
  LabService& service = *host->services().lab;
  const Actor me = host->session()->actor();
  service.enterResult(id, me, {}, std::nullopt, "analyser", std::nullopt, {{"K", "4.3"}});
  service.verifyAndRelease(id, me);
  service.amend(id, me, {}, std::nullopt, "Wrong sample tube read", {{"K", "4.5"}});
  ASSERT_EQ(service.historyOf(id).size(), 3u);
  LabScreen& s = open(LabTab::released);
  ASSERT_EQ(s.shown().size(), 1u);
  click(rowOf(id), qs("lab.view." + id).toUtf8().constData());
  QWidget* history = nullptr;
  settle();
  // The dialog has no type of its own to search by here, so it is found by object name and must be
  // visible.
  for (QWidget* w : s.findChildren<QWidget*>("history.dialog")) {
    if (w->isVisible()) history = w;
  }
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(text(history, "history.heading"), "Earlier results of this test");
  const QList<QLabel*> lines = history->findChildren<QLabel*>("history.line");
  // Three versions give two lines, because the current 4.5 is not an earlier result. The first
  // line is 4.3 and the second 4.1.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_FALSE(lines[0]->text().endsWith(" · not released"));  // released, then corrected
  EXPECT_TRUE(lines[1]->text().endsWith(" · not released"));   // replaced before release
  EXPECT_TRUE(lines[1]->text().contains(" by " + qs(host->session()->displayName())));
  saveScreenshot(*history, "lab-history-dialog");
}

TEST_F(LabScreenTest, StartingWorkSaysSoAndNoticesComeAsOneReload) {
  const std::string id = ordered();
  collectOne({id});
  LabScreen& s = open(LabTab::inLab);
  ASSERT_EQ(s.shown().size(), 1u);
  click(rowOf(id), qs("lab.start." + id).toUtf8().constData());
  settle();
  EXPECT_EQ(item(id).request.status, "in_progress");
  Snackbar* notice = Snackbar::current(&s);
  ASSERT_NE(notice, nullptr);
  // The notice names the test, not the request id.
  EXPECT_EQ(notice->text(), "Potassium is in progress.");
  EXPECT_EQ(rowOf(id)->findChild<QPushButton*>(qs("lab.start." + id)), nullptr);

  // Read after settling, so the reload caused by starting the work is not counted with the five
  // notices.
  const int before = s.reloads();
  for (int i = 0; i < 5; ++i) emit lab->changed();
  settle();
  EXPECT_EQ(s.reloads(), before + 1);
}

// What a row says, as a person reads it: its labels and buttons in order.
QStringList wordsOf(QWidget* row) {
  QStringList out;
  // A missing row gives an empty list, which then differs from the words of a row that exists.
  if (!row) return out;
  for (QWidget* w : row->findChildren<QWidget*>()) {
    // isHidden() asks about the widget's own state. isVisible() would also depend on the parents,
    // and columns that gave way are skipped either way.
    if (w->isHidden()) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
    // The object name is added, so two buttons with the same text still differ and a wrong action
    // behind a right label is noticed.
    if (auto* b = qobject_cast<QPushButton*>(w)) out << b->objectName() + ":" + b->text();
  }
  return out;
}

TEST_F(LabScreenTest, AChangeToOneRequestBuildsThatRowAloneAndShowsWhatAFreshScreenShows) {
  const std::string a = orderedAs("routine");
  const std::string b = orderedAs("urgent");
  const std::string c = orderedAs("routine");
  collectOne({c});
  // Narrow, so that columns give way and a rebuilt row must give them too.
  LabScreen& s = open(LabTab::all, 640);
  ASSERT_EQ(s.shown().size(), 3u);
  auto* table = s.findChild<TableFrame*>();
  ASSERT_NE(table, nullptr);
  // Which columns gave way at this width is taken from the table, not fixed in the test; there
  // must be at least one or the later check proves nothing.
  const std::vector<int> givenWay = table->hiddenColumns();
  ASSERT_FALSE(givenWay.empty());
  // Guarded pointers turn null when a row is deleted. A new row at a reused address therefore
  // cannot pass for the old one.
  const QPointer<QWidget> rowA = rowOf(a), rowB = rowOf(b), rowC = rowOf(c);
  const QPointer<QWidget> header = s.findChild<QWidget*>("tableHeader");
  const QPointer<QWidget> banner = s.findChild<QWidget*>("lab.staleness");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(figureValue("toCollect"), "2");

  // One request changes on the service and one notice is sent, so the reload finds a single row
  // that differs from what is shown.
  collectOne({a});
  emit lab->changed();
  settle();
  EXPECT_EQ(s.findChild<TableFrame*>(), table);
  EXPECT_EQ(s.findChild<QWidget*>("tableHeader"), header.data());
  // The banner reads as it did: it stays.
  EXPECT_EQ(s.findChild<QWidget*>("lab.staleness"), banner.data());
  EXPECT_EQ(rowOf(b), rowB.data());
  EXPECT_EQ(rowOf(c), rowC.data());
  QWidget* fresh = rowOf(a);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, rowA.data());
  EXPECT_TRUE(fresh->isVisible());
  EXPECT_NE(fresh->findChild<QLabel*>(qs("lab.accession." + a)), nullptr);
  EXPECT_TRUE(shown(fresh, qs("lab.start." + a).toUtf8().constData()));
  // Cells carry their column number. In the rebuilt row a cell must be hidden exactly when its
  // column gave way before the change, or the row would no longer line up with the header.
  for (QWidget* w : fresh->findChildren<QWidget*>()) {
    const QVariant column = w->property("tableColumn");
    if (!column.isValid()) continue;
    const bool gone = std::find(givenWay.begin(), givenWay.end(), column.toInt()) != givenWay.end();
    EXPECT_EQ(w->isHidden(), gone) << column.toInt();
  }
  // The counts moved: the figures and tabs follow.
  EXPECT_EQ(figureValue("toCollect"), "1");
  EXPECT_EQ(s.findChild<SegmentedControl*>("lab.tabs")->button("to_collect")->text(), "To collect (1)");
  saveScreenshot(s, "lab-screen-one-row-changed-640");

  // What the kept and rebuilt rows say is what a screen built whole says.
  auto rowsOf = [&](LabScreen& screen) {
    // Pairs each id with its words in the order shown, so a row in the wrong place fails the
    // comparison as well as a wrong text.
    std::vector<std::pair<std::string, QStringList>> out;
    for (const LabRequestItem& i : screen.shown()) {
      out.emplace_back(i.request.requestId,
                       wordsOf(screen.findChild<QWidget*>(qs("lab.row." + i.request.requestId))));
    }
    return out;
  };
  const auto kept = rowsOf(s);
  // The second screen uses the same models, tab and size, so differences can come only from how
  // the rows were built.
  auto whole = std::make_unique<LabScreen>(*shellModel, *lab, [](const std::string&) {}, LabTab::all, printing.get());
  applyTheme(whole.get());
  showAt(*whole, 640, 900);
  settle();
  EXPECT_EQ(kept, rowsOf(*whole));
  // The rebuilt row is styled as a row built with the whole table: pixel for pixel.
  QWidget* built = whole->findChild<QWidget*>(qs("lab.row." + a));
  ASSERT_NE(built, nullptr);
  // The size is compared first because images of unequal size can never match, and this failure is
  // easier to read.
  EXPECT_EQ(fresh->size(), built->size());
  EXPECT_EQ(fresh->grab().toImage(), built->grab().toImage());
  // The comparison screen is removed before the next changes, which concern the first screen
  // alone.
  whole.reset();

  // A request that leaves the tab takes its row with it, the others stay;
  // the last one leaves the empty text.
  const std::string d = orderedAs("routine");
  s.go(LabTab::toCollect);
  settle();
  ASSERT_EQ(s.shown().size(), 2u);
  const QPointer<QWidget> rowD = rowOf(d);
  collectOne({b});
  emit lab->changed();
  settle();
  // The row of b goes, while that of d must be the very same widget as before.
  EXPECT_EQ(rowOf(b), nullptr);
  EXPECT_EQ(rowOf(d), rowD.data());
  collectOne({d});
  emit lab->changed();
  settle();
  EXPECT_EQ(rowOf(d), nullptr);
  EXPECT_EQ(text(&s, "lab.empty"), qs(labEmptyText(LabTab::toCollect)));
}

TEST_F(LabScreenTest, TheShellOpensThePendingTabOnceThenToCollect) {
  // Ordered while the doctor is still signed in, before the scientist takes over the session.
  ordered();
  signIn(*host, 5);  // the demo's laboratory scientist
  AppRoot root(*host, loop_);
  root.resize(1280, 900);
  root.show();
  // The shell is built some time after the root is shown, so the test waits for it before using
  // it.
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; }));
  AppShell* shell = root.shell();
  // Drilling names a tab for the page that is about to open.
  shell->drill("lab.critical");
  auto* critical = dynamic_cast<LabScreen*>(shell->page());
  ASSERT_NE(critical, nullptr);
  EXPECT_EQ(critical->currentTab(), LabTab::critical);
  // Leaving and coming back builds on no remembered tab: the drill applied once, so the plain
  // opening starts at "To collect".
  shell->open(ModuleId::dashboard);
  shell->open(ModuleId::laboratory);
  auto* plain = dynamic_cast<LabScreen*>(shell->page());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->currentTab(), LabTab::toCollect);
  // The page loads after it opens, so its rows are counted once loading has ended.
  ASSERT_TRUE(until([&] { return !plain->loading(); }));
  EXPECT_EQ(plain->shown().size(), 1u);
  // The laboratory scientist verifies under her council number.
  EXPECT_EQ(host->services().lab->verifier(host->session()->actor()), "MLSCN/0117");
}

}  // namespace
}  // namespace morvanta
