/*
 * Drives the patient import from CSV text to stored records. Most tests build a file from kHeader
 * and personRow, check it with dryRun, read the report row by row, then pass its run id to commit
 * and count what reached the database. They pin two properties above all: a file is judged in full
 * before anything is registered, and a commit works in chunks of 25 rows that stand or fall
 * together, so that an interrupted import can be taken up again. The device is new in each test,
 * so the counts start from nothing but what the test itself adds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>

#include "import_fixture.h"

namespace morvanta {
namespace {

using test::ImportDevice;

// Thirteen columns, and every row written by hand under this header follows their order. The
// spellings with capitals and spaces also exercise the header normalising, since the import looks
// for names such as date_of_birth.
const char* const kHeader =
    "Surname,Other Names,Date of Birth,Sex,Phone,Residential Address,Hospital Number,Opening Balance Naira,"
    "Opening Balance As At,Source Row Key,Allergies,Estimated Age,HMO Scheme";

// Sixty people who share nothing: names from two lists, phones by number.
std::string personRow(int i, const std::string& asAt = "", const std::string& naira = "") {
  // The two lists give 10 × 6 = 60 different names, after which they repeat. For i = 29 the row is
  // Tijani, Sola, born 1980-02-03, phone 08030000029; a later test registers that very person
  // beforehand to provoke a duplicate.
  static const char* const kSurnames[] = {"Bello", "Eze", "Musa", "Yusuf", "Lawal", "Garba", "Uche", "Nwosu", "Danjuma", "Tijani"};
  static const char* const kGiven[] = {"Tunde", "Femi", "Sola", "Bisi", "Kemi", "Lola"};
  // Pads the number to seven digits. i must not be negative or have more than seven digits, or the
  // unsigned subtraction wraps and the string constructor throws.
  const std::string phone = "0803" + std::string(7 - std::to_string(i).size(), '0') + std::to_string(i);
  // The date parameter comes before the amount, but the amount's column comes first in the file.
  // An amount with a comma must arrive already quoted, or it would shift the later cells.
  return std::string(kSurnames[i % 10]) + "," + kGiven[i / 10 % 6] + ",1980-02-0" + std::to_string(1 + i % 9) +
         ",female," + phone + ",12 Allen Avenue Ikeja,," + naira + "," + asAt + ",,,,";
}

std::string fileOf(const std::vector<std::string>& rows, const std::string& eol = "\n") {
  std::string out = kHeader + eol;
  for (const std::string& r : rows) out += r + eol;
  return out;
}

std::vector<std::string> sixty() {
  std::vector<std::string> rows;
  for (int i = 0; i < 60; ++i) rows.push_back(personRow(i));
  return rows;
}

TEST(ImportConversions, CellsAmountsDaysAndKeys) {
  struct Amount {
    const char* cell;
    std::optional<std::int64_t> kobo;
  };
  // Amounts in naira become whole kobo, so 12450.5 gives 1245050. The largest whole amount that
  // fits is 92233720368547758, since a hundred times that stays just below the 64-bit limit and
  // one naira more overflows. An empty cell is 0 and not a fault. The naira sign is a separate
  // literal because the digits after it would otherwise be read as part of the hex escape.
  for (const Amount& a : {Amount{"12450", 1245000}, Amount{"12,450.00", 1245000}, Amount{"\xE2\x82\xA6" "12 450", 1245000},
                          Amount{"12450.5", 1245050}, Amount{"1.5", 150}, Amount{"0.05", 5}, Amount{"0", 0},
                          Amount{"", 0}, Amount{"12.345", std::nullopt}, Amount{"-50", std::nullopt},
                          Amount{"12.", std::nullopt}, Amount{"92233720368547758", 9223372036854775800}, Amount{"92233720368547759", std::nullopt},
                          Amount{"99999999999999999999", std::nullopt}}) {
    EXPECT_EQ(openingKoboOf(a.cell), a.kobo) << a.cell;
  }
  EXPECT_FALSE(asAtShape("2024-1-5"));
  // Only the pattern of digits and dashes is tested, not the calendar. The test with the fault in
  // row thirty relies on this to get a bad date past the dry run.
  EXPECT_TRUE(asAtShape("2024-13-40"));
  EXPECT_TRUE(import_cells::yesWord(" Y "));
  EXPECT_FALSE(import_cells::yesWord("no"));
  // Entries are split at the bar, and each reads as substance, severity, reaction. A missing
  // severity, or a word that is not one, falls back to moderate, and the empty entry between the
  // two bars is dropped.
  const std::vector<Allergy> allergies = import_cells::allergyList("Penicillin:Severe:Rash | Dust:sneezing || Latex");
  ASSERT_EQ(allergies.size(), 3u);
  EXPECT_EQ(allergies[0], (Allergy{"Penicillin", "Rash", "severe"}));
  EXPECT_EQ(allergies[1], (Allergy{"Dust", std::nullopt, "moderate"}));
  EXPECT_EQ(allergies[2], (Allergy{"Latex", std::nullopt, "moderate"}));

  // The fingerprint ignores case, spaces and punctuation; an own key wins.
  CsvFile file = readCsv(std::string("surname,other_names,date_of_birth,phone,source_row_key\n") +
                         "Okafor,Ada,1990-01-05,0803 123 4567,\n" + "OKAFOR ,ada.,19900105,08031234567,\n" +
                         "-,.,(),+,\n" + "Okafor,Ada,1990-01-05,0803 123 4567,Reg-17\n");
  const std::string first = importRowKeyOf(file.rows[0]);
  EXPECT_TRUE(first.starts_with("fp:"));
  // The prefix of three characters is followed by 24 more. The third row has only punctuation in
  // its cells, so nothing is left to fingerprint and its key is empty.
  EXPECT_EQ(first.size(), 27u);
  EXPECT_EQ(importRowKeyOf(file.rows[1]), first);
  EXPECT_EQ(importRowKeyOf(file.rows[2]), "");
  EXPECT_EQ(importRowKeyOf(file.rows[3]), "Reg-17");
}

TEST(PatientImportTest, FileLevelRefusalsStoreNothing) {
  ImportDevice d;
  struct Case {
    std::string file;
    std::string refusal;
  };
  for (const Case& c : {
           Case{"", "The file is empty."},
           Case{"surname,surname\nA,B\n", "The first line of the file must be a header with distinct column names."},
           Case{"Surname,Other Names,Phone,Residential Address,Estimated Age\nA,B,0803,x,4\n",
                "The file is missing the column(s) sex."},
           Case{"surname,other_names,sex,phone,residential_address\nA,B,male,0803,x\n",
                "The file needs a date_of_birth column, an estimated_age column, or both."},
           Case{std::string(kHeader) + "\n", "The file has a header and no rows."},
       }) {
    EXPECT_EQ(ImportDevice::refusalOf([&] { d.dryRun(c.file); }), c.refusal);
  }
  // The refusals come before any write, so neither a run nor a copy of the file remains.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM import_runs"), 0);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM blobs"), 0);
}

TEST(PatientImportTest, ADryRunReportsEveryFaultAndStoresTheRun) {
  ImportDevice d;
  // Gives the registry a holder of OLD100, so that the row with old100 collides with a stored
  // patient and not with another row. It also accounts for the single patient event counted at the
  // end.
  d.registry.registerPatient(test::validForm("Adeyemi", "Kola"), test::kClerk, {.hospitalNumber = "OLD100"});
  std::vector<std::string> rows = sixty();
  rows[2] = "Bello,Sola,1980-02-03,female,08030000002,\"12 Allen Avenue\nIkeja\",,,,,,,";  // a quoted line feed
  rows[4] = ",Femi,1980-02-01,male,08030000004,1 Road,,,,,,,";
  rows[6] = "Uche,Kemi,,female,08030000006,1 Road,,,,,,4.5,";
  rows[8] = "Tijani,Bisi,1980-02-01,female,08030000008,1 Road,,,,,,,Unknown HMO";
  rows[10] = "Eze,Lola,1980-02-01,female,08030000010,1 Road,,-50,,,,,";
  rows[12] = "Yusuf,Lola,1980-02-01,female,08030000012,1 Road,,100,2024-1-5,,,,";
  rows[13] = "Lawal,Lola,1980-02-01,female,08030000013,1 Road,,,,K-1,,,";
  rows[14] = "Garba,Lola,1980-02-01,female,08030000014,1 Road,,,,K-1,,,";
  rows[15] = "Uche,Lola,1980-02-01,female,08030000015,1 Road,new200,,,,,,";
  rows[16] = "Nwosu,Lola,1980-02-01,female,08030000016,1 Road,NEW200,,,,,,";
  rows[17] = "Danjuma,Lola,1980-02-01,female,08030000017,1 Road,old100,,,,,,";
  rows[18] = ",,,female,,1 Road,,,,,,,";
  rows[20] = personRow(20, "", "\"12,450.00\"");
  // Byte order mark and CRLF, as a spreadsheet saves them.
  const std::string file = "\xEF\xBB\xBF" + fileOf(rows, "\r\n");
  std::vector<ImportProgress> progress;
  const ImportReport report = d.dryRun(file, [&](const ImportProgress& p) { progress.push_back(p); });

  ASSERT_EQ(report.rowsTotal(), 60);
  EXPECT_EQ(report.status, "dry_run");
  const auto messagesOf = [&](std::size_t i) { return report.rows[i].messages; };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(messagesOf(2), Texts{});
  EXPECT_EQ(report.rows[3].line, 6);  // the line feed inside row 3 moves the rest down
  EXPECT_EQ(messagesOf(4), Texts{"surname: Enter the surname."});
  EXPECT_EQ(messagesOf(6),
            Texts{"estimated_age: enter a whole number of years, or leave it blank and give a date of birth."});
  EXPECT_TRUE(report.rows[6].duplicates.empty());
  EXPECT_EQ(messagesOf(8), Texts{"hmo_scheme: no scheme called Unknown HMO is on this device. Import the HMO schemes "
                                 "in the portal, sync, then run this file again."});
  EXPECT_EQ(messagesOf(10), Texts{"opening_balance_naira: enter an amount above zero, like 12450 or 12,450.00, or "
                                  "leave it blank. Money the patient has already paid is taken at the desk as a "
                                  "deposit."});
  EXPECT_EQ(messagesOf(12), Texts{"opening_balance_as_at: enter the date as YYYY-MM-DD, or leave it blank."});
  // Of two rows with the same key, only the later one is at fault. The same holds for the hospital
  // numbers new200 and NEW200, which are compared without regard to case.
  EXPECT_EQ(messagesOf(13), Texts{});
  EXPECT_EQ(messagesOf(14), Texts{"source_row_key: the same row as line 16 of this file."});
  EXPECT_EQ(messagesOf(16), Texts{"hospital_number: the same number as line 18 of this file."});
  EXPECT_EQ(messagesOf(17), Texts{"hospital_number: OLD100 is already the number of Adeyemi, Kola."});
  // Stops the test here if there is no message, since front() on an empty vector is undefined.
  // Only the first message is pinned, as this row lacks other required cells too.
  ASSERT_FALSE(messagesOf(18).empty());
  EXPECT_EQ(messagesOf(18).front(),
            "source_row_key: the row has no key, and surname, other names, date of birth and phone are all empty.");
  EXPECT_EQ(report.rows[20].openingBalanceKobo, 1245000);
  // The nine are indexes 4, 6, 8, 10, 12, 14, 16, 17 and 18. Indexes 2, 13, 15 and 20 were changed
  // as well but are valid.
  EXPECT_EQ(report.rowsWithErrors(), 9);
  EXPECT_EQ(report.rows[4].status, "error");
  EXPECT_EQ(report.rows[0].status, "ok");
  EXPECT_TRUE(report.rows[0].consumesBlockNumber);
  // A row that brings its own hospital number takes none from the device's block, and the number
  // is held in capitals.
  EXPECT_FALSE(report.rows[15].consumesBlockNumber);
  EXPECT_EQ(report.rows[15].hospitalNumber, "NEW200");

  // Twelve keys in order, stored with the run and its file.
  const Json row0 = report.rows[0].toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : row0.items()) keys.push_back(key);
  EXPECT_EQ(keys, (Texts{"line", "row_key", "name", "messages", "duplicates", "choice", "status", "held_patient_id",
                         "hospital_number", "consumes_block_number", "opening_balance_kobo", "merge_target_id"}));
  EXPECT_EQ(row0["choice"], "registerAnyway");
  EXPECT_EQ(row0["name"], "Bello, Tunde");
  const std::optional<ImportRun> run = d.import.runOf(report.runId);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, "dry_run");
  EXPECT_EQ(run->rowsTotal, 60);
  EXPECT_EQ(Json::parse(run->report).size(), 60u);
  EXPECT_TRUE(d.blobs.has(run->fileBlob));
  // The one event is the registration made at the start of the test, so the dry run itself
  // registered nobody.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE 'patient.%'"), 1);
  // Progress every 25 rows and at the end, in order.
  EXPECT_EQ(progress, (std::vector<ImportProgress>{{25, 60}, {50, 60}, {60, 60}}));
  EXPECT_EQ(ImportDevice::refusalOf([&] { d.commit(report.runId); }),
            "9 row(s) still fail the checks. Fix the file and run the checks again.");
}

TEST(PatientImportTest, DuplicatesGiveTheirDefaultsAndAHeldRowLeavesItsPatientOut) {
  ImportDevice d;
  // The registry holds the phone with spaces and the file without them, yet they must match. The
  // first row agrees in name, phone and date of birth, so it defaults to skip; the second shares
  // the phone but not the given name or date of birth, so it defaults to being registered.
  RegistrationForm known = test::validForm("Okafor", "Adaeze");
  known.phone = "0803 555 0001";
  known.dateOfBirth = "1990-01-05";
  const std::string knownId = d.registry.registerPatient(known, test::kClerk).patientId;
  const std::string sameAll = "Okafor,Adaeze,1990-01-05,female,08035550001,1 Road,,,,R-1,,,";
  const std::string phoneOnly = "Okafor,Chidi,1971-07-07,male,08035550001,1 Road,,,,R-2,,,";
  const ImportReport report = d.dryRun(fileOf({sameAll, phoneOnly}));
  ASSERT_EQ(report.rows[0].duplicates.size(), 1u);
  EXPECT_EQ(report.rows[0].duplicates[0].evidence, "name 100%, same phone, same date of birth");
  EXPECT_EQ(report.rows[0].choice, DuplicateChoice::skip);
  EXPECT_EQ(report.rows[0].mergeTargetId, knownId);
  ASSERT_FALSE(report.rows[1].duplicates.empty());
  EXPECT_EQ(report.rows[1].choice, DuplicateChoice::registerAnyway);

  // Skipped, the row is remembered: the next file finds it held and never
  // records its balance.
  const ImportReport done = d.commit(report.runId);
  EXPECT_EQ(done.rows[0].status, "skipped");
  EXPECT_EQ(done.rows[1].status, "created");
  // The same key R-1 now comes with a balance of 500. Because the key was remembered when the row
  // was skipped, the row counts as held, and the patient it belongs to is not offered again as a
  // duplicate.
  const ImportReport again = d.dryRun(fileOf({"Okafor,Adaeze,1990-01-05,female,08035550001,1 Road,,500,,R-1,,,"}));
  EXPECT_EQ(again.rows[0].status, "update");
  EXPECT_EQ(again.rows[0].heldPatientId, knownId);
  EXPECT_FALSE(again.rows[0].consumesBlockNumber);
  for (const ImportDuplicate& dup : again.rows[0].duplicates) EXPECT_NE(dup.patientId, knownId);
  // Counted just before the commit, so that the difference shows what the commit alone wrote.
  const std::int64_t events = d.m.scalar("SELECT COUNT(*) FROM events");
  const ImportReport held = d.commit(again.runId);
  EXPECT_EQ(held.rows[0].status, "held");
  EXPECT_EQ(held.rowsCommitted(), 0);
  // Only the run's own event.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM events"), events + 1);
  // The balance of 500 was not charged. A row that is held brings in nothing from the later file,
  // and the run is still marked committed although it wrote no row.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM charges"), 0);
  EXPECT_EQ(d.import.runOf(again.runId)->status, "committed");
}

TEST(PatientImportTest, AFaultInRowThirtyKeepsTheFirstChunkAndTheRunResumes) {
  ImportDevice d;
  std::vector<std::string> rows = sixty();
  rows[5] = personRow(5, "", "1500");
  // Month 13 has the right shape, so the dry run finds no fault and the failure comes only during
  // the commit. Index 29 lies in the second chunk, rows 26 to 50.
  rows[29] = personRow(29, "2024-13-40", "1000");
  const ImportReport first = d.dryRun(fileOf(rows));
  ASSERT_TRUE(first.isClean());
  // Any refusal will do here; what matters is the state it leaves. Rows 1 to 25 are stored, rows
  // 26 to 29 are rolled back with row 30, and the run stays open as a dry run.
  EXPECT_NE(ImportDevice::refusalOf([&] { d.commit(first.runId); }), "(no refusal)");
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM import_rows"), 25);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM patients"), 25);
  EXPECT_EQ(d.import.runOf(first.runId)->status, "dry_run");

  // The fixed file: the first 25 are held from the first run, the rest written.
  rows[29] = personRow(29, "2024-03-01", "1000");
  // This is a new run with its own id. The rows give no key of their own, so the first 25 are
  // recognised by their fingerprints and the commit writes only the other 35.
  const ImportReport fixed = d.dryRun(fileOf(rows));
  EXPECT_EQ(fixed.rows[0].status, "update");
  EXPECT_EQ(fixed.rows[25].status, "ok");
  const ImportReport done = d.commit(fixed.runId);
  EXPECT_EQ(done.rowsAlreadyHeld(), 25);
  EXPECT_EQ(done.rowsCommitted(), 35);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM patients"), 60);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'patient.registered' AND actor_user_id = "
                       "'system' AND actor_role = 'system.import'"),
            60);
  // Two opening balances: row 6's from the first run, row 30's from this one.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM charges"), 2);
  const std::optional<ImportRun> run = d.import.runOf(fixed.runId);
  EXPECT_EQ(run->status, "committed");
  EXPECT_EQ(run->rowsCommitted, 35);
  Statement e = d.m.db->prepare("SELECT payload, idempotency_key, blob_refs FROM events WHERE event_id = ?");
  e.bind(1, *run->eventId);
  ASSERT_TRUE(e.step());
  const Json payload = Json::parse(e.text(0));
  EXPECT_EQ(payload["rows_total"], 60);
  EXPECT_EQ(payload["rows_committed"], 35);
  EXPECT_EQ(payload["started_by"], "U-ADM");
  // The key is built from the run id, so it is tied to this one run. The event also names the
  // person who started the import, although the patient events above are recorded under the system
  // actor.
  EXPECT_EQ(e.text(1), "system.import_run:" + fixed.runId);
  EXPECT_NE(e.text(2).find(run->fileBlob), std::string::npos);
  EXPECT_EQ(ImportDevice::refusalOf([&] { d.commit(fixed.runId); }), "This import has already been committed.");
  test::expectMoneyInvariants(d.m);
}

TEST(PatientImportTest, TheSameRunResumedCountsWhatItCommittedBefore) {
  ImportDevice d;
  // Matches index 29 of the sixty rows in name, phone and date of birth, so that row has a
  // duplicate and a target to merge into.
  RegistrationForm known = test::validForm("Tijani", "Sola");
  known.phone = "0803 000 0029";
  known.dateOfBirth = "1980-02-03";
  const std::string knownId = d.registry.registerPatient(known, test::kClerk).patientId;
  const ImportReport report = d.dryRun(fileOf(sixty()));
  // Choices and targets are passed by row key, and this row has only a fingerprint, so the key is
  // taken from the report.
  const std::string key30 = report.rows[29].rowKey;
  ASSERT_FALSE(report.rows[29].duplicates.empty());
  // Merged into a record that is not there: the chunk of row 30 rolls back.
  EXPECT_NE(ImportDevice::refusalOf(
                [&] { d.commit(report.runId, {{key30, DuplicateChoice::merge}}, {{key30, "NO-SUCH-PATIENT"}}); }),
            "(no refusal)");
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM import_rows"), 25);
  // No target is given this time, so the one proposed by the dry run applies. The run id is the
  // same as before, so work goes on after the 25 rows already stored.
  const ImportReport done = d.commit(report.runId, {{key30, DuplicateChoice::merge}});
  EXPECT_EQ(done.rows[0].status, "created");
  EXPECT_EQ(done.rows[29].status, "merged");
  EXPECT_EQ(done.rows[29].mergeTargetId, knownId);
  // Rows that this run stored in its first attempt count as committed and not as held: 25 + 35 =
  // 60. Under a new run id, as in the test before, they would count as held.
  EXPECT_EQ(done.rowsAlreadyHeld(), 0);
  EXPECT_EQ(done.rowsCommitted(), 60);
  EXPECT_EQ(d.import.runOf(report.runId)->rowsCommitted, 60);
  // One patient registered beforehand plus 59 created rows; the merged row adds none.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM patients"), 60);
}

TEST(PatientImportTest, AMergeTakesOnlyWhatTheFileGives) {
  ImportDevice d;
  RegistrationForm known = test::validForm("Okafor", "Adaeze");
  // With only an age the registry marks the date of birth as an estimate, which the merge must
  // replace together with its flag.
  known.dateOfBirth.reset();
  known.estimatedAge = 40;
  known.email = "ada@example.org";
  known.phone = "0803 555 0001";
  const std::string knownId = d.registry.registerPatient(known, test::kClerk).patientId;
  ASSERT_TRUE(d.registry.get(knownId)->patient.dobIsEstimate);
  // This header is shorter than kHeader and has an email column whose cell is empty. The merge
  // must tell that empty cell from a value to be written.
  const ImportReport report = d.dryRun(
      "surname,other_names,date_of_birth,sex,phone,residential_address,email,source_row_key\n"
      "Okafor,Adaeze,1986-04-02,female,08035550001,3 New Road,,M-1\n");
  ASSERT_FALSE(report.rows[0].duplicates.empty());
  d.commit(report.runId, {{"M-1", DuplicateChoice::merge}});
  const Patient after = d.registry.get(knownId)->patient;
  EXPECT_EQ(after.dateOfBirth, "1986-04-02");
  EXPECT_FALSE(after.dobIsEstimate);  // the file's date is not an estimate
  EXPECT_EQ(after.address, "3 New Road");
  EXPECT_EQ(after.email, "ada@example.org");  // a blank cell clears nothing
  Statement e = d.m.db->prepare(
      "SELECT actor_user_id, actor_role FROM events WHERE event_type = 'patient.updated' AND aggregate_id = ?");
  e.bind(1, knownId);
  ASSERT_TRUE(e.step());
  EXPECT_EQ(e.text(0) + "/" + e.text(1), "system/system.import");
}

TEST(PatientImportTest, WhoMayCommit) {
  ImportDevice d;
  d.m.role("R-ADMIN-ALL", {"administration.*"});
  d.m.role("R-CLERK", {"patients.register"});
  d.m.staff("U-WILD", "Wale Wild", {"R-ADMIN-ALL"});
  d.m.staff("U-CLERK", "Chioma Clerk", {"R-CLERK"});
  // Holds the role that allows imports but is suspended, so the refusal must come from the staff
  // status and not from the permission. It gets the same sentence as an empty user id.
  d.m.staff("U-GONE", "Gbenga Gone", {"R-IMPORT"}, "suspended");
  struct Case {
    std::string user;
    std::string refusal;
  };
  // The wildcard administration.* covers the import permission, and spaces around a user id are
  // ignored.
  for (const Case& c : {Case{"", "Only an active member of staff on this device can commit an import."},
                        Case{"U-GONE", "Only an active member of staff on this device can commit an import."},
                        Case{"U-CLERK", "Chioma Clerk cannot run data imports (administration.imports.run). Ask an "
                                        "administrator."},
                        Case{" U-WILD ", "(no refusal)"}}) {
    EXPECT_EQ(ImportDevice::refusalOf([&] { d.import.requirePermission(c.user); }), c.refusal) << c.user;
  }
  const ImportReport report = d.dryRun(fileOf({personRow(1)}));
  // The check was run by U-ADM, but the permission is judged for the user who commits. A refusal
  // leaves the run open, so the next line can commit it under another user.
  EXPECT_EQ(ImportDevice::refusalOf([&] { d.commit(report.runId, {}, {}, "U-CLERK"); }),
            "Chioma Clerk cannot run data imports (administration.imports.run). Ask an administrator.");
  EXPECT_EQ(d.commit(report.runId, {}, {}, "U-WILD").rowsCommitted(), 1);
  EXPECT_EQ(ImportDevice::refusalOf([&] { d.commit("NO-RUN"); }), "That import is not on this device.");
}

// A long check gives the loop its turns: a timer set while it runs fires
// before it ends, and a second check started from that timer is refused.
TEST(PatientImportTest, ALongDryRunLetsTheLoopRun) {
  ImportDevice d;
  std::vector<std::string> rows;
  // Steps of 100 for each block of 60 keep all the phone numbers different. The last row, i =
  // 4999, gives 19 + 8300 = 8319.
  for (int i = 0; i < 5000; ++i) rows.push_back(personRow(i % 60 + 100 * (i / 60)));
  const std::string file = fileOf(rows);
  int ticks = 0;
  // Starts at -1 so that a timer that did not fire fails the lower bound at the end.
  std::int64_t doneAtTick = -1;
  std::int64_t done = 0;
  std::string second;
  // Declared after the device, so it is destroyed before the io_context it belongs to.
  boost::asio::steady_timer timer(d.io);
  const auto onTick = [&](boost::system::error_code) {
    ++ticks;
    doneAtTick = done;
    // Started while the first check is still suspended, on the same loop. The refusal reaches the
    // completion handler as an exception pointer, so it is rethrown there to read its sentence.
    boost::asio::co_spawn(d.io, d.import.dryRun(Bytes(file.begin(), file.end()), "again.csv", "U-ADM"),
                          [&](std::exception_ptr e, const ImportReport&) {
                            try {
                              if (e) std::rethrow_exception(e);
                              second = "(no refusal)";
                            } catch (const std::exception& x) {
                              second = x.what();
                            }
                          });
  };
  std::int64_t last = 0;
  const ImportReport report = d.dryRun(file, [&](const ImportProgress& p) {
    EXPECT_GT(p.done, last);
    EXPECT_EQ(p.total, 5000);
    last = done = p.done;
    // True for one progress call only, which is why a single tick is expected. The delay of zero
    // makes the timer due at once, but its handler can run only when the check gives way to the
    // loop.
    if (p.done == 25) {
      timer.expires_after(std::chrono::milliseconds(0));
      timer.async_wait(onTick);
    }
  });
  EXPECT_EQ(last, 5000);
  EXPECT_EQ(report.rowsTotal(), 5000);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(second, "Another import is being checked or committed on this device. Wait for it to finish.");
  EXPECT_GE(doneAtTick, 25);
  // Had the check held the loop until its end, the handler would have seen 5000 or not run at all.
  EXPECT_LT(doneAtTick, 5000);
}

// A small file beside this test, byte for byte.
std::string fileNamed(const std::string& name) {
  std::filesystem::path source(__FILE__);
  // A relative __FILE__ is resolved from two levels above the directory of the running program:
  // for /r/b/t/prog the base is /r. The link under /proc exists on Linux, and read_symlink throws
  // where it is absent.
  if (source.is_relative()) {
    source = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / source;
  }
  std::ifstream in(source.parent_path() / "files" / name, std::ios::binary);
  // A missing file fails the test but does not stop it; the function then returns an empty string.
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files that would damage names or rows without a word: refused as a whole
// (nothing stored), or checked with the faulty row named.
TEST(PatientImportTest, FilesThatWouldDamageRecords) {
  ImportDevice d;
  struct Refusal {
    std::string name;
    std::string file;
    std::string sentence;
  };
  std::string oversized = fileOf({personRow(1)});
  // Pads a valid file with line feeds to one byte over the limit, so its size alone is the reason
  // for the refusal.
  oversized.resize(BlobStore::kMaxBytes + 1, '\n');
  for (const Refusal& c : {
           Refusal{"Windows-1252", fileNamed("windows-1252.csv"),
                   "Line 3 of the file holds a character that is not UTF-8, as a spreadsheet saved as plain CSV on "
                   "Windows writes accented letters. Save the file as \"CSV UTF-8\" and choose it again."},
           Refusal{"UTF-16", fileNamed("utf-16.csv"), "The file is UTF-16; save it as CSV UTF-8 and choose it again."},
           Refusal{"lone CR", fileNamed("mac-line-ends.csv"),
                   "The file's lines end in a carriage return alone, as old Mac spreadsheets save them, so its lines "
                   "cannot be told apart. Save it as CSV UTF-8 and choose it again."},
           Refusal{"unclosed quote", fileNamed("unclosed-quote.csv"),
                   "Line 2 opens a quoted cell that is never closed, so every later line would be read into it. "
                   "Close or remove that quote and choose the file again."},
           Refusal{"over 25 MiB", oversized, BlobStore::kTooLarge},
       }) {
    EXPECT_EQ(ImportDevice::refusalOf([&] { d.dryRun(c.file); }), c.sentence) << c.name;
  }
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM import_runs"), 0);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM blobs"), 0);

  struct RowFault {
    std::string file;
    int line;
    std::vector<std::string> messages;
  };
  const std::string control = "holds a control character (such as NUL) that no record may hold. Remove it in the file.";
  // Here the file is accepted for checking and the fault belongs to one row, found by its line and
  // not by its index. The long quote does close in the end, which sets it apart from the unclosed
  // quote above that refuses the whole file.
  for (const RowFault& c : {
           RowFault{"control-bytes.csv", 2, {"surname: " + control}},
           RowFault{"control-bytes.csv", 3, {"residential_address: " + control}},
           RowFault{"lost-letter.csv", 2,
                    {"surname: holds the character \uFFFD, which stands for a letter lost when the file was saved. "
                     "Correct it in the file."}},
           RowFault{"long-quote.csv", 2,
                    {"residential_address: the quoted cell that opens on line 2 runs over more than 20 lines; a "
                     "closing quote is probably missing there."}},
       }) {
    const ImportReport report = d.dryRun(fileNamed(c.file));
    const auto row = std::find_if(report.rows.begin(), report.rows.end(),
                                  [&](const ImportRowReport& r) { return r.line == c.line; });
    // row may be dereferenced only if a row with that line was found.
    ASSERT_NE(row, report.rows.end()) << c.file << " line " << c.line;
    EXPECT_EQ(row->messages, c.messages) << c.file << " line " << c.line;
    EXPECT_FALSE(report.isClean());
  }
  // The row after the long quote starts where its quote closed.
  EXPECT_EQ(d.dryRun(fileNamed("long-quote.csv")).rows.back().line, 28);
  // A clean file with a quoted address over two lines and CRLF line ends passes.
  const ImportReport clean = d.dryRun(fileOf({personRow(1), personRow(2)}, "\r\n") +
                                      "Eze,Ada,1999-09-09,female,08036660000,\"7 Broad Street\nIkeja\",,,,,,,\r\n");
  EXPECT_TRUE(clean.isClean());
  EXPECT_EQ(clean.rows.size(), 3u);
}

// One person under two old record numbers in one file: both are registered,
// as their keys say, and the later row is flagged.
TEST(PatientImportTest, OnePersonTwiceInAFileIsFlagged) {
  ImportDevice d;
  const ImportReport report = d.dryRun(fileOf({
      "Adebayo,Tolu,1985-03-02,male,08039876543,4 Broad Street,,,,K-1,,,",
      "ADÉBAYO,tolu,1985-03-02,male,+234 803 987 6543,9 Marina,,,,K-2,,,",  // the same person
      "Adebayo,Tolu,1985-03-09,male,08039876543,4 Broad Street,,,,K-3,,,",   // another day of birth
      "Adebayo,Tolu,1985-03-02,male,08039876544,4 Broad Street,,,,K-4,,,",   // another phone
  }));
  ASSERT_EQ(report.rows.size(), 4u);
  EXPECT_EQ(report.rows[0].samePersonAsLine, std::nullopt);
  // Case, accents and the way the phone is written do not matter: ADÉBAYO equals Adebayo, and +234
  // 803 987 6543 equals 08039876543. The number is the line of the earlier row. A different date
  // of birth or phone is enough to leave the other two rows unflagged.
  EXPECT_EQ(report.rows[1].samePersonAsLine, 2);
  EXPECT_EQ(report.rows[2].samePersonAsLine, std::nullopt);
  EXPECT_EQ(report.rows[3].samePersonAsLine, std::nullopt);
  // The flag counts as a duplicate found but is not an error, so it does not block the commit, and
  // all four rows are written.
  EXPECT_TRUE(report.isClean());
  EXPECT_EQ(report.duplicatesFound(), 1);
  EXPECT_EQ(report.rows[1].choice, DuplicateChoice::registerAnyway);
  // The stored report keeps the flag for the screen that reads it back.
  const std::string stored = d.import.runOf(report.runId)->report;
  EXPECT_EQ(ImportRowReport::fromJson(Json::parse(stored)[1]).samePersonAsLine, 2);
  // The key is left out when there is no flag, so a reader of the stored report must treat it as
  // optional.
  EXPECT_FALSE(Json::parse(stored)[0].contains("same_person_as_line"));
  EXPECT_EQ(d.commit(report.runId).rowsCommitted(), 4);
}

}  // namespace
}  // namespace morvanta
