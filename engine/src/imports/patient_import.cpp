/*
 * Turns a CSV register into patients in two passes that share check(). dryRun checks the file,
 * then stores its bytes as a blob and its report in import_runs; commit reads that blob back,
 * checks again and sends the rows through commitRow in chunked transactions. Inside check,
 * checkRow finds faults and prepares a duplicate query, settleRow adds the candidates, and
 * settleDefaults then picks status and choice, in that order. The import_rows table lets a
 * repeated or interrupted commit recognise rows already written. The shared busy_ flag keeps two
 * passes from overlapping while one is suspended.
 */
#include "imports/patient_import.h"

#include <algorithm>
#include <chrono>
#include <cmath>


#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "control_plane/staff_text.h"
#include "core/text.h"
#include "core/yield_to_loop.h"

namespace morvanta::inline imports {

namespace {

// Registrations, merges and the run's closing event are made under this actor; the member of staff
// appears in the event's payload as started_by.
const Actor kImporter{"system", "system.import"};
// Half of the import_rows primary key and the filter on each read of that table here, so rows
// already written are found only while it stays the same.
constexpr const char* kKind = "patients";
// How long a check may hold the loop before it yields early. It is tested between groups, and a
// group slower than a quarter of it, 5 ms, makes the next group a single row.
constexpr auto kLongestStep = std::chrono::milliseconds(20);
// Rows whose duplicates are searched for together; 25 is a whole number of them.
constexpr std::size_t kDuplicateGroup = 5;

// Marks the import busy for as long as it lives.
class BusyMark {
 public:
  explicit BusyMark(bool& busy) : busy_(busy) {
    // Throwing before busy_ is set matters: a constructor that throws gets no destructor call, so
    // a refused second import leaves the first one's mark in place.
    if (busy_) throw ImportRefused("Another import is being checked or committed on this device. Wait for it to finish.");
    busy_ = true;
  }
  ~BusyMark() { busy_ = false; }
  // A copy would clear the flag when it died, while the original still stood for a running import.
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  bool& busy_;
};

// The form's field key as the file's column.
std::string columnOf(const std::string& key) {
  // The form nests the next of kin while the CSV has flat columns, and a message must name a
  // column the officer can find in the file.
  if (key == "next_of_kin.name") return "next_of_kin_name";
  if (key == "next_of_kin.relationship") return "next_of_kin_relationship";
  if (key == "next_of_kin.phone") return "next_of_kin_phone";
  if (key.starts_with("allergies")) return "allergies";
  return key;
}

// Words a match for the officer, such as "name 93%, same phone" for a name score of 0.926 with a
// phone match. The clamp keeps the percentage within 0 to 100 whatever the score.
std::string evidenceOf(const MatchEvidence& e) {
  const long percent = std::clamp(std::lround(e.nameScore * 100), 0L, 100L);
  std::string out = "name " + std::to_string(percent) + "%";
  if (e.phoneMatch) out += ", same phone";
  if (e.dobMatch) out += ", same date of birth";
  return out;
}

std::string todayUtc(Instant now) { return formatTime(now).substr(0, 10); }

// Reads by position, so the order here, the order of kRunColumns and the field order of ImportRun
// must change together. The last two columns are null until a commit fills them.
ImportRun runFrom(Statement& s) {
  return ImportRun{s.text(0), s.text(1), s.text(2), s.text(3), s.int64(4), s.int64(5),
                   s.text(6), s.text(7), s.text(8), s.text(9), s.optText(10), s.optText(11)};
}

// The INSERT in dryRun lists its values against this order too, with 0 and 'dry_run' as literals
// in the sixth and seventh places.
constexpr const char* kRunColumns =
    "run_id, kind, file_name, file_blob, rows_total, rows_committed, status, report, started_by, created_at, "
    "committed_at, event_id";

}  // namespace

// Lives for one check and is filled in file order, so a repeated value is reported on the later
// row and names the earlier line.
struct PatientImport::FileState {
  std::map<std::string, ImportRow> held;
  std::map<std::string, int> keysSeen;     // row key to the first line with it
  std::map<std::string, int> numbersSeen;  // hospital number to the first line with it
  // Handed to the registry with every group, so that what one search has read can serve the next.
  DuplicateLookups lookups;
  // Name key, date of birth and phone to the first line with them, and its row key.
  std::map<std::string, std::pair<int, std::string>> peopleSeen;
};

// Keeps references to the services, which must outlive this object; only the id generator and the
// clock are held by value.
PatientImport::PatientImport(EngineDatabase& db, EventStore& events, PatientRegistry& registry,
                             BillingService& billing, BlobStore& blobs, ControlPlane& controlPlane, UlidGenerator ids,
                             Now correctedNow)
    : db_(db),
      events_(events),
      registry_(registry),
      billing_(billing),
      blobs_(blobs),
      controlPlane_(controlPlane),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)) {}

