#pragma once

// Radiology's dialogs: booking a study, recording it done, writing or
// correcting its report, releasing it, acknowledging a critical finding and
// sending a study to an outside imaging centre. Each starts with the study and
// the patient, talks to the engine through the radiology model, shows a
// refusal under the field it names or on its error line, and answers
// through its callback when it closes: a dismissal (Back, Escape, a click
// outside, the device locking) answers false.

#include <QDateTime>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/radiology/engine_radiology_model.h"
#include "radiology/radiology_service.h"
#include "widgets/department_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace morvanta::inline ui {
class DateTimePicker;
}  // namespace morvanta::ui

namespace morvanta::inline radiology {

// The row of a dialog's picked files: the add button under `key`, then a
// chip per file in order, whose cross removes that one.
QWidget* fileRow(const std::vector<PickedFile>& files, const QString& key, const QString& label,
                 std::function<void()> add, std::function<void(std::size_t)> remove);

// A radiology form: the line naming the study and the patient, its call
// run under radiology's refusal, and, when it takes files, their row.
class RadiologyDialog : public DepartmentDialog {
  Q_OBJECT
 public:
  const std::vector<PickedFile>& files() const { return files_; }
  // Picks a file and, while the dialog is still shown, adds it.
  void addFile();

 protected:
  RadiologyDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, const QString& title,
                  const QString& area, int width, QWidget* parent);
  template <class F>
  void run(F call) {
    runAs<RadiologyRefused>(&model_, std::move(call));
  }
  // The file row's place in the form.
  void addFileRow(const QString& key, const QString& label);

  EngineRadiologyModel& model_;
  ImagingRequestItem item_;
  std::vector<PickedFile> files_;
  QLabel* who_;

 private:
  void showFiles();
  QVBoxLayout* fileSlot_ = nullptr;
  QString fileKey_, fileLabel_;
};

class ScheduleDialog : public RadiologyDialog {
  Q_OBJECT
 public:
  ScheduleDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, QWidget* parent = nullptr);
  // The chosen date and time, local.
  const QDateTime& at() const { return at_; }
  // Opens the date-then-time picker; cancelling it leaves the time as it was.
  DateTimePicker* pick();

 private:
  void save() override;
  void showError(const std::optional<DepartmentError>& error) override;
  QDateTime at_;
  QLabel* atLabel_;
  QLineEdit* room_;
  QPlainTextEdit* preparation_;
};

class PerformDialog : public RadiologyDialog {
  Q_OBJECT
 public:
  PerformDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, bool mayOverride,
                QWidget* parent = nullptr);

 private:
  void save() override;
  void showError(const std::optional<DepartmentError>& error) override;
  bool blocked() const;
  bool unpaid_;
  bool mayOverride_;
  QLineEdit* machine_;
  QPlainTextEdit* notes_;
  QLineEdit* reason_ = nullptr;
};

class ImagingReportDialog : public RadiologyDialog {
  Q_OBJECT
 public:
  ImagingReportDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, bool amending,
                      QWidget* parent = nullptr);
  // "outsourced" when the study was sent out, else "manual".
  const std::string& method() const { return method_; }

 private:
  void save() override;
  void showError(const std::optional<DepartmentError>& error) override;
  bool amending_;
  std::string method_ = "manual";
  QPlainTextEdit* findings_;
  QPlainTextEdit* impression_;
  QCheckBox* critical_;
  QLineEdit* reason_ = nullptr;
};

class ReleaseDialog : public RadiologyDialog {
  Q_OBJECT
 public:
  ReleaseDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, bool mayRelease,
                const std::map<std::string, std::string>& staffNames, QWidget* parent = nullptr);

 private:
  void save() override;
  void showError(const std::optional<DepartmentError>& error) override;
};

// Records what was done about a released critical finding; every refusal
// shows under the note.
class ImagingAcknowledgeDialog : public RadiologyDialog {
  Q_OBJECT
 public:
  ImagingAcknowledgeDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, QWidget* parent = nullptr);

 private:
  void save() override;
  void showError(const std::optional<DepartmentError>& error) override;
  QPlainTextEdit* note_;
};

// Sends one study to an outside imaging centre, with what the centre
// charges; with no centre set up, only the notice and Back.
class ImagingReferOutDialog : public RadiologyDialog {
  Q_OBJECT
 public:
  ImagingReferOutDialog(EngineRadiologyModel& model, const ImagingRequestItem& item,
                        std::vector<ExternalProvider> providers, QWidget* parent = nullptr);
  const std::optional<std::string>& providerId() const { return providerId_; }

 private:
  void save() override;
  void showError(const std::optional<DepartmentError>& error) override;
  std::vector<ExternalProvider> providers_;
  std::optional<std::string> providerId_;
  QLineEdit* cost_ = nullptr;
  QLineEdit* expected_ = nullptr;
  QLineEdit* reference_ = nullptr;
};

using RadiologyAnswer = std::function<void(bool)>;
ScheduleDialog* showScheduleDialog(QWidget* context, const ImagingRequestItem& item, EngineRadiologyModel& model,
                                   RadiologyAnswer answer);
PerformDialog* showPerformDialog(QWidget* context, const ImagingRequestItem& item, bool mayOverride,
                                 EngineRadiologyModel& model, RadiologyAnswer answer);
ImagingReportDialog* showReportDialog(QWidget* context, const ImagingRequestItem& item, EngineRadiologyModel& model,
                                      RadiologyAnswer answer, bool amending = false);
ReleaseDialog* showReleaseDialog(QWidget* context, const ImagingRequestItem& item, bool mayRelease,
                                 EngineRadiologyModel& model, const std::map<std::string, std::string>& staffNames,
                                 RadiologyAnswer answer);
ImagingAcknowledgeDialog* showImagingAcknowledgeDialog(QWidget* context, const ImagingRequestItem& item,
                                                       EngineRadiologyModel& model, RadiologyAnswer answer);
ImagingReferOutDialog* showImagingReferOutDialog(QWidget* context, const ImagingRequestItem& item,
                                                 EngineRadiologyModel& model, std::vector<ExternalProvider> providers,
                                                 RadiologyAnswer answer);

}  // namespace morvanta::radiology
