#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "navigation/shell_modules.h"
#include "features/shell/shell_frame.h"
#include "radiology/radiology_service.h"
#include "widgets/department_worklist.h"

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline radiology {

class EngineRadiologyModel;

// Radiology's worklist: the imaging requests of this device by where they
// stand, with their counts and on each row what its status and the staff
// member's permissions allow. It changes nothing itself: every change goes
// through a dialog.
class RadiologyScreen : public DepartmentWorklist, public ShellPage {
  Q_OBJECT
 public:
  using OpenPatient = std::function<void(const std::string& patientId)>;

  RadiologyScreen(EngineShellModel& shell, EngineRadiologyModel& model, OpenPatient openPatient,
                  RadiologyTab initialTab, PrintingModel* printing, QWidget* parent = nullptr);

  // The shell's model changed: the permissions are asked anew.
  void refresh() override { refreshPermissions(); }

  RadiologyTab currentTab() const;
  const std::vector<ImagingRequestItem>& shown() const { return shown_; }
  const std::map<std::string, std::string>& staffNames() const { return staffNames_; }
  const std::vector<ExternalProvider>& providers() const { return providers_; }

  void go(RadiologyTab tab);
  // The released report with the study's earlier reports under it.
  void view(const ImagingRequestItem& item);
  void printReport(const ImagingRequestItem& item);

 private:
  std::function<bool()> read(const std::string& filter) override;
  std::vector<WorklistRow> rows() override;
  QWidget* row(const ImagingRequestItem& item, QWidget* in);
  void act(const RowAction& action, const ImagingRequestItem& item);
  // What a dialog's answer does: on success the message and a reload.
  std::function<void(bool)> answered(const QString& message);

  EngineRadiologyModel& model_;
  OpenPatient openPatient_;
  PrintingModel* printing_;
  std::vector<ImagingRequestItem> shown_;
  DrawnItems<ImagingRequestItem> drawn_;
  std::map<std::string, std::string> staffNames_;
  std::vector<ExternalProvider> providers_;
};

}  // namespace morvanta::radiology
