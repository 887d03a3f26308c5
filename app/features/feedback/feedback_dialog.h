#pragma once

// The dialog in which a member of staff makes a complaint or a suggestion in
// their own name, writes one down for a patient or visitor, or, at the
// kiosk, sends one anonymously and is handed a receipt code.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/feedback/feedback_error.h"
#include "features/feedback/feedback_rules.h"
#include "registry/patient_summary.h"
#include "widgets/refusal_form_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace morvanta::inline ui {
class GrowingTextEdit;
class PatientPicker;
class SegmentedControl;
}  // namespace morvanta::ui

namespace morvanta::inline feedback {

class EngineFeedbackModel;

class FeedbackDialog : public RefusalFormDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;

  FeedbackDialog(FeedbackMode mode, EngineFeedbackModel& model, OnReceipt onReceipt = {}, QWidget* parent = nullptr);

  FeedbackMode mode() const { return mode_; }
  const std::optional<PatientSummary>& patient() const { return patient_; }
  PatientPicker* picker() const { return picker_; }

 private:
  void save() override;
  void showPatient();

  FeedbackMode mode_;
  EngineFeedbackModel& model_;
  std::string kind_ = "complaint";
  std::string category_;
  std::vector<FeedbackChoice> categories_;
  std::optional<PatientSummary> patient_;

  SegmentedControl* kindBox_;
  QComboBox* categoryBox_;
  PatientPicker* picker_ = nullptr;
  QWidget* pickerField_ = nullptr;
  QWidget* pickedRow_ = nullptr;
  QLabel* pickedLine_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* contact_ = nullptr;
  GrowingTextEdit* text_;
};

// Answers true once something was sent, false when left without sending.
FeedbackDialog* showFeedbackDialog(QWidget* parent, FeedbackMode mode, EngineFeedbackModel& model,
                                   FeedbackDialog::OnReceipt onReceipt, std::function<void(bool)> answer);

}  // namespace morvanta::feedback
