#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "navigation/shell_modules.h"
#include "features/shell/shell_frame.h"
#include "lab/lab_service.h"
#include "widgets/department_worklist.h"

class QLabel;
class QLineEdit;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline lab {

class EngineLabModel;

// The laboratory's worklist: the requests of this device by where they
// stand, with their counts, the search by a scanned accession number and on
// each row what its status and the staff member's permissions allow. It
// changes nothing itself: every change goes through a dialog or the start of
// work.
class LabScreen : public DepartmentWorklist, public ShellPage {
  Q_OBJECT
 public:
  using OpenPatient = std::function<void(const std::string& patientId)>;

  LabScreen(EngineShellModel& shell, EngineLabModel& model, OpenPatient openPatient, LabTab initialTab,
            PrintingModel* printing, QWidget* parent = nullptr);

  // The shell's model changed: the permissions are asked anew.
  void refresh() override { refreshPermissions(); }

  LabTab currentTab() const;
  const std::vector<LabRequestItem>& shown() const { return shown_; }
  const std::vector<LabRequestItem>& toCollect() const { return toCollect_; }
  const std::map<std::string, std::string>& staffNames() const { return staffNames_; }
  const std::vector<ExternalProvider>& providers() const { return providers_; }
  const std::optional<std::string>& scanError() const { return scanError_; }
  QLineEdit* scanField() const { return scan_; }

  void go(LabTab tab);
  // The accession search of the scan field's text.
  void find();
  void collect(const LabRequestItem& item);
  void startWork(const LabRequestItem& item);
  void view(const LabRequestItem& item);
  void printReport(const LabRequestItem& item);

 private:
  std::function<bool()> read(const std::string& filter) override;
  std::vector<WorklistRow> rows() override;
  QWidget* row(const LabRequestItem& item, QWidget* in);
  void act(const RowAction& action, const LabRequestItem& item);
  // What a dialog's answer does: on success the message and a reload.
  std::function<void(bool)> answered(const QString& message);
  void showScanError();

  EngineLabModel& model_;
  OpenPatient openPatient_;
  PrintingModel* printing_;
  std::vector<LabRequestItem> shown_;
  DrawnItems<LabRequestItem> drawn_;
  std::vector<LabRequestItem> toCollect_;
  std::map<std::string, std::string> staffNames_;
  std::vector<ExternalProvider> providers_;
  std::optional<std::string> scanError_;
  QLineEdit* scan_ = nullptr;
  QLabel* scanMessage_ = nullptr;
};

}  // namespace morvanta::lab
