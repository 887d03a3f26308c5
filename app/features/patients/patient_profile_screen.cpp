/*
 * Builds one patient's profile page and keeps it in step with the models. A reload reads what the
 * gates permit into a fresh ProfileData and swaps it into data_ whole; redraw then rebuilds the
 * actions, header, tab strip and chosen tab from it. A change starts at a button, passes through a
 * dialog and a model call, and on success ends in another reload, so the tab builders only read
 * data_. Tab clicks and page actions are put off to a later event loop turn, because the redraw
 * they cause removes the clicked widget itself.
 */
#include "features/patients/patient_profile_screen.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QMenu>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>

#include "features/shell/engine_shell_model.h"
#include "core/format.h"
#include "features/consulting/consulting_dialogs.h"
#include "features/consulting/consulting_widgets.h"
#include "features/billing/charge_dialogs.h"
#include "features/billing/deposits_screen.h"
#include "features/billing/engine_billing_model.h"
#include "features/billing/patient_account_panels.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/immunisation/engine_immunisation_model.h"
#include "features/lab/engine_lab_model.h"
#include "features/maternity/engine_maternity_model.h"
#include "features/messages/engine_messages_model.h"
#include "features/patients/engine_patients_model.h"
#include "features/patients/profile_dialogs.h"
#include "features/printing/print_preview.h"
#include "features/printing/printing_model.h"
#include "features/radiology/engine_radiology_model.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/new_visit_dialog.h"
#include "features/reception/reception_rules.h"
#include "widgets/status_chip.h"
#include "features/wards/engine_wards_model.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "visits/visit_vocabulary.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "control_plane/control_plane.h"
#include "host/engine_services.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline patients {

namespace {

// The layout takes the items over: adding them makes the new widget their parent, so callers pass
// freshly made widgets and do not delete them. The margins are zero because the surrounding panel
// or page already supplies its own.
QWidget* profileColumn(std::vector<QWidget*> items, int spacing = 8) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* item : items) l->addWidget(item);
  return w;
}

// The object name is set only when a key is given, so the many unnamed labels do not share an
// empty lookup name by intent.
QLabel* smallGrey(const QString& text, const QString& key = {}) {
  QLabel* l = plainLabel(text);
  if (!key.isEmpty()) l->setObjectName(key);
  l->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
  return l;
}

// One queue entry under its visit, kept on one line.
QLabel* queueLineLabel(const QString& text) {
  // Cut at its end on a narrow window rather than widening the page.
  auto* l = new ElidedLabel(text);
  // Preferred in both directions lets the label shrink below its full text width, which is what
  // gives the eliding a chance to happen.
  l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  l->setObjectName("profile.queueLine");
  l->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px; font-family: \"JetBrains Mono\";");
  return l;
}

// The key becomes the object name, by which the widget can be found from outside without holding a
// pointer to it.
QWidget* keyedValue(Icon icon, const std::string& text, const char* key, bool monospaced = false) {
  auto* v = new LabelledValue(icon, qs(text), monospaced);
  v->setObjectName(key);
  return v;
}

// The line has no parent until a layout takes it, so a caller that drops it again must delete it,
// as clinicalRecordsTab does with its last one.
QFrame* rule() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet("color: " + hexOf(colour::rule) + ";");
  return line;
}

}  // namespace

// Without the patients.search right the page consists of the refusal alone. Otherwise the
// constructor builds the fixed frame once: spinner, missing text, and content_ with its empty top_
// and below_ columns, which redraw fills. The models come in as references, so they have to
// outlive the screen; the callbacks may be empty and are tested before use.
PatientProfileScreen::PatientProfileScreen(EngineShellModel& shell, EnginePatientsModel& patients, std::string patientId,
                                           std::function<void()> backToList,
                                           std::function<void(const std::string&)> openPatient,
                                           EngineReceptionModel& reception,
                                           std::function<void(const PatientSummary&)> bookAppointment,
                                           EngineBillingModel& billing,
                                           std::function<void(const PatientSummary&)> takePayment,
                                           ProfileModels models, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      patients_(patients),
      patientId_(std::move(patientId)),
      backToList_(std::move(backToList)),
      openPatient_(std::move(openPatient)),
      reception_(reception),
      bookAppointment_(std::move(bookAppointment)),
      billing_(billing),
      takePayment_(std::move(takePayment)),
      models_(models) {
  setObjectName("profile");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The right is checked before anything else is built. On refusal the change signal is not
  // connected and no load is started, and content_ stays unset, which is the mark that reload and
  // redraw test before doing any work.
  const EffectivePermissions permissions = shell_.permissions();
  if (!permissions.allows("patients.search")) {
    outer->addWidget(new PermissionRefused("patients.search", permissions, "open a patient profile."));
    return;
  }
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  // The filter watches the page inside the scroll area and not this widget, because the header and
  // tile arrangement depend on the width of that inner page.
  page_->installEventFilter(this);

  spinner_ = progressIndicator("profile.progress");
  column_->addWidget(spinner_, 0, Qt::AlignCenter);
  missingText_ = plainLabel(QString(), "profile.missing");
  missingText_->setWordWrap(true);
  missingText_->setAlignment(Qt::AlignCenter);
  QPushButton* missingBack = button(ButtonKind::text, "Back to Patient List", "profile.missing.back");
  // The callback may tear this screen down, so it runs from the event loop after the click handler
  // of the button has returned. With this as the timer's context the call is dropped if the screen
  // is gone by then.
  connect(missingBack, &QPushButton::clicked, this, [this] {
    if (backToList_) QTimer::singleShot(0, this, [this] { backToList_(); });
  });
  missing_ = profileColumn({missingText_, missingBack});
  column_->addWidget(missing_);

  // The whole content is built before any record is read. Until a reload succeeds redraw keeps it
  // hidden and shows the spinner or the missing text in its place.
  content_ = new QWidget;
  auto* inContent = new QVBoxLayout(content_);
  inContent->setContentsMargins(0, 0, 0, 0);
  inContent->setSpacing(16);
  QPushButton* back = button(ButtonKind::text, "\u2190 Back to Patient List", "profile.back");
  connect(back, &QPushButton::clicked, this, [this] {
    if (backToList_) QTimer::singleShot(0, this, [this] { backToList_(); });
  });
  inContent->addWidget(back, 0, Qt::AlignLeft);
  inContent->addWidget(
      new ScreenHeader("Patient Profile", "Complete patient information, clinical history and current visit details."));
  auto* top = new QWidget;
  // top_ and below_ are emptied and refilled by redraw, while the error line between them is made
  // once here. That is why a message can stay on the page across a redraw.
  top_ = new QVBoxLayout(top);
  top_->setContentsMargins(0, 0, 0, 0);
  top_->setSpacing(12);
  inContent->addWidget(top);
  errorLine_ = new ErrorLine;
  errorLine_->setObjectName("profile.error");
  inContent->addWidget(errorLine_);
  auto* below = new QWidget;
  below_ = new QVBoxLayout(below);
  below_->setContentsMargins(0, 0, 0, 0);
  below_->setSpacing(16);
  inContent->addWidget(below);
  column_->addWidget(content_);
  // The stretch takes the spare height, so short content stays at the top of the page.
  column_->addStretch(1);

  // A change in the patients model leads to scheduleReload and not straight to reload, so that a
  // burst of signals costs one read.
  reloadOn(&patients_, &EnginePatientsModel::changed, this, &PatientProfileScreen::scheduleReload);
  // The first redraw settles which of the three parts is visible, so that they do not all show
  // while the first load is waiting. The load itself starts on a later timer turn, once the
  // constructor has returned and the screen can be placed by its owner.
  redraw();
  atNextTimerTurn(this, [this] {
    titlePatients(shell_, "Patient Profile");
    reload();
  });
}

// --- Gates ---

bool PatientProfileScreen::allows(const char* key) const { return shell_.permissions().allows(key); }

// Having the right to a change is not enough for the clinical ones on this page: amending a note
// and resolving a problem from the list ask for a session as well.
bool PatientProfileScreen::signedIn() const { return shell_.session().has_value(); }

// The gates are worked out anew at each call, so a changed permission or a newly opened break
// glass counts from the next draw or read on. The permissions are fetched once per call, so that
// the keys asked for here are answered from the same set.
ProfileGates PatientProfileScreen::gates() const {
  const EffectivePermissions permissions = shell_.permissions();
  return profileGates([&](std::string_view key) { return permissions.allows(key); },
                      models_.consulting.hasBreakGlass(patientId_));
}

// --- Loading ---

void PatientProfileScreen::scheduleReload() {
  // Folds repeated change signals into one reload. If five signals arrive before the timer fires,
  // the first sets pending_ and starts the timer, and the other four return here.
  if (pending_) return;
  pending_ = true;
  QPointer<PatientProfileScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // Cleared before the reload and not after it, so that a change signalled while the reload is
    // running schedules another one and is not lost.
    self->pending_ = false;
    self->reload();
  });
}

