// IDSR tasks raised from notes, problems and discharge summaries; the cases
// notified or set aside, each covering its patient and condition for 14 days
// either side; the refusals in the order the checks run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "register_service_kit.h"

namespace morvanta {
namespace {

using test::kDsno;
using test::RegisterDevice;
using test::registerRefusal;

// One row of the matching table: a recorded code, the codes a condition lists, and whether the
// first falls under the second. The failure message prints the first listed code, so a case needs
// a non-empty list.
struct MatchCase {
  std::string recorded;
  std::vector<std::string> listed;
  bool matches;
};

// The recorded side is trimmed and upper-cased before the comparison, while the listed side is
// taken as written, which is why "a00" fails under "a00". A three-character listed code also takes
// a continuation without a dot, so "A009" falls under "A00"; a longer one wants an exact match or
// a dot next, so "B50.9.1" falls under "B50.9" but "B50.91" does not. A recorded code shorter than
// the listed one does not match, as "A0" under "A00" shows.
TEST(RegisterCodes, ARecordedCodeFallsUnderTheListedCodeItContinues) {
  const std::vector<std::string> cholera = {"A00"};
  const std::vector<MatchCase> cases = {
      {"A00", cholera, true},          {" a00.9", cholera, true},
      {"A009", cholera, true},         {"a00.1", cholera, true},
      {"A0", cholera, false},          {"A01", cholera, false},
      {"B00", cholera, false},         {"", cholera, false},
      {"B509", {"B50"}, true},         {"B50.9", {"B50"}, true},
      {"B50.9", {"B50.9"}, true},      {"B50.91", {"B50.9"}, false},
      {"B50.9.1", {"B50.9"}, true},    {"B509", {"B50.9"}, false},
      {"A00.1", {"A00.1"}, true},      {"A00", {"a00"}, false},
      {"a00", {"a00"}, false},         {"A00.9", {"B50", "A00"}, true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(codeMatches(c.recorded, c.listed), c.matches) << "'" << c.recorded << "' under " << c.listed.front();
  }
}

// Flattens the tasks to one text each, in the order the service lists them. Comparing two such
// vectors checks order as well as content, but not the patient's name, hospital number or term.
std::vector<std::string> taskLines(RegisterService& registers) {
  std::vector<std::string> out;
  for (const IdsrTask& t : registers.idsrTasks()) {
    out.push_back(t.patientId + "|" + t.condition.code + "|" + t.code + "|" + t.at + "|" + t.source);
  }
  return out;
}

// Without an immediate condition the clinical tables are never read: with
// them gone the listing still answers, empty.
TEST(RegisterTasks, NoImmediateConditionListsNothingAndReadsNoTable) {
  RegisterDevice d;
  d.note("N-1", "P-1", "2026-01-10T09:00:00.000Z", {{"A00", "Cholera"}});
  // Neither condition counts: CHOL is reported weekly, and MEAS is immediate but inactive. The
  // note's A00 would raise a task if the reporting kind were ignored.
  d.conditions({{"CHOL", Json::array({"A00"}), "weekly"}, {"MEAS", Json::array({"B05"}), "immediate", false}});
  EXPECT_TRUE(d.registers.idsrTasks().empty());
  // SQLite refuses a statement on a table that is gone, so the second listing can answer empty
  // only by leaving these five unread.
  for (const char* table : {"clinical_notes", "problems", "admissions", "idsr_cases", "idsr_set_asides"}) {
    d.m.db->exec(std::string("DROP TABLE ") + table);
  }
  EXPECT_TRUE(d.registers.idsrTasks().empty());
}

TEST(RegisterTasks, EachSourceRaisesTasksByTheListedCodes) {
  RegisterDevice d;
  // The number 7 is passed over without spoiling the A00 beside it. LOWER raises nothing because
  // listed codes are not upper-cased, and BROKEN raises nothing because its codes are a text
  // instead of a list.
  d.conditions({{"CHOL", Json::array({"A00", 7})},
                {"LOWER", Json::array({"a01"})},
                {"ENTERIC", Json::array({"A00.9", "A01"})},
                {"BROKEN", Json("A00")}});
  d.patient("P-1");
  // Notes: one per code, so that each raises its own patient's task.
  d.note("N-A", "P-A", "2026-01-10T09:00:00.000Z", {{"A00", "Cholera"}});
  // Trimmed and upper-cased, this code continues A00 and equals A00.9, so it raises both CHOL and
  // ENTERIC. The undotted A009 of the next note raises CHOL alone.
  d.note("N-B", "P-B", "2026-01-10T09:00:01.000Z", {{" a00.9", "Cholera, unspecified"}});
  d.note("N-C", "P-C", "2026-01-10T09:00:02.000Z", {{"A009", ""}});
  // A0 is shorter than A00 and B00 is listed nowhere, so the task comes from the middle code: a
  // match need not stand first in the note's list.
  d.note("N-D", "P-D", "2026-01-10T09:00:03.000Z", {{"A0", ""}, {"A01", ""}, {"B00", ""}});
  d.note("N-E", "P-E", "", {{"A00", ""}});                                      // a placeholder note
  d.note("N-F", "P-F", "2026-01-10T09:00:04.000Z", {}, R"(not json)");          // unreadable
  d.note("N-G", "P-G", "2026-01-10T09:00:05.000Z", {}, R"({"icd10_code":"A00"})");  // not a list
  // Entries are judged one by one: the bare text and the object without a code are skipped, and
  // A00.2 after them still raises the task.
  d.note("N-H", "P-H", "2026-01-10T09:00:06.000Z", {}, R"(["A00", {"term":"no code"}, {"icd10_code":"A00.2"}])");
  d.problem("PR-1", "P-1", "2026-01-11T09:00:00.000Z", "A00.1", "resolved");
  d.admission("ADM-1", "P-J", "2026-01-12T09:00:00.000Z",
              R"({"diagnoses":[{"icd10_code":"A00","term":"Cholera"},"x"]})");
  d.admission("ADM-2", "P-K", std::nullopt, std::nullopt);                     // still admitted
  d.admission("ADM-3", "P-L", "2026-01-12T09:00:00.000Z", R"(["A00"])");         // not an object
  d.admission("ADM-4", "P-M", "2026-01-12T09:00:00.000Z", R"({"outcome":"home"})");
  d.admission("ADM-5", "P-N", "2026-01-12T09:00:00.000Z", std::nullopt);         // no summary

  // Notes, problems and discharge summaries come out merged by time, not table by table. The code
  // is shown as recorded, leading space included; trimming and upper-casing serve the comparison.
  EXPECT_EQ(taskLines(d.registers),
            (std::vector<std::string>{
                "P-A|CHOL|A00|2026-01-10T09:00:00.000Z|N-A",
                "P-B|CHOL| a00.9|2026-01-10T09:00:01.000Z|N-B",
                "P-B|ENTERIC| a00.9|2026-01-10T09:00:01.000Z|N-B",  // one code, two conditions
                "P-C|CHOL|A009|2026-01-10T09:00:02.000Z|N-C",
                "P-D|ENTERIC|A01|2026-01-10T09:00:03.000Z|N-D",
                "P-H|CHOL|A00.2|2026-01-10T09:00:06.000Z|N-H",
                "P-1|CHOL|A00.1|2026-01-11T09:00:00.000Z|PR-1",  // resolved, still raised
                "P-J|CHOL|A00|2026-01-12T09:00:00.000Z|ADM-1",
            }));
  const IdsrTask t = d.task("P-1", "CHOL");
  EXPECT_EQ(t.patientName, "Okafor, Ada");
  EXPECT_EQ(t.hospitalNumber, "MVH/P-1");
  EXPECT_EQ(t.term, "problem A00.1");
  EXPECT_EQ(t.condition.name, "CHOL disease");
  // P-A has a note but no patients row. The task is still listed, with a general wording for the
  // name and no hospital number.
  const IdsrTask away = d.task("P-A", "CHOL");
  EXPECT_EQ(away.patientName, "A patient not yet on this machine");
  EXPECT_EQ(away.hospitalNumber, std::nullopt);
  d.patient("P-A", false);  // a placeholder row is not the patient either
  // The row now carries a surname, but its registered_at is empty, and that keeps the name out of
  // the task.
  EXPECT_EQ(d.task("P-A", "CHOL").patientName, "A patient not yet on this machine");
}

// Only rows that may hold a listed code are read: one whose code is escaped
// in its JSON, in lower case behind a tab, or holding a sharp s (upper-cased
// "SS"), is read and judged like any other.
TEST(RegisterTasks, TheReadLeavesOutNoRowTheRuleWouldRaise) {
  RegisterDevice d;
  d.conditions({{"CHOL", Json::array({"A00"})}, {"HTN", Json::array({"I10"})}, {"SS", Json::array({"SSA"})}});
  // The raw string keeps the escapes as text in the stored JSON, so a plain search of the column
  // for A00 would miss this row. Once parsed, the code is A00.1.
  d.note("N-ESC", "P-1", "2026-01-10T09:00:00.000Z", {}, R"([{"icd10_code":"\u0041\u0030\u0030.1"}])");
  d.note("N-NOT", "P-2", "2026-01-10T09:00:01.000Z", {{"A01", "\u00C0 la"}, {"B54", ""}});
  d.problem("PR-TAB", "P-3", "2026-01-10T09:00:02.000Z", "\ta00");
  d.problem("PR-ESC", "P-4", "2026-01-10T09:00:03.000Z", "i10");
  d.problem("PR-NOT", "P-5", "2026-01-10T09:00:04.000Z", "B54");
  // Upper-casing turns one character into two, and not until then does the text begin with the
  // listed SSA. A filter on the raw text has to let such a row through.
  d.problem("PR-SZ", "P-7", "2026-01-10T09:00:06.000Z", "\u00DFa.1");  // upper-cased: SSA.1
  d.admission("ADM-ESC", "P-6", "2026-01-10T09:00:05.000Z", R"({"diagnoses":[{"icd10_code":"\u0061\u0030\u0030"}]})");
  // P-2 and P-5 are absent because no condition here lists A01 or B54. The tab of P-3 is trimmed
  // for the match but stays in the task.
  EXPECT_EQ(taskLines(d.registers), (std::vector<std::string>{
                                        "P-1|CHOL|A00.1|2026-01-10T09:00:00.000Z|N-ESC",
                                        "P-3|CHOL|\ta00|2026-01-10T09:00:02.000Z|PR-TAB",
                                        "P-4|HTN|i10|2026-01-10T09:00:03.000Z|PR-ESC",
                                        "P-6|CHOL|a00|2026-01-10T09:00:05.000Z|ADM-ESC",
                                        "P-7|SS|\u00DFa.1|2026-01-10T09:00:06.000Z|PR-SZ",
                                    }));
}

// Day 1 and day 5 give one task, the first; the same diagnosis times with a
// notification or a set-aside on day 3, then day 20 again.
TEST(RegisterTasks, AHandledCaseCoversFourteenDaysEitherSide) {
  for (const bool notified : {true, false}) {
    SCOPED_TRACE(notified ? "notified" : "set aside");
    RegisterDevice d;
    d.conditions({{"CHOL", Json::array({"A00"})}});
    // The later diagnosis is stored first, so going by the order of storing would give 5 January.
    // The earlier time wins, and the pair gets one task.
    d.note("N-5", "P-1", "2026-01-05T09:00:00.000Z", {{"A00", ""}});
    d.note("N-1", "P-1", "2026-01-01T09:00:00.000Z", {{"A00", ""}});
    EXPECT_EQ(taskLines(d.registers), std::vector<std::string>{"P-1|CHOL|A00|2026-01-01T09:00:00.000Z|N-1"});

    // The handling takes its time from this clock and so falls between the two diagnoses. Its
    // cover runs to 17 January 09:00 inclusive, which the notes below test to the millisecond.
    d.at("2026-01-03T09:00:00.000Z");
    const IdsrTask task = d.task("P-1", "CHOL");
    if (notified) {
      d.registers.notifyCase(task, kDsno, "phone", std::nullopt, std::nullopt, std::nullopt);
    } else {
      d.registers.setAside(task, kDsno, std::nullopt, "already_notified");
    }
    // One handling clears both diagnoses: that of 1 January, two days before it, and that of 5
    // January, two days after.
    EXPECT_TRUE(d.registers.idsrTasks().empty());

    d.note("N-17", "P-1", "2026-01-17T09:00:00.000Z", {{"A00", ""}});  // exactly 14 days on: covered
    EXPECT_TRUE(d.registers.idsrTasks().empty());
    d.note("N-18", "P-1", "2026-01-17T09:00:00.001Z", {{"A00", ""}});  // into day 15: not
    d.note("N-20", "P-1", "2026-01-20T09:00:00.000Z", {{"A00", ""}});
    // N-20 is uncovered as well, but N-18 is earlier and a patient and condition have one task at
    // a time.
    EXPECT_EQ(taskLines(d.registers), std::vector<std::string>{"P-1|CHOL|A00|2026-01-17T09:00:00.001Z|N-18"});
  }
}

// Equal times fall to the source id, whatever order the rows were stored in.
TEST(RegisterTasks, EqualTimesFallToTheSourceId) {
  RegisterDevice d;
  d.conditions({{"CHOL", Json::array({"A00"})}});
  // By text, N-C comes before PR-A and PR-B. The note wins although it is stored second and in
  // another table, so neither the order of storing nor the kind of source decides.
  d.problem("PR-B", "P-1", "2026-01-10T09:00:00.000Z", "A00.1");
  d.note("N-C", "P-1", "2026-01-10T09:00:00.000Z", {{"A00.3", ""}});
  d.problem("PR-A", "P-1", "2026-01-10T09:00:00.000Z", "A00.2");
  EXPECT_EQ(taskLines(d.registers), std::vector<std::string>{"P-1|CHOL|A00.3|2026-01-10T09:00:00.000Z|N-C"});
}

// The list equals the rule walked plainly: every diagnosis sorted by time
// (then source id and position), each condition in code order, a task for the
// first diagnosis of a patient and condition that no handling within 14 days
// covers. Seeded fixtures with times shared by several records, a code under
// two conditions, and handlings before, between and after the diagnoses.
TEST(RegisterTasks, TheListEqualsThePlainWalkOnSeededRecords) {
  // The walk below takes conditions in the order written here, so this list must stay sorted by
  // code and agree with the one given to the device. A00.1 falls under both BOTH and CHOL, so one
  // diagnosis can raise two tasks.
  const std::vector<std::pair<std::string, std::vector<std::string>>> conditions = {
      {"BOTH", {"A00.1"}}, {"CHOL", {"A00"}}, {"MEAS", {"B05"}}};
  const std::vector<std::string> codes = {"A00", "a00.1", "A009", "B05.9", " b05", "A01", "J18.9"};
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Days and hours after 1 January 2026: day(3, 1) gives 2026-01-04T01:00:00.000Z. The fixed
    // width of the text lets the sort below compare times as strings.
    const auto day = [&](int d, int h) {
      return formatTime(parseTime("2026-01-01T00:00:00.000Z") + std::chrono::hours(24 * d + h));
    };
    RegisterDevice d;
    d.conditions({{"BOTH", Json::array({"A00.1"})}, {"CHOL", Json::array({"A00"})}, {"MEAS", Json::array({"B05"})}});
    // One diagnosis of the walk. A note with two codes makes two records that share time and
    // source and differ in position.
    struct Record {
      std::string at, source, patient, code;
      std::int64_t position;
    };
    std::vector<Record> records;
    for (int i = 0; i < 40; ++i) {
      const std::string patient = "P-" + std::to_string(pick(5));
      const std::string at = day(pick(40), pick(2));  // few distinct times: ties are common
      // The random letter keeps the order of ids unlike the order of storing, and the counter
      // keeps them unique: round 7 might give Q7.
      const std::string id = std::string(1, static_cast<char>('A' + pick(26))) + std::to_string(i);
      if (i % 3 == 0) {
        const std::string code = codes[pick(static_cast<int>(codes.size()))];
        d.problem("PR-" + id, patient, at, code);
        records.push_back({at, "PR-" + id, patient, code, 0});
      } else {
        const std::string first = codes[pick(static_cast<int>(codes.size()))];
        const std::string second = codes[pick(static_cast<int>(codes.size()))];
        d.note("N-" + id, patient, at, {{first, ""}, {second, ""}});
        records.push_back({at, "N-" + id, patient, first, 0});
        records.push_back({at, "N-" + id, patient, second, 1});
      }
    }
    std::map<std::string, Instant> handled;
    for (int i = 0; i < 6; ++i) {
      const std::string patient = "P-" + std::to_string(pick(5));
      const std::string condition = conditions[pick(3)].first;
      const std::string at = day(pick(40), 1);
      // The service's own calls take a task, so writing rows directly is what lets a handling fall
      // where no task stands. Both statements bind id, patient, condition and time in that order,
      // which lets one bindAll serve them.
      const std::string sql =
          i % 2 == 0 ? "INSERT INTO idsr_cases (case_id, patient_id, condition_code, icd10_code, notified_to, method, "
                       "notified_at, notified_by) VALUES (?, ?, ?, 'A00', 'LGA DSNO', 'phone', ?, 'U-DSNO')"
                     : "INSERT INTO idsr_set_asides (set_aside_id, patient_id, condition_code, icd10_code, reason, "
                       "set_aside_by, set_aside_at) VALUES (?, ?, ?, 'A00', 'other', 'U-DSNO', ?)";
      d.m.db->prepare(sql).bindAll("H-" + std::to_string(i), patient, condition, at).run();
      const std::string key = patient + "|" + condition;
      // Keeping the latest handling is enough: the walk asks whether a handling is no older than
      // 14 days before the diagnosis, and if an earlier one passes, the latest does too.
      if (!handled.contains(key) || handled[key] < parseTime(at)) handled[key] = parseTime(at);
    }

    // No two records share both source and position, so the order is complete and does not depend
    // on the sort being stable.
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
      return std::tie(a.at, a.source, a.position) < std::tie(b.at, b.source, b.position);
    });
    std::vector<std::string> expected;
    std::set<std::string> tasked;
    for (const Record& r : records) {
      for (const auto& [condition, listed] : conditions) {
        if (!codeMatches(r.code, listed)) continue;
        const std::string key = r.patient + "|" + condition;
        if (tasked.contains(key)) continue;
        const auto h = handled.find(key);
        // A covered diagnosis is passed over without closing the pair, so a later one can still
        // raise the task. With the latest handling on 10 January at 01:00, diagnoses up to 24
        // January 01:00 are covered, those before the handling included, and one on the 25th is
        // not.
        if (h != handled.end() && h->second >= parseTime(r.at) - std::chrono::days(14)) continue;
        tasked.insert(key);
        expected.push_back(key + "|" + r.code + "|" + r.at + "|" + r.source);
      }
    }
    EXPECT_EQ(taskLines(d.registers), expected);
  }
}

