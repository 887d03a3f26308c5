#pragma once

// The frame of a department's worklist screen (the laboratory's, radiology's):
// its header with a "Refresh", the staleness banner, the figure cards that
// open their tabs, the tabs, and the card with the progress indicator, the
// empty text or the table. The screen supplies its reads and its rows; the
// frame keeps the current tab, the reload rules and the permission check.

#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/session.h"
#include "capabilities/capability.h"
#include "pharmacy/payment_state.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/kit.h"
#include "widgets/worklist_rules.h"

class QPushButton;
class QTimer;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {

struct WorklistFigure {
  std::string name;  // its key's last part: "<area>.figure.<name>"
  QString label;
  std::string tab;  // the filter whose count it shows and whose tab it opens
  Argb colour;
  bool warns = false;  // its colour only while the count is not 0, else green
  Icon icon;
};

struct WorklistTab {
  std::string filter;
  QString label;
  bool counted = true;
  QString empty;  // what the empty list says
};

struct WorklistSetup {
  std::string area;        // "lab": the keys' first part
  std::string permission;  // to open the screen
  QString refusedAction;   // "open the Laboratory module."
  QString title;
  QString subtitle;
  std::vector<WorklistFigure> figures;
  std::vector<WorklistTab> tabs;
  std::vector<std::pair<QString, ColumnWidth>> columns;
  // The columns that give way, in order, on a narrow window.
  std::vector<int> givingWay;
};

// Lays its items in one row of equal parts when wider than a limit, else
// each at a fixed width, wrapping.
class FigureLayout : public FlowLayout {
 public:
  FigureLayout(int oneRowAbove, int itemWidth, int spacing, QWidget* parent = nullptr);
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override { return minimumSize(); }
  void setGeometry(const QRect& rect) override;

 private:
  int place(const QRect& rect, bool apply) const;
  int oneRowAbove_;
  int itemWidth_;
};

// A row of a worklist: its key, the same across reloads, whether it is as it
// was last drawn under that key, and how it is built: in the widget given,
// hidden, when there is one.
struct WorklistRow {
  std::string key;
  bool same = false;
  std::function<QWidget*(QWidget* in)> build;
};

// What each row on show was drawn from, by its key, so that a reload keeps
// the rows whose item did not change.
template <class Item>
class DrawnItems {
 public:
  // A row's build reads the item kept here: run it before the next call.
  template <class KeyOf, class Build>
  std::vector<WorklistRow> rows(const std::vector<Item>& items, KeyOf keyOf, Build build) {
    std::map<std::string, Item> next;
    std::vector<WorklistRow> out;
    out.reserve(items.size());
    for (const Item& item : items) {
      std::string key = keyOf(item);
      // An item as it was drawn keeps its node: only a changed one is copied.
      auto node = drawn_.extract(key);
      const bool same = !node.empty() && node.mapped() == item;
      const Item* kept = &item;
      if (same) {
        kept = &next.insert(std::move(node)).position->second;
      } else if (const auto placed = next.try_emplace(key, item); placed.second) {
        kept = &placed.first->second;
      }
      out.push_back({std::move(key), same, [build, kept](QWidget* in) { return build(*kept, in); }});
    }
    drawn_ = std::move(next);
    return out;
  }
  // Every row is built anew at the next reload (what they all show changed).
  void forget() { drawn_.clear(); }

 private:
  std::map<std::string, Item> drawn_;
};

class DepartmentWorklist : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kReloadMs = 60000;
  static constexpr int kTableWidth = 1240;
  static constexpr int kFiguresInOneRowAbove = 900;
  static constexpr int kFigureWidth = 280;

  ~DepartmentWorklist() override;

  const std::string& tab() const { return tab_; }
  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  QTimer* timer() const { return timer_; }
  const std::map<std::string, std::int64_t>& counts() const { return counts_; }

  // Makes the tab current, shows it at once and reloads.
  void go(const std::string& filter);
  // Reads the current tab's list and the rest anew; only the newest reload
  // that completes is shown. A read that fails keeps what is on show.
  void reload();
  // Many notices in one turn of the loop give one reload.
  void scheduleReload();
  // A dialog answered: on success the message, then a reload.
  void after(bool succeeded, const QString& message);
  // Builds what is on show from the state; the permission is asked anew.
  void redraw();
  // The shell's model changed: everything is built anew only when who is
  // signed in or what they may do changed, else only the banner.
  void refreshPermissions();

