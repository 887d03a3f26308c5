#pragma once

// The window's areas, made from one ordered list.
#include <functional>

#include "core/task.h"
#include "features/shell/app_area.h"

namespace morvanta {

class AppAreas final : public AreaDirectory {
 public:
  // Makes every area of the list, in its order: the order their models are
  // made in.
  AppAreas(EngineHost& host, EngineLoop& loop, EngineShellModel& model, std::function<Task<void>()> syncNow);

  const WindowParts& parts() const { return parts_; }

 private:
  WindowParts parts_;
};

}  // namespace morvanta
