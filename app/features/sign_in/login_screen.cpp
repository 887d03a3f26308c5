/*
 * Shows the staff sign-in form, or a view that offers a sync while the device has no accounts. The
 * constructor builds both views and connects them; from then on handlers change a few fields
 * (inputs, error, busy and syncing flags, user count) and call refresh, which redraws the widgets
 * from them. Sign-in and sync are started through guardedStart, and their handlers clear the flags
 * and redraw when the work ends. Both builders must have run before the first refresh, because it
 * touches widgets of each.
 */
#include "features/sign_in/login_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "engine_link/engine_loop.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "theming/brand_widgets.h"
#include "shell/status_colours.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"

namespace morvanta::inline sign_in {

// An empty name gives "Your facility · this device".
std::string facilityLine(const std::string& facilityName) {
  return (facilityName.empty() ? std::string("Your facility") : facilityName) + " \u00B7 this device";
}

LoginScreen::LoginScreen(EngineShellModel& model, EngineLoop& loop, LoginInputs inputs, QWidget* parent)
    : QWidget(parent), model_(model), loop_(loop), inputs_(std::move(inputs)) {
  setObjectName("login");
  brand_ = new FacilityBrandPanel("Sign in",
                                  "Use the email and password your administrator set in the portal. A PIN unlocks "
                                  "this machine for the rest of the shift.");
  views_ = new QStackedWidget;
  // The order sets the indexes refresh selects by: 0 for the form, 1 for the view without
  // accounts.
  views_->addWidget(buildForm());
  views_->addWidget(buildNoAccounts());
  besidePanel(this, brand_, views_, 480);

  const FacilityBranding& branding = model_.host().branding();
  if (inputs_.setTitle) {
    guardedNow(this, [&] { inputs_.setTitle(morvanta::windowTitle(branding.shortName, "Sign in")); });
  }
  // Staff accounts arrive with a background pass: the host's notice brings
  // the form without a "Check again".
  connect(&model_, &EngineShellModel::changed, this, [this] {
    // While the form is up a notice is ignored: nothing is counted or redrawn.
    if (showsNoAccounts()) load();
  });
  refresh();
  email_->setFocus();
  // Runs once the event loop turns, when the caller has had the chance to place the screen; with
  // this as context it is dropped if the screen is gone by then.
  QTimer::singleShot(0, this, [this] {
    email_->setFocus();
    load();
  });
}

QWidget* LoginScreen::buildForm() {
  auto* form = new QWidget;
  form->setObjectName("login.form");
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(styledLabel("Sign in", "headline"));
  place_ = styledLabel({}, "small", "login.place");
  column->addWidget(place_);

  notice_ = new QFrame;
  notice_->setObjectName("login.notice");
  // The dot in the object name is escaped, as the selector would otherwise end the id there and
  // read a class. The id keeps the border off the labels inside.
  notice_->setStyleSheet("QFrame#login\\.notice { background: " + rgbaOf(status::amber, 0.12) +
                         "; border: 1px solid " + hexOf(status::amber) + "; border-radius: 8px; }");
  auto* noticeRow = new QHBoxLayout(notice_);
  noticeRow->setContentsMargins(12, 10, 12, 10);
  noticeRow->addWidget(iconLabel(Icon::of(Mark::info), qColour(status::amber), 18), 0, Qt::AlignTop);
  noticeText_ = styledLabel({}, "body", "login.noticeText");
  noticeText_->setStyleSheet("border: none; background: transparent;");
  noticeRow->addWidget(noticeText_, 1);
  column->addWidget(notice_);

  auto field = [&](const QString& label, const QString& key) {
    column->addWidget(styledLabel(label, "small"));
    auto* edit = new QLineEdit;
    edit->setObjectName(key);
    column->addWidget(edit);
    connect(edit, &QLineEdit::returnPressed, this, &LoginScreen::submit);
    return edit;
  };
  email_ = field("Email", "login.email");
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  password_ = field("Password", "login.password");
  password_->setEchoMode(QLineEdit::Password);
  password_->setStyleSheet("QLineEdit { lineedit-password-character: 8226; }");
  password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

  errorLabel_ = styledLabel({}, "body", "login.error");
  errorLabel_->setStyleSheet("color: " + hexOf(status::red) + ";");
  // The line is kept while hidden, so that the form does not jump when an error appears.
  QSizePolicy keep = errorLabel_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  errorLabel_->setSizePolicy(keep);
  // Polishing applies the style sheet first, so that the one-line height below is measured in the
  // font the label will have.
  errorLabel_->ensurePolished();
  errorLabel_->setMinimumHeight(errorLabel_->fontMetrics().height());
  column->addWidget(errorLabel_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  backToLock_ = button(ButtonKind::text, "Back to the lock screen", "login.backToLock");
  attendance_ = button(ButtonKind::outlined, "Staff attendance", "login.attendance", Icon::of(Mark::qrScanner));
  anonymous_ = button(ButtonKind::text, "Speak up anonymously", "login.anonymous");
  submit_ = button(ButtonKind::filled, "Sign in", "login.submit");
  // The doors are looked up when pressed: the root may hand new ones.
  connect(backToLock_, &QPushButton::clicked, this, [this] {
    if (inputs_.backToLock) guardedNow(this, [&] { inputs_.backToLock(); });
  });
  connect(attendance_, &QPushButton::clicked, this, [this] {
    if (inputs_.attendance) guardedNow(this, [&] { inputs_.attendance(); });
  });
  connect(anonymous_, &QPushButton::clicked, this, [this] {
    if (inputs_.anonymous) guardedNow(this, [&] { inputs_.anonymous(); });
  });
  connect(submit_, &QPushButton::clicked, this, &LoginScreen::submit);
  // The other doors wrap onto a second line in a narrow window; Sign in
  // keeps its place at the right.
  auto* doors = new QWidget;
  auto* flow = new FlowLayout(doors, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->addWidget(backToLock_);
  flow->addWidget(attendance_);
  flow->addWidget(anonymous_);
  buttons->addWidget(doors, 1);
  buttons->addWidget(submit_, 0, Qt::AlignTop);
  column->addSpacing(4);
  column->addLayout(buttons);
  return form;
}

QWidget* LoginScreen::buildNoAccounts() {
  auto* view = new QWidget;
  view->setObjectName("login.noAccountsView");
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(iconLabel(Icon::of(Mark::people), qColour(status::slate), 48));
  column->addWidget(styledLabel("No account on this device yet", "headline", "login.noAccounts"));
  column->addWidget(styledLabel("Staff accounts reach this machine from the cloud with the first sync. Connect it to "
                                "the hospital network or the internet and sync, then ask your administrator to "
                                "confirm your account is on the facility's staff list.",
                                "body"));
  auto* buttons = new QHBoxLayout;
  syncButton_ = button(ButtonKind::filled, "Sync now", "login.syncNow");
  auto* again = button(ButtonKind::outlined, "Check again", "login.checkAgain");
  connect(syncButton_, &QPushButton::clicked, this, &LoginScreen::syncNow);
  connect(again, &QPushButton::clicked, this, &LoginScreen::load);
  buttons->addWidget(syncButton_);
  buttons->addWidget(again);
  buttons->addStretch(1);
  column->addLayout(buttons);
  return view;
}

// Replaces the whole set. Nothing has to be reconnected, as the handlers read inputs_ when they
// run; a sign-in under way keeps the function it started with.
void LoginScreen::setInputs(LoginInputs inputs) {
  inputs_ = std::move(inputs);
  refresh();
}

// Reads the state and changes none of it, so it may be called at any point after construction. It
// leaves the email and password fields alone, so a redraw does not lose what is being typed.
void LoginScreen::refresh() {
  const FacilityBranding& branding = model_.host().branding();
  brand_->setBranding(branding);
  views_->setCurrentIndex(showsNoAccounts() ? 1 : 0);
  place_->setText(QString::fromStdString(facilityLine(branding.name)));
  notice_->setVisible(inputs_.notice.has_value());
  noticeText_->setText(QString::fromStdString(inputs_.notice.value_or("")));
  errorLabel_->setText(QString::fromStdString(error_.value_or("")));
  errorLabel_->setVisible(error_.has_value());
  backToLock_->setVisible(static_cast<bool>(inputs_.backToLock));
  attendance_->setVisible(static_cast<bool>(inputs_.attendance));
  anonymous_->setVisible(true);
  submit_->setText(busy_ ? "Signing in\u2026" : "Sign in");
  submit_->setEnabled(!busy_);
  syncButton_->setText(syncing_ ? "Syncing\u2026" : "Sync now");
  syncButton_->setEnabled(!syncing_);
}

void LoginScreen::load() {
  // The test is on the optional, not the number: a count of 0 is stored, while a failed read gives
  // nothing and leaves the last count standing.
  if (std::optional<std::int64_t> count = guardedNow(this, [this] { return model_.userCount(); })) {
    userCount_ = *count;
  }
  refresh();
}

void LoginScreen::syncNow() {
  if (syncing_) return;
  syncing_ = true;
  refresh();
  // Counts again after the flag is down, so that accounts brought by the pass can swap in the
  // form. Without a sync function the same steps run at once, and the button amounts to "Check
  // again".
  auto finish = [this] {
    syncing_ = false;
    refresh();
    load();
  };
  if (!inputs_.sync) {
    finish();
    return;
  }
  Guarded<void> handlers;
  // A failed pass is what the host records; the view stays as it was.
  handlers.failed = [](const QString&) {};
  handlers.always = finish;
  guardedStart<void>(loop_, this, inputs_.sync, std::move(handlers));
}

void LoginScreen::submit() {
  // The disabled button is not enough: Return in a field comes here too, and a second attempt must
  // not start beside the first.
  if (busy_) return;
  // Runs before the fields are checked, so an attempt with an empty password is reported as well.
  if (inputs_.onAttempt) guardedNow(this, [this] { inputs_.onAttempt(); });
  // Spaces around the email are dropped, so one of spaces alone is refused below as missing; the
  // password is taken exactly as typed, as a space may be part of it.
  const std::string email = email_->text().trimmed().toStdString();
  const std::string password = password_->text().toStdString();
  if (email.empty() || password.empty()) {
    error_ = kMissingCredentials;
    refresh();
    return;
  }
  busy_ = true;
  error_.reset();
  refresh();
  Guarded<AuthResult> handlers;
  // A refused sign-in also arrives here, with ok() false; its message is shown and the password
  // stays in the field. Only success clears it.
  handlers.done = [this](AuthResult result) {
    if (result.ok()) {
      error_.reset();
      password_->clear();
    } else {
      error_ = result.message;
    }
  };
  // A sign-in that broke shows what broke; the form stays usable.
  handlers.failed = [this](const QString& text) { error_ = text.toStdString(); };
  // The other handlers set error_ without drawing it; this refresh puts it on screen and enables
  // the button again.
  handlers.always = [this] {
    busy_ = false;
    refresh();
  };
  // A copy, so that setInputs can replace inputs_ while the attempt runs. The closure below holds
  // its own email and password too, so none of it depends on the locals of submit.
  std::function<Task<AuthResult>(std::string, std::string)> signIn = inputs_.signIn;
  if (!signIn) {
    signIn = [this](std::string e, std::string p) { return model_.signIn(std::move(e), std::move(p)); };
  }
  guardedStart<AuthResult>(
      loop_, this, [signIn, email, password] { return signIn(email, password); }, std::move(handlers));
}

}  // namespace morvanta::sign_in
