/*
 * Runs the kiosk's cycle from badge to message. The first showing asks for the camera, and
 * started() either puts its live picture on show or releases it. Enter in the badge field runs
 * submit(), which takes a still if the camera is ready and passes code and photograph to record();
 * that makes the scan through the model and shows the outcome until shown_ runs out. busy_ is held
 * from submit() until record() has its outcome, so scans do not overlap.
 */
#include "features/staff/attendance_point_screen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "features/staff/engine_staff_model.h"
#include "features/staff/staff_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/icons.h"
#include "widgets/kit.h"

namespace morvanta::inline staff {
namespace {

constexpr int kPictureWidth = 360;
// 360 wide gives 270 high, the same 4:3 shape as a 640x480 picture.
constexpr int kPictureHeight = kPictureWidth * 3 / 4;

// The box starts hidden; showMessages() alone shows it and fills in its text.
QLabel* tintedBox(Argb colour, const QString& text, const char* key) {
  QLabel* box = plainLabel({}, key);
  box->setWordWrap(true);
  box->setStyleSheet(QString("QLabel { background: %1; color: %2; border-radius: 10px; padding: 14px;"
                             " font-size: 18px; font-weight: 700; }")
                         .arg(rgbaOf(colour, 0.14), text));
  box->hide();
  return box;
}

}  // namespace

AttendancePointScreen::AttendancePointScreen(EngineStaffModel& model, std::function<void()> signInInstead,
                                             std::unique_ptr<AttendanceCamera> camera, std::string facilityName,
                                             Hour hour, Waits waits, QWidget* parent)
    : QWidget(parent),
      model_(model),
      signInInstead_(std::move(signInInstead)),
      camera_(std::move(camera)),
      hour_(hour ? std::move(hour) : Hour([] { return QTime::currentTime().hour(); })),
      waits_(waits) {
  setObjectName("attendance");
  shown_.setSingleShot(true);
  shown_.setInterval(waits_.shownMs);
  // Result and error share one timer and are cleared together, since a scan leaves at most one
  // outcome on show.
  connect(&shown_, &QTimer::timeout, this, [this] {
    result_.reset();
    error_.reset();
    showMessages();
  });

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 16, 24, 24);
  outer->setSpacing(16);
  auto* top = new QHBoxLayout;
  QPushButton* back = button(ButtonKind::text, "Sign in instead", "attendance.signIn");
  back->setText(QString::fromUtf8("\u2190 Sign in instead"));
  connect(back, &QPushButton::clicked, this, [this] {
    if (signInInstead_) signInInstead_();
  });
  top->addWidget(back);
  top->addStretch(1);
  QLabel* facility = plainLabel(QString::fromStdString(facilityName), "attendance.facility");
  facility->setStyleSheet("color: " + hexOf(status::slate) + "; font-weight: 600;");
  top->addWidget(facility);
  outer->addLayout(top);

  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(24);
  auto* left = new QVBoxLayout;
  left->setSpacing(12);
  QLabel* title = plainLabel("Staff attendance", "attendance.title");
  setTextStyle(title, "headline");
  left->addWidget(title);
  QLabel* line = plainLabel("Hold your badge to the scanner when you arrive and when you leave.", "attendance.line");
  line->setWordWrap(true);
  left->addWidget(line);
  QLabel* label = plainLabel("Badge", "attendance.badgeLabel");
  label->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  left->addWidget(label);
  badge_ = new QLineEdit;
  badge_->setObjectName("attendance.badge");
  badge_->setPlaceholderText("Scan the badge");
  // The badge code is masked, as the kiosk stands in view of others.
  badge_->setEchoMode(QLineEdit::Password);
  badge_->addAction(coloured(Icon::of(Mark::qrScanner), qColour(status::slate), 16), QLineEdit::LeadingPosition);
  connect(badge_, &QLineEdit::returnPressed, this, &AttendancePointScreen::submit);
  left->addWidget(badge_);
  resultBox_ = tintedBox(status::green, hexOf(colour::greenDeep), "attendance.result");
  errorBox_ = tintedBox(status::red, hexOf(colour::redDeep), "attendance.error");
  left->addWidget(resultBox_);
  left->addWidget(errorBox_);
  left->addStretch(1);
  row->addLayout(left, 1);

