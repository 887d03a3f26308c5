#include "features/feedback/feedback_wiring.h"

#include "features/feedback/engine_feedback_model.h"
#include "features/feedback/feedback_screen.h"

namespace morvanta {

FeedbackArea::~FeedbackArea() = default;

std::unique_ptr<FeedbackArea> wireFeedback(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<FeedbackArea>(parts);
  screens.add(ModuleId::feedback, [parts, feedback = area.get()](const ShellRoute&, AppShell&) {
    return new FeedbackScreen(parts.model, feedback->model());
  });
  return area;
}

}  // namespace morvanta
