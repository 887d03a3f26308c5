#include "sync/slices.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace morvanta {
namespace {

TEST(Slices, PrefixIsTheTypeUpToTheFirstDot) {
  EXPECT_EQ(Slices::prefixOf("patient.registered"), "patient");
  EXPECT_EQ(Slices::prefixOf("lab.result.verified"), "lab");
  EXPECT_EQ(Slices::prefixOf("nodot"), "nodot");
  EXPECT_EQ(Slices::prefixOf(""), "");
}

TEST(Slices, HiddenSlicesFollowTheTable) {
  using C = Capability;
  const std::vector<std::string> all = Slices::prefixesNotVisibleTo(CapabilitySet::none());
  ASSERT_EQ(all.size(), 36u);
  EXPECT_EQ(all.front(), "patient");
  EXPECT_EQ(all.back(), "telemedicine");
  for (const char* wide : {"device", "facility", "staff", "catalog", "role", "sim"}) {
    EXPECT_EQ(std::find(all.begin(), all.end(), wide), all.end()) << wide;
  }

  std::vector<std::string> lab = Slices::prefixesNotVisibleTo({C::lab});
  EXPECT_EQ(lab.size(), 29u);
  std::vector<std::string> seen;
  for (const std::string& slice : all) {
    if (std::find(lab.begin(), lab.end(), slice) == lab.end()) seen.push_back(slice);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"patient", "queue", "lab", "feedback", "equipment", "library", "incident"}));

  std::vector<std::string> tele = Slices::prefixesNotVisibleTo({C::telemedicine});
  EXPECT_EQ(tele.size(), 35u);
  EXPECT_EQ(std::find(tele.begin(), tele.end(), "telemedicine"), tele.end());

  EXPECT_TRUE(Slices::prefixesNotVisibleTo({C::reception, C::consulting, C::lab, C::radiology, C::pharmacy, C::ward,
                                             C::theatre, C::finance, C::admin, C::telemedicine})
                  .empty());
}

}  // namespace
}  // namespace morvanta
