#pragma once

// The dialog in which the signed-in member asks for leave: the kind, the
// first and last days and an optional reason, weighed by the service
// against their annual balance.
#include <functional>
#include <optional>
#include <string>

#include "features/staff/engine_staff_model.h"
#include "widgets/refusal_form_dialog.h"

class QComboBox;
class QLineEdit;

namespace morvanta::inline staff {

class AskLeaveDialog : public RefusalFormDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 460;

  AskLeaveDialog(const std::optional<LeaveBalance>& balance, EngineStaffModel& model, QWidget* parent = nullptr);

  const std::string& kind() const { return kind_; }
  void chooseKind(int index);

 private:
  void save() override;

  EngineStaffModel& model_;
  std::string kind_ = "annual";
  QComboBox* kindBox_;
  QLineEdit* first_;
  QLineEdit* last_;
  QLineEdit* reason_;
};

// Answers true once a request was made, false when left by "Back" or
// dismissed.
AskLeaveDialog* showAskLeaveDialog(QWidget* context, const std::optional<LeaveBalance>& balance,
                                   EngineStaffModel& model, std::function<void(bool)> answer);

}  // namespace morvanta::staff