// Reads everything into a local ProfileData and replaces data_ only when the whole read has
// succeeded. The page therefore shows either the old state or the new one, and not a mixture. It
// does nothing on a page that was refused in the constructor.
void PatientProfileScreen::reload() {
  guardedReload(this, [&] {
    if (!content_) return;
    // Each reload takes the next number. If a newer reload has started by the time this one has
    // its data, the numbers differ and the older result is dropped. For example, a reload holding
    // 4 gives way once generation_ is 5.
    const unsigned mine = ++generation_;
    ++reloads_;
    QPointer<PatientProfileScreen> alive(this);
    ProfileData next;
    // Collects the names of the reads in the order they are made. They reach loadsRun_ only
    // together with the data, so loadsRun_ describes the last reload that was taken over.
    std::vector<std::string> ran;
    EngineConsultingModel& consulting = models_.consulting;
    const bool read = guardedNow(
                          this,
                          [&] {
                            ran.push_back("record");
                            next.record = patients_.get(patientId_);
                            // A patient that is not on this device is a normal result, not a
                            // failure. The visits, queue entries and staff names are still read in
                            // that case, while the reads guarded by found are skipped and their
                            // fields keep their defaults.
                            const bool found = next.record.has_value();
                            if (found && next.record->patient.photoBlob) {
                              ran.push_back("photo");
                              next.photo = patients_.photoBytes(*next.record->patient.photoBlob);
                            }
                            ran.push_back("visits");
                            next.visits = reception_.visitsOf(patientId_);
                            ran.push_back("queueEntries");
                            // The queue entries need the visits first: visitsWithEntries picks
                            // from them the visits to ask about, and visitRow later looks the
                            // entries up by visit id.
                            next.entries = reception_.entriesOfVisits(visitsWithEntries(next.visits));
                            // The full record right brings six clinical reads, the summary among
                            // them. Someone with only the summary right gets that one read, and
                            // someone with neither gets none, so withheld data does not enter
                            // data_ in the first place.
                            if (found && gates().canSeeRecord) {
                              ran.insert(ran.end(), {"summary", "notes", "problems", "orders", "vitals", "documents"});
                              next.summary = consulting.clinicalSummary(patientId_);
                              next.notes = consulting.notesOf(patientId_);
                              next.problems = consulting.problemsOf(patientId_);
                              next.orders = consulting.ordersOf(patientId_);
                              next.vitals = consulting.vitalsTrend(patientId_);
                              next.documents = consulting.documentsOf(patientId_);
                            } else if (found && gates().canSeeSummary) {
                              ran.push_back("summary");
                              next.summary = consulting.clinicalSummary(patientId_);
                            }
                            ran.push_back("staffNames");
                            next.staffNames = consulting.staffNames();
                            // The lab model is an optional pointer, as are the other department
                            // models below. A missing model skips its read just as a missing right
                            // does.
                            if (found && models_.lab && gates().canSeeResults) {
                              ran.push_back("labRequests");
                              next.labRequests = models_.lab->requestsOf(patientId_);
                            }
                            if (found && models_.radiology && gates().canSeeImaging) {
                              ran.push_back("imagingRequests");
                              next.imagingRequests = models_.radiology->requestsOf(patientId_);
                            }
                            if (found && models_.wards) {
                              ran.push_back("admissions");
                              next.admissions = models_.wards->admissionsOf(patientId_);
                            }
                            if (found && models_.immunisation) {
                              ran.push_back("immunisation");
                              next.immunisation = models_.immunisation->cardOf(patientId_);
                            }
                            if (found && models_.maternity && gates().canSeePregnancies) {
                              ran.push_back("pregnancies");
                              next.pregnancies = models_.maternity->pregnanciesOf(patientId_);
                            }
                            if (found && models_.messages && gates().canSeeMessages) {
                              ran.push_back("messages");
                              next.messages = models_.messages->messagesOf(patientId_);
                            }
                            if (found) {
                              ran.push_back("card");
                              next.card = patients_.cardOf(patientId_);
                            }
                          },
                          [this, alive](const QString& failure) {
                            if (!alive) return;
                            // Before anything was shown the failure takes the page; after,
                            // what is on show stays and the reason goes to the foot.
                            if (loading_) {
                              failure_ = failure.toStdString();
                              loading_ = false;
                              redraw();
                            } else {
                              Snackbar::show(this, failure);
                            }
                          })
                          .has_value();
    // Three reasons to leave data_ alone: the read failed and was reported above, the screen is
    // gone, or a newer reload has taken over. The check on alive has to come before generation_,
    // which is a member of the screen.
    if (!read || !alive || mine != generation_) return;
    data_ = std::move(next);
    loadsRun_ = std::move(ran);
    loading_ = false;
    // A good read wipes an earlier failure; otherwise profileView would still be told of one on
    // the next redraw.
    failure_.reset();
    redraw();
    // The tab on show is recorded after the redraw, so the data is already in place. This also
    // covers the first load, where no tab was clicked.
    recordRead(profileTabs()[static_cast<std::size_t>(selected_)]);
  });
}

// --- Audit, tabs, break glass and reasons ---

void PatientProfileScreen::recordRead(const std::string& tab) {
  // viewToAudit decides from the tab, the views in audited_ and the gates whether there is a view
  // to record. An empty answer means nothing is written, so reloading or returning to a tab can
  // pass through here without a new entry.
  const std::optional<std::string> view = viewToAudit(tab, audited_, gates());
  if (!view) return;
  // The call runs under guardedNow and its result is not used, so a failure to record changes
  // neither the tab nor the data on show.
  guardedNow(this, [&] { models_.consulting.recordRead(patientId_, *view); });
}

void PatientProfileScreen::selectTab(int index) {
  // The index is used unchecked in profileTabs() by tabBody and by recordRead, so values outside
  // the list are turned away here and selected_ keeps its last good value. With 12 tabs, for
  // example, 0 to 11 would pass and 12 would not.
  if (index < 0 || index >= static_cast<int>(profileTabs().size())) return;
  selected_ = index;
  redraw();
  // Nothing waits on the audit: the tab is on show already.
  recordRead(profileTabs()[static_cast<std::size_t>(index)]);
}

// The error is kept in error_ as well as shown, because redraw passes it in again after rebuilding
// the page. An empty error clears the line.
void PatientProfileScreen::setError(const std::optional<BillingError>& error) {
  error_ = error;
  if (errorLine_) errorLine_->setError(error_ ? std::optional<QString>(qs(error_->message)) : std::nullopt);
}

// Asks for a reason, opens the record under break glass and reloads, so that the clinical reads
// skipped before can now run. A refusal goes to the error line and leaves the data as it was.
void PatientProfileScreen::breakGlassNow() {
  if (!data_.record) return;
  const PatientSummary summary = data_.record->summary();
  QPointer<PatientProfileScreen> alive(this);
  showBreakGlassDialog(this, qs(summary.fullName()), [this, alive](const std::optional<std::string>& reason) {
    if (!reason || !alive) return;
    auto call = [&] { return models_.consulting.breakGlass(patientId_, *reason); };
    auto outcome = attemptClinical(call);
    // The dialog and the call can outlast the screen, so the pointer is tested again before a
    // member is touched.
    if (!alive) return;
    if (outcome.error) {
      setError(outcome.error);
      return;
    }
    // Emptied before the reload, so that viewToAudit finds no earlier views noted and the tab on
    // show is considered afresh under the new access.
    audited_.clear();
    Snackbar::show(this, "Record opened under break glass. Every read is audited and reported to management.");
    reload();
  });
}

