/*
 * Runs a page used without signing in, where people send a report or feedback and later read the
 * replies by code. A dialog's answer goes through received to the receipt box, and a typed code
 * goes through look to the result below it. A one-second timer drives tick, which leaves the page
 * once input has stopped for long enough; an event filter on the whole application notes that
 * input. The receipt and the found files live only in this widget's members.
 */
#include "features/incidents/anonymous_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "features/feedback/engine_feedback_model.h"
#include "features/feedback/feedback_dialog.h"
#include "features/feedback/feedback_screen.h"
#include "features/incidents/engine_incidents_model.h"
#include "features/incidents/incidents_screen.h"
#include "features/incidents/report_incident_dialog.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline incidents {

AnonymousIncidentScreen::AnonymousIncidentScreen(EngineIncidentsModel& incidents, EngineFeedbackModel& feedback,
                                                 std::function<void()> leave, IdleLock::Now now, Duration idleTimeout,
                                                 QWidget* parent)
    : QWidget(parent), incidents_(incidents), feedbackModel_(feedback), leave_(std::move(leave)) {
  setObjectName("anonymous");
  // Becomes null when the screen is destroyed, so the idle callback does not reach a screen that
  // has gone.
  QPointer<AnonymousIncidentScreen> self(this);
  idle_ = std::make_unique<IdleLock>(
      std::move(now),
      [self] {
        if (self && self->leave_) self->leave_();
      },
      idleTimeout);
  idle_->arm();
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &AnonymousIncidentScreen::tick);
  timer_->start();
  // Installed on the application because the dialogs are windows of their own, whose input does
  // not pass through this widget. The destructor takes it off again.
  qApp->installEventFilter(this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);

  QPushButton* back = button(ButtonKind::text, "Back to sign in", "anon.back");
  connect(back, &QPushButton::clicked, this, [this] {
    if (leave_) leave_();
  });
  column->addWidget(back, 0, Qt::AlignLeft);
  // The keys reach the page, and Escape leaves it, from the start.
  QTimer::singleShot(0, back, [b = QPointer<QPushButton>(back)] {
    if (b) b->setFocus();
  });
  QLabel* title = plainLabel("Speak up anonymously", "anon.title");
  setTextStyle(title, "headline");
  title->setWordWrap(true);
  column->addWidget(title);
  QLabel* about = plainLabel(
      "An incident, a near miss or something unsafe; a complaint; an idea to make the work better. Nobody signs in "
      "to send it, and nothing kept names who sent it, not for the manager, the owner or Morvanta. You are given a "
      "code to read the replies with.",
      "anon.text");
  about->setWordWrap(true);
  column->addWidget(about);

  auto* actions = new QWidget;
  auto* flow = new FlowLayout(actions, 10);
  QPushButton* report = button(ButtonKind::filled, "Report an incident anonymously", "anon.report");
  QPushButton* speak = button(ButtonKind::outlined, "Make a complaint or a suggestion anonymously", "anon.feedback");
  flow->addWidget(report);
  flow->addWidget(speak);
  column->addWidget(actions);
  connect(report, &QPushButton::clicked, this, [this] {
    // The dialog may answer after the page has gone; the guarded pointer then drops the code.
    QPointer<AnonymousIncidentScreen> me(this);
    showReportIncidentDialog(this, incidents_, true, [me](const std::string& code) {
      if (me) me->received(code);
    }, {});
  });
  connect(speak, &QPushButton::clicked, this, [this] {
    QPointer<AnonymousIncidentScreen> me(this);
    showFeedbackDialog(this, FeedbackMode::anonymous, feedbackModel_, [me](const std::string& code) {
      if (me) me->received(code);
    }, {});
  });

  receiptBox_ = plainLabel({}, "anon.receipt");
  receiptBox_->setWordWrap(true);
  // The receipt carries a span for the code's font, so the label must read it as rich text, and
  // the code itself is escaped before it goes in.
  receiptBox_->setTextFormat(Qt::RichText);
  receiptBox_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  receiptBox_->setStyleSheet(QString("QLabel { background: %1; color: " + hexOf(colour::greenDeep) + "; border-radius: 10px; padding: 14px;"
                                     " font-size: 18px; font-weight: 700; }")
                                 .arg(rgbaOf(status::green, 0.14)));
  receiptBox_->hide();
  column->addWidget(receiptBox_);

  QLabel* heading = plainLabel("Read the replies to what you sent", "anon.heading");
  setTextStyle(heading, "title");
  heading->setWordWrap(true);
  column->addWidget(heading);
  auto* codeRow = new QWidget;
  auto* codeLine = new QHBoxLayout(codeRow);
  codeLine->setContentsMargins(0, 0, 0, 0);
  code_ = new QLineEdit;
  code_->setObjectName("anon.code");
  code_->setPlaceholderText("Your code");
  code_->setFont(monoFont(15));
  QPushButton* lookButton = button(ButtonKind::tonal, "Look", "anon.look");
  codeLine->addWidget(code_, 1);
  codeLine->addWidget(lookButton);
  column->addWidget(codeRow);
  connect(lookButton, &QPushButton::clicked, this, [this] { look(); });
  connect(code_, &QLineEdit::returnPressed, this, [this] { look(); });

  auto* result = new QWidget;
  result_ = new QVBoxLayout(result);
  result_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(result);
  column->addStretch(1);
  QWidget* page = centredColumn(content, 720, true);
  page->setObjectName("page");  // the theme's page colour, as every screen's
  scroll->setWidget(page);
}