 protected:
  WorklistSetup setup_;
  EngineShellModel& shell_;

  DepartmentWorklist(EngineShellModel& shell, WorklistSetup setup, std::string initialTab, QWidget* parent);
  // Sets the window title, starts the timer and the first reload; the last
  // step of the screen's constructor.
  void launch(const QString& section, std::vector<QWidget*> headerControls);
  // The reads of a reload; what they give is taken by the step returned,
  // run only when no newer reload began meanwhile. The step answers whether
  // anything it took differs from what is on show.
  virtual std::function<bool()> read(const std::string& filter) = 0;
  // The rows of what is on show; a reload of the same tab keeps those the
  // same and builds only the others.
  virtual std::vector<WorklistRow> rows() = 0;
  // Shows the tab's list in place of what is on show, as a search does; the
  // next reload shows the tab's own list again.
  void showTab(const std::string& filter);
  // Whether they differ from those on show.
  bool setCounts(std::map<std::string, std::int64_t> counts) {
    const bool changed = counts != counts_;
    counts_ = std::move(counts);
    return changed;
  }
  bool allows(std::string_view key) const;
  QString keyOf(const std::string& control) const;

 private:
  // What the rows' buttons follow: who is signed in, what the roles grant
  // and what the device may hold.
  struct SignedIn {
    std::optional<std::string> userId;
    Session::Keys keys;
    CapabilitySet capabilities;
    bool operator==(const SignedIn&) const = default;
  };
  SignedIn signedInNow() const;
  const WorklistTab& tabInfo(const std::string& filter) const;
  QWidget* figures();
  QWidget* tabs();
  QWidget* list();
  QWidget* listOf(std::vector<WorklistRow> lines);
  // The staleness banner anew, the rest kept.
  void refreshBanner();
  // A reload run from the event loop (a notice, the timer) knows that no
  // handler of a row is running: the rows that go are deleted at once.
  void load(bool fromLoop);
  // What a reload changed, in place: the banner, the figures and tabs when
  // the counts moved, and only the rows that changed.
  void update(bool fromLoop);
  void replaceInBody(QWidget*& slot, QWidget* fresh);

  std::string tab_;
  std::map<std::string, std::int64_t> counts_;
  bool loading_ = true;
  bool pending_ = false;
  int reloads_ = 0;
  unsigned generation_ = 0;
  QTimer* timer_;
  QWidget* refused_ = nullptr;
  QWidget* page_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* figures_ = nullptr;
  QWidget* tabs_ = nullptr;
  QWidget* list_ = nullptr;
  // The table on show and its rows by key, with the counts it was drawn with.
  QPointer<TableFrame> table_;
  QPointer<QWidget> tableHeader_;
  std::map<std::string, QPointer<QWidget>> drawnRows_;
  std::map<std::string, std::int64_t> drawnCounts_;
  std::string drawnTab_;
  std::optional<SignedIn> drawnSignedIn_;
  // How far the table was scrolled sideways, until the new one takes it.
  std::optional<int> sideways_;
};

// --- The cells every worklist row is made of ---

// The time of day a request was made, in the monospaced face; empty when the
// time is empty or does not read.
QWidget* orderedCell(const std::string& requestedAt);
// The patient's name (semibold, cut to its width) that opens their profile,
// and under it the hospital number when there is one.
QWidget* patientCell(const std::string& name, const std::optional<std::string>& hospitalNumber, const QString& key,
                     std::function<void()> open);
// The test or study (semibold), a red "Urgent" after it, and under it the
// slate line on at most two lines.
QWidget* requestCell(const std::string& name, bool urgent, const std::string& under);
QWidget* paymentCell(PaymentState state);
// The status pill and the lines under it.
QWidget* statusCell(const QString& label, Argb colour, const std::vector<QWidget*>& under);
// The red "Critical" pill of a result waiting for its acknowledgement.
QWidget* criticalPill();
// The row's buttons wrapped with 4 between them; a press runs the action.
QWidget* actionsCell(const std::vector<RowAction>& actions, const std::function<void(const RowAction&)>& run);
// A row of the table, tinted at 5% and named by its key; built hidden in
// `in` when given.
QWidget* worklistRow(const std::vector<std::pair<QWidget*, ColumnWidth>>& cells, std::optional<Argb> tint,
                     const QString& key, QWidget* in = nullptr);

}  // namespace morvanta::ui
