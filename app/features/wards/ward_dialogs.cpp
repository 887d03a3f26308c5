#include "features/wards/ward_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "features/wards/admit_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/department_outcome.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"

namespace morvanta {
namespace {

// Every control of a ward dialog stands this far below the one above.
constexpr int kWardGap = 8;

// A block of the admit dialog, spaced as the fields are.
QVBoxLayout* admitBlock(QWidget* box) {
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, kWardGap, 0, 0);
  column->setSpacing(4);
  return column;
}

QComboBox* admitCombo(const char* key) {
  auto* combo = new QComboBox;
  combo->setObjectName(key);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(12);
  return combo;
}

}  // namespace

// --- The field ---

WardField::WardField(const std::string& key, const QString& label, const WardFieldLook& look, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, kWardGap, 0, 0);
  column->setSpacing(3);
  // The label stands over the input, where the hint begins, for one line or many.
  column->addWidget(formFieldLabel(label));
  const int most = std::max(1, look.lines);
  if (most == 1) {
    line_ = new QLineEdit;
    line_->setPlaceholderText(look.hint);
    line_->setInputMethodHints(look.keyboard.value_or(Qt::ImhNone));
    column->addWidget(line_);
  } else {
    lines_ = new GrowingTextEdit(1, most);
    lines_->setPlaceholderText(look.hint);
    lines_->setInputMethodHints(look.keyboard.value_or(Qt::ImhMultiLine));
    column->addWidget(lines_);
  }
  input()->setObjectName(qs(key));
  error_ = fieldMessageLabel(qs(key + ".error"));
  column->addWidget(error_);
  setError(look.error);
}

QWidget* WardField::input() const { return line_ ? static_cast<QWidget*>(line_) : lines_; }

QString WardField::text() const { return line_ ? line_->text() : lines_->toPlainText(); }

void WardField::setText(const QString& text) {
  if (line_) {
    line_->setText(text);
  } else {
    lines_->setPlainText(text);
  }
}

void WardField::setError(const std::optional<std::string>& error) {
  error_->setText(error ? qs(*error) : QString());
  error_->setVisible(error.has_value());
}

WardField* wardField(const std::string& key, const QString& label, const WardFieldLook& look) {
  return new WardField(key, label, look);
}

// --- The admit dialog ---