// One round of the refusal test: a change to the four inputs, then the message expected after it.
// The inputs are passed by reference and carry over, so a round keeps what earlier ones mended.
struct Step {
  std::function<void(Actor&, std::string&, std::optional<std::string>&, std::optional<std::string>&)> mend;
  std::string refusal;
};

TEST(RegisterNotify, RefusalsComeInOrderAndNoneWrites) {
  RegisterDevice d;
  // No officer is set, so a blank notified_to has nothing to fall back on and its refusal can be
  // reached.
  d.conditions({{"CHOL", Json::array({"A00"})}}, std::nullopt);
  d.note("N-1", "P-1", "2026-01-10T09:00:00.000Z", {{"A00", ""}});
  const IdsrTask task = d.task("P-1", "CHOL");
  // Each input starts out wrong: an unknown member of staff, a method not on the list, a blank
  // recipient and an onset in the future. Mending one at a time shows which check speaks next.
  Actor actor{"U-GONE", "dsno"};
  std::string method = "pigeon";
  std::optional<std::string> to = "  ";
  std::optional<std::string> onset = "2026-01-15";  // tomorrow
  using O = std::optional<std::string>;
  // The checks run through staff known, permission, method, recipient and onset day. The onset
  // then fails in three ways: tomorrow's date, a month of one digit, and a day February does not
  // have.
  const std::vector<Step> steps = {
      {[](Actor&, std::string&, O&, O&) {}, "That member of staff is not on this machine yet. Sync, then try again."},
      {[](Actor& a, std::string&, O&, O&) { a = Actor{"U-CLERK", "clerk"}; },
       "Sade Musa cannot notify cases (registers.idsr.notify)."},
      {[](Actor& a, std::string&, O&, O&) { a = kDsno; }, "Say how the case was notified. [method: Choose one.]"},
      {[](Actor&, std::string& m, O&, O&) { m = "dhis2"; },
       "Say whom the case was notified to; no officer is set under Setup. [notified_to: Required.]"},
      {[](Actor&, std::string&, O& t, O&) { t = " LGA DSNO "; },
       "Give the day the illness began, today or earlier. [onset_on: A date.]"},
      {[](Actor&, std::string&, O&, O& o) { o = "2026-1-10"; },
       "Give the day the illness began, today or earlier. [onset_on: A date.]"},
      {[](Actor&, std::string&, O&, O& o) { o = "2026-02-30"; },
       "Give the day the illness began, today or earlier. [onset_on: A date.]"},
  };
  for (const Step& step : steps) {
    step.mend(actor, method, to, onset);
    // The event count is compared around each call, so a refusal that came after an event was
    // appended would show.
    const std::int64_t before = d.m.store->count();
    EXPECT_EQ(registerRefusal([&] { d.registers.notifyCase(task, actor, method, "  ", to, onset); }), step.refusal);
    EXPECT_EQ(d.m.store->count(), before) << step.refusal;
  }
  onset = "2026-01-14";  // today
  const EventEnvelope e = d.registers.notifyCase(task, actor, method, "  ", to, onset);
  EXPECT_EQ(e.eventType(), "idsr.case_notified");
  EXPECT_EQ(e.aggregateType(), "idsr_case");
  // The payload holds normalised values, not the arguments: the recipient loses its outer spaces
  // and the note of two spaces becomes null. The case's own id is also the id of the aggregate.
  const Json p = d.payload("idsr.case_notified");
  EXPECT_EQ(e.aggregateId(), p["case_id"]);
  EXPECT_EQ(p["notified_to"], "LGA DSNO");
  EXPECT_EQ(p["onset_on"], "2026-01-14");
  EXPECT_EQ(p["note"], nullptr);
  EXPECT_EQ(p["method"], "dhis2");
  EXPECT_EQ(p["notified_by"], "U-DSNO");
  EXPECT_EQ(p["notified_at"], "2026-01-14T10:00:00.000Z");
  EXPECT_EQ(p["source_event_id"], nullptr);  // "N-1" is no ULID
}

