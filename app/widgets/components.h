#pragma once

// The shared presentation parts every screen builds from: cards, headers,
// refusals, tags, pills, error lines, table rows and drill links. Each owns
// nothing and shows only its inputs.

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "auth/effective_permissions.h"
#include "host/facility_branding.h"
#include "widgets/guarded_reload.h"
#include "widgets/icons.h"

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;
class QScrollBar;
class QStackedWidget;

namespace morvanta::inline ui {

class ElidedLabel;

// A card: the title row (icon, title, trailing part), then the child.
class Panel : public QFrame {
  Q_OBJECT
 public:
  Panel(const QString& title, QWidget* child, QWidget* trailing = nullptr, Icon icon = {},
        std::optional<Argb> cardColour = std::nullopt, QWidget* parent = nullptr);
};

// The title and subtitle of a screen, its breadcrumb and its actions. On a narrow window the
// actions move under the title instead of squeezing it into a column a few words wide.
class ScreenHeader : public QWidget {
  Q_OBJECT
 public:
  ScreenHeader(const QString& title, const QString& subtitle, std::vector<QWidget*> actions = {},
               std::vector<QString> breadcrumb = {}, QWidget* parent = nullptr);
};

// Keeps a page's place across a rebuild of its content: the scroll position, and the
// focused field with its cursor; the screen keeps what was typed in its own state. A focused field that is
// hidden hands the focus to the next one, and the scroll area jumps to show that one;
// rebuilt parts that settle their height a turn later shrink the page for a moment and
// pull the scroll back. Either way the page moved under the pointer on every refresh.
// `restore` gives the focus back to the rebuilt field of the same name (the same one of
// several) and holds the scroll where it was while the page settles.
class KeptPlace {
 public:
  explicit KeptPlace(QWidget* page);
  void restore() const;

 private:
  QWidget* page_;
  QString key_;
  qsizetype index_ = 0;
  int cursor_ = -1;
  QPointer<QScrollArea> area_;
  int scrolled_ = 0;
  std::vector<int> sideways_;  // each table's sideways scroll, in the page's order
};

// Keeps the scroll area at the place last scrolled to when its content shrinks for a
// moment and grows back, as a rebuilt page does while its new parts lay themselves out.
// Once per area; the page builders install it.
void holdScrollPlace(QScrollArea* area);

// Runs `reload` now or, while a popup of the screen's own (a menu, a drop-down's list) is
// open, once after it closes: a list or menu left open stays open through the notices a sync
// pass brings, and a reload cannot delete the menu, or the row it acts on, under the click.
// `step` tells this reload from the screen's others that may wait on the same popup; asked
// again for the same screen and step while the popup stays open, the first is kept.
void reloadUnlessPopupOpen(QWidget* screen, std::function<void()> reload, const void* step);

// Connects `signal` (a model's change notice, a reload timer's tick) to the screen's `reload`,
// a member of the screen or a callable, through reloadUnlessPopupOpen and the guard.
template <class Sender, class Signal, class Screen, class Reload>
QMetaObject::Connection reloadOn(Sender* sender, Signal signal, Screen* screen, Reload reload) {
  static const char step = 0;
  return QObject::connect(sender, signal, screen, [screen, reload] {
    reloadUnlessPopupOpen(
        screen,
        [screen, reload] {
          guardedReload(screen, [screen, reload] {
            if constexpr (std::is_member_function_pointer_v<Reload>) {
              (screen->*reload)();
            } else {
              static_cast<void>(screen);
              reload();
            }
          });
        },
        &step);
  });
}

// Puts `next` where `slot` stood in the column (at `at`) and drops the old
// one from the tree at once, so a look-up by name finds only what is shown.
void replaceSlot(QBoxLayout* column, QWidget*& slot, QWidget* next, int at);

// A screen's gate: while not allowed the stack shows the refusal `refusal`
// makes (once) in place of the page; true when the page shows.
bool gatePage(QStackedWidget* stack, QWidget* page, QWidget*& refused, bool allowed,
              const std::function<QWidget*()>& refusal);

// Shown in place of a screen or action the staff member may not use.
class PermissionRefused : public QWidget {
  Q_OBJECT
 public:
  PermissionRefused(const std::string& key, const EffectivePermissions& permissions, const QString& action,
                    QWidget* parent = nullptr);
};

// The text darkened on a light tint of the colour.
class Tag : public QLabel {
  Q_OBJECT
 public:
  Tag(const QString& text, Argb colour, QWidget* parent = nullptr);
};

// As wide as its content, fully rounded: an optional icon and the text.
class Pill : public QFrame {
  Q_OBJECT
 public:
  Pill(const QString& text, Argb colour, Icon icon = {}, QWidget* parent = nullptr);
};

// A slate icon, then the value.
class LabelledValue : public QWidget {
  Q_OBJECT
 public:
  LabelledValue(Icon icon, const QString& value, bool monospaced, QWidget* parent = nullptr);
};

// Nothing when there is no error; else the red error-outline mark and the error.
class ErrorLine : public QWidget {
  Q_OBJECT
 public:
  explicit ErrorLine(std::optional<QString> error = std::nullopt, QWidget* parent = nullptr);
  void setError(const std::optional<QString>& error);
  QString error() const;

