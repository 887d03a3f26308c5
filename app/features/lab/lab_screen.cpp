/*
 * Fills a department worklist with laboratory requests and turns row buttons and scanned accession
 * numbers into dialogs, prints or the start of work. read() fetches the lists, counts, names and
 * providers from the model and returns a closure that stores them; rows() then draws from shown_.
 * A pressed button goes through act(), and the dialogs opened there report back through
 * answered(). The model's changed signal schedules a reload. Callbacks that may run after the
 * screen is gone hold a QPointer and check it first.
 */
#include "features/lab/lab_screen.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "features/lab/engine_lab_model.h"
#include "features/lab/lab_components.h"
#include "features/lab/lab_dialogs.h"
#include "features/lab/lab_rules.h"
#include "features/printing/print_preview.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/form_dialog.h"
#include "widgets/guarded_call.h"

namespace morvanta::inline lab {

namespace {

constexpr const char* kLabView = "laboratory.worklist.view";
constexpr const char* kLabelSubtitle =
    "Stick the label on the tube before it leaves the patient; scanning it selects the specimen at result entry.";
constexpr const char* kReportSubtitle = "The released result on the hospital's letterhead, with who verified it.";

WorklistSetup labSetup() {
  WorklistSetup s;
  s.area = "lab";
  s.permission = kLabView;
  s.refusedAction = "open the Laboratory module.";
  s.title = "Laboratory";
  s.subtitle = "Tests to collect, work in the laboratory, results to verify, and critical results to acknowledge.";
  s.figures = {
      {"toCollect", "Tests to collect", "to_collect", status::blue, false, Icon::of(Mark::hourglass)},
      {"inLab", "In the laboratory or sent out", "in_lab", status::purple, false, Icon::of(Mark::search)},
      {"toVerify", "Waiting to be verified", "to_verify", status::amber, true, Icon::of(Mark::verified)},
      {"critical", "Critical, not acknowledged", "critical", status::red, true,
       Icon::of(Mark::errorOutline)},
  };
  // The tabs come from labTabs(), so a tab's filter, label and empty text are changed there and
  // not here.
  for (const LabTabInfo& t : labTabs()) s.tabs.push_back({t.filter, qs(t.label), t.counted, qs(labEmptyText(t.tab))});
  // The widths are repeated in row(): 110, 230, none, 170, 230 and 280. Change both together, or
  // the cells no longer stand under their headings.
  s.columns = {{"Ordered", 110}, {"Patient", 230}, {"Test", std::nullopt},
               {"Payment", 170}, {"Status", 230},  {"Action", 280}};
  // The time and the payment give way first: the actions follow the payment.
  s.givingWay = {0, 3, 4};
  return s;
}

// A request's past results under its released one.
class LabHistoryDialog : public FormDialog {
 public:
  LabHistoryDialog(const LabRequestItem& item, const std::vector<LabResult>& history,
                   const std::map<std::string, std::string>& names, QWidget* parent)
      : FormDialog(qs(item.request.test), "history", 760, parent) {
    QVBoxLayout* f = form();
    f->addWidget(new ReleasedResultCard(item, names));
    // The released result is already on the card above, so the list holds the others; with a
    // single result in the history it is empty and the heading is left out too.
    const std::vector<LabResult> earlier = earlierResults(history, item);
    if (!earlier.empty()) {
      QLabel* heading = plainLabel("Earlier results of this test", "history.heading");
      heading->setStyleSheet("font-weight: 700;");
      f->addWidget(heading);
      for (const LabResult& r : earlier) {
        QLabel* line = plainLabel(qs(earlierResultLine(r, names)), "history.line");
        line->setWordWrap(true);
        line->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px;");
        f->addWidget(line);
        f->addWidget(new ResultLines(LabService::linesOf(r), true));
      }
    }
    // Nothing is edited here, so the save button is hidden and save() below does nothing.
    finish({}, "history.unused", "Close");
    saveButton()->hide();
  }

