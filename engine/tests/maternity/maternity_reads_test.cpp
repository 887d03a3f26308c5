// The pregnancy look-ups other areas share: a woman's latest open booked
// pregnancy and the women who have one.
#include <gtest/gtest.h>

#include "maternity_kit.h"

namespace morvanta {
namespace {

using test::at;

TEST(MaternityReadsTest, TheLatestOpenBookedPregnancyAndTheWomenWhoHaveOne) {
  test::ReceivingDevice d;
  test::MaternityEvents ev{d};
  const auto booked = [&](const std::string& pregnancy, const std::string& patient, const std::string& clock) {
    Json p = test::MaternityEvents::booking(pregnancy);
    p["patient_id"] = patient;
    return ev.event("maternity.pregnancy_booked", pregnancy, p, at(clock));
  };
  EXPECT_EQ(latestOpenPregnancy(*d.engine.db, "P-MUM"), std::nullopt);
  EXPECT_TRUE(patientsWithOpenPregnancy(*d.engine.db).empty());

  d.receive({booked("PG-1", "P-MUM", "08:00"), booked("PG-2", "P-MUM", "09:00"), booked("PG-3", "P-MUM", "09:00"),
             booked("PG-4", "P-MUM", "10:00"), ev.delivered("D-4", "PG-4", at("10:30"), at("10:30")),
             // Known only by a contact: not on this device yet.
             ev.antenatal("AC-5", "PG-5", at("11:00"), nullptr),
             booked("PG-6", "P-TWO", "08:00"), ev.closed("PG-6", "miscarriage", at("09:00")),
             booked("PG-7", "P-THREE", "08:00")});
  const std::optional<Pregnancy> latest = latestOpenPregnancy(*d.engine.db, "P-MUM");
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->pregnancyId, "PG-3");  // the newest booking, at equal times the greater id
  EXPECT_EQ(latest->edd, "2026-10-08");
  EXPECT_EQ(latestOpenPregnancy(*d.engine.db, "P-TWO"), std::nullopt);
  EXPECT_EQ(patientsWithOpenPregnancy(*d.engine.db), (std::vector<std::string>{"P-MUM", "P-THREE"}));
  // All the women at once find what one look-up a woman finds.
  const auto asOpen = [&](const std::string& patient) {
    const std::optional<Pregnancy> p = latestOpenPregnancy(*d.engine.db, patient);
    return OpenPregnancy{patient, p->pregnancyId, p->bookedAt};
  };
  EXPECT_EQ(latestOpenPregnancies(*d.engine.db), (std::vector<OpenPregnancy>{asOpen("P-MUM"), asOpen("P-THREE")}));

  // A later booking that has been delivered leaves the open one the latest.
  d.receive({ev.delivered("D-3", "PG-3", at("12:00"), at("12:00"))});
  EXPECT_EQ(latestOpenPregnancy(*d.engine.db, "P-MUM")->pregnancyId, "PG-2");
  EXPECT_EQ(latestOpenPregnancies(*d.engine.db), (std::vector<OpenPregnancy>{asOpen("P-MUM"), asOpen("P-THREE")}));
}

}  // namespace
}  // namespace morvanta
