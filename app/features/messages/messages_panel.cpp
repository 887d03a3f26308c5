/*
 * Draws a patient's messages as rows and runs the dialog that asks for one to be sent. The dialog
 * builds its widgets once and opens in `loading`; `load()` then reads the templates and any reason
 * against sending, and `present()` settles on one of the other states. `choose()` and
 * `showChosen()` keep the combo box, the body text and the amount field in step with the chosen
 * code. `save()` sends that code through the model and closes the dialog when no error comes back.
 */
#include "features/messages/messages_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "features/messages/engine_messages_model.h"
#include "features/messages/messages_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"

namespace morvanta::inline messages {
namespace {

QLabel* messageLine(const std::string& text, const QString& style) {
  QLabel* l = plainLabel(qs(text));
  l->setWordWrap(true);
  l->setStyleSheet(style);
  return l;
}

QWidget* messageRow(const PatientMessage& m) {
  auto* row = new QWidget;
  row->setObjectName(qs("profile.message." + m.message.messageId));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 6);
  line->setSpacing(12);
  auto* left = new QVBoxLayout;
  left->setSpacing(2);
  left->addWidget(messageLine(m.templateName, "font-weight: 600;"));
  left->addWidget(messageLine(messageMutedLine(m.message), "color: " + hexOf(colour::muted) + "; font-size: 12px;"));
  // An absent body and an empty one are treated alike, so neither leaves a blank line in the row.
  if (m.message.body && !m.message.body->empty()) left->addWidget(messageLine(*m.message.body, "color: " + hexOf(colour::inkSoft) + ";"));
  if (m.message.reason) {
    left->addWidget(messageLine(messageReasonLabel(*m.message.reason), "color: " + hexOf(status::amber) + ";"));
  }
  // The stretch of 1 gives the text all the spare width, while the pill keeps its own size at the
  // top right.
  line->addLayout(left, 1);
  const MessageStateLook look = messageStateLook(m.message.state);
  line->addWidget(new Pill(qs(look.label), look.colour), 0, Qt::AlignTop);
  return row;
}

}  // namespace

MessagesPanel::MessagesPanel(const std::vector<PatientMessage>& messages, bool canSend, std::function<void()> onSend,
                             QWidget* parent)
    : QFrame(parent) {
  setObjectName("profile.messages");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (messages.empty()) {
    QLabel* none = plainLabel("No messages yet. Appointment reminders and results ready go on their own when the "
                              "patient has agreed to be contacted.",
                              "profile.messages.none");
    none->setWordWrap(true);
    none->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    column->addWidget(none);
  }
  for (const PatientMessage& m : messages) column->addWidget(messageRow(m));
  // Stays null when `canSend` is false, and the panel is then built without an action.
  QPushButton* send = nullptr;
  if (canSend) {
    send = button(ButtonKind::text, "Send a message", "profile.sendMessage", Icon::text("\u27A4"));
    // The lambda owns the callback from here on. It is tested before the call because calling an
    // empty `std::function` throws.
    connect(send, &QPushButton::clicked, this, [onSend = std::move(onSend)] {
      if (onSend) onSend();
    });
  }
  outer->addWidget(new morvanta::Panel("Messages", body, send, Icon::text("\u2709")));
}

SendMessageDialog::SendMessageDialog(EngineMessagesModel& model, std::string patientId, const QString& patientName,
                                     QWidget* parent)
    : FormDialog("Send a message", "message", kWidth, parent), model_(model), patientId_(std::move(patientId)) {
  QVBoxLayout* f = form();
  progress_ = progressIndicator("message.progress");
  f->addWidget(progress_, 0, Qt::AlignHCenter);

  body_ = new QWidget;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  QLabel* name = plainLabel(patientName, "message.patient");
  name->setStyleSheet("font-weight: 600;");
  name->setWordWrap(true);
  column->addWidget(name);
  QLabel* how = plainLabel("By SMS to the number on the record. The cloud sends it when this machine next syncs.");
  how->setWordWrap(true);
  how->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  column->addWidget(how);
  whyNotLine_ = plainLabel({}, "message.whyNot");
  whyNotLine_->setWordWrap(true);
  whyNotLine_->setStyleSheet("color: " + hexOf(status::red) + ";");
  column->addWidget(whyNotLine_);
  nothing_ = plainLabel("The hospital has no message to send by hand. They are set in the portal under Messages.",
                        "message.nothing");
  nothing_->setWordWrap(true);
  column->addWidget(nothing_);

  templateBox_ = new QComboBox;
  templateBox_->setObjectName("message.template");
  templateBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  templateBox_->setMinimumContentsLength(10);
  // `activated` fires for the user's own pick and not for `setCurrentIndex`, so `showChosen()` can
  // move the box without coming back into `choose()`.
  connect(templateBox_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) choose(templateBox_->itemData(index).toString().toStdString());
  });
  templateField_ = field("Message", templateBox_);
  column->addWidget(templateField_);
  templateBody_ = plainLabel({}, "message.body");
  templateBody_->setWordWrap(true);
  templateBody_->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  column->addWidget(templateBody_);
  amount_ = new QLineEdit;
  amount_->setObjectName("message.amount");
  amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  amountField_ = field("Amount, \u20A6", amount_);
  column->addWidget(amountField_);
  f->addWidget(body_);

  finish("Send", "message.send", "Back");
  // With no templates and no reason this lands in `nothingToSend`, with the body shown and the
  // progress hidden. The lines below therefore have to come after it to put the dialog into
  // `loading`.
  present({}, std::nullopt);
  state_ = State::loading;
  progress_->show();
  body_->hide();
  saveButton()->hide();
  load();
}

