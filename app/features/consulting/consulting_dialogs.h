#pragma once

// The consulting dialogs: the order dialog, the diagnosis picker, and the
// dialogs that amend a note, attach a document and add vitals, an allergy,
// a medication or a problem. Each saves through the consulting model and
// answers through its callback when it closes: a dismissal (Escape, a click
// outside, the device locking), even while saving, answers false or none.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/engine_loop.h"
#include "features/billing/billing_error.h"
#include "features/consulting/engine_consulting_model.h"
#include "widgets/form_dialog.h"
#include "widgets/kit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace morvanta::inline ui {
class Chip;
class ErrorLine;
}  // namespace morvanta::ui

namespace morvanta::inline consulting {

// Runs a write for a dialog: a refusal becomes the error to show, and so
// does any other failure, as "Something went wrong: " and its cause.
template <class F>
auto attemptClinical(F& call) -> decltype(runClinical(call)) {
  try {
    return runClinical(call);
  } catch (...) {
    decltype(runClinical(call)) out;
    out.error = BillingError{"Something went wrong: " + failureText(std::current_exception()), {}};
    return out;
  }
}

// Searches the ICD-10 codes at every change of its text and shows the chosen
// diagnoses as chips, one of them primary. The owner keeps the chosen list:
// it hears every new list and hands it back with setDiagnoses.
class DiagnosisPicker : public QWidget {
  Q_OBJECT
 public:
  using Changed = std::function<void(const std::vector<Diagnosis>&)>;
  DiagnosisPicker(EngineConsultingModel& model, std::vector<Diagnosis> diagnoses, Changed onChanged,
                  std::optional<QString> error = std::nullopt, QWidget* parent = nullptr);
  void setDiagnoses(std::vector<Diagnosis> diagnoses);
  void setError(const std::optional<QString>& error);
  const std::vector<Icd10Code>& results() const { return results_; }

 private:
  void search(const QString& text);
  void pick(const Icd10Code& code);
  void showResults();
  void showChips();

  EngineConsultingModel& model_;
  std::vector<Diagnosis> chosen_;
  Changed onChanged_;
  std::vector<Icd10Code> results_;
  QLineEdit* search_;
  QLabel* error_;
  QScrollArea* resultsArea_;
  QLabel* noMatch_;  // a search that found nothing says so
  QVBoxLayout* resultsColumn_;
  QWidget* chipsBox_;
  QLayout* chips_;
};

// The consulting dialogs' form, over the consulting model: a refusal's
// sentence on the error line and each field's short message under it. A
// save runs after the click returns, so the dialog can still be dismissed
// while it runs; its answer then changes nothing on screen.
class ClinicalFormDialog : public FormDialog {
  Q_OBJECT
 public:
  const std::optional<BillingError>& error() const { return error_; }

 protected:
  ClinicalFormDialog(EngineConsultingModel& model, const QString& title, const QString& area, int width,
                     QWidget* parent)
      : FormDialog(title, area, width, parent), model_(model) {}
  virtual void showError(const std::optional<BillingError>& error);

  // Sets the saving state and runs the call on the next turn of the loop;
  // the outcome reaches `done` only while the dialog is still open.
  template <class F, class Done>
  void runSave(F call, Done done) {
    setSaving(true);
    QPointer<ClinicalFormDialog> self(this);
    QTimer::singleShot(0, &model_, [self, call = std::move(call), done = std::move(done)]() mutable {
      auto outcome = attemptClinical(call);
      if (!self || !self->isVisible()) return;
      if (outcome.error) {
        self->showError(outcome.error);
        self->setSaving(false);
        return;
      }
      done(std::move(*outcome.value));
    });
  }

  EngineConsultingModel& model_;

 private:
  std::optional<BillingError> error_;
};

// --- Order dialog ---

class OrderDialog : public ClinicalFormDialog {
  Q_OBJECT
 public:
  OrderDialog(EngineConsultingModel& model, std::optional<std::string> causation, std::string kind,
              std::string visitId, QWidget* parent = nullptr);
  const std::optional<RaisedOrder>& raised() const { return raised_; }
  bool allergyCheck() const { return allergyCheck_; }
  const std::optional<CatalogDrug>& chosenDrug() const { return chosenDrug_; }
  const std::vector<CatalogService>& offered() const { return services_; }

 private:
  void save() override;
  void showError(const std::optional<BillingError>& error) override;
  QWidget* textField(const QString& label, const std::string& key, const QString& hint, int lines);
  QString textOf(const std::string& key) const;
  void setText(const std::string& key, const QString& text);
  QWidget* drugField();
  QWidget* serviceField();
  QWidget* wardField();
  void drugTyped(const QString& text);
  void chooseDrug(const CatalogDrug& drug);
  void showDrugOptions(const std::vector<CatalogDrug>& drugs);
  void showAllergyCheck();

