/*
 * Draws the PIN lock and turns a picked user and a typed PIN into an unlock request. The
 * constructor builds the widgets once and shows a progress bar; load() runs from the event loop,
 * reads the recent users, and has buildTiles() make a tile for each. Choosing a tile goes to
 * pick(), which stores the user and resets the attempt, and submit() then sends the PIN with that
 * user's id. The methods do not set single widgets as they go: they change the state members and
 * call refresh(), which draws the screen from them.
 */
#include "features/lock/lock_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "engine_link/engine_loop.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "core/format.h"
#include "theming/brand_widgets.h"
#include "shell/status_colours.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"

namespace morvanta::inline lock {

// Counts digits, not bytes: the dot is one character on the screen but two bytes in UTF-8, so a
// length of 4 gives four dots in an eight-byte string. Zero or a negative length gives an empty
// hint.
std::string pinHint(int pinLength) {
  std::string hint;
  for (int i = 0; i < pinLength; ++i) hint += "\u00B7";
  return hint;
}

std::string shortPinMessage(int pinLength) { return "Enter your " + std::to_string(pinLength) + "-digit PIN."; }

// A negative count is treated like zero and gives no line, so the caller can hide the label on
// null alone.
std::optional<std::string> attemptsLine(std::optional<int> attemptsLeft) {
  if (!attemptsLeft || *attemptsLeft <= 0) return std::nullopt;
  return std::to_string(*attemptsLeft) + (*attemptsLeft == 1 ? " attempt" : " attempts") + " left";
}

std::string lockedUntilLine(const std::string& clock) { return "PIN locked until " + clock; }

// An unnamed facility's primaryColour is not looked at, so the tiles keep the status blue whatever
// that field holds.
Argb tileAccent(const FacilityBranding& branding) {
  return branding.unnamed() ? status::blue : branding.primaryColour;
}

// The age is worked out once, when the tile is made. It does not tick on by itself; load() has to
// build the tiles again for a newer text.
std::string signedInLine(Instant lastSeen, Instant now) { return "Signed in " + formatAge(now - lastSeen); }

// The object name carries the user id and is set first, because setSelected() builds its style
// selector from it and LockScreen::refresh() finds the chosen tile by it. The closing
// setSelected(false) gives the tile its first border.
UserTile::UserTile(const RecentUser& user, Argb accent, Instant now, QWidget* parent)
    : QFrame(parent), accent_(accent) {
  setObjectName(QString::fromStdString("lock.user." + user.userId));
  setFixedWidth(190);
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(6);
  auto* avatar = new QLabel(QString::fromStdString(initialsOf(user.displayName)));
  avatar->setObjectName("tile.initials");
  avatar->setTextFormat(Qt::PlainText);
  avatar->setFixedSize(44, 44);
  avatar->setAlignment(Qt::AlignCenter);
  avatar->setStyleSheet("QLabel { background: " + hexOf(accent) +
                        "; color: " + hexOf(colour::white) + "; border-radius: 22px; border: none; font-family: \"Plus Jakarta Sans\";"
                        " font-weight: 700; font-size: 15px; }");
  auto* name = new ElidedLabel(QString::fromStdString(user.displayName));
  name->setObjectName("tile.name");
  name->setStyleSheet("QLabel { font-weight: 600; border: none; background: transparent; }");
  auto* seen = new QLabel(QString::fromStdString(signedInLine(user.lastSeen, now)));
  seen->setObjectName("tile.seen");
  seen->setTextFormat(Qt::PlainText);
  seen->setStyleSheet("QLabel { color: " + hexOf(status::slate) + "; font-size: 12px; border: none; background: transparent; }");
  column->addWidget(avatar);
  column->addWidget(name);
  column->addWidget(seen);
  setSelected(false);
}

// Restyles the tile for its state. The picked look has a 2 px border; the plain one has 1 px of
// border and 1 px of padding, which is 2 px as well, so the contents stay where they are.
void UserTile::setSelected(bool selected) {
  selected_ = selected;
  // The object name contains dots, and in a style sheet a bare dot after an id starts a class
  // selector. Escaping them makes "lock.user.7" into "lock\.user\.7", which matches the name as a
  // whole.
  const QString self = "QFrame#" + objectName().replace(".", "\\.");
  setStyleSheet(selected ? self + " { background: " + rgbaOf(accent_, 0.08) + "; border: 2px solid " + hexOf(accent_) +
                               "; border-radius: 12px; }"
                         // The thinner border's padding keeps the tile's size as it is picked.
                         : self + " { background: " + hexOf(colour::white) + "; border: 1px solid " + hexOf(colour::rule) + "; border-radius: 12px;"
                                  " padding: 1px; }");
}

// A press counts when the left button is let go inside the tile, so dragging off it before release
// cancels. The picked slot leads to LockScreen::pick(), which restyles the tiles but does not
// rebuild them, so this tile still exists for the base class call.
void UserTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit picked();
  QFrame::mouseReleaseEvent(event);
}