TEST(RegisterNotify, TheOfficerStandsInAndTheCodeIsStoredUpperCased) {
  RegisterDevice d;
  d.conditions({{"CHOL", Json::array({"A00"})}});
  const std::string ulid = "01JH0000000000000000000000";
  d.problem(ulid, "P-1", "2026-01-10T09:00:00.000Z", " a00.9 ");
  d.problem("01jh000000000000000000000", "P-2", "2026-01-10T09:00:00.000Z", "A00");  // lower case, 25 characters
  const std::string longNote(600, 'x');
  // The blank recipient falls back to the officer sent with the conditions, the empty onset
  // becomes null, and the note is cut from 600 characters to 500.
  d.registers.notifyCase(d.task("P-1", "CHOL"), kDsno, "phone", longNote, "   ", "");
  Json p = d.payload("idsr.case_notified");
  EXPECT_EQ(p["notified_to"], "Dr Ngozi Eze");
  EXPECT_EQ(p["onset_on"], nullptr);
  EXPECT_EQ(p["icd10_code"], "A00.9");
  // The source id is stored where it has the form of a ULID; the lower-case one of 25 characters
  // gives null further down.
  EXPECT_EQ(p["source_event_id"], ulid);
  EXPECT_EQ(p["note"].get<std::string>().size(), 500U);
  EXPECT_EQ(p["condition_code"], "CHOL");
  // The system actor passes without a staff row, and an absent recipient is accepted because an
  // officer is set.
  d.registers.notifyCase(d.task("P-2", "CHOL"), Actor::system(), "sms", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(d.payload("idsr.case_notified")["source_event_id"], nullptr);

  const std::vector<IdsrCase> cases = d.registers.idsrCases();
  ASSERT_EQ(cases.size(), 2U);
  EXPECT_EQ(cases[0].patientId, "P-2");  // same time: the later id first
  EXPECT_EQ(cases[1].notifiedTo, "Dr Ngozi Eze");
}

// Ordered in memory, the cases come as SQLite's own order gives them: newest
// first, equal times by the greater id, over times shared and stored out of
// order.
TEST(RegisterCases, NewestFirstAsTheTableOrdersThem) {
  RegisterDevice d;
  std::mt19937 random(7);
  // The 60 rows share five minutes, 09:10 to 09:14, so the id often decides. The number inside the
  // id is not padded and ids compare as text, so IC-9-3 is greater than IC-10-4. The loop counter
  // at the end keeps them unique.
  for (int i = 0; i < 60; ++i) {
    const std::string minute = std::to_string(10 + static_cast<int>(random() % 5));
    d.m.db
        ->prepare(
            "INSERT INTO idsr_cases (case_id, patient_id, condition_code, icd10_code, notified_to, method, "
            "notified_at, notified_by) VALUES (?, ?, 'CHOL', 'A00', 'LGA DSNO', 'sms', ?, 'U-DSNO')")
        .bindAll("IC-" + std::to_string(random() % 1000) + "-" + std::to_string(i), "P-" + std::to_string(i % 7),
                 "2026-01-10T09:" + minute + ":00.000Z")
        .run();
  }
  Statement s = d.m.db->prepare(IdsrCase::table().select() + " ORDER BY notified_at DESC, case_id DESC");
  EXPECT_EQ(d.registers.idsrCases(), rows::readAll<IdsrCase>(s));
}

TEST(RegisterSetAside, RefusalsInOrderThenTheEventKeyedByThePatient) {
  RegisterDevice d;
  d.conditions({{"CHOL", Json::array({"A00"})}});
  d.note("N-1", "P-1", "2026-01-10T09:00:00.000Z", {{"a00", ""}});
  const IdsrTask task = d.task("P-1", "CHOL");
  const std::int64_t before = d.m.store->count();
  // The reason is wrong here too, yet the permission speaks first. The reason comes next and then,
  // for "other", a note that must hold more than blanks.
  EXPECT_EQ(registerRefusal([&] { d.registers.setAside(task, Actor{"U-CLERK", "clerk"}, "x", "pigeon"); }),
            "Sade Musa cannot notify cases (registers.idsr.notify).");
  EXPECT_EQ(registerRefusal([&] { d.registers.setAside(task, kDsno, "x", "pigeon"); }),
            "Say why the case is not notified. [reason: Choose one.]");
  EXPECT_EQ(registerRefusal([&] { d.registers.setAside(task, kDsno, " \t ", "other"); }),
            "Say why the case is not notified. [note: Say why.]");
  EXPECT_EQ(d.m.store->count(), before);

  const EventEnvelope e = d.registers.setAside(task, kDsno, std::nullopt, "already_notified");
  // The event belongs to the patient, while set_aside_id is an id of its own, so several
  // set-asides of one patient can stay apart.
  EXPECT_EQ(e.aggregateType(), "idsr");
  EXPECT_EQ(e.aggregateId(), "P-1");
  const Json p = d.payload("idsr.case_set_aside");
  EXPECT_EQ(p["note"], nullptr);
  EXPECT_EQ(p["reason"], "already_notified");
  EXPECT_EQ(p["icd10_code"], "A00");
  EXPECT_EQ(p["set_aside_by"], "U-DSNO");
  // The payload leaves the time out; the projected row takes it from the event's time of record.
  EXPECT_FALSE(p.contains("set_aside_at"));
  EXPECT_NE(p["set_aside_id"], "P-1");
}

// The screens offer the registers to a "registers.*" role, so the actions
// grant it too; "registers.view" alone grants none of them.
TEST(RegisterRequire, TheModuleWildcardGrantsTheViewKeyDoesNot) {
  RegisterDevice d;
  d.m.role("LAB", {"lab.*"});
  d.m.staff("U-LAB", "Bola Ade", {"LAB"});
  // The system actor passes without being on the staff list. Bola Ade holds a wildcard, but of
  // another module, and is refused like the clerk, who holds the view key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"U-DOC", "(no refusal)"},
      {"system", "(no refusal)"},
      {"U-CLERK", "Sade Musa cannot mark returns submitted (registers.submit)."},
      {"U-LAB", "Bola Ade cannot mark returns submitted (registers.submit)."},
      {"U-NOBODY", "That member of staff is not on this machine yet. Sync, then try again."},
  };
  for (const auto& [user, refusal] : cases) {
    EXPECT_EQ(registerRefusal([&, &user = user] {
                d.registers.require(Actor{user, "staff"}, RegisterService::kSubmitKey, "mark returns submitted");
              }),
              refusal)
        << user;
  }
}