  std::optional<std::string> causation_;
  std::string kind_;
  std::string visitId_;
  std::map<std::string, QWidget*> texts_;
  std::vector<CatalogService> services_;
  std::optional<CatalogDrug> chosenDrug_;
  bool allergyCheck_ = false;
  bool choosing_ = false;
  std::optional<RaisedOrder> raised_;
  QComboBox* service_ = nullptr;
  QCheckBox* urgent_ = nullptr;
  QWidget* drugOptions_ = nullptr;
  QLabel* drugNote_ = nullptr;
  QWidget* allergyPanel_ = nullptr;
  QLabel* allergySentence_ = nullptr;
  QLineEdit* override_ = nullptr;
};

using OrderAnswer = std::function<void(const std::optional<RaisedOrder>&)>;
// The raised order, or none when the dialog was cancelled or dismissed.
OrderDialog* showOrderDialog(QWidget* context, EngineConsultingModel& model, const std::optional<std::string>& causation,
                             const std::string& kind, const std::string& visitId, OrderAnswer answer);

// --- Amendment and attachment ---

class AmendNoteDialog : public ClinicalFormDialog {
  Q_OBJECT
 public:
  AmendNoteDialog(EngineConsultingModel& model, NoteWithHistory note, QWidget* parent = nullptr);
  bool saved() const { return saved_; }
  const std::vector<Diagnosis>& diagnoses() const { return diagnoses_; }

 private:
  void save() override;
  void showError(const std::optional<BillingError>& error) override;
  NoteWithHistory note_;
  std::vector<Diagnosis> diagnoses_;
  std::map<std::string, QWidget*> sections_;
  DiagnosisPicker* picker_;
  QLineEdit* reason_;
  bool saved_ = false;
};

class AttachDocumentDialog : public ClinicalFormDialog {
  Q_OBJECT
 public:
  AttachDocumentDialog(EngineConsultingModel& model, std::string patientId, QWidget* parent = nullptr);
  bool saved() const { return saved_; }
  const std::optional<PickedFile>& picked() const { return picked_; }

 private:
  void save() override;
  void pick();
  std::string patientId_;
  std::optional<PickedFile> picked_;
  QComboBox* kind_;
  QLineEdit* title_;
  QLabel* file_;
  QPushButton* pick_;
  bool saved_ = false;
};

using SavedAnswer = std::function<void(bool)>;
AmendNoteDialog* showAmendNoteDialog(QWidget* context, EngineConsultingModel& model, const NoteWithHistory& note,
                                     SavedAnswer answer);
AttachDocumentDialog* showAttachDocumentDialog(QWidget* context, EngineConsultingModel& model,
                                               const std::string& patientId, SavedAnswer answer);

// --- Vitals, allergy, medication and problem ---

class VitalsDialog : public ClinicalFormDialog {
  Q_OBJECT
 public:
  VitalsDialog(EngineConsultingModel& model, const std::vector<Vital>& previous, std::string visitId,
               QWidget* parent = nullptr);
  bool saved() const { return saved_; }
  VitalSigns readings() const;

 private:
  void save() override;
  std::string visitId_;
  std::map<std::string, QLineEdit*> fields_;
  QLineEdit* notes_;
  bool saved_ = false;
};

class AllergyDialog : public ClinicalFormDialog {
  Q_OBJECT
 public:
  AllergyDialog(EngineConsultingModel& model, std::string patientId, std::optional<std::string> visitId,
                QWidget* parent = nullptr);
  bool saved() const { return saved_; }

 private:
  void save() override;
  std::string patientId_;
  std::optional<std::string> visitId_;
  QLineEdit* substance_;
  QLineEdit* reaction_;
  QComboBox* severity_;
  bool saved_ = false;
};

class MedicationDialog : public ClinicalFormDialog {
  Q_OBJECT
 public:
  MedicationDialog(EngineConsultingModel& model, std::string patientId, std::optional<std::string> visitId,
                   QWidget* parent = nullptr);
  bool saved() const { return saved_; }

 private:
  void save() override;
  std::string patientId_;
  std::optional<std::string> visitId_;
  std::map<std::string, QLineEdit*> fields_;
  bool saved_ = false;
};

class AddProblemDialog : public ClinicalFormDialog {
  Q_OBJECT
 public:
  AddProblemDialog(EngineConsultingModel& model, std::string patientId, QWidget* parent = nullptr);
  bool saved() const { return saved_; }
  const std::optional<Diagnosis>& chosen() const { return chosen_; }

 private:
  void save() override;
  std::string patientId_;
  std::optional<Diagnosis> chosen_;
  DiagnosisPicker* picker_;
  bool saved_ = false;
};

VitalsDialog* showVitalsDialog(QWidget* context, EngineConsultingModel& model, const std::vector<Vital>& previous,
                               const std::string& visitId, SavedAnswer answer);
AllergyDialog* showAllergyDialog(QWidget* context, EngineConsultingModel& model, const std::string& patientId,
                                 const std::optional<std::string>& visitId, SavedAnswer answer);
MedicationDialog* showMedicationDialog(QWidget* context, EngineConsultingModel& model, const std::string& patientId,
                                       const std::optional<std::string>& visitId, SavedAnswer answer);
AddProblemDialog* showAddProblemDialog(QWidget* context, EngineConsultingModel& model, const std::string& patientId,
                                       SavedAnswer answer);

}  // namespace morvanta::consulting
