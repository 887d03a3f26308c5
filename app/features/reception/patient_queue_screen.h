#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/reception/reception_ports.h"
#include "visits/visit_service.h"

class QTimer;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline reception {

class EngineReceptionModel;
class QueueTable;

// Today's queue across every department or for one, kept current: it
// reloads at every notification of the host, every 60 seconds, after each
// row action and when the department changes. The progress indicator shows
// only until the first load.
class PatientQueueScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kReloadMs = 60000;

  PatientQueueScreen(EngineShellModel& shell, EngineReceptionModel& model,
                     std::function<void(const std::string&)> openPatient, QueuePrinting* printing,
                     UnpaidVisits unpaid, QWidget* parent = nullptr);

  void reload();
  void setDepartment(const std::optional<std::string>& department);

  int reloads() const { return reloads_; }
  bool loading() const { return loading_; }
  const std::vector<QueueRow>& rows() const { return rows_; }
  const std::optional<std::string>& department() const { return department_; }
  QueueTable* table() const { return table_; }
  QTimer* timer() const { return timer_; }

 private:
  void redraw();

  EngineShellModel& shell_;
  EngineReceptionModel& model_;
  std::function<void(const std::string&)> openPatient_;
  QueuePrinting* printing_;
  UnpaidVisits unpaid_;
  std::vector<QueueRow> rows_;
  std::optional<std::string> department_;
  bool loading_ = true;
  int reloads_ = 0;
  QTimer* timer_;
  QVBoxLayout* column_;
  QWidget* header_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* spinner_ = nullptr;
  QueueTable* table_ = nullptr;
};

}  // namespace morvanta::reception
