/*
 * Builds the bar along the top of the window and keeps it in step with the ShellFrame it is given.
 * The constructor makes the widgets once; refresh then writes sync state, session, permissions and
 * update line into them, so it has to run before the bar says anything useful. Width takes a
 * second path: resizeEvent turns it into a density, which decides which labels are visible and how
 * wide the sync and user buttons ask to be. Presses leave as signals, except for notifications and
 * help, which are answered here.
 */
#include "features/shell/top_bar.h"

#include <algorithm>

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "core/format.h"
#include "features/update/update_chip.h"
#include "theming/theme.h"
#include "widgets/icons.h"

namespace morvanta::inline shell {

namespace {

// Names, roles and sync messages go into these labels; left to detect the format itself, a QLabel
// would render markup found in such a text.
QLabel* plainLabel(const QString& objectName = {}) {
  auto* l = new QLabel;
  l->setTextFormat(Qt::PlainText);
  if (!objectName.isEmpty()) l->setObjectName(objectName);
  return l;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The 4-second notice at the bottom of the window.
void showNotice(QWidget* anchor, const QString& text) {
  QWidget* window = anchor->window();
  auto* notice = new QLabel(text, window);
  notice->setObjectName("snackbar");
  notice->setTextFormat(Qt::PlainText);
  notice->setWordWrap(true);
  notice->setStyleSheet("background: " + hexOf(colour::ink) + "; color: white; border-radius: 8px; padding: 12px 16px;");
  // The width has to be fixed before adjustSize, as the height of wrapped text follows from it. A
  // window 1000 wide gives min(560, 968) = 560; one 500 wide gives 468, which leaves 16 on either
  // side once centred.
  notice->setFixedWidth(std::min(560, window->width() - 32));
  notice->adjustSize();
  notice->move((window->width() - notice->width()) / 2, window->height() - notice->height() - 48);
  notice->show();
  notice->raise();
  // With the notice as context, the timer is dropped if the window takes the label down first.
  QTimer::singleShot(4000, notice, &QObject::deleteLater);
}

}  // namespace

// The user menu's face: its width follows what the density shows.
class FaceButton : public QToolButton {
 public:
  FaceButton() { setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed); }
  // Written by TopBar::fillUserName, which must call updateGeometry afterwards because layouts
  // cache the hint; 190 stands until its first run.
  int hint = 190;
  // The face is made of child labels while the button's own text and icon stay empty, so
  // QToolButton's own hint would not cover it.
  QSize sizeHint() const override { return {hint, 44}; }
  QSize minimumSizeHint() const override { return {64, 44}; }
};

// Both limits belong to the wider form: 900 is full and 899 compact, 640 is compact and 639 tight.
BarDensity barDensityFor(int topBarWidth) {
  if (topBarWidth >= 900) return BarDensity::full;
  return topBarWidth >= 640 ? BarDensity::compact : BarDensity::tight;
}

SyncIndicator::SyncIndicator(QWidget* parent) : QToolButton(parent) {
  setObjectName("shell.syncIndicator");
  setToolTip("Sync state");
  setPopupMode(QToolButton::InstantPopup);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 2, 8, 2);
  dot_ = new QLabel;
  dot_->setFixedSize(10, 10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  face_ = plainLabel("shell.syncHeadline");
  face_->setStyleSheet("font-weight: 600;");
  faceDetail_ = plainLabel();
  setTextStyle(faceDetail_, "small");
  texts->addWidget(face_);
  texts->addWidget(faceDetail_);
  layout->addWidget(dot_);
  layout->addSpacing(6);
  layout->addLayout(texts);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  menu_ = new QMenu(this);
  auto* block = new QWidget;
  block->setFixedWidth(300);
  auto* blockLayout = new QVBoxLayout(block);
  blockLayout->setContentsMargins(14, 10, 14, 10);
  blockHeadline_ = plainLabel();
  blockHeadline_->setStyleSheet("font-weight: 700;");
  blockDetail_ = plainLabel();
  blockOutbox_ = plainLabel("shell.outboxDepth");
  blockSuccess_ = plainLabel();
  blockError_ = plainLabel();
  blockError_->setStyleSheet("color: " + hexOf(status::red) + ";");
  for (QLabel* l : {blockHeadline_, blockDetail_, blockOutbox_, blockSuccess_, blockError_}) {
    l->setWordWrap(true);
    blockLayout->addWidget(l);
  }
  auto* info = new QWidgetAction(menu_);
  info->setDefaultWidget(block);
  info->setEnabled(false);
  menu_->addAction(info);
  menu_->addAction("Sync now", this, [this] { emit syncNowRequested(); });
  setMenu(menu_);
}

void SyncIndicator::refresh(const SyncView& sync) {
  QString colour = hexOf(sync.presentation.colour);
  dot_->setStyleSheet("background: " + colour + "; border-radius: 5px;");
  QString headline = qs(sync.presentation.label) + " \u00B7 " + qs(sync.tierLabel);
  face_->setText(headline);
  // Same density, but the call is needed: the compact width is measured from the headline just
  // set, and setDensity has no early return here, so it makes the layout ask again.
  setDensity(density_);
  // One line under the headline, cut with an ellipsis; the menu has it whole.
  faceDetail_->setText(faceDetail_->fontMetrics().elidedText(qs(sync.presentation.detail), Qt::ElideRight, 230));
  faceDetail_->setToolTip(qs(sync.presentation.detail));
  blockHeadline_->setText(headline);
  blockDetail_->setText(qs(sync.presentation.detail));
  blockOutbox_->setText(qs(outboxLine(sync.outboxDepth)));
  // Emptied as well as hidden, so that lastSuccessText gives an empty string when there has been
  // no success, and not the time of an earlier refresh.
  blockSuccess_->setText(sync.lastSuccess ? "Last success " + qs(formatDateTime(*sync.lastSuccess)) : QString());
  blockSuccess_->setVisible(sync.lastSuccess.has_value());
  blockError_->setText(sync.lastError ? qs(*sync.lastError) : QString());
  blockError_->setVisible(sync.lastError.has_value());
}

void SyncIndicator::setDensity(BarDensity density) {
  density_ = density;
  face_->setVisible(density != BarDensity::tight);
  faceDetail_->setVisible(density == BarDensity::full);
  updateGeometry();
}

// With margins of 8 and a dot of 10 the base is 8 + 10 + 8 + 8 = 34, which is the tight width.
// Compact adds 6 + 8 around the headline, so one that measures 100 asks for 148. Full is a flat
// 260, whatever the texts measure.
QSize SyncIndicator::sizeHint() const {
  const QMargins m = layout()->contentsMargins();
  const int dot = m.left() + dot_->width() + m.right() + 8;
  switch (density_) {
    case BarDensity::full: return {260, 40};
    case BarDensity::compact: return {dot + 6 + face_->fontMetrics().horizontalAdvance(face_->text()) + 8, 40};
    case BarDensity::tight: break;
  }
  return {dot, 40};
}

QSize SyncIndicator::minimumSizeHint() const {
  const QMargins m = layout()->contentsMargins();
  return {m.left() + dot_->width() + m.right() + 8, 40};
}

QString SyncIndicator::headline() const { return face_->text(); }
QString SyncIndicator::outboxText() const { return blockOutbox_->text(); }
QString SyncIndicator::lastSuccessText() const { return blockSuccess_->text(); }

TopBar::TopBar(QWidget* parent) : QFrame(parent) {
  setObjectName("topBar");
  setFixedHeight(64);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 10, 16, 10);
  row->setSpacing(8);

