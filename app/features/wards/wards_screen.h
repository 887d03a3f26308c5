#pragma once

// The bed board of the Wards & Admissions module: every active ward's beds
// and who is in each, the admission orders waiting for a bed and the
// discharged patients waiting for the cashier. A free bed admits, a patient
// opens their ward chart. It reloads at every notice of the host, every 60
// seconds while shown and on "Refresh".
#include <QFontMetrics>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/shell/shell_frame.h"
#include "wards/ward_service.h"

class QTimer;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline wards {

class EngineWardsModel;

// A patient's name on a bed card: whole on one line when it fits, else
// broken at the last space that fits onto a second, only that one cut.
std::vector<QString> bedNameLines(const QString& name, const QFontMetrics& metrics, int width);

class WardsScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr int kReloadMs = 60000;
  WardsScreen(EngineShellModel& shell, EngineWardsModel& model, std::function<void(const std::string&)> openChart,
              QWidget* parent = nullptr);

  void refresh() override { redraw(); }
  void reload();
  // Opens the admission dialog on a bed of a ward, or for a waiting order.
  void admit(const std::optional<std::string>& wardId, const std::optional<std::string>& bedId,
             const std::optional<WaitingAdmission>& order);

  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  QTimer* timer() const { return timer_; }
  const std::vector<WardBoard>& boards() const { return boards_; }
  const std::vector<WaitingAdmission>& waiting() const { return waiting_; }
  const std::vector<AdmissionItem>& clearance() const { return clearance_; }

 private:
  void redraw();
  void scheduleReload();
  bool allows(const char* key) const;
  QWidget* figures();
  QWidget* waitingPanel();
  QWidget* wardCard(const WardBoard& board, Instant now);
  QWidget* bedTile(const CatalogWard& ward, const BedView& bed, Instant now);
  QWidget* clearancePanel();

  EngineShellModel& shell_;
  EngineWardsModel& model_;
  std::function<void(const std::string&)> openChart_;
  std::vector<WardBoard> boards_;
  std::vector<WaitingAdmission> waiting_;
  std::vector<AdmissionItem> clearance_;
  bool loading_ = true;
  bool pending_ = false;
  int reloads_ = 0;
  unsigned generation_ = 0;
  QTimer* timer_ = nullptr;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::wards