// Shared path for clinical changes that need a reason: the dialog supplies it, the action runs
// with it, and the outcome goes to the error line. The page reloads after a refusal too, and the
// message survives because redraw shows error_ again. Closing the dialog without a reason changes
// nothing.
void PatientProfileScreen::withReason(const QString& confirmLabel, const QString& text,
                                      std::function<void(const std::string&)> action, const QString& title) {
  QPointer<PatientProfileScreen> alive(this);
  showReasonDialog(this, confirmLabel, text, title,
                   [this, alive, action = std::move(action)](const std::optional<std::string>& reason) {
                     if (!reason || !alive) return;
                     // The action returns nothing, so the wrapper returns true to give
                     // attemptClinical a value for the successful case.
                     auto call = [&] {
                       action(*reason);
                       return true;
                     };
                     auto outcome = attemptClinical(call);
                     if (!alive) return;
                     // On success outcome.error is empty, so this line also clears a message left
                     // by an earlier attempt.
                     setError(outcome.error);
                     reload();
                   });
}

// --- What the page shows ---

bool PatientProfileScreen::eventFilter(QObject* watched, QEvent* event) {
  // Only reacts to the new width and does not consume the event: the base class gets the last
  // word, so the page still handles its own resize.
  if (watched == page_ && event->type() == QEvent::Resize) applyHeaderLayout();
  return QWidget::eventFilter(watched, event);
}

// The width the content really has, which is the page less the side margins of its column. A page
// 1000 wide with margins of 24 on both sides gives 952. It gives 0 when there is no page.
int PatientProfileScreen::availableWidth() const {
  if (!page_) return 0;
  const QMargins m = column_->contentsMargins();
  return page_->width() - m.left() - m.right();
}

// Fits the header and the overview tiles to the present width. It runs after a redraw and on page
// resizes, so it has to cope with a grid or header that does not exist at the moment, for example
// when another tab is chosen or nothing has been drawn yet.
void PatientProfileScreen::applyHeaderLayout() {
  if (!page_) return;
  sideBySide_ = morvanta::headerSideBySide(availableWidth());
  if (grid_) layOutOverview();
  if (!headerBox_) return;
  headerBox_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // Side by side, the stretches 8 and 4 share the width two to one between the identity card and
  // the next of kin. With 1212 to share and the 12 gap taken off, that is about 800 and 400 where
  // the minimum sizes allow it. Stacked, both go back to 0 so that neither is stretched in height.
  if (headerBox_->count() == 2) {
    headerBox_->setStretch(0, sideBySide_ ? 8 : 0);
    headerBox_->setStretch(1, sideBySide_ ? 4 : 0);
  }
}

// Rebuilds the changing parts of the page from data_, failure_ and selected_, and reads no patient
// data of its own apart from what single panels ask for. The order matters: visibility first, then
// the kept scroll place, the old widgets out, the new ones in, and the width arrangement last.
void PatientProfileScreen::redraw() {
  if (!content_) return;
  // One value decides which part is visible, so the spinner, the missing text and the content
  // cannot show together. A failure and an absent record share the same widget and differ in the
  // sentence.
  const ProfileView view = profileView(true, loading_, failure_.has_value(), data_.record.has_value());
  spinner_->setVisible(view == ProfileView::loading);
  missing_->setVisible(view == ProfileView::missing || view == ProfileView::failed);
  missingText_->setText(view == ProfileView::failed
                            ? qs("This patient's record could not be read: " + failure_.value_or(""))
                            : QString("This patient is not on this device yet. It may still be syncing from the "
                                      "device that registered it."));
  content_->setVisible(view == ProfileView::shown);
  // The code below reads data_.record without testing it, as do header, actionsRow and editButton,
  // so it must not be reached in the other views.
  if (view != ProfileView::shown) return;
  // Taken before the rows are cleared, since clearing shortens the page and would lose the
  // position. It is restored as the very last step, when the new content has its arrangement.
  const KeptPlace place(page_);

  clearLayout(top_);
  top_->addWidget(actionsRow());
  top_->addWidget(new StalenessBanner(shell_.host().staleness()));
  if (data_.card) top_->addWidget(cardLine());
  if (gates().breakGlass) top_->addWidget(new BreakGlassBar);
  setError(error_);
  if (data_.record->summary().isMerged()) top_->addWidget(mergedNote());

  // The statement panel outlives a redraw while its tab stays chosen.
  const bool onPayments = selected_ == kPaymentsTab;
  // The panel is lifted out of the column before clearLayout runs, so that the clearing does not
  // reach it. On the payments tab it is only detached and can be put back; on another tab it is
  // given up, with deleteLater so that a signal handler of its own can finish first.
  if (statement_) {
    below_->removeWidget(statement_);
    if (onPayments) {
      statement_->setParent(nullptr);
    } else {
      statement_->deleteLater();
      statement_ = nullptr;
    }
  }
  clearLayout(below_);
  // These point into widgets that clearLayout has just dropped. They are reset before the rebuild
  // so that a resize in between finds no stale grid or header box to work on.
  headerBox_ = nullptr;
  grid_ = nullptr;
  tiles_.clear();
  // Zero forces layOutOverview to place the tiles of the new grid. If the old grid had 3 columns
  // and the new one also needs 3, a leftover 3 would make it return early and leave the tiles
  // unplaced.
  gridColumns_ = 0;
  below_->addWidget(header());
  below_->addWidget(tabBar());
  below_->addWidget(tabBody());
  // Taken out of the page for the redraw, it comes back hidden.
  if (statement_) statement_->show();
  // The header box has just been created stacked, so its true direction and stretches are set
  // here, as soon as it is in the page.
  applyHeaderLayout();
  place.restore();
}

