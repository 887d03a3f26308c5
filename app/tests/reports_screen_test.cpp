// The Reports module over a real engine: who sees which reports, the period,
// the row filter over a real result, the drill-down, the CSV export and its
// failure, and a run overtaken by a later one.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableView>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "core/csv.h"
#include "features/dashboard/drill_down_page.h"
#include "features/reports/engine_reports_model.h"
#include "features/reports/reports_screen.h"
#include "features/shell/engine_shell_model.h"
#include "reports/report_csv.h"
#include "support/billing_fixture.h"
#include "support/plain_widgets.h"
#include "support/saved_file.h"
#include "support/snackbar_log.h"

namespace morvanta::test {
namespace {

// The stream is opened in binary so the bytes come back as saved, with no line-end translation. A
// file that cannot be opened gives an empty string, not an error.
std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes past this many bytes fail, for root as for anyone: a disk that fills.
class FileSizeLimit {
 public:
  // The order matters. Going over the limit raises SIGXFSZ, whose default action ends the process,
  // so the signal is ignored before the limit drops and the write then fails with an error
  // instead. Only the soft limit is lowered, since a process without privilege could not raise the
  // hard limit again in the destructor. Both settings belong to the whole process, so keep the
  // object in a small scope around the one write under test.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // Undone in reverse: the limit goes back up before the signal gets its old handler, so no
    // write can meet the low limit with the default action in force.
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previous_);
  }
  // A copy would restore the limit and the handler a second time, perhaps over a later change.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*previous_)(int) = nullptr;
};

// Directory iteration has no fixed order, so the names are sorted to compare equal from run to
// run. A directory that does not exist makes the iterator throw, which fails the test.
std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReportsScreenTexts, TheFirstSentenceAndTheHiddenNote) {
  EXPECT_EQ(firstSentence("What the hospital earned over the days you choose, at the price charged, by service line and "
                          "by department. Discounts are shown apart."),
            "What the hospital earned over the days you choose, at the price charged, by service line and by "
            "department.");
  EXPECT_EQ(firstSentence("No second sentence."), "No second sentence.");
  // A full stop ends the sentence only where a blank follows it: the one inside "2.5" does not cut
  // the text.
  EXPECT_EQ(firstSentence("Version 2.5 of it"), "Version 2.5 of it");
  const auto def = [](std::string title, std::string permission) {
    ReportDefinition d;
    d.title = std::move(title);
    d.permission = std::move(permission);
    return d;
  };
  const ReportDefinition a = def("Alpha", "reports.clinical");
  const ReportDefinition b = def("Beta", "reports.operational");
  const ReportDefinition c = def("Gamma", "reports.clinical");
  // Nothing hidden gives an empty note, not "0 reports". One report takes "is" and "it", several
  // take "are" and "them". Alpha and Gamma need the same permission, so three reports name only
  // two permissions.
  EXPECT_EQ(hiddenReportsNote({}), "");
  EXPECT_EQ(hiddenReportsNote({a}), "1 report is not shown: Alpha. reports.clinical would show it.");
  EXPECT_EQ(hiddenReportsNote({a, b, c}),
            "3 reports are not shown: Alpha, Beta, Gamma. reports.clinical and reports.operational would show them.");
  EXPECT_EQ(hiddenColumnsNote({}), "");
  EXPECT_EQ(hiddenColumnsNote({"Side"}), "1 column is not shown: Side. A wider window shows it.");
  EXPECT_EQ(hiddenColumnsNote({"Side", "Code"}), "2 columns are not shown: Side, Code. A wider window shows them.");
}

