#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "visits/triage.h"
#include "visits/vital_signs.h"
#include "widgets/kit.h"

class QLabel;
class QPushButton;
class QFrame;
class QVBoxLayout;

namespace morvanta::inline ui {
class SegmentedControl;
class GrowingTextEdit;
}  // namespace morvanta::ui

namespace morvanta::inline reception {

class EngineReceptionModel;

// The readings of one visit's triage, the category their rules suggest with
// the reasons, the category to record (the suggestion until the user picks
// one) and notes. Nothing typed is range-checked: only the suggestion
// judges the values.
class TriageDialog : public PopupDialog {
  Q_OBJECT
 public:
  TriageDialog(EngineReceptionModel& model, std::string visitId, const QString& patientName,
               std::optional<std::int64_t> ageYears, QWidget* parent = nullptr);

  VitalSigns readings() const;
  TriageCategory toRecord() const;
  const TriageSuggestion& suggestion() const { return suggestion_; }
  bool recorded() const { return recorded_; }

 private:
  void rebuild();
  void save();

  EngineReceptionModel& model_;
  std::string visitId_;
  std::optional<std::int64_t> age_;
  std::map<std::string, QLineEdit*> fields_;
  std::optional<TriageCategory> chosen_;
  TriageSuggestion suggestion_;
  bool recorded_ = false;

  QFrame* box_;
  QLabel* suggested_;
  QVBoxLayout* reasons_;
  SegmentedControl* category_;
  GrowingTextEdit* notes_;
  QLabel* error_;
  QPushButton* back_;
  QPushButton* save_;
};

// Completes with true when a triage was recorded, false however else the
// dialog closed.
TriageDialog* showTriageDialog(QWidget* context, EngineReceptionModel& model, std::optional<std::int64_t> ageYears,
                               const QString& patientName, const std::string& visitId,
                               std::function<void(bool)> done);

}  // namespace morvanta::reception
