/*
 * Shows the patient list with its search, status filter and CSV export. A change of search text,
 * filter or patient data leads to reload, which reads the rows, the count and the last visits and
 * puts them in the table only when all of them succeeded; draw then rebuilds the header and
 * chooses the spinner, the empty page or the table. refresh stands before the first read and shows
 * a refusal instead when the user may not search. The table model keeps the rows of the last good
 * read, and both opening a patient and exporting work from those rows.
 */
#include "features/patients/patient_list_screen.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "core/format.h"
#include "features/patients/engine_patients_model.h"
#include "features/patients/patient_line_delegate.h"
#include "clock/clock.h"
#include "registry/patient_text.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/patient_widgets.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline patients {

namespace {
// Gives the UTC calendar day. Floor rounds towards the past, so an instant before 1970 also falls
// on its own day and not on the next.
std::chrono::year_month_day dayOf(Instant t) { return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(t)); }
}  // namespace

// Replaces everything inside one model reset, so the view drops its old indexes and never sees new
// rows beside old visits. The instant is stored too, which makes every age in the table count from
// the same moment until the next load.
void PatientTableModel::setRows(std::vector<PatientSummary> rows, Instant now,
                                std::map<std::string, std::string> lastVisits) {
  beginResetModel();
  rows_ = std::move(rows);
  lastVisits_ = std::move(lastVisits);
  now_ = now;
  endResetModel();
}

int PatientTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent would mean the children of a cell, and a flat table has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int PatientTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant PatientTableModel::data(const QModelIndex& index, int role) const {
  // Only the row is checked against the data; an unexpected column falls to the switch's default
  // or past the role tests to the empty answer.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const PatientSummary& p = rows_[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  if (role == Qt::DisplayRole) {
    switch (column) {
      case hospitalNumber: return qs(p.hospitalNumber);
      case name: return qs(p.fullName());
      case ageSex: return qs(ageAndSex(p, dayOf(now_)));
      case phone: return qs(displayPhone(p.phone));
      case lastVisit: {
        const auto seen = lastVisits_.find(p.patientId);
        // The map holds only patients for whom the visit service gave a time, so absence is a
        // normal case with words of its own.
        if (seen == lastVisits_.end()) return QStringLiteral("None yet");
        try {
          return qs(formatShortDate(parseTime(seen->second)));
        } catch (const std::exception&) {
          return qs(seen->second);  // shown as stored
        }
      }
      case registered:
        // A record without a registration time shows a blank cell, and the parser is not called on
        // an empty string.
        if (p.registeredAt.empty()) return QString();
        return qs(formatShortDate(parseTime(p.registeredAt)));
      case status: return qs(statusChipLook(p.status).label);
      default: return {};
    }
  }
  // These two roles feed PatientLineDelegate. The detail role is not answered, so names in this
  // table are drawn on one line.
  if (role == kInitialsRole && column == name) return qs(patientInitials(p));
  // The raw status is passed on because the delegate looks up the chip's label and colour itself.
  if (role == kStatusRole && column == status) return qs(p.status);
  if (role == Qt::FontRole && (column == hospitalNumber || column == phone)) {
    QFont f = monoFont(13);
    if (column == hospitalNumber) f.setWeight(QFont::DemiBold);
    return f;
  }
  // The delegate may cut a long name with an ellipsis; the tooltip still gives it whole.
  if (role == Qt::ToolTipRole && column == name) return qs(p.fullName());
  return {};
}

QVariant PatientTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kTitles[kColumns] = {"Hospital No.", "Name", "Age/Sex", "Phone", "Last Visit",
                                                    "Registered", "Status"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
  return QString(kTitles[section]);
}

std::string patientCountText(std::int64_t count, const std::string& status) {
  std::string text = std::to_string(count) + " ";
  // "all" adds no word of its own: 1 with "active" gives "1 active record.", and 0 with "all"
  // gives "0 records."
  if (status == "active" || status == "merged") text += status + " ";
  return text + (count == 1 ? "record." : "records.");
}