// Builds the buttons and the More menu from two tables of what exists and two rule functions that
// say what applies. The row is rebuilt on redraw, so changed permissions, a new card or a merge
// show up there without further bookkeeping.
QWidget* PatientProfileScreen::actionsRow() {
  auto* row = new QWidget;
  row->setObjectName("profile.actions");
  auto* flow = new FlowLayout(row, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  const EffectivePermissions permissions = shell_.permissions();
  const Allows allowed = [&](std::string_view key) { return permissions.allows(key); };
  const bool merged = data_.record->summary().isMerged();
  const PatientSummary summary = data_.record->summary();
  // Turns a member function into a click handler that posts the call to the event loop. The action
  // can lead to a redraw, and that deletes this row together with the button whose click is still
  // being handled.
  const auto later = [this](void (PatientProfileScreen::*action)()) {
    return [this, action] { QTimer::singleShot(0, this, action); };
  };
  struct Offered {
    const char* key;
    const char* label;
    ButtonKind kind;
    Icon icon;
    std::function<void()> run;
  };
  // The order here has no effect on the page. The summary is copied into the booking and payment
  // handlers, so a click uses the patient as drawn even if data_ is replaced in the meantime.
  const std::vector<Offered> all = {
      {"profile.edit", "Edit Patient", ButtonKind::outlined, Icon::text("\u270E"), later(&PatientProfileScreen::edit)},
      {"profile.newVisit", "New Visit", ButtonKind::filled, Icon::text("+"), later(&PatientProfileScreen::newVisit)},
      {"profile.book", "Book Appointment", ButtonKind::outlined, Icon::of(Mark::calendar),
       [this, summary] { if (bookAppointment_) QTimer::singleShot(0, this, [this, summary] { bookAppointment_(summary); }); }},
      {"profile.action.raiseCharge", "Raise charge", ButtonKind::outlined, {}, later(&PatientProfileScreen::raiseCharge)},
      {"profile.action.takePayment", "Take payment", ButtonKind::outlined, {},
       [this, summary] { if (takePayment_) QTimer::singleShot(0, this, [this, summary] { takePayment_(summary); }); }},
      {"profile.action.topUp", "Top up wallet", ButtonKind::outlined, Icon::text("\u25A3"), later(&PatientProfileScreen::topUp)},
      {"profile.breakGlass", "Break glass", ButtonKind::outlined, Icon::text("\u26A0"),
       later(&PatientProfileScreen::breakGlassNow)},
      {"profile.printSummary", "Print Summary", ButtonKind::outlined, Icon::of(Mark::printer),
       later(&PatientProfileScreen::printSummary)},
  };
  // profileActions sets both the choice and the order of the buttons, and the inner loop finds the
  // matching table line. A key that has no line in the table adds no button, so a new action needs
  // an entry in both places.
  for (const std::string& key : profileActions(allowed, gates(), merged)) {
    for (const Offered& o : all) {
      if (key != o.key) continue;
      QPushButton* b = button(o.kind, o.label, qs(key), o.icon);
      if (key == "profile.breakGlass") b->setStyleSheet("QPushButton { color: " + hexOf(status::red) + "; border: 1px solid " + hexOf(status::red) + "; }");
      connect(b, &QPushButton::clicked, this, o.run);
      flow->addWidget(b);
    }
  }
  QPushButton* more = button(ButtonKind::outlined, "More", "profile.more", Icon::text("\u22EF"));
  more->setToolTip("More");
  // The menu's arrow has room of its own, clear of the label and the border.
  more->setStyleSheet(more->styleSheet() +
                      " QPushButton { padding-right: 38px; } QPushButton::menu-indicator { right: 14px; }");
  auto* menu = new QMenu(more);
  struct Entry {
    const char* value;
    const char* label;
    void (PatientProfileScreen::*run)();
  };
  static constexpr Entry kEntries[] = {{"merge", "Merge into\u2026", &PatientProfileScreen::merge},
                                       {"unmerge", "Undo merge", &PatientProfileScreen::unmerge},
                                       {"card", "Print patient card", &PatientProfileScreen::printCard},
                                       {"replaceCard", "Replace a lost card", &PatientProfileScreen::replaceCard}};
  // Works like the buttons above: the rule function gives the order, the table gives label and
  // action. Whether a card exists and whether the record is merged are passed in, so the menu
  // offers what fits the present state.
  for (const std::string& value : moreEntries(allowed, data_.card.has_value(), merged)) {
    for (const Entry& e : kEntries) {
      if (value != e.value) continue;
      QAction* a = menu->addAction(e.label);
      a->setObjectName(qs("profile.more." + value));
      connect(a, &QAction::triggered, this, later(e.run));
    }
  }
  more->setMenu(menu);
  flow->addWidget(more);
  return row;
}

// Used only for a merged record. It names the hospital number of this record and, when the
// surviving record is known, adds a button that leads there.
QWidget* PatientProfileScreen::mergedNote() {
  auto* card = new QFrame;
  card->setObjectName("profile.merged");
  // The dot in the object name is escaped, because a style sheet would otherwise read what follows
  // it as a class name. Naming the frame also keeps the border from spreading to the labels
  // inside, which are frames too.
  card->setStyleSheet("QFrame#profile\\.merged { background: " + hexOf(colour::amberWash) + "; border: 1px solid " + hexOf(status::amber) + "; border-radius: 8px; }");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 12, 10);
  row->addWidget(iconLabel(Icon::text("\u21C4"), qColour(status::amber), 18), 0, Qt::AlignTop);
  const Patient& p = data_.record->patient;
  QLabel* text = plainLabel(qs(mergedNoteText(p.hospitalNumber)), "profile.mergedNote");
  text->setWordWrap(true);
  row->addWidget(text, 1);
  if (p.mergedInto && !p.mergedInto->empty()) {
    QPushButton* open = button(ButtonKind::text, "Open the surviving record", "profile.openSurvivor");
    // Copied out of data_, since a reload may replace the record between drawing the button and
    // the click.
    const std::string survivor = *p.mergedInto;
    connect(open, &QPushButton::clicked, this, [this, survivor] {
      if (openPatient_) QTimer::singleShot(0, this, [this, survivor] { openPatient_(survivor); });
    });
    row->addWidget(open);
  }
  return card;
}

// Lays out the identity card and the next of kin from the record in data_, which must be present.
// Both go into headerBox_, and applyHeaderLayout relies on finding exactly these two items,
// identity first.
QWidget* PatientProfileScreen::header() {
  const Patient& p = data_.record->patient;
  const PatientSummary summary = data_.record->summary();

  auto* identity = new QFrame;
  identity->setObjectName("profile.identity");
  identity->setProperty("card", true);
  auto* idRow = new QHBoxLayout(identity);
  idRow->setContentsMargins(16, 16, 16, 16);
  idRow->setSpacing(16);
  auto* avatar = new PatientAvatar(summary, data_.photo, 128);
  avatar->setObjectName("profile.avatar");
  idRow->addWidget(avatar, 0, Qt::AlignTop);
  QLabel* name = plainLabel(qs(profileName(p)), "profile.name");
  setTextStyle(name, "headline");
  // The size is changed on the font the headline style has set, so the other traits of that style
  // are kept.
  QFont big = name->font();
  big.setPointSize(22);
  name->setFont(big);
  name->setWordWrap(true);
  auto* numberLine = new QWidget;
  auto* numberRow = new QHBoxLayout(numberLine);
  numberRow->setContentsMargins(0, 0, 0, 0);
  numberRow->setSpacing(6);
  numberRow->addWidget(iconLabel(Icon::text("\u2116"), qColour(status::slate), 14));
  numberRow->addWidget(plainLabel("Hospital No: "));
  numberRow->addWidget(new HospitalNumber(p.hospitalNumber, 14, 700));
  numberRow->addWidget(new StatusChip(p.status));
  numberRow->addStretch(1);
  // The age is worked out for the facility's day at the time of drawing, so a redraw after a
  // birthday shows the new age without the record having changed.
  const auto day = facilityDay(patients_.now(), shell_.host().settings());
  QWidget* left = profileColumn({keyedValue(Icon::of(Mark::calendar), ageLine(summary, day), "profile.age"),
                                 keyedValue(Icon::text("\u263A"), sexLabel(p.sex), "profile.sex"),
                                 keyedValue(Icon::text("\u260E"), phoneLine(p), "profile.phone", true),
                                 keyedValue(Icon::text("\u2709"), emailLine(p), "profile.email")},
                                6);
  QWidget* right = profileColumn({keyedValue(Icon::text("\u2302"), p.address, "profile.address"),
                                  keyedValue(Icon::text("\u2692"), occupationLine(p), "profile.occupation"),
                                  keyedValue(Icon::text("\u25CF"), bloodGroupLine(p), "profile.bloodGroup"),
                                  keyedValue(Icon::text("\u25CB"), genotypeLine(p), "profile.genotype")},
                                 6);
  auto* values = new QWidget;
  auto* valueColumns = new QHBoxLayout(values);
  valueColumns->setContentsMargins(0, 0, 0, 0);
  valueColumns->setSpacing(24);
  // Equal stretches give the two columns the same width, whatever the length of the address or the
  // email.
  valueColumns->addWidget(left, 1, Qt::AlignTop);
  valueColumns->addWidget(right, 1, Qt::AlignTop);
  idRow->addWidget(profileColumn({name, numberLine, values}, 8), 1);

  // Without next of kin the panel stays in place with a hint, so the header still has its two
  // items. With one, the first three lines are read by position, so nextOfKinLines has to return
  // at least name, phone and address in that order.
  QWidget* kinBody = nullptr;
  if (!data_.record->nextOfKin) {
    kinBody = greyText("No next of kin recorded. Add one with Edit Patient.", "profile.nok.none");
    static_cast<QLabel*>(kinBody)->setWordWrap(true);
  } else {
    const std::vector<std::string> lines = nextOfKinLines(*data_.record->nextOfKin);
    kinBody = profileColumn({keyedValue(Icon::text("\u263A"), lines[0], "profile.nok.name"),
                             keyedValue(Icon::text("\u260E"), lines[1], "profile.nok.phone", true),
                             keyedValue(Icon::text("\u2302"), lines[2], "profile.nok.address")},
                            6);
  }
  // editButton gives null when the user may not edit or the record is merged, and the panel is
  // then built without a button, as for the panels that pass nullptr themselves.
  auto* kin = new Panel("Next of Kin", kinBody, editButton("profile.nok.edit"), Icon::of(Mark::people));
  kin->setObjectName("profile.nok");

  auto* both = new QWidget;
  both->setObjectName("profile.header");
  // Stacked is only the starting direction. The width decides in applyHeaderLayout, which redraw
  // calls after the header has been added.
  headerBox_ = new QBoxLayout(QBoxLayout::TopToBottom, both);
  headerBox_->setContentsMargins(0, 0, 0, 0);
  headerBox_->setSpacing(12);
  headerBox_->addWidget(identity);
  headerBox_->addWidget(kin, 0, Qt::AlignTop);
  return both;
}