// Converts a row, giving the converter a lookup for HMO schemes: the cell is tried as a name
// first, then as a scheme id, and none is returned if neither fits. The conversion can throw
// ImportRefused, which checkRow turns into a message on the row.
RegistrationForm PatientImport::formOf(const CsvRow& row) {
  return importFormOf(row, [this](const std::string& cell) -> std::optional<std::string> {
    if (std::optional<HmoScheme> byName = controlPlane_.hmoSchemeByName(cell)) return byName->schemeId;
    if (std::optional<HmoScheme> byId = controlPlane_.hmoScheme(cell)) return byId->schemeId;
    return std::nullopt;
  });
}

// Read once before the first row is checked, which saves a query for each row of the file.
std::map<std::string, ImportRow> PatientImport::heldRows() {
  std::map<std::string, ImportRow> out;
  Statement s = db_.prepare(
      "SELECT kind, row_key, entity_id, outcome, run_id, created_at FROM import_rows WHERE kind = ?");
  s.bind(1, kKind);
  while (s.step()) {
    ImportRow row{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)};
    // The std::move is only a cast; the pair builds its key before its value, so the key is copied
    // while the row is still whole.
    out.emplace(row.rowKey, std::move(row));
  }
  return out;
}

// Asks the table at the moment of commit, so it also sees rows written since the check took its
// snapshot, including those of earlier chunks.
std::optional<ImportRow> PatientImport::heldRow(const std::string& rowKey) {
  Statement s = db_.prepare(
      "SELECT kind, row_key, entity_id, outcome, run_id, created_at FROM import_rows WHERE kind = ? AND row_key = ?");
  s.bindAll(kKind, rowKey);
  if (!s.step()) return std::nullopt;
  return ImportRow{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)};
}

