#pragma once

// The immunisation screen's two stock dialogs: vaccines issued from a store
// to today's session, and the unopened doses of a session taken back into
// its store. Each closes with true only once the engine has recorded; its
// refusal stays in the dialog as a sentence. The confirm is disabled from
// the press until the answer, so one press records once.
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/immunisation/immunisation_dialogs.h"

class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace morvanta::inline immunisation {

// The lines for the typed counts in the batches' order: only whole numbers
// of at least `least`.
std::vector<VaccineRequestLine> countedLines(const std::vector<std::string>& batchIds,
                                             const std::map<std::string, QString>& typed, std::int64_t least);

class IssueVaccinesDialog : public ImmunisationDialog {
  Q_OBJECT
 public:
  static constexpr const char* kNoCount = "Enter the doses of each vaccine to issue.";

  IssueVaccinesDialog(EngineImmunisationModel& model, QWidget* parent = nullptr);

  const std::vector<Store>& stores() const { return stores_; }
  const std::optional<std::string>& chosenStore() const { return chosen_; }
  const std::vector<BatchLevel>& vaccines() const { return vaccines_; }
  // Asks for the store's vaccines; the store is shown once they are here.
  void pick(const std::string& storeId);

 private:
  void loaded(std::vector<Store> stores, std::map<std::string, std::string> names);
  void picked(const std::string& storeId, std::vector<BatchLevel> vaccines);
  void drawBatches();
  void save() override;

  std::vector<Store> stores_;
  std::map<std::string, std::string> names_;
  std::optional<std::string> chosen_;
  std::vector<BatchLevel> vaccines_;
  // Every count typed, by batch, whichever store it was typed in.
  std::map<std::string, QString> counts_;
  QComboBox* storeBox_;
  QVBoxLayout* batchArea_;
};

class TakeBackDialog : public ImmunisationDialog {
  Q_OBJECT
 public:
  TakeBackDialog(const std::map<std::string, std::string>& drugNames, EngineImmunisationModel& model,
                 VaccineSession session, QWidget* parent = nullptr);

 private:
  void save() override;

  VaccineSession session_;
  std::map<std::string, QLineEdit*> back_;
  QLineEdit* note_;
};

// Each answers true once the dialog has closed after recording.
IssueVaccinesDialog* showIssueVaccinesDialog(QWidget* context, EngineImmunisationModel& model,
                                             std::function<void(bool)> answer);
TakeBackDialog* showTakeBackDialog(QWidget* context, const std::map<std::string, std::string>& drugNames,
                                   EngineImmunisationModel& model, const VaccineSession& session,
                                   std::function<void(bool)> answer);

// A batch's vaccine: its generic name, or "Vaccine" when the drug is not
// among the active ones.
std::string vaccineName(const std::map<std::string, std::string>& drugNames, const std::string& drugId);

}  // namespace morvanta::immunisation