// Builds one checkable button per entry of profileTabs(), and marks the one at selected_. The
// strip is made new on redraw, so the checked state comes from selected_ and not from the button
// that was clicked.
QWidget* PatientProfileScreen::tabBar() {
  // The tabs wrap onto another row where the page is too narrow for them all:
  // every tab stays in sight, with no scroll bar under them.
  auto* strip = new QFrame;
  strip->setObjectName("profile.tabs");
  strip->setProperty("card", true);
  auto* row = new FlowLayout(strip, 4);
  row->setContentsMargins(8, 0, 8, 0);
  // Read from the palette at drawing time, so the underline takes the highlight colour in force
  // when the strip is rebuilt.
  const QString primary = palette().color(QPalette::Highlight).name();
  auto* group = new QButtonGroup(strip);
  const std::vector<std::string>& tabs = profileTabs();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    auto* b = new QPushButton(qs(tabs[i]));
    b->setObjectName(qs("profile.tab." + tabs[i]));
    b->setCheckable(true);
    b->setChecked(static_cast<int>(i) == selected_);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setStyleSheet("QPushButton { border: none; border-bottom: 2px solid transparent; border-radius: 0; padding: 10px 12px;"
                     " color: " + hexOf(status::slate) + "; font-weight: 500; background: transparent; }"
                     "QPushButton:checked { color: " + hexOf(colour::ink) + "; font-weight: 700; border-bottom: 2px solid " +
                     primary + "; }");
    // The button's id is its position in profileTabs(), which selectTab takes as its index. The
    // fourth button has id 3 and opens profileTabs()[3]. The group is exclusive by default, so
    // checking one button releases the other.
    group->addButton(b, static_cast<int>(i));
    row->addWidget(b);
  }
  // Posted and not called directly, because selectTab redraws the page and with it removes the
  // strip that is still sending this signal.
  connect(group, &QButtonGroup::idClicked, this, [this](int id) {
    QTimer::singleShot(0, this, [this, id] { selectTab(id); });
  });
  return strip;
}

// The tab is found by its name, not by its position, so the names here must match profileTabs() to
// the letter. A name that matches none of the tests falls through to the documents panel, which is
// how that tab is reached.
QWidget* PatientProfileScreen::tabBody() {
  const std::string& tab = profileTabs()[static_cast<std::size_t>(selected_)];
  if (tab == "Overview") return overviewTab();
  if (tab == "Visits") return visitsTab();
  if (tab == "Clinical Records") return clinicalRecordsTab();
  if (tab == "Prescriptions") return ordersTab();
  if (tab == "Laboratory") return labTab();
  if (tab == "Radiology") return radiologyTab();
  if (tab == "Admissions") return admissionsTab();
  if (tab == "Maternity") return maternityTab();
  if (tab == "Immunisation") return immunisationTab();
  if (tab == "Payments") return paymentsTab();
  if (tab == "Messages") return messagesTab();
  return documentsPanel();
}

// A plain card with one wrapped sentence, used in place of a tab's content. The key names the
// label inside and not the card.
QWidget* PatientProfileScreen::refusalCard(const QString& sentence, const char* key) {
  auto* card = new QFrame;
  card->setProperty("card", true);
  auto* box = new QVBoxLayout(card);
  box->setContentsMargins(16, 16, 16, 16);
  QLabel* text = plainLabel(sentence, key);
  text->setWordWrap(true);
  box->addWidget(text);
  return card;
}

// The sentence depends on whether the user holds the break glass right, so it can differ between
// two people who are both refused the record.
QWidget* PatientProfileScreen::refusedTab() {
  return refusalCard(qs(refusedRecordText(allows("consulting.record.break_glass"))), "profile.record.refused");
}

// Shows the visits in the order in which they were read, with the count beside the title. The
// panel and its count are there for an empty list too, with a hint in place of the rows.
QWidget* PatientProfileScreen::visitsTab() {
  std::vector<QWidget*> items;
  items.push_back(new StalenessBanner(shell_.host().staleness()));
  if (data_.visits.empty()) {
    QLabel* none = greyText("No visits yet. Open one with New Visit; every visit enters a department queue with a ticket.",
                            "profile.visits.empty");
    none->setWordWrap(true);
    items.push_back(none);
  } else {
    for (const Visit& v : data_.visits) items.push_back(visitRow(v));
  }
  QLabel* count = smallGrey(qs(visitCountLine(data_.visits.size())), "profile.visits.count");
  auto* panel = new Panel("Visits", profileColumn(items, 8), count);
  panel->setObjectName("profile.visits");
  return panel;
}

// One visit takes a line of facts and, if it has queue entries, a second line below. The object
// names carry the visit id, so the rows of different visits can be told apart.
QWidget* PatientProfileScreen::visitRow(const Visit& visit) {
  auto* row = new QWidget;
  row->setObjectName(qs("profile.visit." + visit.visitId));
  auto* box = new QVBoxLayout(row);
  box->setContentsMargins(0, 4, 0, 4);
  box->setSpacing(4);
  auto* first = new QWidget;
  auto* line = new FlowLayout(first, 10);
  line->setContentsMargins(0, 0, 0, 0);
  QLabel* opened = plainLabel(qs(storedTime(visit.openedAt, formatDateTime)));
  opened->setFont(tabularFont(13));
  // Fixed widths for the time and the type make these two line up from one visit to the next,
  // since the rows are separate widgets with no common grid.
  opened->setFixedWidth(150);
  line->addWidget(opened);
  QLabel* type = plainLabel(qs(visitTypeLabel(visit.type)));
  QFont bold = type->font();
  bold.setBold(true);
  type->setFont(bold);
  type->setFixedWidth(130);
  line->addWidget(type);
  line->addWidget(plainLabel(qs(departmentName(reception_.departments(), visit.departmentCode))));
  // Triage, outcome and cancel reason are optional and may also be stored empty. They are left out
  // then, so that no bare label such as "Triage: " appears.
  if (visit.triageCategory && !visit.triageCategory->empty()) {
    line->addWidget(new Tag(qs("Triage: " + *visit.triageCategory), triageTagColour(*visit.triageCategory)));
  }
  line->addWidget(new QueueStatusChip(qs(visitStatusLabel(visit.status)), visitColour(visit.status)));
  if (const std::optional<std::string> outcome = outcomeText(visit)) line->addWidget(smallGrey(qs(*outcome)));
  if (visit.cancelReason && !visit.cancelReason->empty()) line->addWidget(smallGrey(qs("reason: " + *visit.cancelReason)));
  box->addWidget(first);
  // Looked up with find and not with the index operator, so a visit without entries simply has no
  // second line and data_ gains no empty element.
  if (const auto found = data_.entries.find(visit.visitId); found != data_.entries.end()) {
    auto* entries = new QWidget;
    entries->setObjectName(qs("profile.visit.entries." + visit.visitId));
    auto* flow = new FlowLayout(entries, 12);
    // The indent of 160 is the time column's 150 plus the gap of 10, which puts the queue lines
    // under the visit type.
    flow->setContentsMargins(160, 0, 0, 0);
    const std::vector<QueueDepartment> departments = reception_.departments();
    for (const QueueEntry& e : found->second) flow->addWidget(queueLineLabel(qs(queueLine(e, departments))));
    box->addWidget(entries);
  }
  box->addWidget(rule());
  return row;
}

