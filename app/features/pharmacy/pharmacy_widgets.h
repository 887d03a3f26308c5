#pragma once

// The pharmacy's own small parts: a batch's expiry as a coloured pill, the
// labelled store choice, and the formulary field that picks a drug.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "pharmacy/pharmacy_rows.h"
#include "widgets/components.h"

class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTimer;

namespace morvanta::inline pharmacy {

class EnginePharmacyModel;

// The expiry with its days: red, amber or slate by how near it is.
class ExpiryPill : public Pill {
  Q_OBJECT
 public:
  ExpiryPill(const std::string& expiresOn, std::optional<std::int64_t> days, QWidget* parent = nullptr);
};

// The days to a batch's expiry from the facility's day, or none when its
// expiry is not a date (a foreign row), which the pill shows as it stands.
std::optional<std::int64_t> daysToExpiryOf(EnginePharmacyModel& model, const StockBatch& batch);

// A labelled drop-down of stores; a chosen id that none of them carries
// shows no choice.
class StoreDropdown : public QWidget {
  Q_OBJECT
 public:
  StoreDropdown(const std::vector<Store>& stores, const std::optional<std::string>& chosen,
                std::function<void(const std::string&)> onChange, const QString& label, const QString& key,
                QWidget* parent = nullptr);
  QComboBox* combo() const { return combo_; }

 private:
  QComboBox* combo_;
};

// The formulary field: every active drug for an empty text, else the
// search's matches, each on two lines. Typing away from the chosen drug's
// label leaves no drug chosen.
class DrugPicker : public QWidget {
  Q_OBJECT
 public:
  using OnPicked = std::function<void(const std::optional<CatalogDrug>&)>;
  static constexpr int kDelayMs = 250;
  static constexpr int kListWidth = 460;
  static constexpr int kListHeight = 280;

  DrugPicker(EnginePharmacyModel& model, const std::optional<CatalogDrug>& current, OnPicked onPicked,
             const QString& key, const QString& label = "Drug", QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  const std::optional<CatalogDrug>& drug() const { return drug_; }
  const std::vector<CatalogDrug>& options() const { return options_; }
  // Reads the options for the text now and opens the list.
  void search();
  // As a click on the option at that row.
  void pick(int row);
  QWidget* list() const;

 private:
  EnginePharmacyModel& model_;
  OnPicked onPicked_;
  std::optional<CatalogDrug> drug_;
  std::vector<CatalogDrug> options_;
  QLineEdit* edit_;
  QCompleter* completer_;
  QStandardItemModel* items_;
  QTimer* pending_;
};

}  // namespace morvanta::pharmacy
