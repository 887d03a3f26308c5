#include "features/patients/patient_profile_screen.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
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
#include "features/consulting/engine_consulting_model.h"
#include "features/lab/engine_lab_model.h"
#include "features/patients/engine_patients_model.h"
#include "features/radiology/engine_radiology_model.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/reception_rules.h"
#include "features/reception/reception_widgets.h"
#include "features/wards/engine_wards_model.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "visits/visit_vocabulary.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/patient_widgets.h"
#include "widgets/staleness_banner.h"

namespace morvanta {

namespace {

QWidget* profileColumn(std::vector<QWidget*> items, int spacing = 8) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* item : items) l->addWidget(item);
  return w;
}

QLabel* smallGrey(const QString& text, const QString& key = {}) {
  QLabel* l = plainLabel(text);
  if (!key.isEmpty()) l->setObjectName(key);
  l->setStyleSheet("color: #64748B; font-size: 12px;");
  return l;
}

// One queue entry under its visit, kept on one line.
QLabel* queueLineLabel(const QString& text) {
  QLabel* l = plainLabel(text);
  l->setObjectName("profile.queueLine");
  l->setStyleSheet("color: #64748B; font-size: 12px; font-family: \"JetBrains Mono\";");
  return l;
}

QWidget* keyedValue(Icon icon, const std::string& text, const char* key, bool monospaced = false) {
  auto* v = new LabelledValue(icon, qs(text), monospaced);
  v->setObjectName(key);
  return v;
}

QFrame* rule() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet("color: #E2E8F0;");
  return line;
}

}  // namespace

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
  const EffectivePermissions permissions = shell_.permissions();
  if (!permissions.allows("patients.search")) {
    outer->addWidget(new PermissionRefused("patients.search", permissions, "open a patient profile."));
    return;
  }
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  page_->installEventFilter(this);

  spinner_ = progressIndicator("profile.progress");
  column_->addWidget(spinner_, 0, Qt::AlignCenter);
  missingText_ = plainLabel(QString(), "profile.missing");
  missingText_->setWordWrap(true);
  missingText_->setAlignment(Qt::AlignCenter);
  QPushButton* missingBack = button(ButtonKind::text, "Back to Patient List", "profile.missing.back");
  connect(missingBack, &QPushButton::clicked, this, [this] {
    if (backToList_) QTimer::singleShot(0, this, [this] { backToList_(); });
  });
  missing_ = profileColumn({missingText_, missingBack});
  column_->addWidget(missing_);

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
  column_->addStretch(1);

  connect(&patients_, &EnginePatientsModel::changed, this, &PatientProfileScreen::scheduleReload);
  redraw();
  QTimer::singleShot(0, this, [this] {
    titlePatients(shell_, "Patient Profile");
    reload();
  });
}

// --- Gates ---

bool PatientProfileScreen::allows(const char* key) const { return shell_.permissions().allows(key); }

bool PatientProfileScreen::signedIn() const { return shell_.session().has_value(); }

ProfileGates PatientProfileScreen::gates() const {
  const EffectivePermissions permissions = shell_.permissions();
  return profileGates([&](std::string_view key) { return permissions.allows(key); },
                      models_.consulting.hasBreakGlass(patientId_));
}

// --- Loading ---

void PatientProfileScreen::scheduleReload() {
  if (pending_) return;
  pending_ = true;
  QPointer<PatientProfileScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->pending_ = false;
    self->reload();
  });
}