// Stacks the notes, the problem list and the vitals. The right is tested first because reload has
// left these lists empty for someone without it, and the hints for empty lists would then say
// something untrue.
QWidget* PatientProfileScreen::clinicalRecordsTab() {
  const ProfileGates g = gates();
  if (!g.canSeeRecord) return refusedTab();
  std::vector<QWidget*> items;
  if (g.breakGlass) items.push_back(new BreakGlassBar);

  std::vector<QWidget*> notes;
  if (data_.notes.empty()) {
    notes.push_back(greyText("No consultation notes yet. Notes are written from the Consulting module during a visit.",
                             "profile.notes.none"));
  } else {
    const bool mayAmend = signedIn() && allows("consulting.note.amend");
    // The note views get their own copy of the names through the lambda, so they do not depend on
    // data_, which a reload replaces.
    const std::map<std::string, std::string> names = data_.staffNames;
    QPointer<PatientProfileScreen> alive(this);
    for (const NoteWithHistory& note : data_.notes) {
      // Stays an empty function when the user may not amend, and it is handed to the note view as
      // it is. The rule is thus decided once for the list, before the loop.
      std::function<void()> amend;
      if (mayAmend) {
        // The note is captured by value, so the dialog works on the text that was on show. The
        // page reloads only when the dialog reports a save and the screen still exists.
        amend = [this, alive, note] {
          showAmendNoteDialog(this, models_.consulting, note, [this, alive](bool saved) {
            if (saved && alive) reload();
          });
        };
      }
      notes.push_back(new NoteView(note, [names](const std::string& id) { return staffName(names, id); }, amend));
    }
  }
  auto* notesPanel = new Panel("Consultation notes", profileColumn(notes, 12), nullptr, Icon::of(Mark::document));
  notesPanel->setObjectName("profile.notes");
  items.push_back(notesPanel);

  std::vector<QWidget*> problems;
  if (data_.problems.empty()) {
    problems.push_back(greyText("Nothing on the problem list. A note's primary diagnosis adds one.", "profile.problems.none"));
  } else {
    // Resolving hangs on the right to write notes, together with a session. The single row adds
    // its own condition below: only a problem with the status "active" gets the button.
    const bool mayResolve = signedIn() && allows("consulting.note.write");
    for (const Problem& p : data_.problems) {
      auto* row = new QWidget;
      row->setObjectName(qs("profile.problem." + p.problemId));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 2, 0, 2);
      QLabel* noted = plainLabel(qs(p.notedOn));
      noted->setFont(tabularFont(13));
      noted->setFixedWidth(110);
      line->addWidget(noted);
      QLabel* code = plainLabel(qs(p.icd10Code));
      code->setFont(tabularFont(13));
      code->setFixedWidth(80);
      line->addWidget(code);
      QLabel* term = plainLabel(qs(p.term));
      term->setWordWrap(true);
      line->addWidget(term, 1);
      const ProblemTag tag = problemTag(p);
      line->addWidget(new Tag(qs(tag.text), tag.colour));
      if (p.status == "active" && mayResolve) {
        QPushButton* resolve = button(ButtonKind::text, "Resolve", qs("profile.resolveProblem." + p.problemId));
        // The id and the sentence are prepared as copies, since p refers into data_ and may be
        // gone by the time of the click.
        const std::string problemId = p.problemId;
        const QString message = qs(p.icd10Code + " " + p.term + " stays on the list as resolved.");
        connect(resolve, &QPushButton::clicked, this, [this, problemId, message] {
          withReason("Resolve", message,
                     [this, problemId](const std::string& reason) { models_.consulting.resolveProblem(problemId, reason); },
                     "Resolve the problem");
        });
        line->addWidget(resolve);
      }
      problems.push_back(row);
      problems.push_back(rule());
    }
    // A row and a rule were added per problem, so the list ends with a rule that has nothing below
    // it. Three problems give six items, of which five remain. The rule has no parent yet and must
    // be deleted by hand, and popped so that profileColumn does not receive the dead pointer. This
    // branch has at least one problem, so back() is valid.
    delete problems.back();
    problems.pop_back();
  }
  auto* problemPanel = new Panel("Problem list", profileColumn(problems, 6), nullptr, Icon::text("\u2630"));
  problemPanel->setObjectName("profile.problems");
  items.push_back(problemPanel);

  auto* vitals = new Panel("Vitals trend", new VitalsTrendTable(data_.vitals), nullptr, Icon::text("\u2665"));
  vitals->setObjectName("profile.vitals");
  items.push_back(vitals);
  return profileColumn(items, 16);
}

// Shows the prescriptions among the orders already read. It keeps to the same gate as the clinical
// records, because reload fetches the orders under that right and an empty list would otherwise
// pass for a patient without prescriptions.
QWidget* PatientProfileScreen::ordersTab() {
  const ProfileGates g = gates();
  if (!g.canSeeRecord) return refusedTab();
  std::vector<QWidget*> items;
  if (g.breakGlass) items.push_back(new BreakGlassBar);
  QWidget* body = profileColumn(
      {greyText("The pharmacy dispenses them in the Pharmacy module."),
       new OrdersList(prescriptionsOf(data_.orders), {},
                      "No orders of this kind yet. They are raised from the Consulting module during a visit.", false)},
      12);
  auto* panel = new Panel("Prescriptions", body, nullptr, Icon::text("\u2637"));
  panel->setObjectName("profile.prescriptions");
  items.push_back(panel);
  return profileColumn(items, 16);
}

// --- The first tab: tiles of the record at a glance ---

QPushButton* PatientProfileScreen::editButton(const char* key) {
  // Null means no button, and callers pass it on to their panel unchecked. A merged record gets
  // none even for a user who may edit. The header, the summary and other tiles share this one
  // rule.
  if (!allows("patients.edit") || data_.record->summary().isMerged()) return nullptr;
  QPushButton* b = button(ButtonKind::text, "Edit", key);
  connect(b, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &PatientProfileScreen::edit); });
  return b;
}

// Reads data_.card without a test, so it may be called only when a card was loaded, as redraw
// checks. The amount owed and the family line are added only when cardLineTexts supplies them.
QWidget* PatientProfileScreen::cardLine() {
  const CardLineTexts t = cardLineTexts(*data_.card);
  auto* line = new QWidget;
  line->setObjectName("profile.cardLine");
  auto* flow = new FlowLayout(line, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->addWidget(iconLabel(Icon::text("\u2116"), qColour(status::slate), 16));
  QLabel* kind = plainLabel(qs(t.kind), "profile.card");
  QFont bold = kind->font();
  bold.setBold(true);
  kind->setFont(bold);
  flow->addWidget(kind);
  auto* paid = new Tag(t.paid ? "Paid" : "Card not paid", t.paid ? status::green : status::amber);
  paid->setObjectName("profile.cardPaid");
  flow->addWidget(paid);
  if (t.owed) flow->addWidget(smallGrey(qs(*t.owed), "profile.cardOwed"));
  if (t.family) flow->addWidget(smallGrey(qs(*t.family), "profile.cardFamily"));
  return line;
}

// Creates the nine tiles and hands their arrangement to layOutOverview, so that a resize can move
// them without building them again. grid_ and tiles_ stay valid until the next redraw resets them.
QWidget* PatientProfileScreen::overviewTab() {
  auto* body = new QWidget;
  body->setObjectName("profile.overview");
  grid_ = new QGridLayout(body);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(kOverviewGap);
  // The panel's callback opens the payments tab. It is posted because the redraw that follows
  // removes this very panel, and it asks for no reload since nothing has changed.
  auto* balance = new OutstandingBalancePanel(billing_, shell_.permissions(), patientId_, [this] {
    QTimer::singleShot(0, this, [this] { afterChange({}, kPaymentsTab, false); });
  });
  balance->setObjectName("profile.balance");
  // The order in this list is the reading order on the page: the tiles fill the rows from left to
  // right, whatever the number of columns.
  tiles_ = {summaryTile(),
            identifiersTile(),
            documentsPanel(),
            recentVisitsTile(),
            vitalsTile(),
            laterPanel("Recent Laboratory Results", Icon::text("\u2697"), 3, "profile.later.lab"),
            laterPanel("Active Admissions", Icon::text("\u2617"), 4, "profile.later.admissions"),
            balance,
            laterPanel("Immunisation", Icon::text("\u2695"), 4, "profile.later.immunisation")};
  // Equal columns, whatever width the tiles would ask for.
  for (QWidget* tile : tiles_) tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Places the tiles with the width known now. When redraw later calls applyHeaderLayout, the same
  // step runs again and returns at once unless the number of columns has changed.
  layOutOverview();
  return body;
}

void PatientProfileScreen::layOutOverview() {
  // Most resizes do not change the number of columns, so they end here and the tiles stay where
  // they are.
  if (gridColumns_ == overviewColumns(availableWidth())) return;
  gridColumns_ = overviewColumns(availableWidth());
  // Takes the tiles out of the grid without deleting them; they remain children of the overview
  // widget and are added again below.
  for (QWidget* tile : tiles_) grid_->removeWidget(tile);
  // Runs over three columns and not just those in use. Going from 3 to 2, the third column gets
  // stretch 0, or it would keep a share of the width while standing empty.
  for (int c = 0; c < 3; ++c) grid_->setColumnStretch(c, c < gridColumns_ ? 1 : 0);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const int at = static_cast<int>(i);
    // Row and column come from the position by division and remainder. The vitals tile, at
    // position 4, lands in row 1, column 1 with three columns, and in row 2, column 0 with two.
    grid_->addWidget(tiles_[i], at / gridColumns_, at % gridColumns_, Qt::AlignTop);
  }
}

