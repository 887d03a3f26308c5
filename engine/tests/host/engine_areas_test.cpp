#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/area_steps.h"
#include "host/engine_area.h"
#include "host/engine_projectors.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;

// The engine's sources, from this file's place: the build names sources
// relative to the build folder, two above the test binary.
fs::path engineSources() {
  fs::path source(__FILE__);
  if (source.is_relative())
    source = fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / source;
  return (source.parent_path() / ".." / ".." / "src").lexically_normal();
}

std::string textOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> madeProjectorNames() {
  std::vector<std::string> names;
  for (const std::unique_ptr<Projector>& p : engineProjectors()) names.push_back(p->name());
  return names;
}

TEST(EngineAreas, TheProjectorsKeepTheirFixedOrder) {
  // A projector moved in the order folds the log in another order on every
  // device: the order is changed on purpose or not at all.
  const std::vector<std::string> expected{
      "peer_directory", "blob_references", "control_plane", "patients",       "visits",    "billing",   "ledger",
      "clinical",       "pharmacy",        "lab",           "radiology",      "wards",     "maternity", "immunisation",
      "theatre",        "finance",         "claims",        "communications", "workforce", "incidents", "feedback",
      "library",        "equipment",       "telemedicine",  "patient_portal", "cards",     "registers"};
  EXPECT_EQ(madeProjectorNames(), expected);
}

TEST(EngineAreas, EveryProjectorInTheSourcesIsMadeByAnAreaOfTheList) {
  const fs::path sources = engineSources();
  ASSERT_TRUE(fs::is_directory(sources / "host")) << sources;
  const std::vector<std::string> made = madeProjectorNames();
  const std::set<std::string> madeSet(made.begin(), made.end());
  EXPECT_EQ(madeSet.size(), made.size()) << "two projectors share a name";

  // Every header that declares a projector, and the names it gives them.
  const std::regex declares(R"(:\s*public\s+Projector\b)");
  const std::regex named(R"(name\(\) const override \{ return \"([a-z_]+)\"; \}|kName = \"([a-z_]+)\")");
  int headers = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sources)) {
    if (entry.path().extension() != ".h") continue;
    const std::string text = textOf(entry.path());
    if (!std::regex_search(text, declares)) continue;
    ++headers;
    const std::string file = entry.path().lexically_relative(sources).string();
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it) {
      names.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
    EXPECT_FALSE(names.empty()) << file << " declares a projector whose name this test cannot read";
    for (const std::string& name : names) {
      EXPECT_TRUE(madeSet.contains(name)) << file << ": the projector " << name << " is made by no area of the list";
    }
  }
  // The walk found the tree, not an empty folder.
  EXPECT_GE(headers, 20);
}

// An area's names are its own: every source of a folder holding an area
// object opens the folder's namespace, inline, so that a name two areas both
// want does not clash. A new file or folder that forgets it fails here.
TEST(EngineAreas, EveryAreaSourceOpensItsAreasNamespace) {
  const fs::path sources = engineSources();
  int areas = 0;
  for (const fs::directory_entry& folder : fs::directory_iterator(sources)) {
    if (!folder.is_directory()) continue;
    std::vector<fs::path> files;
    bool holdsArea = false;
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
      const std::string name = file.path().filename().string();
      holdsArea = holdsArea || name.ends_with("_area.cpp");
      if (name.ends_with(".h") || name.ends_with(".cpp")) files.push_back(file.path());
    }
    if (!holdsArea) continue;
    ++areas;
    const std::string opening = "namespace morvanta::inline " + folder.path().filename().string();
    for (const fs::path& file : files) {
      const std::string text = textOf(file);
      EXPECT_TRUE(text.find(opening + " {") != std::string::npos || text.find(opening + "::") != std::string::npos)
          << file.lexically_relative(sources).string() << " does not open " << opening;
    }
  }
  EXPECT_GE(areas, 25);
}