void PatientProfileScreen::reload() {
  if (!content_) return;
  const unsigned mine = ++generation_;
  ++reloads_;
  QPointer<PatientProfileScreen> alive(this);
  ProfileData next;
  std::vector<std::string> ran;
  EngineConsultingModel& consulting = models_.consulting;
  const bool read = guardedNow(
                        this,
                        [&] {
                          ran.push_back("record");
                          next.record = patients_.get(patientId_);
                          const bool found = next.record.has_value();
                          if (found && next.record->patient.photoBlob) {
                            ran.push_back("photo");
                            next.photo = patients_.photoBytes(*next.record->patient.photoBlob);
                          }
                          ran.push_back("visits");
                          next.visits = reception_.visitsOf(patientId_);
                          ran.push_back("queueEntries");
                          next.entries = reception_.entriesOfVisits(visitsWithEntries(next.visits));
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
  if (!read || !alive || mine != generation_) return;
  data_ = std::move(next);
  loadsRun_ = std::move(ran);
  loading_ = false;
  failure_.reset();
  redraw();
  recordRead(profileTabs()[static_cast<std::size_t>(selected_)]);
}

// --- Audit, tabs, break glass and reasons ---

void PatientProfileScreen::recordRead(const std::string& tab) {
  const std::optional<std::string> view = viewToAudit(tab, audited_, gates());
  if (!view) return;
  guardedNow(this, [&] { models_.consulting.recordRead(patientId_, *view); });
}

void PatientProfileScreen::selectTab(int index) {
  if (index < 0 || index >= static_cast<int>(profileTabs().size())) return;
  selected_ = index;
  redraw();
  // Nothing waits on the audit: the tab is on show already.
  recordRead(profileTabs()[static_cast<std::size_t>(index)]);
}

void PatientProfileScreen::setError(const std::optional<BillingError>& error) {
  error_ = error;
  if (errorLine_) errorLine_->setError(error_ ? std::optional<QString>(qs(error_->message)) : std::nullopt);
}

void PatientProfileScreen::breakGlassNow() {
  if (!data_.record) return;
  const PatientSummary summary = data_.record->summary();
  QPointer<PatientProfileScreen> alive(this);
  showBreakGlassDialog(this, qs(summary.fullName()), [this, alive](const std::optional<std::string>& reason) {
    if (!reason || !alive) return;
    auto call = [&] { return models_.consulting.breakGlass(patientId_, *reason); };
    auto outcome = attemptClinical(call);
    if (!alive) return;
    if (outcome.error) {
      setError(outcome.error);
      return;
    }
    audited_.clear();
    Snackbar::show(this, "Record opened under break glass. Every read is audited and reported to management.");
    reload();
  });
}

void PatientProfileScreen::withReason(const QString& confirmLabel, const QString& text,
                                      std::function<void(const std::string&)> action, const QString& title) {
  QPointer<PatientProfileScreen> alive(this);
  showReasonDialog(this, confirmLabel, text, title,
                   [this, alive, action = std::move(action)](const std::optional<std::string>& reason) {
                     if (!reason || !alive) return;
                     auto call = [&] {
                       action(*reason);
                       return true;
                     };
                     auto outcome = attemptClinical(call);
                     if (!alive) return;
                     setError(outcome.error);
                     reload();
                   });
}

// --- What the page shows ---

bool PatientProfileScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page_ && event->type() == QEvent::Resize) applyHeaderLayout();
  return QWidget::eventFilter(watched, event);
}

int PatientProfileScreen::availableWidth() const {
  if (!page_) return 0;
  const QMargins m = column_->contentsMargins();
  return page_->width() - m.left() - m.right();
}

void PatientProfileScreen::applyHeaderLayout() {
  if (!page_) return;
  sideBySide_ = morvanta::headerSideBySide(availableWidth());
  if (!headerBox_) return;
  headerBox_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  if (headerBox_->count() == 2) {
    headerBox_->setStretch(0, sideBySide_ ? 8 : 0);
    headerBox_->setStretch(1, sideBySide_ ? 4 : 0);
  }
}

void PatientProfileScreen::redraw() {
  if (!content_) return;
  const ProfileView view = profileView(true, loading_, failure_.has_value(), data_.record.has_value());
  spinner_->setVisible(view == ProfileView::loading);
  missing_->setVisible(view == ProfileView::missing || view == ProfileView::failed);
  missingText_->setText(view == ProfileView::failed
                            ? qs("This patient's record could not be read: " + failure_.value_or(""))
                            : QString("This patient is not on this device yet. It may still be syncing from the "
                                      "device that registered it."));
  content_->setVisible(view == ProfileView::shown);
  if (view != ProfileView::shown) return;
  const KeptPlace place(page_);

  clearLayout(top_);
  top_->addWidget(actionsRow());
  top_->addWidget(new StalenessBanner(shell_.host().staleness()));
  if (gates().breakGlass) top_->addWidget(new BreakGlassBar);
  setError(error_);
  if (data_.record->summary().isMerged()) top_->addWidget(mergedNote());

  clearLayout(below_);
  headerBox_ = nullptr;
  below_->addWidget(header());
  below_->addWidget(tabBar());
  below_->addWidget(tabBody());
  applyHeaderLayout();
  place.restore();
}

QWidget* PatientProfileScreen::actionsRow() {
  auto* row = new QWidget;
  row->setObjectName("profile.actions");
  auto* flow = new FlowLayout(row, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  const EffectivePermissions permissions = shell_.permissions();
  const std::vector<std::string> offered =
      profileActions([&](std::string_view key) { return permissions.allows(key); }, gates(),
                     data_.record->summary().isMerged());
  // The other actions arrive with what they do.
  for (const std::string& key : offered) {
    if (key != "profile.breakGlass") continue;
    QPushButton* b = button(ButtonKind::outlined, "Break glass", qs(key), Icon::text("\u26A0"));
    b->setStyleSheet("QPushButton { color: #EF4444; border: 1px solid #EF4444; }");
    connect(b, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &PatientProfileScreen::breakGlassNow); });
    flow->addWidget(b);
  }
  return row;
}

