// The window's list of areas, walked as the root walks it.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "bootstrap/app_areas.h"
#include "features/shell/app_shell.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "support/build_paths.h"
#include "support/reception_fixture.h"

namespace morvanta {
namespace {

// The folder under app/features of the area a module's screens belong to,
// where it is not named as the module is.
std::string folderOf(ModuleId id) {
  static const std::map<ModuleId, std::string> kFolders = {
      {ModuleId::registerPatient, "patients"}, {ModuleId::patientQueue, "reception"},
      {ModuleId::appointments, "reception"},   {ModuleId::laboratory, "lab"},
      {ModuleId::expenses, "finance"},
  };
  const auto it = kFolders.find(id);
  return it != kFolders.end() ? it->second : std::string(nameOf(id));
}

bool holdsScreens(const std::filesystem::path& folder) {
  if (!std::filesystem::is_directory(folder)) return false;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().ends_with("_screen.cpp")) return true;
  }
  return false;
}

class AppAreasTest : public test::ReceptionTest {};

// A module whose area has screens opens one of them, not the placeholder:
// an area left out of the list, or one that forgets to register its module,
// fails here.
TEST_F(AppAreasTest, EveryModuleWhoseAreaHasScreensGetsOneFromTheList) {
  std::unique_ptr<EngineHost> host = signedInHost(0);
  EngineShellModel model(*host);
  ScreenRegistry screens;
  {
    AppAreas areas(*host, loop_, model, {});
    areas.addScreens(screens);
    AppShell shell([&model] { return model.frame(); }, {});
    const std::filesystem::path features = std::filesystem::path(test::sourceDir()) / "app" / "features";
    std::vector<std::string> checked;
    for (const ShellModule* module : allShellModules()) {
      const std::string name(nameOf(module->id));
      if (!holdsScreens(features / folderOf(module->id))) continue;
      checked.push_back(name);
      std::unique_ptr<QWidget> page;
      EXPECT_NO_THROW(page.reset(screens.screenFor(ShellNavigation(module->id).top(), shell))) << name;
      EXPECT_NE(page, nullptr) << name << " has screens in app/features/" << folderOf(module->id)
                               << " but none registered for its route";
      page.reset();
      QCoreApplication::processEvents();
    }
    EXPECT_FALSE(checked.empty()) << "no area folder with screens under " << features;
  }
}

// An area's names are its own: every source of a folder of screens opens the
// folder's namespace, inline, as the engine's areas do; a new file or folder
// that forgets it fails here.
TEST(AppAreaSources, EveryFolderOfScreensOpensItsAreasNamespace) {
  const std::filesystem::path features = std::filesystem::path(test::sourceDir()) / "app" / "features";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(features)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    ++files;
    const std::string opening = "namespace morvanta::inline " + entry.path().parent_path().filename().string();
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.find(opening + " {") != std::string::npos || text.find(opening + "::") != std::string::npos)
        << entry.path().lexically_relative(features).string() << " does not open " << opening;
  }
  EXPECT_GT(files, 100);
}

// Each area is made once, so that a lookup by type finds the one whose
// models the screens use; a type the list does not hold is none, and asking
// for it as a need says so.
TEST_F(AppAreasTest, TheDirectoryFindsEachAreaByItsType) {
  std::unique_ptr<EngineHost> host = signedInHost(0);
  EngineShellModel model(*host);
  AppAreas areas(*host, loop_, model, {});
  std::map<std::string, int> types;
  for (const std::unique_ptr<AppArea>& area : areas.all()) {
    const AppArea& a = *area;
    ++types[typeid(a).name()];
  }
  for (const auto& [type, count] : types) EXPECT_EQ(count, 1) << type;
  class NotListed final : public AppArea {};
  EXPECT_EQ(areas.find<NotListed>(), nullptr);
  EXPECT_THROW(areas.get<NotListed>(), StateError);
}

}  // namespace
}  // namespace morvanta
