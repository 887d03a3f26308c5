#pragma once

// The Theatre module: one day's list of operations in the facility's
// theatres with the counts by status, the cases carried over from earlier
// days, and the case panel of the operation picked, with its record and the
// actions its status and the staff member's permissions allow. It reloads at
// every notice of the host, on "Refresh", on a change of day and after each
// dialog that recorded something; it has no timer of its own.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/shell/shell_frame.h"
#include "features/theatre/theatre_rules.h"
#include "theatre/theatre_service.h"

class QVBoxLayout;

namespace morvanta::inline auth {
class EffectivePermissions;
}  // namespace morvanta::auth

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {
class Pill;
}  // namespace morvanta::ui

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline theatre {

class EngineTheatreModel;

// A case's status as a pill; the case panel shows it too.
Pill* statusPill(const std::string& status);

// One case with its record and its actions. It reads nothing: everything
// comes from the case and the names the screen hands it.
class CasePanel : public QWidget {
  Q_OBJECT
 public:
  using After = std::function<void(bool, const QString&)>;
  CasePanel(CaseItem item, EngineTheatreModel& model, const EffectivePermissions& permissions,
            std::map<std::string, std::string> drugNames, std::map<std::string, std::string> staffNames,
            std::function<void(const std::string&)> openPatient, After after,
            std::function<void(const CaseItem&)> print, QWidget* dialogHost, QWidget* parent = nullptr);
  const CaseItem& item() const { return item_; }
  const CaseOffers& offers() const { return offers_; }

 private:
  QWidget* caseSection();
  QWidget* checklistSection();
  QWidget* anaesthesiaSection();
  QWidget* consumablesSection();
  QWidget* noteSection();
  QWidget* recoverySection();
  // The answer of a dialog, handed to the screen's after-action. The
  // dialogs open over the screen, not the panel: a reload while one is open
  // (a sync pass, say) builds the panel anew and must not take the dialog
  // and what was typed in it.
  std::function<void(bool)> answered(const QString& sentence);
  void start();

  CaseItem item_;
  EngineTheatreModel& model_;
  std::map<std::string, std::string> drugNames_;
  std::map<std::string, std::string> staffNames_;
  std::function<void(const std::string&)> openPatient_;
  After after_;
  std::function<void(const CaseItem&)> print_;
  QPointer<QWidget> dialogHost_;
  CaseOffers offers_;
};

class TheatreScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr int kSideBySideAbove = 1100;
  static constexpr int kListWidth = 420;

  TheatreScreen(EngineShellModel& shell, EngineTheatreModel& model, std::function<void(const std::string&)> openPatient,
                PrintingModel* printing, QWidget* parent = nullptr);

  // The shell's model changed: what the staff member may do is asked anew.
  void refresh() override { redrawIfChanged(); }

  // Reads the day's cases, those carried over, the theatres, the names and
  // the case picked; only the newest reload to finish is shown, and a read
  // that fails keeps what is on show.
  void reload();
  // Moves the day shown by whole days and reloads.
  void shift(int days);
  void select(const std::string& caseId);
  void setFilter(const std::optional<std::string>& theatreId);
  void print(const CaseItem& item);

  const std::string& day() const { return day_; }
  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  const std::vector<CaseItem>& cases() const { return cases_; }
  const std::vector<CaseItem>& carriedOver() const { return carried_; }
  const std::optional<CaseItem>& selected() const { return selected_; }
  const std::optional<std::string>& selectedId() const { return selectedId_; }
  // The day's cases in the theatre chosen, or all.
  std::vector<CaseItem> shown() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void redraw();
  // A notice (a sync pass brings several) draws the page again only when
  // what it is drawn from changed; the banner alone follows the sync.
  void redrawIfChanged();
  void after(bool succeeded, const QString& sentence);
  bool allows(const char* key) const;
  QWidget* header();
  QWidget* figures(const std::vector<CaseItem>& shown);
  QWidget* dayBar();
  QWidget* list(const std::vector<CaseItem>& shown);
  QWidget* row(const CaseItem& item, bool carried);

  EngineShellModel& shell_;
  EngineTheatreModel& model_;
  std::function<void(const std::string&)> openPatient_;
  PrintingModel* printing_;
  std::string day_;
  std::optional<std::string> filter_;
  std::optional<std::string> selectedId_;
  std::vector<CaseItem> cases_;
  std::vector<CaseItem> carried_;
  std::vector<CatalogTheatre> theatres_;
  std::optional<CaseItem> selected_;
  std::map<std::string, std::string> drugNames_;
  std::map<std::string, std::string> staffNames_;
  bool loading_ = true;
  // What the page on show was drawn from, its banner aside; none while the
  // refusal is on show.
  struct Drawn {
    bool book = false;
    bool note = false;
    bool nursing = false;
    bool loading = true;
    bool sideBySide = false;
    std::string day;
    std::string today;
    std::optional<std::string> filter;
    std::optional<std::string> selectedId;
    std::vector<CaseItem> cases;
    std::vector<CaseItem> carried;
    std::vector<CatalogTheatre> theatres;
    std::optional<CaseItem> selected;
    std::map<std::string, std::string> drugNames;
    std::map<std::string, std::string> staffNames;
    bool operator==(const Drawn&) const = default;
  };
  Drawn drawnNow() const;
  std::optional<Drawn> drawn_;
  QWidget* banner_ = nullptr;
  int reloads_ = 0;
  unsigned generation_ = 0;
  int width_ = 0;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::theatre