AdmitDialog::AdmitDialog(EngineWardsModel& model, Opening opening, QWidget* parent)
    : FormDialog("Admit a patient", "admit", kWidth, parent), model_(model), opening_(std::move(opening)) {
  form()->setSpacing(0);

  // The patient: found here, or the order's.
  auto* patient = new QWidget;
  QVBoxLayout* patientColumn = admitBlock(patient);
  picker_ = new PatientPicker([this](const std::string& text) { return model_.searchPatients(text); },
                              [this](const std::optional<PatientSummary>& p) {
                                if (p) {
                                  pick(p->patientId, p->fullName());
                                } else {
                                  patientId_.reset();
                                  showPatient();
                                }
                              },
                              std::nullopt,
                              PatientPicker::Look{.prefix = "admit",
                                                  .listHeight = 300,
                                                  .result = "found",
                                                  .shown = 6,
                                                  .minChars = 2,
                                                  .showPicked = false});
  patientColumn->addWidget(picker_);
  connect(picker_, &PatientPicker::reshaped, this, [this] {
    if (isVisible()) fitToContent();
  });
  pickedRow_ = new QWidget;
  auto* pickedLine = new QHBoxLayout(pickedRow_);
  pickedLine->setContentsMargins(0, 0, 0, 0);
  pickedName_ = plainLabel({}, "admit.patient");
  pickedName_->setStyleSheet("font-weight: 700; font-size: 15px;");
  pickedName_->setWordWrap(true);
  change_ = button(ButtonKind::text, "Change", "admit.change");
  pickedLine->addWidget(pickedName_, 1);
  pickedLine->addWidget(change_);
  patientColumn->addWidget(pickedRow_);
  connect(change_, &QPushButton::clicked, this, [this] { picker_->reopen(); });
  form()->addWidget(patient);

  // The ward and a free bed.
  ward_ = admitCombo("admit.ward");
  for (const WardBoard& b : opening_.boards) ward_->addItem(qs(wardChoiceText(b)), qs(b.ward.wardId));
  bed_ = admitCombo("admit.bed");
  bed_->setPlaceholderText("Choose a bed");
  QWidget* wardBox = field("Ward", ward_);
  QWidget* bedBox = field("Bed", bed_, "bed");
  auto* place = new QWidget;
  admitBlock(place)->addWidget(sideBySide({wardBox, bedBox}));
  form()->addWidget(place);
  connect(ward_, &QComboBox::activated, this, [this](int index) {
    chooseWard(index < 0 ? std::nullopt : std::optional(ward_->itemData(index).toString().toStdString()));
  });
  connect(bed_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) bedId_ = bed_->itemData(index).toString().toStdString();
  });

  reason_ = wardField("admit.reason", "Reason for admission",
                      WardFieldLook{.hint = "Severe malaria, unable to keep drugs down", .lines = 3});
  form()->addWidget(reason_);

  // The deposit the ward asks, and what settles it.
  auto* depositPlace = new QWidget;
  QVBoxLayout* depositColumn = admitBlock(depositPlace);
  depositBox_ = new QFrame;
  depositBox_->setObjectName("admit.depositBox");
  depositBox_->setStyleSheet(
      "QFrame#admit\\.depositBox { border: 1px solid #CBD5E1; border-radius: 8px; background: #F8FAFC; }");
  auto* box = new QVBoxLayout(depositBox_);
  box->setContentsMargins(14, 12, 14, 12);
  box->setSpacing(6);
  askedLine_ = plainLabel({}, "admit.asked");
  askedLine_->setWordWrap(true);
  box->addWidget(askedLine_);
  depositChoices_ = new QVBoxLayout;
  depositChoices_->setSpacing(4);
  box->addLayout(depositChoices_);
  noDeposit_ = plainLabel("No deposit from the cashier has reached this machine for this patient.", "admit.noDeposit");
  noDeposit_->setWordWrap(true);
  noDeposit_->setStyleSheet("color: #64748B;");
  box->addWidget(noDeposit_);
  depositGroup_ = new QButtonGroup(this);
  withoutDeposit_ = new QRadioButton("Admit without the deposit");
  withoutDeposit_->setObjectName("admit.withoutDeposit");
  depositGroup_->addButton(withoutDeposit_);
  box->addWidget(withoutDeposit_);
  connect(withoutDeposit_, &QRadioButton::clicked, this, [this] { chooseDeposit(std::nullopt); });
  override_ = wardField("admit.override", "The reason (kept on the admission)",
                        WardFieldLook{.hint = "Emergency; the family is paying at the cashier", .lines = 2});
  box->addWidget(override_);
  cannotOverride_ =
      plainLabel("Your role cannot admit without the deposit. Send the patient to the cashier first.",
                 "admit.cannotOverride");
  cannotOverride_->setWordWrap(true);
  cannotOverride_->setStyleSheet(QString("color: %1; font-weight: 600;").arg(hexOf(status::amber)));
  box->addWidget(cannotOverride_);
  depositColumn->addWidget(depositBox_);
  form()->addWidget(depositPlace);

  auto* linePlace = new QWidget;
  admitBlock(linePlace)->addWidget(errorLine());
  form()->addWidget(linePlace);
  finish("Admit", "admit.confirm", "Back");

  // The starting choices: the ward given, else the first board's.
  wardId_ = opening_.wardId;
  if (!wardId_ && !opening_.boards.empty()) wardId_ = opening_.boards.front().ward.wardId;
  bedId_ = opening_.bedId;
  if (opening_.order) {
    reason_->setText(qs(opening_.order->reason));
    pick(opening_.order->order.patientId, opening_.order->patientName);
  }
  change_->setVisible(!opening_.order);
  showPatient();
  showBeds();
  refreshAsked();
}

const WardBoard* AdmitDialog::boardOf(const std::optional<std::string>& wardId) const {
  if (!wardId) return nullptr;
  for (const WardBoard& b : opening_.boards) {
    if (b.ward.wardId == *wardId) return &b;
  }
  return nullptr;
}

void AdmitDialog::pick(const std::string& patientId, const std::string& label) {
  std::optional<std::vector<AdmissionDeposit>> deposits =
      guardedNow(this, [&] { return model_.depositsFor(patientId); });
  patientId_ = patientId;
  patientLabel_ = label;
  deposits_ = deposits ? std::move(*deposits) : std::vector<AdmissionDeposit>{};
  // Newest first: the deposit the cashier took last is the one meant.
  depositId_ = deposits_.empty() ? std::nullopt : std::optional(deposits_.front().depositId);
  showPatient();
  showDeposits(true);
}

void AdmitDialog::showPatient() {
  pickedRow_->setVisible(patientId_.has_value());
  pickedName_->setText(qs(patientLabel_));
  picker_->setVisible(!patientId_);
  if (isVisible()) fitToContent();
}

void AdmitDialog::chooseWard(const std::optional<std::string>& wardId) {
  wardId_ = wardId;
  bedId_.reset();
  showBeds();
  refreshAsked();
}