// Builds every widget up front and leaves the data for later. The order of the pages added to
// users_ is fixed by refresh(), which picks them by number: 0 for progress, 1 for nobody, 2 for
// the tiles.
LockScreen::LockScreen(EngineShellModel& model, EngineLoop& loop, LockInputs inputs, QWidget* parent)
    : QWidget(parent), model_(model), loop_(loop), inputs_(std::move(inputs)) {
  setObjectName("lock");
  brand_ = new FacilityBrandPanel("This machine is locked",
                                  "Pick your name and enter your PIN to continue. Shared machines are normal here; "
                                  "switching to your own name keeps the record straight.");
  brand_->setBranding(model_.host().branding());

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(styledLabel("Who is this?", "headline"));
  column->addWidget(styledLabel(
      "The last people signed in on this machine. A PIN works for twelve hours after a full sign-in.", "small"));

  users_ = new QStackedWidget;
  auto* progress = new QProgressBar;
  progress->setObjectName("lock.progress");
  // A range of 0 to 0 makes Qt draw a moving busy bar, as the read has no measurable progress.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedHeight(6);
  auto* progressPage = new QWidget;
  auto* progressColumn = new QVBoxLayout(progressPage);
  progressColumn->addWidget(progress);
  progressColumn->addStretch(1);
  users_->addWidget(progressPage);
  users_->addWidget(styledLabel(
      "Nobody has signed in on this machine in the last twelve hours. Sign in with your email and password.", "body",
      "lock.noRecent"));
  tiles_ = new QWidget;
  tileFlow_ = new FlowLayout(tiles_, 12);
  users_->addWidget(tiles_);
  column->addWidget(users_);

  card_ = new QFrame;
  card_->setObjectName("lock.card");
  card_->setProperty("card", true);
  auto* cardColumn = new QVBoxLayout(card_);
  cardColumn->setContentsMargins(20, 18, 20, 18);
  cardColumn->setSpacing(10);
  pinFor_ = styledLabel({}, "title", "lock.pinFor");
  pinFor_->setStyleSheet("border: none;");
  pin_ = new QLineEdit;
  pin_->setObjectName("lock.pin");
  pin_->setMaxLength(6);
  // The validator stops anything but the digits 0 to 9, so the byte count that submit() takes of
  // the text equals the number of digits. The field owns the validator.
  pin_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), pin_));
  pin_->setEchoMode(QLineEdit::Password);
  pin_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText);
  QFont mono = monoFont(20);
  mono.setLetterSpacing(QFont::AbsoluteSpacing, 8);
  pin_->setFont(mono);
  pin_->setStyleSheet("QLineEdit { font-family: \"JetBrains Mono\"; font-size: 20px; letter-spacing: 8px;"
                      " lineedit-password-character: 8226; }");
  // Return in the field and the button both lead to submit(), which has its own check for an
  // attempt already running; the disabled button alone would not stop the Return key.
  connect(pin_, &QLineEdit::returnPressed, this, &LockScreen::submit);
  errorLabel_ = styledLabel({}, "body", "lock.error");
  errorLabel_->setStyleSheet("color: " + hexOf(status::red) + "; border: none;");
  attempts_ = styledLabel({}, "body", "lock.attemptsLeft");
  attempts_->setStyleSheet("color: " + hexOf(status::amber) + "; border: none;");
  locked_ = styledLabel({}, "body", "lock.lockedUntil");
  locked_->setStyleSheet("color: " + hexOf(status::red) + "; border: none;");
  submit_ = button(ButtonKind::filled, "Unlock", "lock.submit");
  connect(submit_, &QPushButton::clicked, this, &LockScreen::submit);
  for (QWidget* w : std::initializer_list<QWidget*>{pinFor_, pin_, errorLabel_, attempts_, locked_}) {
    cardColumn->addWidget(w);
  }
  cardColumn->addWidget(submit_, 0, Qt::AlignLeft);
  column->addWidget(card_);
  // The card and its refusal line keep their room while hidden, so that
  // "Unlock" stays under the pointer as a one-line refusal comes and goes.
  pinFor_->setText("PIN for");
  for (QWidget* w : std::initializer_list<QWidget*>{card_, errorLabel_}) {
    QSizePolicy keep = w->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    w->setSizePolicy(keep);
  }

  auto* someoneElse =
      button(ButtonKind::text, "Sign in as someone else", "lock.someoneElse", Icon::of(Mark::personSearch));
  connect(someoneElse, &QPushButton::clicked, this, [this] {
    // The callback is optional and is tested at the press, so the link does nothing when none was
    // given.
    if (inputs_.someoneElse) guardedNow(this, [this] { inputs_.someoneElse(); });
  });
  // Under the tiles, above the card: the room the card keeps while hidden
  // is then at the foot of the page, not between the tiles and this link.
  column->insertWidget(column->indexOf(card_), someoneElse, 0, Qt::AlignLeft);
  // From the top: a refusal of two lines, or the lock's line under it, then
  // moves nothing above it.
  besidePanel(this, brand_, content, 640, true);

  if (inputs_.setTitle) {
    guardedNow(this, [this] { inputs_.setTitle(morvanta::windowTitle(model_.host().branding().shortName, "Locked")); });
  }
  // With recent_ still unset this shows the progress page and hides the card. The read is put off
  // to the event loop so that construction finishes first, and the timer is tied to this widget,
  // so it is dropped if the screen is destroyed before then.
  refresh();
  QTimer::singleShot(0, this, &LockScreen::load);
}