std::vector<std::vector<std::string>> patientExportRows(const std::vector<PatientSummary>& rows, Instant now) {
  // The titles are the first row, so the result always has one row more than there are patients.
  // The order here must match the cells pushed below.
  std::vector<std::vector<std::string>> out = {
      {"Hospital number", "Surname", "Other names", "Age", "Sex", "Phone", "Status", "Registered"}};
  for (const PatientSummary& p : rows) {
    const std::optional<int> age = ageFrom(p.dateOfBirth, now);
    // An unknown age becomes an empty cell, not 0. Status and registration time go out as stored,
    // without the wording and date format that the table uses.
    out.push_back({p.hospitalNumber, p.surname, p.otherNames, age ? std::to_string(*age) : "", p.sex,
                   displayPhone(p.phone), p.status, p.registeredAt});
  }
  return out;
}

PatientListScreen::PatientListScreen(EngineShellModel& shell, EnginePatientsModel& patients,
                                     std::function<void(const std::string&)> open,
                                     std::function<void()> registerPatient, QWidget* parent)
    : QWidget(parent), shell_(shell), patients_(patients), open_(std::move(open)), register_(std::move(registerPatient)) {
  setObjectName("patients.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Page 0 is the list itself; refresh adds the refusal as a second page when it is first needed.
  // reload relies on this numbering.
  whole_ = new QStackedWidget;
  outer->addWidget(whole_);
  auto* page = new QWidget;
  page->setObjectName("page");
  whole_->addWidget(page);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  // Only the empty layout is made here; draw fills it and clears it again each time.
  header_ = new QVBoxLayout;
  header_->setSpacing(14);
  column->addLayout(header_);

  auto* panel = new QFrame;
  panel->setProperty("card", true);
  auto* inner = new QVBoxLayout(panel);
  inner->setContentsMargins(16, 16, 16, 16);
  auto* controls = new QHBoxLayout;
  search_ = new QLineEdit;
  search_->setObjectName("patients.search");
  search_->setPlaceholderText("Search by name, hospital number or phone");
  search_->setClearButtonEnabled(true);
  search_->addAction(QIcon(iconPixmap(Icon::of(Mark::search), qColour(status::slate), 16)), QLineEdit::LeadingPosition);
  // Every change reloads at once: no delay, no minimum length.
  connect(search_, &QLineEdit::textChanged, this, &PatientListScreen::reload);
  filter_ = new QComboBox;
  filter_->setObjectName("patients.status");
  filter_->addItem("Active", "active");
  filter_->addItem("Merged", "merged");
  filter_->addItem("All", "all");
  // Connected after the items are added, because the first addItem moves the index from -1 to 0
  // and emits this signal. Connected earlier, it would run reload before the table and the body
  // pages exist.
  connect(filter_, &QComboBox::currentIndexChanged, this, [this] {
    status_ = filter_->currentData().toString().toStdString();
    reload();
  });
  controls->addWidget(search_, 1);
  controls->addWidget(filter_);
  inner->addLayout(controls);

  // The pages are added in the order spinner 0, empty 1, table 2, and draw selects them by those
  // numbers.
  body_ = new QStackedWidget;
  auto* spinner = new QProgressBar;
  spinner->setObjectName("patients.loading");
  // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, which shows movement without
  // a known length.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(160);
  auto* spinnerPage = new QWidget;
  auto* sp = new QVBoxLayout(spinnerPage);
  sp->addWidget(spinner, 0, Qt::AlignCenter);
  body_->addWidget(spinnerPage);

  auto* emptyPage = new QWidget;
  auto* ep = new QVBoxLayout(emptyPage);
  ep->addStretch(1);
  ep->addWidget(iconLabel(Icon::of(Mark::personSearch), qColour(status::slate), 40), 0, Qt::AlignHCenter);
  empty_ = plainLabel(QString(), "patients.empty");
  empty_->setWordWrap(true);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet("color: " + hexOf(status::slate) + ";");
  ep->addWidget(empty_);
  QPushButton* emptyRegister = button(ButtonKind::filled, "Register New Patient", "patients.emptyRegister");
  connect(emptyRegister, &QPushButton::clicked, this, [this] {
    if (register_) register_();
  });
  // Kept so that draw can hide the button from users who may not register patients.
  emptyRegister_ = emptyRegister;
  ep->addWidget(emptyRegister, 0, Qt::AlignHCenter);
  ep->addStretch(1);
  body_->addWidget(emptyPage);

  table_ = new PatientTableModel(this);
  view_ = new QTableView;
  view_->setObjectName("patients.table");
  view_->setModel(table_);
  // A view does not take ownership of its delegate, so the parent given here is what deletes it.
  // One instance serves both columns because it chooses its form from the model's roles.
  auto* delegate = new PatientLineDelegate(view_);
  view_->setItemDelegateForColumn(PatientTableModel::name, delegate);
  view_->setItemDelegateForColumn(PatientTableModel::status, delegate);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The grid is replaced by a single line under each row. The style sheet draws it for ordinary
  // cells, and the delegate draws its own because it bypasses the style's cell painting.
  view_->setShowGrid(false);
  view_->setMouseTracking(true);
  view_->setWordWrap(false);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setDefaultSectionSize(44);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setStyleSheet("QTableView { border: none; } QTableView::item { border-bottom: 1px solid " + hexOf(colour::rule) + "; }");
  QHeaderView* h = view_->horizontalHeader();
  h->setHighlightSections(false);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  h->setMinimumSectionSize(60);
  for (int c = 0; c < PatientTableModel::kColumns; ++c) {
    if (c == PatientTableModel::name) {
      // Name gets no width here: the event filter below works it out each time the viewport is
      // resized.
      h->setSectionResizeMode(c, QHeaderView::Fixed);
    } else {
      h->setSectionResizeMode(c, QHeaderView::Fixed);
      h->resizeSection(c, PatientTableModel::kWidths[c]);
    }
  }
  // The viewport is watched and not the view, because its width is the room the columns really
  // have once a vertical scroll bar has taken its share.
  view_->viewport()->installEventFilter(this);
  connect(view_, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (!index.isValid() || index.row() >= static_cast<int>(table_->rows().size())) return;
    // The id is copied out of the rows first: the callback may lead to a reload, which replaces
    // them and would leave a reference dangling.
    const std::string id = table_->rows()[static_cast<std::size_t>(index.row())].patientId;
    if (open_) open_(id);
  });
  body_->addWidget(view_);
  inner->addWidget(body_, 1);
  lastExportLine_ = plainLabel(QString(), "patients.lastExport");
  lastExportLine_->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 11px;");
  lastExportLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lastExportLine_->hide();
  inner->addWidget(lastExportLine_);
  column->addWidget(panel, 1);

  reloadOn(&patients_, &EnginePatientsModel::changed, this, &PatientListScreen::reload);
  titlePatients(shell_, "Patients");
  // The first read in a turn of its own, once the frame is on screen.
  draw();
  atNextTimerTurn(this, [this] { refresh(); });
}

