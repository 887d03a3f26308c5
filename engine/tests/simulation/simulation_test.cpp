// A facility under faults: seeded schedules of writes, passes, lost
// requests, cuts, lost hubs, restarts and rebuilds, then rest and a check
// that every device agrees with the cloud and with a replay of its own log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sim_world.h"

namespace morvanta::sim {
namespace {

constexpr int kLength = 120;

std::string report(std::uint64_t seed, int length, const Faults& faults, const std::vector<Step>& schedule,
                   const std::vector<std::string>& divergences) {
  std::string text = "simulation seed " + std::to_string(seed) + " diverged (faults " +
                     std::to_string(faults.dropRequest) + "% requests, " + std::to_string(faults.dropAnswer) +
                     "% answers, delays up to " + std::to_string(faults.maxDelay) + ")\n";
  for (const std::string& d : divergences) text += "  " + d + "\n";
  text += "schedule (" + std::to_string(schedule.size()) + " steps):\n";
  for (const Step& s : schedule) text += "  " + describe(s) + "\n";
  text += "again: MORVANTA_SIM_SEED=" + std::to_string(seed) + " MORVANTA_SIM_STEPS=" + std::to_string(length) +
          " engine_simulation_tests --gtest_filter=Simulation.OneSeed\n";
  return text;
}

// Runs the seed's schedule; on a divergence, shrinks it (within `tries`
// runs) and returns the report.
std::optional<std::string> runSeed(std::uint64_t seed, int length, int tries, Figures& figures) {
  if (const char* limit = std::getenv("MORVANTA_SIM_SHRINK_TRIES")) tries = std::stoi(limit);
  const Faults faults = faultsFor(seed);
  std::vector<Step> schedule = scheduleFor(seed, length);
  Verdict verdict = runSchedule(seed, schedule, faults);
  figures += verdict.figures;
  if (verdict.divergences.empty()) return std::nullopt;
  if (tries == 0) return report(seed, length, faults, schedule, verdict.divergences);
  std::vector<Step> shorter = shrink(seed, schedule, faults, tries);
  Verdict again = runSchedule(seed, shorter, faults);
  if (again.divergences.empty()) return report(seed, length, faults, schedule, verdict.divergences);
  return report(seed, length, faults, shorter, again.divergences);
}

class Simulation : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(Simulation, ConvergesUnderFaults) {
  Figures figures;
  std::optional<std::string> failed = runSeed(GetParam(), kLength, 30, figures);
  EXPECT_FALSE(failed) << *failed;
  std::cout << "seed " << GetParam() << ": " << figures.summary() << "\n";
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, Simulation, ::testing::Values(1, 2, 3, 5, 8, 13, 21, 34));

// Soak seeds that once diverged, at the soak's length: a station's events
// that a hub took and then lost with its role never reached the cloud
// (10350, 10378); a request performed twice kept the performance a time of
// record had decided before it moved (9100003, 9100067); a receipt's two
// payment notices left a department the one applied last (9400360, 9400808);
// two devices merged the same pair under one key, so each held only its own
// merge and a hub left a gap in the other's numbers that the cloud never
// filled (9400384); a void paid a patient's refunded credit back a second
// time (72); a receipt voided on two devices left the imaging department the
// reversal folded last (9600098); a paid remote booking receipted by two
// hubs kept both receipts, since the later one's charge was also paid by
// another payment and could not go (9500010); copies whose times of record
// differ chose another first decision of a leave request (9700052) and
// another latest contact of a pregnancy (9900018), and another latest
// referral of a laboratory request (12600071); rest came without a hub,
// and with it two hubs' receipts that nothing could settle (12600016), or
// no hub came at all (12700004).
class SoakSeed : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SoakSeed, ConvergesUnderFaults) {
  Figures figures;
  std::optional<std::string> failed = runSeed(GetParam(), 2 * kLength, 30, figures);
  EXPECT_FALSE(failed) << *failed;
  std::cout << "seed " << GetParam() << ": " << figures.summary() << "\n";
}

INSTANTIATE_TEST_SUITE_P(FoundBySoak, SoakSeed,
                         ::testing::Values(10350, 10378, 9100003, 9100067, 9400360, 9400808, 9400384,
                                           72, 9600098, 9900161, 9900428, 9900694, 9910226, 9910397,
                                           9500010, 9700052, 9900018, 12600071,
                                           12600016, 12700004));

// Seeds where a receipt is voided on one device while another refunds from
// it, from its credit or its deposit: at rest every device holds the same
// rows and shows the patient owing what was paid out twice.
class ApartVoidSeed : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(ApartVoidSeed, ConvergesWithTheRefundOwed) {
  Figures figures;
  std::optional<std::string> failed = runSeed(GetParam(), 2 * kLength, 30, figures);
  EXPECT_FALSE(failed) << *failed;
  EXPECT_GE(figures.apartVoids, 1) << "the seed no longer voids a receipt apart from a refund of it";
  std::cout << "seed " << GetParam() << ": " << figures.summary() << "\n";
}

INSTANTIATE_TEST_SUITE_P(VoidsAndRefundsApart, ApartVoidSeed, ::testing::Values(116, 206));

// One seed from MORVANTA_SIM_SEED (of MORVANTA_SIM_STEPS steps), to replay a failure.
TEST(Simulation, OneSeed) {
  const char* seed = std::getenv("MORVANTA_SIM_SEED");
  if (seed == nullptr) GTEST_SKIP() << "MORVANTA_SIM_SEED is not set";
  const char* steps = std::getenv("MORVANTA_SIM_STEPS");
  Figures figures;
  std::optional<std::string> failed = runSeed(std::stoull(seed), steps != nullptr ? std::stoi(steps) : kLength, 60, figures);
  EXPECT_FALSE(failed) << *failed;
  std::cout << figures.summary() << "\n" << figures.counts();
}

// Fresh seeds for as long as MORVANTA_SOAK_SECONDS says, past any that
// diverge, so that a soak measures how often they do. A diverging seed is
// reported whole and not shrunk: its line replays it under OneSeed, which
// shrinks.
TEST(Simulation, Soak) {
  const char* seconds = std::getenv("MORVANTA_SOAK_SECONDS");
  if (seconds == nullptr) GTEST_SKIP() << "MORVANTA_SOAK_SECONDS is not set";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoll(seconds));
  const char* from = std::getenv("MORVANTA_SOAK_FIRST_SEED");
  std::uint64_t seed = from != nullptr ? std::stoull(from) : 1000;
  Figures figures;
  std::vector<std::uint64_t> diverging;
  while (std::chrono::steady_clock::now() < until) {
    if (std::optional<std::string> failed = runSeed(seed, 2 * kLength, 0, figures)) {
      diverging.push_back(seed);
      ADD_FAILURE() << *failed;
    }
    if (figures.schedules % 20 == 0) std::cout << "soak at seed " << seed << ": " << figures.summary() << std::endl;
    ++seed;
  }
  std::string seeds;
  for (std::uint64_t s : diverging) seeds += (seeds.empty() ? ": " : ", ") + std::to_string(s);
  std::cout << "soak: " << figures.summary() << ", " << diverging.size() << " diverging seeds" << seeds << "\n"
            << figures.counts() << std::endl;
}

}  // namespace
}  // namespace morvanta::sim
