#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/reception/reception_ports.h"
#include "features/reception/reception_rules.h"
#include "shell/drill_down.h"
#include "visits/visit_service.h"

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline reception {

class EngineReceptionModel;
class QueueTable;

// The front desk's day: four figures that drill into the events behind
// them, today's queue of every department, quick actions, today's
// appointments and registrations. It reloads at every notification of the
// host and has no timer of its own.
class ReceptionDashboardScreen : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void(const std::string&)> openPatient;
    std::function<void()> registerPatient;
    std::function<void()> appointments;
    std::function<void()> payments;
    std::function<void(const DrillDown&)> drill;
    std::function<void()> searchPatient;
    UnpaidVisits unpaid;
    QueuePrinting* printing = nullptr;
  };
  static constexpr int kMargin = 24;
  static constexpr int kGap = 16;
  static constexpr int kHeaderRowFrom = 760;

  ReceptionDashboardScreen(EngineShellModel& shell, EngineReceptionModel& model, Actions actions,
                           QWidget* parent = nullptr);

  void reload();
  // Lays the figures and panels out for the width they have.
  void layoutFor(int width);

  int reloads() const { return reloads_; }
  bool loading() const { return loading_; }
  int kpiColumns() const { return columns_; }
  bool panelsSideBySide() const { return sideBySide_; }
  const std::vector<ReceptionKpi>& kpis() const { return kpis_; }
  QueueTable* table() const { return table_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fill();
  void fillAppointments();
  void fillRegistrations();
  void drillInto(std::size_t kpi);

  EngineShellModel& shell_;
  EngineReceptionModel& model_;
  Actions actions_;
  std::optional<ReceptionDashboard> dashboard_;
  std::vector<ReceptionKpi> kpis_;
  bool loading_ = true;
  int reloads_ = 0;
  unsigned generation_ = 0;
  int columns_ = 0;
  bool sideBySide_ = false;

  QScrollArea* scroll_ = nullptr;
  QBoxLayout* header_ = nullptr;
  QLabel* date_ = nullptr;
  QLabel* clock_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* body_ = nullptr;
  QGridLayout* figureGrid_ = nullptr;
  std::vector<QPushButton*> cards_;
  QBoxLayout* main_ = nullptr;
  QueueTable* table_ = nullptr;
  QVBoxLayout* appointments_ = nullptr;
  QVBoxLayout* registrations_ = nullptr;
};

}  // namespace morvanta::reception
