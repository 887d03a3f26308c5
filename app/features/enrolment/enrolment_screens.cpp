#include "features/enrolment/enrolment_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

#include "engine_link/engine_loop.h"
#include "features/shell/engine_shell_model.h"
#include "host/engine_host.h"
#include "host/host_environment.h"
#include "theming/brand_widgets.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"

namespace morvanta::inline enrolment {

std::string serverLine(const std::string& origin, const HardwareFingerprint& fingerprint, const std::string& hostName) {
  return "Server: " + origin + " \u00B7 Host: " + (hostName.empty() ? std::string() : hostName + ", ") +
         (fingerprint.machineGuid.empty() ? "no machine id" : "machine id read");
}

std::string pendingText(const std::optional<std::string>& deviceId) {
  return "Device " + deviceId.value_or("") +
         " has been submitted. The platform administrator will approve it and choose what this machine may hold. "
         "This screen checks every 15 seconds.";
}

std::string approvedText(const std::optional<std::string>& lastError, const std::optional<std::string>& message) {
  std::string text = "The local database is not open yet.";
  if (lastError) text += "\n\n" + *lastError;
  if (message) text += "\n\n" + *message;
  return text;
}

std::string leaseExpiryText(Instant expiry) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(expiry);
  const std::time_t t = system_clock::to_time_t(system_clock::time_point(seconds.time_since_epoch()));
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  const auto millis = duration_cast<milliseconds>(expiry - seconds).count();
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
  return std::string(text) + fraction;
}

std::string lockedText(const std::optional<Instant>& expiry, const std::optional<std::string>& message) {
  std::string text = expiry ? "Its lease expired at " + leaseExpiryText(*expiry) + " and could not be renewed."
                            : std::string("Its lease expired and could not be renewed.");
  text +=
      " Local data is kept but cannot be opened until the hub or the internet is reachable and the platform renews "
      "the lease.";
  if (message) text += "\n\n" + *message;
  return text;
}

namespace {

// The left side of the flow: the product, not yet a facility.
class BrandPanel : public QWidget {
 public:
  BrandPanel() {
    setObjectName("enrolment.brand");
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 28);
    column->setSpacing(8);
    auto white = [](const QString& text, const QString& style) {
      auto* l = new QLabel(text);
      l->setWordWrap(true);
      l->setStyleSheet("color: " + hexOf(colour::white) + "; " + style);
      return l;
    };
    column->addWidget(white("Morvanta", "font-family: 'Plus Jakarta Sans'; font-size: 22px; font-weight: 800;"));
    column->addWidget(white(kProductTagline, "color: " + rgbaOf(colour::white, 0.75) + "; font-size: 11px; letter-spacing: 1px;"));
    column->addStretch(1);
    column->addWidget(white("Set up this device", "font-family: 'Plus Jakarta Sans'; font-size: 30px; font-weight: 800;"));
    column->addWidget(white("Enter the pairing code from your administrator. Approval happens in the portal; until "
                            "then this machine holds no patient data.",
                            "color: " + rgbaOf(colour::white, 0.85) + "; font-size: 14px;"));
    column->addSpacing(12);
    for (const char* line : {"Works offline", "Secure and reliable", "Built for Nigerian hospitals"}) {
      auto* row = new QHBoxLayout;
      row->addWidget(iconLabel(Icon::of(Mark::checkCircle), qColour(status::green), 18));
      row->addWidget(white(line, "font-size: 14px;"), 1);
      column->addLayout(row);
    }
    column->addStretch(1);
    column->addWidget(white(kProductLine, "color: " + rgbaOf(colour::white, 0.45) + "; font-size: 11px;"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, qColour(colour::navy));
    g.setColorAt(1, qColour(colour::navySoft));
    p.fillRect(rect(), g);
  }
};

// The icon, the title as a heading, the text, then the actions.
QWidget* messagePanel(const QString& title, const QString& text, std::vector<QPushButton*> actions, Mark icon,
                 Argb iconColour) {
  auto* view = new QWidget;
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(iconLabel(Icon::of(icon), qColour(iconColour), 44));
  column->addWidget(styledLabel(title, "headline", "enrolment.title"));
  column->addWidget(styledLabel(text, "body", "enrolment.text"));
  if (!actions.empty()) {
    auto* row = new QHBoxLayout;
    for (QPushButton* b : actions) row->addWidget(b);
    row->addStretch(1);
    column->addSpacing(4);
    column->addLayout(row);
  }
  return view;
}

std::string viewFor(const std::optional<EnrolmentSnapshot>& snapshot) {
  if (!snapshot) return "progress";
  switch (snapshot->state) {
    case EnrolmentState::unenrolled:
      return "pairing";
    case EnrolmentState::pending:
      return "pending";
    case EnrolmentState::approved:
      return "approved";
    case EnrolmentState::locked:
      return "locked";
    case EnrolmentState::rejected:
      return "rejected";
    case EnrolmentState::destroyed:
      break;
  }
  return "destroyed";
}

}  // namespace