// Shows the clinical summary with the changes this user may make, or a refusal in a panel of the
// same object name. The handlers are set whatever the rights are; the three may flags tell the
// panel which of them to offer.
QWidget* PatientProfileScreen::summaryTile() {
  const ProfileGates g = gates();
  QWidget* tile = nullptr;
  if (g.canSeeSummary) {
    SummaryActions a;
    // Each change needs the full record right on top of its own. Someone who sees only the summary
    // can read it but gets no means to change it.
    const bool mayRecord = g.canSeeRecord;
    a.mayRecordAllergies = mayRecord && allows("consulting.allergy.record");
    a.mayRecordMedications = mayRecord && allows("consulting.medication.record");
    a.mayChangeProblems = mayRecord && allows("consulting.note.write");
    QPointer<PatientProfileScreen> alive(this);
    // Shared by the three dialogs that add something. Closing one without saving leaves the page
    // as it is, with no read.
    const auto reloadWhenSaved = [this, alive](bool saved) {
      if (saved && alive) reload();
    };
    EngineConsultingModel& consulting = models_.consulting;
    a.addAllergy = [this, &consulting, reloadWhenSaved] {
      showAllergyDialog(this, consulting, patientId_, std::nullopt, reloadWhenSaved);
    };
    a.addMedication = [this, &consulting, reloadWhenSaved] {
      showMedicationDialog(this, consulting, patientId_, std::nullopt, reloadWhenSaved);
    };
    a.addProblem = [this, &consulting, reloadWhenSaved] {
      showAddProblemDialog(this, consulting, patientId_, reloadWhenSaved);
    };
    // The allergy is passed on by value into the action, because the reason dialog stays open
    // while data_, where the original lives, may be replaced. The two handlers below follow the
    // same pattern, and withReason reports the outcome and reloads.
    a.resolveAllergy = [this, &consulting](const PatientAllergy& allergy) {
      withReason("Resolve",
                 qs(allergy.substance + " will no longer show as current. It stays on the record as resolved."),
                 [&consulting, allergy](const std::string& reason) {
                   consulting.resolveAllergy(allergy.patientId, {allergy.substance, reason});
                 },
                 "Resolve the allergy");
    };
    a.stopMedication = [this, &consulting](const PatientMedication& medication) {
      withReason("Stop",
                 qs(medication.medication + " will no longer show as current. It stays on the record as stopped."),
                 [&consulting, medication](const std::string& reason) {
                   consulting.stopMedication(medication.patientId, {medication.medication, reason});
                 },
                 "Stop the medication");
    };
    a.resolveProblem = [this, &consulting](const Problem& problem) {
      withReason("Resolve", qs(problem.icd10Code + " " + problem.term + " stays on the list as resolved."),
                 [&consulting, problemId = problem.problemId](const std::string& reason) {
                   consulting.resolveProblem(problemId, reason);
                 },
                 "Resolve the problem");
    };
    tile = new ClinicalSummaryPanel(data_.summary, shell_.host().staleness(), std::move(a), editButton("profile.summary.edit"));
  } else {
    QLabel* refused =
        greyText("Your role does not include the clinical summary (patients.summary.view).", "profile.summary.refused");
    refused->setWordWrap(true);
    tile = new Panel("Clinical Summary", refused, editButton("profile.summary.edit"), Icon::text("\u2661"));
  }
  tile->setObjectName("profile.summary");
  return tile;
}

// Lists the identifiers as label and value pairs. The scheme name comes from the control plane,
// which may be absent, so the rows can also be made without it.
QWidget* PatientProfileScreen::identifiersTile() {
  std::vector<QWidget*> rows;
  ControlPlane* plane = shell_.host().services().controlPlane.get();
  const auto schemeName = [plane](const std::string& id) -> std::optional<std::string> {
    // No control plane and an unknown scheme give the same empty answer, so identifierRows has a
    // single case to deal with.
    if (!plane) return std::nullopt;
    const std::optional<HmoScheme> scheme = plane->hmoScheme(id);
    return scheme ? std::optional(scheme->name) : std::nullopt;
  };
  std::optional<std::vector<std::pair<std::string, std::string>>> identifiers =
      guardedNow(this, [&] { return identifierRows(*data_.record, schemeName); });
  // If the lookup failed, identifiers is empty and the rows are made again without scheme names,
  // so the tile still appears. value_or returns a vector of its own, which the loop keeps alive to
  // its end.
  for (const auto& [label, value] : identifiers.value_or(identifierRows(*data_.record))) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    QLabel* name = smallGrey(qs(label));
    name->setFixedWidth(150);
    line->addWidget(name, 0, Qt::AlignTop);
    QLabel* shownValue = plainLabel(qs(value));
    shownValue->setObjectName(qs("profile.id." + label));
    shownValue->setWordWrap(true);
    // The tabular font is meant for digits, so it is used only when a number is recorded and not
    // for the text that stands in for a missing one.
    if (label == "NIN" && data_.record->patient.nin) shownValue->setFont(tabularFont(13));
    line->addWidget(shownValue, 1);
    rows.push_back(row);
  }
  auto* tile = new Panel("Identifiers & Consent", profileColumn(rows, 6), nullptr, Icon::of(Mark::verified));
  tile->setObjectName("profile.identifiers");
  return tile;
}

// Shows no more than the first five visits, in the order in which they were read: of eight visits,
// positions 0 to 4 appear. The button to the full list is made only when there are visits.
QWidget* PatientProfileScreen::recentVisitsTile() {
  std::vector<QWidget*> rows;
  QPushButton* all = nullptr;
  if (data_.visits.empty()) {
    QLabel* none = greyText("No visits yet. Open one with New Visit.", "profile.visits.none");
    none->setWordWrap(true);
    rows.push_back(none);
  } else {
    all = button(ButtonKind::text, "View All", "profile.recentVisits.all");
    // Opens the visits tab through afterChange with no notice and no reload, as the data is
    // already here. Posted, because the redraw removes the button.
    connect(all, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { afterChange({}, kVisitsTab, false); }); });
    const std::vector<QueueDepartment> departments = reception_.departments();
    for (std::size_t i = 0; i < data_.visits.size() && i < 5; ++i) {
      const Visit& v = data_.visits[i];
      auto* row = new QWidget;
      row->setObjectName(qs("profile.recentVisit." + v.visitId));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(8);
      QLabel* day = plainLabel(qs(storedTime(v.openedAt, formatShortDate)));
      day->setFixedWidth(90);
      line->addWidget(day);
      QLabel* type = plainLabel(qs(visitTypeLabel(v.type)));
      QFont bold = type->font();
      bold.setBold(true);
      type->setFont(bold);
      line->addWidget(type);
      // The department takes the remaining width and is cut when it does not fit, so a long name
      // cannot push the status chip out of the tile.
      auto* department = new ElidedLabel(qs(departmentName(departments, v.departmentCode)));
      department->setStyleSheet("color: " + hexOf(colour::muted) + ";");
      line->addWidget(department, 1);
      line->addWidget(new QueueStatusChip(qs(visitStatusLabel(v.status)), visitColour(v.status)));
      rows.push_back(row);
    }
  }
  auto* tile = new Panel("Recent Visits", profileColumn(rows, 6), all, Icon::of(Mark::calendar));
  tile->setObjectName("profile.recentVisits");
  return tile;
}