// Reads the recent users and rebuilds the tiles. A read that fails counts as an empty list, so the
// screen moves on to the "nobody" page instead of staying on progress. recent_ must be set before
// buildTiles(), which dereferences it. A sole user is picked at once, and pick() does the refresh
// in that case.
void LockScreen::load() {
  std::optional<std::vector<RecentUser>> users = guardedNow(this, [this] { return model_.recentUsers(); });
  recent_ = users.value_or(std::vector<RecentUser>{});
  buildTiles();
  if (recent_->size() == 1) {
    pick(recent_->front());
  } else {
    refresh();
  }
}

// Replaces all tiles with new ones for recent_, which must hold a value. Old tiles are taken out
// of the layout and deleted later from the event loop, and the list is cleared straight away so
// that refresh() does not touch a tile on its way out.
void LockScreen::buildTiles() {
  for (UserTile* t : tileWidgets_) {
    tileFlow_->removeWidget(t);
    t->deleteLater();
  }
  tileWidgets_.clear();
  const Argb accent = tileAccent(model_.host().branding());
  // One reading of the corrected clock serves every tile, so their ages are measured from the same
  // moment.
  const Instant now = model_.host().clock().correctedNow();
  for (const RecentUser& user : *recent_) {
    auto* tile = new UserTile(user, accent, now);
    // The user is captured by value: a later load() replaces the vector behind recent_, and a
    // reference into it would dangle.
    connect(tile, &UserTile::picked, this, [this, user] { pick(user); });
    tileFlow_->addWidget(tile);
    tileWidgets_.push_back(tile);
  }
}

