#pragma once

#include <QWidget>

#include <cstdint>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "registry/patient_summary.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace morvanta::inline ui {

// The field with which a form chooses one registered patient: a search box
// that searches 250 ms after the last keystroke, the matches, and once a
// patient is picked, the name and hospital number with "Change", which
// brings the box back with the text and matches it had. From the keyboard,
// Down goes from the box into the matches, Up and Down move between them and
// Return picks the one the keyboard is on, or, from the box, the only match.
class PatientPicker : public QWidget {
  Q_OBJECT
 public:
  using Search = std::function<std::vector<PatientSummary>(const std::string& text)>;
  using OnPicked = std::function<void(const std::optional<PatientSummary>&)>;
  static constexpr int kDelayMs = 250;
  // The names its parts carry ("<prefix>.search", "<prefix>.<result>.<id>",
  // "<prefix>.picked", "<prefix>.change") and the matches' greatest height;
  // how many matches are listed, and how short a trimmed text finds nobody
  // without asking. A form that shows the choice itself has the picker hide
  // once a patient is picked, and brings it back with `reopen`.
  struct Look {
    std::string prefix = "picker";
    int listHeight = 200;
    std::string result = "result";
    std::size_t shown = SIZE_MAX;
    int minChars = 0;
    bool showPicked = true;
    // A search that fails leaves the matches on show as they were, rather
    // than finding nobody.
    bool keepOnFailure = false;
    // Said under the box ("<prefix>.noMatch") when a search finds nobody;
    // without it such a search shows nothing.
    std::string noMatch = {};
  };

  PatientPicker(Search search, OnPicked onPicked, std::optional<PatientSummary> initial = std::nullopt,
                QWidget* parent = nullptr);
  PatientPicker(Search search, OnPicked onPicked, std::optional<PatientSummary> initial, Look look,
                QWidget* parent = nullptr);

  const std::optional<PatientSummary>& picked() const { return picked_; }
  const std::vector<PatientSummary>& results() const { return results_; }
  QLineEdit* searchBox() const { return search_; }
  // How many searches have started.
  int searches() const { return searches_; }
  // Whether a search waits for the typing to stop.
  bool waiting() const;
  // Drops the choice: the box comes back with the text and matches it had.
  void reopen() { pick(std::nullopt); }

 signals:
  // The matches or the choice on show changed, and with them the height.
  void reshaped();

 protected:
  // A picker no one sees searches no more.
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void runSearch();
  void pick(const std::optional<PatientSummary>& patient);
  void rebuild();
  // The match rows, in the order shown.
  std::vector<QWidget*> rows() const;

  Search searchFn_;
  OnPicked onPicked_;
  std::optional<PatientSummary> picked_;
  Look look_;
  std::vector<PatientSummary> results_;
  int searches_ = 0;
  QTimer* pending_;
  QWidget* pickedRow_;
  QLabel* pickedText_;
  QWidget* searchPart_;
  QLineEdit* search_;
  QScrollArea* list_;
  QVBoxLayout* rows_;
  QLabel* noMatch_;
  bool foundNobody_ = false;  // the last search asked and found no one
};

}  // namespace morvanta::ui
