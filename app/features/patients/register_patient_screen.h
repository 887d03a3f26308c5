#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/patients/engine_patients_model.h"
#include "features/patients/registration_rules.h"
#include "features/shell/shell_frame.h"

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace morvanta {
class EngineLoop;
}  // namespace morvanta

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {
class Stepper;
}  // namespace morvanta::ui

namespace morvanta::inline patients {

// What the registration screen holds; the widgets are drawn from it.
struct RegisterPatientScreenState {
  RegistrationForm form{};
  int step = 0;
  FieldMessageList messages;
  std::optional<std::string> notice;
  bool saving = false;
  bool sameAddress = true;
  bool treatmentConsent = false;
  std::optional<std::string> draftId;
  std::vector<DuplicateCandidate> candidates;
  // Save was pressed once with these candidates shown: the next Save registers.
  bool duplicatesConfirmed = false;
  std::optional<Bytes> photoBytes;
  std::optional<CardOffer> cardOffer;
  std::optional<std::string> cardKind;
  std::optional<FamilyOption> chosenFamily;
  std::vector<FamilyOption> families;
};

// "Register Patient": five steps that build a registration form, with the
// photo, the possible duplicates and the next step beside them, the card
// choice on the review, and drafts.
class RegisterPatientScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr int kDuplicateDelayMs = 350;
  static constexpr int kSideBySideFrom = 1000;

  RegisterPatientScreen(EngineShellModel& shell, EnginePatientsModel& patients, EngineLoop& loop,
                        std::function<void(const RegisteredPatient&)> registered, std::function<void()> cancel,
                        std::function<void(const std::string&)> openPatient, QWidget* parent = nullptr);
  ~RegisterPatientScreen() override;

  void refresh() override { render(); }
  const RegisterPatientScreenState& state() const { return state_; }
  bool sideBySide() const;
  // Resumes a draft as choosing it in the drafts dialog does.
  void resume(const std::string& draftId);

 signals:
  // A duplicate search reached the registry.
  void duplicatesSearched();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildForm();
  QWidget* buildDemographics();
  QWidget* buildMedical();
  QWidget* buildNextOfKin();
  QWidget* buildAdditional();
  QWidget* buildReview();
  QWidget* buildSide();
  // A labelled text editor bound to its field key; three lines when asked.
  QWidget* textField(const std::string& key, const QString& label, bool required, const QString& hint = {},
                     bool threeLines = false, const std::string& messageKey = {});
  QWidget* dropDown(const std::string& key, const QString& label, const std::vector<std::string>& values,
                    bool capitalise);
  void addAllergyRow();

  void set(const std::string& key, const QString& text);
  void removeMessage(const std::string& key);
  void next();
  void back();
  void save();
  void scheduleDuplicates();
  void findDuplicates();
  void uploadPhoto();
  void loadPhoto();
  void useCamera();
  void saveDraft();
  void openDrafts();
  void searchFamilies(const QString& text);
  void syncEditors();

  void render();
  void renderSide();
  void placeDuplicates();
  void renderReview();
  void renderCard();

  EngineShellModel& shell_;
  EnginePatientsModel& patients_;
  EngineLoop& loop_;
  std::function<void(const RegisteredPatient&)> registered_;
  std::function<void()> cancel_;
  std::function<void(const std::string&)> openPatient_;
  RegisterPatientScreenState state_;

  QStackedWidget* whole_;
  QWidget* refusal_ = nullptr;
  QScrollArea* scroll_;
  QWidget* content_;
  // The step last shown: another one opens at the page's top.
  int shownStep_ = -1;
  // The keyboard is put in the first field once, when the screen first shows.
  bool focusGiven_ = false;
  // Registered or cancelled: nothing is left to keep when the screen goes.
  bool finished_ = false;
  // Who began the form, and the model that keeps it for them; the screen may
  // outlive the model at shutdown.
  std::string typist_;
  QPointer<EnginePatientsModel> keeper_;
  QLabel* notice_;
  QBoxLayout* work_;
  QWidget* formColumn_;
  QWidget* sideColumn_;
  Stepper* stepper_;
  QStackedWidget* steps_;
  QPushButton* backButton_;
  QPushButton* nextButton_;
  QPushButton* saveButton_;
  QLabel* nextStep_;
  QLabel* photo_;
  QVBoxLayout* duplicatesBox_;
  // The panel moves under the notice when the side column falls below the
  // form: the similar patients are read where the confirmation is asked.
  QWidget* duplicates_;
  QVBoxLayout* pageColumn_;
  QVBoxLayout* sideLayout_;
  QPointer<QPushButton> duplicatesConfirm_;
  QVBoxLayout* reviewBox_;
  QFrame* cardBox_;
  QVBoxLayout* cardChoices_;
  QWidget* familyBlock_;
  QLineEdit* familySearch_;
  QVBoxLayout* familyList_;
  QLabel* reviewErrors_;
  QTimer* duplicateTimer_;

  // Field key to its editor (QLineEdit or QPlainTextEdit) and its message.
  std::map<std::string, QWidget*> editors_;
  std::map<std::string, QLabel*> errors_;
  std::map<std::string, QComboBox*> combos_;
  QButtonGroup* sex_;
  QCheckBox* sameAddress_;
  QWidget* correspondence_;
  QWidget* estimatedAge_;
  QWidget* ageShown_;
  QLineEdit* age_;
  QCheckBox* treatment_;
  QCheckBox* communications_;
  QCheckBox* claims_;
  QVBoxLayout* allergyRows_;
  struct AllergyEditors {
    QWidget* row;
    QLineEdit* substance;
    QLineEdit* reaction;
    QComboBox* severity;
    QLabel* error;
  };
  std::vector<AllergyEditors> allergies_;
  bool duplicatesDrawn_ = false;
  std::vector<std::string> drawnCandidates_;
  // What the card's choices and the family list were drawn from: while it
  // holds, a choice clicked only moves the ticks, and the radio under the
  // clerk's hand keeps the keyboard.
  std::vector<std::string> drawnCardChoices_;
  std::vector<std::pair<std::string, std::string>> drawnReview_;
  std::vector<std::string> drawnFamilies_;
  // Editors being filled from the state, not typed in.
  bool syncing_ = false;
};

}  // namespace morvanta::patients
