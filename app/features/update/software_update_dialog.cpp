/*
 * Shows the state of the software update in a modal dialog and starts a check or an install from
 * its buttons. Each change of the shell model runs refresh, which turns the model's update state
 * into a view and builds a whole new content widget from it, between beginContent and endContent.
 * endContent swaps that widget in for the old one and has fitHeight set the window's height again.
 * The buttons carry their UpdateButton value as a property, and button() finds them by it.
 */
#include "features/update/software_update_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"

namespace morvanta::inline update {

namespace {

constexpr int kWidth = 480;

// The word wrap makes the label's height depend on its width, which is why fitHeight has to ask
// for a height at a given width. An empty style leaves the label's style sheet unset.
QLabel* wrapped(const std::string& text, const char* name, const QString& style = {}) {
  QLabel* label = plainLabel(qs(text), name);
  label->setWordWrap(true);
  if (!style.isEmpty()) label->setStyleSheet(style);
  return label;
}

// The rule is tied to the object name because QLabel is itself a QFrame: a bare QFrame rule would
// give the labels inside the box its border too. A dot in a selector starts a class name, so it is
// escaped: "update.notes" becomes QFrame#update\.notes.
QFrame* box(const char* name, const QString& style) {
  auto* frame = new QFrame;
  frame->setObjectName(name);
  frame->setStyleSheet(QString("QFrame#%1 { %2 }").arg(QString(name).replace('.', "\\."), style));
  return frame;
}

}  // namespace

SoftwareUpdateDialog::SoftwareUpdateDialog(EngineShellModel& model, EngineLoop& loop, QWidget* parent)
    : PopupDialog(parent), model_(model), loop_(loop) {
  setObjectName("softwareUpdate");
  setModal(true);
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  // 480 + 48 = 528; the two side margins of 24 in beginContent take the 48 back, leaving 480 for
  // the text.
  setFixedWidth(kWidth + 48);
  connect(&model_, &EngineShellModel::changed, this, &SoftwareUpdateDialog::refresh);
  // Filled once here, so that view() and button() answer before the dialog is shown or the model
  // changes.
  refresh();
}

// Overwrites content_ and column_ while the old widget still sits in outer_, so every call must be
// followed by one endContent, which takes the old widget away.
void SoftwareUpdateDialog::beginContent() {
  // A child from the start, so that the theme's text styles reach its labels.
  content_ = new QWidget(this);
  content_->hide();
  content_->setObjectName("update.content");
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(24, 20, 24, 20);
  column_->setSpacing(12);
}

// The new content replaces the old whole. Widgets added to a shown window
// become visible only on a later turn of the loop, so the content is shown
// here (before the dialog is, it just stops being hidden): the height is then
// measured with every line in it, not without them.
void SoftwareUpdateDialog::endContent() {
  // Taken before the new widget is added, while index 0 can only be the old one. The first time
  // the layout is empty and this gives null.
  QLayoutItem* old = outer_->takeAt(0);
  outer_->addWidget(content_);
  if (old) {
    if (QWidget* w = old->widget()) {
      // Out of the dialog at once, so that no look-up finds the old lines.
      w->hide();
      w->setParent(nullptr);
      // Deleted on a later turn of the loop, because a refresh may come while a click on one of
      // the old buttons is still being handled.
      w->deleteLater();
    }
    // takeAt hands the layout item over to the caller; deleting the item does not delete the
    // widget it stood for.
    delete old;
  }
  content_->show();
  fitHeight();
}

// Rebuilds everything from a fresh view and keeps no widget from the last time. Both ways out, the
// early one while installing and the one at the end, must go through endContent, or the new
// content stays hidden.
void SoftwareUpdateDialog::refresh() {
  view_ = updateDialogOf(model_.updates());
  beginContent();
  setWindowTitle(qs(view_.title));

  QLabel* title = plainLabel(qs(view_.title), "update.title");
  setTextStyle(title, "headline");
  column_->addWidget(title);

  // While an install runs, the dialog shows only the title, a bar and a line of text. No buttons
  // are made, so button() then returns null.
  if (view_.installing) {
    auto* bar = new QProgressBar;
    bar->setObjectName("update.installingBar");
    // An empty range makes Qt draw a moving busy bar, as there is no percentage to show here.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    column_->addWidget(bar);
    column_->addWidget(wrapped(view_.installingText, "update.installingText"));
    endContent();
    return;
  }

  // What is installed.
  QFrame* installed = box("update.installed", "background: " + hexOf(colour::paleWash) + "; border: 1px solid " + hexOf(colour::rule) + "; border-radius: 10px;");
  auto* installedRow = new QHBoxLayout(installed);
  installedRow->setContentsMargins(14, 10, 14, 10);
  QLabel* computer = plainLabel("\u25A3");
  computer->setStyleSheet("font-size: 24px; color: " + hexOf(status::slate) + ";");
  auto* installedText = new QVBoxLayout;
  installedText->setSpacing(2);
  QLabel* version = plainLabel(qs(view_.installedTitle), "update.installedTitle");
  version->setStyleSheet("font-weight: 700;");
  QLabel* build = plainLabel(qs(view_.installedDetail), "update.installedDetail");
  setTextStyle(build, "small");
  installedText->addWidget(version);
  installedText->addWidget(build);
  installedRow->addWidget(computer);
  installedRow->addLayout(installedText, 1);
  column_->addWidget(installed);

  column_->addWidget(wrapped(view_.statusLine, "update.status", "color: " + hexOf(status::slate) + ";"));

  if (const auto& r = view_.release) {
    const QString red = hexOf(status::red);
    QLabel* heading = wrapped(r->heading, "update.heading",
                              QString("font-size: 18px; font-weight: 700; color: %1;").arg(r->required ? red : hexOf(colour::ink)));
    column_->addWidget(heading);
    column_->addWidget(wrapped(r->sizeLine, "update.size", "color: " + hexOf(status::slate) + ";"));
    if (r->requiredNotice) column_->addWidget(wrapped(*r->requiredNotice, "update.required", "color: " + red + ";"));
    if (r->notes) {
      QFrame* notes = box("update.notes", "background: " + hexOf(colour::wash) + "; border-radius: 8px;");
      auto* notesColumn = new QVBoxLayout(notes);
      notesColumn->setContentsMargins(12, 10, 12, 10);
      QLabel* head = plainLabel("What changed", "update.notesTitle");
      head->setStyleSheet("font-weight: 600;");
      notesColumn->addWidget(head);
      notesColumn->addWidget(wrapped(*r->notes, "update.notesText"));
      column_->addWidget(notes);
    }
    // The progress text is read without a test, so the view must hold one whenever downloading is
    // set. A running download goes before the ready text, and only one of the two is shown.
    if (r->downloading) {
      auto* bar = new QProgressBar;
      bar->setObjectName("update.progress");
      bar->setRange(0, 100);
      bar->setValue(r->percent);
      bar->setTextVisible(false);
      column_->addWidget(bar);
      column_->addWidget(wrapped(*r->progressText, "update.progressText"));
    } else if (r->readyText) {
      column_->addWidget(wrapped(*r->readyText, "update.ready", "color: " + hexOf(status::slate) + ";"));
    }
  }

  // Does not depend on the release block above. The icon follows reached: a green tick when it is
  // set, an amber cloud when it is not.
  if (view_.upToDateText) {
    auto* row = new QHBoxLayout;
    QLabel* icon = plainLabel(view_.reached ? "\u2714" : "\u2601");
    icon->setStyleSheet(
        QString("font-size: 18px; color: %1;").arg(hexOf(view_.reached ? status::green : status::amber)));
    row->addWidget(icon);
    row->addWidget(plainLabel(qs(*view_.upToDateText), "update.upToDate"), 1);
    column_->addLayout(row);
  }

  if (view_.error) {
    QFrame* errorBox = box("update.errorBox", "background: " + hexOf(colour::redWash) + "; border-radius: 8px;");
    auto* errorColumn = new QVBoxLayout(errorBox);
    errorColumn->setContentsMargins(12, 8, 12, 8);
    errorColumn->addWidget(wrapped(*view_.error, "update.error", "color: " + hexOf(status::red) + ";"));
    column_->addWidget(errorBox);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // The view decides which buttons there are, their order, their labels and whether they are
  // enabled. This loop adds only the look and the action of each.
  for (const UpdateDialogButton& b : view_.buttons) {
    Icon icon;
    ButtonKind kind = ButtonKind::outlined;
    if (b.button == UpdateButton::check) icon = Icon::text(b.busy ? "\u25CC" : "\u21BB");
    if (b.button == UpdateButton::install) {
      icon = Icon::text("\u2913");
      kind = ButtonKind::filled;
    }
    if (b.button == UpdateButton::close) kind = ButtonKind::text;
    // The namespace is spelt out because the member function button() and the variable declared
    // here would both hide the free function.
    QPushButton* button = morvanta::button(kind, qs(b.label), {}, icon);
    // The mark that button() searches for; without it the button could not be found from outside.
    button->setProperty("updateButton", static_cast<int>(b.button));
    button->setEnabled(b.enabled);
    // Copied, because b refers into view_.buttons, which the next refresh replaces while the click
    // handler may still be connected.
    const UpdateButton which = b.button;
    connect(button, &QPushButton::clicked, this, [this, which] {
      switch (which) {
        case UpdateButton::close:
          accept();
          return;
        case UpdateButton::check:
          guardedCall(loop_, this, model_.checkForUpdates(), Guarded<void>{});
          return;
        case UpdateButton::install:
          guardedCall(loop_, this, model_.installUpdate(), Guarded<void>{});
          return;
      }
    });
    buttons->addWidget(button);
  }
  column_->addLayout(buttons);
  endContent();
}

// Order matters: the fonts must be in place before the height is measured, and the height set
// before the base class handles the show.
void SoftwareUpdateDialog::showEvent(QShowEvent* event) {
  // The theme's fonts reach the labels when the dialog is polished.
  ensurePolished();
  fitHeight();
  PopupDialog::showEvent(event);
}

void SoftwareUpdateDialog::fitHeight() {
  // A window is not sized by the height its wrapped lines need at its width;
  // the dialog asks its layout for that height itself.
  outer_->activate();
  // The plain size hint ignores how lines wrap at the real width. If it says 300 and the layout
  // needs 340 at 528 wide, the dialog becomes 340 high.
  const int forWidth = outer_->hasHeightForWidth() ? outer_->totalHeightForWidth(width()) : 0;
  setFixedHeight(std::max(outer_->totalSizeHint().height(), forWidth));
}

// Tests that the property is there first, since a missing one would read as 0 and could match a
// button value of 0. Null when the present content has no such button.
QPushButton* SoftwareUpdateDialog::button(UpdateButton which) const {
  for (QPushButton* b : findChildren<QPushButton*>()) {
    if (b->property("updateButton").isValid() && b->property("updateButton").toInt() == static_cast<int>(which)) {
      return b;
    }
  }
  return nullptr;
}

// A null screen gives a dialog without a parent. open() returns at once, and the dialog is deleted
// when it closes, so a caller who keeps the pointer must not use it after that.
SoftwareUpdateDialog* showSoftwareUpdate(QWidget* screen, EngineShellModel& model, EngineLoop& loop) {
  auto* dialog = new SoftwareUpdateDialog(model, loop, screen ? screen->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

}  // namespace morvanta::update