// GCC 12 calls Asio's coroutine frame allocation and its own operator delete
// mismatched (its bug 109224) in this frame and the commit's; the pair matches.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Returns the parsed file with one report per row in file order. It holds bytes and progress by
// reference across suspensions, so the caller must keep both alive until it finishes; dryRun and
// commit do so in their own coroutine frames. A fault in the file throws ImportRefused, while a
// fault in a row becomes a message in its report and the check goes on.
Task<PatientImport::Checked> PatientImport::check(const Bytes& bytes, const ImportProgressFn& progress) {
  Checked out;
  // The file as a whole first, so that nothing is checked, let alone kept,
  // of a file that cannot be read as it was meant.
  if (bytes.size() > BlobStore::kMaxBytes) throw ImportRefused(BlobStore::kTooLarge);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (std::optional<std::string> unreadable = unreadableCsvBytes(text)) throw ImportRefused(*unreadable);
  try {
    out.file = readCsv(text);
  } catch (const CsvRefused& e) {
    // Rethrown so that a malformed file reaches the caller in the same form as the other refusals
    // here.
    throw ImportRefused(e.what());
  }
  if (out.file.openQuoteLine) {
    throw ImportRefused("Line " + std::to_string(*out.file.openQuoteLine) +
                        " opens a quoted cell that is never closed, so every later line would be read into it. "
                        "Close or remove that quote and choose the file again.");
  }
  if (out.file.loneCarriageReturnLine) {
    throw ImportRefused(
        "The file's lines end in a carriage return alone, as old Mac spreadsheets save them, so its lines cannot "
        "be told apart. Save it as CSV UTF-8 and choose it again.");
  }
  const auto has = [&](const char* column) {
    return std::find(out.file.header.begin(), out.file.header.end(), column) != out.file.header.end();
  };
  // Collected before refusing, so that one message names all the absent columns: without sex and
  // phone it reads "sex, phone".
  std::vector<std::string> missing;
  for (const char* column : {"surname", "other_names", "sex", "phone", "residential_address"}) {
    if (!has(column)) missing.emplace_back(column);
  }
  if (!missing.empty()) {
    std::string names;
    for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
    throw ImportRefused("The file is missing the column(s) " + names + ".");
  }
  if (!has("date_of_birth") && !has("estimated_age")) {
    throw ImportRefused("The file needs a date_of_birth column, an estimated_age column, or both.");
  }
  if (out.file.rows.empty()) throw ImportRefused("The file has a header and no rows.");

  // Reading a large file is a step of its own.
  co_await yieldToLoop();
  FileState state;
  state.held = heldRows();
  const std::int64_t total = static_cast<std::int64_t>(out.file.rows.size());
  // The duplicates of a few rows are searched for together; the loop has
  // its turn every 25 rows, and sooner when rows are slow (the first rows of
  // a large register, before the search has read what they share).
  auto lastTurn = std::chrono::steady_clock::now();
  std::size_t group = kDuplicateGroup;
  // Example: if start is 22, a group of 5 would reach 27, but (22 / 25 + 1) * 25 caps end at 25.
  // Every full 25 rows is therefore the end of some group, which the step test below relies on.
  for (std::size_t start = 0, end = 0; start < out.file.rows.size(); start = end) {
    // A group never crosses a step of 25; after a slow group, one row at a time.
    end = std::min({start + group, (start / kChunk + 1) * kChunk, out.file.rows.size()});
    const auto groupStart = std::chrono::steady_clock::now();
    std::vector<DuplicateQuery> queries;
    std::vector<std::size_t> asking;  // the report of each query
    for (std::size_t i = start; i < end; ++i) {
      std::optional<DuplicateQuery> query;
      // One report is pushed per row, so a report's index equals its row's index; asking and the
      // two settling loops depend on that.
      out.reports.push_back(checkRow(out.file.rows[i], state, query));
      if (query) {
        queries.push_back(std::move(*query));
        asking.push_back(i);
      }
    }
    // Answers are matched to queries by position, so found must hold one entry per query in the
    // same order.
    std::vector<std::vector<DuplicateCandidate>> found = registry_.findPossibleDuplicatesOf(queries, state.lookups);
    for (std::size_t q = 0; q < asking.size(); ++q) settleRow(out.reports[asking[q]], found[q]);
    // Covers the rows without a query as well, and comes after settleRow because the defaults read
    // the duplicates.
    for (std::size_t i = start; i < end; ++i) settleDefaults(out.reports[i]);
    // A slow group drops the next one to a single row and a fast group restores five, so the time
    // test below comes round sooner while searches are slow.
    group = std::chrono::steady_clock::now() - groupStart > kLongestStep / 4 ? 1 : kDuplicateGroup;
    const bool step = end % kChunk == 0 || end == out.file.rows.size();
    if (step && progress) progress({static_cast<std::int64_t>(end), total});
    if (step || std::chrono::steady_clock::now() - lastTurn > kLongestStep) {
      co_await yieldToLoop();
      lastTurn = std::chrono::steady_clock::now();
    }
  }
  co_return out;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Gathers faults as messages instead of stopping at the first, so the officer sees a row's
// problems together. It records the row's key, number and person in state, hence rows must come in
// file order. The query stays empty when the cells cannot be made into a form; a form with faults
// is still searched for.
ImportRowReport PatientImport::checkRow(const CsvRow& row, FileState& state, std::optional<DuplicateQuery>& query) {
  ImportRowReport report;
  report.line = row.line;
  report.rowKey = rowKeyOf(row);
  for (const std::string& part : {row["surname"], row["other_names"]}) {
    if (!part.empty()) report.name += (report.name.empty() ? "" : ", ") + part;
  }

  // 1. The row key.
  if (!report.rowKey.empty()) {
    const auto [seen, first] = state.keysSeen.emplace(report.rowKey, row.line);
    if (!first) report.messages.push_back("source_row_key: the same row as line " + std::to_string(seen->second) +
                                          " of this file.");
  } else {
    report.messages.push_back(
        "source_row_key: the row has no key, and surname, other names, date of birth and phone are all empty.");
  }
  // An empty key is not looked up: such a row already has an error and counts as not held.
  const auto heldIt = report.rowKey.empty() ? state.held.end() : state.held.find(report.rowKey);
  const ImportRow* held = heldIt == state.held.end() ? nullptr : &heldIt->second;
  if (held) report.heldPatientId = held->entityId;

  // Cells that would damage a record for good: a letter already lost, or a
  // control character (a NUL ends a C string, others upset a printer).
  if (row.longQuote) {
    report.messages.push_back(row.longQuote->column + ": the quoted cell that opens on line " +
                              std::to_string(row.longQuote->line) + " runs over more than " +
                              std::to_string(kCsvLongQuoteLines) +
                              " lines; a closing quote is probably missing there.");
  }
  for (const auto& [column, cell] : row.cells) {
    // Gathered over the whole cell, so a cell with ten bad characters still gives one message of
    // each sort.
    bool lost = false, control = false;
    forEachCodePoint(cell, [&](char32_t c, std::string_view) {
      lost = lost || c == kReplacementCharacter;
      // Line ends inside a quoted cell are the cell's own (an address over two lines).
      control = control || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F);
    });
    if (lost) {
      report.messages.push_back(column + ": holds the character \uFFFD, which stands for a letter lost when the "
                                "file was saved. Correct it in the file.");
    }
    if (control) {
      report.messages.push_back(column + ": holds a control character (such as NUL) that no record may hold. "
                                "Remove it in the file.");
    }
  }

  // 2. The form.
  std::optional<RegistrationForm> form;
  // After a refused conversion the row keeps its messages so far, and the checks that need no form
  // still run.
  try {
    form = formOf(row);
  } catch (const ImportRefused& e) {
    report.messages.push_back(e.what());
  }
  if (form) {
    std::vector<std::pair<std::string, std::string>> faults = form->validate(now_()).entries();
    // Ordered by form key, so the report does not depend on the order in which validate looks at
    // fields; the stable sort keeps several faults of one field in the order they came.
    std::stable_sort(faults.begin(), faults.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, message] : faults) report.messages.push_back(columnOf(key) + ": " + message);
  }

  // 3. The hospital number: not another patient's, and not another row's.
  const std::string number = upperCase(row["hospital_number"]);
  // The number has been upper-cased, so ab12 and AB12 in two rows count as the same.
  if (!number.empty()) {
    report.hospitalNumber = number;
    const auto [seen, first] = state.numbersSeen.emplace(number, row.line);
    if (!first) {
      report.messages.push_back("hospital_number: the same number as line " + std::to_string(seen->second) +
                                " of this file.");
    }
    std::optional<PatientSummary> holder = registry_.byHospitalNumber(number);
    // The holder is allowed when it is the patient this row already produced. Otherwise a repeated
    // import, or a commit resumed after a failure, would stumble over its own earlier work.
    if (holder && (!held || holder->patientId != held->entityId)) {
      report.messages.push_back("hospital_number: " + number + " is already the number of " + holder->fullName() +
                                ".");
    }
  }

  // 4 and 5. The opening balance and its day.
  const std::optional<std::int64_t> kobo = openingKoboOf(row["opening_balance_naira"]);
  // None means the cell could not be taken as an amount. The balance then stays 0, and the message
  // keeps the file from being committed.
  if (!kobo) {
    report.messages.push_back(
        "opening_balance_naira: enter an amount above zero, like 12450 or 12,450.00, or leave it blank. Money the "
        "patient has already paid is taken at the desk as a deposit.");
  }
  report.openingBalanceKobo = kobo.value_or(0);
  const std::string asAt = row["opening_balance_as_at"];
  if (!asAt.empty() && !asAtShape(asAt)) {
    report.messages.push_back("opening_balance_as_at: enter the date as YYYY-MM-DD, or leave it blank.");
  }

  // 6. Possible duplicates among the registered patients: searched for with
  // the rest of the step's rows. One person under two keys in this file is
  // registered twice, as the keys say, but flagged.
  if (form) {
    const std::optional<std::string> phone = normalisePhone(form->phone);
    const std::string name = normaliseName(form->surname + " " + form->otherNames);
    const std::string born = form->dateOfBirth ? trimWhiteSpace(*form->dateOfBirth) : std::string();
    // Comparing with a part missing would tie unrelated people together, for example two with the
    // same name and no date of birth. Rows sharing a row key are not flagged, because step 1 has
    // already made that an error.
    if (phone && !name.empty() && !born.empty()) {
      const auto [seen, first] = state.peopleSeen.try_emplace(name + "|" + born + "|" + *phone, row.line, report.rowKey);
      if (!first && seen->second.second != report.rowKey) report.samePersonAsLine = seen->second.first;
    }
    query = DuplicateQuery{form->surname, form->otherNames, form->dateOfBirth, form->phone,
                           held ? std::optional<std::string>(held->entityId) : std::nullopt, 5};
  }
  return report;
}