// The zero timer puts the read off until control returns to the event loop, so the constructor
// finishes first and the dialog can be shown. Having `this` as the timer's context drops the call
// if the dialog is destroyed before then.
void SendMessageDialog::load() {
  QPointer<SendMessageDialog> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    std::vector<MessageTemplate> templates;
    std::optional<std::string> why;
    try {
      templates = self->model_.handTemplates();
      why = self->model_.whyNot(self->patientId_);
    } catch (const std::exception& e) {
      // The progress stays; Back still closes.
      qWarning("morvanta: the messages to send could not be read: %s", e.what());
      return;
    }
    // A dialog closed in the meantime is left alone. The dialog has to be visible by the time the
    // timer fires, or the result is dropped and the state stays `loading`.
    if (self && self->isVisible()) self->present(std::move(templates), std::move(why));
  });
}

void SendMessageDialog::present(std::vector<MessageTemplate> templates, std::optional<std::string> whyNot) {
  templates_ = std::move(templates);
  whyNot_ = std::move(whyNot);
  // Reads `templates_`, so it must follow the move above. The first template is preselected, and
  // an empty list leaves no choice.
  chosen_ = templates_.empty() ? std::nullopt : std::optional(templates_.front().code);
  // A reason against sending wins over the list: three templates and a reason give `blocked`, no
  // templates and no reason give `nothingToSend`, and three templates without a reason give
  // `ready`.
  state_ = whyNot_ ? State::blocked : templates_.empty() ? State::nothingToSend : State::ready;
  templateBox_->clear();
  // The code travels as the item's data, so picking and finding an item go by code and never by
  // the name shown.
  for (const MessageTemplate& t : templates_) templateBox_->addItem(qs(t.name), qs(t.code));
  progress_->hide();
  body_->show();
  whyNotLine_->setText(qs(whyNot_.value_or("")));
  whyNotLine_->setVisible(state_ == State::blocked);
  nothing_->setVisible(state_ == State::nothingToSend);
  templateField_->setVisible(state_ == State::ready);
  saveButton()->setVisible(state_ == State::ready);
  showChosen();
}

void SendMessageDialog::choose(const std::string& code) {
  chosen_ = code;
  showChosen();
}

// Derives the widgets from `chosen_` and `state_`. A code that matches no template leaves the body
// and the amount hidden. `t` points into `templates_`, so the list must not change while it is in
// use.
void SendMessageDialog::showChosen() {
  const MessageTemplate* t = nullptr;
  for (const MessageTemplate& each : templates_) {
    if (chosen_ && each.code == *chosen_) t = &each;
  }
  const bool ready = state_ == State::ready;
  if (t) templateBox_->setCurrentIndex(templateBox_->findData(qs(t->code)));
  templateBody_->setText(t ? qs(t->body) : QString());
  templateBody_->setVisible(ready && t);
  // The amount typed stays, shown or not: it is sent with any template.
  amountField_->setVisible(ready && t && takesAmount(t->body));
  // The constructor also gets here through `present()`, before the dialog is on screen, when there
  // is nothing to refit.
  if (isVisible()) fitToContent();
}

// Everything the call needs is copied into locals first, so the lambda does not reach through
// `this`. The dialog may be gone when `guardedNow` returns, which is why `self` is tested before
// any member is touched.
void SendMessageDialog::save() {
  if (!chosen_) return;
  const std::string code = *chosen_;
  const MessageValues values = messageValues(amount_->text().toStdString());
  EngineMessagesModel* model = &model_;
  const std::string patientId = patientId_;
  QPointer<SendMessageDialog> self(this);
  setSaving(true);
  auto outcome = guardedNow(this, [&] { return runMessages([&] { return model->send(patientId, code, values); }); });
  if (!self) return;
  // Ends the saving state before the outcome is looked at, so the form is usable again on each
  // path that keeps it open.
  setSaving(false);
  if (!outcome) return;
  if (outcome->error) {
    // The dialog stays open with the template and the amount as they were, so the user can correct
    // them and send again.
    errorLine()->setError(qs(outcome->error->message));
    fitToContent();
    return;
  }
  // Must be set before `accept()`, because closing leads to the answer, which reads `sent()`.
  sent_ = true;
  accept();
}

SendMessageDialog* showSendMessageDialog(QWidget* context, EngineMessagesModel& model, const std::string& patientId,
                                         const QString& patientName, std::function<void(bool)> answer) {
  // `context` becomes the dialog's parent, so Qt destroys the dialog with it at the latest.
  auto* dialog = new SendMessageDialog(model, patientId, patientName, context);
  return openAnswering(dialog, std::move(answer),
                       [](SendMessageDialog& d, bool accepted) { return accepted && d.sent(); });
}

}  // namespace morvanta::messages