bool PatientListScreen::eventFilter(QObject* watched, QEvent* event) {
  // Name takes what the fixed columns leave, never less than a readable
  // width: a narrow window scrolls the table sideways instead.
  if (watched == view_->viewport() && event->type() == QEvent::Resize) {
    // If the summed widths come to 700, a viewport of 1000 leaves 300 for Name; at 720 only 20
    // would be left, so the minimum applies and the table scrolls.
    int fixed = 0;
    for (int c = 0; c < PatientTableModel::kColumns; ++c) fixed += PatientTableModel::kWidths[c];
    view_->horizontalHeader()->resizeSection(PatientTableModel::name,
                                             std::max(kNameMinimum, view_->viewport()->width() - fixed));
  }
  // The event is only observed: the base answer lets the viewport go on to handle its own resize.
  return QWidget::eventFilter(watched, event);
}

void PatientListScreen::refresh() {
  if (!shell_.permissions().allows("patients.search")) {
    // Made at the first refusal and reused afterwards, so repeated refreshes do not pile up pages.
    if (!refusal_) {
      refusal_ = new PermissionRefused("patients.search", shell_.permissions(), "open the patient list.");
      whole_->addWidget(refusal_);
    }
    whole_->setCurrentWidget(refusal_);
    return;
  }
  // The list page must be current before reload is called, since reload does nothing while another
  // page is shown. This also brings the list back once the permission has been granted.
  whole_->setCurrentIndex(0);
  reload();
}

