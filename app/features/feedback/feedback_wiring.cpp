/*
 * Registers how the feedback screen is built; its model is fetched when the screen is made.
 */
#include "features/feedback/feedback_wiring.h"

#include "features/feedback/engine_feedback_model.h"
#include "features/feedback/feedback_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline feedback {

// Defined here, where EngineFeedbackModel is a complete type.
FeedbackArea::~FeedbackArea() = default;

void FeedbackArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  // The factory runs later, so it copies parts; this area must outlive it.
  screens.add(ModuleId::feedback, [parts, feedback = this](const ShellRoute&, AppShell& shell) {
    return new FeedbackScreen(parts.model, feedback->model(), shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireFeedback(const WindowParts& parts) { return std::make_unique<FeedbackArea>(parts); }

}  // namespace morvanta::feedback
