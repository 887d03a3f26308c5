#pragma once

// The dialog in which an incident is reported, in the staff member's name or
// anonymously from the kiosk with a receipt code.
#include <functional>
#include <optional>
#include <string>

#include "features/incidents/engine_incidents_model.h"
#include "widgets/refusal_form_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace morvanta::inline ui {
class GrowingTextEdit;
}  // namespace morvanta::ui

namespace morvanta::inline incidents {

class ReportIncidentDialog : public RefusalFormDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;

  ReportIncidentDialog(EngineIncidentsModel& model, bool anonymous, OnReceipt onReceipt = {},
                       QWidget* parent = nullptr);

  const std::string& kind() const { return kind_; }
  const std::string& severity() const { return severity_; }
  void chooseKind(int index);
  void chooseSeverity(int index);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void save() override;
  void showHint();
  void typedNow();

  EngineIncidentsModel& model_;
  bool anonymous_;
  std::string kind_ = "clinical";
  std::string severity_ = "moderate";

  QLabel* clinicalHint_ = nullptr;
  QComboBox* kindBox_;
  QComboBox* severityBox_;
  QLineEdit* where_;
  QLineEdit* minutes_;
  QLineEdit* minutesFrom_;
  bool shown_ = false;
  GrowingTextEdit* what_;
  GrowingTextEdit* done_;
};

// Answers true once a report was made, false when left without one.
ReportIncidentDialog* showReportIncidentDialog(QWidget* context, EngineIncidentsModel& model, bool anonymous,
                                               ReportIncidentDialog::OnReceipt onReceipt,
                                               std::function<void(bool)> answer);

}  // namespace morvanta::incidents