TEST(SavedFile, AFailedWriteLeavesTheEarlierFileAndNoTemporary) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory. It is emptied first, in case an earlier process with the same id left files behind.
  const std::filesystem::path dir = std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                                    ("saved-file-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / "report.csv";
  // This content is 10 bytes long and is written before any limit applies, so there is an earlier
  // file to lose.
  saveWholeFile(path, "\"earlier\"\n");
  {
    // 4096 bytes against a limit of 64 must fail part way through the write. The inner scope lifts
    // the limit before the checks below and before gtest writes anything more.
    const FileSizeLimit limit(64);
    EXPECT_THROW(saveWholeFile(path, std::string(4096, 'x')), std::runtime_error);
  }
  EXPECT_EQ(readWhole(path), "\"earlier\"\n");
  // The full listing is compared, so a temporary left behind under whatever name would fail here.
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"report.csv"});
  std::filesystem::remove_all(dir);
}

class ReportsScreenTest : public BillingTest {
 protected:
  // Builds a new model and a screen over it, shows it 900 pixels high and waits up to 20 seconds
  // for the first load. The fixture owns the model and replaces it at each call, so a screen from
  // an earlier call must be destroyed before the next one is made.
  std::unique_ptr<ReportsScreen> screen(int width = 1280) {
    reports = std::make_unique<EngineReportsModel>(*host);
    auto s = std::make_unique<ReportsScreen>(*shell, *reports, loop_, printing.get());
    showAt(*s, width, 900);
    EXPECT_TRUE(until([&] { return !s->loading(); }, 20000));
    return s;
  }
  // Call this after each request whose outcome is checked. The extra round of events lets layout
  // and painting queued by the finished run take place before sizes are read. A failed ASSERT
  // leaves only this helper, so the test itself carries on.
  void settle(ReportsScreen& s) {
    ASSERT_TRUE(until([&] { return !s.loading(); }, 20000));
    QCoreApplication::processEvents();
  }
  // Gives null when no table has that object name, so callers that expect one check it first.
  static QTableView* table(QWidget* in, const std::string& key) { return in->findChild<QTableView*>(qs(key)); }
  std::filesystem::path home() { return dir_ / "home"; }

  std::unique_ptr<EngineReportsModel> reports;
};

TEST_F(ReportsScreenTest, AFinancialOnlyMemberSeesTheSixMoneyReportsAndARefusedBrief) {
  startWithRoles(cashier, {"reports.financial"});
  auto s = screen();
  int tiles = 0;
  // Tiles are counted by the prefix of their object names. The six found here and the six named in
  // the note below must together cover the reports.
  for (QWidget* w : s->findChildren<QWidget*>()) {
    if (w->objectName().startsWith("reports.item.")) ++tiles;
  }
  EXPECT_EQ(tiles, 6);
  const QString note = text(s.get(), "reports.hidden");
  EXPECT_TRUE(note.startsWith("6 reports are not shown: ")) << note.toStdString();
  // The permissions are not in alphabetical order here, so the sentence must not be rebuilt from a
  // sorted list.
  EXPECT_TRUE(note.endsWith(". reports.operational and reports.clinical would show them.")) << note.toStdString();
  // The brief is still the report chosen first, and says why it is not shown.
  EXPECT_EQ(s->selected(), ReportsScreen::kBrief);
  ASSERT_TRUE(s->brief() && s->brief()->refused);
  EXPECT_EQ(text(s.get(), "reports.brief.refused"), qs(*s->brief()->refused));
  EXPECT_FALSE(shown(s.get(), "reports.from"));
  EXPECT_FALSE(shown(s.get(), "reports.export"));
  saveScreenshot(*s, "reports_financial_only");
}

TEST_F(ReportsScreenTest, NoReportPermissionShowsTheRefusalAlone) {
  startWithRoles(cashier, {"billing.receipt.issue"});
  auto s = screen();
  EXPECT_TRUE(shown(s.get(), "reports.refused"));
  EXPECT_FALSE(shown(s.get(), "reports.refresh"));
  // Without a permission no run is even started, which is more than its result being hidden.
  EXPECT_EQ(s->runs(), 0);
}

