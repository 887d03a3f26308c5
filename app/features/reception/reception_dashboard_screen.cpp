/*
 * Builds the front desk's page once in the constructor, hidden behind a progress indicator, and
 * refills it from background reads. reload() sets the date, the clock and the staleness banner at
 * once, then asks the model for a reader and lets guardedRead() run it. The answer lands in
 * dashboard_, and fill() spreads it over the four figures, the queue table and the two side
 * panels, ending with layoutFor(), which also runs when the scroll viewport is resized.
 * generation_ ties each answer to its reload, so a late one is dropped. Without the queue
 * permission the widgets are never built, and their pointers stay null.
 */
#include "features/reception/reception_dashboard_screen.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include "engine_link/background_read.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "core/format.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/queue_table.h"
#include "features/reception/reception_widgets.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/status_chip.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/staleness_banner.h"

namespace morvanta::inline reception {

namespace {

// The mouse events go to the button underneath, so a press or a hover on the text of a card or a
// row counts as the button's own.
QLabel* passThrough(const QString& text, const char* name) {
  QLabel* label = plainLabel(text, name);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The keys are those receptionKpis() gives; "waiting" has no line of its own and takes the last
// glyph, as an unknown key would.
const char* kpiGlyph(const std::string& key) {
  if (key == "patients") return "\u263B";
  if (key == "registrations") return "\u271A";
  if (key == "appointments") return "\u25A6";
  return "\u29D7";
}

// Gives back two things: the layout to fill as the result, and through holder the widget that owns
// it. The holder has no parent yet, so the caller has to place it.
QVBoxLayout* panelRows(QWidget*& holder) {
  holder = new QWidget;
  auto* rows = new QVBoxLayout(holder);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  return rows;
}

// An empty or unreadable time becomes an empty text. Without the catch, one bad row would throw
// out of fill() and leave the rest of the page unfilled.
QString timeOf(const std::string& stored) {
  if (stored.empty()) return {};
  try {
    return qs(formatClock(parseTime(stored)));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

ReceptionDashboardScreen::ReceptionDashboardScreen(EngineShellModel& shell, EngineReceptionModel& model,
                                                   Actions actions, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), actions_(std::move(actions)) {
  setObjectName("receptionDashboard");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  const EffectivePermissions permissions = model_.host().permissions();
  // The early return also skips the change connection and the first reload, so this screen goes on
  // showing the refusal for as long as it lives.
  if (!permissions.allows("reception.queue.view")) {
    outer->addWidget(new PermissionRefused("reception.queue.view", permissions, "open the reception dashboard."));
    return;
  }
  scroll_ = new QScrollArea;
  scroll_->setObjectName("reception.scroll");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The viewport is watched rather than the screen because its width is what the page really has:
  // it also changes when the vertical scroll bar comes or goes.
  scroll_->viewport()->installEventFilter(this);
  outer->addWidget(scroll_);
  auto* page = new QWidget;
  page->setObjectName("page");
  scroll_->setWidget(page);
  column_ = new QVBoxLayout(page);
  column_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  column_->setSpacing(kGap);

  // The header and the date card.
  header_ = new QBoxLayout(QBoxLayout::LeftToRight);
  QBoxLayout* header = header_;
  header->setSpacing(kGap);
  header->addWidget(new ScreenHeader("Reception Dashboard",
                                     "Manage patient registration, appointments and today's queue"),
                    1);
  auto* dateCard = new QFrame;
  dateCard->setObjectName("reception.date");
  dateCard->setProperty("card", true);
  auto* dateColumn = new QVBoxLayout(dateCard);
  dateColumn->setContentsMargins(16, 10, 16, 10);
  dateColumn->setSpacing(0);
  date_ = plainLabel({}, "reception.dateText");
  date_->setStyleSheet("font-weight: 600; border: none;");
  clock_ = plainLabel({}, "reception.clock");
  clock_->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px; border: none;");
  dateColumn->addWidget(date_);
  dateColumn->addWidget(clock_);
  header->addWidget(dateCard, 0, Qt::AlignTop | Qt::AlignLeft);
  column_->addLayout(header);

  banner_ = new StalenessBanner(model_.host().staleness());
  column_->addWidget(banner_);
  spinner_ = progressIndicator("reception.progress");
  column_->addWidget(spinner_, 0, Qt::AlignCenter);

  body_ = new QWidget;
  auto* body = new QVBoxLayout(body_);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(kGap);
  auto* figures = new QWidget;
  figures->setObjectName("reception.figures");
  figureGrid_ = new QGridLayout(figures);
  figureGrid_->setContentsMargins(0, 0, 0, 0);
  figureGrid_->setSpacing(kGap);
  figureGrid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The cards are made once and stay empty until fill(). A card's index is also its figure's index
  // in kpis_ and the number drillInto() takes, so the order has to agree in all three places.
  for (std::size_t i = 0; i < 4; ++i) {
    auto* card = new QPushButton;
    card->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    QLabel* icon = passThrough({}, "kpi.icon");
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* value = passThrough({}, "kpi.value");
    value->setFont(tabularFont(26, 800));
    QLabel* label = passThrough({}, "kpi.label");
    label->setStyleSheet("font-weight: 600;");
    label->setWordWrap(true);
    QLabel* caption = passThrough({}, "kpi.caption");
    caption->setWordWrap(true);
    texts->addWidget(value);
    texts->addWidget(label);
    texts->addWidget(caption);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    connect(card, &QPushButton::clicked, this, [this, i] { drillInto(i); });
    cards_.push_back(card);
  }
  body->addWidget(figures);

  main_ = new QBoxLayout(QBoxLayout::LeftToRight);
  main_->setSpacing(kGap);
  auto* queueCard = new QFrame;
  queueCard->setObjectName("reception.queueCard");
  queueCard->setProperty("card", true);
  auto* inCard = new QVBoxLayout(queueCard);
  inCard->setContentsMargins(16, 16, 16, 16);
  QueueTable::Options options;
  options.title = "Today's Patient Queue";
  // The table's wish for fresh rows ends in a full reload, so the figures and side panels follow a
  // queue action too, not just the table.
  options.refresh = [this] { reload(); };
  options.openPatient = actions_.openPatient;
  options.unpaid = actions_.unpaid;
  options.printing = actions_.printing;
  table_ = new QueueTable(model_, std::move(options));
  inCard->addWidget(table_);
  // The queue has to be added before the side column: layoutFor() sets their stretches by
  // position, 0 for the queue and 1 for the side.
  main_->addWidget(queueCard, 8);

  auto* side = new QWidget;
  auto* panels = new QVBoxLayout(side);
  panels->setContentsMargins(0, 0, 0, 0);
  panels->setSpacing(kGap);
  auto* quick = new QWidget;
  auto* quickColumn = new QVBoxLayout(quick);
  quickColumn->setContentsMargins(0, 0, 0, 0);
  quickColumn->setSpacing(8);
  // The buttons are chosen from the permissions held while the screen is built; a reload does not
  // choose them again.
  for (const QuickAction& a : quickActions(permissions)) {
    QPushButton* b = button(ButtonKind::filled, qs(a.label), qs(a.key));
    // A colour of 0 means none of its own: the button keeps the look of its filled kind.
    if (a.colour != 0) {
      b->setStyleSheet(QString("QPushButton { background: %1; color: " + hexOf(colour::white) + "; border: none; border-radius: 8px;"
                               " padding: 10px 18px; font-weight: 600; }")
                           .arg(hexOf(a.colour)));
    }
    // The loop runs over a temporary list that is gone by the time of a click, so the action's
    // kind is copied into the lambda instead of a reference to it.
    connect(b, &QPushButton::clicked, this, [this, does = a.does] {
      using D = QuickAction::Does;
      const std::function<void()>& act = does == D::registerPatient ? actions_.registerPatient
                                         : does == D::book          ? actions_.appointments
                                         : does == D::search        ? actions_.searchPatient
                                                                    : actions_.payments;
      // The owner may leave a callback unset; the click then does nothing, where calling an empty
      // std::function would throw.
      if (act) act();
    });
    quickColumn->addWidget(b);
  }
  auto* quickPanel = new Panel("Quick Actions", quick);
  quickPanel->setObjectName("reception.quick");
  panels->addWidget(quickPanel);
  QWidget* appointmentsHolder = nullptr;
  appointments_ = panelRows(appointmentsHolder);
  QPushButton* viewAll = button(ButtonKind::text, "View All", "reception.appointments.all");
  connect(viewAll, &QPushButton::clicked, this, [this] {
    if (actions_.appointments) actions_.appointments();
  });
  auto* appointmentsPanel = new Panel("Today's Appointments", appointmentsHolder, viewAll);
  appointmentsPanel->setObjectName("reception.appointments");
  panels->addWidget(appointmentsPanel);
  QWidget* registrationsHolder = nullptr;
  registrations_ = panelRows(registrationsHolder);
  auto* registrationsPanel = new Panel("Recent Registrations", registrationsHolder);
  registrationsPanel->setObjectName("reception.recent");
  panels->addWidget(registrationsPanel);
  panels->addStretch(1);
  main_->addWidget(side, 4);
  body->addLayout(main_);
  column_->addWidget(body_);
  column_->addStretch(1);
  // Shown by the first fill(), so that no empty cards and panels appear while the first read is
  // under way.
  body_->hide();

  reloadOn(&model_, &EngineReceptionModel::changed, this, &ReceptionDashboardScreen::reload);
  // The first reload waits for the event loop, when the constructor is done and the owner can have
  // placed the screen. With this as context, the call is dropped if the screen is destroyed before
  // then.
  QTimer::singleShot(0, this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Reception"));
    reload();
  });
}

void ReceptionDashboardScreen::reload() {
  guardedReload(this, [&] {
    // scroll_ is null on a refused screen, where none of the widgets below exist. The permission
    // is asked for again because it can have changed since the screen was built.
    if (!scroll_ || !model_.host().permissions().allows("reception.queue.view")) return;
    ++reloads_;
    const Instant now = model_.now();
    date_->setText(qs(formatLongDate(now)));
    clock_->setText(qs(formatClock(now)));
    // The banner is given its staleness on construction, so each reload makes a new one. The old
    // one has to live until replaceWidget() has found it in the layout, and is deleted only after
    // that.
    auto* banner = new StalenessBanner(model_.host().staleness());
    // The layout hands back the old banner's item: ours to delete.
    delete column_->replaceWidget(banner_, banner);
    delete banner_;
    banner_ = banner;
    // A failed load keeps what is on show, the progress indicator until one succeeds.
    const auto warn = [](const QString& text) {
      qWarning("morvanta: the reception dashboard could not be read: %s", qPrintable(text));
    };
    // Only the reader is fetched on this thread; it does its work later, with the database it is
    // handed. When there is none, the reload ends before generation_ moves, so an answer still
    // under way from an earlier reload can be shown.
    std::optional<std::function<ReceptionDashboard(EngineDatabase&)>> read =
        guardedNow(this, [&] { return model_.dashboardReader(); }, warn);
    if (!read) return;
    // The day's queue, visits and appointments of a busy hub are read off
    // the window's thread.
    const unsigned mine = ++generation_;
    // Turns null when the screen is destroyed, which can happen before the answer arrives; done
    // has to test it before it touches a member.
    QPointer<ReceptionDashboardScreen> self(this);
    Guarded<ReceptionDashboard> h;
    h.done = [self, mine](ReceptionDashboard loaded) {
      // An answer to an older reload never replaces a newer one.
      if (!self || mine != self->generation_) return;
      // Stored before fill(), which reads dashboard_ without checking it. loading_ falls here and
      // is never raised again, so it tells whether a first read has succeeded, not whether one is
      // running.
      self->dashboard_ = std::move(loaded);
      self->loading_ = false;
      self->fill();
    };
    h.refused = [warn](const Refused& r) { warn(QString::fromStdString(r.what())); };
    h.failed = warn;
    guardedRead<ReceptionDashboard>(model_.host(), this, std::move(*read), std::move(h));
  });
}

// Needs dashboard_ to be set. Runs at every accepted answer, so it replaces texts and rows instead
// of adding to them.
void ReceptionDashboardScreen::fill() {
  spinner_->hide();
  body_->show();
  kpis_ = receptionKpis(*dashboard_);
  // The loop counts cards but also indexes kpis_, so receptionKpis() must return at least as many
  // figures as there are cards: four of each.
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    const ReceptionKpi& k = kpis_[i];
    QPushButton* card = cards_[i];
    card->setObjectName(qs("reception.kpi." + k.key));
    card->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid " + hexOf(colour::rule) + "; border-radius: 12px;"
                                " text-align: left; } QPushButton:hover { border-color: " + hexOf(colour::fieldBorder) + "; }")
                            .arg(rgbaOf(k.accent, 0.06)));
    // These names have to match the ones given in the constructor: findChild() returns null for an
    // unknown name, and the result is used unchecked.
    auto* icon = card->findChild<QLabel*>("kpi.icon");
    icon->setText(kpiGlyph(k.key));
    icon->setStyleSheet(
        QString("background: %1; color: " + hexOf(colour::white) + "; border-radius: 12px; font-size: 22px;").arg(hexOf(k.accent)));
    card->findChild<QLabel*>("kpi.value")->setText(qs(k.value));
    card->findChild<QLabel*>("kpi.label")->setText(qs(k.label));
    auto* caption = card->findChild<QLabel*>("kpi.caption");
    caption->setText(qs(k.caption));
    caption->setStyleSheet(
        QString("font-size: 11px; color: %1;").arg(hexOf(k.captionRed ? status::red : status::slate)));
  }
  // setRows() takes its vector by value, so the table gets a copy and dashboard_ stays whole for
  // the panels and the drill-downs.
  table_->setRows(dashboard_->queueRows);
  fillAppointments();
  fillRegistrations();
  // Comes last because the cards' common height depends on the texts just set, which may wrap to
  // more lines than before.
  layoutFor(std::max(0, scroll_->viewport()->width() - 2 * kMargin));
}

// The panel is emptied and built anew each time, so rows of appointments no longer in the answer
// cannot linger.
void ReceptionDashboardScreen::fillAppointments() {
  clearLayout(appointments_);
  if (dashboard_->appointmentRows.empty()) {
    QLabel* none = plainLabel("No appointments today. Book one from Quick Actions.", "reception.appointments.none");
    none->setWordWrap(true);
    none->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    appointments_->addWidget(none);
    return;
  }
  std::size_t shown = 0;
  for (const AppointmentRow& a : dashboard_->appointmentRows) {
    // Counts before it compares: the eighth row still passes, the ninth makes the count 9 and ends
    // the loop. The panel's View All button leads to the rest.
    if (++shown > 8) break;
    auto* row = new QWidget;
    row->setObjectName(qs("reception.appointment." + a.appointment.appointmentId));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    line->setSpacing(8);
    QLabel* time = plainLabel(timeOf(a.appointment.startsAt), "appointment.time");
    time->setFont(tabularFont(12, 600));
    time->setFixedWidth(70);
    // Empty when the answer brings no patient record, or one without a registration time; the row
    // then keeps its time, type and status and says the patient is syncing.
    const std::optional<PatientSummary> patient = summaryOf(a.patient);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new ElidedLabel(patient ? qs(patient->fullName()) : QString("Patient syncing"));
    name->setObjectName("appointment.name");
    name->setStyleSheet("font-weight: 600;");
    QLabel* type = plainLabel(qs(a.appointment.type), "appointment.type");
    type->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
    texts->addWidget(name);
    texts->addWidget(type);
    line->addWidget(time);
    line->addLayout(texts, 1);
    line->addWidget(new QueueStatusChip(qs(appointmentStatusLabel(a.appointment.status)),
                                        appointmentStatusColour(a.appointment.status)));
    appointments_->addWidget(row);
  }
}

void ReceptionDashboardScreen::fillRegistrations() {
  clearLayout(registrations_);
  if (dashboard_->recentPatients.empty()) {
    QLabel* none = plainLabel("No registrations today yet.", "reception.recent.none");
    none->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    registrations_->addWidget(none);
    return;
  }
  // Worked out once, so that every age in the list is counted to the same day, the facility's own
  // and not the UTC one.
  const auto day = facilityDay(model_.now(), model_.host().settings());
  for (const Patient& p : dashboard_->recentPatients) {
    const PatientSummary summary = PatientSummary::fromRow(p);
    auto* row = new QPushButton;
    row->setObjectName(qs("reception.recent." + p.patientId));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet("QPushButton { border: none; border-radius: 8px; text-align: left; padding: 0; }"
                       "QPushButton:hover { background: " + hexOf(colour::wash) + "; }");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    line->setSpacing(8);
    QLabel* time = passThrough(timeOf(p.registeredAt), "recent.time");
    time->setFixedWidth(70);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* number = new HospitalNumber(p.hospitalNumber, 12);
    // HospitalNumber and ElidedLabel do not come from passThrough(), so they are made transparent
    // to the mouse one by one; the whole row is to act as one button.
    number->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* name = new ElidedLabel(qs(summary.fullName()));
    name->setObjectName("recent.name");
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    texts->addWidget(number);
    line->addWidget(time);
    line->addLayout(texts, 1);
    line->addWidget(passThrough(qs(ageAndSex(summary, day)), "recent.ageSex"));
    // A QPushButton takes its size from its own text and icon, not from a layout set on it, so the
    // row has to be given its height.
    row->setMinimumHeight(44);
    // A copy, so that the click does not reach into dashboard_, whose rows are replaced by the
    // next answer.
    const std::string id = p.patientId;
    connect(row, &QPushButton::clicked, this, [this, id] {
      if (actions_.openPatient) actions_.openPatient(id);
    });
    registrations_->addWidget(row);
  }
}

// Picks the figure by the order receptionKpis() lists them in: the third card has index 2 and
// opens the appointments under the title "Appointments today". A change of order there has to be
// made here too.
void ReceptionDashboardScreen::drillInto(std::size_t kpi) {
  if (!dashboard_ || kpi >= kpis_.size()) return;
  const ReceptionFigure& figure = kpi == 0   ? dashboard_->visits
                                  : kpi == 1 ? dashboard_->registrations
                                  : kpi == 2 ? dashboard_->appointments
                                             : dashboard_->queue;
  // Runs at once on the window's thread, unlike the reload. No result, or no drill callback from
  // the owner, leaves the page as it is.
  const std::optional<DrillDown> drill = guardedNow(this, [&] { return model_.drillFigure(kpis_[kpi].drillTitle, figure); });
  if (drill && actions_.drill) actions_.drill(*drill);
}

// Only looks at the resize and passes it on: the viewport still has to handle the event itself.
bool ReceptionDashboardScreen::eventFilter(QObject* watched, QEvent* event) {
  if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize) {
    layoutFor(std::max(0, scroll_->viewport()->width() - 2 * kMargin));
  }
  return QWidget::eventFilter(watched, event);
}

