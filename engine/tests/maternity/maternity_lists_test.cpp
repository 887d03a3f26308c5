#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "maternity_service_kit.h"

namespace morvanta {
namespace {

using test::MaternityDevice;
using Row = MaternityDevice::Row;

// Rows of every kind a list meets: seen and never seen since booking, next
// contacts 7 and 8 days back and two on the same day, delivered with and
// without a next contact, closed, a placeholder, a woman not on this
// machine, and an EDD and a date of birth that do not read.
struct ListsFixture : ::testing::Test {
  void SetUp() override {
    d.woman("P-BADDOB", "Musa", "Zainab", "1990-02-30");
    const std::string seen = "2026-02-10T10:00:00.000Z";
    d.pregnancy({.id = "PG-A"});
    d.pregnancy({.id = "PG-B", .edd = "2026-06-01", .nextContactOn = "2026-02-25", .lastContactAt = seen});
    d.pregnancy({.id = "PG-B2", .patientId = "P-GONE", .edd = "2026-05-01", .nextContactOn = "2026-02-25",
                 .lastContactAt = seen});
    d.pregnancy({.id = "PG-C", .nextContactOn = "2026-02-24", .lastContactAt = seen});
    d.pregnancy({.id = "PG-D", .status = "delivered", .nextContactOn = "2026-02-01", .lastContactAt = seen});
    d.pregnancy({.id = "PG-E", .status = "delivered", .lastContactAt = seen});
    d.pregnancy({.id = "PG-F", .status = "closed", .nextContactOn = "2026-02-20"});
    d.pregnancy({.id = "PG-G", .patientId = "P-BADDOB", .edd = "2026-13-01"});
    d.pregnancy({.id = "PG-H", .bookedAt = ""});
    d.pregnancy({.id = "PG-I", .lastContactAt = seen});
  }
  MaternityDevice d;
};

struct Shown {
  std::string id;
  std::string name;
  std::optional<std::int64_t> age;
  std::optional<std::int64_t> gestation;
  std::optional<std::string> next;
  bool missed;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const std::vector<PregnancyItem>& items) {
  std::vector<Shown> out;
  for (const PregnancyItem& i : items) {
    out.push_back({i.pregnancy.pregnancyId, i.name, i.ageYears, i.gestationWeeks, i.nextContactOn, i.missedContact});
  }
  return out;
}

void PrintTo(const Shown& s, std::ostream* os) {
  *os << s.id << " " << s.name << " age " << s.age.value_or(-1) << " gest " << s.gestation.value_or(-1) << " next "
      << s.next.value_or("-") << (s.missed ? " missed" : "");
}

// The clinic and postnatal lists by next contact, those without one last and
// ties by id; at 23:30 UTC at +60 the facility's day is already the next.
TEST_F(ListsFixture, TheWorklistsOrderAndFlagByTheLocalDay) {
  const std::string gone = MaternityService::kMissingPatientName;
  struct Clock {
    std::string at;
    std::int64_t weeksA;  // EDD 2026-08-20: 15 weeks on the 4th, 16 on the 5th
    bool missedB;         // next contact 2026-02-25: 7 days back on the 4th, 8 on the 5th
  };
  for (const Clock& c : {Clock{"2026-03-04T09:00:00.000Z", 15, false}, Clock{"2026-03-04T23:30:00.000Z", 16, true}}) {
    d.at(c.at);
    const std::vector<Shown> clinic = {
        {"PG-C", "Okafor, Ada", 36, c.weeksA, "2026-02-24", true},
        {"PG-B", "Okafor, Ada", 36, 27, "2026-02-25", c.missedB},
        {"PG-B2", gone, std::nullopt, 31, "2026-02-25", c.missedB},
        {"PG-A", "Okafor, Ada", 36, c.weeksA, "2026-04-02", false},  // the day after booking: 20 weeks
        {"PG-G", "Musa, Zainab", std::nullopt, std::nullopt, std::nullopt, false},
        {"PG-I", "Okafor, Ada", 36, c.weeksA, std::nullopt, false},
    };
    EXPECT_EQ(shown(d.maternity.clinic()), clinic) << c.at;
    const std::vector<Shown> postnatal = {
        {"PG-D", "Okafor, Ada", 36, std::nullopt, "2026-02-01", false},
        {"PG-E", "Okafor, Ada", 36, std::nullopt, std::nullopt, false},
    };
    EXPECT_EQ(shown(d.maternity.postnatal()), postnatal) << c.at;
  }
  const std::vector<PregnancyItem> items = d.maternity.clinic();
  EXPECT_EQ(items.front().hospitalNumber, "MVH/P-MUM");
  EXPECT_EQ(items.front().risks, std::vector<std::string>{"diabetes"});
  EXPECT_FALSE(items[2].hospitalNumber);
}

// Booked today and never seen: the day after booking, counted from the
// booking's local day, and not missed.
TEST_F(ListsFixture, ABookingLateInTheUtcDayCountsFromTheFacilitysDay) {
  d.at("2026-03-04T23:45:00.000Z");
  // Local day the 5th: 16 weeks at booking, so back at 20 weeks.
  d.pregnancy({.id = "PG-LATE", .patientId = "P-NEW", .bookedAt = "2026-03-04T23:30:00.000Z"});
  const std::optional<PregnancyItem> late = d.maternity.pregnancy("PG-LATE");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->nextContactOn, "2026-04-02");
  EXPECT_EQ(late->gestationWeeks, 16);
  EXPECT_FALSE(late->missedContact);
  // Booked late, the next contact is a week on.
  d.pregnancy({.id = "PG-39", .patientId = "P-NEW", .edd = "2026-03-12", .bookedAt = "2026-03-04T23:30:00.000Z"});
  EXPECT_EQ(d.maternity.pregnancy("PG-39")->nextContactOn, "2026-03-12");
}

// In labour: an open pregnancy with an entry at or after 24 hours back, in
// the clinic's order; never a delivered one.
TEST_F(ListsFixture, InLabourIsAnEntryInTheLastDayOnAnOpenPregnancy) {
  d.partographAt("E-1", "PG-A", "2026-03-03T10:00:00.000Z");  // 23 hours back
  d.partographAt("E-2", "PG-B", "2026-03-03T09:00:00.000Z");  // exactly 24
  d.partographAt("E-3", "PG-C", "2026-03-03T08:00:00.000Z");  // 25
  d.partographAt("E-4", "PG-D", "2026-03-04T08:30:00.000Z");  // delivered
  d.partographAt("E-0", "PG-A", "2026-03-03T08:00:00.000Z");
  std::vector<std::string> ids;
  for (const PregnancyItem& i : d.maternity.inLabour()) ids.push_back(i.pregnancy.pregnancyId);
  EXPECT_EQ(ids, (std::vector<std::string>{"PG-B", "PG-A"}));
  std::vector<std::string> entries;
  for (const PartographEntry& e : d.maternity.partographOf("PG-A")) entries.push_back(e.entryId);
  EXPECT_EQ(entries, (std::vector<std::string>{"E-0", "E-1"}));
  d.at("2026-03-04T10:00:01.000Z");
  EXPECT_TRUE(d.maternity.inLabour().empty());
}

// Lists of many rows, each woman named, in the order of their next contacts
// (many sharing a day, some worked out from the booking, some with none) and
// ids, whatever order the rows were written in; each item as the pregnancy
// read on its own shows it, the missing woman and the one only known by id
// named as not here.
TEST(MaternityListOrder, ManyRowsSortAndFindTheirWomen) {
  MaternityDevice d;
  d.at("2026-03-20T09:00:00.000Z");
  std::mt19937 random(29);
  std::map<std::string, std::vector<std::string>> idsByStatus;
  d.m.db->transaction([&] {
    d.woman("P-W8", "Placeholder", "Only", "1990-01-01", "female", false);
    for (int i = 0; i < 300; ++i) {
      const std::string id = "PG-" + std::to_string(random() % 100000) + "-" + std::to_string(i);
      const std::string woman = "P-W" + std::to_string(random() % 200);
      if (woman != "P-W7" && woman != "P-W8") d.woman(woman, "Surname" + woman, "Given", "1990-01-01");
      const std::string status = random() % 3 == 0 ? "delivered" : "open";
      const bool seen = random() % 3 != 0;
      std::optional<std::string> next;
      if (seen && random() % 4 != 0) next = "2026-03-" + std::to_string(10 + random() % 9);
      d.pregnancy({.id = id, .patientId = woman, .status = status,
                   .bookedAt = "2026-0" + std::to_string(1 + random() % 3) + "-0" + std::to_string(1 + random() % 9) +
                               "T08:00:00.000Z",
                   .nextContactOn = next,
                   .lastContactAt = seen ? std::optional<std::string>("2026-02-10T10:00:00.000Z") : std::nullopt});
      idsByStatus[status].push_back(id);
    }
  });
  for (const auto& [status, ids] : idsByStatus) {
    const std::vector<PregnancyItem> items = status == "open" ? d.maternity.clinic() : d.maternity.postnatal();
    std::vector<std::string> listed;
    for (const PregnancyItem& item : items) {
      listed.push_back(item.pregnancy.pregnancyId);
      const std::optional<PregnancyItem> alone = d.maternity.pregnancy(item.pregnancy.pregnancyId);
      ASSERT_TRUE(alone);
      EXPECT_EQ(item.pregnancy, alone->pregnancy);
      EXPECT_EQ(shown({item}), shown({*alone}));
      EXPECT_EQ(item.hospitalNumber, alone->hospitalNumber);  // a woman listed twice has hers both times
      EXPECT_EQ(item.risks, alone->risks);
      const std::string& woman = item.pregnancy.patientId;
      EXPECT_EQ(item.name, woman == "P-W7" || woman == "P-W8" ? MaternityService::kMissingPatientName
                                                               : "Surname" + woman + ", Given");
    }
    std::vector<std::string> all = ids;
    std::sort(all.begin(), all.end());
    std::vector<std::string> sortedListed = listed;
    std::sort(sortedListed.begin(), sortedListed.end());
    EXPECT_EQ(sortedListed, all) << status;
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const PregnancyItem& a, const PregnancyItem& b) {
      if (a.nextContactOn.has_value() != b.nextContactOn.has_value()) return a.nextContactOn.has_value();
      return std::tie(a.nextContactOn, a.pregnancy.pregnancyId) < std::tie(b.nextContactOn, b.pregnancy.pregnancyId);
    })) << status;
  }
  // Some open rows were never seen, so their day after booking was worked out.
  std::size_t worked = 0;
  for (const PregnancyItem& item : d.maternity.clinic()) worked += !item.pregnancy.nextContactOn && item.nextContactOn;
  EXPECT_GT(worked, 10u);
}