AnonymousIncidentScreen::~AnonymousIncidentScreen() { qApp->removeEventFilter(this); }

// Touching the idle clock gives the reader the full minute from the moment the code appears. A
// second report replaces the first one's code on the page.
void AnonymousIncidentScreen::received(const std::string& code) {
  receipt_ = code;
  idle_->touch();
  showReceipt();
}

void AnonymousIncidentScreen::showReceipt() {
  receiptBox_->setVisible(receipt_.has_value());
  if (!receipt_) return;
  // In the code face, whose zero no reader takes for a letter.
  receiptBox_->setText(
      "Sent. Your code is <span style=\"font-family: 'JetBrains Mono'; letter-spacing: 1px;\">" +
      qs(*receipt_).toHtmlEscaped() +
      "</span>. Write it down now: it is shown only once, and it is the only way back to the replies.");
}

// Tries the incidents first and the feedback only when no incident has the code, so at most one of
// the two is found. Both go into locals until the lookups are done: if either throws, the earlier
// result stays on show with its members unchanged.
void AnonymousIncidentScreen::look() {
  const std::string typed = code_->text().trimmed().toStdString();
  std::optional<IncidentFile> incident;
  std::optional<FeedbackFile> feedback;
  try {
    incident = incidents_.byReceipt(typed);
    if (!incident) feedback = feedbackModel_.byReceipt(typed);
  } catch (const std::exception&) {
    // The engine closed underneath: the page stays as it was. Nothing is
    // logged, for what was typed is the code.
    return;
  }
  incident_ = std::move(incident);
  feedback_ = std::move(feedback);
  // Tells a look that found nothing, which shows the not-found sentence, from no look yet, which
  // shows nothing. It also starts the one-minute rule in tick.
  looked_ = true;
  idle_->touch();
  showResult();
}

void AnonymousIncidentScreen::showResult() {
  clearLayout(result_);
  if (!looked_) return;
  if (incident_) {
    result_->addWidget(new IncidentFileTile(*incident_, reporterLabel(incident_->incident, {})));
  } else if (feedback_) {
    result_->addWidget(new FeedbackFileTile(*feedback_));
  } else {
    QLabel* none = plainLabel("Nothing with that code is on this machine yet. It may still be on its way; try again "
                              "after the next sync.",
                              "anon.notFound");
    none->setWordWrap(true);
    none->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    result_->addWidget(none);
  }
}

void AnonymousIncidentScreen::tick() {
  // A code or the replies to one belong to one person: they go a minute
  // after the last input, whatever the idle time.
  if ((receipt_ || looked_) && !leftShown_ && idle_->idleFor() >= kPersonalFor) {
    // Set before leaving, so that later ticks do not leave again by this path. Nothing of the
    // screen is used after leave_, which may bring about its end.
    leftShown_ = true;
    if (leave_) leave_();
    return;
  }
  idle_->tick();
}

// Keys that the focused child ignores travel up to here, which is how Escape works from the
// buttons and the code field.
void AnonymousIncidentScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && leave_) {
    leave_();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool AnonymousIncidentScreen::eventFilter(QObject* watched, QEvent* event) {
  // Input anywhere in the page or its dialogs keeps it open.
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      // The filter sees events for every object in the application, and the cast below holds only
      // for widgets.
      if (watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // A dialog is a window of its own, opened over the page.
        QWidget* opener = w->window() != window() ? w->window()->parentWidget() : nullptr;
        // isAncestorOf stops at the edge of a window, so a field in a dialog is matched through
        // the dialog's parent instead. For a field in the report dialog, opener is this screen and
        // the clock is touched.
        if (w == this || isAncestorOf(w) || (opener && (opener == this || isAncestorOf(opener)))) idle_->touch();
      }
      break;
    default:
      break;
  }
  // False lets the event go on to its receiver: the filter only watches.
  return false;
}

}  // namespace morvanta::incidents
