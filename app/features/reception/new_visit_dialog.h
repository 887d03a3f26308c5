#pragma once

#include <functional>
#include <optional>
#include <string>

#include "visits/visit_service.h"
#include "wards/ward_service.h"
#include "widgets/kit.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace morvanta::inline reception {

class EngineReceptionModel;

// Opens a visit for one patient: the visit type, the department the patient
// joins the queue of, and the queue priority. It prints nothing; the caller
// shows the ticket.
class NewVisitDialog : public PopupDialog {
  Q_OBJECT
 public:
  NewVisitDialog(EngineReceptionModel& model, std::string patientId, const QString& patientName,
                 QWidget* parent = nullptr);

  const std::optional<OpenedVisit>& opened() const { return opened_; }
  const std::string& priority() const { return priority_; }

 private:
  void showPriority();
  void openVisit();

  EngineReceptionModel& model_;
  std::string patientId_;
  std::string type_ = "outpatient";
  std::optional<std::string> department_;
  std::string priority_ = "standard";
  std::optional<OpenedVisit> opened_;

  QComboBox* typeBox_;
  QComboBox* departmentBox_ = nullptr;
  QComboBox* priorityBox_;
  QLabel* error_;
  QPushButton* back_;
  QPushButton* open_;
};

// What the clerk reads before opening a visit for a patient on a ward.
std::string onTheWardWarning(const std::string& patientName, const AdmissionItem& stay);

// Answers the opened visit, or none when the dialog was left.
NewVisitDialog* showNewVisitDialog(QWidget* context, EngineReceptionModel& model, const std::string& patientId,
                                   const QString& patientName,
                                   std::function<void(const std::optional<OpenedVisit>&)> done);

}  // namespace morvanta::reception
