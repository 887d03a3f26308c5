/*
 * Builds the common parts of pages and dialogs and hands them back for the caller to fill or
 * connect. Widgets get their parent through the layout they are added to. askText puts several
 * parts together into a whole dialog: its buttons close the dialog, and the close callback passes
 * on what was confirmed.
 */
#include "widgets/page_parts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {

PopupDialog* titledPopup(QWidget* context, const QString& title) {
  auto* dialog = new PopupDialog(context);
  dialog->setWindowTitle(title);
  return dialog;
}

QLabel* dialogTitle(const QString& title) {
  QLabel* heading = plainLabel(title, "dialog.title");
  setTextStyle(heading, "title");
  heading->setWordWrap(true);
  return heading;
}



QLabel* fieldLabel(const QString& text) {
  QLabel* label = plainLabel(text);
  label->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px;");
  return label;
}

// Starts empty and hidden; the caller sets the text and shows it when there is an error to tell.
QLabel* errorLabel(const char* key) {
  QLabel* error = plainLabel({}, key);
  error->setWordWrap(true);
  error->setStyleSheet(QString("color: %1;").arg(hexOf(status::red)));
  error->hide();
  return error;
}

// Only "Back" is connected here. What confirming does, and whether it closes the dialog, is left
// to the caller, who gets both buttons back.
DialogActions dialogActions(QDialog* dialog, QBoxLayout* column, const QString& area, const QString& confirmLabel,
                            const QString& confirmKey) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  DialogActions a{button(ButtonKind::text, "Back", area + ".back"), button(ButtonKind::filled, confirmLabel, confirmKey)};
  row->addWidget(a.back);
  row->addWidget(a.confirm);
  column->addLayout(row);
  QObject::connect(a.back, &QPushButton::clicked, dialog, &QDialog::reject);
  return a;
}

// The scroll area owns `page`, and `page` owns the returned column, so widgets added to the column
// scroll together. As the area is resizable, the page follows the width of the window.
QVBoxLayout* scrollingPage(QBoxLayout* outer) {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  holdScrollPlace(scroll);
  outer->addWidget(scroll);
  auto* page = new QWidget;
  page->setObjectName("page");
  scroll->setWidget(page);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  return column;
}

QWidget* progressIndicator(const char* name) {
  auto* bar = new QProgressBar;
  bar->setObjectName(name);
  // Equal ends of 0 make QProgressBar show a busy movement instead of a share done.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  return bar;
}

PopupDialog* askText(QWidget* context, const QString& confirmLabel, const QString& fieldLabel, const QString& title,
                     TextAnswer answer, bool required) {
  PopupDialog* dialog = titledPopup(context, title);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(10);
  column->addWidget(dialogTitle(title));
  // The parameter `fieldLabel` hides the function of the same name here, so the caption is made
  // with plainLabel.
  column->addWidget(plainLabel(fieldLabel, "ask.label"));
  auto* field = new QLineEdit;
  field->setObjectName("ask.text");
  field->setMinimumWidth(420);
  column->addWidget(field);
  auto* error = plainLabel({}, "ask.error");
  error->setStyleSheet(QString("color: %1; font-size: 12px;").arg(hexOf(status::red)));
  error->hide();
  column->addWidget(error);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* back = button(ButtonKind::text, "Back", "ask.back");
  QPushButton* confirm = button(ButtonKind::filled, confirmLabel, "ask.confirm");
  confirm->setDefault(true);
  actions->addWidget(back);
  actions->addWidget(confirm);
  column->addLayout(actions);

  // Held by shared pointer because askText returns while the dialog is still open, and both
  // lambdas below need it later. It stays empty unless confirming stores a text, so a dismissal
  // answers nullopt.
  auto result = std::make_shared<std::optional<QString>>();
  QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, [=] {
    const QString text = field->text().trimmed();
    // With `required`, three spaces trim to nothing and the dialog stays open. Without it the same
    // input is accepted and answers an empty string, which is not the nullopt of a dismissal.
    if (required && text.isEmpty()) {
      error->setText("This is required.");
      error->show();
      field->setFocus();
      return;
    }
    *result = text;
    dialog->accept();
  });
  QObject::connect(field, &QLineEdit::returnPressed, confirm, &QPushButton::click);
  openModal(dialog, [result, answer] {
    if (answer) answer(*result);
  });
  field->setFocus();
  return dialog;
}

}  // namespace morvanta::ui
