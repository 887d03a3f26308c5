#pragma once

// The prescription road on screen: pricing a prescription, handing it over
// from a store (first expiry first or from batches chosen by hand, behind the
// payment gate and a controlled drug's witness), and taking part of a
// dispense back. Each answers through its callback once it closes: true
// only when its action was done.

#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/pharmacy/engine_pharmacy_model.h"
#include "widgets/form_dialog.h"
#include "widgets/guarded_call.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace morvanta::inline pharmacy {

class DrugPicker;
class StoreDropdown;

// A pharmacy form. Its confirm is disabled from the press until the call
// ends, however it ends, so a second press records nothing twice; the call
// runs on the next turn of the loop, and its outcome reaches the form only
// while it is still open.
class PharmacyDialog : public FormDialog {
  Q_OBJECT
 public:
  const std::optional<PharmacyError>& error() const { return error_; }
  bool succeeded() const { return succeeded_; }

 protected:
  PharmacyDialog(EnginePharmacyModel& model, const QString& title, const QString& area, int width, QWidget* parent)
      : FormDialog(title, area, width, parent), model_(model) {}
  // By default the sentence under each field it names, else on the line.
  virtual void showError(const std::optional<PharmacyError>& error);
  void setError(const std::optional<PharmacyError>& error) {
    error_ = error;
    showError(error);
  }

  template <class F>
  void run(F call) {
    setSaving(true);
    QPointer<PharmacyDialog> self(this);
    QTimer::singleShot(0, &model_, [self, call = std::move(call)]() mutable {
      if (!self) return;
      std::optional<std::string> failure;
      auto out = guardedNow(self.data(), [&] { return runPharmacy(call); },
                            [&](const QString& text) { failure = text.toStdString(); });
      self->ended(out ? out->error : std::optional(PharmacyError{failure.value_or(kUnexpected), {}}));
    });
  }
  // The same for a call that awaits a PIN on the engine loop.
  void runTask(std::function<Task<EventEnvelope>()> start);

  static constexpr const char* kUnexpected = "An unexpected error stopped the operation.";
  EnginePharmacyModel& model_;

 private:
  void ended(const std::optional<PharmacyError>& error);
  std::optional<PharmacyError> error_;
  bool succeeded_ = false;
};

class PriceDialog : public PharmacyDialog {
  Q_OBJECT
 public:
  PriceDialog(EnginePharmacyModel& model, PrescriptionItem item, QWidget* parent = nullptr);
  const std::optional<CatalogDrug>& drug() const { return drug_; }
  const std::optional<std::int64_t>& unitPrice() const { return unitPrice_; }
  DrugPicker* picker() const { return picker_; }

 private:
  void save() override;
  void choose(const std::optional<CatalogDrug>& drug);
  void loadPrice();
  void redraw();

  PrescriptionItem item_;
  std::optional<CatalogDrug> drug_;
  std::optional<std::int64_t> unitPrice_;
  DrugPicker* picker_;
  QLineEdit* quantity_;
  QLabel* quantityLabel_;
  QLabel* noPrice_;
  QLabel* perUnit_;
  QLabel* total_;
  QWidget* substitute_;
  QLineEdit* reason_;
};

class DispenseDialog : public PharmacyDialog {
  Q_OBJECT
 public:
  DispenseDialog(EnginePharmacyModel& model, PrescriptionItem item, std::vector<Store> stores,
                 std::vector<StaffUser> witnesses, const EffectivePermissions& permissions,
                 QWidget* parent = nullptr);
  const std::optional<std::string>& storeId() const { return storeId_; }
  const StockPlan& plan() const { return plan_; }
  const std::vector<BatchLevel>& levels() const { return levels_; }
  bool manual() const { return manual_; }
  // The batches chosen by hand; none first expiry first.
  std::optional<std::vector<BatchPick>> chosen() const;
  QLineEdit* take(const std::string& batchId) const;
  int loads() const { return loads_; }

 private:
  void save() override;
  void showError(const std::optional<PharmacyError>& error) override;
  void load();
  void flip();
  void drawBatches();

  PrescriptionItem item_;
  std::vector<Store> stores_;
  std::vector<StaffUser> witnesses_;
  bool overrideAllowed_;
  bool controlled_;
  std::optional<std::string> storeId_;
  std::optional<std::string> witness_;
  StockPlan plan_;
  std::vector<BatchLevel> levels_;
  bool manual_ = false;
  // Kept, with what was typed, until the dialog closes; in the order made.
  std::vector<std::pair<std::string, QLineEdit*>> takes_;
  int loads_ = 0;
  QLineEdit* quantity_;
  QLabel* available_;
  QPushButton* mode_;
  QVBoxLayout* batches_;
  QWidget* fefoField_;
  QLineEdit* fefoReason_;
  QLineEdit* paymentReason_ = nullptr;
  QLineEdit* pin_ = nullptr;
  QLineEdit* notes_;
};

class ReturnDialog : public PharmacyDialog {
  Q_OBJECT
 public:
  ReturnDialog(EnginePharmacyModel& model, Dispense dispense, const std::string& drugLabel,
               QWidget* parent = nullptr);

 private:
  void save() override;
  Dispense dispense_;
  QLineEdit* quantity_;
  QLineEdit* reason_;
};

using PharmacyAnswer = std::function<void(bool)>;

// Each opens its dialog over the context and answers once it closes; none,
// answering false at once, when the context went while its lists were read.
PriceDialog* showPriceDialog(QWidget* context, const PrescriptionItem& item, EnginePharmacyModel& model,
                             PharmacyAnswer answer);
DispenseDialog* showDispenseDialog(QWidget* context, const PrescriptionItem& item, EnginePharmacyModel& model,
                                   const EffectivePermissions& permissions, PharmacyAnswer answer);
ReturnDialog* showReturnDialog(QWidget* context, const Dispense& dispense, const std::string& drugLabel,
                               EnginePharmacyModel& model, PharmacyAnswer answer);

// Opens a pharmacy dialog and answers whether it did its action.
template <class D>
D* openPharmacy(D* dialog, PharmacyAnswer answer) {
  return openAnswering(dialog, std::move(answer), [](const D& d, bool accepted) { return accepted && d.succeeded(); });
}

}  // namespace morvanta::pharmacy