TEST(RegisterHelpers, UlidAndLocalDays) {
  // Twenty-six base-32 digits could hold 130 bits and a ULID has 128, so the first digit goes no
  // higher than 7. The refused texts break one rule each: a first digit of 8, the letter I, which
  // is not in the alphabet, a wrong length, and lower case.
  EXPECT_EQ(RegisterService::ulidOrNull("7ZZZZZZZZZZZZZZZZZZZZZZZZZ"), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  for (const char* bad : {"8ZZZZZZZZZZZZZZZZZZZZZZZZZ", "01JH000000000000000000000I", "01JH00000000000000000000000",
                          "01jh0000000000000000000000"}) {
    EXPECT_EQ(RegisterService::ulidOrNull(bad), std::nullopt) << bad;
  }
  RegisterDevice d;
  // At UTC+1 this is 00:30 on the 15th, so the local day is ahead of the UTC day.
  d.at("2026-01-14T23:30:00.000Z");
  EXPECT_EQ(d.registers.localToday(), "2026-01-15");  // UTC+1 until the facility says otherwise
  // One millisecond before local midnight: 23:59:59.999 on the 14th.
  EXPECT_EQ(d.registers.localDay("2026-01-14T22:59:59.999Z"), "2026-01-14");
  // At UTC-1 the same clock reads 22:30 on the 14th, and the running service follows the new
  // offset at once.
  d.registers.setUtcOffsetMinutes(-60);
  EXPECT_EQ(d.registers.localToday(), "2026-01-14");
}

}  // namespace
}  // namespace morvanta
