#pragma once

// A step run once from the loop's round of timers rather than from its queue
// of posted events: after the events already waiting (the frame of a screen
// just shown among them) and after any timer already due. A screen opened by
// a click has its first read in a turn of the loop of its own, so that the
// window answers between the open and the read; a caller that runs the loop
// once (processEvents) still sees the step done.

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace morvanta::inline ui {

// The step is dropped with its owner: it never runs on a deleted owner.
inline void atNextTimerTurn(QObject* owner, std::function<void()> step) {
  auto* timer = new QTimer(owner);
  timer->setSingleShot(true);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, owner, [timer, step = std::move(step)] {
    timer->deleteLater();
    step();
  });
  timer->start();
}

}  // namespace morvanta::ui