// Keeps the candidates in the registry's order. The rank is the name score plus 2 for the phone
// and 1 for the date of birth, so a name score of 0.9 gives 2.9 with the phone alone and 3.9 with
// both.
void PatientImport::settleRow(ImportRowReport& report, const std::vector<DuplicateCandidate>& candidates) {
  for (const DuplicateCandidate& c : candidates) {
    const MatchEvidence& e = c.evidence;
    report.duplicates.push_back(ImportDuplicate{c.summary.patientId, c.summary.hospitalNumber, c.summary.fullName(),
                                                e.nameScore + (e.phoneMatch ? 2 : 0) + (e.dobMatch ? 1 : 0),
                                                evidenceOf(e)});
  }
}

void PatientImport::settleDefaults(ImportRowReport& report) {
  // 7. The defaults.
  const bool held = report.heldPatientId.has_value();
  // Only the first candidate is weighed. With name scores up to 1, reaching 3.8 takes phone, date
  // of birth and a name score of at least 0.8: 0.85 + 2 + 1 = 3.85 gives skip, while 0.95 + 2 =
  // 2.95 gives registerAnyway.
  report.choice = !report.duplicates.empty() && report.duplicates.front().rank >= 3.8 ? DuplicateChoice::skip
                                                                                     : DuplicateChoice::registerAnyway;
  // An error outranks being held: a row imported before that now has a fault reads "error", not
  // "update".
  report.status = report.hasError() ? "error" : held ? "update" : "ok";
  // True where the file names no hospital number and the row has no patient yet.
  report.consumesBlockNumber = !report.hospitalNumber && !held;
  // The fallback when merge is chosen without naming a record, and the id a skipped row is
  // remembered under.
  if (!report.duplicates.empty()) report.mergeTargetId = report.duplicates.front().patientId;
}

