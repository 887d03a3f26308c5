/*
 * Declares a table model over patient summaries and the list screen that is built around it. The
 * screen holds the model and gives its rows back through rows(), and keeps the chosen status, the
 * count and the loading state beside it. Two free functions turn a count and a set of rows into
 * the texts of the subtitle and the export. Opening and registering a patient are left to the
 * callbacks passed to the constructor.
 */
#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "features/shell/shell_frame.h"
#include "registry/patient_summary.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace morvanta::inline shell {
// The inline namespace has to match the one the class is defined in, or this would declare a
// second, unrelated type.
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline patients {

class EnginePatientsModel;

// The lines of the patient list, one column per field shown.
class PatientTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // kColumns stands last so that it equals the number of real columns, 7, and sizes kWidths. A new
  // column goes before it and needs a width at the same position. The 0 in kWidths belongs to
  // name; the other six widths add up to 630.
  enum Column { hospitalNumber, name, ageSex, phone, lastVisit, registered, status, kColumns };
  static constexpr int kWidths[kColumns] = {130, 0, 70, 130, 110, 110, 80};

  using QAbstractTableModel::QAbstractTableModel;
  // lastVisits: each patient's latest visit opening time, by patient id.
  void setRows(std::vector<PatientSummary> rows, Instant now, std::map<std::string, std::string> lastVisits = {});
  const std::vector<PatientSummary>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<PatientSummary> rows_;
  std::map<std::string, std::string> lastVisits_;
  Instant now_{};
};

// The subtitle's count: "152 active records.", "1 merged record.", "7 records.".
std::string patientCountText(std::int64_t count, const std::string& status);
// The export's lines, the header first.
std::vector<std::vector<std::string>> patientExportRows(const std::vector<PatientSummary>& rows, Instant now);

// The Patients module: every record this device holds, searched and
// filtered, exported to CSV, each line opening the patient.
class PatientListScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  PatientListScreen(EngineShellModel& shell, EnginePatientsModel& patients, std::function<void(const std::string&)> open,
                    std::function<void()> registerPatient, QWidget* parent = nullptr);

  void refresh() override;
  void reload();
  const std::string& status() const { return status_; }
  std::int64_t count() const { return count_; }
  // The rows live in the table model alone, so this is a reference into it and not a copy.
  const std::vector<PatientSummary>& rows() const { return table_->rows(); }
  int reloads() const { return reloads_; }
  void exportShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr int kNameMinimum = 200;
  void draw();

  // Both models are held by reference and must outlive the screen.
  EngineShellModel& shell_;
  EnginePatientsModel& patients_;
  std::function<void(const std::string&)> open_;
  std::function<void()> register_;
  std::string status_ = "active";
  std::int64_t count_ = 0;
  bool loading_ = true;
  int reloads_ = 0;
  std::optional<std::string> lastExport_;

  QStackedWidget* whole_;
  QWidget* refusal_ = nullptr;
  QVBoxLayout* header_;
  QLineEdit* search_;
  QComboBox* filter_;
  QStackedWidget* body_;
  QTableView* view_;
  PatientTableModel* table_;
  QLabel* empty_;
  QWidget* emptyRegister_;
  QLabel* lastExportLine_;
};

}  // namespace morvanta::patients
