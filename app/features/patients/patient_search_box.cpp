#include "features/patients/patient_search_box.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "features/patients/engine_patients_model.h"
#include "features/patients/patient_line_delegate.h"
#include "registry/patient_text.h"
#include "support/plain_widgets.h"
#include "widgets/component_rules.h"
#include "widgets/guarded_call.h"
#include "theming/theme.h"

namespace morvanta::inline patients {

PatientSearchBox::PatientSearchBox(EnginePatientsModel& patients, QLineEdit* field,
                                   std::function<void(const std::string&)> open, QObject* parent)
    : QObject(parent ? parent : field), patients_(patients), field_(field), watched_(field), open_(std::move(open)) {
  pending_ = new QTimer(this);
  pending_->setSingleShot(true);
  pending_->setInterval(kSearchDelayMs);
  connect(pending_, &QTimer::timeout, this, &PatientSearchBox::search);

  // Raised above the screen inside the window; it never takes the focus.
  popup_ = new QFrame(field->window());
  popup_->setObjectName("patientSearch.dropDown");
  popup_->setStyleSheet("QFrame#patientSearch\\.dropDown { background: " + hexOf(colour::white) + "; border: 1px solid " + hexOf(colour::rule) + ";"
                        " border-radius: 8px; }");
  popup_->setFocusPolicy(Qt::NoFocus);
  auto* column = new QVBoxLayout(popup_);
  column->setContentsMargins(4, 4, 4, 4);
  list_ = new QListView;
  list_->setObjectName("patientSearch.list");
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setItemDelegate(new PatientLineDelegate(list_));
  items_ = new QStandardItemModel(this);
  list_->setModel(items_);
  column->addWidget(list_);
  popup_->hide();
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { this->open(index.row()); });

  // A field disabled for a role without patient search keeps the hint
  // that says so.
  if (field->isEnabled()) field->setPlaceholderText(kHint);
  field->installEventFilter(this);
  connect(field, &QLineEdit::textChanged, this, &PatientSearchBox::changed);
}

PatientSearchBox::~PatientSearchBox() {
  pending_->stop();
  if (field_) field_->removeEventFilter(this);
  delete popup_.data();
}

bool PatientSearchBox::dropDownShown() const { return popup_ && popup_->isVisible(); }

void PatientSearchBox::changed() {
  if (!field_ || !field_->isEnabled()) return;
  pending_->start();
}

void PatientSearchBox::search() {
  if (!field_) return;
  const std::string text = field_->text().toStdString();
  std::vector<PatientSummary> found;
  if (trimmedOrNone(text)) {
    ++searches_;
    std::optional<std::vector<PatientSummary>> answer = guardedNow(field_, [&] { return patients_.search(text); });
    if (!answer) return;
    found = std::move(*answer);
  }
  results_ = std::move(found);
  items_->clear();
  const auto day = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(patients_.now()));
  for (const PatientSummary& p : results_) {
    auto* item = new QStandardItem(qs(p.fullName()));
    item->setData(qs(patientInitials(p)), kInitialsRole);
    std::string detail = p.hospitalNumber + " · " + ageAndSex(p, day) + " · " + displayPhone(p.phone);
    if (p.isMerged()) detail += " · merged";
    item->setData(qs(detail), kDetailRole);
    items_->appendRow(item);
  }
  if (results_.empty()) {
    hideDropDown();
  } else {
    showDropDown();
  }
}

void PatientSearchBox::showDropDown() {
  if (!field_ || results_.empty()) return;
  QWidget* window = field_->window();
  if (popup_->parentWidget() != window) popup_->setParent(window);
  const int rows = static_cast<int>(results_.size());
  const int height = std::min(kMaxHeight, rows * 48 + 10);
  const int width = std::min(kMaxWidth, std::max(field_->width(), 320));
  const QPoint at = field_->mapTo(window, QPoint(0, field_->height() + 4));
  popup_->setGeometry(at.x(), at.y(), std::min(width, window->width() - at.x()), height);
  popup_->show();
  popup_->raise();
}

void PatientSearchBox::hideDropDown() {
  if (popup_) popup_->hide();
}

void PatientSearchBox::open(int row) {
  if (row < 0 || row >= static_cast<int>(results_.size())) return;
  const std::string id = results_[static_cast<std::size_t>(row)].patientId;
  hideDropDown();
  pending_->stop();
  // Cleared with its signals let through, so that the field's clear button and
  // whatever else follows its text (the top bar's badge) see it empty; the search
  // that the change would start is stopped at once.
  if (field_) field_->clear();
  pending_->stop();
  results_.clear();
  items_->clear();
  if (field_) field_->clearFocus();
  if (open_) open_(id);
}

bool PatientSearchBox::eventFilter(QObject* watched, QEvent* event) {
  // Compared as a plain address: while the field is being destroyed it is no
  // longer a QLineEdit, and reading the guarded pointer would say it is.
  if (watched != watched_ || field_.isNull()) return false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (!results_.empty()) open(0);
        return true;
      }
      if (key->key() == Qt::Key_Escape) {
        hideDropDown();
        field_->clearFocus();
        return true;
      }
      break;
    }
    case QEvent::FocusIn:
      showDropDown();
      break;
    case QEvent::FocusOut:
      // Late enough for a tap on an entry, which takes the focus, to land first.
      QTimer::singleShot(kHideDelayMs, this, [this] {
        if (field_ && !field_->hasFocus() && dropDownShown()) hideDropDown();
      });
      break;
    default:
      break;
  }
  return false;
}

}  // namespace morvanta::patients
