#pragma once

// The laboratory's dialogs: entering, re-entering and correcting a result,
// verifying and releasing it, acknowledging a critical result and sending a
// test to an outside laboratory. Each talks to the engine through the
// laboratory model, shows a refusal under the field it names or on its
// error line, and answers through its callback when it closes: a dismissal
// (Back, Escape, a click outside, the device locking) answers false.

#include <QTimer>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "features/lab/engine_lab_model.h"
#include "lab/lab_component.h"
#include "lab/lab_service.h"
#include "widgets/department_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace morvanta::inline ui {
class SegmentedControl;
}  // namespace morvanta::ui

namespace morvanta::inline lab {

// A laboratory form, its call run under the laboratory's refusal.
class LabFormDialog : public DepartmentDialog {
  Q_OBJECT
 protected:
  LabFormDialog(EngineLabModel& model, const QString& title, const QString& area, int width, QWidget* parent)
      : DepartmentDialog(title, area, width, parent), model_(model) {}
  // `took`, when given, is handed the call's value before the dialog closes.
  template <class F, class Took = std::nullptr_t>
  void run(F call, Took took = nullptr) {
    runAs<LabRefused>(&model_, std::move(call), std::move(took));
  }

  EngineLabModel& model_;
};

class ResultDialog : public LabFormDialog {
  Q_OBJECT
 public:
  static constexpr int kPreviewPauseMs = 250;

  ResultDialog(EngineLabModel& model, LabRequestItem item, bool amending, std::vector<ExternalProvider> providers,
               QWidget* parent = nullptr);
  // Component key to text: the text inputs not blank (trimmed), then the
  // coded answers chosen; "Not done" and empty inputs are absent.
  std::map<std::string, std::string> entered() const;
  const std::map<std::string, LabLine>& previewLines() const { return preview_; }
  const std::string& method() const { return method_; }
  const std::optional<std::string>& providerId() const { return providerId_; }
  const std::vector<PickedFile>& files() const { return files_; }
  QTimer* previewTimer() const { return timer_; }
  void attach();

 private:
  struct Row {
    LabComponent component;
    std::string key;
    QLineEdit* line = nullptr;       // numeric
    QPlainTextEdit* text = nullptr;  // any other type but coded
    QComboBox* coded = nullptr;
    QWidget* flag = nullptr;
    QLabel* range = nullptr;
  };
  void save() override;
  void showError(const std::optional<LabError>& error) override;
  void schedulePreview();
  void runPreview();
  void showPreview();
  void showFiles();

  LabRequestItem item_;
  bool amending_;
  std::vector<ExternalProvider> providers_;
  std::optional<std::string> sex_;
  std::optional<std::int64_t> ageDays_;
  std::vector<Row> rows_;
  std::map<std::string, LabLine> preview_;
  std::string method_ = "manual";
  std::optional<std::string> providerId_;
  std::vector<PickedFile> files_;
  QTimer* timer_;
  QPlainTextEdit* comment_ = nullptr;
  SegmentedControl* methodControl_ = nullptr;
  QWidget* providerField_ = nullptr;
  QComboBox* provider_ = nullptr;
  QLineEdit* reason_ = nullptr;
  QWidget* chips_ = nullptr;
};

class VerifyDialog : public LabFormDialog {
  Q_OBJECT
 public:
  VerifyDialog(EngineLabModel& model, LabRequestItem item, bool mayVerify,
               const std::map<std::string, std::string>& staffNames, QWidget* parent = nullptr);

 private:
  void save() override;
  void showError(const std::optional<LabError>& error) override;
  LabRequestItem item_;
};

class AcknowledgeDialog : public LabFormDialog {
  Q_OBJECT
 public:
  AcknowledgeDialog(EngineLabModel& model, LabRequestItem item, QWidget* parent = nullptr);

 private:
  void save() override;
  LabRequestItem item_;
  QPlainTextEdit* note_;
};

class ReferOutDialog : public LabFormDialog {
  Q_OBJECT
 public:
  ReferOutDialog(EngineLabModel& model, LabRequestItem item, std::vector<ExternalProvider> providers,
                 QWidget* parent = nullptr);
  const std::optional<std::string>& providerId() const { return providerId_; }

 private:
  void save() override;
  LabRequestItem item_;
  std::vector<ExternalProvider> providers_;
  std::optional<std::string> providerId_;
  QLineEdit* cost_ = nullptr;
  QLineEdit* expected_ = nullptr;
  QLineEdit* reference_ = nullptr;
};

// One specimen for one or more of the patient's tests waiting for one.
class CollectDialog : public LabFormDialog {
  Q_OBJECT
 public:
  CollectDialog(EngineLabModel& model, LabRequestItem item, bool mayOverride,
                const std::vector<LabRequestItem>& toCollect, QWidget* parent = nullptr);
  const std::vector<LabRequestItem>& same() const { return same_; }
  const std::vector<std::string>& chosen() const { return chosen_; }
  const std::string& specimen() const { return specimen_; }
  // Some test ticked is not paid for.
  bool unpaid() const;
  const std::optional<CollectedSpecimen>& collected() const { return collected_; }

 protected:
  bool mayConfirm() const override;

 private:
  void save() override;
  void showError(const std::optional<LabError>& error) override;
  void choose(const std::string& requestId, bool ticked);
  void showPayment();

  LabRequestItem item_;
  bool mayOverride_;
  std::vector<LabRequestItem> same_;
  std::vector<std::string> chosen_;
  std::string specimen_;
  std::optional<CollectedSpecimen> collected_;
  QLineEdit* container_ = nullptr;
  QLineEdit* note_ = nullptr;
  QWidget* notice_ = nullptr;
  QLineEdit* reason_ = nullptr;
};

// Marks a collected specimen unusable; its tests wait for a new one.
class RejectDialog : public LabFormDialog {
  Q_OBJECT
 public:
  RejectDialog(EngineLabModel& model, LabRequestItem item, QWidget* parent = nullptr);
  const std::string& reason() const { return reason_; }

 private:
  void save() override;
  void showError(const std::optional<LabError>& error) override;
  LabRequestItem item_;
  std::string reason_ = "haemolysed";
  QLabel* noteLabel_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
};

using LabAnswer = std::function<void(bool)>;
using CollectAnswer = std::function<void(const std::optional<CollectedSpecimen>&)>;
CollectDialog* showCollectDialog(QWidget* context, const LabRequestItem& item, bool mayOverride, EngineLabModel& model,
                                 const std::vector<LabRequestItem>& toCollect, CollectAnswer answer);
RejectDialog* showRejectDialog(QWidget* context, const LabRequestItem& item, EngineLabModel& model, LabAnswer answer);
ResultDialog* showResultDialog(QWidget* context, const LabRequestItem& item, EngineLabModel& model, LabAnswer answer,
                               bool amending = false, std::vector<ExternalProvider> providers = {});
VerifyDialog* showVerifyDialog(QWidget* context, const LabRequestItem& item, bool mayVerify, EngineLabModel& model,
                               const std::map<std::string, std::string>& staffNames, LabAnswer answer);
AcknowledgeDialog* showAcknowledgeDialog(QWidget* context, const LabRequestItem& item, EngineLabModel& model,
                                         LabAnswer answer);
ReferOutDialog* showReferOutDialog(QWidget* context, const LabRequestItem& item, EngineLabModel& model,
                                   std::vector<ExternalProvider> providers, LabAnswer answer);

}  // namespace morvanta::lab