TEST_F(ReportsScreenTest, TheRevenueTableFiltersDrillsAndKeepsItsTotals) {
  start(admin);
  charge(host->services().controlPlane->services().front().code, 2);
  charge(host->services().controlPlane->services().back().code);
  auto s = screen();
  s->open("revenue-by-service-line");
  settle(*s);
  ASSERT_TRUE(s->result()) << (s->error() ? s->error()->message : "");
  EXPECT_TRUE(shown(s.get(), "reports.period"));
  EXPECT_TRUE(shown(s.get(), "reports.export"));
  // A copy, not a reference: the reload further down replaces the screen's result, while the
  // expected keys, labels and totals are still read from this table.
  const ReportTable t = s->result()->tables.at(0);
  ASSERT_GE(t.rows.size(), 1u);
  QTableView* rows = table(s.get(), "reports.table." + t.key);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->model()->rowCount(), static_cast<int>(t.rows.size()));
  // A numeric column's label sits right, as its cells do, and says only its name.
  EXPECT_EQ(rows->model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), qs(t.columns[2].label));
  EXPECT_TRUE(rows->model()->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
              Qt::AlignRight);
  // A cell's key is built from the table, row and column keys, so it stays the same when sorting
  // or filtering moves the row.
  EXPECT_EQ(rows->model()->index(0, 0).data(ReportTableModel::kKeyRole).toString(),
            qs("reports.cell." + t.key + "." + t.rows[0].key + "." + t.columns[0].key));
  EXPECT_TRUE(shown(s.get(), qPrintable(qs("reports.totals." + t.key))));
  // The table fills its frame and keeps its columns' widths however often the filter is typed in.
  const auto widths = [&] {
    // Collects the frame's inner width, the table's width and then each column's width, so that
    // one vector comparison catches a change in any of them. The table is looked up at each call,
    // and the frame is found by climbing the parents up to the one named tableFrame.
    QTableView* view = table(s.get(), "reports.table." + t.key);
    QWidget* up = view->parentWidget();
    while (up && up->objectName() != "tableFrame") up = up->parentWidget();
    auto* frame = qobject_cast<QScrollArea*>(up);
    std::vector<int> w{frame->viewport()->width(), view->width()};
    for (int c = 0; c < view->model()->columnCount(); ++c) w.push_back(view->columnWidth(c));
    // And as tall as its rows and totals, no taller.
    QTableView* sums = table(s.get(), "reports.totals." + t.key);
    EXPECT_EQ(frame->height(), view->height() + (sums->isVisible() ? sums->height() : 0));
    return w;
  };
  const std::vector<int> unfiltered = widths();
  // Entries 0 and 1 are the frame's inner width and the table's: equal means no gap at the side
  // and nothing to scroll.
  EXPECT_EQ(unfiltered[0], unfiltered[1]);

  // Blanks and capitals: the filter in force is trimmed and lower-cased.
  type(s.get(), "reports.search", "  ZZ-NOTHING  ");
  EXPECT_EQ(text(s.get(), qPrintable(qs("reports.empty." + t.key))), "No row matches \"zz-nothing\".");
  // Totals under an empty table would look like the sum of nothing, so they go away with the last
  // row and come back with the first match.
  EXPECT_FALSE(shown(s.get(), qPrintable(qs("reports.totals." + t.key))));
  const std::string first = formatCell(t.rows[0].cells[0], t.columns[0], 60);
  // The first row's own text, with a leading blank and in capitals, must still find that row.
  // Other rows may match as well, so only a minimum count is asked, and row 0 must be the same row
  // as before.
  type(s.get(), "reports.search", qs(" " + first).toUpper());
  EXPECT_GE(rows->model()->rowCount(), 1);
  EXPECT_EQ(rows->model()->index(0, 0).data().toString(), qs(first));
  EXPECT_TRUE(shown(s.get(), qPrintable(qs("reports.totals." + t.key))));
  QCoreApplication::processEvents();
  EXPECT_EQ(widths(), unfiltered);
  // Backspace removes the last letter and the keys below type it again in capitals, so the box
  // ends up holding exactly the text set above. The check after the reload depends on that.
  QTest::keyClick(find<QLineEdit>(s.get(), "reports.search"), Qt::Key_Backspace);
  QCoreApplication::processEvents();
  EXPECT_EQ(widths(), unfiltered);
  QTest::keyClicks(find<QLineEdit>(s.get(), "reports.search"), qs(first.substr(first.size() - 1)).toUpper());
  QCoreApplication::processEvents();
  EXPECT_EQ(widths(), unfiltered);
  // The totals are the table's own, not a sum of the rows kept.
  auto* totals = table(s.get(), "reports.totals." + t.key);
  ASSERT_NE(totals, nullptr);
  // The totals table uses the same column positions as the rows, so column 3 of one stands under
  // column 3 of the other.
  EXPECT_EQ(totals->model()->index(0, 3).data().toString(), qs(formatCell((*t.totals)[3], t.columns[3], 60)));
  // "Run again" and a new period keep the filter; another report clears it.
  s->reload();
  settle(*s);
  EXPECT_EQ(find<QLineEdit>(s.get(), "reports.search")->text(), qs(" " + first).toUpper());

  saveScreenshot(*s, "reports_revenue_filtered");

  // A cell with events behind it opens them, titled by its column and text.
  rows = table(s.get(), "reports.table." + t.key);
  int linked = -1;
  for (int c = 0; c < rows->model()->columnCount(); ++c) {
    // The loop does not stop at a match, so the last linked column is the one clicked. It stays at
    // -1 when no cell in the row has events behind it.
    if (rows->model()->index(0, c).data(ReportTableModel::kLinkRole).toBool()) linked = c;
  }
  ASSERT_GE(linked, 0);
  const QModelIndex at = rows->model()->index(0, linked);
  const QString cellText = at.data().toString();
  // An item view takes its mouse events through its viewport, and visualRect is in viewport
  // coordinates. A click sent to the table itself would not reach the cell.
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(at).center());
  ASSERT_TRUE(until([&] { return s->findChild<DrillDownPage*>() != nullptr; }, 5000));
  EXPECT_EQ(qs(s->findChild<DrillDownPage*>()->drill().title),
            qs(t.columns[static_cast<std::size_t>(linked)].label) + ": " + cellText);
  EXPECT_FALSE(s->findChild<DrillDownPage*>()->drill().entries.empty());

  s->open("outstanding-balances");
  settle(*s);
  EXPECT_EQ(find<QLineEdit>(s.get(), "reports.search")->text(), "");
}