QWidget* PatientProfileScreen::vitalsTile() {
  if (!gates().canSeeRecord) return laterPanel("Vitals", Icon::text("\u2665"), 2, "profile.vitalsTile");
  // The last element of data_.vitals is the one shown, so the tile depends on the order in which
  // vitalsTrend returns them. With no vitals the tile still appears, without a date and without
  // the button.
  const std::optional<Vital> last = data_.vitals.empty() ? std::nullopt : std::optional(data_.vitals.back());
  QString title = "Vitals";
  QPushButton* all = nullptr;
  if (last) {
    title += qs(" (" + storedTime(last->recordedAt, formatShortDate) + ")");
    all = button(ButtonKind::text, "View All", "profile.vitals.all");
    // Goes through selectTab and not afterChange, because the tab it opens shows clinical data and
    // the view has to pass through recordRead.
    connect(all, &QPushButton::clicked, this, [this] {
      QTimer::singleShot(0, this, [this] { selectTab(2); });
    });
  }
  auto* tile = new Panel(title, new VitalsTiles(last), all, Icon::text("\u2665"));
  tile->setObjectName("profile.vitalsTile");
  return tile;
}

// A tile with a title and one sentence that depends on the phase number. It takes a place in the
// grid like any other tile, so the arrangement does not change with what is available.
QWidget* PatientProfileScreen::laterPanel(const QString& title, Icon icon, int phase, const char* key) {
  QLabel* text = greyText(qs(laterPanelText(phase)), nullptr);
  text->setWordWrap(true);
  auto* tile = new Panel(title, text, nullptr, std::move(icon));
  tile->setObjectName(key);
  return tile;
}

// --- The actions ---

void PatientProfileScreen::afterChange(const QString& notice, std::optional<int> tab, bool reloadAfter) {
  // Common end of an action: the notice, then the tab, then the reload, each of them optional.
  // With a tab and a reload the page is drawn twice, first at once with the data at hand and again
  // when the new data is in. Callers that only switch tabs pass an empty notice and false.
  if (!notice.isEmpty()) Snackbar::show(this, notice);
  if (tab) {
    // Straight to the tab, with no audit: neither Visits nor Payments shows a record view.
    selected_ = *tab;
    redraw();
  }
  if (reloadAfter) reload();
}

// An empty visit from the dialog means none was opened, and the page then stays on its tab.
// Otherwise the visits tab is chosen, where the new visit can be seen.
void PatientProfileScreen::newVisit() {
  if (!data_.record) return;
  QPointer<PatientProfileScreen> alive(this);
  showNewVisitDialog(this, reception_, patientId_, qs(data_.record->summary().fullName()),
                     [this, alive](const std::optional<OpenedVisit>& visit) {
                       if (visit && alive) afterChange(qs(visitOpenedText(*visit)), kVisitsTab);
                     });
}

// Works on the patient as loaded, so it does nothing before a record is there. After a charge has
// been raised it moves to the payments tab with a notice.
void PatientProfileScreen::raiseCharge() {
  if (!data_.record) return;
  QPointer<PatientProfileScreen> alive(this);
  showRaiseChargeDialog(this, billing_, data_.record->summary(), [this, alive](const std::optional<RaisedCharge>& c) {
    if (!c || !alive) return;
    if (std::optional<std::string> said = guardedNow(this, [&] { return chargeRaisedText(*c); })) {
      afterChange(qs(*said), kPaymentsTab);
    }
  });
}

// Takes the same course as raiseCharge, with the issued receipt as the sign that money was taken;
// without one nothing on the page changes.
void PatientProfileScreen::topUp() {
  if (!data_.record) return;
  QPointer<PatientProfileScreen> alive(this);
  showTopUpDialog(this, billing_, data_.record->summary(), [this, alive](const std::optional<IssuedReceipt>& receipt) {
    if (receipt && alive) afterChange(qs(toppedUpMessage(*receipt)), kPaymentsTab);
  });
}

// Does nothing when there is no printing model. The preparing function holds the model and a copy
// of the id and not this screen, so the preview can call it without reaching back into the page.
void PatientProfileScreen::printCard() {
  if (!models_.printing) return;
  PrintingModel& printing = *models_.printing;
  const std::string id = patientId_;
  showPrintPreview(this, printing, [&printing, id] { return printing.preparePatientCard(id); },
                   QString("The card carries the hospital number as a QR code; scanning it at any station opens this "
                           "patient."));
}

// Prepares the printout from the id alone, as printCard does, so what is printed comes from the
// printing model and not from data_.
void PatientProfileScreen::printSummary() {
  if (!models_.printing) return;
  PrintingModel& printing = *models_.printing;
  const std::string id = patientId_;
  showPrintPreview(this, printing, [&printing, id] { return printing.prepareMedicalReport(id); },
                   QString("The visits, problems, allergies and medications on this device."));
}

// Asks for confirmation first. The reload after success brings in the card as it now stands,
// including whether it has been paid for; a refusal appears as a passing notice and the page is
// left alone.
void PatientProfileScreen::replaceCard() {
  if (!data_.record) return;
  QPointer<PatientProfileScreen> alive(this);
  confirmCardReplacement(this, data_.record->summary().fullName(), [this, alive](bool yes) {
    if (!yes || !alive) return;
    Guarded<void> h;
    h.done = [this] { reload(); };
    h.refused = [this](const Refused& r) { Snackbar::show(this, qs(r.what())); };
    guardedCall(billing_.loop(), this, patients_.replaceCard(patientId_), std::move(h));
  });
}

// Passes on the changes from the dialog together with the reason given for them. The fields on the
// page are not touched here: success reloads them from the model, and a refusal leaves the old
// values on show.
void PatientProfileScreen::edit() {
  if (!data_.record) return;
  QPointer<PatientProfileScreen> alive(this);
  showEditDialog(this, *data_.record, [this, alive](const std::optional<EditResult>& result) {
    if (!result || !alive) return;
    Guarded<void> h;
    // An empty tab keeps the user on the tab from which the edit was started.
    h.done = [this] { afterChange("Patient updated.", std::nullopt); };
    h.refused = [this](const Refused& r) { Snackbar::show(this, qs(r.what())); };
    guardedCall(billing_.loop(), this, patients_.update(patientId_, result->changes, result->reason), std::move(h));
  });
}

// Merges this record into the one chosen in the dialog. The survivor is copied out of the dialog's
// result, because the handler runs after the dialog's callback has returned.
void PatientProfileScreen::merge() {
  if (!data_.record) return;
  QPointer<PatientProfileScreen> alive(this);
  // Noted before the dialog opens, so the notice names the record the user started from even if
  // data_ is replaced while the dialog is open.
  const std::string away = data_.record->patient.hospitalNumber;
  showMergeDialog(this, patients_, *data_.record, [this, alive, away](const std::optional<MergeResult>& chosen) {
    if (!chosen || !alive) return;
    const PatientSummary survivor = chosen->survivor;
    Guarded<void> h;
    h.done = [this, away, survivor] {
      // Opening the survivor may replace this screen, so the pointer is taken beforehand and
      // tested before the reload. If the screen is still there, the reload makes it show itself as
      // merged. The notice comes first, while the screen is certain to exist.
      QPointer<PatientProfileScreen> still(this);
      Snackbar::show(this, qs(mergedNotice(away, survivor.hospitalNumber)));
      if (openPatient_) openPatient_(survivor.patientId);
      if (still) reload();
    };
    h.refused = [this](const Refused& r) { Snackbar::show(this, qs(r.what())); };
    guardedCall(billing_.loop(), this, patients_.merge(patientId_, chosen->reason, survivor.patientId), std::move(h));
  });
}

void PatientProfileScreen::unmerge() {
  // Needs a record that names the one it was merged into, since that id is part of the call. An id
  // stored as an empty string counts as not merged.
  if (!data_.record || !data_.record->patient.mergedInto || data_.record->patient.mergedInto->empty()) return;
  QPointer<PatientProfileScreen> alive(this);
  // Kept as a copy, so the call names the survivor that was on record when the question was put to
  // the user.
  const std::string survivor = *data_.record->patient.mergedInto;
  // The same reason step as the clinical changes; the registry's refusal is a
  // passing notice, and success needs none: the record shows restored.
  showReasonDialog(this, "Undo merge", qs(unmergeMessage(data_.record->summary())), "Undo the merge",
                   [this, alive, survivor](const std::optional<std::string>& reason) {
                     if (!reason || !alive) return;
                     Guarded<void> h;
                     h.done = [this] { reload(); };
                     h.refused = [this](const Refused& r) { Snackbar::show(this, qs(r.what())); };
                     guardedCall(billing_.loop(), this, patients_.unmerge(*reason, patientId_, survivor), std::move(h));
                   });
}

}  // namespace morvanta::patients
