#pragma once

// A screen's reload at the model's notices, while it is switched on: the
// model passes on one notice per engine step, so one reload follows however
// many the step gave. It lives as a member of the screen, so its connection
// dies with the screen.
#include <QMetaObject>
#include <QObject>

#include <functional>

#include "features/maternity/engine_maternity_model.h"

namespace morvanta::inline maternity {

class NoticeReload {
 public:
  NoticeReload(EngineMaternityModel& model, QObject* owner, std::function<void()> reload)
      : model_(model), owner_(owner), reload_(std::move(reload)) {}
  ~NoticeReload() { off(); }
  NoticeReload(const NoticeReload&) = delete;
  NoticeReload& operator=(const NoticeReload&) = delete;

  void on() {
    if (connection_) return;
    connection_ = QObject::connect(&model_, &EngineMaternityModel::changed, owner_, [this] { reload_(); });
  }
  void off() {
    if (!connection_) return;
    QObject::disconnect(connection_);
    connection_ = {};
  }

 private:
  EngineMaternityModel& model_;
  QObject* owner_;
  std::function<void()> reload_;
  QMetaObject::Connection connection_;
};

}  // namespace morvanta::maternity
