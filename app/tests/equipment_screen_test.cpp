/*
 * Tests the equipment feature at two levels: the plain functions that read typed numbers, pick a
 * fridge's range and choose buttons and pills, then the model, screen and dialogs over a real
 * engine. A fixture test opens a host as one demo member, authors catalogue events on the cloud
 * side, receives them, and then works the widgets by object name. Results are read from the drawn
 * text, from the lists the screen holds and from the local events table. The screen draws what its
 * last load read, so a test that writes straight through the model reloads the screen before
 * looking at it.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "clock/clock.h"
#include "core/format.h"
#include "features/equipment/engine_equipment_model.h"
#include "features/equipment/equipment_dialogs.h"
#include "features/equipment/equipment_rules.h"
#include "features/equipment/equipment_screen.h"
#include "features/reception/reception_rules.h"
#include "features/shell/engine_shell_model.h"
#include "host/engine_services.h"
#include "shell/status_colours.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "theming/theme.h"
#include "visits/local_day.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

TEST(EquipmentRules, CostsAndTemperaturesReadFromTheirDigits) {
  // The same text goes through both readers, which disagree about the comma. "+4,5" is 4.5
  // degrees, so 45 tenths, but 45 naira, so 4500 kobo. Rounding differs by scale as well: "1.005"
  // is 10.05 tenths and gives 10, yet 100.5 kobo and gives 101.
  const struct {
    const char* typed;
    // An empty optional means that the text is not a number, which differs from a reading of zero.
    // "1,500.50" has none as a temperature, because its comma turns into a second decimal point.
    std::optional<std::int64_t> tenths;
    std::optional<std::int64_t> kobo;
  } cases[] = {
      {"+4,5", 45, 4500},  // "," is the decimal point of a temperature, dropped from a cost
      {"4.45", 45, 445},
      {"-1.5", -15, -150},
      {"1,500.50", std::nullopt, 150050},  // and a thousands separator of a cost
      {"1.005", 10, 101},
      {"-5", -50, -500},
      {" 2.0 ", 20, 200},
      {"", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"NaN", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"1.2.3", std::nullopt, std::nullopt},
      {"4-5", std::nullopt, std::nullopt},
      {"1234567890123456789012345678901234567890", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(temperatureTenths(c.typed), c.tenths) << c.typed;
    EXPECT_EQ(costKobo(c.typed), c.kobo) << c.typed;
  }
  // Halves go away from zero on both sides.
  EXPECT_EQ(temperatureTenths("-4.45"), -45);
  // -44.4 tenths is nearer to -44 and stays there, while the -44.5 above moves out to -45: the
  // rounding is to the nearest tenth, not always outwards.
  EXPECT_EQ(temperatureTenths("-4.44"), -44);
  // This is -0.5 kobo, an exact half, so it becomes -1 and not 0.
  EXPECT_EQ(costKobo("-0.005"), -1);
  // The triage readings are the same reader's and read as they did.
  EXPECT_EQ(tenthsReading("36.55"), 366);
  // temperatureTenths() takes "4,5" but this reader refuses "7,4", so accepting a comma belongs to
  // the temperature field and must not move into the shared reader.
  EXPECT_EQ(tenthsReading("7,4"), std::nullopt);
}

TEST(EquipmentRules, TheRangeTheLineAndItsButtons) {
  EquipmentItem fridge;
  fridge.minTenthsC = 30;
  const FridgeRange loose = fridgeRange(fridge);  // one limit alone: the usual range
  // The minimum of 30 is set but not used: limits count as a pair, and with one of them missing
  // both ends fall back to 20 and 80 tenths, +2.0 to +8.0 °C.
  EXPECT_EQ(loose.low, 20);
  EXPECT_EQ(loose.high, 80);
  // Both ends belong to the range: 20 and 80 are held, 19 and 81 are not.
  EXPECT_FALSE(loose.holds(19));
  EXPECT_TRUE(loose.holds(20));
  EXPECT_TRUE(loose.holds(80));
  EXPECT_FALSE(loose.holds(81));
  fridge.maxTenthsC = 50;
  // With the second limit present the item's own pair replaces the usual range.
  EXPECT_EQ(fridgeRange(fridge).low, 30);
  EXPECT_EQ(fridgeRange(fridge).high, 50);

  EquipmentEntry e;
  e.item.kind = "cold_chain";
  e.item.location = "EPI room";
  // Neither next date is set yet, so the line stops after the location instead of showing empty
  // parts.
  EXPECT_EQ(equipmentDetails(e), "Cold chain · EPI room");
  // A kind without a label of its own is shown by its stored word, so an item of a newer kind
  // still has a readable line.
  e.item.kind = "hoverboard";
  e.nextMaintenanceOn = "2026-03-01";
  e.nextCalibrationOn = "2026-04-01";
  EXPECT_EQ(equipmentDetails(e), "hoverboard · EPI room · maintenance " + formatDateOnly("2026-03-01") +
                                     " · calibration " + formatDateOnly("2026-04-01"));

  const struct {
    const char* status;
    bool maintains;
    // The three flags of the buttons are, in order, report a breakdown, back in service and record
    // a service. The last two need a member who maintains, so a down item offers nobody else a
    // button, and a retired one offers none even to a maintainer.
    EquipmentButtons buttons;
    const char* pill;
    Argb colour;
  } rows[] = {
      {"in_service", false, {true, false, false}, "In service", status::green},
      {"in_service", true, {true, false, true}, "In service", status::green},
      {"down", false, {false, false, false}, "Out of service", status::red},
      {"down", true, {false, true, true}, "Out of service", status::red},
      {"retired", true, {false, false, false}, "Retired", status::slate},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(equipmentButtons(r.status, r.maintains), r.buttons) << r.status << r.maintains;
    EXPECT_EQ(equipmentPill(r.status).label, r.pill);
    EXPECT_EQ(equipmentPill(r.status).colour, r.colour);
  }
}

// --- The model, the screen and the dialogs over a real engine ---

class EquipmentScreenTest : public test::ReceptionTest {
 protected:
  // The demo members: 0 administrator ("equipment.*"), 4 records clerk (none).
  void open(std::size_t member, int width = 1000) {
    // Each object holds on to ones made before it, so the order is fixed: the host, the two models
    // on it, then the screen on both models. Items are authored after this, which leaves the
    // screen drawn over an empty register at first.
    host = signedInHost(member);
    model = std::make_unique<EngineEquipmentModel>(*host);
    shellModel = std::make_unique<EngineShellModel>(*host);
    screen = std::make_unique<EquipmentScreen>(*shellModel, *model);
    applyTheme(screen.get());
    showAt(*screen, width, 900);
    settle();
  }
  // Dialogs are closed and the event loop run while the screen and model they came from still
  // exist. The rest goes in the reverse order of open(), so nothing outlives what it refers to.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    shellModel.reset();
    model.reset();
    host.reset();
  }
  // Writes the id into the payload as well as the event's subject, so that the two can't differ.
  // The event is on the cloud side alone until received() brings it to the host.
  void item(const std::string& id, Json fields) {
    fields["equipment_id"] = id;
    cloud_->authorEvent("catalog.equipment_upserted", "equipment", id, std::move(fields));
  }
  // Brings what item() authored into the host and then reloads the screen explicitly. Call it
  // after the last item() of the set-up, or the later items are not there to be drawn.
  void received() {
    receiveDemoFacility(*host);
    settle();
    screen->reload();
    settle();
  }
  // Counts the events stored in the host's own database. This tells a refused action from a
  // recorded one, and one recording from two, which a message on the screen can't.
  std::int64_t events(const char* type) {
    Statement s = host->services().database->prepare("SELECT COUNT(*) FROM events WHERE event_type = ?");
    s.bind(1, std::string(type));
    // COUNT(*) gives one row even over no events, so the result of the step needs no check.
    s.step();
    return s.int64(0);
  }
  // Runs the event loop before looking, so a dialog that opens on a later turn than the click is
  // found too.
  template <class D>
  D* dialog(const char* name) {
    settle();
    return openDialog<D>(name);
  }
  // Takes the day from the host's corrected clock and not from the machine's, and writes it with
  // the formatter the expected texts use.
  QString today() const {
    const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(host->clock().correctedNow())};
    return qs(formatDateOnly(formatDay(std::chrono::sys_days(d))));
  }
  // Reads the full text of a pill and not the shortened one, so the result does not change with
  // the width of the window.
  static QStringList pillsOf(QWidget* w) {
    QStringList out;
    for (Pill* p : w->findChildren<Pill*>()) out << p->findChild<ElidedLabel*>("pill.text")->fullText();
    return out;
  }
  // Asks for the four sections in a fixed order and skips those that are absent. The list
  // therefore proves which sections exist and how they are titled, not where they lie on the
  // screen.
  static QStringList panelTitles(QWidget* screen) {
    QStringList out;
    for (const char* key : {"equipment.fridges", "equipment.down", "equipment.dueSoon", "equipment.all"}) {
      if (auto* p = screen->findChild<Panel*>(key)) out << p->findChild<QLabel*>("panel.title")->text();
    }
    return out;
  }
  // Searches the whole screen, so it finds the item in whichever section holds it. A test about
  // the section itself searches that panel instead.
  QWidget* lineOf(const std::string& id) { return screen->findChild<QWidget*>(qs("equipment.item." + id)); }
  // Says whether the button exists, not whether it is enabled or in view.
  bool hasButton(const std::string& key) { return screen->findChild<QPushButton*>(qs(key)) != nullptr; }

  // Members are destroyed from last to first, so this order keeps the screen going before the
  // models and the models before the host, as in TearDown().
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineEquipmentModel> model;
  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<EquipmentScreen> screen;
};

TEST_F(EquipmentScreenTest, TheModelRefusesClosedBeforeSignedOutAndReadsEmptyWhileClosed) {
  std::unique_ptr<EngineHost> closed = boot();
  EngineEquipmentModel m(*closed);
  EXPECT_TRUE(m.entries().empty());
  EXPECT_TRUE(m.due().empty());
  EXPECT_TRUE(m.fridgesToday().empty());
  // Gives the refusal's message, or a marker text when the call succeeds, so a call that wrongly
  // goes through fails the comparison with readable words.
  const auto refusal = [](auto&& call) {
    const auto out = runEquipment(call);
    return out.error ? out.error->message : std::string("went through");
  };
  // Both reasons hold here, as the database is closed and nobody is signed in. The closed database
  // has to be the one named.
  EXPECT_EQ(refusal([&] { return m.restore("EQ-1", ""); }), kDatabaseClosedSentence);
  enrol(*closed);
  await(closed->poll());
  ASSERT_TRUE(closed->isOpen());
  // Now the database is open and only the sign-in is missing, so the same kind of call gives the
  // other sentence.
  EXPECT_EQ(refusal([&] { return m.recordTemperature("EQ-1", "", 40); }), kSignInFirstSentence);
  EXPECT_EQ(refusal([&] { return m.reportBreakdown("EQ-1", "low", "Sparks"); }), kSignInFirstSentence);
}

TEST_F(EquipmentScreenTest, AMaintainerSeesEverySectionAndTheLinesButtonsByStatus) {
  open(0, 1280);
  EXPECT_EQ(text(screen.get(), "equipment.none"), "No equipment is registered yet. It is registered in the portal.");
  item("EQ-F", {{"tag", "CC-01"}, {"name", "Vaccine fridge"}, {"kind", "cold_chain"}, {"location", "EPI room"}});
  // The limits come in an event of their own after the item's, in tenths of a degree: 30 and 70
  // are drawn below as +3.0 °C and +7.0 °C.
  cloud_->authorEvent("catalog.cold_chain_range_set", "equipment", "EQ-F",
                      {{"equipment_id", "EQ-F"}, {"min_tenths_c", 30}, {"max_tenths_c", 70}});
  // Thirty days counted from 2020 with no service recorded ran out long ago, so the item is
  // overdue on whatever day the test runs.
  item("EQ-X", {{"tag", "IM-01"}, {"name", "X-ray unit"}, {"kind", "imaging"}, {"location", "Radiology"},
                {"registered_on", "2020-01-01"}, {"maintenance_every_days", 30}});
  item("EQ-G", {{"tag", "PW-01"}, {"name", "Generator"}, {"kind", "power"}, {"location", "Yard"}});
  item("EQ-R", {{"tag", "FU-01"}, {"name", "Old bed"}, {"kind", "furniture"}, {"location", "Store"},
                {"status", "retired"}});
  received();
  ASSERT_EQ(screen->entries().size(), 4u);
  model->reportBreakdown("EQ-G", "high", "Will not start.");
  settle();
  // The breakdown was reported through the model and not through the dialog, so the reload has to
  // be asked for here.
  screen->reload();
  // The overdue item belongs to the section titled by the next 14 days: that section covers what
  // is already late as well as what is coming.
  EXPECT_EQ(panelTitles(screen.get()), (QStringList{"Fridge temperatures today", "Out of service (1)",
                                                     "Due within 14 days", "All equipment"}));
  EXPECT_EQ(screen->findChild<QWidget*>("equipment.none"), nullptr);

  auto* fridge = screen->findChild<QWidget*>("equipment.fridge.EQ-F");
  ASSERT_NE(fridge, nullptr);
  EXPECT_EQ(text(fridge, "equipment.fridge.range"), "EPI room · keep between +3.0 °C and +7.0 °C");
  EXPECT_EQ(fridge->findChild<QLabel*>("equipment.slot.label")->text(), "Morning: ");

  // Down: in its own section only, with Back in service and its note.
  QWidget* generator = screen->findChild<Panel*>("equipment.down")->findChild<QWidget*>("equipment.item.EQ-G");
  ASSERT_NE(generator, nullptr);
  EXPECT_EQ(screen->findChild<Panel*>("equipment.all")->findChild<QWidget*>("equipment.item.EQ-G"), nullptr);
  EXPECT_EQ(pillsOf(generator), QStringList{"Out of service"});
  EXPECT_EQ(text(generator, "equipment.item.breakdown"), "Will not start.");
  EXPECT_TRUE(hasButton("equipment.restore.EQ-G"));
  EXPECT_FALSE(hasButton("equipment.breakdown.EQ-G"));
  EXPECT_TRUE(hasButton("equipment.maintain.EQ-G"));
  // Retired: the grey pill and no button.
  EXPECT_EQ(pillsOf(lineOf("EQ-R")), QStringList{"Retired"});
  EXPECT_TRUE(lineOf("EQ-R")->findChildren<QPushButton*>().isEmpty());
  // Overdue for years: red, with Record it.
  auto* due = screen->findChild<QWidget*>("equipment.due.EQ-X.maintenance");
  ASSERT_NE(due, nullptr);
  EXPECT_EQ(text(due, "equipment.due.title"), "X-ray unit · Maintenance");
  EXPECT_TRUE(text(due, "equipment.due.when").startsWith("Overdue since "));
  EXPECT_EQ(text(lineOf("EQ-X"), "equipment.item.title"), "X-ray unit · IM-01");
  saveScreenshot(*screen, "equipment-maintainer");

  // Back in service: the confirmation, then the message and the lists anew.
  click(screen.get(), "equipment.restore.EQ-G");
  // A QPointer turns null when its dialog is destroyed, so a check made after the confirmation
  // can't follow a dangling pointer.
  QPointer<RestoreDialog> restore = dialog<RestoreDialog>("restore.dialog");
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->windowTitle(), "Generator back in service");
  type(restore, "restore.note", "New plug.");
  click(restore, "restore.confirm");
  settle();
  EXPECT_EQ(Snackbar::current(screen.get())->text(), EquipmentScreen::kRestored);
  // With nothing left out of service the section goes away altogether instead of staying with a
  // count of zero.
  EXPECT_EQ(screen->findChild<Panel*>("equipment.down"), nullptr);
  EXPECT_TRUE(hasButton("equipment.breakdown.EQ-G"));
  // Refused as it is no longer out of service: the refusal is the message.
  screen->restore("EQ-G", "");
  settle();
  EXPECT_NE(Snackbar::current(screen.get())->text(), EquipmentScreen::kRestored);
  // Still one event: the refused second call recorded nothing.
  EXPECT_EQ(events("equipment.restored"), 1);
}

TEST_F(EquipmentScreenTest, AClerkReportsAndRecordsButNeitherMaintainsNorSeesWhatIsDue) {
  open(4);
  item("EQ-X", {{"tag", "IM-01"}, {"name", "X-ray unit"}, {"kind", "imaging"}, {"location", "Radiology"},
                {"registered_on", "2020-01-01"}, {"maintenance_every_days", 30}});
  item("EQ-F", {{"tag", "CC-01"}, {"name", "Vaccine fridge"}, {"kind", "cold_chain"}, {"location", "EPI room"}});
  received();
  // The X-ray unit is as overdue as in the test before, but the list is empty for a member who
  // can't maintain, and its section goes with it.
  EXPECT_TRUE(screen->due().empty());
  EXPECT_EQ(panelTitles(screen.get()), (QStringList{"Fridge temperatures today", "All equipment"}));
  EXPECT_FALSE(hasButton("equipment.maintain.EQ-X"));
  ASSERT_TRUE(hasButton("equipment.breakdown.EQ-X"));
  // A fridge without limits keeps the usual range.
  EXPECT_EQ(text(screen->findChild<QWidget*>("equipment.fridge.EQ-F"), "equipment.fridge.range"),
            "EPI room · keep between +2.0 °C and +8.0 °C");
  saveScreenshot(*screen, "equipment-clerk");

  click(screen.get(), "equipment.breakdown.EQ-X");
  QPointer<BreakdownDialog> breakdown = dialog<BreakdownDialog>("breakdown.dialog");
  ASSERT_NE(breakdown, nullptr);
  EXPECT_EQ(breakdown->windowTitle(), "X-ray unit has broken down");
  auto* severity = breakdown->findChild<QComboBox*>("breakdown.severity");
  // The dialog starts on "moderate", so a report is never without a severity even if the member
  // leaves the box alone.
  EXPECT_EQ(severity->currentData().toString(), "moderate");
  EXPECT_EQ(severity->count(), 4);
  click(breakdown, "breakdown.report");  // nothing said: the service's field message
  settle();
  ASSERT_TRUE(breakdown && breakdown->isVisible());
  ASSERT_TRUE(breakdown->error());
  EXPECT_FALSE(breakdown->error()->fields.empty());
  breakdown->findChild<QPlainTextEdit*>("breakdown.what")->setPlainText("The tube hums and no image comes.");
  click(breakdown, "breakdown.report");
  settle();
  // The pointer is null only once the dialog is destroyed, so this proves more than that it was
  // hidden.
  EXPECT_EQ(breakdown, nullptr);
  EXPECT_EQ(Snackbar::current(screen.get())->text(), EquipmentScreen::kReported);
  EXPECT_NE(screen->findChild<Panel*>("equipment.down"), nullptr);
  // Every item down, the fridge too (its readings stay asked for): "All
  // equipment" stays, empty.
  model->reportBreakdown("EQ-F", "critical", "Warm.");
  settle();
  screen->reload();
  EXPECT_EQ(panelTitles(screen.get()),
            (QStringList{"Fridge temperatures today", "Out of service (2)", "All equipment"}));
  EXPECT_EQ(screen->findChild<Panel*>("equipment.all")->findChildren<QPushButton*>().size(), 0);
  // The "none" text is for a register without items. Here both items exist and are merely listed
  // under another section.
  EXPECT_EQ(screen->findChild<QWidget*>("equipment.none"), nullptr);
  EXPECT_FALSE(hasButton("equipment.restore.EQ-X"));
}

TEST_F(EquipmentScreenTest, ATemperatureAsksWhatWasDoneOutOfRangeAndRecordsOnceForTwoPresses) {
  open(4);
  item("EQ-F", {{"tag", "CC-01"}, {"name", "Vaccine fridge"}, {"kind", "cold_chain"}, {"location", "EPI room"}});
  received();
  click(screen.get(), "equipment.temperature.EQ-F");
  QPointer<TemperatureDialog> d = dialog<TemperatureDialog>("temperature.dialog");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Vaccine fridge: temperature");
  EXPECT_EQ(text(d, "temperature.range"), "Keep it between +2.0 °C and +8.0 °C.");
  EXPECT_EQ(QApplication::focusWidget(), d->findChild<QLineEdit*>("temperature.value"));
  // The extra question appears for a readable value outside the range, ends excluded: 19 and 81
  // tenths ask, 20 and 80 don't. "abc" follows a row that asks, so it also shows the question
  // being hidden again when the text can't be read.
  for (const auto& [typed, out] : std::vector<std::pair<QString, bool>>{
           {"1.9", true}, {"2.0", false}, {"8.0", false}, {"8,1", true}, {"abc", false}, {"+4,5", false}}) {
    type(d, "temperature.value", typed);
    EXPECT_EQ(shown(d, "temperature.outOfRange"), out) << typed.toStdString();
  }
  type(d, "temperature.value", "abc");
  click(d, "temperature.record");
  settle();
  ASSERT_TRUE(d && d->error());
  EXPECT_EQ(d->error()->message, "Give the temperature the thermometer shows, such as 4.5.");
  // One refusal speaks twice: a full sentence for the dialog and a shorter one under the field.
  EXPECT_EQ(text(d, "temperature.value.error"), "A number of degrees.");
  type(d, "temperature.value", "1.9");
  click(d, "temperature.record");
  settle();
  ASSERT_TRUE(d && d->error());
  // The value itself is readable this time. What is refused is a reading of 1.9 without a word on
  // what was done about it.
  EXPECT_EQ(d->error()->field("action"), "What was done?");
  // Two attempts so far, both refused, and neither left an event behind.
  EXPECT_EQ(events("equipment.temperature_read"), 0);
  test::saveDialogAtWidths(*screen, *d, "equipment-temperature", {640, 1000});

  // In range again, with what was typed while it was not: sent, once for two presses.
  type(d, "temperature.action", "Moved the vaccines.");
  type(d, "temperature.value", "+4,5");
  auto* record = d->findChild<QPushButton*>("temperature.record");
  // The second press comes before settle() is called, so it reaches the button while the dialog
  // may still be working on the first. Without a guard there it would record the reading twice.
  QTest::mouseClick(record, Qt::LeftButton);
  QTest::mouseClick(record, Qt::LeftButton);
  settle();
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(events("equipment.temperature_read"), 1);
  EXPECT_EQ(Snackbar::current(screen.get())->text(), EquipmentScreen::kRecorded);
  ASSERT_EQ(screen->fridges().size(), 1u);
  // Readings are grouped by slot of the day. They are gathered into one list because the slot
  // depends on the hour at which the test runs.
  std::vector<TemperatureReading> readings;
  for (const auto& [slot, list] : screen->fridges().front().readings) readings.insert(readings.end(), list.begin(), list.end());
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings.front().tenthsC, 45);
  // The note is stored although 4.5 is within range: hiding the question does not throw away what
  // was typed.
  EXPECT_EQ(readings.front().actionTaken, "Moved the vaccines.");
  EXPECT_TRUE(pillsOf(screen->findChild<QWidget*>("equipment.fridge.EQ-F")).contains("+4.5 °C"));
}

TEST_F(EquipmentScreenTest, AServiceTakesItsKindDayAndCostAndShowsTheCostsRefusal) {
  open(0);
  item("EQ-X", {{"tag", "IM-01"}, {"name", "X-ray unit"}, {"kind", "imaging"}, {"location", "Radiology"},
                {"registered_on", "2020-01-01"}, {"calibration_every_days", 30}});
  received();
  click(screen.get(), "equipment.record.EQ-X.calibration");
  QPointer<ServiceDialog> d = dialog<ServiceDialog>("service.dialog");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "X-ray unit: record it");
  // The kind comes from the line whose button was pressed, so the dialog opens on the service that
  // is due.
  EXPECT_EQ(d->kind(), "calibration");
  EXPECT_EQ(text(d, "service.day"), "Done on " + today());

  // The day-only picker: from 2000 to today; a day past either is not taken.
  QPointer<DateTimePicker> picker = d->pickDay();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2000, 1, 1));
  // No day has been picked yet, so day() is still today and serves as the upper limit.
  EXPECT_EQ(picker->calendar()->maximumDate(), d->day());
  // Tomorrow is past the maximum: the picker ignores it and stays open, while an accepted day
  // closes it.
  picker->pickDay(d->day().addDays(1));
  EXPECT_TRUE(picker->isVisible());
  picker->pickDay(QDate(2024, 2, 29));
  settle();
  EXPECT_EQ(picker, nullptr);
  EXPECT_EQ(d->day(), QDate(2024, 2, 29));
  EXPECT_EQ(text(d, "service.day"), "Done on " + qs(formatDateOnly("2024-02-29")));

  type(d, "service.by", "Biomed Ltd");
  // "-5" is readable and means -500 kobo, so the refusal is about the amount and not about the
  // text.
  type(d, "service.cost", "-5");
  click(d, "service.record");
  settle();
  ASSERT_TRUE(d && d->error());
  EXPECT_EQ(d->error()->field("cost"), "Check the cost.");
  EXPECT_EQ(text(d, "service.cost.error"), "Check the cost.");
  test::saveDialogAtWidths(*screen, *d, "equipment-service", {640, 1000});
  type(d, "service.cost", "1,500.50");
  click(d, "service.record");
  settle();
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(Snackbar::current(screen.get())->text(), EquipmentScreen::kRecorded);
  // Reads the stored payload to see what was sent: the comma of "1,500.50" is dropped and 150050
  // kobo kept, and the day is the picked one, not today.
  Statement s = host->services().database->prepare(
      "SELECT payload FROM events WHERE event_type = 'equipment.serviced'");
  ASSERT_TRUE(s.step());
  const Json p = Json::parse(s.text(0));
  EXPECT_EQ(p.at("cost_kobo"), 150050);
  EXPECT_EQ(p.at("kind"), "calibration");
  EXPECT_EQ(p.at("done_on"), "2024-02-29");
}

TEST_F(EquipmentScreenTest, ALoadBegunBeforeANewerOneChangesNothingWhenItFinishesLast) {
  open(0);
  item("EQ-G", {{"tag", "PW-01"}, {"name", "Generator"}, {"kind", "power"}, {"location", "Yard"}});
  received();
  // startLoad() hands back the finishing step as a function, which lets the test hold one load
  // open while another runs to its end.
  std::function<void()> older = screen->startLoad();
  // Calling an empty std::function throws, so the test stops here if there is no step to run.
  ASSERT_TRUE(older);
  model->reportBreakdown("EQ-G", "high", "Will not start.");
  screen->reload();
  // This load began while the generator was in service. If its result were applied now, it would
  // put the old state over the newer one and the breakdown would vanish from the screen.
  older();
  ASSERT_EQ(screen->entries().size(), 1u);
  EXPECT_EQ(screen->entries().front().status(), "down");
  EXPECT_NE(screen->findChild<Panel*>("equipment.down"), nullptr);
}

}  // namespace
}  // namespace morvanta
