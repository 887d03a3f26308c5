#include "host/engine_area.h"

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

#include "host/engine_projectors.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;

// The engine's sources, from this file's place: the build names sources
// relative to the build folder, two above the test binary.
fs::path engineSources() {
  fs::path source(__FILE__);
  if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / source;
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
      "peer_directory", "blob_references", "control_plane", "patients",  "visits",       "billing",
      "ledger",         "clinical",        "pharmacy",      "lab",       "radiology",    "wards",
      "maternity",      "immunisation",    "theatre",       "finance",   "claims",       "communications",
      "workforce",      "incidents",       "feedback",      "library",   "equipment",    "telemedicine",
      "patient_portal", "cards",           "registers"};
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
class Named final : public EngineArea {
 public:
  Named(std::string name, std::vector<std::string_view> needs) : name_(std::move(name)), needs_(std::move(needs)) {}
  std::string_view name() const override { return name_; }
  std::vector<std::string_view> needs() const override { return needs_; }

 private:
  std::string name_;
  std::vector<std::string_view> needs_;
};

std::string namesOf(const std::vector<const EngineArea*>& areas) {
  std::string out;
  for (const EngineArea* area : areas) out += (out.empty() ? "" : " ") + std::string(area->name());
  return out;
}

TEST(EngineAreas, TheBuildOrderTakesTheNeedsFirstAndKeepsTheListsOrderOtherwise) {
  const Named a("a", {}), b("b", {"d", "c"}), c("c", {"a"}), d("d", {}), e("e", {"b"});
  EXPECT_EQ(namesOf(areasInBuildOrder({&a, &b, &c, &d, &e})), "a d c b e");
  EXPECT_EQ(namesOf(areasInBuildOrder({&e, &d, &c, &b, &a})), "d a c b e");

  struct Case {
    const char* what;
    std::vector<const EngineArea*> areas;
    const char* refusal;
  };
  const Named loopX("x", {"y"}), loopY("y", {"x"}), self("s", {"s"}), lost("l", {"nowhere"});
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

}  // namespace
}  // namespace morvanta