TEST(EngineAreas, EachAreaIsBuiltAfterTheAreasItNeeds) {
  const std::vector<const EngineArea*>& areas = engineAreas();
  const std::vector<const EngineArea*> order = areasInBuildOrder(areas);
  ASSERT_EQ(order.size(), areas.size());
  std::map<std::string_view, std::size_t> at;
  for (std::size_t i = 0; i < order.size(); ++i) at.emplace(order[i]->name(), i);
  EXPECT_EQ(at.size(), areas.size()) << "two areas share a name";
  for (const EngineArea* area : order) {
    for (std::string_view need : area->needs()) {
      ASSERT_TRUE(at.contains(need)) << area->name() << " needs " << need;
      EXPECT_LT(at[need], at[area->name()]) << area->name() << " is built before " << need;
    }
  }
}

// An area of the test's own, for the build order's rule.
EngineArea named(std::string_view name, std::vector<std::string_view> needs) {
  return EngineArea(AreaParts{name, std::move(needs), {}, nullptr});
}

std::string namesOf(const std::vector<const EngineArea*>& areas) {
  std::string out;
  for (const EngineArea* area : areas) out += (out.empty() ? "" : " ") + std::string(area->name());
  return out;
}

TEST(EngineAreas, TheBuildOrderTakesTheNeedsFirstAndKeepsTheListsOrderOtherwise) {
  const EngineArea a = named("a", {}), b = named("b", {"d", "c"}), c = named("c", {"a"}), d = named("d", {}),
                   e = named("e", {"b"});
  EXPECT_EQ(namesOf(areasInBuildOrder({&a, &b, &c, &d, &e})), "a d c b e");
  EXPECT_EQ(namesOf(areasInBuildOrder({&e, &d, &c, &b, &a})), "d a c b e");

  struct Case {
    const char* what;
    std::vector<const EngineArea*> areas;
    const char* refusal;
  };
  const EngineArea loopX = named("x", {"y"}), loopY = named("y", {"x"}), self = named("s", {"s"}),
                   lost = named("l", {"nowhere"});
  const Case refused[] = {
      {"a loop", {&loopX, &loopY}, "the needs of the area x come round to it"},
      {"itself", {&self}, "the needs of the area s come round to it"},
      {"unlisted", {&lost}, "the area l needs nowhere, which is not listed"},
      {"twice", {&a, &a}, "the area a is listed twice"},
  };
  for (const Case& c : refused) {
    try {
      areasInBuildOrder(c.areas);
      ADD_FAILURE() << c.what << ": no refusal";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.refusal) << c.what;
    }
  }
}

TEST(EngineAreas, AFailingAreaIsToldOnceByNameAndTheOthersStillRun) {
  const EngineArea wards = named("wards", {}), equipment = named("equipment", {}), portal = named("portal", {});
  std::vector<std::string> logged;
  AreaSteps steps([&](const std::string& line) { logged.push_back(line); });

  // Run by run: what the equipment's part says (empty: it succeeds), and
  // whether that is written to the log.
  struct Run {
    const char* equipmentSays;
    bool told;
  };
  const Run runs[] = {
      {"the ledger is locked", true},
      {"the ledger is locked", false},  // the same again: told once
      {"no such account", true},        // otherwise: told again
      {"", false},                      // succeeds
      {"no such account", true},        // fails anew after succeeding
  };
  for (const Run& run : runs) {
    std::vector<std::string> ran;
    const std::size_t before = logged.size();
    const std::vector<std::string> failed =
        steps.run({&wards, &equipment, &portal}, "after a sync", [&](const EngineArea& area) {
          ran.emplace_back(area.name());
          if (area.name() == "equipment" && *run.equipmentSays) {
            throw std::runtime_error(run.equipmentSays);
          }
        });
    const std::string says = run.equipmentSays;
    EXPECT_EQ(ran, (std::vector<std::string>{"wards", "equipment", "portal"})) << says;
    EXPECT_EQ(failed, says.empty() ? std::vector<std::string>{} : std::vector<std::string>{says});
    ASSERT_EQ(logged.size(), before + (run.told ? 1 : 0)) << says;
    if (run.told) {
      EXPECT_EQ(logged.back(), "morvanta: the area equipment failed after a sync and is tried again: " + says);
    }
  }
}

}  // namespace
}  // namespace morvanta