// Starts a fresh attempt for this user. The PIN, the error, the attempts left and the lock time
// all belong to the person picked before and would otherwise show under the new name.
void LockScreen::pick(const RecentUser& user) {
  selected_ = user;
  pin_->clear();
  error_.reset();
  attemptsLeft_.reset();
  lockedUntil_.reset();
  refresh();
  // The field takes the keys once the card is on show.
  QTimer::singleShot(0, pin_, [p = pin_] { p->setFocus(); });
}

// Draws everything from the members and changes none of the attempt's state, so it can be called
// after any change and as often as needed.
void LockScreen::refresh() {
  users_->setCurrentIndex(!recent_ ? 0 : recent_->empty() ? 1 : 2);
  for (UserTile* t : tileWidgets_) {
    // The prefix must stay the same as in the UserTile constructor; if the two differ, no tile
    // shows as picked.
    t->setSelected(selected_ && t->objectName().toStdString() == "lock.user." + selected_->userId);
  }
  card_->setVisible(selected_.has_value());
  if (selected_) pinFor_->setText(QString::fromStdString("PIN for " + selected_->displayName));
  pin_->setPlaceholderText(QString::fromStdString(pinHint(model_.pinLength())));
  // A hidden line keeps a line's height, so the card does not change as it shows.
  errorLabel_->setText(QString::fromStdString(error_.value_or(" ")));
  errorLabel_->setVisible(error_.has_value());
  const std::optional<std::string> attempts = attemptsLine(attemptsLeft_);
  attempts_->setText(QString::fromStdString(attempts.value_or("")));
  // A refusal's sentence already counts the attempts left: the count shows once.
  attempts_->setVisible(attempts.has_value() && !error_);
  locked_->setText(lockedUntil_ ? QString::fromStdString(lockedUntilLine(*lockedUntil_)) : QString());
  locked_->setVisible(lockedUntil_.has_value());
  submit_->setText(busy_ ? "Checking\u2026" : "Unlock");
  submit_->setEnabled(!busy_);
}

// Sends the PIN for the picked user. It returns quietly when nobody is picked or an attempt is
// running, so a second Return cannot start another. A PIN such as "123" is refused here and uses
// up no engine call.
void LockScreen::submit() {
  if (!selected_ || busy_) return;
  const std::string pin = pin_->text().toStdString();
  if (pin.size() < 4) {
    error_ = shortPinMessage(model_.pinLength());
    // The next attempt starts afresh, not after these digits.
    pin_->clear();
    refresh();
    return;
  }
  // The busy flag and the cleared error are drawn before the call starts, so the button reads
  // "Checking" and is disabled while the answer is awaited. The always handler is what sets the
  // flag back.
  busy_ = true;
  error_.reset();
  refresh();
  Guarded<AuthResult> handlers;
  // Copies the engine's answer into the state that refresh() draws. A success clears the error and
  // does no more: leaving the lock screen is not done in this class.
  handlers.done = [this](AuthResult result) {
    error_ = result.ok() ? std::nullopt : std::optional(result.message);
    attemptsLeft_ = result.attemptsLeft;
    lockedUntil_ = result.lockedUntil ? std::optional(result.lockedUntilClock) : std::nullopt;
  };
  // The call broke without an answer, so the text is shown as the error while the attempts left
  // and the lock time keep the values they had.
  handlers.failed = [this](const QString& text) { error_ = text.toStdString(); };
  // Every attempt clears the PIN, right, wrong or broken.
  handlers.always = [this] {
    busy_ = false;
    pin_->clear();
    refresh();
    // Puts the cursor back for another try. This reads error_, so it depends on done or failed
    // having run before it.
    if (error_) pin_->setFocus();
  };
  // The function, the PIN and the user id are copied into the started call, so picking another
  // tile meanwhile does not change whose PIN is being checked. Without an unlock input the shell
  // model is asked directly.
  std::function<Task<AuthResult>(std::string, std::string)> unlock = inputs_.unlock;
  if (!unlock) {
    unlock = [this](std::string p, std::string id) { return model_.unlock(std::move(p), std::move(id)); };
  }
  guardedStart<AuthResult>(
      loop_, this, [unlock, pin, userId = selected_->userId] { return unlock(pin, userId); }, std::move(handlers));
}

}  // namespace morvanta::lock