// One pregnancy keeps the strict reading of its dates; her pregnancies are
// newest booking first.
TEST_F(ListsFixture, OnePregnancyRefusesADateThatDoesNotRead) {
  EXPECT_THROW(d.maternity.pregnancy("PG-G"), FormatError);
  d.pregnancy({.id = "PG-J", .patientId = "P-BADDOB", .status = "closed"});
  EXPECT_THROW(d.maternity.pregnancy("PG-J"), FormatError);
  EXPECT_FALSE(d.maternity.pregnancy("PG-H"));  // a placeholder
  EXPECT_FALSE(d.maternity.pregnancy("PG-NONE"));
  d.pregnancy({.id = "PG-0", .status = "closed", .bookedAt = "2025-01-01T08:00:00.000Z"});
  std::vector<std::string> ids;
  for (const PregnancyItem& i : d.maternity.pregnanciesOf("P-MUM")) ids.push_back(i.pregnancy.pregnancyId);
  EXPECT_EQ(ids, (std::vector<std::string>{"PG-I", "PG-F", "PG-E", "PG-D", "PG-C", "PG-B", "PG-A", "PG-0"}));
}

// The babies of a delivery as stored: only objects count; the list and
// each baby's required keys are strict.
TEST(MaternityBabies, TheStoredListReadsOrRaises) {
  Delivery twins;
  twins.babies =
      R"([{"baby_patient_id":"P-BABY","sex":"female","weight_g":3100.7,"apgar_1":8,"apgar_5":9,"outcome":"live",)"
      R"("resuscitated":true},1,"x",{"baby_patient_id":null,"sex":"male","weight_g":2200,"apgar_1":null,)"
      R"("outcome":"fresh_stillbirth","resuscitated":"yes"}])";
  EXPECT_EQ(MaternityService::babiesOf(twins),
            (std::vector<Baby>{{"female", 3100, 8, 9, "live", true},
                               {"male", 2200, std::nullopt, std::nullopt, "fresh_stillbirth", false}}));
  EXPECT_EQ(MaternityService::babyIdsOf(twins),
            (std::vector<std::optional<std::string>>{"P-BABY", std::nullopt}));

  struct Case {
    std::string babies;
    bool formatError;  // else a type error
  };
  const std::vector<Case> cases = {
      {"not json", true},
      {R"({"sex":"male"})", true},
      {"null", true},
      {R"([{"sex":"male","outcome":"live"}])", false},
      {R"([{"sex":"male","weight_g":"3000","outcome":"live"}])", false},
      {R"([{"sex":1,"weight_g":3000,"outcome":"live"}])", false},
      {R"([{"sex":"male","weight_g":3000,"outcome":"live","apgar_5":"9"}])", false},
      {R"([{"sex":"male","weight_g":1e300,"outcome":"live"}])", false},
  };
  for (const Case& c : cases) {
    Delivery d;
    d.babies = c.babies;
    if (c.formatError) {
      EXPECT_THROW(MaternityService::babiesOf(d), FormatError) << c.babies;
      EXPECT_THROW(MaternityService::babyIdsOf(d), FormatError) << c.babies;
    } else {
      EXPECT_THROW(MaternityService::babiesOf(d), TypeError) << c.babies;
    }
  }
}

}  // namespace
}  // namespace morvanta