  search_ = new QLineEdit;
  search_->setMaximumWidth(640);
  search_->setClearButtonEnabled(true);
  search_->addAction(QIcon(iconPixmap(Icon::of(Mark::search), qColour(status::slate), 16)),
                     QLineEdit::LeadingPosition);
  searchBadge_ = new QLabel("Ctrl + K", search_);
  searchBadge_->setObjectName("kbdBadge");
  // Installed only after the badge exists, as the filter calls placeSearchBadge, which uses both
  // widgets.
  search_->installEventFilter(this);
  connect(search_, &QLineEdit::textChanged, this, &TopBar::placeSearchBadge);
  row->addWidget(search_, 1);
  row->addStretch(0);

  // A tap on the chip opens the software update dialog, as the menu's entry does.
  updateChip_ = new UpdateChip;
  connect(updateChip_, &UpdateChip::clicked, this, [this] { emit userAction(UserAction::update); });
  row->addWidget(updateChip_);

  sync_ = new SyncIndicator;
  connect(sync_, &SyncIndicator::syncNowRequested, this, &TopBar::syncNowRequested);
  row->addWidget(sync_);

  notifications_ = new QToolButton;
  notifications_->setObjectName("shell.notifications");
  notifications_->setToolTip("Notifications (0)");
  notifications_->setIcon(QIcon(iconPixmap(Icon::of(Mark::bell), qColour(colour::ink), 20)));
  notifications_->setIconSize(QSize(20, 20));
  connect(notifications_, &QToolButton::clicked, this, &TopBar::notify);
  helpButton_ = new QToolButton;
  helpButton_->setObjectName("shell.help");
  helpButton_->setToolTip("Help");
  helpButton_->setText("?");
  connect(helpButton_, &QToolButton::clicked, this, &TopBar::help);
  row->addWidget(notifications_);
  row->addWidget(helpButton_);

