#include <gtest/gtest.h>

#include "registry_fixture.h"

namespace morvanta {
namespace {

using test::kClerk;
using test::RegistryDevice;
using test::validForm;

struct DuplicateSearchTest : ::testing::Test {
  RegistryDevice d;
  std::string reg(const std::string& surname, const std::string& other, const std::string& phone,
                  const std::string& dob) {
    RegistrationForm f = validForm(surname, other);
    f.phone = phone;
    f.dateOfBirth = dob;
    return d.registry.registerPatient(f, kClerk).patientId;
  }
  std::vector<std::string> found(const DuplicateQuery& q) {
    std::vector<std::string> out;
    for (const DuplicateCandidate& c : d.registry.findPossibleDuplicates(q)) out.push_back(c.summary.patientId);
    return out;
  }
};

TEST_F(DuplicateSearchTest, ThresholdsRankAndWhatNeverComesBack) {
  test::registerCrowd(d, 300);
  // Against "Okafor Ngozi": about 0.78 and about 0.66.
  ASSERT_GE(nameSimilarity("Okafor", "Ngozi", "Okafar", "Tunde"), 0.72);
  ASSERT_LT(nameSimilarity("Okafor", "Ngozi", "Okafar", "Tunde"), 0.85);
  ASSERT_GE(nameSimilarity("Okafor", "Ngozi", "Obi", "Ngozi"), 0.55);
  ASSERT_LT(nameSimilarity("Okafor", "Ngozi", "Obi", "Ngozi"), 0.72);
  const std::string phone = "0803 123 4567", other = "0701 222 3333";
  const std::string closePhone = reg("Okafar", "Tunde", phone, "1970-01-01");
  reg("Okafar", "Tunde", other, "1990-01-06");                            // date only: 0.78 is not enough
  const std::string weakBoth = reg("Obi", "Ngozi", "+2348031234567", "1990-01-04");
  reg("Obi", "Ngozi", phone, "1970-01-01");                               // phone only: 0.66 is not enough
  reg("Obi", "Ngozi", other, "1990-01-05");                               // date only
  const std::string sameName = reg("Okafor", "Ngozi", other, "1960-01-01");
  const std::string sameNameLater = reg("Okafor", "Ngozi", other, "1961-01-01");
  const std::string merged = reg("Okafor", "Ngozi", phone, "1990-01-05");
  d.registry.merge(kClerk, merged, "twice", sameName);
  const std::string excluded = reg("Okafor", "Ngozi", phone, "1990-01-05");
  d.receive({d.outside("patient.updated", "GHOST",
                       {{"patient_id", "GHOST"},
                        {"changes",
                         {{"surname", "Okafor"}, {"other_names", "Ngozi"}, {"phone", "+2348031234567"},
                          {"date_of_birth", "1990-01-05"}}}})});

  const DuplicateQuery q{"Okafor", "Ngozi", " 1990-01-05 ", phone, excluded};
  const std::vector<DuplicateCandidate> got = d.registry.findPossibleDuplicates(q);
  // Phone and date first, then phone alone, then the name alone, equal
  // ranks in the order found.
  EXPECT_EQ(found(q), (std::vector<std::string>{weakBoth, closePhone, sameName, sameNameLater}));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(dumpJson(got[0].evidence.toJson()),
            dumpJson(Json{{"name_score", 66}, {"phone_match", true}, {"dob_match", true}}));

  DuplicateQuery limited = q;
  limited.limit = 2;
  EXPECT_EQ(found(limited), (std::vector<std::string>{weakBoth, closePhone}));
}

TEST_F(DuplicateSearchTest, NothingToSearchBy) {
  reg("Ng", "Yu", "0803 123 4567", "1990-01-05");
  EXPECT_TRUE(found({"", "", "1990-01-05", std::nullopt}).empty());
  // Words of one or two letters run no query; the phone does not read, nor the date.
  EXPECT_TRUE(found({"Ng", "Yu", "01/05/1990", "12"}).empty());
  EXPECT_EQ(found({"Ng", "Yu", std::nullopt, "08031234567"}).size(), 1u);
}

TEST_F(DuplicateSearchTest, EachQueryConsidersAtMost200Rows) {
  std::vector<std::string> ids;
  d.engine.db->transaction([&] {
    for (int i = 0; i < 300; ++i) ids.push_back(reg("Ng", "Yu", "0809 999 9999", "1990-01-05"));
  });
  DuplicateQuery q{"Ng", "Yu", std::nullopt, "0809 999 9999"};
  q.limit = 1000;
  EXPECT_EQ(found(q).size(), 200u);
  // The first one is among the 200 and is dropped after them: none comes in its place.
  q.excludePatientId = ids.front();
  EXPECT_EQ(found(q).size(), 199u);
}

// The search for many records at once gives every record the answer of its
// own search, candidates, evidence and order alike, over a register where
// the 200-row caps bite, names and ranks tie, and merged, placeholder and
// excluded records stand among the rest.
TEST_F(DuplicateSearchTest, ManyRecordsAtOnceGiveEachItsOwnAnswer) {
  const std::vector<std::string> surnames{"Okafor", "Okafar", "Okoro", "Obi", "Adebayo", "Ngozi", "Ade"};
  const std::vector<std::string> given{"Ngozi", "Chidi", "Amaka", "Okafor", "N", "Ada Obi", "Chidinma"};
  const std::vector<std::string> phones{"0803 111 0001", "0803 111 0002", "0803 111 0003", "0701 222 0004",
                                        "+2348031110005"};
  const std::vector<std::string> days{"1990-01-05", "1990-01-06", "1990-01-04", "1985-07-20", "2001-12-31"};
  std::uint64_t seed = 7;
  const auto pick = [&seed](std::size_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((seed >> 33) % n);
  };
  std::vector<std::string> ids;
  d.engine.db->transaction([&] {
    for (int i = 0; i < 480; ++i) {
      RegistrationForm f = validForm(surnames[pick(surnames.size())], given[pick(given.size())]);
      f.phone = phones[pick(phones.size())];
      if (pick(4) == 0) f.phoneAlternate = phones[pick(phones.size())];
      f.dateOfBirth = days[pick(days.size())];
      ids.push_back(d.registry.registerPatient(f, kClerk).patientId);
    }
  });
  d.registry.merge(kClerk, ids[3], "twice", ids[4]);
  d.receive({d.outside("patient.updated", "GHOST",
                       {{"patient_id", "GHOST"},
                        {"changes", {{"surname", "Okafor"}, {"other_names", "Ngozi"}, {"phone", "+2348031110001"}}}})});

  std::vector<DuplicateQuery> queries{
      {"Okafor", "Ngozi", "1990-01-05", "0803 111 0001", ids[0], 5},
      {"Ngozi", "Okafor", std::nullopt, std::nullopt, std::nullopt, 10},  // names the other way round
      {"Obi", "N", " 1990-01-06 ", "08031110002", std::nullopt, 3},
      {"Ng", "Yu", "1990-01-05", "0803 111 0003", std::nullopt, 5},       // short words: phone and day only
      {"", "", "1990-01-05", std::nullopt, std::nullopt, 5},              // nothing to search by
      {"Adebayo", "Amaka", "05/01/1990", "12", std::nullopt, 50},         // neither date nor phone reads
      {"Okafor", "Ngozi", "1990-01-05", "0803 111 0001", ids[0], 5},      // the first again
  };
  // A third without a phone and a third without a date, so that the rows
  // found by the date and by the names decide answers too.
  for (int i = 0; i < 60; ++i) {
    const std::size_t without = pick(3);
    queries.push_back({surnames[pick(surnames.size())], given[pick(given.size())],
                       without == 1 ? std::nullopt : std::optional(days[pick(days.size())]),
                       without == 0 ? std::nullopt : std::optional(phones[pick(phones.size())]), ids[pick(ids.size())],
                       static_cast<std::int64_t>(1 + pick(8))});
  }
  const auto text = [](const std::vector<DuplicateCandidate>& answer) {
    std::string out;
    for (const DuplicateCandidate& c : answer) {
      out += c.summary.patientId + " " + c.summary.fullName() + " " + dumpJson(c.evidence.toJson()) + " " +
             std::to_string(c.evidence.nameScore) + "\n";
    }
    return out;
  };
  // Two calls sharing what they read, as the steps of one file do.
  DuplicateLookups lookups;
  const std::size_t half = queries.size() / 2;
  std::vector<std::vector<DuplicateCandidate>> together = d.registry.findPossibleDuplicatesOf(
      std::vector<DuplicateQuery>(queries.begin(), queries.begin() + static_cast<std::ptrdiff_t>(half)), lookups);
  for (std::vector<DuplicateCandidate>& a : d.registry.findPossibleDuplicatesOf(
           std::vector<DuplicateQuery>(queries.begin() + static_cast<std::ptrdiff_t>(half), queries.end()), lookups)) {
    together.push_back(std::move(a));
  }
  ASSERT_EQ(together.size(), queries.size());
  std::size_t nonEmpty = 0, full = 0;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const std::vector<DuplicateCandidate> alone = d.registry.findPossibleDuplicates(queries[i]);
    EXPECT_EQ(text(together[i]), text(alone)) << "query " << i;
    nonEmpty += alone.empty() ? 0 : 1;
    full += static_cast<std::int64_t>(alone.size()) == queries[i].limit ? 1 : 0;
  }
  // The register gives most records answers, many cut at their limit.
  EXPECT_GT(nonEmpty, queries.size() / 2);
  EXPECT_GT(full, queries.size() / 4);

  // A patient registered between two calls is found by the next one.
  RegistrationForm f = validForm("Okafor", "Ngozi");
  f.phone = phones[0];
  f.dateOfBirth = days[0];
  const std::string late = d.registry.registerPatient(f, kClerk).patientId;
  const DuplicateQuery again{"Okafor", "Ngozi", days[0], phones[0], std::nullopt, 50};
  const std::vector<DuplicateCandidate> after = d.registry.findPossibleDuplicatesOf({again}, lookups).front();
  EXPECT_EQ(text(after), text(d.registry.findPossibleDuplicates(again)));
  EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                          [&](const DuplicateCandidate& c) { return c.summary.patientId == late; }));
}

}  // namespace
}  // namespace morvanta
