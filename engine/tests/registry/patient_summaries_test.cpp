// The short views of a list of patients, read in one query.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "registry_fixture.h"

namespace morvanta {
namespace {

// Builds a row without storing it. An unregistered one has an empty hospital number and
// registration time, which is what makes it a placeholder to the registry. When i leaves 3 on
// division by 7 the row is merged into the next: 3 gives P-100003 merged into P-100004. The
// summaries are thus checked on merged patients as well as active ones.
Patient rowOf(int i, bool registered) {
  Patient p;
  p.patientId = "P-" + std::to_string(100000 + i);
  p.hospitalNumber = registered ? "ABC-" + std::to_string(i) : "";
  p.surname = "Surname" + std::to_string(i);
  p.otherNames = "Given";
  p.sex = i % 2 == 0 ? "female" : "male";
  p.dateOfBirth = "1990-01-05";
  p.registeredAt = registered ? "2026-03-04T06:00:00.000Z" : "";
  if (i % 7 == 3) {
    p.status = "merged";
    p.mergedInto = "P-" + std::to_string(100000 + i + 1);
    p.dobIsEstimate = true;
  }
  return p;
}

TEST(PatientSummariesTest, TheRegisteredAmongTheIdsInTheOrderAsked) {
  test::RegistryDevice d;
  constexpr int kPatients = 10000;
  std::vector<PatientSummary> expected;
  std::vector<std::string> ids;
  d.engine.db->transaction([&] {
    for (int i = 0; i < kPatients; ++i) {
      const Patient p = rowOf(i, true);
      p.write(*d.engine.db);
      // Expectations come from the same Patient that was written, so the query's answer is
      // compared with a conversion made without reading the table.
      expected.push_back(PatientSummary::fromRow(p));
    }
    rowOf(kPatients, false).write(*d.engine.db);  // a placeholder: not a patient here
  });
  // Asked newest first, with the placeholder, an id not here and a repeat among them.
  std::reverse(expected.begin(), expected.end());
  for (const PatientSummary& s : expected) ids.push_back(s.patientId);
  // The extra ids sit among the real ones, at positions 10 and 20, so skipping them must not
  // disturb the order around them. With the repeat at the end, 10,000 becomes 10,003.
  ids.insert(ids.begin() + 10, rowOf(kPatients, false).patientId);
  ids.insert(ids.begin() + 20, "P-NOT-HERE");
  ids.push_back(expected.front().patientId);
  ASSERT_EQ(ids.size(), 10003u);

  EXPECT_TRUE(d.registry.summariesOf({}).empty());
  EXPECT_EQ(d.registry.summariesOf({expected[5].patientId}), std::vector<PatientSummary>{expected[5]});
  EXPECT_TRUE(d.registry.summariesOf({rowOf(kPatients, false).patientId, "P-NOT-HERE"}).empty());
  // The result has 10,000 entries: the placeholder and the unknown id are left out, and the
  // repeated first id keeps its first place and is not added again.
  EXPECT_EQ(d.registry.summariesOf(ids), expected);

  // In any order, each at its first place.
  std::shuffle(ids.begin(), ids.end(), std::mt19937(11));
  // Holds pointers into expected, so that vector must not grow or be reordered from here on.
  std::map<std::string, const PatientSummary*> byId;
  for (const PatientSummary& s : expected) byId.emplace(s.patientId, &s);
  std::vector<PatientSummary> firstPlaces;
  std::set<std::string> seen;
  for (const std::string& id : ids) {
    // An id is marked as seen just when it is a registered patient, and insert reports whether
    // this is its first appearance, so repeats are skipped.
    if (const auto at = byId.find(id); at != byId.end() && seen.insert(id).second) firstPlaces.push_back(*at->second);
  }
  EXPECT_EQ(d.registry.summariesOf(ids), firstPlaces);

  // In their own places, repeats too.
  std::vector<std::optional<PatientSummary>> inPlace;
  for (const std::string& id : ids) {
    const auto at = byId.find(id);
    inPlace.push_back(at != byId.end() ? std::optional<PatientSummary>(*at->second) : std::nullopt);
  }
  // Unlike summariesOf, this answers position by position: 10,003 entries, empty for the
  // placeholder and the unknown id, and filled twice for the repeated one.
  EXPECT_EQ(d.registry.summariesAt(ids), inPlace);
  EXPECT_TRUE(d.registry.summariesAt({}).empty());
}

TEST(PatientSummariesTest, IdsThatJsonMustEscapeAreFound) {
  test::RegistryDevice d;
  // A quote, a backslash, a tab with a newline, a control character and accented UTF-8 letters. An
  // id altered on its way into the query would match no row and go missing from the result.
  const std::vector<std::string> odd{"P-\"quoted\"", "P-back\\slash", "P-tab\tnew\nline", "P-\x01", "P-Ad\xc3\xa9\xc3\xa8"};
  std::vector<PatientSummary> expected;
  d.engine.db->transaction([&] {
    for (std::size_t i = 0; i < odd.size(); ++i) {
      Patient p = rowOf(static_cast<int>(i), true);
      p.patientId = odd[i];
      p.write(*d.engine.db);
      expected.push_back(PatientSummary::fromRow(p));
    }
  });
  EXPECT_EQ(d.registry.summariesOf(odd), expected);
  // P-back is the beginning of a stored id but not the whole of one, so it must find nothing. The
  // id asked for twice is answered in both places.
  const std::vector<std::optional<PatientSummary>> inPlace = d.registry.summariesAt({odd[1], "P-back", odd[1], odd[4]});
  ASSERT_EQ(inPlace.size(), 4u);
  EXPECT_EQ(inPlace[0], expected[1]);
  EXPECT_EQ(inPlace[1], std::nullopt);
  EXPECT_EQ(inPlace[2], expected[1]);
  EXPECT_EQ(inPlace[3], expected[4]);
}

// A list's own rows with each one's patient joined in: the registered have
// their name, number and date of birth, a placeholder and an id not here
// have none, and every row of the list stays, in the list's order.
TEST(PatientSummariesTest, AListsRowsReadTheirPatientsNames) {
  test::RegistryDevice d;
  d.engine.db->transaction([&] {
    rowOf(1, true).write(*d.engine.db);
    rowOf(2, false).write(*d.engine.db);
  });
  // The caller supplies its columns, its source, the column holding the patient id and the closing
  // clauses. The condition on q.at is true of all four rows, so a row missing from the result
  // would have been lost in the join.
  Statement s = d.registry.prepareWithNames(
      "q.at, q.pid", "(SELECT column1 AS at, column2 AS pid FROM (VALUES (1, 'P-100001'), (2, 'P-100002'), "
      "(3, 'P-NOT-HERE'), (4, 'P-100001'))) q",
      "q.pid", "WHERE q.at < 9 ORDER BY q.at DESC");
  std::vector<std::pair<std::int64_t, std::optional<std::string>>> rows;
  while (s.step()) {
    // The list's own columns take positions 0 and 1, so the patient's begin at 2. Selecting
    // another column of the list would move this index.
    const std::optional<PatientNameColumns> names = PatientRegistry::namesAt(s, 2);
    rows.emplace_back(s.int64(0), names ? std::optional<std::string>(std::string(names->surname) + "|" +
                                                                     std::string(names->otherNames) + "|" +
                                                                     std::string(names->hospitalNumber) + "|" +
                                                                     std::string(names->dateOfBirth))
                                        : std::nullopt);
  }
  const std::string first = "Surname1|Given|ABC-1|1990-01-05";
  // Descending by q.at, with P-100001 named in both of its rows. The placeholder at 2 and the
  // unknown id at 3 keep their rows and have no names.
  EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::optional<std::string>>>{
                      {4, first}, {3, std::nullopt}, {2, std::nullopt}, {1, first}}));
}

}  // namespace
}  // namespace morvanta
