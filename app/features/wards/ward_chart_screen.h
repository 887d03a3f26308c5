#pragma once

// One admission's page for the nurse and the doctor: the stay's facts and
// actions, then the drug chart with its due doses, the nursing notes and the
// last day's fluid balance. Every change goes through a ward dialog; the page
// reloads after each that did its action and whenever the wards model
// notifies, and has no timer of its own.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/shell/shell_frame.h"
#include "features/wards/ward_rules.h"
#include "wards/ward_service.h"

class QVBoxLayout;

namespace morvanta::inline consulting {
class EngineConsultingModel;
}  // namespace morvanta::consulting

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline wards {

class EngineWardsModel;

class WardChartScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  WardChartScreen(EngineShellModel& shell, EngineWardsModel& model, std::string admissionId,
                  std::function<void(const std::string&)> openPatient, PrintingModel* printing,
                  WardChartTab tab = WardChartTab::drugs, std::function<void()> back = {},
                  EngineConsultingModel* consulting = nullptr,
                  std::function<void(const std::string& visitId)> openVisit = {}, QWidget* parent = nullptr);

  void refresh() override { redraw(); }
  void reload();
  void setTab(WardChartTab tab);

  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  WardChartTab tab() const { return tab_; }
  const std::optional<AdmissionItem>& admission() const { return admission_; }
  const std::vector<ChartLine>& lines() const { return lines_; }
  const std::vector<NursingNote>& notes() const { return notes_; }
  const std::optional<FluidBalance>& fluids() const { return fluids_; }

 private:
  void redraw();
  void after(bool succeeded, const QString& sentence);
  std::function<void(bool)> answered(const QString& sentence);
  bool allows(const char* key) const;
  // The doctor's order on the stay's own visit, which is the visit the chart reads.
  void prescribe();
  QWidget* titleBar();
  QWidget* header();
  QWidget* drugPanel();
  QWidget* notesPanel();
  QWidget* fluidPanel();

  EngineShellModel& shell_;
  EngineWardsModel& model_;
  std::string admissionId_;
  std::function<void(const std::string&)> openPatient_;
  PrintingModel* printing_;
  WardChartTab tab_;
  std::function<void()> back_;
  EngineConsultingModel* consulting_;
  // The consultation of the stay's visit, where the doctor's round is written.
  std::function<void(const std::string&)> openVisit_;
  std::optional<AdmissionItem> admission_;
  std::vector<ChartLine> lines_;
  std::vector<NursingNote> notes_;
  std::vector<BedMove> moves_;
  std::optional<FluidBalance> fluids_;
  std::map<std::string, std::string> staff_;
  bool loading_ = true;
  int reloads_ = 0;
  unsigned generation_ = 0;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

// The cashier's page for ward money: a ward deposit before admission, and
// every patient the ward has discharged and the cashier not yet cleared, with
// what each owes now and "Clear to leave".
class AdmissionsCashierScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  // With a printing model, a deposit taken offers its receipt to print.
  AdmissionsCashierScreen(EngineShellModel& shell, EngineWardsModel& model,
                          std::function<void(const std::string&)> openPatient, std::function<void()> back = {},
                          PrintingModel* printing = nullptr, QWidget* parent = nullptr);

  void refresh() override { redraw(); }
  void reload();
  // Charges the nights still due, reads the balance and asks the clear dialog.
  void clear(const AdmissionItem& item);

  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  const std::vector<AdmissionItem>& waiting() const { return waiting_; }
  const std::map<std::string, std::int64_t>& owed() const { return owed_; }

 private:
  void redraw();
  bool allows(const char* key) const;
  QWidget* table();

  EngineShellModel& shell_;
  EngineWardsModel& model_;
  std::function<void(const std::string&)> openPatient_;
  std::function<void()> back_;
  PrintingModel* printing_;
  std::vector<AdmissionItem> waiting_;
  std::map<std::string, std::int64_t> owed_;
  bool loading_ = true;
  int reloads_ = 0;
  unsigned generation_ = 0;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::wards