// The width is the viewport's less both page margins: a viewport of 1000 gives 1000 - 2 * 24 =
// 952.
void ReceptionDashboardScreen::layoutFor(int width) {
  // On a refused screen the grid was never made, and header_ and main_ are null with it.
  if (!figureGrid_) return;
  // On a narrow screen the date card goes under the title.
  header_->setDirection(width >= kHeaderRowFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  const int columns = receptionKpiColumns(width);
  // The cards are placed again only when the column count changes. columns_ starts at 0, so the
  // first call always places them. In two columns the card with index 3 goes to row 3 / 2 = 1,
  // column 3 % 2 = 1.
  if (columns != columns_) {
    columns_ = columns;
    for (QPushButton* c : cards_) figureGrid_->removeWidget(c);
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      figureGrid_->addWidget(cards_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
  }
  // The gaps lie between the cards, one fewer than the columns. Four columns in a width of 1000
  // give (1000 - 16 * 3) / 4 = 238 each.
  const int cardWidth = std::max(0, (width - kGap * (columns - 1)) / columns);
  // All cards share the height of the tallest at this width, at least 96. It is asked of each
  // card's layout, since the labels wrap and the button itself takes no account of them.
  int height = 96;
  for (QPushButton* c : cards_) {
    if (c->layout()->hasHeightForWidth()) height = std::max(height, c->layout()->heightForWidth(cardWidth));
  }
  for (QPushButton* c : cards_) c->setFixedSize(cardWidth, height);
  sideBySide_ = receptionPanelsSideBySide(width);
  main_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // Side by side the width is shared 8 to 4. Stacked, the same numbers would share out the height
  // instead, so both go to 0 and each part takes the height it needs.
  main_->setStretch(0, sideBySide_ ? 8 : 0);
  main_->setStretch(1, sideBySide_ ? 4 : 0);
}

}  // namespace morvanta::reception
