/*
 * Draws the radiology worklist and turns a click on a row's button into the dialog that carries it
 * out. read() fetches the requests, counts, names and outside centres for one filter and returns a
 * closure; running it stores them and tells whether anything on show changed, and rows() draws
 * from what was stored. The words radiologyRowActions puts in `does` are the ones act() matches,
 * so the two change together. Dialogs get a callback from answered(), which reports back to the
 * screen while it still exists. Viewing and printing take their own paths and write nothing.
 */
#include "features/radiology/radiology_screen.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "features/printing/print_preview.h"
#include "features/radiology/engine_radiology_model.h"
#include "features/radiology/radiology_components.h"
#include "features/radiology/radiology_dialogs.h"
#include "features/radiology/radiology_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/form_dialog.h"

namespace morvanta::inline radiology {

namespace {

constexpr const char* kReportSubtitle = "The released report on the hospital's letterhead, with who released it.";

// The fixed description handed to the base worklist: the permission it needs, its texts, figures,
// tabs and columns. It reads no member of the screen, because it runs before any of them exists.
WorklistSetup radiologySetup() {
  WorklistSetup s;
  s.area = "radiology";
  s.permission = "radiology.worklist.view";
  s.refusedAction = "open the Radiology module.";
  s.title = "Radiology";
  s.subtitle = "Studies to book and do, reports to write and release, and critical findings to acknowledge.";
  s.figures = {
      {"toDo", "Studies to book or do", "to_do", status::blue, false, Icon::of(Mark::calendar)},
      {"toReport", "Done, to be reported", "to_report", status::purple, false, Icon::of(Mark::document)},
      {"toRelease", "Waiting to be released", "to_release", status::amber, true, Icon::of(Mark::verified)},
      {"critical", "Critical, not acknowledged", "critical", status::red, true, Icon::of(Mark::errorOutline)},
  };
  // Filters, labels and empty texts come from the one table in the rules, which the constructor,
  // go() and currentTab() also use, so a new tab needs no change here.
  for (const RadiologyTabInfo& t : radiologyTabs()) {
    s.tabs.push_back({t.filter, qs(t.label), t.counted, qs(radiologyEmptyText(t.tab))});
  }
  // The order and the widths are repeated cell by cell in row() and have to match there; Study has
  // no width in either place. The indexes in givingWay count these columns from 0, so 0, 3 and 4
  // are Ordered, Payment and Status, and moving a column means changing them too.
  s.columns = {{"Ordered", 110}, {"Patient", 230}, {"Study", std::nullopt},
               {"Payment", 170}, {"Status", 230},  {"Action", 290}};
  // The time and the payment give way first: the actions follow the payment.
  s.givingWay = {0, 3, 4};
  return s;
}

// A small slate line under a row's status pill.
QLabel* statusNote(const std::string& text, const std::string& key) {
  QLabel* l = plainLabel(qs(text));
  l->setObjectName(qs(key));
  // Turns a pixel size into points at 96 dots to the inch: 11.5 times 0.75 gives 8.625pt.
  l->setStyleSheet(QString("color: %1; font-size: %2pt;").arg(hexOf(status::slate)).arg(11.5 * 0.75));
  l->setWordWrap(true);
  return l;
}

// A study's released report with the reports written before it.
class ImagingHistoryDialog : public FormDialog {
 public:
  ImagingHistoryDialog(const ImagingRequestItem& item, const std::vector<RadiologyReport>& history,
                       const std::map<std::string, std::string>& names, BlobLoader loader, QWidget* parent)
      : FormDialog(qs(item.request.study), "history", 760, parent) {
    QVBoxLayout* f = form();
    f->addWidget(new ImagingReportCard(item, names, {}, std::move(loader)));
    // The released report is already on the card above, so it is left out here and not shown
    // twice. With nothing left over, the heading goes as well.
    const std::vector<RadiologyReport> earlier = earlierReports(history, item);
    if (!earlier.empty()) {
      f->addWidget(cardText("Earlier reports of this study", "history.heading", 14, "font-weight: 700;"));
      for (const RadiologyReport& r : earlier) {
        auto* entry = new QWidget;
        entry->setObjectName(qs("history.report." + r.reportId));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 4, 0, 4);
        lines->setSpacing(3);
        lines->addWidget(cardText(earlierReportLine(r, names), "history.line", 12, status::slate));
        lines->addWidget(cardText(r.findings, "history.findings", 12.5));
        lines->addWidget(cardText(r.impression, "history.impression", 12.5, "font-weight: 600;"));
        f->addWidget(entry);
      }
    }
    // There is nothing to save in a dialog that just shows reports: its save button is hidden and
    // save() is empty, which leaves Close.
    finish({}, "history.unused", "Close");
    saveButton()->hide();
  }

