#pragma once

// The profile's own dialogs: correcting the patient's details, choosing the
// record to merge this one into, and confirming a card replacement. None of
// them writes: each answers what was chosen, and the profile acts on it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "features/patients/profile_rules.h"
#include "registry/patient_registry.h"
#include "widgets/form_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace morvanta::inline patients {

class EnginePatientsModel;

struct EditResult {
  Json changes;
  std::optional<std::string> reason;
};

// Every field of the record it corrects, from the stored values; it checks
// nothing, the registry does.
class EditDialog : public FormDialog {
  Q_OBJECT
 public:
  explicit EditDialog(const PatientRecord& record, QWidget* parent = nullptr);
  const std::optional<EditResult>& result() const { return result_; }

 private:
  void save() override;
  QLineEdit* line(const std::string& key, const QString& objectName);
  QComboBox* choice(const QString& key, const std::vector<std::pair<QString, QString>>& items, const QString& current);

  EditValues values_;
  std::map<std::string, QLineEdit*> lines_;
  QPlainTextEdit* address_;
  QLineEdit* reason_;
  std::optional<EditResult> result_;
};

EditDialog* showEditDialog(QWidget* context, const PatientRecord& record,
                           std::function<void(const std::optional<EditResult>&)> answer);

struct MergeResult {
  PatientSummary survivor;
  std::string reason;
};

// The surviving record, found among the possible duplicates or by a search
// at every keystroke, and the reason.
class MergeDialog : public FormDialog {
  Q_OBJECT
 public:
  MergeDialog(EnginePatientsModel& patients, const PatientRecord& record, QWidget* parent = nullptr);
  const std::optional<MergeResult>& result() const { return result_; }
  const std::vector<PatientSummary>& candidates() const { return candidates_; }
  const std::optional<PatientSummary>& chosen() const { return chosen_; }

  void suggest();
  void search(const std::string& text);

 private:
  void save() override;
  bool mayConfirm() const override { return chosen_.has_value(); }
  void setCandidates(std::vector<PatientSummary> list, unsigned asked);
  void showCandidates();

  EnginePatientsModel& patients_;
  PatientRecord record_;
  std::vector<PatientSummary> candidates_;
  std::optional<PatientSummary> chosen_;
  unsigned asked_ = 0;
  std::optional<MergeResult> result_;

  QVBoxLayout* list_;
  QLabel* confirmation_;
  QWidget* divider_;
  QLineEdit* reason_;
};

MergeDialog* showMergeDialog(QWidget* context, EnginePatientsModel& patients, const PatientRecord& record,
                             std::function<void(const std::optional<MergeResult>&)> answer);

// "Back" answers false, "Replace the card" true; a dismissal answers nothing.
void confirmCardReplacement(QWidget* context, const std::string& fullName, std::function<void(bool)> answer);

}  // namespace morvanta::patients