  auto* divider = new QFrame;
  divider->setObjectName("topDivider");
  divider->setFixedSize(1, 32);
  row->addWidget(divider);

  user_ = new FaceButton;
  user_->setObjectName("shell.userMenu");
  user_->setToolTip("User menu");
  user_->setPopupMode(QToolButton::InstantPopup);
  auto* face = new QHBoxLayout(user_);
  face->setContentsMargins(6, 2, 6, 2);
  avatar_ = plainLabel("avatar");
  avatar_->setFixedSize(32, 32);
  avatar_->setAlignment(Qt::AlignCenter);
  auto* who = new QVBoxLayout;
  who->setSpacing(0);
  userName_ = plainLabel("shell.userName");
  userName_->setStyleSheet("font-weight: 600;");
  userRole_ = plainLabel("shell.userRole");
  setTextStyle(userRole_, "small");
  who->addWidget(userName_);
  who->addWidget(userRole_);
  auto* drop = new QLabel("\u25BE");
  face->addWidget(avatar_);
  face->addSpacing(6);
  face->addLayout(who, 1);
  face->addWidget(drop);
  row->addWidget(user_);

  userMenu_ = new QMenu(user_);
  auto* updateEntry = new QWidget;
  auto* updateRow = new QHBoxLayout(updateEntry);
  updateRow->setContentsMargins(12, 6, 12, 6);
  updateLabel_ = new QLabel("\u21BB  Software update");
  updateStatus_ = plainLabel();
  updateRow->addWidget(updateLabel_);
  updateRow->addStretch(1);
  updateRow->addWidget(updateStatus_);
  auto* update = new QWidgetAction(userMenu_);
  update->setObjectName("shell.menu.update");
  update->setDefaultWidget(updateEntry);
  connect(update, &QAction::triggered, this, [this] { emit userAction(UserAction::update); });
  userMenu_->addAction(update);
  userMenu_->addSeparator();
  userMenu_->addAction("Switch user", this, [this] { emit userAction(UserAction::switchUser); });
  userMenu_->addAction("Lock", this, [this] { emit userAction(UserAction::lock); });
  userMenu_->addSeparator();
  userMenu_->addAction("Sign out", this, [this] { emit userAction(UserAction::signOut); });
  user_->setMenu(userMenu_);
}

void TopBar::refresh(const ShellFrame& frame) {
  // Without patients.search the field is shown disabled with its hint; the
  // patient search box of the registry takes this place for those who may search.
  bool maySearch = frame.permissions.allows("patients.search");
  // The object name changes with the permission, so a style rule or lookup by name has to allow
  // for both.
  search_->setObjectName(maySearch ? "shell.patientSearch" : "shell.search");
  search_->setEnabled(maySearch);
  search_->setFocusPolicy(maySearch ? Qt::StrongFocus : Qt::NoFocus);
  search_->setPlaceholderText(maySearch ? "Search patient (name, hospital no, phone number...)"
                                         : "Patient search is not in your role");
  placeSearchBadge();

  sync_->refresh(frame.sync);
  updateChip_->refresh(frame.updates);

  const std::optional<Session>& session = frame.session;
  // Without a session the initials are taken from an empty name, the roles stay empty and
  // fillUserName hides their label.
  avatar_->setText(qs(initialsOf(session ? session->displayName() : std::string())));
  userNameFull_ = session ? qs(session->displayName()) : QString("Nobody signed in");
  userName_->setToolTip(userNameFull_);
  QStringList roles;
  if (session) {
    for (const std::string& r : session->roleNames()) roles << qs(r);
  }
  userRole_->setText(roles.join(", "));
  // Has to follow the name and role texts: it cuts the one, measures the other and sets the
  // button's width from both.
  fillUserName();
  avatar_->setStyleSheet("background: " + hexOf(frame.branding.primaryColour) +
                         "; color: white; border-radius: 16px; font-weight: 700; font-size: 12px;");

  UpdateLine line = updateLineOf(frame.updates);
  updateStatus_->setText(qs(line.text));
  QString colour = line.newer ? hexOf(status::blue) : QString(hexOf(colour::muted));
  updateStatus_->setStyleSheet("color: " + colour + ";");
  updateLabel_->setStyleSheet(line.newer ? "color: " + colour + ";" : QString());
}