TEST_F(ReportsScreenTest, TheDaysMoveTogetherAndALateRunIsDropped) {
  start(admin);
  auto s = screen(800);
  s->open("revenue-by-service-line");
  settle(*s);
  // Before a day is picked the period starts today, so this value serves later to check showToday
  // without reading the clock again.
  const std::string today = s->from();
  s->pickDay(true, "2026-01-10");
  settle(*s);
  s->pickDay(false, "2026-01-20");
  settle(*s);
  EXPECT_EQ(std::pair(s->from(), s->to()), std::pair(std::string("2026-01-10"), std::string("2026-01-20")));
  // The first day moves past the last one, 20 January, so the last day follows it to 1 February.
  // The period is never left running backwards.
  s->pickDay(true, "2026-02-01");
  EXPECT_EQ(std::pair(s->from(), s->to()), std::pair(std::string("2026-02-01"), std::string("2026-02-01")));
  // The same rule the other way: a last day before the first pulls the first back to 31 December.
  // There is no settle between the two picks, so the result checked below must belong to the
  // second one.
  s->pickDay(false, "2025-12-31");
  EXPECT_EQ(std::pair(s->from(), s->to()), std::pair(std::string("2025-12-31"), std::string("2025-12-31")));
  settle(*s);
  ASSERT_TRUE(s->result());
  const ReportQuery lastDay{"2025-12-31", "2025-12-31"};
  EXPECT_EQ(s->result()->period, lastDay.period());
  s->showToday();
  settle(*s);
  EXPECT_EQ(s->to(), today);

  // Three runs asked at once: only the last one's answer is taken.
  const int dropped = s->dropped();
  s->open("revenue-by-service-line");
  s->open("outstanding-balances");
  s->open(ReportsScreen::kBrief);
  settle(*s);
  EXPECT_EQ(s->dropped(), dropped + 2);
  EXPECT_TRUE(s->brief());
  // The brief and a report's result are not held together: opening the brief also clears the
  // earlier report's tables, and with them the period and the export.
  EXPECT_FALSE(s->result());
  EXPECT_FALSE(shown(s.get(), "reports.period"));
  EXPECT_FALSE(shown(s.get(), "reports.export"));
}