// Arguments are taken by value because they must survive the suspensions in the coroutine's own
// frame. Nothing is stored until check has returned, so a refused file leaves neither blob nor
// run. The run id returned is what commit asks for.
Task<ImportReport> PatientImport::dryRun(Bytes bytes, std::string fileName, std::string userId,
                                         ImportProgressFn progress) {
  BusyMark busy(busy_);
  Checked checked = co_await check(bytes, progress);
  // Storing the file and its report is a step of its own too.
  co_await yieldToLoop();
  const BlobMeta blob = blobs_.put(bytes, "text/csv");
  const std::string runId = ids_.next();
  Statement s = db_.prepare(std::string("INSERT INTO import_runs (") + kRunColumns +
                            ") VALUES (?, ?, ?, ?, ?, 0, 'dry_run', ?, ?, ?, NULL, NULL)");
  s.bindAll(runId, kKind, fileName, blob.sha256, static_cast<std::int64_t>(checked.reports.size()),
            reportText(checked.reports), userId, formatTime(now_()));
  s.run();
  co_return ImportReport{runId, fileName, std::move(checked.reports), "dry_run"};
}

// Throws unless the user exists, is active and holds the permission. An unknown id and an inactive
// user get the same message.
void PatientImport::requirePermission(const std::string& userId) {
  std::optional<StaffUser> user = controlPlane_.user(staff_text::trimmed(userId));
  if (!user || user->status != "active") {
    throw ImportRefused("Only an active member of staff on this device can commit an import.");
  }
  // The same rule as the screens and billing's authorisers: the key itself or "administration.*".
  if (!rolesGrant(controlPlane_, *user, kPermission)) {
    throw ImportRefused(user->name + " cannot run data imports (" + kPermission + "). Ask an administrator.");
  }
}

