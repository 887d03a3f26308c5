// Reading a row into one already made must leave nothing of what it held,
// and a NOT NULL column that holds NULL is broken data, named.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "db/engine_database.h"
#include "db/table_rows.h"
#include "immunisation/immunisation_rows.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

TEST(TableRowsTest, ReadIntoOverwritesEveryMemberAndRefusesANullWhereNoneMayBe) {
  test::TempDir dir;
  auto db = EngineDatabase::open(dir / "morvanta.db", Bytes(32, 0x21));
  // An optional flag of each kind, a bare row, and one with every column given.
  db->exec(
      "INSERT INTO growth_measurements (measurement_id, patient_id, measured_at, weight_g, length_mm, "
      "length_position, muac_mm, head_mm, oedema, visit_id, measured_by) VALUES "
      "('G-1', 'P-1', 'T1', 9000, -1, 'lying', 0, 40, 1, 'V-1', 'U'), "
      "('G-2', 'P-1', '', NULL, NULL, NULL, NULL, NULL, NULL, NULL, ''), "
      "('G-3', 'P-1', 'T3', NULL, NULL, NULL, NULL, NULL, 0, NULL, 'U')");
  Statement s = db->prepareOnce(GrowthMeasurement::table().select() + " ORDER BY measurement_id");
  const std::vector<GrowthMeasurement> fresh = rows::readAll<GrowthMeasurement>(s);
  ASSERT_EQ(fresh.size(), 3u);
  EXPECT_EQ(fresh[0].oedema, std::optional<bool>(true));
  EXPECT_EQ(fresh[1].oedema, std::nullopt);
  EXPECT_EQ(fresh[2].oedema, std::optional<bool>(false));
  EXPECT_EQ(fresh[1].measuredAt, "");

  // Each row read over the one before it reads as it does afresh.
  s.reset();
  GrowthMeasurement reused = fresh[0];
  for (const GrowthMeasurement& expected : fresh) {
    ASSERT_TRUE(s.step());
    GrowthMeasurement::table().readInto(reused, s);
    EXPECT_EQ(reused, expected) << expected.measurementId;
  }

  // Past the schema's constraint, as another build's file might hold it.
  Statement bad = db->prepareOnce("SELECT 'G-9', 'P-1', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'U'");
  ASSERT_TRUE(bad.step());
  try {
    GrowthMeasurement::table().readInto(reused, bad);
    FAIL() << "a NULL measured_at was read";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("growth_measurements.measured_at"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace morvanta
