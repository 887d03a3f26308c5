#pragma once

// The HMO / NHIA desk: today's scheme visits with their authorisation codes,
// and what a patient found by search has with the schemes. Nothing here
// makes, changes or pays a claim: the portal does.
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "claims/hmo_service.h"
#include "features/hmo/hmo_error.h"
#include "widgets/form_dialog.h"
#include "registry/patient_summary.h"

class QLineEdit;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {
class ErrorLine;
}  // namespace morvanta::ui

namespace morvanta::inline hmo {

class EngineHmoModel;

// Records one more authorisation code for a scheme visit. "Record" stays
// disabled while the call is on its way, so one press records one code.
class PreauthDialog : public FormDialog {
  Q_OBJECT
 public:
  PreauthDialog(EngineHmoModel& model, SchemeVisit visit, const std::string& schemeName, QWidget* parent = nullptr);
  const std::optional<HmoError>& error() const { return error_; }

 private:
  void save() override;
  void showError(const std::optional<HmoError>& error);

  EngineHmoModel& model_;
  SchemeVisit visit_;
  QLineEdit* code_;
  QLineEdit* services_;
  std::optional<HmoError> error_;
};

class HmoScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSearchDelayMs = 250;
  static constexpr std::size_t kFoundShown = 6;

  HmoScreen(EngineShellModel& shell, EngineHmoModel& model, std::function<void(const std::string&)> openPatient,
            QWidget* parent = nullptr);
  ~HmoScreen() override;

  const std::vector<SchemeVisit>& visits() const { return visits_; }
  const std::vector<PatientSummary>& found() const { return found_; }
  const std::optional<PatientSummary>& chosen() const { return chosen_; }
  int searches() const { return searches_; }
  bool searchPending() const;
  int reloads() const { return reloads_; }

  void reload();
  // Opens the dialog for the visit; on a recorded code the notice, then a reload.
  void record(const SchemeVisit& visit);
  void choose(const PatientSummary& patient);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool allowed() const;
  bool mayVerify() const;
  void redraw();
  void redrawFound();
  void find();
  void search();
  QWidget* figures();
  QWidget* visitsPanel();
  QWidget* visitRow(const SchemeVisit& visit);
  QWidget* chargesBox();

  EngineShellModel& shell_;
  EngineHmoModel& model_;
  std::function<void(const std::string&)> openPatient_;
  QMetaObject::Connection listening_;
  QStackedWidget* stack_;
  QWidget* page_;
  QWidget* refused_ = nullptr;
  QVBoxLayout* column_;
  QWidget* banner_ = nullptr;
  QWidget* figures_ = nullptr;
  QWidget* visitsPanel_ = nullptr;
  QVBoxLayout* foundColumn_;
  QLineEdit* searchField_;
  QTimer* searchTimer_;

  std::vector<SchemeVisit> visits_;
  std::map<std::string, std::string> schemeNames_;
  std::vector<PatientSummary> found_;
  std::optional<PatientSummary> chosen_;
  std::vector<SchemeCharge> charges_;
  bool loading_ = true;
  bool hidden_ = false;
  int searches_ = 0;
  int reloads_ = 0;
};

}  // namespace morvanta::hmo