void TopBar::resizeEvent(QResizeEvent* event) {
  setDensity(barDensityFor(event->size().width()));
  QFrame::resizeEvent(event);
}

void TopBar::setDensity(BarDensity density) {
  // Dragging the window edge sends many sizes within one density, and these stop here. New texts
  // are not missed, since refresh calls fillUserName itself.
  if (density == density_) return;
  density_ = density;
  sync_->setDensity(density);
  fillUserName();
}

// In full, a name of 120 and roles of 150 give words = max(128, 150) = 150 and a hint of 74 + 150
// = 224. In compact the same name is cut to at most 110, so the hint is at most 74 + 118 = 192.
void TopBar::fillUserName() {
  // Narrower bars keep the name, cut, and drop the roles; the narrowest keep
  // the avatar alone. The face is as wide as what it shows.
  const bool full = density_ == BarDensity::full;
  const int room = full ? 200 : 110;
  const QFontMetrics names = userName_->fontMetrics();
  // Cut from the stored full name, not from the label's text, so that a wider bar brings the lost
  // letters back.
  userName_->setText(names.elidedText(userNameFull_, Qt::ElideRight, room));
  userName_->setVisible(density_ != BarDensity::tight);
  userRole_->setVisible(full && !userRole_->text().isEmpty());
  int words = names.horizontalAdvance(userName_->text()) + 8;
  // isVisible would be false while the window is still hidden; isVisibleTo asks whether the label
  // would show along with its button.
  if (userRole_->isVisibleTo(user_)) words = std::max(words, userRole_->fontMetrics().horizontalAdvance(userRole_->text()));
  // Avatar, gaps, the drop mark and the margins.
  constexpr int kFrame = 32 + 6 + 6 + 14 + 16;
  // Roles are not cut, so min caps the face: in full it asks for 74 + 208 = 282 at most.
  user_->hint = density_ == BarDensity::tight ? 64 : kFrame + std::min(words, room + 8);
  user_->updateGeometry();
}

QString TopBar::updateEntryText() const { return updateStatus_->text(); }

void TopBar::placeSearchBadge() {
  searchBadge_->adjustSize();
  // For a field of 400 by 36 and a badge of 60 by 20 this is x = 330, y = 8.
  searchBadge_->move(search_->width() - searchBadge_->width() - 10, (search_->height() - searchBadge_->height()) / 2);
  // Until the window is shown, the isVisible test below fails even with an empty field and no
  // margin is kept; the Show event runs this again.
  searchBadge_->setVisible(search_->text().isEmpty());
  // The hint stops short of the badge instead of running under it.
  search_->setTextMargins(0, 0, searchBadge_->isVisible() ? searchBadge_->width() + 12 : 0, 0);
}

bool TopBar::eventFilter(QObject* watched, QEvent* event) {
  // The field has its final size only once laid out (and again on each resize).
  if (watched == search_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) placeSearchBadge();
  return QFrame::eventFilter(watched, event);
}

void TopBar::focusSearch() {
  // Without the permission the shortcut does nothing. The shortcut reason makes QLineEdit select
  // the text it holds, so typing starts a new search.
  if (search_->isEnabled()) search_->setFocus(Qt::ShortcutFocusReason);
}

void TopBar::notify() { showNotice(this, kNotificationsMessage); }

void TopBar::help() {
  // The dialog lives on the stack and exec returns only once it is closed; leaving the method then
  // frees the label and buttons it has adopted. Events are still handled meanwhile, so refresh can
  // run while help is open.
  QDialog dialog(window());
  dialog.setWindowTitle("Help");
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(kHelpText);
  text->setWordWrap(true);
  text->setMinimumWidth(420);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton("Close", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace morvanta::shell
