#pragma once

// Small widgets the screens need and Qt lacks: eliding labels, figures that
// line up, a flow layout, a segmented control, chips, a snackbar, text
// fields that grow or carry a unit, an image viewer, a date-then-time
// picker, dialogs that close on an outside click or when the device locks,
// and a navigator of named routes.

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "host/facility_branding.h"
#include "widgets/icons.h"

class QAbstractButton;
class QButtonGroup;
class QCalendarWidget;
class QComboBox;
class QTimer;

namespace morvanta::inline ui {

// "rgba(r, g, b, a)" of a colour at an opacity, for style sheets.
QString rgbaOf(Argb colour, double opacity = 1.0);

// A label of at most `lines` lines (one unless told) that cuts its text
// with "…" at the end of the last to the width it is given; text() is
// always the whole text.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QString text = {}, QWidget* parent = nullptr);
  ElidedLabel(QString text, int lines, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  int lines() const { return lines_; }
  // What is painted at the current width, its lines joined by "\n".
  QString shownText() const;
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return lines_ > 1; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The lines painted at the width, kept for the width and font last asked: a row of a
  // worklist is painted far more often than its name or its width change.
  const QStringList& linesAt(int width) const;
  QString full_;
  int lines_ = 1;
  mutable int linesWidth_ = -1;
  mutable int linesDpi_ = 0;
  mutable QFont linesFont_;
  mutable QStringList shown_;
};

// A flat button for a name in a narrow cell, left-aligned and cut at its end with "…" to
// the width it is given, never at its start; the whole name is its tooltip.
class ElidedButton : public QPushButton {
  Q_OBJECT
 public:
  explicit ElidedButton(QString text, QWidget* parent = nullptr);
  const QString& fullText() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString full_;
};

// Figures that line up in columns: the monospaced face, whose digits all
// take the same width, at the given size and weight.
QFont tabularFont(int pixelSize, int weight = 400);

// Lays its items out left to right, wrapping into as many rows as needed.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
  ~FlowLayout() override;
  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;
  std::vector<QLayoutItem*> items_;
};

// A row of joined buttons of which exactly one is chosen.
class SegmentedControl : public QFrame {
  Q_OBJECT
 public:
  // Values and their labels, in order; the first is chosen.
  SegmentedControl(std::vector<std::pair<std::string, QString>> options, QWidget* parent = nullptr);
  const std::string& value() const { return value_; }
  void setValue(const std::string& value);
  QAbstractButton* button(const std::string& value) const;

 signals:
  void changed(const std::string& value);

 private:
  std::vector<std::pair<std::string, QAbstractButton*>> buttons_;
  std::string value_;
};

// A rounded chip that may be toggled (a filter) and may offer a remove cross.
class Chip : public QFrame {
  Q_OBJECT
 public:
  explicit Chip(QString text, bool checkable = true, bool removable = false, QWidget* parent = nullptr);
  bool isChecked() const { return checked_; }
  void setChecked(bool checked);
  QString text() const;
  // A slate icon before the text.
  void setLeadingIcon(const Icon& icon);
  // An edge of this colour in place of the usual one; none for the usual.
  void setOutline(const std::optional<QColor>& colour);

 signals:
  void toggled(bool checked);
  void removed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void restyle();
  QLabel* label_;
  bool checkable_;
  bool checked_ = false;
  std::optional<QColor> outline_;
};