 private:
  void save() override {}
};

}  // namespace

// The base is built before the members, so it gets its setup and the first tab's filter from free
// functions.
RadiologyScreen::RadiologyScreen(EngineShellModel& shell, EngineRadiologyModel& model, OpenPatient openPatient,
                                 RadiologyTab initialTab, PrintingModel* printing, QWidget* parent)
    : DepartmentWorklist(shell, radiologySetup(), radiologyTabInfo(initialTab).filter, parent),
      model_(model),
      openPatient_(std::move(openPatient)),
      printing_(printing) {
  reloadOn(&model_, &EngineRadiologyModel::changed, this, &RadiologyScreen::scheduleReload);
  // Comes after model_ is bound and its signal connected, since read() works on model_.
  launch("Radiology", {});
}

// A filter that belongs to no tab counts as the to-do tab.
RadiologyTab RadiologyScreen::currentTab() const { return radiologyTabOf(tab()).value_or(RadiologyTab::toDo); }

void RadiologyScreen::go(RadiologyTab tab) { DepartmentWorklist::go(radiologyTabInfo(tab).filter); }

// Works in two steps. The model is read here into locals, so a read that throws leaves the lists
// on show as they were; the closure then swaps everything in together.
std::function<bool()> RadiologyScreen::read(const std::string& filter) {
  std::vector<ImagingRequestItem> shown = model_.worklist(filter);
  std::map<std::string, std::int64_t> counts = model_.counts();
  std::map<std::string, std::string> names = model_.staffNames();
  std::vector<ExternalProvider> providers = model_.providers();
  // Mutable, so that the captured lists can be moved into the members. That empties them: the
  // closure is good for one run.
  return [this, shown = std::move(shown), counts = std::move(counts), names = std::move(names),
          providers = std::move(providers)]() mutable {
    // Compared before the moves below overwrite the old values.
    const bool changed = shown != shown_ || names != staffNames_;
    shown_ = std::move(shown);
    staffNames_ = std::move(names);
    // The outside centres are only handed to dialogs: nothing on show.
    providers_ = std::move(providers);
    // setCounts() stands first on purpose: with `changed` in front, the short circuit would skip
    // it and the counts would stay old whenever the rows had changed.
    return setCounts(std::move(counts)) || changed;
  };
}

// The request's id is the key drawn_ knows a row by, and row() is what makes one.
std::vector<WorklistRow> RadiologyScreen::rows() {
  return drawn_.rows(
      shown_, [](const ImagingRequestItem& item) { return item.request.requestId; },
      [this](const ImagingRequestItem& item, QWidget* in) { return row(item, in); });
}

// Builds one row from left to right. `under` gathers the lines below the status pill in order:
// booking, accession number, outside centre, critical pill. `fullWidth` remembers those of them
// that wrap.
QWidget* RadiologyScreen::row(const ImagingRequestItem& item, QWidget* in) {
  const RadiologyRequest& r = item.request;
  const std::string id = r.requestId;
  const std::string patientId = r.patientId;
  std::vector<QWidget*> under;
  std::vector<QWidget*> fullWidth;
  if (const std::optional<std::string> booked = bookedLine(item)) {
    under.push_back(statusNote(*booked, "radiology.booked." + id));
    fullWidth.push_back(under.back());
  }
  if (r.accessionNumber && !r.accessionNumber->empty()) {
    QLabel* accession = figureLabel(qs(*r.accessionNumber), 12, 500, colour::ink);
    accession->setObjectName(qs("radiology.accession." + id));
    under.push_back(accession);
  }
  // Both are needed: a referral without a centre's name gets no line.
  if (item.referral && item.providerName) {
    under.push_back(statusNote("at " + *item.providerName, "radiology.centre." + id));
    fullWidth.push_back(under.back());
  }
  if (item.awaitingAcknowledgement()) under.push_back(criticalPill());
  // The loop below casts this cell's layout to QVBoxLayout without a check, so statusCell() has to
  // keep laying its parts out in one.
  QWidget* status = statusCell(qs(radiologyStatusLabel(r.status)), radiologyStatusColour(r.status), under);
  // Lines that wrap take the column's width.
  for (QWidget* w : fullWidth) static_cast<QVBoxLayout*>(status->layout())->setAlignment(w, Qt::Alignment());

  const Grants grants = [this](std::string_view key) { return allows(key); };
  // The click handlers hold this guarded pointer, which turns null when the screen is destroyed,
  // and do nothing from then on.
  QPointer<RadiologyScreen> self(this);
  return worklistRow(
      {{orderedCell(r.requestedAt), 110},
       {patientCell(item.patientName, item.hospitalNumber, qs("radiology.patient." + id),
                    [self, patientId] {
                      // A screen made without an openPatient function ignores the click.
                      if (self && self->openPatient_) self->openPatient_(patientId);
                    }),
        230},
       {requestCell(r.study, item.urgent(), orderedByLine(item)), std::nullopt},
       {paymentCell(item.payment), 170},
       {status, 230},
       {actionsCell(radiologyRowActions(item, grants),
                    [self, item](const RowAction& a) {
                      // The handler owns a copy of the item, so a reload that replaces shown_
                      // cannot pull it away under an open dialog.
                      if (self) self->act(a, item);
                    }),
        290}},
      rowTint(item.awaitingAcknowledgement(), item.urgent() && item.toDo()), qs("radiology.row." + id), in);
}

