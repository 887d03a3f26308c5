/*
 * Exercises the shared widget layer from its plain rules up to whole dialogs. The first tests call
 * functions that turn permissions, patients, stores and amounts into words and colours; later ones
 * build the widgets, turn the event loop and read back geometry, text or drawn pixels. The guarded
 * call tests pump the engine loop and the Qt loop together, because a result needs both to reach
 * its handlers. Layout is settled by processEvents() after a show or resize, so most geometry
 * checks depend on that call coming first. LockDrafts keeps its state between tests, so the test
 * that uses it clears it at the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "support/build_paths.h"
#include "support/plain_widgets.h"
#include "engine_link/engine_loop.h"
#include "clock/clock.h"
#include "shell/status_colours.h"
#include "widgets/billing_widgets.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/department_worklist.h"
#include "widgets/form_dialog.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/naira_text.h"
#include "widgets/patient_widgets.h"
#include "widgets/figure_card.h"
#include "widgets/record_form.h"
#include "widgets/staleness_banner.h"
#include "theming/theme.h"

namespace morvanta {
namespace {

using namespace std::chrono;

// Joins the two halves a permission depends on: the keys the role grants and the capabilities the
// device holds. Varying them apart lets a test choose which half refuses.
EffectivePermissions permissionsOf(Session::Keys keys, CapabilitySet device) {
  return EffectivePermissions::forSession(Session("U1", "Amara Okafor", {"Cashier"}, std::move(keys), Instant{}),
                                          device);
}

// Which half is blamed depends on the role first. "pharmacy.*" covers pharmacy.dispense, so the
// role allows it and the lab-only device is named as the reason; ledger.view matches none of the
// cashier's keys, so the role is named.
TEST(ComponentRules, RefusalNamesTheCapabilityTheDeviceLacksOrTheRole) {
  const EffectivePermissions cashier = permissionsOf({"pharmacy.*", "hmo.enrollee.verify", "communications.send"},
                                                     CapabilitySet{Capability::lab});
  const std::string head = "The permission \"pharmacy.dispense\" is refused because ";
  EXPECT_EQ(refusalText("pharmacy.dispense", cashier),
            head + "this device does not hold the capability for it. Use a device set up for Pharmacy, or ask the "
                   "facility manager to change this device's capabilities in the portal.");
  EXPECT_EQ(deviceRefusalReason("hmo.enrollee.verify"),
            "this device does not hold the capability for it. Use a device set up for Reception or Finance, or ask "
            "the facility manager to change this device's capabilities in the portal.");
  // The sentence lists the departments whose devices would do, with commas between them and "or"
  // before the last. Only the list is looked for here, as the sentence around it is checked in
  // full above.
  EXPECT_NE(deviceRefusalReason("communications.send")
                .find("set up for Reception, Consulting, Wards and admissions or Finance, or ask"),
            std::string::npos);
  // Not granted by any role: the role sentence, whatever the device holds.
  EXPECT_EQ(refusalText("ledger.view", cashier),
            "The permission \"ledger.view\" is refused because your role does not include it. Ask the facility "
            "manager to change your role in the portal if you should have it.");
}

TEST(ComponentRules, ChipsHeadersAndAmounts) {
  // The match is exact and by case: "active" is known and gets its label and colour, while
  // "Active" and "deceased" are not known, so they come back as written, in slate.
  EXPECT_EQ(statusChipLook("active"), (ChipLook{"Active", status::green}));
  EXPECT_EQ(statusChipLook("merged"), (ChipLook{"Merged", status::amber}));
  EXPECT_EQ(statusChipLook("Active"), (ChipLook{"Active", status::slate}));
  EXPECT_EQ(statusChipLook("deceased"), (ChipLook{"deceased", status::slate}));

  // The leading ">" asks for right alignment, and the second argument says whether the column has
  // a fixed width. Without one the mark is not taken as a mark: it stays in the text and the label
  // keeps to the left.
  EXPECT_EQ(headerLabel(">Amount", true), (HeaderLabel{"Amount", true}));
  EXPECT_EQ(headerLabel(">Amount", false), (HeaderLabel{">Amount", false}));
  EXPECT_EQ(headerLabel("Patient", true), (HeaderLabel{"Patient", false}));

  // The colour for a negative amount wins when one is given and the amount is below zero; next
  // comes the plain colour, and ink when neither applies. The last case is positive, so its red is
  // passed over.
  EXPECT_EQ(amountColour(-150000, status::blue, status::red), status::red);
  EXPECT_EQ(amountColour(-150000, status::blue, std::nullopt), status::blue);
  EXPECT_EQ(amountColour(-150000, std::nullopt, std::nullopt), colour::ink);
  EXPECT_EQ(amountColour(150000, std::nullopt, status::red), colour::ink);
  // White's channels go from 255 to 166 (0xA6), about 0.65 of their value, while the alpha stays
  // at 0xFF.
  EXPECT_EQ(darkened(0xFFFFFFFF), 0xFFA6A6A6u);
}

TEST(ComponentRules, PatientLines) {
  // A fixed day keeps the ages below from changing with the calendar. The births around it test
  // the edge: 7 March 1992 has its birthday today and gives 34, 8 March 2024 is a day short of two
  // years and gives 1, and 1 March 2024 gives 2.
  const year_month_day today{year(2026), month(3), day(7)};
  struct Case {
    std::string otherNames, surname, dob;
    bool estimate;
    std::string sex, initials, ageAndSex, ageLine;
  };
  // Names are trimmed and capitalised for the initials, and a blank one adds no letter. An
  // estimated birth date puts "~" before the age and hides the exact date. A date in another
  // format, such as 07/03/1990, counts as not recorded, and a birth in the future gives 0 rather
  // than a negative age.
  const std::vector<Case> cases = {
      {"Ngozi Ada", "Okafor", "1992-03-07", false, "female", "NO", "34F", "34 years (7 Mar 1992)"},
      {"  tunde", " bakare", "2024-03-08", true, "female", "TB", "~1F", "1 year (estimated)"},
      {"Ife", "Ade", "2024-03-01", true, "female", "IA", "~2F", "2 years (estimated)"},
      {"   ", "Musa", "", false, "male", "M", "M", "Date of birth not recorded"},
      {"Chidi", "Eze", "07/03/1990", false, "", "CE", "", "Date of birth not recorded"},
      {"Baby", "Obi", "2026-12-01", false, "male", "BO", "0M", "0 years (1 Dec 2026)"},
  };
  for (const Case& c : cases) {
    PatientSummary p;
    p.otherNames = c.otherNames;
    p.surname = c.surname;
    p.dateOfBirth = c.dob;
    p.dobIsEstimate = c.estimate;
    p.sex = c.sex;
    EXPECT_EQ(patientInitials(p), c.initials) << c.surname;
    EXPECT_EQ(ageAndSex(p, today), c.ageAndSex) << c.surname;
    EXPECT_EQ(ageLine(p, today), c.ageLine) << c.surname;
  }
  // Someone born on 29 February 2000 is still 25 on 28 February 2026, as the birthday has not been
  // reached. 30 February is no real date, so it gives no age at all instead of being moved into
  // March.
  EXPECT_EQ(ageFrom("2000-02-29", year_month_day{year(2026), month(2), day(28)}), 25);
  EXPECT_EQ(ageFrom("2000-02-30", today), std::nullopt);
}

TEST(ComponentRules, StoresPaymentsAndPrescriptions) {
  const std::vector<Store> stores = {{"S-1", "F", "Ward store", "ward", true, ""},
                                     {"S-2", "F", "Main store", "main", true, ""},
                                     {"S-3", "F", "Dispensary", "dispensary", true, ""}};
  // Leaves the ward and main stores, in that order, to show what happens when no store is of the
  // kind asked for.
  const std::vector<Store> noDispensary(stores.begin(), stores.begin() + 2);
  EXPECT_EQ(storeName(stores, "S-2"), "Main store");
  EXPECT_EQ(storeName(stores, "S-9"), "another store");
  EXPECT_EQ(defaultDispensary(stores), "S-3");
  // With no dispensary the choice falls to the first store in the list, here the ward store, and
  // not to the main store. The main store's default falls back the same way, and an empty list
  // gives no store, so a caller must be ready for nullopt.
  EXPECT_EQ(defaultDispensary(noDispensary), "S-1");
  EXPECT_EQ(defaultMainStore(stores), "S-2");
  EXPECT_EQ(defaultMainStore({stores[2]}), "S-3");
  EXPECT_EQ(defaultDispensary({}), std::nullopt);

  using P = PaymentState;
  const std::vector<std::pair<P, Argb>> colours = {{P::paid, status::green},     {P::covered, status::green},
                                                  {P::free, status::green},     {P::payAfter, status::blue},
                                                  {P::partPaid, status::amber}, {P::unpaid, status::red},
                                                  {P::notPriced, status::slate}};
  for (auto [state, colour] : colours) EXPECT_EQ(paymentColour(state), colour) << static_cast<int>(state);

  // The known statuses turn into the words the staff read; one the function does not know, like
  // "on_hold", is shown as it came and not hidden.
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"issued", "To price"}, {"priced", "Priced"},       {"partly_dispensed", "Part given"},
      {"dispensed", "Given"}, {"cancelled", "Cancelled"}, {"on_hold", "on_hold"}};
  for (const auto& [status, label] : labels) EXPECT_EQ(prescriptionStatusLabel(status), label);
}

TEST(SharedComponents, WhatTheyShow) {
  NairaText red(-150000, 13, 400, std::nullopt, status::red);
  EXPECT_EQ(red.text(), "-\u20A61,500.00");
  EXPECT_EQ(red.colour(), status::red);
  EXPECT_EQ(NairaText(-150000, 13, 400, status::blue).colour(), status::blue);
  EXPECT_EQ(NairaText(-150000).colour(), colour::ink);

  // No error takes no space in its column.
  QWidget box;
  // The box is never shown. isVisibleTo() answers whether the line would be visible if its parent
  // were, so the check works without opening a window.
  auto* column = new QVBoxLayout(&box);
  auto* line = new ErrorLine;
  column->addWidget(line);
  EXPECT_FALSE(line->isVisibleTo(&box));
  EXPECT_TRUE(line->error().isEmpty());
  line->setError(QString("Enter an amount."));
  EXPECT_TRUE(line->isVisibleTo(&box));
  EXPECT_EQ(line->findChild<QLabel*>("errorLine.text")->text(), "Enter an amount.");

  TableHeader header({{"Patient", std::nullopt}, {">Amount", 120}, {">Note", std::nullopt}});
  const QList<QLabel*> labels = header.findChildren<QLabel*>("tableHeader.label");
  ASSERT_EQ(labels.size(), 3);
  // The 120 wide Amount column loses its ">" and goes right. Note has no width, so its ">" stays
  // in the text and it goes left, as headerLabel() rules.
  EXPECT_EQ(labels[1]->text(), "Amount");
  EXPECT_TRUE(labels[1]->alignment() & Qt::AlignRight);
  EXPECT_EQ(labels[2]->text(), ">Note");
  EXPECT_TRUE(labels[2]->alignment() & Qt::AlignLeft);

  Staleness green;
  green.level = StalenessLevel::green;
  Staleness amber = green;
  amber.level = StalenessLevel::amber;
  // The second argument raises the level by one step for show: green is presented as amber and
  // amber as red. With no staleness known there is nothing to raise, and the banner says so.
  EXPECT_EQ(StalenessBanner(green, true).presentation(), presentStaleness(green.escalated()));
  EXPECT_EQ(StalenessBanner(green, true).presentation().colour, status::amber);
  EXPECT_EQ(StalenessBanner(amber, true).presentation().colour, status::red);
  EXPECT_EQ(StalenessBanner(std::nullopt, true).presentation().label, "Sync state unknown");

  PatientSummary musa;
  musa.otherNames = "  ";
  musa.surname = "musa";
  PatientAvatar avatar(musa, std::nullopt, 48);
  // The other names are blank, so a single capital from the surname is all the avatar has to show.
  EXPECT_EQ(avatar.initials()->text(), "M");
  EXPECT_FALSE(avatar.showsPhoto());
  // Bytes that are no image leave the initials on show.
  avatar.setPhoto(Bytes{1, 2, 3});
  EXPECT_FALSE(avatar.showsPhoto());

  PermissionRefused refused("pharmacy.dispense", permissionsOf({"pharmacy.*"}, CapabilitySet{Capability::lab}),
                            "dispense medicines.");
  // The heading is "You cannot " followed by the last constructor argument, so that argument has
  // to read as the end of the sentence, full stop included.
  EXPECT_EQ(refused.findChild<QLabel*>("refusal.heading")->text(), "You cannot dispense medicines.");
  EXPECT_TRUE(refused.findChild<QLabel*>("refusal.text")->text().contains("Use a device set up for Pharmacy"));
  // Every wrapped line of the refusal stays on show, however wide the window.
  for (int width : {640, 1000}) {
    refused.resize(width, 600);
    refused.show();
    QCoreApplication::processEvents();
    for (const char* name : {"refusal.heading", "refusal.text"}) {
      auto* label = refused.findChild<QLabel*>(name);
      // A wrapped label can be laid out shorter than its text needs, and its last line is then
      // cut. heightForWidth() gives the height the text needs at the width the label really got,
      // so the comparison catches that at both window sizes.
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name << " at " << width;
    }
  }
}

// Chosen, a segment's label is set in bold: it has the room for that, and choosing
// another segment moves none of them.
TEST(SharedComponents, AChosenSegmentsBoldLabelIsWhole) {
  QWidget page;
  applyTheme(&page);
  auto* column = new QVBoxLayout(&page);
  auto* control = new SegmentedControl({{"clinic", "Antenatal clinic (0)"}, {"labour", "Labour (0)"}});
  column->addWidget(control, 0, Qt::AlignLeft);
  page.resize(800, 200);
  page.show();
  QCoreApplication::processEvents();
  QAbstractButton* chosen = control->button("clinic");
  // The width needed is worked out from a bold copy of the button's font and not from the button's
  // font as it stands, as the weight that matters is the one the chosen label is drawn in.
  QFont bold = chosen->font();
  bold.setWeight(QFont::DemiBold);
  // Comes to 30 pixels beyond the text: 14 of padding on either side and 2 for the border.
  constexpr int kPaddingAndBorder = 2 * 14 + 2;
  EXPECT_GE(chosen->width(), QFontMetrics(bold).horizontalAdvance(chosen->text()) + kPaddingAndBorder);
  // Measured while this segment is chosen and compared after another is. Equal widths mean that
  // the room for bold is held for a segment that is not bold, so nothing beside it shifts.
  const int wide = chosen->width();
  control->setValue("labour");
  QCoreApplication::processEvents();
  EXPECT_EQ(chosen->width(), wide);
}

TEST(SharedComponents, AmountFieldAndAuthoriser) {
  // Declared before the field because its callback writes here by reference; locals go in reverse
  // order, so the list outlives the field.
  std::vector<std::optional<std::int64_t>> seen;
  NairaField field("Amount", std::nullopt, [&](std::optional<std::int64_t> k) { seen.push_back(k); });
  // The minus is refused as it is typed, while commas and the point are kept. 1,250.5 is read as
  // 1,250 naira and 50 kobo, so 125050: a single digit after the point counts as tens of kobo.
  // Clearing the field reports no amount, which is not the same as zero.
  QTest::keyClicks(field.edit(), "-1,250.5");
  EXPECT_EQ(field.edit()->text(), "1,250.5");
  EXPECT_EQ(seen.back(), 125050);
  field.edit()->clear();
  EXPECT_EQ(seen.back(), std::nullopt);
  field.setError(QString("Enter an amount."));
  EXPECT_EQ(field.findChild<QLabel*>("field.error")->text(), "Enter an amount.");

  std::vector<StaffUser> staff(2);
  staff[0].userId = "U-1";
  staff[0].name = "Ada Obi";
  staff[1].userId = "U-2";
  staff[1].name = "Bola Ade";
  std::string chosen;
  AuthoriserDropdown authoriser(staff, std::nullopt, [&](const std::string& id) { chosen = id; }, std::nullopt,
                                "refund.authoriser");
  QComboBox* combo = authoriser.combo();
  // With no one chosen beforehand the box stays at -1 and shows its placeholder; it must not
  // settle on the first name, as that would name an authoriser nobody picked.
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_EQ(combo->placeholderText(), "Choose the authoriser");
  EXPECT_EQ(combo->itemText(1), "Bola Ade");
  EXPECT_EQ(combo->itemData(1, Qt::AccessibleDescriptionRole).toString(), "authoriser.option.U-2");
  // activated is the signal a person's choice sends, and setCurrentIndex() does not send it, so
  // the test sends it itself. The callback gets the user id behind the row, not the name on show.
  emit combo->activated(1);
  EXPECT_EQ(chosen, "U-2");
  EXPECT_EQ(AuthoriserDropdown(staff, std::string("U-1"), {}, std::nullopt, "k").combo()->currentText(), "Ada Obi");
}

TEST(SharedComponents, TableRowsKeepTheirWidthAndTheGallerySaves) {
  // Makes new widgets on each call, because a widget can stand in one row only. The widths, none,
  // 140 and 90, are those of the header below, which is what lines the cells up with their labels.
  auto cells = [](const char* name, std::int64_t kobo, Argb colour) {
    return std::vector<std::pair<QWidget*, ColumnWidth>>{
        {new QLabel(name), std::nullopt},
        {new NairaText(kobo, 13, 500, std::nullopt, status::red, Qt::AlignRight), 140},
        {new Tag("Cash", colour), 90}};
  };
  QWidget page;
  applyTheme(&page);
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  QPushButton* takePayment = button(ButtonKind::filled, "Take payment");
  auto* header = new ScreenHeader("Payments", "Today at the main cashier",
                                  {button(ButtonKind::outlined, "Export"), takePayment}, {"Billing", "Payments"});
  column->addWidget(header);
  // 680 is the least width of the rows. On the 1000 pixel page they fill the viewport, and on the
  // 520 pixel page they stay at 680 and the table scrolls sideways.
  auto* table = new TableFrame(680, {new TableHeader({{"Patient", std::nullopt}, {">Amount", 140}, {"Method", 90}}),
                                     new TableLine(cells("Okafor, Ngozi", 1250000, status::green)),
                                     new TableLine(cells("Bakare, Tunde", -150000, status::amber), 0xFFFFF7ED)});
  column->addWidget(new Panel("Receipts", table, new DrillLink([] {}, "Show events"), Icon::text("\u20A6")));
  auto* chips = new QWidget;
  auto* flow = new FlowLayout(chips);
  for (QWidget* w : std::initializer_list<QWidget*>{
           new StatusChip("active"), new StatusChip("merged"), new Pill("Pay after", status::blue, Icon::of(Mark::info)),
           new Tag("Critical", status::red), new Chip("Unpaid"), new Chip("Today", true, true),
           new SegmentedControl({{"day", "Day"}, {"week", "Week"}, {"month", "Month"}}), new HospitalNumber("MDH/26/00042")}) {
    flow->addWidget(w);
  }
  column->addWidget(chips);
  auto* row = new QHBoxLayout;
  row->addWidget(new FigureCard("To dispense", "12", Icon::of(Mark::hourglass), status::amber, [] {}, "figure.toDispense"));
  auto* money = new QWidget;
  auto* lines = new QVBoxLayout(money);
  lines->addWidget(new MoneyLine("Charges", 1250000));
  lines->addWidget(new MoneyLine("Balance", -150000, true, std::nullopt, status::red));
  row->addWidget(money, 1);
  auto* field = new NairaField("Amount received", QString("Enter an amount."));
  field->edit()->setText("1,250.50");
  row->addWidget(field, 1);
  column->addLayout(row);
  Staleness amber;
  amber.level = StalenessLevel::amber;
  column->addWidget(new StalenessBanner(amber));
  column->addWidget(new ErrorLine(QString("The permission \"billing.refund\" is refused.")));
  column->addStretch(1);
  page.resize(1000, 760);
  page.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(table->content()->width(), table->viewport()->width());
  // The amount cell stands under its label.
  QLabel* amountLabel = table->findChildren<QLabel*>("tableHeader.label").at(1);
  auto* amount = table->findChildren<NairaText*>().front();
  // Label and amount have different parents, so both right edges are mapped into the table's
  // content before they are compared. Their own x values would not be measured from the same
  // place.
  EXPECT_EQ(amountLabel->mapTo(table->content(), QPoint(amountLabel->width(), 0)).x(),
            amount->mapTo(table->content(), QPoint(amount->width(), 0)).x());
  auto* subtitle = header->findChild<QLabel*>("screen.subtitle");
  // Reads the positions anew on each call, so the same question can be asked after each resize.
  const auto below = [&] { return takePayment->mapTo(header, QPoint(0, 0)).y() > subtitle->mapTo(header, QPoint(0, 0)).y(); };
  EXPECT_FALSE(below());
  // Saving an image does not create its folder, so the folder is made first.
  QDir().mkpath(test::screenshotsDir());
  ASSERT_TRUE(page.grab().save(QString(test::screenshotsDir()) + "/widgets-gallery.png"));

  page.resize(520, 760);
  QCoreApplication::processEvents();
  EXPECT_EQ(table->content()->width(), 680);
  // On a narrow window the actions go under the title rather than squeezing it.
  EXPECT_TRUE(below());
  // Widening again shows that the header and the table go back to their first arrangement and do
  // not stay in the narrow one.
  page.resize(1000, 760);
  QCoreApplication::processEvents();
  EXPECT_FALSE(below());
  EXPECT_EQ(table->content()->width(), table->viewport()->width());
  EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
}

// A line drawn in a table: its tint behind the cells and its rule along the
// bottom, however a screen names it. A framed cell takes neither.
TEST(SharedComponents, ATableLineKeepsItsRuleAndTintWhateverItIsNamed) {
  // Like a line a screen makes pressable: a subclass with no meta-object of its own.
  struct PressableLine : TableLine {
    using TableLine::TableLine;
  };
  // The tint, the rule and the page's white are three different colours, so a sampled pixel shows
  // which of them was drawn there.
  constexpr Argb kTint = 0xFFFEF3E2;
  const QColor rule(0xE2, 0xE8, 0xF0);
  const struct {
    const char* what;
    bool subclass;
    std::function<void(TableLine*)> name;
  } cases[] = {
      {"as built", false, [](TableLine*) {}},
      {"keyed", false, [](TableLine* l) { l->setKey("ledger.row.1000"); }},
      {"renamed", false, [](TableLine* l) { l->setObjectName("count.row.D-1"); }},
      {"renamed subclass", true, [](TableLine* l) { l->setObjectName("resultLine"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget page;
    QPalette white = page.palette();
    // Gives the page a known background, so a line that failed to paint its tint would show as
    // white whatever palette the platform has.
    white.setColor(QPalette::Window, Qt::white);
    page.setPalette(white);
    page.setAutoFillBackground(true);
    auto* framed = new QFrame;
    framed->setFixedSize(60, 20);
    const std::vector<std::pair<QWidget*, ColumnWidth>> cells{{new QLabel("Paracetamol"), std::nullopt},
                                                              {framed, 80}};
    // One of the two branches takes the cells, never both, so the widgets in them end up with a
    // single line as their parent.
    TableLine* line = c.subclass ? new PressableLine(cells, kTint) : new TableLine(cells, kTint);
    c.name(line);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(line);
    column->addStretch(1);
    page.resize(400, 120);
    page.show();
    QCoreApplication::processEvents();
    // Grabs what is really painted. A style rule that matches by class or object name can stop
    // applying after a rename without any property changing, and the pixels are where that would
    // show.
    const QImage drawn = page.grab().toImage();
    const QRect l = line->geometry();
    // Both samples sit 4 pixels in from the left edge, before the text: the first at mid height
    // for the tint, the second on the line's last row of pixels for the rule.
    EXPECT_EQ(drawn.pixelColor(l.left() + 4, l.center().y()), QColor::fromRgba(kTint));
    EXPECT_EQ(drawn.pixelColor(l.left() + 4, l.bottom()), rule);
    const QRect f(framed->mapTo(&page, QPoint(0, 0)), framed->size());
    // The cell is a QFrame too, so a rule written for frames in general would reach it. Tint on
    // its bottom row shows that it drew no rule of its own.
    EXPECT_EQ(drawn.pixelColor(f.center().x(), f.bottom()), QColor::fromRgba(kTint));
  }
}

TEST(SharedComponents, ATableDropsItsRowsAtOnceOrOnceTheLoopTurns) {
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  QLabel* a = new QLabel("a");
  QLabel* b = new QLabel("b");
  QLabel* c = new QLabel("c");
  auto* table = new TableFrame(300, {a, b, c});
  column->addWidget(table);
  page.resize(400, 300);
  page.show();
  QCoreApplication::processEvents();
  // Reads the rows from the content's layout in the order they stand, passing over layout items
  // that hold no widget, such as a stretch.
  auto order = [&] {
    std::vector<QWidget*> out;
    auto* rows = table->content()->layout();
    for (int i = 0; i < rows->count(); ++i) {
      if (QWidget* w = rows->itemAt(i)->widget()) out.push_back(w);
    }
    return out;
  };
  const QPointer<QLabel> gone(b);
  // True deletes the dropped rows before the call returns, so the pointer to b is null with no
  // turn of the loop. The rows passed again, c and a, are the same widgets in a new order.
  table->setRows({c, a}, true);
  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(order(), (std::vector<QWidget*>{c, a}));

  // A row whose handler may be running leaves the table now and is deleted later.
  const QPointer<QLabel> later(c);
  // False is for a call made from inside a row's own handler, where deleting the row at once would
  // pull it out from under the running code. The row loses its parent straight away, so a search
  // of the table no longer finds it.
  table->setRows({a}, false);
  ASSERT_FALSE(later.isNull());
  EXPECT_EQ(later->parent(), nullptr);
  EXPECT_TRUE(table->findChildren<QLabel*>().contains(a));
  EXPECT_FALSE(table->findChildren<QLabel*>().contains(later.data()));
  EXPECT_EQ(order(), (std::vector<QWidget*>{a}));
  // The deletion is waiting as a posted event. It is sent by its type here because processEvents()
  // does not deliver deferred deletes.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(later.isNull());
}

// A row that comes in a reload is measured at the width the rows are given, at any width;
// the rows kept stay as tall as they were, and the table holds its rows whole.
TEST(SharedComponents, ATableMeasuresTheRowsThatComeAndKeepsTheOthers) {
  QWidget page;
  applyTheme(&page);
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(0, 0, 0, 0);
  // Finds the wrapping label of a row when its height is checked. Entries for rows that setRows()
  // has deleted stay behind, so look up only rows that are in the table now.
  std::map<QWidget*, QLabel*> wrapped;
  auto line = [&wrapped](const QString& text) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    auto* row = new TableLine({{new QLabel("Okafor, Ngozi"), 110}, {l, std::nullopt}});
    wrapped[row] = l;
    return row;
  };
  const QString test = "Potassium";
  const QString note = QString("Repeated: the analyser flagged the first sample as haemolysed. ").repeated(3);
  auto* header = new TableHeader({{"Patient", 110}, {"Test", std::nullopt}});
  QWidget* a = line(test);
  QWidget* b = line(test);
  QWidget* c = line(test);
  auto* table = new TableFrame(300, {header, a, b, c});
  column->addWidget(table);
  column->addStretch(1);
  page.resize(1000, 700);
  page.show();
  QCoreApplication::processEvents();
  // The height of a one-line row on the wide page; a and c have to come back to it whenever the
  // page is 1000 wide.
  const int one = a->height();
  // Walks down the rows and expects each to start where the one before ended, with no gap or
  // overlap, and its label to have the height its text needs. QRect::bottom() is the last pixel
  // row inside, hence the 1 added for the first row's start.
  auto tiled = [&](const std::vector<QWidget*>& rows) {
    int y = header->geometry().bottom() + 1;
    for (QWidget* r : rows) {
      EXPECT_EQ(r->y(), y);
      QLabel* l = wrapped.at(r);
      EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
      y += r->height();
    }
    // Never shorter than its rows; at a width above its size hint's, as tall as that.
    EXPECT_GE(table->content()->height(), y);
  };
  // The steps run on the same table, so each one starts from the heights the last one left. Coming
  // back to the short text after the long note shows that a tall row's height is not carried over
  // to the row that takes its place.
  const struct {
    const char* what;
    int width;
    bool changed;  // the middle row comes anew with the long note
  } steps[] = {
      {"wide, one row changed", 1000, true},
      {"narrow, one row changed", 360, true},
      {"narrow, back to the test", 360, false},
      {"narrow, changed again", 320, true},
      {"wide again", 1000, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    page.resize(step.width, 700);
    QCoreApplication::processEvents();
    QWidget* middle = line(step.changed ? note : test);
    // The header, a and c are handed back as they are while the middle row is replaced, and true
    // deletes the old one at once. That is why the middle row is made anew for each step.
    table->setRows({header, a, middle, c}, true);
    QCoreApplication::processEvents();
    // These two hold the same short text, so they must stay equally tall although only the row
    // between them was measured anew.
    EXPECT_EQ(a->height(), c->height());
    if (step.width == 1000) {
      EXPECT_EQ(a->height(), one);
    }
    if (step.changed) {
      EXPECT_GT(middle->height(), a->height());
    } else {
      EXPECT_EQ(middle->height(), a->height());
    }
    tiled({a, middle, c});
  }
}

// Narrower than what stays once its lesser columns have given way, a table lets the column
// without a width give of its room, down to its least, before it scrolls sideways: the text
// cut with "…", whole in its tooltip. A tag in that column stays whole, and every cell in its
// column. A table given no least scrolls as it did.
TEST(SharedComponents, TheFlexibleColumnNarrowsOnceTheLesserColumnsHaveGone) {
  QWidget page;
  applyTheme(&page);
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(0, 0, 0, 0);
  const QString full = "Consultation, general outpatient clinic, first visit of the year";
  QLabel* tag = nullptr;
  // Builds the same table for both halves of the comparison and hands back, through its reference
  // parameters, the widgets whose widths are checked later. The description and its tag share the
  // one cell whose column has no width.
  auto table = [&](QLabel*& charged, QLabel*& chargedTitle, ElidedLabel*& text) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    text = new ElidedLabel(full);
    row->addWidget(text, 1);
    tag = new Tag("Unpaid", status::amber);
    row->addWidget(tag);
    charged = new QLabel("500.00");
    auto* header = new TableHeader({{"Raised", 90}, {"Item", std::nullopt}, {">Charged", 110}, {"", 104}});
    chargedTitle = header->findChildren<QLabel*>("tableHeader.label").at(2);
    return new TableFrame(560, {header, new TableLine({{new QLabel("21 Dec"), 90}, {cell, std::nullopt}, {charged, 110},
                                                       {new QPushButton("Cancel"), 104}})});
  };
  QLabel* charged = nullptr;
  QLabel* chargedTitle = nullptr;
  ElidedLabel* description = nullptr;
  TableFrame* narrowing = table(charged, chargedTitle, description);
  // Beside the description: the row's margin, the charged and button columns, and the cells' own margins.
  const int beside = 12 + 12 + 122 + 116;
  ASSERT_EQ(TableFrame::fixedWidthOf(narrowing->content()->layout()->itemAt(0)->widget()), beside + 102);
  // Lets column 0, the raised date, be hidden when room runs short. Both tables get this; only the
  // first also gets a least width for the flexible column, so any difference between them comes
  // from that.
  narrowing->setGivingWay({0});
  narrowing->setFlexibleLeast(20);
  QLabel* plainCharged = nullptr;
  QLabel* plainChargedTitle = nullptr;
  ElidedLabel* plain = nullptr;
  TableFrame* scrolling = table(plainCharged, plainChargedTitle, plain);
  scrolling->setGivingWay({0});
  column->addWidget(narrowing);
  column->addWidget(scrolling);
  column->addStretch(1);
  page.show();
  // The least the tag leaves the column.
  const int tagged = tag->sizeHint().width();
  // At 560 the description's column has 560 - 262 - 102 = 196 pixels. Hiding the date frees 102,
  // so at 458 it still has 458 - 262 = 196. Below that the first table narrows the column, while
  // the second keeps its rows at that width and scrolls. The column stops giving when only the
  // tag's width is left.
  const struct {
    int width;
    bool raised;  // the raised date still shown
    int content;  // the width the narrowing table gives its rows
    bool scrolls;
    bool plainScrolls;  // the one given no least
  } cases[] = {
      {700, true, 700, false, false},
      {560, true, 560, false, false},
      {458, false, 458, false, false},  // what stays, the description at its first room
      {400, false, 400, false, true},
      {beside + tagged, false, beside + tagged, false, true},
      {beside + tagged - 10, false, beside + tagged, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    page.resize(c.width, 300);
    QCoreApplication::processEvents();
    // The page's layout has no margins, so the viewport is exactly as wide as the page and the
    // widths in the cases can be compared pixel for pixel.
    ASSERT_EQ(narrowing->viewport()->width(), c.width);
    EXPECT_EQ(narrowing->hiddenColumns().empty(), c.raised);
    EXPECT_EQ(narrowing->content()->width(), c.content);
    EXPECT_EQ(narrowing->horizontalScrollBar()->maximum() > 0, c.scrolls);
    EXPECT_EQ(scrolling->horizontalScrollBar()->maximum() > 0, c.plainScrolls);
    // Whatever the fixed columns leave must be shared between the text and the tag with nothing
    // over. At 400 that is 400 - 262 = 138.
    EXPECT_EQ(description->width() + tag->width(), c.content - beside - (c.raised ? 102 : 0));
    EXPECT_GE(tag->width(), tagged);
    // No line wider than the rows are given: its last cells would be cut off out of reach.
    EXPECT_EQ(charged->parentWidget()->parentWidget()->width(), c.content);
    EXPECT_EQ(charged->mapTo(narrowing->content(), QPoint(charged->width(), 0)).x(),
              chargedTitle->mapTo(narrowing->content(), QPoint(chargedTitle->width(), 0)).x());
    EXPECT_EQ(description->toolTip(), full);
    if (c.width == 400) {
      EXPECT_TRUE(description->shownText().endsWith(QChar(0x2026)));
    }
  }
}

// Rows kept by their key: what each reload keeps, and what a built row is built from.
TEST(SharedComponents, DrawnItemsKeepTheRowsWhoseItemIsAsDrawn) {
  // The defaulted comparison covers the id and the value, so a row with the same id but a new
  // value counts as changed.
  struct Item {
    std::string id;
    int value = 0;
    bool operator==(const Item&) const = default;
  };
  struct Step {
    std::vector<Item> items;
    bool forgetFirst;
    std::vector<bool> same;
  };
  // A row is the same only when the step just before drew an equal item under its key; its place
  // in the list does not matter. The fourth step shows how short the memory is: b with value 2 was
  // drawn two steps earlier, but it was missing in between, so it has to be built again.
  const std::vector<Step> steps = {
      {{{"a", 1}, {"b", 1}, {"c", 1}}, false, {false, false, false}},
      {{{"a", 1}, {"b", 2}, {"c", 1}}, false, {true, false, true}},   // one changed
      {{{"c", 1}, {"a", 1}, {"d", 1}}, false, {true, true, false}},   // moved, gone and new
      {{{"b", 2}, {"c", 1}}, false, {false, true}},                   // back after it went
      {{{"b", 2}, {"c", 1}}, true, {false, false}},                   // all forgotten
      {{}, false, {}},
      {{{"c", 1}}, false, {false}},
  };
  // One instance runs through all the steps, as what it remembers from the last step is the thing
  // under test.
  DrawnItems<Item> drawn;
  for (std::size_t n = 0; n < steps.size(); ++n) {
    const Step& step = steps[n];
    if (step.forgetFirst) drawn.forget();
    std::vector<std::string> built;
    const std::vector<WorklistRow> rows = drawn.rows(
        step.items, [](const Item& i) { return i.id; },
        [&built](const Item& i, QWidget*) {
          built.push_back(i.id + "=" + std::to_string(i.value));
          return static_cast<QWidget*>(nullptr);
        });
    ASSERT_EQ(rows.size(), step.items.size()) << n;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].key, step.items[i].id) << n;
      EXPECT_EQ(rows[i].same, step.same[i]) << n << " " << rows[i].key;
      // Builds even the rows marked as the same. The builder notes the id and value it was given,
      // so this shows that each row carries the item of the current step and not one from an
      // earlier step.
      rows[i].build(nullptr);
      expected.push_back(step.items[i].id + "=" + std::to_string(step.items[i].value));
    }
    EXPECT_EQ(built, expected) << n;
  }
}

// --- The guarded call ---

class GuardedCallTest : public ::testing::Test {
 protected:
  // Starts the call and then turns both loops in step, as the work runs on one and its results may
  // be shown on the other. The 20 rounds are a fixed limit: a task that needs more would leave its
  // handlers not yet run when the checks begin.
  template <class T>
  void run(Task<T> task, Guarded<T> handlers) {
    guardedCall(loop_, owner_.get(), std::move(task), std::move(handlers));
    for (int i = 0; i < 20; ++i) {
      loop_.pollOnce();
      QCoreApplication::processEvents();
    }
  }
  // Declared before the owner, so the owner widget is destroyed first and the loop is still there
  // while it goes.
  EngineLoop loop_;
  std::unique_ptr<QWidget> owner_ = std::make_unique<QWidget>();
  int always = 0;
};

// The co_return after the throw is never reached, but it makes this a coroutine. The exception is
// then carried by the task to guardedCall(); in a plain function it would escape where refusing()
// is called, before any guard is in place.
Task<int> refusing() {
  throw Refused("Some fields need attention.", {{"amount", "Enter an amount."}});
  co_return 0;
}
Task<int> breaking() {
  throw std::runtime_error("The disk is full.");
  co_return 0;
}
Task<int> answering() { co_return 42; }

TEST_F(GuardedCallTest, ARefusalGoesToTheFormAnythingElseToAMessage) {
  ErrorLine line;
  FormErrors form(&line);
  std::optional<QString> amountError;
  // Binds the field name the refusal uses. The refusal's "amount" message goes to this binding and
  // its general sentence to the error line.
  form.bind("amount", [&](const std::optional<QString>& e) { amountError = e; });
  Guarded<int> handlers;
  handlers.form = &form;
  handlers.always = [&] { ++always; };
  // run() takes the handlers by value, so the same set is changed a little and used again for the
  // calls that follow.
  run(refusing(), handlers);
  EXPECT_EQ(line.error(), "Some fields need attention.");
  EXPECT_EQ(amountError, QString("Enter an amount."));
  EXPECT_EQ(always, 1);

  std::vector<QString> messages;
  handlers.failed = [&](const QString& m) { messages.push_back(m); };
  // This is not a Refused, so it goes past the form to the failed handler, with the exception's
  // own words as the message.
  run(breaking(), handlers);
  EXPECT_EQ(messages, (std::vector<QString>{"The disk is full."}));
  EXPECT_EQ(always, 2);

  // A handler that throws is a failure too; the busy state still ends.
  handlers.done = [](int) { throw std::runtime_error("The screen could not show it."); };
  run(answering(), handlers);
  EXPECT_EQ(messages.back(), "The screen could not show it.");
  EXPECT_EQ(always, 3);
  // Clearing the form tells each bound field that it has no error, so the text set by the first
  // call goes too.
  form.clear();
  EXPECT_FALSE(amountError);
}

TEST_F(GuardedCallTest, WithoutAHandlerTheFailureIsASnackbar) {
  // The owner is given a size and shown, as the message appears inside it. The empty Guarded
  // leaves no handler that could take the failure.
  owner_->resize(800, 600);
  owner_->show();
  run(breaking(), Guarded<int>{});
  Snackbar* bar = Snackbar::current(owner_.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), "The disk is full.");
  // A new message takes the place of the one on show: current() gives back the latest, so messages
  // do not pile up.
  Snackbar::show(owner_.get(), "Saved.");
  QCoreApplication::processEvents();
  EXPECT_EQ(Snackbar::current(owner_.get())->text(), "Saved.");
}

TEST_F(GuardedCallTest, NothingRunsOnceTheOwnerIsGone) {
  int done = 0;
  Guarded<int> handlers;
  handlers.done = [&](int) { ++done; };
  handlers.always = [&] { ++always; };
  guardedCall(loop_, owner_.get(), answering(), handlers);
  // The owner goes before the loop has turned, so the task answers with nobody left to tell. Even
  // the always handler is skipped, so nothing that must outlive the owner may count on it for its
  // cleaning up.
  owner_.reset();
  for (int i = 0; i < 20; ++i) loop_.pollOnce();
  EXPECT_EQ(done + always, 0);
}

// A button's or a field's handler under the guard: each kind of raise shows
// where it belongs and none leaves the slot; the signal's arguments reach a
// handler that asks for them.
TEST_F(GuardedCallTest, ASlotsRaiseShowsAndNeverLeavesIt) {
  owner_->resize(800, 600);
  owner_->show();
  ErrorLine line;
  FormErrors form(&line);
  auto* press = new QPushButton(owner_.get());
  auto* field = new QLineEdit(owner_.get());
  // The slot calls through this variable, so the button is connected once and the loop below only
  // changes what a click throws.
  std::function<void()> handler;
  // The form is passed as the third argument, which gives a Refused somewhere to go. Other
  // exceptions from the same slot still end in a snackbar on the owner.
  QObject::connect(press, &QPushButton::clicked, owner_.get(), guardedSlot(owner_.get(), [&] { handler(); }, &form));
  QString typed;
  QObject::connect(field, &QLineEdit::textEdited, owner_.get(),
                   guardedSlot(owner_.get(), [&](const QString& text) { typed = text; }));
  // The named exception types show their own words. The thrown 7 has no message to show, as it is
  // not a std::exception, so a general sentence takes its place.
  const std::vector<std::pair<std::string, std::function<void()>>> raises = {
      {"the local day is not a day", [] { throw StateError("the local day is not a day"); }},
      {"a session's lines are not a list", [] { throw TypeError("a session's lines are not a list"); }},
      {"The disk is full.", [] { throw std::runtime_error("The disk is full."); }},
      {"An unexpected error stopped the operation.", [] { throw 7; }},
  };
  for (const auto& [sentence, raise] : raises) {
    handler = raise;
    // An exception must not leave a slot, because Qt does not support one passing through its
    // event handling. click() runs the slot directly, so anything that escaped would be seen here.
    EXPECT_NO_THROW(press->click()) << sentence;
    Snackbar* bar = Snackbar::current(owner_.get());
    ASSERT_NE(bar, nullptr) << sentence;
    EXPECT_EQ(bar->text().toStdString(), sentence);
  }
  // A refusal that names no field still has its sentence, and that goes to the form's error line.
  handler = [] { throw Refused("Enter an amount."); };
  EXPECT_NO_THROW(press->click());
  EXPECT_EQ(line.error(), "Enter an amount.");
  QTest::keyClicks(field, "ab");
  EXPECT_EQ(typed, "ab");
}

// --- The kit ---

// A plain label remembers the heights it measured: whatever changes after a
// measure, it answers as a label set up that way from the start does.
TEST(Kit, APlainLabelsHeightFollowsEverythingItDependsOn) {
  const QString words = "The visits opened over the day, by department, with the charges raised at each";
  // Each change touches something a wrapped label's height depends on. Some arrive by the label's
  // own setters, others through the font, the style sheet or the frame, so a store of heights
  // emptied in one setter alone would miss some of them.
  const std::vector<std::pair<const char*, std::function<void(QLabel&)>>> changes = {
      {"text", [](QLabel& l) { l.setText("Short"); }},
      {"longer text", [&](QLabel& l) { l.setText(words + " " + words); }},
      {"font", [](QLabel& l) { QFont f = l.font(); f.setPixelSize(24); l.setFont(f); }},
      {"style sheet", [](QLabel& l) { l.setStyleSheet("font-size: 22px; padding: 6px;"); }},
      {"word wrap", [](QLabel& l) { l.setWordWrap(false); }},
      {"margin", [](QLabel& l) { l.setMargin(9); }},
      {"indent", [](QLabel& l) { l.setIndent(30); }},
      {"contents margins", [](QLabel& l) { l.setContentsMargins(4, 12, 4, 12); }},
      {"frame", [](QLabel& l) { l.setFrameStyle(QFrame::Box | QFrame::Plain); l.setLineWidth(5); }},
      {"least width", [](QLabel& l) { l.setMinimumWidth(400); }},
      {"rich text", [](QLabel& l) { l.setTextFormat(Qt::RichText); l.setText("<h1>Big</h1> and small"); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    QLabel* label = plainLabel(words);
    label->setWordWrap(true);
    column->addWidget(label);
    page.show();
    // Measures before the change on purpose, so that heights are already remembered when it comes.
    // Without this the label would have nothing out of date to give, and the test would pass for
    // any store.
    for (const int width : {120, 300, 120, 640}) label->heightForWidth(width);
    change(*label);
    QApplication::processEvents();
    QWidget fresh;
    auto* freshColumn = new QVBoxLayout(&fresh);
    auto* twin = new QLabel;
    twin->setTextFormat(Qt::PlainText);
    twin->setWordWrap(true);
    freshColumn->addWidget(twin);
    twin->setText(words);
    // The twin is measured for the first time after the same change, so its answers are a plain
    // QLabel's true heights. The width of 1000 was not asked before the change; the other three
    // were.
    change(*twin);
    fresh.show();
    QApplication::processEvents();
    for (const int width : {120, 300, 640, 1000}) EXPECT_EQ(label->heightForWidth(width), twin->heightForWidth(width)) << width;
  }
}


TEST(Kit, FlowLayoutWrapsIntoRows) {
  QWidget box;
  auto* flow = new FlowLayout(&box, 10);
  std::vector<QWidget*> items;
  for (int i = 0; i < 5; ++i) {
    auto* w = new QWidget;
    w->setFixedSize(100, 40);
    flow->addWidget(w);
    items.push_back(w);
  }
  box.resize(330, flow->heightForWidth(330));
  flow->setGeometry(box.rect());
  // Three fit in a row of 330: 100 + 10 + 100 + 10 + 100.
  EXPECT_EQ(flow->heightForWidth(330), 90);
  EXPECT_EQ(items[2]->geometry().topLeft(), QPoint(220, 0));
  EXPECT_EQ(items[3]->geometry().topLeft(), QPoint(0, 50));
  EXPECT_EQ(flow->heightForWidth(1000), 40);
  // Narrower than a single item, the layout still puts one in each row and does not loop or drop
  // any: five rows and four gaps make 240.
  EXPECT_EQ(flow->heightForWidth(50), 5 * 40 + 4 * 10);

  // A line wider than the row takes the row's width and is cut at its end,
  // rather than asking the page for more.
  QWidget narrow;
  auto* line = new FlowLayout(&narrow, 10);
  auto* text = new ElidedLabel("MDH-T-000003 · Outpatients · Waiting at 12:26 AM");
  // Preferred lets the layout make the label narrower than its size hint, which the next checks
  // depend on.
  text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  line->addWidget(text);
  // The layout must ask for next to nothing as its least width; a minimum taken from the text
  // would hold the whole page open to that width.
  EXPECT_LE(line->minimumSize().width(), 10);
  narrow.resize(120, 40);
  line->setGeometry(narrow.rect());
  EXPECT_EQ(text->width(), 120);
  EXPECT_TRUE(text->shownText().endsWith(QChar(0x2026)));
}

// A form measures its height straight after drawing its risk chips: drawn afresh,
// they count at once, and drawn for the same marks, as on every key typed in
// another field, they stay as they are.
TEST(Kit, RiskChipsCountAtOnceAndStayForTheSameMarks) {
  QWidget box;
  auto* column = new QVBoxLayout(&box);
  auto* chips = new RiskChips({{"a", "Previous caesarean"}, {"b", "Raised blood pressure"}, {"c", "Diabetes"}},
                              "risk", nullptr);
  column->addWidget(chips);
  box.resize(200, 300);
  box.show();
  QCoreApplication::processEvents();
  // show() here takes the set of marked keys and draws the chips anew; it is not the call that
  // makes a widget visible. The height read after the loop has turned is the one that the next,
  // unsettled call must match.
  chips->show({});
  QCoreApplication::processEvents();
  const int settled = chips->heightForWidth(200);
  ASSERT_GT(settled, 0);
  chips->show({"b"});
  EXPECT_EQ(chips->heightForWidth(200), settled);  // before the loop turns
  QCoreApplication::processEvents();
  // Compares the widget itself, not its look: the same pointer afterwards means that the chip was
  // left alone and not made again.
  QWidget* marked = chips->findChild<QWidget*>("risk.b");
  chips->show({"b"});
  QCoreApplication::processEvents();
  EXPECT_EQ(chips->findChild<QWidget*>("risk.b"), marked);
}

TEST(Kit, NavigatorOfNamedRoutes) {
  Navigator nav;
  std::vector<std::string> built;
  // The factory is found by the part of the route before the colon and is given what follows, so
  // "patient:P-1" calls the patient factory with "P-1". It returns a new widget for the navigator
  // to hold.
  nav.define("patients", [&](const std::string& a) {
    built.push_back("patients" + a);
    return new QWidget;
  });
  nav.define("patient", [&](const std::string& a) {
    built.push_back("patient:" + a);
    return new QWidget;
  });
  // A name with no factory is refused with false and adds nothing to the stack, as the list of
  // routes further down shows.
  EXPECT_FALSE(nav.push("ledger"));
  EXPECT_TRUE(nav.push("patients"));
  EXPECT_TRUE(nav.push("patient:P-1"));
  // Replace swaps the top page, so going back from P-2 leads to the patients list and not to P-1.
  EXPECT_TRUE(nav.replace("patient:P-2"));
  EXPECT_EQ(nav.routes(), (std::vector<std::string>{"patients", "patient:P-2"}));
  EXPECT_EQ(nav.currentWidget()->objectName(), "route:patient:P-2");
  EXPECT_TRUE(nav.back());
  // One page is left, and it stays: back() answers false and never empties the stack.
  EXPECT_FALSE(nav.back());
  EXPECT_EQ(nav.routes(), (std::vector<std::string>{"patients"}));
  // Reset drops the whole stack for the new route, so there is nothing to go back to.
  EXPECT_TRUE(nav.reset("patient:P-3"));
  EXPECT_EQ(nav.routes(), (std::vector<std::string>{"patient:P-3"}));
  EXPECT_EQ(built.back(), "patient:P-3");
}

TEST(Kit, PopupDialogClosesOnAnOutsideClickAndWhenTheDeviceLocks) {
  QWidget window;
  window.resize(900, 700);
  auto* outside = new QPushButton("Elsewhere", &window);
  outside->setGeometry(10, 10, 120, 30);
  window.show();

  PopupDialog dialog(&window);
  auto* inside = new QPushButton("Inside", &dialog);
  // The dialog is a window of its own, so it is placed in screen coordinates. At 200 by 160 about
  // the window's centre it leaves the button near the top left corner uncovered, and the click
  // there really falls outside.
  dialog.setGeometry(window.geometry().center().x() - 100, window.geometry().center().y() - 80, 200, 160);
  dialog.show();
  QTest::mouseClick(inside, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  QTest::mouseClick(outside, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);

  PopupDialog second(&window);
  second.show();
  // The first dialog still exists as an object but is hidden, so the count is of dialogs on show,
  // not of those alive.
  EXPECT_EQ(PopupDialog::openCount(), 1);
  PopupDialog::closeAll();
  EXPECT_FALSE(second.isVisible());
  EXPECT_EQ(PopupDialog::openCount(), 0);
}

// A form as wide as the widest the screens ask for, with fields side by side.
class WideForm final : public FormDialog {
 public:
  // 760 is the width asked for, which a 640 pixel window cannot give. The fields go in before
  // finish(), which adds the buttons with their keys: the confirm key as passed, and the cancel
  // one from the form's own key.
  explicit WideForm(QWidget* parent) : FormDialog("Hand over the medicine", "wide", 760, parent) {
    form()->addWidget(sideBySide({field("Store", new QLineEdit), field("Quantity", new QLineEdit)}));
    finish("Hand over", "wide.confirm", "Back");
  }
  using FormDialog::saveButton;

 private:
  // Required by the base class; nothing is saved in these tests, so there is nothing to do.
  void save() override {}
};

TEST(Kit, DialogsNeverOverflowANarrowWindow) {
  for (const int across : {640, 1280}) {
    SCOPED_TRACE(across);
    QWidget window;
    window.resize(across, 760);
    window.show();
    WideForm form(&window);
    form.show();
    QApplication::processEvents();
    EXPECT_LE(form.width(), form.widthAvailable());
    // The confirm button lies wholly inside the dialog, the form not cut.
    const QRect button(form.saveButton()->mapTo(&form, QPoint(0, 0)), form.saveButton()->size());
    EXPECT_TRUE(form.rect().contains(button)) << button.right() << " of " << form.width();
    if (across == 1280) {
      EXPECT_GE(form.width(), 760);  // a wide window keeps the width asked for
    }
    // Fitted again on the loop's next turns, it stays centred over its window, inside it.
    for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    const QRect over(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QRect placed = form.geometry();
    // Two pixels are allowed because halving odd widths and whole-number centres can put the two a
    // pixel apart.
    EXPECT_LE(std::abs(placed.center().x() - over.center().x()), 2) << placed.x() << " over " << over.x();
    EXPECT_TRUE(over.contains(placed)) << placed.y() << "+" << placed.height();

    PopupDialog fixed(&window);
    fixed.setFixedWidth(800);
    fixed.show();
    // A fixed width bows to the window as well: the dialog gets 800 when that much is available
    // and otherwise what there is.
    EXPECT_EQ(fixed.width(), std::min(800, fixed.widthAvailable()));
  }
}

// A form far taller than the window, as the antenatal contact is.
class TallForm final : public FormDialog {
 public:
  explicit TallForm(QWidget* parent) : FormDialog("Antenatal contact", "tall", 520, parent) {
    // Twenty-four fields in one column need far more than the 720 pixels of the window, which
    // forces the form to scroll.
    for (int i = 0; i < 24; ++i) form()->addWidget(field(QString("Reading %1").arg(i + 1), new QLineEdit));
    finish("Record", "tall.confirm", "Back");
  }
  using FormDialog::errorLine;
  using FormDialog::saveButton;

 private:
  void save() override {}
};

// The form scrolls; its buttons and its error line stay in sight below it.
TEST(Kit, ATallFormScrollsWithItsButtonsInSight) {
  QWidget window;
  window.resize(1000, 720);
  window.show();
  TallForm form(&window);
  form.show();
  // The dialog goes on fitting itself after it is shown, so its height is read only once a few
  // turns have passed.
  for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
  ASSERT_LE(form.height(), 720);
  auto* scroll = form.findChild<QScrollArea*>("dialog.scroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->widget()->height(), scroll->viewport()->height()) << "the form should scroll";
  for (QWidget* w : {static_cast<QWidget*>(form.saveButton()), form.findChild<QWidget*>("tall.cancel")}) {
    ASSERT_NE(w, nullptr);
    // visibleRegion() leaves out what a parent clips, so a bounding rectangle equal to the
    // widget's own means that no edge of the button is cut off.
    EXPECT_EQ(w->visibleRegion().boundingRect(), w->rect()) << w->objectName().toStdString();
  }
  // Set once the form has been laid out with no error line. The line then has to find its room in
  // the dialog without being pushed out of sight.
  form.errorLine()->setError(QString("Enter the blood pressure as two whole numbers."));
  QApplication::processEvents();
  EXPECT_FALSE(form.errorLine()->visibleRegion().isEmpty());
}

// A form with a note that grows with its text.
class NoteForm final : public FormDialog {
 public:
  explicit NoteForm(QWidget* parent) : FormDialog("Nursing note", "grown", 480, parent) {
    // The edit runs from 2 lines to 12. The member's nullptr is set before the constructor's body,
    // so the value assigned here stays.
    form()->addWidget(field("Note", note = new GrowingTextEdit(2, 12)));
    finish("Save", "grown.confirm", "Back");
  }
  GrowingTextEdit* note = nullptr;
  using FormDialog::saveButton;

 private:
  void save() override {}
};

TEST(Kit, AFormGrowsWithALongNoteBeforeItScrolls) {
  QWidget window;
  window.resize(1000, 720);
  window.show();
  NoteForm form(&window);
  form.show();
  for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
  const int before = form.height();
  // Four line breaks make at least five lines: more than the two it starts with, so the form has
  // to grow, while the window still has the height to spare.
  form.note->setPlainText("Received from OPD. Pain 6/10, IV line sited left forearm.\nCeftriaxone given.\n"
                          "Nil by mouth for theatre.\nObservations stable.\nFamily informed of the plan.");
  for (int turn = 0; turn < 4; ++turn) QApplication::processEvents();
  EXPECT_GT(form.height(), before);
  auto* scroll = form.findChild<QScrollArea*>("dialog.scroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_LE(scroll->widget()->height(), scroll->viewport()->height()) << "the window has room: nothing scrolls";
  EXPECT_EQ(form.saveButton()->visibleRegion().boundingRect(), form.saveButton()->rect());
}

// A form whose saving is counted.
class CountedForm final : public FormDialog {
 public:
  // save() only counts and does not close the form, so a test can tell a press of Record from the
  // form going away.
  explicit CountedForm(QWidget* parent) : FormDialog("Record the dose", "counted", 420, parent) {
    form()->addWidget(field("Batch", batch = new QLineEdit));
    finish("Record", "counted.confirm", "Back");
  }
  QLineEdit* batch = nullptr;
  int saves = 0;
  using FormDialog::saveButton;

 private:
  void save() override { ++saves; }
};

TEST(Kit, ReturnInAFieldPressesTheFormsActionNotBack) {
  QWidget window;
  window.resize(1000, 760);
  window.show();
  CountedForm form(&window);
  form.show();
  // Keyboard focus goes to a widget in the active window, so the form is made active before its
  // field is given the focus.
  QApplication::setActiveWindow(&form);
  form.batch->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(form.saveButton()->isDefault());
  // Return in a line edit presses the dialog's default button. Were that Back, the count would
  // stay at 0 and the form would be closed, so the two checks together tell which button was
  // pressed.
  QTest::keyClick(form.batch, Qt::Key_Return);
  EXPECT_EQ(form.saves, 1);
  EXPECT_TRUE(form.isVisible()) << "Return closed the form";

  // A keyboard user on "Back" still goes back.
  auto* back = form.findChild<QPushButton*>("counted.cancel");
  ASSERT_NE(back, nullptr);
  back->setFocus();
  // The focused button takes Return ahead of the default one, so the count stays at 1 and the form
  // is rejected.
  QTest::keyClick(back, Qt::Key_Return);
  EXPECT_EQ(form.saves, 1);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

// A form with a field of each kind a lock keeps, under a key of its own.
class KeptForm final : public FormDialog {
 public:
  // The key names the thing the form is about. Two forms of this class with the keys fridge:1 and
  // fridge:2 are kept apart, and a form opened again under the same key gets its text back.
  KeptForm(QWidget* parent, const std::string& key) : FormDialog("Record a reading", "kept", 420, parent) {
    where = new QLineEdit;
    where->setObjectName("kept.where");
    form()->addWidget(field("Where", where));
    note = new QPlainTextEdit;
    note->setObjectName("kept.note");
    form()->addWidget(field("Note", note));
    kind = new QComboBox;
    kind->setObjectName("kept.kind");
    kind->addItems({"Fridge", "Freezer", "Cold box"});
    form()->addWidget(field("Kind", kind));
    reading = new QSpinBox;
    reading->setObjectName("kept.reading");
    reading->setRange(-30, 30);
    form()->addWidget(field("Reading", reading));
    urgent = new QCheckBox("Urgent");
    urgent->setObjectName("kept.urgent");
    form()->addWidget(urgent);
    keepAcrossLock(key);
    finish("Record", "kept.confirm", "Back");
  }
  QLineEdit* where;
  QPlainTextEdit* note;
  QComboBox* kind;
  QSpinBox* reading;
  QCheckBox* urgent;

 private:
  void save() override {}
};

// What a member typed is kept through the lock for that member and that form
// alone; a form closed another way, or one left untouched, keeps nothing,
// and a member who signs out leaves nothing behind.
TEST(Kit, ALockKeepsWhatWasTypedForItsMemberAndForm) {
  QWidget window;
  window.resize(1000, 760);
  window.show();
  // Fills the form as a person would. setCurrentIndex() sends no activated signal, so it is sent
  // by hand to make the choice count as the member's own.
  const auto typeInto = [](KeptForm& f) {
    f.show();
    QApplication::processEvents();
    QTest::keyClicks(f.where, "Ward B");
    f.note->setFocus();
    QTest::keyClicks(f.note, "Door left open");
    f.kind->setCurrentIndex(2);
    emit f.kind->activated(2);
    f.reading->setValue(11);
    f.urgent->click();
  };
  const auto opened = [&](const std::string& key) {
    auto f = std::make_unique<KeptForm>(&window, key);
    f->show();
    QApplication::processEvents();
    return f;
  };
  LockDrafts::openFor("ada");
  {
    KeptForm f(&window, "fridge:1");
    typeInto(f);
    // Locking closes the open form and takes its draft in the same step, while the fields still
    // hold what was typed.
    LockDrafts::lock();
    EXPECT_FALSE(f.isVisible());
  }
  EXPECT_FALSE(LockDrafts::holds("fridge:1"));  // nobody's shell is open

  // Another member on the same device neither sees the draft nor uses it up: it is still there
  // when ada comes back.
  LockDrafts::openFor("tunde");
  EXPECT_FALSE(LockDrafts::holds("fridge:1"));
  EXPECT_FALSE(opened("fridge:1")->restoredAfterLock());
  LockDrafts::lock();

  LockDrafts::openFor("ada");
  EXPECT_FALSE(opened("fridge:2")->restoredAfterLock());  // another fridge's form
  // Opening the form for fridge:2 found nothing and also left the draft for fridge:1 in place, so
  // a draft is taken only by its own key.
  ASSERT_TRUE(LockDrafts::holds("fridge:1"));
  {
    // The combo, the spin box and the check box come back as well as the two texts, so a new kind
    // of field would need its own saving and restoring. The label looked for last tells the member
    // that the text was kept.
    std::unique_ptr<KeptForm> f = opened("fridge:1");
    EXPECT_TRUE(f->restoredAfterLock());
    EXPECT_EQ(f->where->text(), "Ward B");
    EXPECT_EQ(f->note->toPlainText(), "Door left open");
    EXPECT_EQ(f->kind->currentText(), "Cold box");
    EXPECT_EQ(f->reading->value(), 11);
    EXPECT_TRUE(f->urgent->isChecked());
    EXPECT_NE(f->findChild<QLabel*>("kept.kept"), nullptr);
  }
  EXPECT_FALSE(LockDrafts::holds("fridge:1"));  // given back once

  // Untouched, or closed with Back, the form keeps nothing; signing out drops what was kept.
  for (const bool typed : {false, true}) {
    KeptForm f(&window, "fridge:1");
    if (typed) typeInto(f);
    f.show();
    QApplication::processEvents();
    // Back comes before the lock, so by the time of the lock the form is closed and offers no
    // draft. In the other pass the form is still open at the lock, but nothing was changed in it.
    if (typed) f.reject();
    LockDrafts::lock();
    LockDrafts::openFor("ada");
    EXPECT_FALSE(LockDrafts::holds("fridge:1")) << typed;
  }
  {
    KeptForm f(&window, "fridge:1");
    typeInto(f);
    LockDrafts::lock();
  }
  LockDrafts::openFor("ada");
  // leave() is signing out, unlike lock(): ada's draft is gone even for ada when she comes back.
  LockDrafts::leave();
  LockDrafts::openFor("ada");
  EXPECT_FALSE(LockDrafts::holds("fridge:1"));
  // The drafts are reached through static calls and outlive this test's widgets, so they are
  // cleared for the tests that follow.
  LockDrafts::forgetAll();
}

TEST(Kit, TheWheelScrollsThePageUntilAFieldIsChosen) {
  WheelGuard::install();
  QScrollArea area;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* method = new QComboBox;
  method->addItems({"Cash", "POS terminal", "Wallet"});
  method->setCurrentIndex(1);
  auto* search = new QLineEdit;
  column->addWidget(search);
  column->addSpacing(400);
  column->addWidget(method);
  // The spacing makes the content taller than the 600 pixel area, so the page has somewhere to
  // scroll.
  column->addSpacing(1200);
  area.setWidget(content);
  area.resize(400, 600);
  area.show();
  QApplication::setActiveWindow(&area);
  // The focus is put on another field, so the combo box does not have it when the wheel first
  // turns over it.
  search->setFocus();
  QCoreApplication::processEvents();
  const auto wheelOver = [&](QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // An angle of -120 is one notch of an ordinary wheel, turned down. On a combo box that
    // listens, it moves the choice one further.
    QWheelEvent down(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &down);
  };
  // A sent wheel event does not travel on to the parents as a real one does,
  // so the page's scrolling is not seen here: only that the field is left as it was.
  wheelOver(method);
  // Without the guard the notch would have moved the choice from POS terminal to Wallet, and
  // someone scrolling past would have changed it unawares. Nor may the wheel give the field the
  // focus, or the next notch would change it.
  EXPECT_EQ(method->currentIndex(), 1);
  EXPECT_FALSE(method->hasFocus());
  method->setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(method->hasFocus());
  wheelOver(method);
  EXPECT_EQ(method->currentIndex(), 2);
}

TEST(Kit, SegmentedControlChipsAndLabels) {
  SegmentedControl tabs({{"today", "Today"}, {"week", "This week"}});
  QSignalSpy changes(&tabs, &SegmentedControl::changed);
  EXPECT_EQ(tabs.value(), "today");
  QTest::mouseClick(tabs.button("week"), Qt::LeftButton);
  // The second click is on the segment already chosen. It must neither send changed again nor
  // leave the control with nothing chosen, so the count stays at 1.
  QTest::mouseClick(tabs.button("week"), Qt::LeftButton);
  EXPECT_EQ(tabs.value(), "week");
  EXPECT_EQ(changes.count(), 1);
  EXPECT_TRUE(tabs.button("week")->isChecked());
  EXPECT_FALSE(tabs.button("today")->isChecked());

  Chip chip("Unpaid", true, true);
  QSignalSpy removed(&chip, &Chip::removed);
  QTest::mouseClick(&chip, Qt::LeftButton);
  EXPECT_TRUE(chip.isChecked());
  // The remove button lies inside the chip but has a signal of its own, so a press on it is not
  // taken for a press on the chip.
  QTest::mouseClick(chip.findChild<QPushButton*>("chip.remove"), Qt::LeftButton);
  EXPECT_EQ(removed.count(), 1);

  ElidedLabel label("Adaeze Okafor-Nwankwo of the night shift");
  label.resize(80, 20);
  EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026)));
  // The label keeps the whole text apart from what it draws, so widening it brings the full text
  // back and not the cut one.
  EXPECT_EQ(label.fullText(), "Adaeze Okafor-Nwankwo of the night shift");
  label.resize(2000, 20);
  EXPECT_EQ(label.shownText(), label.fullText());
}

TEST(Kit, FieldsThatGrowOrCarryAUnit) {
  // The arguments are the fewest and the most lines shown. Three lines fall between 2 and 4 and
  // are shown as three; seven stop at 4, and the rest is reached by scrolling.
  GrowingTextEdit note(2, 4);
  note.resize(300, note.height());
  const int two = note.height();
  note.setPlainText("one\ntwo\nthree");
  EXPECT_EQ(note.linesShown(), 3);
  EXPECT_GT(note.height(), two);
  note.setPlainText("1\n2\n3\n4\n5\n6\n7");
  EXPECT_EQ(note.linesShown(), 4);

  UnitField weight("kg");
  QTest::keyClicks(&weight, "72.5");
  EXPECT_EQ(weight.text(), "72.5");
  EXPECT_EQ(weight.unit(), "kg");
  // The unit is drawn in the field but is no part of its text, so 72.5 can be read as it stands.
  // The right margin keeps typed text from running under the unit.
  EXPECT_GT(weight.textMargins().right(), 0);
}

TEST(Kit, ImageViewerZoomsAboutThePointer) {
  ImageViewer viewer;
  viewer.resize(400, 300);
  QImage image(800, 600, QImage::Format_RGB32);
  image.fill(Qt::white);
  viewer.setImage(image);
  // Fitting 800 by 600 into 400 by 300 needs a half both ways, so the image fills the viewer with
  // no border.
  EXPECT_DOUBLE_EQ(viewer.zoom(), 0.5);
  const QPointF about(100, 50);
  // Turns the pointer's place in the viewer into a point of the image. At zoom 0.5 with no offset,
  // (100, 50) lies over image point (200, 100). At zoom 1.0 the offset has to become (-100, -50)
  // to keep that point under the pointer.
  const QPointF before = (about - viewer.offset()) / viewer.zoom();
  viewer.zoomBy(2.0, about);
  EXPECT_DOUBLE_EQ(viewer.zoom(), 1.0);
  const QPointF after = (about - viewer.offset()) / viewer.zoom();
  EXPECT_NEAR(before.x(), after.x(), 1e-9);
  EXPECT_NEAR(before.y(), after.y(), 1e-9);
  viewer.panBy(QPointF(10, -5));
  viewer.fit();
  EXPECT_DOUBLE_EQ(viewer.zoom(), 0.5);
}

TEST(Kit, DateThenTime) {
  // The moment passed in is where the picker starts, not an answer: chosen() stays invalid until a
  // day is picked, and picking one moves on to the time.
  DateTimePicker picker(QDateTime(QDate(2026, 3, 7), QTime(9, 30)));
  EXPECT_FALSE(picker.choosingTime());
  EXPECT_FALSE(picker.chosen().isValid());
  picker.pickDay(QDate(2026, 3, 9));
  EXPECT_TRUE(picker.choosingTime());
  auto* time = picker.findChild<QLineEdit*>("picker.time");
  time->setText("14:05");
  EXPECT_EQ(picker.chosen(), QDateTime(QDate(2026, 3, 9), QTime(14, 5)));
  time->setText("25:00");
  // The day is still picked, but an hour of 25 makes the whole choice invalid; the picker does not
  // fall back to 14:05, the last good time.
  EXPECT_FALSE(picker.chosen().isValid());

  // Return in the time field takes the time, as OK does, rather than go back to the calendar.
  picker.show();
  time->setText("11:45");
  QTest::keyClick(time, Qt::Key_Return);
  EXPECT_TRUE(picker.choosingTime());
  EXPECT_EQ(picker.result(), QDialog::Accepted);
  EXPECT_EQ(picker.chosen(), QDateTime(QDate(2026, 3, 9), QTime(11, 45)));
}

// A page rebuilt under its header, as a reload rebuilds it, scrolled down: the new header is laid
// out at once as it will stand, its actions beside the title in the room a 1280 pixel window
// leaves and under it in the room of a 1000 pixel one. Before any further turn of the loop the
// header is as tall as it settles and the page under it is where it was.
// A drop-down's open list is drawn in the app's look: white under its choices, framed in the
// fields' border colour, the choice under the pointer in a tint of the facility's colour, not
// the platform style's grey.
TEST(Kit, ADropDownsOpenListTakesTheAppsLook) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* combo = new QComboBox;
  combo->addItems({"Cash", "POS terminal", "Bank transfer", "Paystack"});
  column->addWidget(combo);
  column->addStretch(1);
  applyTheme(&window);
  window.resize(400, 300);
  window.show();
  QCoreApplication::processEvents();
  combo->showPopup();
  QAbstractItemView* list = combo->view();
  // The list opens in a window of its own, which has to be on screen before its pixels are worth
  // reading.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  // As the pointer over a choice does.
  list->selectionModel()->setCurrentIndex(list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  const QImage shown = list->window()->grab().toImage();
  QDir().mkpath(test::screenshotsDir());
  shown.save(QString(test::screenshotsDir()) + "/drop-down-open.png");
  // visualRect() answers in the viewport's coordinates while the picture is of the whole popup
  // window, frame included, so the rectangles are moved by this offset.
  const QPoint origin = list->viewport()->mapTo(list->window(), QPoint());
  const QRect current = list->visualRect(list->model()->index(1, 0)).translated(origin);
  const QRect plain = list->visualRect(list->model()->index(3, 0)).translated(origin);
  // Left of the text, in the row's margin.
  EXPECT_EQ(shown.pixelColor(plain.left() + 3, plain.center().y()).name().toStdString(), "#ffffff");
  // The facility's colour at an eighth over the white.
  const QColor primary = qColour(FacilityBranding::kDefaultColour);
  const QColor hovered = shown.pixelColor(current.left() + 3, current.center().y());
  for (const auto& [got, of] : {std::pair{hovered.red(), primary.red()}, std::pair{hovered.green(), primary.green()},
                                std::pair{hovered.blue(), primary.blue()}}) {
    // The tint is mixed for each channel by itself: one of 0 in the facility's colour gives 255 *
    // 0.88 = 224.4, and one of 255 stays 255. The 2 allows for rounding in the mixing and the
    // drawing.
    EXPECT_NEAR(got, 255 * 0.88 + of * 0.12, 2) << hovered.name().toStdString();
  }
  // The outermost column of pixels, at half height, so that a rounded corner cannot be what is
  // read.
  const QColor border = shown.pixelColor(0, shown.height() / 2);
  EXPECT_EQ(border.name().toStdString(), "#cbd5e1");
  combo->hidePopup();
}

TEST(SharedComponents, ARebuiltHeaderStandsAsItWillFromItsFirstLayout) {
  QScrollArea area;
  area.setWidgetResizable(true);
  area.setFrameShape(QFrame::NoFrame);
  // Set up on the scroll area before any content is built, so that it is in place for the rebuilds
  // below.
  holdScrollPlace(&area);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  area.setWidget(page);
  applyTheme(&area);
  ScreenHeader* header = nullptr;
  QLabel* below = nullptr;
  // Fills the same column again after it has been cleared and points header and below at the new
  // widgets. The lambdas that read them by reference then look at the new ones.
  const auto build = [&] {
    header = new ScreenHeader("Pharmacy", "Prescriptions to hand over, the stock of every store, and what needs attention.",
                              {button(ButtonKind::outlined, "Refresh"), button(ButtonKind::outlined, "Export"),
                               button(ButtonKind::outlined, "Move stock"), button(ButtonKind::filled, "Receive a delivery")});
    below = new QLabel("The stock");
    // Far taller than the 700 pixel area, so a scroll value of 300 is in range at both widths.
    below->setFixedHeight(1600);
    column->addWidget(header);
    column->addWidget(below);
    column->addStretch(1);
  };
  build();
  area.show();
  for (const auto& [room, under] : {std::pair{752, true}, std::pair{1032, false}}) {
    area.resize(room, 700);
    QCoreApplication::processEvents();
    area.verticalScrollBar()->setValue(300);
    const int settled = header->height();
    const int belowAt = below->mapTo(&area, QPoint(0, 0)).y();
    const auto actionsUnder = [&] {
      return header->findChildren<QPushButton*>().front()->y() > header->findChild<QLabel*>("screen.subtitle")->y();
    };
    ASSERT_EQ(actionsUnder(), under) << room;

    // Taken while the old content still stands, as emptying the column shortens the page and the
    // scroll bar could no longer hold 300. It is restored only after build(), when the page is
    // tall enough again.
    const KeptPlace place(page);
    clearLayout(column);
    build();
    place.restore();
    // No events have been processed since the rebuild, so these checks see what the first paint
    // would show. A header that wrapped only on a later turn would have another height here and
    // would move the page under it.
    EXPECT_EQ(actionsUnder(), under) << room;
    EXPECT_EQ(header->height(), settled) << room;
    EXPECT_EQ(area.verticalScrollBar()->value(), 300) << room;
    EXPECT_EQ(below->mapTo(&area, QPoint(0, 0)).y(), belowAt) << room;
    QCoreApplication::processEvents();
    EXPECT_EQ(header->height(), settled) << room;
  }
}

// A card whose title and filter do not fit across a narrow window puts the filter under the
// title, rather than holding the page wider than the window; wide, the filter stands beside it.
TEST(SharedComponents, ACardsTitleRowTurnsRatherThanWideningThePage) {
  QScrollArea area;
  area.setWidgetResizable(true);
  area.setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  auto* filter = new SegmentedControl({{"open", "Still to hand over"}, {"today", "Prescribed today"}, {"all", "Everything"}});
  auto* panel = new Panel("Prescriptions", new QLabel("Nothing waiting."), filter);
  column->addWidget(panel);
  column->addStretch(1);
  area.setWidget(page);
  applyTheme(&area);
  area.show();
  const auto* title = panel->findChild<QLabel*>("panel.title");
  // The width at which title and filter just fit side by side: both size hints, a gap of 8, 16 of
  // padding on either side of the card and 24 of margin on either side of the page, so 88 beyond
  // the two. The cases stand 40 pixels to each side of it.
  const int across = title->sizeHint().width() + 8 + filter->sizeHint().width() + 2 * 16 + 2 * 24;
  for (const auto& [room, under] : {std::pair{across - 40, true}, std::pair{across + 40, false}}) {
    area.resize(room, 700);
    QCoreApplication::processEvents();
    // A maximum of 0 means that the page is no wider than the window. A row that refused to turn
    // would give the bar something to scroll.
    EXPECT_EQ(area.horizontalScrollBar()->maximum(), 0) << room;
    // The filter counts as under the title only when it starts below the title's last row of
    // pixels. Beside it, the two overlap in height even if one is centred against the other.
    EXPECT_EQ(filter->y() > title->y() + title->height() - 1, under) << room;
    EXPECT_LE(filter->mapTo(page, QPoint(filter->width(), 0)).x(), page->width() - 24) << room;
    // The card is as tall as what it shows, in either arrangement.
    EXPECT_GE(panel->height(), filter->mapTo(panel, QPoint(0, filter->height())).y()) << room;
  }
}

}  // namespace
}  // namespace morvanta
