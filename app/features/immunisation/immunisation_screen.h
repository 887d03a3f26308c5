#pragma once

// The Immunisation module's page: today's clinic (who has a dose due), the
// recall list (who has missed one, with a phone to call) and today's
// vaccine sessions with what is left of them. From it a nurse opens any
// patient's card, and whoever may issue vaccines issues them to today's
// session and takes back what it did not use. It reloads at the model's
// notices (one per turn of the loop, however many the host gave), on
// "Refresh" and after a dialog that recorded.
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/shell/shell_frame.h"
#include "immunisation/immunisation_service.h"
#include "registry/patient_summary.h"
#include "shell/shell_state.h"

class QLabel;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {
class PatientPicker;
}  // namespace morvanta::ui

namespace morvanta::inline immunisation {

class EngineImmunisationModel;

enum class ImmunisationTab { clinic, recall, sessions };

// The second line of a clinic or recall row: the overdue and due vaccine
// codes and, in recall only, the phone to call.
std::string immunisationDueLine(const ImmunisationCard& card, const std::optional<std::string>& phone);

// One child of the clinic or recall list, painted rather than built of
// labels, so that a list of thousands redraws quickly; a press opens the
// card.
class ImmunisationCardRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 58;

  explicit ImmunisationCardRow(std::function<void(const std::string&)> open, QWidget* parent = nullptr);
  void show(const ImmunisationCard& card, bool recall, const std::optional<std::string>& phone);

  const QString& title() const { return title_; }
  const QString& detail() const { return detail_; }
  const QString& pill() const { return pill_; }
  QSize sizeHint() const override { return {320, kHeight}; }
  QSize minimumSizeHint() const override { return {200, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void(const std::string&)> open_;
  std::string patientId_;
  QString title_, number_, age_, detail_, pill_;
  bool overdue_ = false;
};

// The rows of the clinic or the recall list under its empty line. Rows are
// kept and filled again at each showing, so a reload of thousands makes no
// widgets.
class ImmunisationCardList : public QWidget {
  Q_OBJECT
 public:
  ImmunisationCardList(bool recall, std::function<void(const std::string&)> open, QWidget* parent = nullptr);
  void show(const std::vector<ImmunisationCard>& cards, const std::map<std::string, std::string>& phones);
  std::size_t shownRows() const { return shown_; }

 private:
  bool recall_;
  std::function<void(const std::string&)> open_;
  std::vector<ImmunisationCardRow*> rows_;
  std::size_t shown_ = 0;
  QWidget* none_;
};

class ImmunisationScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  using Open = std::function<void(const std::string& patientId)>;
  static constexpr int kShownFound = 6;

  ImmunisationScreen(EngineShellModel& shell, EngineImmunisationModel& model, Open openCard,
                     ImmunisationTab tab = ImmunisationTab::clinic, QWidget* parent = nullptr);

  void refresh() override { reload(); }
  void reload();
  void chooseTab(ImmunisationTab tab);
  // Shows the lists as they stand; what a reload ends with.
  void redraw();

  ImmunisationTab tab() const { return tab_; }
  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  const std::vector<ImmunisationCard>& clinic() const { return clinic_; }
  std::vector<ImmunisationCard> recall() const;
  const std::vector<VaccineSession>& sessions() const { return sessions_; }
  PatientPicker* search() const { return picker_; }

 private:
  bool allows(const char* key) const;
  bool mayIssue() const;
  void open(const std::string& patientId);
  // A dialog's answer: when it recorded, the notice and a reload.
  std::function<void(bool)> after(const QString& done);
  QWidget* header();
  QWidget* figures();
  QWidget* tabs();
  void fillSessions();
  // What the page shows besides the rows read: the keys it was drawn under and
  // how current this device's data is.
  struct Drawn {
    bool view = false;
    bool record = false;
    bool issue = false;
    StalenessPresentation staleness;
    bool operator==(const Drawn&) const = default;
  };
  Drawn drawnNow() const;

  EngineShellModel& shell_;
  EngineImmunisationModel& model_;
  Open openCard_;
  ImmunisationTab tab_;
  std::vector<ImmunisationCard> clinic_;
  std::vector<VaccineSession> sessions_;
  std::map<std::string, std::string> phones_;
  std::map<std::string, std::string> drugNames_;
  bool loading_ = true;
  std::optional<Drawn> drawn_;
  unsigned generation_ = 0;
  int reloads_ = 0;

  QWidget* page_ = nullptr;
  QVBoxLayout* top_ = nullptr;
  QWidget* refused_ = nullptr;
  PatientPicker* picker_ = nullptr;
  QVBoxLayout* tabRow_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* clinicPanel_ = nullptr;
  QWidget* recallPanel_ = nullptr;
  QWidget* sessionsPanel_ = nullptr;
  ImmunisationCardList* clinicList_ = nullptr;
  ImmunisationCardList* recallList_ = nullptr;
  QVBoxLayout* sessionsList_ = nullptr;
};

}  // namespace morvanta::immunisation