// Widths of the columns for their room, the rule alone.
TEST(ReportColumns, FiguresStayWholeTextNarrowsAndLesserColumnsGiveWay) {
  // Each entry is a key, the width it needs and whether it holds figures. The needs add up to 680.
  // With 770 there are 90 to spare, shared as 30 for each of the three text columns, while the
  // figures stay at 100, 100 and 110.
  const std::vector<ColumnNeed> ledger = {{"account_code", 70, false}, {"name", 200, false},
                                          {"normal_side", 100, false}, {"debit_kobo", 100, true},
                                          {"credit_kobo", 100, true},  {"balance_kobo", 110, true}};
  struct Case {
    const char* what;
    int room;
    std::vector<int> widths;
    // Column indexes in the order the columns gave way, not in table order: {2, 0} means the side
    // went before the code. A hidden column keeps its place in the widths with 0.
    std::vector<std::size_t> hidden;
  };
  const std::vector<Case> cases = {
      {"room to spare goes to the text", 770, {100, 230, 130, 100, 100, 110}, {}},
      {"all whole at exactly the room", 680, {70, 200, 100, 100, 100, 110}, {}},
      {"the side gives way before a name is cut", 600, {80, 210, 0, 100, 100, 110}, {2}},
      {"then the code, and the name narrows", 440, {0, 130, 0, 100, 100, 110}, {2, 0}},
      {"no less than its least: the table scrolls", 300, {0, 56, 0, 100, 100, 110}, {2, 0}},
  };
  for (const Case& c : cases) {
    // At 600, dropping the side leaves a need of 580, and the spare 20 is split between code and
    // name. At 440 the code goes too, and the name gets what the figures' 310 leave: 130. At 300
    // the figures alone are too wide, so the name stops at 56 and the total of 366 exceeds the
    // room.
    const ColumnFit fit = fitColumns(ledger, c.room);
    EXPECT_EQ(fit.widths, c.widths) << c.what;
    EXPECT_EQ(fit.hidden, c.hidden) << c.what;
    EXPECT_EQ(fit.total, std::accumulate(c.widths.begin(), c.widths.end(), 0)) << c.what;
  }
  // Figures alone share what is spare.
  EXPECT_EQ(fitColumns({{"a", 90, true}, {"b", 90, true}}, 201).widths, (std::vector<int>{101, 100}));
}

