#pragma once

// The Pharmacy module: the prescriptions to hand over, the stock of every
// store, what has expired, is about to or has fallen to its reorder level,
// the stock counts, and the dispensing history with the store documents.
// It reloads once a turn for the notices of the host, every 60 seconds and after each
// dialog that did its action; a count opens as a full page over it.

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/pharmacy/engine_pharmacy_model.h"

class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {
class PopupDialog;
}  // namespace morvanta::ui

namespace morvanta::inline pharmacy {

class CountPage;
class PharmacyTable;
struct PharmacyColumn;

enum class PharmacyTab { dispense, stock, alerts, counts, history };

class PharmacyScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kReloadMs = 60000;
  static constexpr int kWideFrom = 900;
  static constexpr std::size_t kHistoryShown = 200;

  PharmacyScreen(EngineShellModel& shell, EnginePharmacyModel& model,
                 std::function<void(const std::string&)> openPatient, PharmacyTab tab = PharmacyTab::dispense,
                 QWidget* parent = nullptr);

  void reload();
  void setTab(PharmacyTab tab);
  void setFilter(const std::string& filter);
  void setStore(const std::optional<std::string>& storeId);
  // The batches of a drug in every store, with their write-offs.
  PopupDialog* showBatches(const CatalogDrug& drug);
  void startCount();
  void openCount(const StockCount& count);

  PharmacyTab tab() const { return tab_; }
  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  int nameLookups() const { return nameLookups_; }
  const std::vector<PrescriptionItem>& queue() const { return queue_; }
  const std::vector<StockLevel>& levels() const { return levels_; }
  const std::vector<StockCount>& counts() const { return counts_; }
  const std::vector<Dispense>& history() const { return history_; }
  const std::vector<StockDocument>& documents() const { return documents_; }
  QTimer* timer() const { return timer_; }
  CountPage* countPage() const { return countPage_; }
  PharmacyTable* queueTable() const { return queueTable_; }
  PharmacyTable* stockTable() const { return stockTable_; }
  // The alerts tab's tables: "pharmacy.expired", "pharmacy.expiring", "pharmacy.low".
  PharmacyTable* alertTable(const std::string& key) const {
    const auto found = alertTables_.find(key);
    return found == alertTables_.end() ? nullptr : found->second;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool allows(const char* key) const;
  // A reload over the next turns of the loop, however many ask before it.
  void reloadSoon();
  void redraw();
  // After a dialog: its sentence when it did its action, then a reload.
  std::function<void(bool)> afterDialog(const QString& done);
  QWidget* header();
  QWidget* figures();
  QWidget* tabs();
  // The tabs the member may choose, in order, and `tab` when among them,
  // else the first of them.
  std::vector<std::pair<PharmacyTab, QString>> offeredTabs() const;
  PharmacyTab offeredOr(PharmacyTab tab) const;
  QWidget* dispenseTab();
  QWidget* stockTab();
  QWidget* alertsTab();
  // The alerts tab's table of that key, made at its first showing.
  PharmacyTable* alertTable(const std::string& key, std::vector<PharmacyColumn> columns);
  QWidget* countsTab();
  QWidget* historyTab();
  QWidget* batchTable(const std::vector<BatchLevel>& levels, bool writeOff);
  QWidget* patientLink(const std::string& patientId, const std::string& name, const QString& key);
  std::string drugLabelOf(const std::string& drugId, const std::string& missing) const;
  void writeOff(const BatchLevel& level, const std::string& title);

  EngineShellModel& shell_;
  EnginePharmacyModel& model_;
  std::function<void(const std::string&)> openPatient_;
  PharmacyTab tab_;
  std::string filter_ = "open";
  std::optional<std::string> store_;
  std::vector<PrescriptionItem> queue_;
  std::vector<StockLevel> levels_;
  std::vector<Store> stores_;
  std::vector<StockCount> counts_;
  std::vector<Dispense> history_;
  std::vector<StockDocument> documents_;
  std::map<std::string, CatalogDrug> drugs_;
  std::map<std::string, std::string> staffNames_;
  PharmacyAlerts alerts_;
  // Kept while the screen is shown: a name once read is not read again.
  std::map<std::string, std::string> patientNames_;
  bool loading_ = true;
  bool refused_ = false;
  int reloads_ = 0;
  int nameLookups_ = 0;
  int width_ = 0;
  QTimer* timer_;
  QStackedWidget* stack_ = nullptr;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  CountPage* countPage_ = nullptr;
  QWidget* shelf_ = nullptr;
  PharmacyTable* queueTable_ = nullptr;
  PharmacyTable* stockTable_ = nullptr;
  std::map<std::string, PharmacyTable*> alertTables_;
  bool reloadPending_ = false;
  std::optional<PharmacyAlerts> freshAlerts_;
};

}  // namespace morvanta::pharmacy