 private:
  void save() override {}
};

}  // namespace

// The scan box, its message label and the reload connection are in place before launch(), which is
// handed the box. The call stands in this body because virtual calls made while the base is being
// constructed would not reach this class's read() and rows().
LabScreen::LabScreen(EngineShellModel& shell, EngineLabModel& model, OpenPatient openPatient, LabTab initialTab,
                     PrintingModel* printing, QWidget* parent)
    : DepartmentWorklist(shell, labSetup(), labTabInfo(initialTab).filter, parent),
      model_(model),
      openPatient_(std::move(openPatient)),
      printing_(printing) {
  auto* scanBox = new QWidget;
  scanBox->setFixedWidth(260);
  auto* column = new QVBoxLayout(scanBox);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  scan_ = new QLineEdit;
  scan_->setObjectName("lab.scan");
  scan_->setPlaceholderText("Scan or type an accession number");
  scan_->addAction(coloured(Icon::of(Mark::qrScanner), qColour(status::slate), 16), QLineEdit::LeadingPosition);
  connect(scan_, &QLineEdit::returnPressed, this, &LabScreen::find);
  column->addWidget(scan_);
  scanMessage_ = fieldMessageLabel("lab.scan.error");
  // Room for two lines, the most the message takes, whatever the header's width.
  QFont small = scanMessage_->font();
  small.setPixelSize(12);
  // With a line spacing of 15 pixels this comes to 32.
  scanMessage_->setFixedHeight(QFontMetrics(small).lineSpacing() * 2 + 2);
  scanMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(scanMessage_);
  reloadOn(&model_, &EngineLabModel::changed, this, &LabScreen::scheduleReload);
  launch("Laboratory", {scanBox});
}

// A filter that names no tab counts as the tests to collect.
LabTab LabScreen::currentTab() const { return labTabOf(tab()).value_or(LabTab::toCollect); }

void LabScreen::go(LabTab tab) { DepartmentWorklist::go(labTabInfo(tab).filter); }

// Works in two steps: the model is read here into locals, and the members change only when the
// returned closure runs, so a read that throws leaves the last lists standing. The closure moves
// its captured lists out and is therefore good for one run. It returns true when the counts or
// something on show changed.
std::function<bool()> LabScreen::read(const std::string& filter) {
  std::vector<LabRequestItem> shown = model_.worklist(filter);
  // Collecting needs the waiting requests whichever tab is open. On their own tab the list just
  // read is copied instead of being read a second time.
  std::vector<LabRequestItem> waiting = filter == "to_collect" ? shown : model_.worklist("to_collect");
  std::map<std::string, std::int64_t> counts = model_.counts();
  std::map<std::string, std::string> names = model_.staffNames();
  std::vector<ExternalProvider> providers = model_.providers();
  return [this, shown = std::move(shown), waiting = std::move(waiting), counts = std::move(counts),
          names = std::move(names), providers = std::move(providers)]() mutable {
    // Must be worked out before the moves below overwrite the old values.
    const bool changed = shown != shown_ || waiting != toCollect_ || names != staffNames_;
    shown_ = std::move(shown);
    toCollect_ = std::move(waiting);
    staffNames_ = std::move(names);
    // The outside laboratories are only handed to dialogs: nothing on show.
    providers_ = std::move(providers);
    // setCounts() stands on the left because || skips its right side: with changed first, a
    // changed list would leave the old counts up.
    return setCounts(std::move(counts)) || changed;
  };
}

std::vector<WorklistRow> LabScreen::rows() {
  return drawn_.rows(
      shown_, [](const LabRequestItem& item) { return item.request.requestId; },
      [this](const LabRequestItem& item, QWidget* in) { return row(item, in); });
}

QWidget* LabScreen::row(const LabRequestItem& item, QWidget* in) {
  // Copies, because the patient link below is pressed long after this call has returned.
  const std::string id = item.request.requestId;
  const std::string patientId = item.request.patientId;
  std::vector<QWidget*> under;
  // A request with no specimen yet, or one without an accession number, gets no line here.
  if (item.specimen && !item.specimen->accessionNumber.empty()) {
    QLabel* accession = figureLabel(qs(item.specimen->accessionNumber), 12, 500, colour::ink);
    accession->setObjectName(qs("lab.accession." + id));
    under.push_back(accession);
  }
  if (item.providerName) {
    QLabel* at = plainLabel(qs("at " + *item.providerName));
    at->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px;");
    under.push_back(at);
  }
  if (item.awaitingAcknowledgement()) under.push_back(criticalPill());
  const Grants grants = [this](std::string_view key) { return allows(key); };
  QPointer<LabScreen> self(this);
  return worklistRow(
      {{orderedCell(item.request.requestedAt), 110},
       {patientCell(item.patientName, item.hospitalNumber, qs("lab.patient." + id),
                    [self, patientId] {
                      // An empty std::function throws when called, so a screen built without an
                      // opener ignores the press.
                      if (self && self->openPatient_) self->openPatient_(patientId);
                    }),
        230},
       {requestCell(item.request.test, item.urgent(), requestedByLine(item)), std::nullopt},
       {paymentCell(item.paymentState), 170},
       {statusCell(qs(labStatusLabel(item.request.status)), labStatusColour(item.request.status), under), 230},
       {actionsCell(labRowActions(item, grants), [self, item](const RowAction& a) {
          // The buttons hold their own copy of the request, so a reload that replaces shown_ does
          // not pull it from under them.
          if (self) self->act(a, item);
        }),
        280}},
      rowTint(item.awaitingAcknowledgement(), item.urgent() && item.awaitingCollection()), qs("lab.row." + id), in);
}

// The message is captured by value, since the dialog answers after the caller's text is gone.
std::function<void(bool)> LabScreen::answered(const QString& message) {
  QPointer<LabScreen> self(this);
  return [self, message](bool succeeded) {
    if (self) self->after(succeeded, message);
  };
}

// A word without a branch here does nothing, so a new action from labRowActions() needs one.
void LabScreen::act(const RowAction& action, const LabRequestItem& item) {
  const std::string& does = action.does;
  if (does == "collect") return collect(item);
  if (does == "start") return startWork(item);
  if (does == "view") return view(item);
  if (does == "print") return printReport(item);
  if (does == "refer") {
    showReferOutDialog(this, item, model_, providers_, answered("Sent out. What they charge is recorded as owed."));
  } else if (does == "result") {
    showResultDialog(this, item, model_, answered("Result saved. It waits to be verified."), false, providers_);
  } else if (does == "reenter") {
    showResultDialog(this, item, model_, answered("Result replaced. It waits to be verified."), false, providers_);
  } else if (does == "amend") {
    // Correcting a released result passes true where first entry and replacement pass false, and
    // it hands over no outside laboratories.
    showResultDialog(this, item, model_, answered("Corrected and released. The original stays on record."), true);
  } else if (does == "reject") {
    showRejectDialog(this, item, model_, answered("Rejected. The test waits for a new specimen."));
  } else if (does == "verify") {
    showVerifyDialog(this, item, allows("laboratory.result.verify"), model_, staffNames_,
                     answered("Released to the doctor."));
  } else if (does == "ack") {
    showAcknowledgeDialog(this, item, model_, answered("Acknowledged."));
  }
}

void LabScreen::collect(const LabRequestItem& item) {
  QPointer<LabScreen> self(this);
  // The whole waiting list goes along, so the dialog can find the same patient's other tests.
  showCollectDialog(this, item, allows("laboratory.specimen.override_payment"), model_, toCollect_,
                    [self](const std::optional<CollectedSpecimen>& specimen) {
                      // Without a specimen there is nothing to reload for and nothing to label.
                      if (!self || !specimen) return;
                      self->reload();
                      // The screen is checked again because reload() ran in between. Without a
                      // printing model the collection stands and no label preview opens.
                      if (!self || !self->printing_) return;
                      PrintingModel* printing = self->printing_;
                      const std::string id = specimen->specimenId;
                      // The closure holds the model pointer and a copy of the id, not the
                      // specimen, which belongs to the dialog's answer.
                      showPrintPreview(
                          self, *printing, [printing, id] { return printing->prepareSpecimenLabel(id); },
                          QString(kLabelSubtitle));
                    });
}

void LabScreen::startWork(const LabRequestItem& item) {
  QPointer<LabScreen> self(this);
  const std::string id = item.request.requestId;
  // A failure comes back in outcome.error and its message is shown in place of the progress text.
  auto outcome = guardedOutcome(this, [&] { return runLab([&] { return model_.startWork(id); }); });
  if (!self) return;
  Snackbar::show(this, outcome.error ? qs(outcome.error->message) : qs(item.request.test + " is in progress."));
  // Reloads after a failure too, so the row shows where the request really stands.
  reload();
}

void LabScreen::find() {
  const QString text = scan_->text().trimmed();
  if (text.isEmpty()) return;
  const std::string accession = text.toStdString();
  QPointer<LabScreen> self(this);
  // Empty when the search itself failed, which differs from a search that found nothing; the typed
  // text then stays in the field.
  std::optional<std::vector<LabRequestItem>> found = guardedNow(this, [&] { return model_.byAccession(accession); });
  if (!self || !found) return;
  std::vector<LabRequestItem> hits = std::move(*found);
  // The text is kept here as well, so a mistyped number can be corrected.
  if (hits.empty()) {
    scanError_ = noSpecimenText(accession);
    showScanError();
    return;
  }
  scanError_.reset();
  showScanError();
  scan_->clear();
  // Points into hits, which must stay unchanged until the single match has been used.
  std::vector<const LabRequestItem*> workable;
  for (const LabRequestItem& hit : hits) {
    if (workableByScan(hit)) workable.push_back(&hit);
  }
  // One tube can serve several requests. Of three hits with one workable, that one opens at once;
  // with two workable, or without the permission, the hits go to the list for the staff member to
  // choose.
  if (workable.size() == 1 && allows("laboratory.result.enter")) {
    showResultDialog(this, *workable.front(), model_, answered("Result saved. It waits to be verified."), false,
                     providers_);
    return;
  }
  shown_ = std::move(hits);
  showTab("all");
}

// Call after every change of scanError_, as the label does not follow it by itself.
void LabScreen::showScanError() {
  scanMessage_->setText(scanError_ ? qs(*scanError_) : QString());
  scanMessage_->setVisible(scanError_.has_value());
}

void LabScreen::view(const LabRequestItem& item) {
  QPointer<LabScreen> self(this);
  std::vector<LabResult> history;
  // A failed read is logged and opens no dialog, so a partial history is not shown as the whole.
  try {
    history = model_.historyOf(item.request.requestId);
  } catch (const std::exception& e) {
    qWarning("morvanta: the history of a laboratory request could not be read: %s", e.what());
    return;
  }
  if (!self) return;
  openModal(new LabHistoryDialog(item, history, staffNames_, this));
}

void LabScreen::printReport(const LabRequestItem& item) {
  // The printing model may be null, and the report is then not offered for preview.
  if (!printing_) return;
  PrintingModel* printing = printing_;
  const std::string id = item.request.requestId;
  showPrintPreview(this, *printing, [printing, id] { return printing->prepareLabReport(id); },
                   QString(kReportSubtitle));
}

}  // namespace morvanta::lab
