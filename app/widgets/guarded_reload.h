#pragma once

#include <functional>
#include <string>

class QWidget;

namespace morvanta::inline ui {

// A screen's reload: its reads under the guard. What they raise puts the
// screen's failure state over the page (the sentence, and a log line) in
// place of a spinner or rows that would go on showing as if read; the next
// reload takes it away before it reads. True when the reads went through.
bool guardedReload(QWidget* screen, const std::function<void()>& reads);
// The failure state a failed reload left over the screen, or none.
QWidget* readFailureOf(QWidget* screen);
// Puts the failure state over the screen, as a failed reload does.
void showReadFailure(QWidget* screen, const std::string& cause);

}  // namespace morvanta::ui