// A day's money reports at the widths a window of 1280, 1000 and 640 pixels
// gives the screen: the figures the report is for are in sight and whole,
// and a name is whole while there is room for it.
TEST_F(ReportsScreenTest, TheMoneyTablesKeepTheirFiguresAndNamesInSight) {
  start(admin);
  const std::string emeka = registered(*host, "Okonkwo", "Emeka Chidi");
  charge(host->services().controlPlane->services().front().code, 2);
  charge(host->services().controlPlane->services().back().code, 3, emeka);
  openSession(500000);
  // Tens of millions: the widths of a year's ledger, not a test's.
  host->services().billing->takePayment(patientId, host->session()->actor(), 5247904617, "cash", std::nullopt);
  host->services().billing->lodge(host->session()->actor(), 700000, "First Bank", std::string("TRF-1"), std::nullopt);

  // The column is shown, its right edge within what the frame shows, and every text in it fits.
  const auto whole = [](QTableView* view, const std::string& key) -> std::string {
    const auto* model = static_cast<const ReportTableModel*>(view->model());
    int column = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
      // The column is found by the end of its key in row 0, so the table needs at least one row.
      // The dot in front keeps a key from matching the tail of a longer one.
      if (view->model()->index(0, c).data(ReportTableModel::kKeyRole).toString().endsWith(qs("." + key))) column = c;
    }
    if (column < 0) return key + " is no column";
    if (view->isColumnHidden(column)) return key + " gave way";
    QWidget* up = view->parentWidget();
    while (up && up->objectName() != "tableFrame") up = up->parentWidget();
    auto* frame = qobject_cast<QScrollArea*>(up);
    if (!frame) return "no frame";
    const int right = view->mapTo(frame->viewport(), QPoint(view->columnViewportPosition(column) + view->columnWidth(column), 0)).x();
    if (right > frame->viewport()->width()) return key + " runs out of sight";
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex at = model->index(r, column);
      // Measured in the cell's own font, with 16 pixels added to the text's width, so a column
      // that only just holds the bare text still counts as cut.
      const int needed = QFontMetrics(at.data(Qt::FontRole).value<QFont>()).horizontalAdvance(at.data().toString()) + 16;
      if (view->columnWidth(column) < needed) return key + " cuts " + at.data().toString().toStdString();
    }
    return "";
  };
  struct Case {
    int width;
    const char* report;
    const char* table;
    // These are column keys, while the next field holds the labels a reader sees, in table order,
    // because it is compared with the header texts and with the note.
    std::vector<std::string> whole;
    std::vector<std::string> gone;
  };
  const std::vector<Case> cases = {
      {1032,
       "cash-collected-vs-banked",
       "by_cashier",
       {"cashier", "lodged_kobo", "in_till_kobo", "variance_kobo"},
       {"Sessions", "Receipts"}},
      {1032, "outstanding-balances", "rows", {"patient", "current_kobo", "total_kobo"}, {"Oldest charge"}},
      {1032, "revenue-by-service-line", "rows", {"module", "department", "charges", "pending_discount_kobo", "net_kobo"}, {}},
      {752, "revenue-by-service-line", "rows", {"module", "department", "gross_kobo", "net_kobo"}, {"Pending discounts"}},
      {1032, "ledger-trial-balance", "rows", {"name", "balance_kobo"}, {}},
      {752, "ledger-trial-balance", "rows", {"name", "debit_kobo", "credit_kobo", "balance_kobo"}, {"Account", "Normal side"}},
      {572, "ledger-trial-balance", "rows", {"debit_kobo", "credit_kobo", "balance_kobo"}, {"Account", "Normal side"}},
  };
  for (const Case& c : cases) {
    auto s = screen(c.width);
    s->open(c.report);
    settle(*s);
    ASSERT_TRUE(s->result()) << c.report;
    // The key stays empty if the report has no such table, and the assertion after the loop then
    // stops the test before the lookup.
    std::string key;
    for (const ReportTable& t : s->result()->tables) {
      if (t.key == c.table) key = t.key;
    }
    ASSERT_EQ(key, c.table) << c.report;
    QTableView* rows = table(s.get(), "reports.table." + key);
    ASSERT_NE(rows, nullptr) << c.report;
    for (const std::string& column : c.whole) EXPECT_EQ(whole(rows, column), "") << c.report << " at " << c.width;
    // Columns given way are named under the table, and only then is there a line.
    std::vector<std::string> gone;
    for (int col = 0; col < rows->model()->columnCount(); ++col) {
      if (rows->isColumnHidden(col)) gone.push_back(rows->model()->headerData(col, Qt::Horizontal).toString().toStdString());
    }
    EXPECT_EQ(gone, c.gone) << c.report << " at " << c.width;
    auto* note = s->findChild<QLabel*>(qs("reports.columnsHidden." + key));
    ASSERT_NE(note, nullptr) << c.report;
    // The label exists even when no column is hidden, but is then not visible. That reads as an
    // empty text, which is also what the note gives for an empty list.
    EXPECT_EQ(note->isVisible() ? note->text().toStdString() : "", hiddenColumnsNote(c.gone)) << c.report << " at " << c.width;
    // The totals keep their label in the first column still shown.
    if (QTableView* totals = table(s.get(), "reports.totals." + key)) {
      // The first column may be one that gave way, as Account does in the narrow trial balance, so
      // the label is looked for in the first column not hidden.
      int first = 0;
      while (first < totals->model()->columnCount() && totals->isColumnHidden(first)) ++first;
      EXPECT_FALSE(totals->model()->index(0, first).data().toString().isEmpty()) << c.report << " at " << c.width;
    }
    // The figures over the tables are whole too, however large.
    for (QLabel* value : s->findChildren<QLabel*>()) {
      if (!value->objectName().startsWith("reports.value.")) continue;
      EXPECT_GE(value->width(), QFontMetrics(value->font()).horizontalAdvance(value->text()))
          << value->objectName().toStdString() << " at " << c.width;
    }
    saveScreenshot(*s, qs(std::string("reports_") + c.report + "_" + std::to_string(c.width)));
  }
}

