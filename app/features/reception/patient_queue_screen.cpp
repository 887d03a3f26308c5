/*
 * Puts the queue table on a scrolling page and keeps it fed. The timer, the model's change signal,
 * the department chooser and the table's own refresh all lead to reload, which reads the rows for
 * department_ and passes them through redraw to the table. Without the view permission the
 * constructor stops early, so table_ stays null and the timer is not started; reload and
 * setDepartment test table_ for that reason. redraw makes no such test and may run only once the
 * page is built.
 */
#include "features/reception/patient_queue_screen.h"

#include <QFrame>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/queue_table.h"
#include "features/reception/reception_rules.h"
#include "support/plain_widgets.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/page_parts.h"
#include "widgets/staleness_banner.h"

namespace morvanta::inline reception {

PatientQueueScreen::PatientQueueScreen(EngineShellModel& shell, EngineReceptionModel& model,
                                       std::function<void(const std::string&)> openPatient, QueuePrinting* printing,
                                       UnpaidVisits unpaid, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      model_(model),
      openPatient_(std::move(openPatient)),
      printing_(printing),
      unpaid_(std::move(unpaid)) {
  setObjectName("patientQueue");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Made before the permission check, so timer() gives a real object even on the refused page.
  timer_ = new QTimer(this);
  timer_->setInterval(kReloadMs);
  reloadOn(timer_, &QTimer::timeout, this, &PatientQueueScreen::reload);
  const EffectivePermissions permissions = model_.host().permissions();
  if (!permissions.allows("reception.queue.view")) {
    outer->addWidget(new PermissionRefused("reception.queue.view", permissions, "see the patient queue."));
    return;
  }
  column_ = scrollingPage(outer);

  auto* card = new QFrame;
  card->setObjectName("queue.card");
  card->setProperty("card", true);
  auto* inCard = new QVBoxLayout(card);
  inCard->setContentsMargins(16, 16, 16, 16);
  spinner_ = progressIndicator("queue.progress");
  inCard->addWidget(spinner_, 0, Qt::AlignCenter);
  QueueTable::Options options;
  options.title = "Queue";
  options.departmentChooser = true;
  options.onDepartment = [this](const std::optional<std::string>& d) { setDepartment(d); };
  options.refresh = [this] { reload(); };
  options.openPatient = openPatient_;
  options.unpaid = unpaid_;
  options.printing = printing_;
  table_ = new QueueTable(model_, std::move(options));
  table_->hide();
  inCard->addWidget(table_, 1);
  column_->addWidget(card, 1);

  reloadOn(&model_, &EngineReceptionModel::changed, this, &PatientQueueScreen::reload);
  timer_->start();
  // Runs with loading_ still true: header, banner and progress indicator appear while the table
  // stays hidden.
  redraw();
  // The shell titles the module as it opens it; this screen's title follows.
  QTimer::singleShot(0, this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Reception - Patient Queue"));
    reload();
  });
}

void PatientQueueScreen::setDepartment(const std::optional<std::string>& department) {
  department_ = department;
  // Setting the chooser from code does not come back through onDepartment, since the combo box
  // reports only the user's own choices there; otherwise this would call itself.
  if (table_) table_->setDepartment(department);
  reload();
}

void PatientQueueScreen::reload() {
  guardedReload(this, [&] {
    // The permission is asked for again at each reload, as it may differ from what it was at
    // construction.
    if (!table_ || !model_.host().permissions().allows("reception.queue.view")) return;
    ++reloads_;
    // A failed read keeps what is on show.
    std::optional<std::vector<QueueRow>> rows = guardedNow(this, [&] { return model_.queue(department_); });
    // Returning before loading_ changes also means that the progress indicator stays up until a
    // first read succeeds.
    if (!rows) return;
    rows_ = std::move(*rows);
    loading_ = false;
    redraw();
  });
}

void PatientQueueScreen::redraw() {
  const std::vector<QueueDepartment> departments = model_.departments();
  auto* header = new ScreenHeader("Patient Queue", qs(queueSubtitle(rows_, department_, departments)));
  header->setObjectName("queue.header");
  auto* banner = new StalenessBanner(model_.host().staleness());
  // Both pointers are set together, so testing one is enough; they are null on the first call
  // only.
  if (header_) {
    // The layout hands back the old items: ours to delete.
    delete column_->replaceWidget(header_, header);
    delete column_->replaceWidget(banner_, banner);
    // Nothing on them takes input: they go at once.
    delete header_;
    delete banner_;
  } else {
    column_->insertWidget(0, header);
    column_->insertWidget(1, banner);
  }
  header_ = header;
  banner_ = banner;
  spinner_->setVisible(loading_);
  table_->setVisible(!loading_);
  // The table takes its rows by value, so rows_ stays whole here for rows().
  if (!loading_) table_->setRows(rows_);
}

}  // namespace morvanta::reception
