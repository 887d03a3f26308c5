/*
 * Builds two pages: the chart of one admission, with its drugs, notes and fluids, and the
 * cashier's list of discharged patients waiting to be cleared. Both work the same way: reload
 * reads everything from the wards model into locals, stores it in the fields, and calls redraw,
 * which throws away the page's widgets and builds them again from those fields. The model's
 * changed signal and finished dialogs lead back to reload. Since a redraw removes the very widgets
 * that sent a click, handlers copy what they need, and several wait for the next turn of the event
 * loop.
 */
#include "features/wards/ward_chart_screen.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "auth/effective_permissions.h"
#include "core/format.h"
#include "features/consulting/consulting_dialogs.h"
#include "features/printing/print_preview.h"
#include "features/printing/printing_model.h"
#include "features/shell/engine_shell_model.h"
#include "features/wards/engine_wards_model.h"
#include "features/wards/ward_dialogs.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/staleness_banner.h"

namespace morvanta::inline wards {
namespace {

// A dose on the chart, painted: a month of an hourly line is 720 of them,
// too many for a layout of labels and icons each.
class DoseChipItem : public QWidget {
 public:
  // The text is painted and not held by a label, so it is given as the accessible name for screen
  // readers. The font is set here because sizeHint and paintEvent both measure and draw with it.
  DoseChipItem(DoseChip chip, std::function<void()> press) : chip_(std::move(chip)), press_(std::move(press)) {
    setObjectName(qs(chip_.key));
    setCursor(chip_.tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(qs(chip_.text));
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
  }
  const DoseChip& chip() const { return chip_; }
  QSize sizeHint() const override {
    // Must use the same mark and text as paintEvent. The 20 covers its insets of 10 on each side,
    // so a text 80 wide and 15 high asks for 100 by 25.
    const QFontMetrics m(font());
    return {m.horizontalAdvance(qs(mark() + " " + chip_.text)) + 20, m.height() + 10};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = qColour(tint());
    QColor fill = colour;
    // A chip that can be pressed has a stronger fill and a thicker outline than one that only
    // informs.
    fill.setAlpha(chip_.tappable ? 40 : 22);
    p.setPen(QPen(colour, chip_.tappable ? 1.5 : 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setPen(qColour(darkened(tint())));
    p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, qs(mark() + " " + chip_.text));
  }
  // Acts on release, not on press, so dragging off the chip before letting go cancels it. The
  // callback comes last, so nothing here uses the chip afterwards.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QWidget::mouseReleaseEvent(event);
    if (chip_.tappable && press_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      press_();
    }
  }

 private:
  // Tones without a colour of their own, which are due, notGiven and record, share slate and are
  // told apart by their marks.
  Argb tint() const {
    switch (chip_.tone) {
      case ChipTone::missed: return status::amber;
      case ChipTone::dueNow: return status::blue;
      case ChipTone::given: return status::green;
      default: return status::slate;
    }
  }
  // There is no default, so the switch names every tone it knows; record, and any tone added
  // without a mark, ends at the bullet.
  std::string mark() const {
    switch (chip_.tone) {
      case ChipTone::missed: return "\u26A0";
      case ChipTone::due: return "\u25F7";
      case ChipTone::dueNow: return "\u266A";
      case ChipTone::notGiven: return "\u2715";
      case ChipTone::given: return "\u2713";
      case ChipTone::record: break;
    }
    return "\u2022";
  }
  DoseChip chip_;
  std::function<void()> press_;
};

QLabel* wrapped(const std::string& text, const char* key = nullptr, const QString& style = {}) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
}

QWidget* column(const std::vector<QWidget*>& parts, int spacing = 6) { return stackedWidgets(parts, spacing); }

// The title bar of a page the shell pushed: back, and the page's name.
QWidget* pageTitle(const QString& title, const char* key, const std::function<void()>& back, QWidget* owner) {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  // Without a way back the button is left out, so a page that was not pushed shows only its name.
  if (back) {
    QPushButton* b = button(ButtonKind::text, "Back", QString(key) + ".back", Icon::text("\u2190"));
    // The function is copied into the handler, because the parameter is a reference that ends with
    // this call. With owner as the context, the connection ends when the page does.
    QObject::connect(b, &QPushButton::clicked, owner, [back] { back(); });
    row->addWidget(b);
  }
  QLabel* l = plainLabel(title, key);
  l->setStyleSheet("font-family: \"Plus Jakarta Sans\"; font-size: 18px; font-weight: 600;");
  row->addWidget(l, 1);
  return bar;
}

}  // namespace

// --- WardChartScreen ---

WardChartScreen::WardChartScreen(EngineShellModel& shell, EngineWardsModel& model, std::string admissionId,
                                 std::function<void(const std::string&)> openPatient, PrintingModel* printing,
                                 WardChartTab tab, std::function<void()> back, EngineConsultingModel* consulting,
                                 std::function<void(const std::string&)> openVisit, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      model_(model),
      admissionId_(std::move(admissionId)),
      openPatient_(std::move(openPatient)),
      printing_(printing),
      tab_(tab),
      back_(std::move(back)),
      consulting_(consulting),
      openVisit_(std::move(openVisit)) {
  setObjectName("chart.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  // The widget inside the scroll area; redraw needs it to note the scroll position before it
  // clears the column.
  page_ = column_->parentWidget();
  reloadOn(&model_, &EngineWardsModel::changed, this, &WardChartScreen::reload);
  // Draws once before anything is read, so the page has its title bar from the start. The reading
  // waits until the constructor has returned and the event loop runs.
  redraw();
  QPointer<WardChartScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->reload();
  });
}

// Asks the shell afresh each time, so changed permissions take effect at the next redraw.
bool WardChartScreen::allows(const char* key) const { return shell_.permissions().allows(key); }

// Each call takes a new number and compares it before it stores anything. If reload 5 starts while
// reload 4 is still reading, 4 finds that its number is no longer the latest and drops what it
// read. The pointer to self covers the page being deleted in the meantime.
void WardChartScreen::reload() {
  const unsigned mine = ++generation_;
  ++reloads_;
  QPointer<WardChartScreen> self(this);
  // The function captures the locals above by reference, so it relies on being run before reload
  // returns.
  guardedReload(this, [&] {
    std::optional<AdmissionItem> item = model_.admission(admissionId_);
    if (!self || mine != generation_) return;
    // admission_ is left as it was: a chart already on show stays, and the line saying that the
    // admission is missing appears only when none has been read yet.
    if (!item) {
      loading_ = false;
      redraw();
      return;
    }
    // The drug chart throws when refused, unlike the note and move lists beside it. runWards gives
    // that back as a result without a value, so the rest of the page can still load.
    std::vector<ChartLine> lines =
        runWards([&] { return model_.drugChart(admissionId_); }).value.value_or(std::vector<ChartLine>{});
    std::vector<NursingNote> notes = model_.notesOf(admissionId_);
    std::vector<BedMove> moves = model_.bedMovesOf(admissionId_);
    // Kept optional and not replaced by zeros, so that fluidPanel can leave the figures out when
    // they could not be read.
    std::optional<FluidBalance> fluids = runWards([&] { return model_.fluidBalance(admissionId_); }).value;
    std::map<std::string, std::string> staff = model_.staffNames();
    if (!self || mine != generation_) return;
    // Stored only once everything has been read, so that the page never draws new notes beside an
    // old drug chart.
    admission_ = std::move(item);
    lines_ = std::move(lines);
    notes_ = std::move(notes);
    moves_ = std::move(moves);
    fluids_ = std::move(fluids);
    staff_ = std::move(staff);
    loading_ = false;
    redraw();
  });
}

// Redraws from what is already held; changing the tab reads nothing from the model.
void WardChartScreen::setTab(WardChartTab tab) {
  tab_ = tab;
  redraw();
}

// A dialog that ended without doing anything leaves the page alone. Otherwise the page must reload
// by itself, because the model does not signal its own calls.
void WardChartScreen::after(bool succeeded, const QString& sentence) {
  if (!succeeded) return;
  Snackbar::show(this, sentence);
  reload();
}

// Makes the callback that the dialogs are given. It holds a guarded pointer and not a bare this,
// since a dialog may answer after the page is gone.
std::function<void(bool)> WardChartScreen::answered(const QString& sentence) {
  QPointer<WardChartScreen> self(this);
  return [self, sentence](bool did) {
    if (self) self->after(did, sentence);
  };
}

// The order is raised on the visit behind the admission, not on the admission itself. Warnings are
// added to the sentence: one reading "Check the dose." gives "Prescribed. Check the dose."
void WardChartScreen::prescribe() {
  if (!consulting_ || !admission_) return;
  QPointer<WardChartScreen> self(this);
  showOrderDialog(this, *consulting_, std::nullopt, "prescription", admission_->admission.visitId,
                  [self](const std::optional<RaisedOrder>& raised) {
                    if (!self || !raised) return;
                    std::string sentence = "Prescribed.";
                    for (const ClinicalWarning& w : raised->warnings) sentence += " " + w.message;
                    self->after(true, qs(sentence));
                  });
}

void WardChartScreen::redraw() {
  if (!column_) return;
  // Notes the scroll position while the old widgets still stand; it is restored at the very end,
  // when the new ones give the page its height.
  const KeptPlace place(page_);
  clearLayout(column_);
  column_->addWidget(titleBar());
  // Loading is tested before the missing admission, so the page does not call an admission missing
  // before the first read has finished. The panels below this branch rely on admission_ being set.
  if (loading_) {
    column_->addWidget(progressIndicator("chart.progress"));
  } else if (!admission_) {
    QLabel* missing = wrapped("That admission is not on this machine yet. Sync, then try again.", "chart.missing");
    missing->setAlignment(Qt::AlignCenter);
    column_->addWidget(missing);
  } else {
    column_->addWidget(new StalenessBanner(shell_.host().staleness(), false));
    column_->addWidget(header());
    auto* tabs = new SegmentedControl({{"drugs", qs(drugChartTabLabel(lines_))},
                                       {"notes", QString("Nursing notes (%1)").arg(notes_.size())},
                                       {"fluids", "Fluid balance"}});
    tabs->setObjectName("chart.tabs");
    // Set before the signal is connected, so that choosing the present tab here cannot set off
    // another redraw.
    tabs->setValue(tab_ == WardChartTab::drugs ? "drugs" : tab_ == WardChartTab::notes ? "notes" : "fluids");
    connect(tabs, &SegmentedControl::changed, this, [this](const std::string& v) {
      const WardChartTab next = v == "notes" ? WardChartTab::notes : v == "fluids" ? WardChartTab::fluids : WardChartTab::drugs;
      // setTab clears the column, and with it the control that is sending this signal, so the
      // change waits until the signal has been handled.
      QTimer::singleShot(0, this, [this, next] { setTab(next); });
    });
    column_->addWidget(tabs, 0, Qt::AlignLeft);
    switch (tab_) {
      case WardChartTab::drugs: column_->addWidget(drugPanel()); break;
      case WardChartTab::notes: column_->addWidget(notesPanel()); break;
      case WardChartTab::fluids: column_->addWidget(fluidPanel()); break;
    }
  }
  column_->addStretch(1);
  place.restore();
}

QWidget* WardChartScreen::titleBar() {
  // Before the admission is read there is no name to show, so the page's general title stands in.
  return pageTitle(admission_ ? qs(admission_->patientName) : QString("Ward chart"), "chart.title", back_, this);
}

QWidget* WardChartScreen::header() {
  // Read without a test: redraw calls this only once an admission is held.
  const AdmissionItem& item = *admission_;
  const Admission& a = item.admission;
  std::vector<QWidget*> lines;

  auto* top = new QWidget;
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(0, 0, 0, 0);
  auto* who = new QVBoxLayout;
  who->setSpacing(4);
  auto* name = new QPushButton(qs(item.patientName));
  name->setObjectName("chart.patient");
  name->setFlat(true);
  name->setCursor(Qt::PointingHandCursor);
  name->setStyleSheet("QPushButton { border: none; text-align: left; padding: 0; font-size: 20px; font-weight: 700; }");
  // Copied for the handler, because a refers into admission_, which a reload replaces.
  const std::string patientId = a.patientId;
  connect(name, &QPushButton::clicked, this, [this, patientId] {
    if (openPatient_) openPatient_(patientId);
  });
  who->addWidget(name);
  auto* ids = new QHBoxLayout;
  ids->setSpacing(12);
  if (item.hospitalNumber) ids->addWidget(new HospitalNumber(*item.hospitalNumber, 12, 600));
  QLabel* number = plainLabel(qs(a.admissionNumber), "chart.admissionNumber");
  number->setStyleSheet("font-family: \"JetBrains Mono\"; font-size: 12px;");
  ids->addWidget(number);
  // Either part can be unknown on its own: with a ward named "Maternity" and no bed the line reads
  // "Maternity, bed".
  ids->addWidget(plainLabel(qs((item.ward ? item.ward->name : std::string("Ward")) + ", " +
                               (item.bed ? item.bed->label : std::string("bed"))),
                            "chart.bed"));
  ids->addStretch(1);
  who->addLayout(ids);
  row->addLayout(who, 1);
  auto* pills = new QWidget;
  auto* flow = new FlowLayout(pills, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  // Worked out for the moment of drawing; the pills do not move on with the clock until the next
  // redraw.
  for (const PillLook& look : stayPills(item, model_.now())) {
    flow->addWidget(new Pill(qs(look.text), look.colour, look.warning ? Icon::of(Mark::clock) : Icon{}));
  }
  row->addWidget(pills, 0, Qt::AlignTop);
  lines.push_back(top);
  lines.push_back(wrapped(stayLine(item, staff_), "chart.stayLine", "color: " + hexOf(colour::muted) + ";"));
  // Once moved, the beds the stay lay in, oldest first.
  if (moves_.size() > 1) {
    std::vector<QWidget*> beds{styledLabel("Beds", "section", "chart.moves")};
    for (std::size_t i = 0; i < moves_.size(); ++i) {
      // No key is passed, as wrapped takes a plain C string and the name is built from the index.
      // The lines become chart.move.0, chart.move.1 and so on.
      QLabel* line = wrapped(bedMoveLine(moves_[i], staff_), nullptr, "color: " + hexOf(colour::muted) + "; font-size: 12px;");
      line->setObjectName(qs("chart.move." + std::to_string(i)));
      line->setTextFormat(Qt::PlainText);
      beds.push_back(line);
    }
    lines.push_back(column(beds, 2));
  }

  auto* actions = new QWidget;
  auto* buttons = new FlowLayout(actions, 8);
  buttons->setContentsMargins(0, 4, 0, 0);
  // Decides which actions are offered: moving and discharging only while the stay is open, the
  // printed summary only once it is not. Opening the visit does not depend on it.
  const bool open = a.status == "open";
  if (open && allows("wards.admit")) {
    QPushButton* b = button(ButtonKind::outlined, "Move to another bed", "chart.transfer");
    // The admission is read when the button is pressed and not when it is made, so the dialog
    // starts from what was loaded last.
    connect(b, &QPushButton::clicked, this, [this] { showTransferDialog(this, *admission_, model_, answered("Moved.")); });
    buttons->addWidget(b);
  }
  if (open && allows("wards.discharge")) {
    QPushButton* b = button(ButtonKind::filled, "Discharge", "chart.discharge");
    connect(b, &QPushButton::clicked, this, [this] {
      showDischargeDialog(this, *admission_, model_,
                          answered("Discharged. The patient goes to the cashier to be cleared to leave."));
    });
    buttons->addWidget(b);
  }
  if (openVisit_ && allows("consulting.record.view")) {
    QPushButton* b = button(ButtonKind::outlined, "Open the consultation", "chart.visit");
    const std::string visitId = a.visitId;
    connect(b, &QPushButton::clicked, this, [this, visitId] {
      // Leaves the click first, since opening the visit may take this page away. The visit id is
      // copied for the same reason.
      QTimer::singleShot(0, this, guardedSlot(this, [this, visitId] { openVisit_(visitId); }));
    });
    buttons->addWidget(b);
  }
  if (!open) {
    QPushButton* b = button(ButtonKind::outlined, "Print the discharge summary", "chart.print", Icon::of(Mark::printer));
    connect(b, &QPushButton::clicked, this, [this] {
      if (!printing_ || !admission_) return;
      // The preview's function takes the model and the visit id by value and not this, so it can
      // be called without the page.
      PrintingModel* printing = printing_;
      const std::string visitId = admission_->admission.visitId;
      showPrintPreview(this, *printing, [printing, visitId] { return printing->prepareDischargeSummary(visitId); },
                       QString("The discharge summary on the letterhead."));
    });
    buttons->addWidget(b);
  }
  // The row has no parent until column takes it in. With no button in it, it goes nowhere and must
  // be deleted by hand, or it would leak.
  if (!buttons->isEmpty()) lines.push_back(actions);
  else delete actions;
  auto* card = new Panel({}, column(lines, 8));
  card->setObjectName("chart.header");
  return card;
}

QWidget* WardChartScreen::drugPanel() {
  std::vector<QWidget*> blocks;
  // Read once, so that every dose on the chart is judged against the same moment.
  const Instant now = model_.now();
  const bool open = admission_->admission.status == "open";
  const bool mayAdminister = allows("wards.drug_chart.administer");
  if (lines_.empty()) {
    blocks.push_back(wrapped("Nothing prescribed on this admission yet. The doctor prescribes from the patient's visit; it "
                             "reaches the chart with the next sync.",
                             "chart.noDrugs"));
  }
  for (const ChartLine& line : lines_) {
    const Prescription& rx = line.prescription;
    std::vector<QWidget*> parts;
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QLabel* drug = wrapped(chartLineTitle(rx));
    drug->setTextFormat(Qt::PlainText);
    drug->setStyleSheet("font-weight: 600;");
    row->addWidget(drug, 1);
    if (rx.status == "cancelled") row->addWidget(new Pill("Stopped", status::slate), 0, Qt::AlignTop);
    // The count is shown only when there are gaps: a line with two of them gets "2 missed", a line
    // with none gets no pill.
    if (line.gaps() > 0) row->addWidget(new Pill(QString("%1 missed").arg(line.gaps()), status::amber), 0, Qt::AlignTop);
    // For a line that is charted by hand. No due time goes to the dialog, where a scheduled dose
    // below passes its own.
    if (mayAdminister && open && chartsByHand(line)) {
      QPushButton* chart = button(ButtonKind::outlined, "Chart a dose", qs("chart.asNeeded." + rx.prescriptionId));
      // The prescription is copied into the handler, because line refers into lines_, which a
      // reload replaces.
      connect(chart, &QPushButton::clicked, this, [this, rx] {
        showDoseDialog(this, admissionId_, model_, rx, std::nullopt, answered("Charted."));
      });
      row->addWidget(chart, 0, Qt::AlignTop);
    }
    parts.push_back(title);
    if (!line.due.empty() || !line.extra.empty()) {
      auto* chips = new QWidget;
      auto* flow = new FlowLayout(chips, 6);
      flow->setContentsMargins(0, 0, 0, 0);
      for (const DueDose& dose : line.due) {
        // dueChip weighs the time, the state of the stay and the user's right, and says whether
        // the chip can be pressed. Each scheduled dose gets a callback all the same; DoseChipItem
        // runs it only when the chip is tappable.
        const DoseChip chip = dueChip(line, dose, now, open, mayAdminister, staff_);
        const Instant due = dose.at;
        flow->addWidget(new DoseChipItem(chip, [this, rx, due] {
          showDoseDialog(this, admissionId_, model_, rx, due, answered("Charted."));
        }));
      }
      // Doses recorded outside the schedule are only shown: a null callback makes the chip ignore
      // presses.
      for (const DoseRecord& r : line.extra) flow->addWidget(new DoseChipItem(extraChip(r, staff_), nullptr));
      parts.push_back(chips);
    }
    QWidget* block = column(parts);
    block->setObjectName(qs("chart.line." + rx.prescriptionId));
    blocks.push_back(block);
  }
  QPushButton* prescribing = nullptr;
  // Needs all three: a consulting model to raise the order with, an open stay, and the right to
  // prescribe. Otherwise the panel is given no button.
  if (consulting_ && open && allows("consulting.prescribe")) {
    prescribing = button(ButtonKind::text, "Prescribe", "chart.prescribe");
    connect(prescribing, &QPushButton::clicked, this, [this] { prescribe(); });
  }
  auto* p = new Panel("Drug chart", column(blocks, 14), prescribing);
  p->setObjectName("chart.drugs");
  return p;
}

QWidget* WardChartScreen::notesPanel() {
  std::vector<QWidget*> blocks;
  if (notes_.empty()) blocks.push_back(wrapped("No nursing notes yet.", "chart.noNotes"));
  // Sorts pointers, so that the notes are neither copied nor reordered in notes_. They are used
  // only within this call, while notes_ stays as it is.
  std::vector<const NursingNote*> newest;
  for (const NursingNote& n : notes_) newest.push_back(&n);
  // Newest first; being stable, the sort keeps notes of the same time in the order they came.
  // Times of 9, 11 and 11 give the two at 11 in their old order, then the one at 9.
  std::stable_sort(newest.begin(), newest.end(),
                   [](const NursingNote* a, const NursingNote* b) { return a->writtenAt > b->writtenAt; });
  for (const NursingNote* n : newest) {
    blocks.push_back(column({wrapped(nursingNoteLine(*n, staff_), nullptr, "color: " + hexOf(colour::muted) + "; font-size: 12px;"),
                             wrapped(n->body)},
                            2));
  }
  QPushButton* write = nullptr;
  // The same right covers notes and fluids, and both end with the stay: on a closed one the panel
  // can only be read.
  if (admission_->admission.status == "open" && allows("wards.nursing.record")) {
    write = button(ButtonKind::text, "Write a note", "chart.addNote");
    connect(write, &QPushButton::clicked, this,
            [this] { showNursingNoteDialog(this, admissionId_, model_, answered("Saved.")); });
  }
  auto* p = new Panel("Nursing notes", column(blocks, 12), write);
  p->setObjectName("chart.notes");
  return p;
}

QWidget* WardChartScreen::fluidPanel() {
  QPushButton* record = nullptr;
  if (admission_->admission.status == "open" && allows("wards.nursing.record")) {
    record = button(ButtonKind::text, "Record intake or output", "chart.addFluid");
    connect(record, &QPushButton::clicked, this,
            [this] { showFluidDialog(this, admissionId_, model_, answered("Recorded.")); });
  }
  std::vector<QWidget*> parts;
  // When the balance could not be read, the panel has its heading and perhaps the button, but no
  // figures and no line saying that nothing was recorded.
  if (fluids_) {
    auto* figures = new QWidget;
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    // Used only for the colour. 1500 ml in and 1800 ml out give -300 and amber; an even balance of
    // 0 counts as green.
    const std::int64_t net = fluids_->intakeMl - fluids_->outputMl;
    const QString bold = "font-size: 16px; font-weight: 600;";
    row->addWidget(wrapped("In " + std::to_string(fluids_->intakeMl) + " ml", "chart.fluidIn", bold));
    row->addWidget(wrapped("Out " + std::to_string(fluids_->outputMl) + " ml", "chart.fluidOut", bold));
    row->addWidget(wrapped(fluidBalanceText(*fluids_), "chart.fluidBalance",
                           bold + QString(" color: %1;").arg(hexOf(net >= 0 ? status::green : status::amber))));
    row->addStretch(1);
    parts.push_back(figures);
    if (fluids_->entries.empty()) parts.push_back(wrapped("Nothing recorded in the last 24 hours.", "chart.noFluids"));
    // Listed in the reverse of the order in which the model gave them.
    for (auto e = fluids_->entries.rbegin(); e != fluids_->entries.rend(); ++e) parts.push_back(wrapped(fluidEntryLine(*e, staff_)));
  }
  auto* p = new Panel("Fluid balance, last 24 hours", column(parts, 6), record);
  p->setObjectName("chart.fluids");
  return p;
}

// --- AdmissionsCashierScreen ---

AdmissionsCashierScreen::AdmissionsCashierScreen(EngineShellModel& shell, EngineWardsModel& model,
                                                 std::function<void(const std::string&)> openPatient,
                                                 std::function<void()> back, PrintingModel* printing,
                                                 QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      model_(model),
      openPatient_(std::move(openPatient)),
      back_(std::move(back)),
      printing_(printing) {
  setObjectName("admissions.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  reloadOn(&model_, &EngineWardsModel::changed, this, &AdmissionsCashierScreen::reload);
  // Starts as the chart does: drawn once without data, with the first reading left to the event
  // loop.
  redraw();
  QPointer<AdmissionsCashierScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->reload();
  });
}

bool AdmissionsCashierScreen::allows(const char* key) const { return shell_.permissions().allows(key); }

void AdmissionsCashierScreen::reload() {
  // The same numbering as in the chart's reload: a reading overtaken by a later one is dropped
  // whole.
  const unsigned mine = ++generation_;
  ++reloads_;
  QPointer<AdmissionsCashierScreen> self(this);
  guardedReload(this, [&] {
    std::vector<AdmissionItem> waiting = model_.awaitingClearance();
    std::map<std::string, std::int64_t> owed;
    for (const AdmissionItem& item : waiting) {
      const std::string& patient = item.admission.patientId;
      // Kept by admission and not by patient, because the table looks the amount up by the row's
      // admission id.
      owed[item.admission.admissionId] = runWards([&] { return model_.balanceOf(patient); }).value.value_or(0);
    }
    if (!self || mine != generation_) return;
    waiting_ = std::move(waiting);
    owed_ = std::move(owed);
    loading_ = false;
    redraw();
  });
}

// Charges the nights still due first and only then reads the balance, so the dialog opens with
// those nights in it. With ₦10,000 owed and one night of ₦5,000 due, it shows ₦15,000. Each step
// can end the attempt, and the page is checked again after each, as it may have gone.
void AdmissionsCashierScreen::clear(const AdmissionItem& item) {
  QPointer<AdmissionsCashierScreen> self(this);
  // Copied, as the row's data belongs to the caller and the id is used in the calls that follow.
  const std::string id = item.admission.admissionId;
  const auto charged = guardedNow(this, [&] { return runWards([&] { return model_.chargeNightsDue(id); }); });
  if (!self || !charged) return;
  // When the nights could not be charged, the refusal is shown and the clearing stops, since the
  // balance would then be short of them.
  if (charged->error) {
    Snackbar::show(this, qs(charged->error->message));
    return;
  }
  const std::string patient = item.admission.patientId;
  const std::optional<std::int64_t> balance =
      guardedNow(this, [&] { return runWards([&] { return model_.balanceOf(patient); }).value.value_or(0); });
  if (!self || !balance) return;
  const std::string name = item.patientName;
  // The list is read again even when the dialog is cancelled, because the nights charged before it
  // opened may already have changed what is owed.
  showClearDialog(this, item, allows("wards.discharge.override_balance"), model_, *balance, [self, name](bool cleared) {
    if (!self) return;
    if (cleared) Snackbar::show(self, qs(name + " is cleared to leave."));
    self->reload();
  });
}

void AdmissionsCashierScreen::redraw() {
  if (!column_) return;
  const KeptPlace place(page_);
  clearLayout(column_);
  column_->addWidget(pageTitle("Admissions", "admissions.title", back_, this));
  // Read once, so that the test for the page and the one for the deposit button go by the same
  // permissions.
  const EffectivePermissions permissions = shell_.permissions();
  // Either permission is enough to see the page; only a user with neither gets the refusal in its
  // place.
  if (!permissions.allows("billing.receipt.issue") && !permissions.allows("billing.deposit.manage")) {
    column_->addWidget(new PermissionRefused("billing.receipt.issue", permissions,
                                             "take ward deposits and clear patients to leave."));
    column_->addStretch(1);
    return;
  }
  std::vector<QWidget*> actions;
  if (permissions.allows("billing.deposit.manage")) {
    QPushButton* deposit = button(ButtonKind::filled, "Take a ward deposit", "admissions.deposit");
    connect(deposit, &QPushButton::clicked, this, [this] {
      QPointer<AdmissionsCashierScreen> self(this);
      // Copied out of the page, so that the callbacks below need only the guarded pointer and this
      // one.
      PrintingModel* printing = printing_;
      showWardDepositDialog(this, model_, [self, printing](const std::optional<IssuedReceipt>& receipt) {
        // No receipt means that the dialog closed without taking a deposit, so there is nothing to
        // announce or print.
        if (!self || !receipt) return;
        Snackbar::show(self, "Deposit taken. The ward sees it with the next sync.");
        // The patient takes a receipt for the money, as for any payment.
        if (!printing) return;
        // Copied, because receipt is only a reference and the preview may ask for the document
        // after this callback has returned.
        const std::string receiptId = receipt->receiptId;
        showPrintPreview(
            self, *printing, [printing, receiptId] { return printing->prepareReceipt(receiptId); },
            QString("The print is on the audit stream; a receipt can be printed again from the Billing home."),
            [](bool) {});
      });
    });
    actions.push_back(deposit);
  }
  auto* header = new ScreenHeader(
      "Admissions",
      "Take a ward's deposit before admission, and clear discharged patients to leave once their bill is settled.",
      actions);
  header->setObjectName("admissions.header");
  column_->addWidget(header);
  column_->addWidget(new StalenessBanner(shell_.host().staleness(), false));
  QWidget* body = nullptr;
  // Comes before the test for an empty list, so that nobody is said to be waiting only because
  // nothing has been read yet.
  if (loading_) {
    body = progressIndicator("admissions.progress");
  } else if (waiting_.empty()) {
    body = wrapped("Nobody is waiting to be cleared. A patient appears here once the ward discharges them and the "
                   "machines sync.",
                   "admissions.none");
  } else {
    body = table();
  }
  auto* card = new Panel({}, body);
  card->setObjectName("admissions.card");
  column_->addWidget(card);
  column_->addWidget(wrapped("Take the payment in Patient Payments first; the amount owed here includes every night "
                             "charged up to the discharge.",
                             "admissions.note", "color: " + hexOf(colour::muted) + ";"));
  column_->addStretch(1);
  place.restore();
}

QWidget* AdmissionsCashierScreen::table() {
  std::vector<QWidget*> rows;
  // The widths here are repeated in each TableLine below; change them together, or the headings no
  // longer stand over their columns.
  rows.push_back(new TableHeader({{"Patient", 220}, {"Stay", std::nullopt}, {">Owed now", 140}, {"", 150}}));
  for (const AdmissionItem& item : waiting_) {
    const std::string id = item.admission.admissionId;
    const std::string patientId = item.admission.patientId;
    auto* patient = new QWidget;
    auto* who = new QVBoxLayout(patient);
    who->setContentsMargins(0, 0, 0, 0);
    who->setSpacing(2);
    auto* name = new QPushButton(qs(item.patientName));
    name->setObjectName(qs("admissions.patient." + id));
    name->setFlat(true);
    name->setCursor(Qt::PointingHandCursor);
    name->setStyleSheet("QPushButton { border: none; text-align: left; padding: 0; font-weight: 700; }");
    connect(name, &QPushButton::clicked, this, [this, patientId] {
      if (openPatient_) openPatient_(patientId);
    });
    who->addWidget(name);
    if (item.hospitalNumber) who->addWidget(new HospitalNumber(*item.hospitalNumber, 12, 500));
    // Looked up with find and not with the index operator, which would add an entry for an
    // admission it does not hold.
    const auto found = owed_.find(id);
    const std::int64_t owed = found != owed_.end() ? found->second : 0;
    QLabel* amount = plainLabel(qs(formatNaira(owed)), nullptr);
    amount->setObjectName(qs("admissions.owed." + id));
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Green for a settled account and also for one in credit, as a balance is positive only when
    // the patient owes.
    amount->setStyleSheet(QString("font-weight: 700; color: %1;").arg(hexOf(owed <= 0 ? status::green : status::amber)));
    QPushButton* clearing = button(ButtonKind::outlined, "Clear to leave", qs("admissions.clear." + id));
    // The whole item is copied, because clearing ends in a reload that replaces waiting_ while the
    // item is still in use.
    const AdmissionItem copy = item;
    connect(clearing, &QPushButton::clicked, this, [this, copy] {
      // Left to the next turn of the loop, because clear can lead to a redraw that removes this
      // button while its click is still being handled.
      QTimer::singleShot(0, this, [this, copy] { clear(copy); });
    });
    auto* line = new TableLine({{patient, 220}, {wrapped(cashierStayLine(item)), std::nullopt}, {amount, 140},
                                {clearing, 150}});
    line->setObjectName(qs("admissions.row." + id));
    rows.push_back(line);
  }
  return new TableFrame(720, rows);
}

}  // namespace morvanta::wards