// The message is captured by value because callers pass temporaries, and the answer may come long
// after this call has returned.
std::function<void(bool)> RadiologyScreen::answered(const QString& message) {
  QPointer<RadiologyScreen> self(this);
  return [self, message](bool succeeded) {
    if (self) self->after(succeeded, message);
  };
}

// Dispatches on the action's word; one that matches no branch does nothing. The two that only show
// something return early, the others open a dialog with its own success message.
void RadiologyScreen::act(const RowAction& action, const ImagingRequestItem& item) {
  const std::string& does = action.does;
  if (does == "view") return view(item);
  if (does == "print") return printReport(item);
  if (does == "perform") {
    showPerformDialog(this, item, allows("radiology.override_payment"), model_,
                      answered("Recorded done, with its accession number. It waits for a report."));
  } else if (does == "schedule") {
    showScheduleDialog(this, item, model_, answered("Booked."));
  } else if (does == "refer") {
    showImagingReferOutDialog(this, item, model_, providers_,
                              answered("Sent out. What they charge is recorded as owed."));
  } else if (does == "report") {
    // Writing, rewriting and amending share this dialog. Amending differs by the `true` at the end
    // and by its message, which speaks of a release as well.
    showReportDialog(this, item, model_, answered("Report saved. It waits to be released."));
  } else if (does == "rewrite") {
    showReportDialog(this, item, model_, answered("Report replaced. It waits to be released."));
  } else if (does == "release") {
    showReleaseDialog(this, item, allows("radiology.report.write"), model_, staffNames_,
                      answered("Released to the doctor."));
  } else if (does == "ack") {
    showImagingAcknowledgeDialog(this, item, model_, answered("Acknowledged."));
  } else if (does == "amend") {
    showReportDialog(this, item, model_, answered("Corrected and released. The original stays on record."), true);
  }
}

// The history is read before the dialog is made. If that fails, the reason goes to the log and no
// dialog opens.
void RadiologyScreen::view(const ImagingRequestItem& item) {
  QPointer<RadiologyScreen> self(this);
  std::vector<RadiologyReport> history;
  try {
    history = model_.historyOf(item.request.requestId);
  } catch (const std::exception& e) {
    qWarning("morvanta: the history of an imaging request could not be read: %s", e.what());
    return;
  }
  // Checked before any member is touched again after the read.
  if (!self) return;
  // The loader captures the model and not the screen, so the model has to outlive the dialog.
  EngineRadiologyModel* model = &model_;
  openModal(new ImagingHistoryDialog(item, history, staffNames_,
                                     [model](const std::string& sha256) { return model->attachmentBytes(sha256); },
                                     this));
}

// Without a printing model the call does nothing. The closure takes its own pointer and id, so it
// needs neither the screen nor the item later.
void RadiologyScreen::printReport(const ImagingRequestItem& item) {
  if (!printing_) return;
  PrintingModel* printing = printing_;
  const std::string id = item.request.requestId;
  showPrintPreview(this, *printing, [printing, id] { return printing->prepareRadiologyReport(id); },
                   QString(kReportSubtitle));
}

}  // namespace morvanta::radiology