 private:
  QLabel* text_;
};

// A frame that runs its action on a press anywhere outside its own buttons,
// once the press is done (the action may rebuild what holds the frame);
// without an action a press does nothing.
class PressableFrame : public QFrame {
  Q_OBJECT
 public:
  explicit PressableFrame(std::function<void()> onPress, QWidget* parent = nullptr);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onPress_;
};

// A compact text button that opens a drill-down.
class DrillLink : public QPushButton {
  Q_OBJECT
 public:
  DrillLink(std::function<void()> onPress, const QString& label, QWidget* parent = nullptr);
};

// A horizontally scrolling table area: the rows as wide as the view, or as
// the minimum width when the view is narrower.
class TableFrame : public QScrollArea {
  Q_OBJECT
 public:
  TableFrame(int minimumWidth, std::vector<QWidget*> rows, QWidget* parent = nullptr);
  QWidget* content() const { return widget(); }
  // Columns of fixed width (by their place, from 0) that give way, in this order, while
  // the frame is narrower than the table: what stays (the name, the number, the row's
  // actions) fits without scrolling sideways.
  void setGivingWay(std::vector<int> columns);
  // Once every column that gives way has gone, the columns without a width narrow further,
  // each to no less than `least`, before the table scrolls sideways: their cells cut their
  // text with "…" and show it whole in a tooltip.
  void setFlexibleLeast(int least);
  // What a row's columns of fixed width and its margins take: a table's minimum width is
  // this and the room its columns without a width keep.
  static int fixedWidthOf(const QWidget* row);
  // The columns given way at the current width.
  std::vector<int> hiddenColumns() const;
  // The rows in this order: a row already here stays as it is, one not
  // given any more goes, a new one takes the columns given way. A caller that
  // knows no handler of a row is running has the rows that go deleted at
  // once; else they leave the window now and are deleted later.
  void setRows(const std::vector<QWidget*>& rows, bool deleteAtOnce = false);
  // Lays the rows out at the frame's width again, for a caller that changed what a row shows
  // (its height, or whether it is shown) without handing the frame new rows.
  void fit();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int minimumWidth_;
  std::vector<int> givingWay_;
  std::vector<int> hidden_;
  std::optional<int> flexibleLeast_;
};

// One column of a table header or one cell of a line: a width, or none for
// an equal share of what the fixed columns leave.
using ColumnWidth = std::optional<int>;

class TableHeader : public QFrame {
  Q_OBJECT
 public:
  explicit TableHeader(const std::vector<std::pair<QString, ColumnWidth>>& columns, QWidget* parent = nullptr);
};

class TableLine : public QFrame {
  Q_OBJECT
 public:
  TableLine(const std::vector<std::pair<QWidget*, ColumnWidth>>& cells, std::optional<Argb> background = std::nullopt,
            QWidget* parent = nullptr);
  // Names the line (a test or a script finds it so).
  void setKey(const QString& key);
};

// The kinds of button every screen uses; the key, when given, names it.
enum class ButtonKind { filled, tonal, outlined, text };
QPushButton* button(ButtonKind kind, const QString& label, const QString& key = {}, Icon icon = {});
// A filled button in red with white text, for an action that cannot wait.
void dangerLook(QPushButton* button);
// The content centred in the remaining width, at most maxWidth wide, and
// in the height unless `fromTop`: a page whose lines come and go starts at
// the top, so that what is above a new line stays where it was.
QWidget* centredColumn(QWidget* content, int maxWidth, bool fromTop = false);
// Lays a full-window screen out as a row: the panel on the left, the content
// centred in the rest (from its top with `fromTop`, as centredColumn); on a
// narrow screen the content has the whole width.
void besidePanel(QWidget* screen, QWidget* panel, QWidget* content, int maxWidth, bool fromTop = false);
// Below this width the brand panel gives its room to the form.
inline constexpr int kBrandPanelFrom = 940;
// A plain-text label marked with one of the theme's text styles.
QLabel* styledLabel(const QString& text, const char* style, const QString& key = {});

// A bordered white tile of one record, named by its key: the column to fill.
QVBoxLayout* tileColumn(QFrame* tile, const QString& key);

// A field's message under it: red, wrapping, hidden until there is one.
QLabel* fieldMessageLabel(const QString& key);

// A label in the monospaced face with tabular figures.
QLabel* figureLabel(const QString& text, int pixelSize, int weight, Argb colour);

}  // namespace morvanta::ui