// A dark notice at the bottom of the window for four seconds; a new one
// replaces the one on show.
class Snackbar : public QLabel {
  Q_OBJECT
 public:
  static constexpr int kShownMs = 4000;
  // Shows the text over the window of the anchor; the snackbar returned
  // lives until it hides.
  static Snackbar* show(QWidget* anchor, const QString& text);
  // The one on show over the anchor's window, if any.
  static Snackbar* current(QWidget* anchor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit Snackbar(QWidget* window);
  void place();
};

// A plain text field that grows with its lines, up to a maximum, then scrolls.
class GrowingTextEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit GrowingTextEdit(int minLines = 2, int maxLines = 8, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  int linesShown() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void fit();
  int minLines_;
  int maxLines_;
};

// A text field with its unit written at its right end ("kg", "mmHg"), or
// in front of the text ("₦ ").
class UnitField : public QLineEdit {
  Q_OBJECT
 public:
  explicit UnitField(QString unit, bool leading = false, QWidget* parent = nullptr);
  const QString& unit() const { return unit_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fitMargins();
  QString unit_;
  bool leading_;
};

// An image that can be zoomed with the wheel (about the pointer) and panned
// by dragging; it starts fitted to its area.
class ImageViewer : public QWidget {
  Q_OBJECT
 public:
  explicit ImageViewer(QWidget* parent = nullptr);
  void setImage(QImage image);
  double zoom() const { return zoom_; }
  QPointF offset() const { return offset_; }
  // Zooms by the factor, keeping the point of the widget where it is.
  void zoomBy(double factor, QPointF about);
  void panBy(QPointF delta);
  void fit();
  // The zoom never leaves these bounds, nor the fitted zoom's when that lies
  // outside them.
  void setZoomLimits(double least, double most);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  double zoom_ = 1.0;
  QPointF offset_;
  QPointF dragFrom_;
  bool fitted_ = true;
  double fittedZoom_ = 1.0;
  double least_ = 0.05;
  double most_ = 20.0;
};

// The wall clock the screens write times in: the facility's offset from UTC
// once it is known, until then the machine's zone. A time typed or picked is
// read in the same clock, so that 09:00 typed is shown back as 9:00 AM.
QDateTime facilityClock(Instant at);
QDateTime facilityClock(QDate day, QTime time);
Instant instantOfClock(const QDateTime& at);

// A day first, then a time of that day: a calendar, and once a day is
// picked, the time; accept() holds the date and time chosen, in the clock
// the initial time was given in.
class DateTimePicker : public QDialog {
  Q_OBJECT
 public:
  DateTimePicker(QDateTime initial, QWidget* parent = nullptr);
  // A day alone, from `first` to `last`: picking one accepts, and a day
  // outside them is not taken.
  DateTimePicker(QDate initial, QDate first, QDate last, QWidget* parent = nullptr);
  QDateTime chosen() const;
  QDate chosenDay() const { return day_; }
  bool choosingTime() const;
  void pickDay(QDate day);
  QCalendarWidget* calendar() const { return calendar_; }

 private:
  QStackedWidget* steps_;
  QCalendarWidget* calendar_;
  QLineEdit* time_;
  QLabel* dayLine_;
  QDate day_;
  QDateTime initial_;
  bool dayOnly_ = false;
};

// A dialog that closes (rejects) on a click outside it and when the device
// locks; every dialog of the screens is one.
class PopupDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PopupDialog(QWidget* parent = nullptr);
  ~PopupDialog() override;
  // The device has locked or signed out: every open dialog goes.
  static void closeAll();
  static int openCount();
  // Never wider than the window it opens over (less a margin), so that a
  // narrow window still shows the whole form and its buttons.
  void setVisible(bool visible) override;
  // The width the dialog may take: its window's, or the screen's while that
  // is not shown.
  int widthAvailable() const;
  // The height of the window the dialog stands over, less a margin; the
  // screen's when it stands over none.
  int heightAvailable() const;
  // Centres the dialog over the window it stands over at the size it has
  // now (unless the user has moved it), and keeps all of it inside.
  void keepInsideWindow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::optional<QPoint> placedAt_;  // where the dialog last put itself
};

// Keeps a page's scrolling wheel from changing the drop-down or number field
// that passes under the pointer (a payment method, a quantity): such a field
// takes the wheel only once it has been clicked or tabbed into, and until then
// the wheel scrolls the page. Installed once for the whole app.
class WheelGuard : public QObject {
  Q_OBJECT
 public:
  static void install();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};

// Opens the dialog window-modal over its window, to be deleted once it
// closes, when `finished` reads its answer.
void openModal(QDialog* dialog, std::function<void()> finished = {});

// The first widget under `under`, in the keyboard's order, that the keyboard can
// reach and that `accept` takes (any such widget without it).
QWidget* firstFocusable(QWidget* under, const std::function<bool(const QWidget*)>& accept = {});
// A field one types or chooses in: a line or text that can be edited, a number
// or a drop-down.
bool isEntryField(const QWidget* w);

// A stack of pages named by their routes: "patients", "patient:<id>".
// A route's name is the text before the first ":"; its builder gets the rest.
class Navigator : public QStackedWidget {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(const std::string& argument)>;
  explicit Navigator(QWidget* parent = nullptr);
  void define(const std::string& name, Builder builder);
  // False for a route whose name has no builder.
  bool push(const std::string& route);
  bool replace(const std::string& route);
  // Drops the top page, never the first.
  bool back();
  // Drops every page and shows the route alone.
  bool reset(const std::string& route);
  std::vector<std::string> routes() const;

 signals:
  void routeChanged(const std::string& route);

 private:
  QWidget* build(const std::string& route);
  std::map<std::string, Builder> builders_;
  std::vector<std::string> routes_;
};

}  // namespace morvanta::ui