void PatientListScreen::reload() {
  guardedReload(this, [&] {
    // Typing, filter changes and the model's signal all arrive here directly, without passing
    // refresh; this keeps them from reading patients while the refusal is shown.
    if (whole_->currentIndex() != 0) return;
    ++reloads_;
    // Text of spaces alone counts as no search and lists everyone under the filter.
    const std::string text = trimmedOrNone(search_->text().toStdString()).value_or("");
    const std::string status = status_;
    std::optional<std::vector<PatientSummary>> rows = guardedNow(this, [&] {
      // Listing lets the registry apply the status, but search takes only the text, so its results
      // are filtered here. With "Merged" chosen, an active patient who matches the text is
      // dropped.
      if (text.empty()) return patients_.list(status);
      std::vector<PatientSummary> found;
      for (PatientSummary& p : patients_.search(text)) {
        if (status == "all" || p.status == status) found.push_back(std::move(p));
      }
      return found;
    });
    // The count follows the filter and ignores the search text: 3 matches among 120 active
    // patients still read "120 active records."
    std::optional<std::int64_t> count = guardedNow(this, [&] { return patients_.count(status); });
    // A failed read leaves the previous rows and count on screen together, so the header and the
    // table keep describing the same load.
    if (!rows || !count) return;
    std::optional<std::map<std::string, std::string>> seen = guardedNow(this, [&] { return patients_.lastVisitsOf(*rows); });
    if (!seen) return;
    // The rows are moved only now, because lastVisitsOf above still needed their ids.
    table_->setRows(std::move(*rows), patients_.now(), std::move(*seen));
    count_ = *count;
    // Cleared before draw, which otherwise would keep the spinner and leave the count out of the
    // subtitle.
    loading_ = false;
    draw();
  });
}

void PatientListScreen::draw() {
  // The header is rebuilt whole on each draw, so its buttons follow the current permission and
  // rows. Nothing may keep a pointer to a widget in it across calls.
  clearLayout(header_);
  const bool mayRegister = shell_.permissions().allows("patients.register");
  std::vector<QWidget*> actions;
  QPushButton* exportButton = button(ButtonKind::outlined, "Export", "patients.export", Icon::text("\u2913"));
  // Read from the table, so setRows has to come before draw for the button to match what is shown.
  exportButton->setEnabled(!table_->rows().empty());
  connect(exportButton, &QPushButton::clicked, this, &PatientListScreen::exportShown);
  actions.push_back(exportButton);
  if (mayRegister) {
    QPushButton* add = button(ButtonKind::filled, "Register New Patient", "patients.register", Icon::text("+"));
    connect(add, &QPushButton::clicked, this, [this] {
      if (register_) register_();
    });
    actions.push_back(add);
  }
  auto* header = new ScreenHeader(
      "Patients",
      qs("Every patient record this device holds." + (loading_ ? "" : " " + patientCountText(count_, status_))),
      actions);
  // On a narrow window the sentence wraps rather than push the buttons out.
  if (auto* under = header->findChild<QLabel*>("screen.subtitle")) {
    under->setWordWrap(true);
    under->setMinimumWidth(120);
  }
  auto* banner = new StalenessBanner(shell_.host().staleness());
  header_->addWidget(header);
  header_->addWidget(banner);
  // Drawn now, not at the next turn of the loop.
  header->show();
  banner->show();

  if (loading_) {
    body_->setCurrentIndex(0);
  } else if (table_->rows().empty()) {
    // Trimmed in the same way as in reload, so the wording agrees with what was actually asked of
    // the registry.
    const bool searching = trimmedOrNone(search_->text().toStdString()).has_value();
    empty_->setText(searching ? "No patient matches. Check the spelling, try the phone number, or register the "
                                "patient if they are new."
                              : "No patients yet. Register the first patient from the button above, or wait for "
                                "records from other devices to sync.");
    // The same permission governs this button and the one in the header, so they appear and
    // disappear together.
    emptyRegister_->setVisible(mayRegister);
    body_->setCurrentIndex(1);
  } else {
    body_->setCurrentIndex(2);
  }
  // The line stays hidden until an export has succeeded, then names the latest file through every
  // later redraw.
  lastExportLine_->setVisible(lastExport_.has_value());
  lastExportLine_->setText(qs("Last export: " + lastExport_.value_or("")));
}

void PatientListScreen::exportShown() {
  // Takes the rows as shown, after search and filter, not the whole registry; ages are worked out
  // afresh at this moment.
  const std::vector<std::vector<std::string>> lines = patientExportRows(table_->rows(), patients_.now());
  std::optional<std::filesystem::path> path = guardedNow(this, [&] { return patients_.exportCsv("patients", lines); });
  // When writing fails, the line about the last export goes on naming the earlier file.
  if (!path) return;
  lastExport_ = path->string();
  // The title row is not counted: 12 patients make 13 lines and are reported as 12 rows.
  Snackbar::show(this, qs("Exported " + std::to_string(lines.size() - 1) + " rows to " + path->string()));
  // Needed to bring the new path into the line under the table, since an export alone triggers no
  // reload here.
  draw();
}

}  // namespace morvanta::patients