TEST_F(ReportsScreenTest, ExportSavesTheShownResultOrSaysWhyNot) {
  start(admin);
  charge(host->services().controlPlane->services().front().code);
  // Points the export at the fixture's own directory, away from the real Downloads folder.
  // USERPROFILE must be unset so that HOME is the only home directory named. The folder is then
  // removed, so the export has to create the whole path.
  setEnv("HOME", home().c_str());
  ASSERT_EQ(std::getenv("USERPROFILE"), nullptr);
  std::filesystem::remove_all(home());
  auto s = screen();
  s->open("revenue-by-service-line");
  settle(*s);
  ASSERT_TRUE(s->result());
  SnackbarLog notices;
  click(s.get(), "reports.export");
  const std::vector<std::string> files = namesIn(home() / "Downloads");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("revenue-by-service-line-20", 0), 0u) << files[0];
  // Only the length is compared, since the time of the export is not known here. Together with the
  // prefix it fixes the shape of the name.
  EXPECT_EQ(files[0].size(), std::string("revenue-by-service-line-YYYY-MM-DDTHH-MM-SS.csv").size());
  const std::filesystem::path path = home() / "Downloads" / files[0];
  EXPECT_EQ(notices.last(), qs("Saved to " + path.string()));
  EXPECT_EQ(readWhole(path), csvText(reportAsCsv(*s->result())));
  EXPECT_TRUE(s->result());

  // A disk that fills: the prefixed reason, no "Saved to", nothing half-written left.
  std::filesystem::remove(path);
  {
    // The first file was removed above, so the empty listing after this failure shows that neither
    // a partial export nor a temporary remains.
    const FileSizeLimit limit(16);
    click(s.get(), "reports.export");
  }
  EXPECT_TRUE(notices.last().startsWith("The report could not be run: The export cannot be written to "))
      << notices.last().toStdString();
  EXPECT_TRUE(namesIn(home() / "Downloads").empty());

  // Downloads that cannot be made: the same prefix.
  std::filesystem::remove_all(home());
  std::filesystem::create_directories(home().parent_path());
  // A plain file where a directory is needed makes creating Downloads fail for root too, which
  // taking away permissions would not.
  std::ofstream(home()) << "a file where the folder would go";
  click(s.get(), "reports.export");
  EXPECT_TRUE(notices.last().startsWith("The report could not be run: ")) << notices.last().toStdString();
  std::filesystem::remove(home());
}

}  // namespace
}  // namespace morvanta::test
