/*
 * Drives the section that checks and commits a patient register, over a real engine host, after
 * two small tests of its status words and row text. The fixture writes generated CSV files into
 * the test's directory, hands one to the model's file callback, and turns the event loop until the
 * section is no longer busy. A check gives a report with the status dry_run, and committing that
 * run makes it committed. The tests sign in before they open a section, except the one over a
 * closed database.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>

#include <fstream>
#include <set>

#include "features/system/imports_section.h"
#include "support/patients_fixture.h"
#include "theming/theme.h"

namespace morvanta {
namespace {

TEST(ImportStatusWords, EveryStatusAndAnUnknownOne) {
  // The last pair has no wording of its own: "queued" must come back unchanged, so a status the
  // section does not know still shows as something readable.
  const std::pair<const char*, const char*> cases[] = {
      {"ok", "will register"}, {"update", "imported before"}, {"error", "needs attention"}, {"created", "registered"},
      {"merged", "merged"},    {"skipped", "skipped"},        {"held", "already imported"}, {"queued", "queued"}};
  for (const auto& [status, words] : cases) EXPECT_EQ(importStatusWords(status), words) << status;
}

TEST(ImportRowLines, ARowFlaggedAsTheSamePersonNamesTheEarlierLine) {
  ImportRowReport row;
  row.line = 5;
  row.name = "Adebayo, Tolu";
  row.status = "ok";
  row.samePersonAsLine = 2;
  ImportRowsModel model;
  model.setReport(ImportReport{"RUN", "r.csv", {row}, "dry_run"}, nullptr);
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString().toStdString(),
            "Line 5  Adebayo, Tolu\nPossibly the same person as line 2 of this file \u2014 same name, same date of "
            "birth, same phone");
}

// Builds the files, the model and the section for the tests below. The row generator is
// deterministic, so a test can register a patient that matches row 0 and know that the other rows
// do not.
class ImportsSectionTest : public test::PatientsTest {
 protected:
  // Row i's surname: letters that no other row's name resembles.
  static std::string surnameOf(int i) {
    std::string name;
    // Unsigned arithmetic wraps at 32 bits, so the same i gives the same name on every run. Row 0
    // starts at 2654435761; shifted right by 16 that is 40503, and 40503 % 26 is 21, so its name
    // begins with V.
    std::uint32_t x = 2654435761u * static_cast<std::uint32_t>(i + 1);
    // The letter comes from the upper half of x because the low bits of such a generator repeat in
    // short cycles.
    for (int k = 0; k < 7; ++k, x = x * 1103515245u + 12345u) name += static_cast<char>('a' + (x >> 16) % 26);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
  }
  // A register of n clean rows, each its own person.
  static std::string registerFile(int n) {
    std::string csv = "surname,other_names,date_of_birth,sex,phone,residential_address,source_row_key\n";
    for (int i = 0; i < n; ++i) {
      char phone[16];
      // Seven digits follow the prefix, so row 0 has 08022000000 and row 119 has 08022000119. The
      // tests that need a duplicate register a patient under row 0's number.
      std::snprintf(phone, sizeof phone, "0802%07d", 2000000 + i);
      char dob[16];
      // The day stays within 1 to 28, so the date exists in every month. Row 0 is 1940-01-01 and
      // row 61 is 1941-02-06.
      std::snprintf(dob, sizeof dob, "19%02d-%02d-%02d", 40 + i % 60, 1 + i % 12, 1 + i % 28);
      csv += surnameOf(i) + ",Row," + dob + ",male," + phone + ",1 Market Road,K-" + std::to_string(i) + "\n";
    }
    return csv;
  }
  std::filesystem::path writeFile(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the path is returned. Binary mode keeps "\n" as one byte, which the exact size
    // limit test depends on.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  struct Section {
    // Declared before the section, which holds a reference to it: members are destroyed in reverse
    // order, so the section goes first.
    std::unique_ptr<EngineImportsModel> model;
    std::unique_ptr<ImportsSection> section;
    // What the file dialog would have returned; empty stands for a cancelled dialog.
    std::optional<std::filesystem::path> chosen;
  };
  std::unique_ptr<Section> open(EngineHost& host) {
    auto s = std::make_unique<Section>();
    // The callback keeps this address. The Section lives on the heap, so the address stays the
    // same when the unique_ptr is returned to the test.
    Section* raw = s.get();
    s->model = std::make_unique<EngineImportsModel>(host, [raw] { return raw->chosen; });
    s->section = std::make_unique<ImportsSection>(*s->model, loop_);
    applyTheme(s->section.get());
    showAt(*s->section, 1000, 900);
    // The list of runs loads through the loop. Waiting here lets a test look at the runs straight
    // away without meeting the loading state.
    EXPECT_TRUE(until([&] { return !shown(s->section.get(), "imports.runsLoading"); }));
    return s;
  }
  // Runs one check from the choice of the file to the end. The result says only that the section
  // stopped being busy, not that the file was accepted, so callers look at the note, the error or
  // the report themselves.
  bool check(Section& s, const std::filesystem::path& file) {
    s.chosen = file;
    s.section->choose();
    return until([&] { return !s.section->busy(); });
  }
};

TEST_F(ImportsSectionTest, CheckCommitAndTheRuns) {
  // Set before the host is built, so that local times do not follow the zone of the machine that
  // runs the test.
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, admin);
  auto s = open(*host);
  ImportsSection* section = s->section.get();
  EXPECT_EQ(text(section, "imports.runs.none"), "No file has been imported on this device yet.");
  EXPECT_FALSE(shown(section, "imports.locked"));

  // A cancelled dialog changes nothing and clears nothing shown before.
  ASSERT_TRUE(check(*s, writeFile("clean.csv", registerFile(120))));
  EXPECT_EQ(text(section, "imports.note"), "Checked 120 rows, none with a problem. Nothing is written until you commit.");
  EXPECT_EQ(text(section, "imports.summary"),
            "clean.csv · 120 rows · 0 with a problem · 0 possible duplicates · 120 new hospital numbers");
  EXPECT_EQ(find<QPushButton>(section, "imports.commit")->text(), "Commit 120 rows");
  s->chosen.reset();
  section->choose();
  ASSERT_TRUE(until([&] { return !section->busy(); }));
  // The report of clean.csv is still held after the cancelled choice, while the note and the error
  // banner are both out of sight.
  EXPECT_TRUE(section->report());
  EXPECT_FALSE(shown(section, "imports.note"));
  EXPECT_FALSE(shown(section, "imports.errorBanner"));
  // A dry run is listed among the runs before any commit, as pending with 0 rows written. The list
  // refreshes on the loop, hence the wait.
  ASSERT_TRUE(until([&] { return section->runs().size() == 1; }));
  EXPECT_TRUE(shown(section, "imports.run.pending"));
  EXPECT_TRUE(text(section, "imports.run.subtitle").startsWith("checked, not committed · 120 rows, 0 written · "));
  saveScreenshot(*section, "imports-checked");

  click(section, "imports.commit");
  // Read before the test waits for the commit to end, so this is the note of a commit still under
  // way.
  EXPECT_EQ(text(section, "imports.note"), QString::fromUtf8("Importing 120 rows…"));
  ASSERT_TRUE(until([&] { return !section->busy(); }));
  EXPECT_EQ(text(section, "imports.note"), "120 registered or merged, 0 skipped, 0 already imported before.");
  EXPECT_EQ(section->report()->status, "committed");
  EXPECT_FALSE(shown(section, "imports.commit"));
  // The row's own status moves on too, from its result in the check to "created".
  EXPECT_EQ(section->report()->rows[0].status, "created");
  ASSERT_TRUE(until([&] { return shown(section, "imports.run.committed"); }));
  // Counted through a fresh patients model, so the figure comes from the engine and not from what
  // the section shows.
  EXPECT_EQ(EnginePatientsModel(*host).count("active"), 120);
  saveScreenshot(*section, "imports-committed");
}

// A register where every row has a duplicate: the drop-downs come as their
// rows come into view, not all at once.
TEST_F(ImportsSectionTest, DropDownsOpenAsTheirRowsComeIntoView) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, admin);
  EnginePatientsModel patients(*host);
  await(patients.registerPatient(form("Okafor", "Ngozi", "08022000000", "1940-01-01"), std::nullopt));
  std::string csv = "surname,other_names,date_of_birth,sex,phone,residential_address,source_row_key\n";
  // Name, birth date and phone equal those of the registered patient, so all 300 rows are
  // duplicates. The row keys differ, which gives each row its own choice and its own drop-down
  // name.
  for (int i = 0; i < 300; ++i) csv += "Okafor,Ngozi,1940-01-01,female,08022000000,1 Market Road,K-" + std::to_string(i) + "\n";
  auto s = open(*host);
  ImportsSection* section = s->section.get();
  ASSERT_TRUE(check(*s, writeFile("same.csv", csv)));
  ASSERT_TRUE(until([&] { return !section->findChildren<QComboBox*>().isEmpty(); }));
  // Hides the fixture's open() from here on; the section has to be opened before this line.
  const auto open = [&] { return section->findChildren<QComboBox*>().size(); };
  EXPECT_LT(open(), 30);
  section->rowView()->scrollToBottom();
  // K-299 is the key of the last row, so its drop-down can appear only after the scroll has
  // brought the end of the list into view.
  ASSERT_TRUE(until([&] { return section->findChild<QComboBox*>("imports.choice.K-299") != nullptr; }));
  // Leaves room for the drop-downs from the top of the list as well as those at the bottom, yet
  // stays far below one for each of the 300 rows.
  EXPECT_LT(open(), 60);
}

TEST_F(ImportsSectionTest, ProblemsDuplicatesAndARefusedCommit) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, admin);
  EnginePatientsModel patients(*host);
  // Exactly the name, phone and birth date that registerFile gives row 0, so that row, and no
  // other, has a duplicate in the register.
  const RegisteredPatient known = await(patients.registerPatient(
      form(surnameOf(0), "Row", "08022000000", "1940-01-01"), std::nullopt));

  auto s = open(*host);
  ImportsSection* section = s->section.get();
  // Three rows without a surname out of 120: the note counts them, no Commit.
  std::string bad = registerFile(120);
  for (int i : {5, 6, 7}) {
    // The leading newline ties the match to the start of a line, and the header guarantees one
    // before every row. Were the name not found, replace would throw std::out_of_range instead of
    // quietly leaving the row whole.
    const std::string from = "\n" + surnameOf(i) + ",";
    bad.replace(bad.find(from), from.size(), "\n,");
  }
  ASSERT_TRUE(check(*s, writeFile("bad.csv", bad)));
  EXPECT_EQ(text(section, "imports.note"), "3 of 120 rows need attention. Fix them in the file and choose it again.");
  EXPECT_FALSE(shown(section, "imports.commit"));

  // A duplicate's row holds its own choice; the drop-down holds the target too.
  ASSERT_TRUE(check(*s, writeFile("dup.csv", registerFile(3))));
  const ImportRowReport& first = section->report()->rows[0];
  ASSERT_FALSE(first.duplicates.empty());
  // The suggested choice is filled in before the user touches anything, and rows 1 and 2 have no
  // entry. Merge targets stay empty until a merge is chosen.
  EXPECT_EQ(section->choices(), (std::map<std::string, DuplicateChoice>{{first.rowKey, first.choice}}));
  EXPECT_TRUE(section->mergeTargets().empty());
  auto* combo = section->findChild<QComboBox*>(QString::fromStdString("imports.choice." + first.rowKey));
  ASSERT_NE(combo, nullptr);
  // Editors of an earlier drawing go at the loop's next deferred deletion.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(section->findChildren<QComboBox*>().size(), 1);  // only rows with a duplicate
  section->choose(0, DuplicateChoice::merge);
  // Going back from merge changes the choice but keeps the target, so both maps still hold this
  // row's key afterwards.
  section->choose(0, DuplicateChoice::registerAnyway);
  EXPECT_EQ(section->choices().at(first.rowKey), DuplicateChoice::registerAnyway);
  EXPECT_EQ(section->mergeTargets().at(first.rowKey), known.patientId);
  saveScreenshot(*section, "imports-duplicates");

  // The same run committed elsewhere first: this commit is refused and
  // leaves the dry run, the choices and the button.
  EngineImportsModel other(*host);
  // Commits the same run id through a second model, so the section under test hears nothing of it
  // and still offers its button.
  ImportResult<ImportReport> elsewhere = await(other.commit(section->report()->runId, {}, {}));
  ASSERT_FALSE(elsewhere.error) << elsewhere.error->message;
  const auto choices = section->choices();
  click(section, "imports.commit");
  ASSERT_TRUE(until([&] { return !section->busy(); }));
  EXPECT_TRUE(shown(section, "imports.errorBanner"));
  EXPECT_FALSE(text(section, "imports.error").isEmpty());
  EXPECT_EQ(section->report()->status, "dry_run");
  EXPECT_EQ(section->choices(), choices);
  EXPECT_TRUE(shown(section, "imports.commit"));
  EXPECT_FALSE(shown(section, "imports.note"));
}

TEST_F(ImportsSectionTest, FileSizesAreCheckedBeforeReading) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, admin);
  auto s = open(*host);
  ImportsSection* section = s->section.get();
  ASSERT_TRUE(check(*s, writeFile("first.csv", registerFile(2))));
  const std::string tooLarge =
      "That file is larger than 10 MB. Split the register into smaller files and import them one after another.";
  const struct {
    // The limit itself is accepted: 10 MB here is 10 * 1024 * 1024 = 10,485,760 bytes, and one
    // byte more is refused. The 64 GiB case shows that the refusal comes from the size alone.
    std::uintmax_t size;
    bool refused;
  } cases[] = {{10'485'760, false}, {10'485'761, true}, {std::uintmax_t(64) << 30, true}};
  for (const auto& c : cases) {
    const std::string shownBefore = section->report()->fileName;
    const auto path = dir_ / ("size-" + std::to_string(c.size) + ".csv");
    if (c.refused) {
      // Sparse: a file of 64 GiB read whole would never finish.
      { std::ofstream(path) << registerFile(1); }
      // The stream above closes in its own block first, so its text is on disk before the file is
      // stretched. Otherwise a later flush would write into a file already resized.
      std::filesystem::resize_file(path, c.size);
    } else {
      // Read whole: one row, then a comment line up to the limit.
      std::string text = registerFile(1) + "#";
      // Pads with dashes after the "#", so the extra bytes form one comment line and the file
      // still holds a single row.
      text.resize(static_cast<std::size_t>(c.size), '-');
      writeFile(path.filename().string(), text);
    }
    ASSERT_TRUE(check(*s, path));
    const QString error = text(section, "imports.error");
    // Compares two truths: a refused file must give exactly this sentence, and an accepted one
    // must not. Other error texts are not ruled out for the accepted file.
    EXPECT_EQ(error.toStdString() == tooLarge, c.refused) << c.size << ": " << error.toStdString();
    if (c.refused) {
      EXPECT_EQ(section->report()->fileName, shownBefore);  // the earlier report stays
    }
  }
  s->chosen = dir_ / "gone.csv";
  section->choose();
  ASSERT_TRUE(until([&] { return !section->busy(); }));
  EXPECT_EQ(text(section, "imports.error"), "That file is no longer there. Choose it again.");
}

TEST_F(ImportsSectionTest, TheBarMovesDuringALongCheck) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, admin);
  auto s = open(*host);
  ImportsSection* section = s->section.get();
  auto* bar = find<QProgressBar>(section, "imports.progress");
  s->chosen = writeFile("long.csv", registerFile(5000));
  // Every value the bar takes, however the loop's turns fall: on a busy
  // machine one turn may carry several steps of the check.
  std::set<int> seen;
  QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
    // A QProgressBar with a maximum of 0 shows only that it is busy, so values from that state do
    // not count as progress.
    if (bar->maximum() > 0) seen.insert(value);
  });
  section->choose();
  ASSERT_TRUE(until([&] { return !section->busy(); }, 120000));
  // Three different values mean the bar took at least one step between its first and last counted
  // values.
  EXPECT_GE(seen.size(), 3u);
  EXPECT_EQ(section->report()->rowsTotal(), 5000);
}

TEST_F(ImportsSectionTest, ClosedDatabaseAndNoPermission) {
  // boot() gives a host whose database is not open and nobody signs in. The section must still
  // build, say why it is locked, and keep the choose button disabled.
  std::unique_ptr<EngineHost> closed = boot();
  auto s = open(*closed);
  EXPECT_EQ(text(s->section.get(), "imports.error"), EngineImportsModel::kClosed);
  EXPECT_TRUE(shown(s->section.get(), "imports.runs.none"));
  EXPECT_TRUE(shown(s->section.get(), "imports.locked"));
  EXPECT_FALSE(find<QPushButton>(s->section.get(), "imports.choose")->isEnabled());
}

}  // namespace
}  // namespace morvanta