PairingForm::PairingForm(EngineHost& host, EngineLoop& loop, QWidget* parent)
    : QWidget(parent), host_(host), loop_(loop) {
  setObjectName("enrolment.pairing");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(styledLabel("Pair this device", "headline"));
  column->addWidget(styledLabel(
      "The code is on the facility page of the portal. It looks like VTL-3MWR-26PC.", "small"));
  column->addWidget(styledLabel("Facility pairing code", "small"));
  code_ = new QLineEdit;
  code_->setObjectName("enrolment.code");
  code_->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
  code_->setFont(monoFont(16));
  connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) {
    const int at = code_->cursorPosition();
    code_->setText(text.toUpper());
    code_->setCursorPosition(at);
  });
  connect(code_, &QLineEdit::returnPressed, this, &PairingForm::submit);
  column->addWidget(code_);
  column->addWidget(styledLabel(qs(serverLine(host_.cloud().settings().origin, host_.readFingerprint(), machineName())), "small",
                                "enrolment.server"));
  message_ = styledLabel({}, "body", "enrolment.message");
  message_->setStyleSheet("color: " + hexOf(status::red) + ";");
  column->addWidget(message_);
  submit_ = button(ButtonKind::filled, "Submit for approval", "enrolment.submit");
  connect(submit_, &QPushButton::clicked, this, &PairingForm::submit);
  column->addWidget(submit_, 0, Qt::AlignRight);
  refresh();
  QTimer::singleShot(0, code_, [c = code_] { c->setFocus(); });
}

void PairingForm::refresh() {
  std::optional<std::string> shown = failure_;
  if (!shown && host_.snapshot()) shown = host_.snapshot()->message;
  message_->setText(qs(shown.value_or("")));
  message_->setVisible(shown.has_value());
  submit_->setText(submitting_ ? "Submitting\u2026" : "Submit for approval");
  submit_->setEnabled(!submitting_);
}

void PairingForm::submit() {
  if (submitting_ || code_->text().trimmed().isEmpty()) return;
  submitting_ = true;
  failure_.reset();
  refresh();
  Guarded<EnrolmentSnapshot> handlers;
  handlers.failed = [this](const QString& text) { failure_ = text.toStdString(); };
  handlers.always = [this] {
    submitting_ = false;
    refresh();
  };
  guardedStart<EnrolmentSnapshot>(
      loop_, this, [host = &host_, code = code_->text().toStdString()] { return host->enrol(code); },
      std::move(handlers));
}

EnrolmentFlow::EnrolmentFlow(EngineShellModel& model, EngineLoop& loop, QWidget* parent)
    : QWidget(parent), model_(model), loop_(loop) {
  setObjectName("enrolment");
  auto* content = new QWidget;
  holder_ = new QVBoxLayout(content);
  holder_->setContentsMargins(0, 0, 0, 0);
  besidePanel(this, new BrandPanel, content, 560);
  connect(&model_, &EngineShellModel::changed, this, guardedSlot(this, [this] { refresh(); }));
  refresh();
}

void EnrolmentFlow::call(Task<void> (EngineHost::*request)()) {
  guardedStart<void>(loop_, this, [host = &model_.host(), request] { return (host->*request)(); }, {});
}

QWidget* EnrolmentFlow::build(const std::string& view) {
  EngineHost& host = model_.host();
  const std::optional<EnrolmentSnapshot>& s = host.snapshot();
  const std::optional<std::string> message = s ? s->message : std::nullopt;
  auto action = [this](ButtonKind kind, const QString& label, const QString& key,
                       Task<void> (EngineHost::*request)()) {
    QPushButton* b = button(kind, label, key);
    connect(b, &QPushButton::clicked, this, [this, request] { call(request); });
    return b;
  };
  if (view == "progress") {
    auto* bar = new QProgressBar;
    bar->setObjectName("enrolment.progress");
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    return bar;
  }
  if (view == "pairing") return new PairingForm(host, loop_);
  if (view == "pending") {
    return messagePanel("Waiting for approval", qs(pendingText(s->deviceId)),
                   {action(ButtonKind::tonal, "Check now", "enrolment.checkNow", &EngineHost::poll)}, Mark::hourglass,
                   status::blue);
  }
  if (view == "approved") {
    return messagePanel("This device is approved", qs(approvedText(host.lastError(), message)),
                   {action(ButtonKind::tonal, "Refresh from cloud", "enrolment.refresh", &EngineHost::poll),
                    action(ButtonKind::outlined, "Renew lease", "enrolment.renew", &EngineHost::renew)},
                   Mark::verified, status::green);
  }
  if (view == "locked") {
    return messagePanel("This device is locked", qs(lockedText(s->leaseExpiry, message)),
                   {action(ButtonKind::filled, "Try to renew now", "enrolment.renewNow", &EngineHost::renew)},
                   Mark::lock, status::amber);
  }
  if (view == "rejected") {
    return messagePanel("This device was not approved",
                   "The platform administrator rejected this enrolment. Ask them to review it, then reinstall the "
                   "application to try again.",
                   {}, Mark::info, status::blue);
  }
  return messagePanel("This device has been retired",
                 "Its keys and local data were removed. Reinstall the application and enrol again if it should be used.",
                 {}, Mark::info, status::blue);
}

void EnrolmentFlow::refresh() {
  const std::string view = viewFor(model_.host().snapshot());
  if (view == view_ && current_) {
    // The pairing form keeps what is typed; the message views hold
    // nothing and are made again.
    if (auto* form = qobject_cast<PairingForm*>(current_)) {
      form->refresh();
      return;
    }
  }
  view_ = view;
  if (current_) {
    holder_->removeWidget(current_);
    current_->hide();
    current_->deleteLater();
  }
  current_ = build(view);
  holder_->addWidget(current_);
  current_->show();
}

}  // namespace morvanta::enrolment