void AdmitDialog::showBeds() {
  const QSignalBlocker quiet(ward_);
  const QSignalBlocker quietBeds(bed_);
  ward_->setCurrentIndex(wardId_ ? ward_->findData(qs(*wardId_)) : -1);
  bed_->clear();
  if (const WardBoard* board = boardOf(wardId_)) {
    for (const BedView& v : board->free()) bed_->addItem(qs(v.bed.label), qs(v.bed.bedId));
  }
  // A bed chosen beforehand that is not free shows as no choice; it is
  // still the one sent, and the engine says why it cannot be had.
  bed_->setCurrentIndex(bedId_ ? bed_->findData(qs(*bedId_)) : -1);
}

void AdmitDialog::refreshAsked() {
  std::int64_t asked = 0;
  if (wardId_) {
    const std::string ward = *wardId_;
    asked = guardedNow(this, [&] { return model_.depositAsked(ward); }).value_or(0);
  }
  asked_ = asked;
  showDeposits(false);
}

void AdmitDialog::chooseDeposit(const std::optional<std::string>& depositId) {
  depositId_ = depositId;
  showDeposits(false);
}

void AdmitDialog::showDeposits(bool rebuildChoices) {
  if (rebuildChoices) {
    for (QAbstractButton* b : depositGroup_->buttons()) {
      if (b == withoutDeposit_) continue;
      depositGroup_->removeButton(b);
      delete b;
    }
    for (const AdmissionDeposit& d : deposits_) {
      auto* choice = new QRadioButton(qs(depositChoiceText(d)));
      choice->setObjectName(qs("admit.deposit." + d.depositId));
      depositGroup_->addButton(choice);
      depositChoices_->addWidget(choice);
      const std::string id = d.depositId;
      connect(choice, &QRadioButton::clicked, this, [this, id] { chooseDeposit(id); });
    }
  }
  depositBox_->setVisible(asked_ > 0);
  askedLine_->setText(qs(depositAskedText(asked_)));
  noDeposit_->setVisible(deposits_.empty());
  for (QAbstractButton* b : depositGroup_->buttons()) {
    const bool chosen = b == withoutDeposit_ ? !depositId_
                                             : depositId_ && b->objectName() == qs("admit.deposit." + *depositId_);
    if (chosen) b->setChecked(true);
  }
  override_->setVisible(!depositId_ && opening_.mayOverride);
  cannotOverride_->setVisible(!depositId_ && !opening_.mayOverride);
  updateAdmit();
  if (isVisible()) fitToContent();
}

void AdmitDialog::updateAdmit() {
  saveButton()->setEnabled(!saving() && !admitHeldBack(asked_, depositId_.has_value(), opening_.mayOverride));
}

void AdmitDialog::setError(const std::optional<WardsError>& error) {
  error_ = error;
  const auto under = [&](const std::string& key) { return error_ ? error_->field(key) : std::nullopt; };
  reason_->setError(under("reason"));
  override_->setError(under("override_reason"));
  showMessages(error_ ? error_->rest(kAdmitFields) : std::nullopt, under);
}

void AdmitDialog::save() {
  if (std::optional<WardsError> own = admitPrecheck(patientId_.has_value(), wardId_, bedId_)) {
    setError(own);
    return;
  }
  const AdmitRequest request =
      admitRequestOf(*patientId_, *wardId_, *bedId_, reason_->text().toStdString(),
                     opening_.order ? std::optional(opening_.order->order.orderId) : std::nullopt, depositId_,
                     override_->text().toStdString());
  setSaving(true);
  QPointer<AdmitDialog> self(this);
  EngineWardsModel* model = &model_;
  // On the next turn, so the busy state is painted first.
  QTimer::singleShot(0, model, [self, model, request] {
    auto outcome = guardedOutcome(self.data(), [&] { return runWards([&] { return model->admit(request); }); });
    if (!self || !self->isVisible()) return;
    if (outcome.value) {
      self->admitted_ = *outcome.value;
      self->accept();
      return;
    }
    self->setSaving(false);
    self->setError(outcome.error);
    self->updateAdmit();
  });
}

AdmitDialog* showAdmitDialog(QWidget* parent, const std::optional<std::string>& bedId,
                             const std::vector<WardBoard>& boards, bool mayOverride, EngineWardsModel& model,
                             const std::optional<WaitingAdmission>& order, const std::optional<std::string>& wardId,
                             std::function<void(const std::optional<Admitted>&)> answer) {
  auto* dialog = new AdmitDialog(
      model, AdmitDialog::Opening{.boards = boards, .order = order, .wardId = wardId, .bedId = bedId,
                                  .mayOverride = mayOverride},
      parent);
  return openAnswering(dialog, std::move(answer), [](const AdmitDialog& d, bool accepted) {
    return accepted ? d.admitted() : std::nullopt;
  });
}

}  // namespace morvanta