  auto* picture = new QFrame;
  picture->setObjectName("attendance.picture");
  picture->setFixedSize(kPictureWidth, kPictureHeight);
  // The dot in the object name is escaped, because a style sheet would otherwise read what follows
  // it as a class selector.
  picture->setStyleSheet("QFrame#attendance\\.picture { background: " + hexOf(colour::rule) + "; border-radius: 10px; }");
  picture_ = new QStackedLayout(picture);
  QLabel* none = plainLabel("No camera; scans are taken without a photograph.", "attendance.noCamera");
  none->setWordWrap(true);
  none->setAlignment(Qt::AlignCenter);
  none->setStyleSheet("color: " + hexOf(status::slate) + "; padding: 16px;");
  // This label is the first page of the stack and stays on show unless started() adds a live
  // picture over it.
  picture_->addWidget(none);
  row->addWidget(picture, 0, Qt::AlignTop);
  outer->addWidget(centredColumn(content, 960), 1);
  badge_->setFocus();
}

AttendancePointScreen::~AttendancePointScreen() {
  shown_.stop();
  badge_->clearFocus();
  badge_->clear();
  // The preview is a child widget and is destroyed after camera_, so the camera is detached from
  // it here while both still exist.
  if (camera_) camera_->dispose();
}

void AttendancePointScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  badge_->setFocus();
  // A widget can be shown many times, but the camera is asked for once. The flag is set before the
  // call because the answer may come back inside it.
  if (startAsked_ || !camera_) return;
  startAsked_ = true;
  QPointer<AttendancePointScreen> self(this);
  startWithin(*camera_, this, waits_.startMs, [self](bool ready) {
    if (self) self->started(ready);
  });
}

void AttendancePointScreen::started(bool ready) {
  ready_ = ready;
  if (!ready) {
    // A camera that failed or never answered is let go: scans go on without.
    camera_->dispose();
    return;
  }
  // The view comes without a parent; adding it to the stack gives it one, and with that an owner.
  QWidget* view = camera_->preview();
  view->setObjectName("attendance.preview");
  picture_->addWidget(view);
  picture_->setCurrentWidget(view);
}

void AttendancePointScreen::submit() {
  const QString typed = badge_->text();
  // Blank input and a second Enter during a scan are ignored. Trimming serves only this test, and
  // the code goes on as typed.
  if (typed.trimmed().isEmpty() || busy_) return;
  busy_ = true;
  badge_->setEnabled(false);
  const std::string code = typed.toStdString();
  if (!ready_) {
    record(code, std::nullopt);
    return;
  }
  QPointer<AttendancePointScreen> self(this);
  // busy_ is cleared only in record(), so an answer has to come. captureWithin() gives one after
  // captureMs at the latest, 3000 ms by default, with no photograph if the camera stayed silent.
  captureWithin(*camera_, this, waits_.captureMs, [self, code](std::optional<QByteArray> photo) {
    if (self) self->record(code, photo);
  });
}

void AttendancePointScreen::record(const std::string& code, const std::optional<QByteArray>& photo) {
  QPointer<AttendancePointScreen> self(this);
  std::optional<std::span<const std::uint8_t>> bytes;
  // The span only views the photograph's bytes, so photo must live until the scan has returned.
  if (photo) bytes.emplace(reinterpret_cast<const std::uint8_t*>(photo->constData()), static_cast<std::size_t>(photo->size()));
  EngineStaffModel* model = &model_;
  const auto outcome = guardedNow(this, [&] { return runStaff([&] { return model->scan(code, bytes); }); });
  // The screen may have been destroyed while the call ran, so no member is touched before this
  // check.
  if (!self) return;
  badge_->clear();
  // Starting the timer again gives each scan its full time. With the default 6000 ms, a scan at 0
  // s followed by one at 4 s keeps the second message until 10 s.
  shown_.start();
  busy_ = false;
  // A disabled field cannot take the focus, so it is enabled before setFocus() below makes it
  // ready for the next badge.
  badge_->setEnabled(true);
  result_.reset();
  error_.reset();
  if (outcome) {
    if (outcome->value) result_ = *outcome->value;
    if (outcome->error) error_ = outcome->error->message;
  }
  showMessages();
  badge_->setFocus();
}

void AttendancePointScreen::showMessages() {
  resultBox_->setVisible(result_.has_value());
  // The hour is read here at each drawing, so the sentence follows the clock however long the
  // kiosk has been open.
  if (result_) resultBox_->setText(QString::fromStdString(scanSentence(*result_, hour_())));
  errorBox_->setVisible(error_.has_value());
  if (error_) errorBox_->setText(QString::fromStdString(*error_));
}

}  // namespace morvanta::staff
