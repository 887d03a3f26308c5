#pragma once

// The stores on screen: receiving a supplier's delivery, moving a drug's
// stock between stores, and writing off stock of one batch.

#include <optional>
#include <string>
#include <vector>

#include "features/pharmacy/pharmacy_dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace morvanta::inline billing {
class AuthoriserField;
}  // namespace morvanta::billing

namespace morvanta::inline ui {
class NairaField;
class SegmentedControl;
}  // namespace morvanta::ui

namespace morvanta::inline pharmacy {

class DrugPicker;

// One line of a delivery: a batch as printed on the pack.
struct Line {
  QWidget* row = nullptr;
  DrugPicker* drug = nullptr;
  QLineEdit* batch = nullptr;
  QLineEdit* expires = nullptr;
  QLabel* quantityLabel = nullptr;
  QLineEdit* quantity = nullptr;
  NairaField* cost = nullptr;
  QPushButton* remove = nullptr;
};

class ReceiveDialog : public PharmacyDialog {
  Q_OBJECT
 public:
  ReceiveDialog(EnginePharmacyModel& model, std::vector<Store> stores, std::vector<Supplier> suppliers,
                QWidget* parent = nullptr);
  const std::vector<Line>& lines() const { return lines_; }
  void addLine();
  void removeLine(QWidget* row);
  // The delivery's value in kobo; none when it would not fit.
  std::optional<std::int64_t> value() const;
  // The lines as they would be sent.
  std::vector<ReceiptLine> receiptLines() const;

 private:
  void save() override;
  void showError(const std::optional<PharmacyError>& error) override;
  void renumber();
  void showValue();

  std::vector<Store> stores_;
  std::optional<std::string> storeId_;
  std::optional<std::string> supplierId_;
  QLineEdit* invoice_;
  QLineEdit* notes_;
  QVBoxLayout* linesBox_;
  std::vector<Line> lines_;
  QLabel* value_;
};

class TransferDialog : public PharmacyDialog {
  Q_OBJECT
 public:
  TransferDialog(EnginePharmacyModel& model, std::vector<Store> stores, const std::optional<CatalogDrug>& drug,
                 QWidget* parent = nullptr);
  const std::optional<CatalogDrug>& drug() const { return drug_; }

 private:
  void save() override;
  void showError(const std::optional<PharmacyError>& error) override;

  std::optional<std::string> from_;
  std::optional<std::string> to_;
  std::optional<CatalogDrug> drug_;
  QLineEdit* quantity_;
  QLineEdit* reason_;
};

class WriteOffDialog : public PharmacyDialog {
  Q_OBJECT
 public:
  WriteOffDialog(EnginePharmacyModel& model, BatchLevel level, const std::string& title,
                 std::vector<StaffUser> authorisers, QWidget* parent = nullptr);
  const std::string& kind() const { return kind_; }
  AuthoriserField* authoriser() const { return authoriser_; }

 private:
  void save() override;
  void showError(const std::optional<PharmacyError>& error) override;
  void showWorth();
  bool needsPin() const;

  BatchLevel level_;
  std::string kind_;
  std::optional<std::string> chosen_;
  QLineEdit* quantity_;
  QLineEdit* reason_;
  AuthoriserField* authoriser_;
  QLabel* worth_;
};

// Each reads its lists, then opens its dialog over the context and answers
// once it closes; none, answering false, when the context went meanwhile.
ReceiveDialog* showReceiveDialog(QWidget* context, EnginePharmacyModel& model, PharmacyAnswer answer);
TransferDialog* showTransferDialog(QWidget* context, EnginePharmacyModel& model, PharmacyAnswer answer,
                                   const std::optional<CatalogDrug>& drug = std::nullopt);
WriteOffDialog* showWriteOffDialog(QWidget* context, const BatchLevel& level, const std::string& title,
                                   EnginePharmacyModel& model, PharmacyAnswer answer);

}  // namespace morvanta::pharmacy