QWidget* PatientProfileScreen::mergedNote() {
  auto* card = new QFrame;
  card->setObjectName("profile.merged");
  card->setStyleSheet("QFrame#profile\\.merged { background: #FFFBEB; border: 1px solid #F59E0B; border-radius: 8px; }");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 12, 10);
  row->addWidget(iconLabel(Icon::text("\u21C4"), qColour(status::amber), 18), 0, Qt::AlignTop);
  const Patient& p = data_.record->patient;
  QLabel* text = plainLabel(qs(mergedNoteText(p.hospitalNumber)), "profile.mergedNote");
  text->setWordWrap(true);
  row->addWidget(text, 1);
  if (p.mergedInto && !p.mergedInto->empty()) {
    QPushButton* open = button(ButtonKind::text, "Open the surviving record", "profile.openSurvivor");
    const std::string survivor = *p.mergedInto;
    connect(open, &QPushButton::clicked, this, [this, survivor] {
      if (openPatient_) QTimer::singleShot(0, this, [this, survivor] { openPatient_(survivor); });
    });
    row->addWidget(open);
  }
  return card;
}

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
  valueColumns->addWidget(left, 1, Qt::AlignTop);
  valueColumns->addWidget(right, 1, Qt::AlignTop);
  idRow->addWidget(profileColumn({name, numberLine, values}, 8), 1);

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
  auto* kin = new Panel("Next of Kin", kinBody, nullptr, Icon::of(Mark::people));
  kin->setObjectName("profile.nok");

  auto* both = new QWidget;
  both->setObjectName("profile.header");
  headerBox_ = new QBoxLayout(QBoxLayout::TopToBottom, both);
  headerBox_->setContentsMargins(0, 0, 0, 0);
  headerBox_->setSpacing(12);
  headerBox_->addWidget(identity);
  headerBox_->addWidget(kin, 0, Qt::AlignTop);
  return both;
}

QWidget* PatientProfileScreen::tabBar() {
  auto* strip = new QWidget;
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(4);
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
                     " color: #475569; font-weight: 500; background: transparent; }"
                     "QPushButton:checked { color: #0F172A; font-weight: 700; border-bottom: 2px solid " +
                     primary + "; }");
    group->addButton(b, static_cast<int>(i));
    row->addWidget(b);
  }
  row->addStretch(1);
  connect(group, &QButtonGroup::idClicked, this, [this](int id) {
    QTimer::singleShot(0, this, [this, id] { selectTab(id); });
  });
  auto* scroll = new QScrollArea;
  scroll->setObjectName("profile.tabs");
  scroll->setWidget(strip);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Room for the strip and, on a narrow window, the scroll bar under it.
  scroll->setFixedHeight(strip->sizeHint().height() + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
  scroll->setProperty("card", true);
  return scroll;
}

QWidget* PatientProfileScreen::tabBody() {
  const std::string& tab = profileTabs()[static_cast<std::size_t>(selected_)];
  if (tab == "Visits") return visitsTab();
  if (tab == "Clinical Records") return clinicalRecordsTab();
  if (tab == "Prescriptions") return ordersTab();
  // The gated tabs whose bodies are still to come refuse like the others.
  const ProfileGates g = gates();
  if ((tab == "Laboratory" && !g.canSeeResults) || (tab == "Radiology" && !g.canSeeImaging) ||
      (tab == "Maternity" && !g.canSeePregnancies)) {
    return refusedTab();
  }
  auto* body = new QWidget;
  body->setObjectName(qs("profile.body." + tab));
  return body;
}

QWidget* PatientProfileScreen::refusedTab() {
  auto* card = new QFrame;
  card->setProperty("card", true);
  auto* box = new QVBoxLayout(card);
  box->setContentsMargins(16, 16, 16, 16);
  QLabel* text = plainLabel(qs(refusedRecordText(allows("consulting.record.break_glass"))), "profile.record.refused");
  text->setWordWrap(true);
  box->addWidget(text);
  return card;
}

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
  opened->setFixedWidth(150);
  line->addWidget(opened);
  QLabel* type = plainLabel(qs(visitTypeLabel(visit.type)));
  QFont bold = type->font();
  bold.setBold(true);
  type->setFont(bold);
  type->setFixedWidth(130);
  line->addWidget(type);
  line->addWidget(plainLabel(qs(departmentName(reception_.departments(), visit.departmentCode))));
  if (visit.triageCategory && !visit.triageCategory->empty()) {
    line->addWidget(new Tag(qs("Triage: " + *visit.triageCategory), triageTagColour(*visit.triageCategory)));
  }
  line->addWidget(new QueueStatusChip(qs(visitStatusLabel(visit.status)), visitColour(visit.status)));
  if (const std::optional<std::string> outcome = outcomeText(visit)) line->addWidget(smallGrey(qs(*outcome)));
  if (visit.cancelReason && !visit.cancelReason->empty()) line->addWidget(smallGrey(qs("reason: " + *visit.cancelReason)));
  box->addWidget(first);
  if (const auto found = data_.entries.find(visit.visitId); found != data_.entries.end()) {
    auto* entries = new QWidget;
    entries->setObjectName(qs("profile.visit.entries." + visit.visitId));
    auto* flow = new FlowLayout(entries, 12);
    flow->setContentsMargins(160, 0, 0, 0);
    const std::vector<QueueDepartment> departments = reception_.departments();
    for (const QueueEntry& e : found->second) flow->addWidget(queueLineLabel(qs(queueLine(e, departments))));
    box->addWidget(entries);
  }
  box->addWidget(rule());
  return row;
}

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
    const std::map<std::string, std::string> names = data_.staffNames;
    QPointer<PatientProfileScreen> alive(this);
    for (const NoteWithHistory& note : data_.notes) {
      std::function<void()> amend;
      if (mayAmend) {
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

}  // namespace morvanta
