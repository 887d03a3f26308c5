#pragma once

// Waits on what a test waits for, not on the wall clock: a loop starved by a
// busy machine runs a timer late, so a fixed pause may end before it fires.
// The bounds only catch a hang.

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include "engine_link/background_read.h"
#include "widgets/patient_picker.h"

namespace morvanta::test {

// Lets what is queued run: the calls a notice posts, and the ones they post,
// and the screens' reads on the engine's background connection, whose
// answers come back on a later turn.
inline void settle(int rounds = 6) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
  if (backgroundReadsUnderWay() == 0) return;
  (void)QTest::qWaitFor([] { return backgroundReadsUnderWay() == 0; }, 20000);
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

// Until the picker's pause after the last keystroke has run out and the
// search it started (if the text asked for one) has answered.
[[nodiscard]] inline bool searched(const PatientPicker& picker, int ms = 10000) {
  return QTest::qWaitFor([&] { return !picker.waiting(); }, ms);
}

// Until a single-shot timer has fired (or been stopped).
[[nodiscard]] inline bool ranOut(const QTimer& timer, int ms = 10000) {
  return QTest::qWaitFor([&] { return !timer.isActive(); }, ms);
}

}  // namespace morvanta::test
