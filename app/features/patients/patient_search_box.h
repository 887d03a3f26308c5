#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "registry/patient_summary.h"

class QLineEdit;
class QListView;
class QStandardItemModel;
class QTimer;
class QFrame;

namespace morvanta::inline patients {

class EnginePatientsModel;

// The top bar's patient search: matches drop down below the field 200 ms
// after typing pauses; Enter or a tap opens one. It works on the field the
// top bar owns, which carries the hint, the "Ctrl + K" badge and the focus.
class PatientSearchBox : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSearchDelayMs = 200;
  static constexpr int kHideDelayMs = 150;
  static constexpr int kMaxWidth = 640;
  static constexpr int kMaxHeight = 360;
  static constexpr const char* kHint = "Search patient (name, hospital no, phone number...)";

  PatientSearchBox(EnginePatientsModel& patients, QLineEdit* field, std::function<void(const std::string&)> open,
                   QObject* parent = nullptr);
  ~PatientSearchBox() override;

  const std::vector<PatientSummary>& results() const { return results_; }
  bool dropDownShown() const;
  QFrame* dropDown() const { return popup_.data(); }
  QListView* list() const { return list_; }
  int searches() const { return searches_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void changed();
  void search();
  void open(int row);
  void showDropDown();
  void hideDropDown();

  EnginePatientsModel& patients_;
  QPointer<QLineEdit> field_;
  const QObject* watched_;  // the field, only ever compared
  std::function<void(const std::string&)> open_;
  std::vector<PatientSummary> results_;
  QTimer* pending_;
  QPointer<QFrame> popup_;
  QListView* list_;
  QStandardItemModel* items_;
  int searches_ = 0;
};

}  // namespace morvanta::patients
