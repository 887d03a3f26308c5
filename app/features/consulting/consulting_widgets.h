#pragma once

// The clinical record's reusable panels, shown wherever a patient's record
// is read: they display what they are given and run the actions they are
// given; none of them reads or writes the record itself.

#include <QDialog>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clinical/clinical_service.h"
#include "features/consulting/consulting_rules.h"
#include "shell/shell_state.h"
#include "widgets/components.h"
#include "widgets/kit.h"

class QLineEdit;
class QLabel;
class QPushButton;

namespace morvanta::inline consulting {

// A widget under a key of its own, leaving the object name its style
// sheet selects on untouched.
QWidget* keyed(QWidget* inner, const QString& key);

// A tag that may run an action when clicked; it looks the same either way.
class ActionTag : public Tag {
  Q_OBJECT
 public:
  ActionTag(const QString& text, Argb colour, std::function<void()> onClick = {}, QWidget* parent = nullptr);
  bool clickable() const { return static_cast<bool>(onClick_); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onClick_;
};

struct SummaryActions {
  bool mayRecordAllergies = false;
  bool mayRecordMedications = false;
  bool mayChangeProblems = false;
  std::function<void()> addAllergy;
  std::function<void(const PatientAllergy&)> resolveAllergy;
  std::function<void()> addMedication;
  std::function<void(const PatientMedication&)> stopMedication;
  std::function<void()> addProblem;
  std::function<void(const Problem&)> resolveProblem;
};

// Allergies, chronic conditions, current medications, active problems, the
// last visit and the next appointment; "Loading the record…" without a
// summary.
class ClinicalSummaryPanel : public Panel {
  Q_OBJECT
 public:
  ClinicalSummaryPanel(const std::optional<ClinicalSummary>& summary, const std::optional<Staleness>& staleness,
                       SummaryActions actions, QWidget* trailing = nullptr, QWidget* parent = nullptr);
};

// One note as written and each amendment with its reason; only the current
// version stands out.
class NoteView : public QFrame {
  Q_OBJECT
 public:
  using NameOf = std::function<std::string(const std::string& userId)>;
  NoteView(const NoteWithHistory& note, NameOf nameOf, std::function<void()> amend = {},
           std::function<void()> history = {}, QWidget* parent = nullptr);
};

// The latest reading as four tiles: BP, pulse, temperature and weight.
class VitalsTiles : public QWidget {
  Q_OBJECT
 public:
  // The age sets the limits a reading is flagged by; none counts as an adult.
  explicit VitalsTiles(const std::optional<Vital>& reading, std::optional<std::int64_t> ageYears = std::nullopt,
                       QWidget* parent = nullptr);
};

// Every reading given (oldest first), shown newest first.
class VitalsTrendTable : public QWidget {
  Q_OBJECT
 public:
  explicit VitalsTrendTable(const std::vector<Vital>& readings, QWidget* parent = nullptr);
};

// The orders as given, each with its status, or the department's progress
// where one is known, and, while the department would still take it back, a
// cancel action when one is given.
class OrdersList : public QWidget {
  Q_OBJECT
 public:
  OrdersList(const std::vector<ClinicalOrder>& orders, std::function<void(const ClinicalOrder&)> cancel,
             const QString& emptyText, bool showKind, const std::map<std::string, OrderProgress>& progress = {},
             QWidget* parent = nullptr);
};

// Shown while a break-glass grant on the record is held.
class BreakGlassBar : public QFrame {
  Q_OBJECT
 public:
  explicit BreakGlassBar(QWidget* parent = nullptr);
};

using ReasonAnswer = std::function<void(const std::optional<std::string>&)>;

// Asks for a required reason before a recorded action; the answer is the
// reason trimmed, or none when cancelled or dismissed.
class ReasonDialog : public PopupDialog {
  Q_OBJECT
 public:
  ReasonDialog(const QString& title, const QString& message, const QString& confirmLabel, const QString& fieldLabel,
               QWidget* parent = nullptr);
  const std::optional<std::string>& reason() const { return reason_; }

 private:
  void confirm();
  QLineEdit* text_;
  QLabel* error_;
  std::optional<std::string> reason_;
};

ReasonDialog* showReasonDialog(QWidget* context, const QString& confirmLabel, const QString& message,
                               const QString& title, ReasonAnswer answer,
                               const QString& fieldLabel = QStringLiteral("Reason (required)"));
// The reason for opening the named patient's record outside the normal scope.
ReasonDialog* showBreakGlassDialog(QWidget* context, const QString& patientName, ReasonAnswer answer);

// Asks before an action that cannot be undone; the answer is true only for
// the confirm button.
PopupDialog* showConfirmDialog(QWidget* context, const QString& title, const QString& message,
                               const QString& confirmLabel, std::function<void(bool confirmed)> answer);

// The grey text of a list that has nothing to show.
QLabel* greyText(const QString& text, const char* key = nullptr, int pixelSize = 13);

}  // namespace morvanta::consulting
