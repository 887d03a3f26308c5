#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "bootstrap/app_root.h"
#include "support/app_host_fixture.h"

namespace morvanta::test {

// A booted host whose engine is open (enrolled and approved against the
// devcloud), and the controls of a screen found by their keys.
class ScreenTest : public AppHostTest {
 protected:
  std::unique_ptr<EngineHost> openHost() {
    std::unique_ptr<EngineHost> host = boot();
    enrol(*host);
    await(host->poll());
    EXPECT_TRUE(host->isOpen()) << host->lastError().value_or("");
    return host;
  }

  // The demo facility's portal events as a sync pass takes them; for the
  // sync callback a screen is handed.
  Task<void> pullDemoFacility(EngineHost& host) {
    cloud_->seed();
    const std::string deviceId = host.snapshot()->deviceId.value_or("");
    std::map<std::string, std::int64_t> since;
    for (bool more = true; more;) {
      PullResult pulled = co_await host.cloud().pullEvents(host.enrolment()->identity(), deviceId, since);
      host.services().events->receive(pulled.events, true, "cloud");
      for (const EventEnvelope& e : pulled.events) since[e.deviceId()] = std::max(since[e.deviceId()], e.deviceSeq());
      more = pulled.more && !pulled.events.empty();
    }
    host.refreshFacility();
    host.refreshSyncState();
  }

  template <class W = QWidget>
  static W* find(QWidget* in, const char* key) {
    W* w = in->findChild<W*>(key);
    EXPECT_NE(w, nullptr) << key;
    return w;
  }
  static QString text(QWidget* in, const char* key) {
    auto* l = in->findChild<QLabel*>(key);
    return l ? l->text() : QString("<no %1>").arg(key);
  }
  // Whether a label under the keyed widget reads the text.
  static bool labelled(QWidget* in, const char* key, const QString& text) {
    auto* w = in->findChild<QWidget*>(key);
    if (!w) return false;
    for (QLabel* l : w->findChildren<QLabel*>()) {
      if (l->text() == text) return true;
    }
    return false;
  }
  // Shown: on screen as a person would see it, its parents included.
  static bool shown(QWidget* in, const char* key) {
    auto* w = in->findChild<QWidget*>(key);
    return w && w->isVisibleTo(in->window()) && w->isVisible();
  }
  static void click(QWidget* in, const char* key) {
    auto* b = in->findChild<QAbstractButton*>(key);
    ASSERT_NE(b, nullptr) << key;
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << key;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  static void type(QWidget* in, const char* key, const QString& typed, bool enter = false) {
    auto* edit = in->findChild<QLineEdit*>(key);
    ASSERT_NE(edit, nullptr) << key;
    edit->clear();
    QTest::keyClicks(edit, typed);
    if (enter) QTest::keyClick(edit, Qt::Key_Return);
  }
  // Shows the widget in a window of the size, as the runner's would be.
  static void showAt(QWidget& w, int width, int height) {
    w.resize(width, height);
    w.show();
    w.activateWindow();
    QCoreApplication::processEvents();
  }
};

}  // namespace morvanta::test