// Replaces the stored report when a commit's second check fails. The status is left alone, so the
// run stays a dry run that shows its new faults.
void PatientImport::storeCheck(const std::string& runId, const std::vector<ImportRowReport>& reports) {
  Statement s = db_.prepare("UPDATE import_runs SET rows_total = ?, report = ? WHERE run_id = ?");
  s.bindAll(static_cast<std::int64_t>(reports.size()), reportText(reports), runId);
  s.run();
}

// GCC 12 calls Asio's coroutine frame allocation and its own operator delete
// mismatched (its bug 109224) in this frame; the pair matches.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Can be called again after failing part-way: the status becomes committed only in the last
// transaction, finished chunks stay written, and commitRow recognises their rows. Choices and
// merge targets are keyed by row key, not by line.
Task<ImportReport> PatientImport::commit(std::string runId, std::map<std::string, DuplicateChoice> choices,
                                         std::map<std::string, std::string> mergeTargets, std::string userId,
                                         ImportProgressFn progress) {
  BusyMark busy(busy_);
  std::optional<ImportRun> run = runOf(runId);
  if (!run) throw ImportRefused("That import is not on this device.");
  if (run->status != "dry_run") throw ImportRefused("This import has already been committed.");
  requirePermission(userId);
  std::optional<Bytes> bytes = blobs_.read(run->fileBlob);
  if (!bytes) {
    throw ImportRefused("The file of this import is no longer on this device. Upload it again and run the checks.");
  }

  // The checks again, against what the device holds now; progress counts
  // the check and then the commit, each of the file's rows once.
  const ImportProgressFn checking = [&progress](const ImportProgress& p) {
    // With 60 rows the check counts up to 60 of 120, and the chunks then report 85, 110 and 120.
    if (progress) progress({p.done, 2 * p.total});
  };
  Checked checked = co_await check(*bytes, checking);
  const std::int64_t failing = std::count_if(checked.reports.begin(), checked.reports.end(),
                                             [](const ImportRowReport& r) { return r.hasError(); });
  // One failing row stops the whole commit before this call has registered anyone.
  if (failing > 0) {
    storeCheck(runId, checked.reports);
    throw ImportRefused(std::to_string(failing) + " row(s) still fail the checks. Fix the file and run the checks again.");
  }

  // Points into checked.file.rows, which must stay unchanged in this frame until the last chunk is
  // done.
  std::map<int, const CsvRow*> byLine;
  for (const CsvRow& row : checked.file.rows) byLine.emplace(row.line, &row);
  const std::int64_t total = static_cast<std::int64_t>(checked.reports.size());
  std::vector<ImportRowReport> results;
  for (std::size_t start = 0; start < checked.reports.size(); start += kChunk) {
    const std::size_t end = std::min(start + kChunk, checked.reports.size());
    // A failure costs at most the 25 rows of its own chunk; those of earlier chunks remain.
    std::vector<ImportRowReport> chunk = db_.transaction([&] {
      std::vector<ImportRowReport> done;
      for (std::size_t i = start; i < end; ++i) {
        const auto row = byLine.find(checked.reports[i].line);
        if (row == byLine.end()) continue;
        done.push_back(commitRow(*row->second, checked.reports[i], runId, choices, mergeTargets));
      }
      return done;
    });
    for (ImportRowReport& r : chunk) results.push_back(std::move(r));
    if (progress) progress({total + static_cast<std::int64_t>(end), 2 * total});
    co_await yieldToLoop();
  }

  ImportReport report{runId, run->fileName, std::move(results), "committed"};
  NewEvent event;
  event.eventType = "system.import_run";
  event.aggregateType = "import_run";
  event.aggregateId = runId;
  event.payload = Json::object();
  event.payload["run_id"] = runId;
  event.payload["kind"] = run->kind;
  event.payload["file_blob"] = run->fileBlob;
  event.payload["file_name"] = run->fileName;
  event.payload["rows_total"] = report.rowsTotal();
  event.payload["rows_committed"] = report.rowsCommitted();
  event.payload["started_by"] = userId;
  event.blobRefs = {run->fileBlob};
  event.correlationId = runId;
  // Derived from the run id alone, so each attempt to close the same run carries the same key.
  event.idempotencyKey = "system.import_run:" + runId;
  // The event and the status change go together; apart, a failure between them could leave an
  // event for a run that is still open to commit.
  db_.transaction([&] {
    const EventEnvelope appended = events_.append({event}, kImporter).front();
    Statement s = db_.prepare(
        "UPDATE import_runs SET rows_total = ?, rows_committed = ?, status = 'committed', report = ?, "
        "committed_at = ?, event_id = ? WHERE run_id = ?");
    s.bindAll(report.rowsTotal(), report.rowsCommitted(), reportText(report.rows), formatTime(now_()),
              appended.eventId(), runId);
    s.run();
  });
  co_return report;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Writes one row and returns its report with the outcome. It must run inside the chunk's
// transaction, so that the patient, the balance and the import_rows entry stand or fall together;
// without that, a failure between them could register the person again on the next attempt.
ImportRowReport PatientImport::commitRow(const CsvRow& row, const ImportRowReport& report, const std::string& runId,
                                         const std::map<std::string, DuplicateChoice>& choices,
                                         const std::map<std::string, std::string>& mergeTargets) {
  // Comes before any write: an existing entry ends the work here, so no update, registration or
  // opening balance is repeated.
  if (std::optional<ImportRow> held = heldRow(report.rowKey)) {
    // A row this same run wrote before a later chunk failed is this run's
    // work: it counts with the outcome it had, not as imported before.
    if (held->runId == runId) {
      // The table says "registered" where the report says "created"; the other outcomes use one
      // word in both.
      const std::string status = held->outcome == "registered" ? "created" : held->outcome;
      return report.copyWith(status, held->entityId);
    }
    return report.copyWith("held", held->entityId);
  }
  DuplicateChoice choice = DuplicateChoice::registerAnyway;
  // A choice sent by the officer counts only if the fresh check still finds a duplicate. Without
  // one the row is registered, even if skip or merge was sent for it.
  if (!report.duplicates.empty()) {
    const auto chosen = choices.find(report.rowKey);
    choice = chosen != choices.end() ? chosen->second : report.choice;
  }
  const RegistrationForm form = formOf(row);
  std::string patientId;
  std::string outcome;
  std::optional<std::string> mergedInto;
  switch (choice) {
    case DuplicateChoice::merge: {
      // A target named by the officer wins over the first candidate.
      const auto named = mergeTargets.find(report.rowKey);
      std::optional<std::string> target = named != mergeTargets.end() ? std::optional(named->second)
                                                                       : report.mergeTargetId;
      if (!target) {
        throw ImportRefused("Line " + std::to_string(report.line) +
                            ": name the record to merge into, or choose skip or register anyway.");
      }
      registry_.update(*target, changesOf(row, form), kImporter,
                       "Imported from line " + std::to_string(report.line) + " of the hospital's register");
      patientId = *target;
      outcome = "merged";
      mergedInto = target;
      break;
    }
    case DuplicateChoice::registerAnyway: {
      RegistrationExtras extras;
      extras.hospitalNumber = report.hospitalNumber;
      patientId = registry_.registerPatient(form, kImporter, extras).patientId;
      outcome = "registered";
      break;
    }
    case DuplicateChoice::skip:
      // A skipped row is still written to import_rows, so a later import of the same key finds it
      // held.
      patientId = report.mergeTargetId.value_or("");
      outcome = "skipped";
      break;
  }
  // Merged rows bring their balance with them just as new patients do.
  if (outcome != "skipped" && report.openingBalanceKobo > 0) {
    const std::string asAt = row["opening_balance_as_at"];
    billing_.recordOpeningBalance(patientId, report.openingBalanceKobo, asAt.empty() ? todayUtc(now_()) : asAt,
                                  runId.substr(runId.size() >= 6 ? runId.size() - 6 : 0) + " line " +
                                      std::to_string(report.line));
  }
  Statement s = db_.prepare(
      "INSERT INTO import_rows (kind, row_key, entity_id, outcome, run_id, created_at) VALUES (?, ?, ?, ?, ?, ?)");
  s.bindAll(kKind, report.rowKey, patientId, outcome, runId, formatTime(now_()));
  s.run();
  return report.copyWith(outcome == "registered" ? "created" : outcome, mergedInto, choice);
}

// Builds a merge's update from filled cells, so a blank cell or absent column does not clear what
// the target holds. Values come from the form's payload, already converted, not from the raw cell.
// Neither hospital_number nor estimated_age is listed: the target's number is left alone, and an
// age without a date changes no date of birth.
Json PatientImport::changesOf(const CsvRow& row, const RegistrationForm& form) {
  const Json payload = form.toPayload("imported", "imported", "imported", now_());
  Json changes = Json::object();
  const auto given = [&row](const std::string& column) { return row.has(column) && !row[column].empty(); };
  for (const char* key : {"surname", "other_names", "sex", "marital_status", "occupation", "nationality",
                          "state_of_origin", "lga", "religion", "preferred_language", "residential_address",
                          "correspondence_address", "phone", "phone_alternate", "email", "blood_group", "genotype",
                          "disability", "nin", "nhia_enrollee_number", "hmo_enrollee_number",
                          "previous_hospital_number", "date_of_birth"}) {
    if (given(key) && payload.contains(key)) changes[key] = payload[key];
  }
  // A date from the file says with it whether it is an estimate.
  if (changes.contains("date_of_birth") && payload.contains("dob_is_estimate")) {
    changes["dob_is_estimate"] = payload["dob_is_estimate"];
  }
  // Column and payload key differ here: the cell may hold a scheme's name, while the payload
  // carries its id.
  if (given("hmo_scheme") && payload.contains("hmo_scheme_id")) changes["hmo_scheme_id"] = payload["hmo_scheme_id"];
  for (const char* key : {"allergies", "chronic_conditions", "current_medications"}) {
    if (given(key) && payload.contains(key)) changes[key] = payload[key];
  }
  // The next of kin is spread over several columns, so the payload is tested instead of a cell,
  // and the entry is passed on whole.
  if (payload.contains("next_of_kin") && !payload["next_of_kin"].is_null()) changes["next_of_kin"] = payload["next_of_kin"];
  return changes;
}

std::vector<ImportRun> PatientImport::runs() {
  std::vector<ImportRun> out;
  // The run id settles ties between runs created at the same moment, which keeps the order steady.
  Statement s = db_.prepare(std::string("SELECT ") + kRunColumns +
                            " FROM import_runs ORDER BY created_at DESC, run_id DESC LIMIT 50");
  while (s.step()) out.push_back(runFrom(s));
  return out;
}

// Gives none for an unknown id, which commit turns into a refusal.
std::optional<ImportRun> PatientImport::runOf(const std::string& runId) {
  Statement s = db_.prepare(std::string("SELECT ") + kRunColumns + " FROM import_runs WHERE run_id = ?");
  s.bind(1, runId);
  if (!s.step()) return std::nullopt;
  return runFrom(s);
}

}  // namespace morvanta::imports
