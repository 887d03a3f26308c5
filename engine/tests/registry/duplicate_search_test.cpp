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

}  // namespace
}  // namespace morvanta
