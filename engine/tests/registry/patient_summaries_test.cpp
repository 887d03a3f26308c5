// The short views of a list of patients, read in one query.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "registry_fixture.h"

namespace morvanta {
namespace {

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
      expected.push_back(PatientSummary::fromRow(p));
    }
    rowOf(kPatients, false).write(*d.engine.db);  // a placeholder: not a patient here
  });
  // Asked newest first, with the placeholder, an id not here and a repeat among them.
  std::reverse(expected.begin(), expected.end());
  for (const PatientSummary& s : expected) ids.push_back(s.patientId);
  ids.insert(ids.begin() + 10, rowOf(kPatients, false).patientId);
  ids.insert(ids.begin() + 20, "P-NOT-HERE");
  ids.push_back(expected.front().patientId);
  ASSERT_EQ(ids.size(), 10003u);

  EXPECT_TRUE(d.registry.summariesOf({}).empty());
  EXPECT_EQ(d.registry.summariesOf({expected[5].patientId}), std::vector<PatientSummary>{expected[5]});
  EXPECT_TRUE(d.registry.summariesOf({rowOf(kPatients, false).patientId, "P-NOT-HERE"}).empty());
  EXPECT_EQ(d.registry.summariesOf(ids), expected);

  // In any order, each at its first place.
  std::shuffle(ids.begin(), ids.end(), std::mt19937(11));
  std::map<std::string, const PatientSummary*> byId;
  for (const PatientSummary& s : expected) byId.emplace(s.patientId, &s);
  std::vector<PatientSummary> firstPlaces;
  std::set<std::string> seen;
  for (const std::string& id : ids) {
    if (const auto at = byId.find(id); at != byId.end() && seen.insert(id).second) firstPlaces.push_back(*at->second);
  }
  EXPECT_EQ(d.registry.summariesOf(ids), firstPlaces);
}

}  // namespace
}  // namespace morvanta
