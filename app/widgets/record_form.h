#pragma once

// The pieces the clinical record dialogs (maternity, immunisation) are made
// of, on top of the saving form: section headings, drop-downs with an
// optional "Not recorded", text fields with their unit, growing notes, the
// risk chips with their suggestions, and a write run on the next turn of the
// loop whose outcome reaches the dialog only while it is open.

#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "widgets/department_outcome.h"
#include "widgets/form_dialog.h"

class QComboBox;
class QLabel;

namespace morvanta::inline ui {

class FlowLayout;

// A value kept and the label shown for it.
struct ChoiceEntry {
  std::string value;
  std::string label;
};

// One chip per labelled key, in the labels' order, named by the prefix, a
// dot and the key. A suggested key not marked reads " (suggested)" after
// its label; every suggested chip is outlined in amber. A press hands the
// reaction a new set, the marked ones with that key added or removed.
class RiskChips : public QWidget {
  Q_OBJECT
 public:
  using Labels = std::vector<std::pair<std::string, std::string>>;
  using Reaction = std::function<void(std::set<std::string>)>;
  RiskChips(Labels labels, std::string prefix, Reaction reaction, QWidget* parent = nullptr);
  // Draws the chips afresh for these marks and suggestions.
  void show(const std::set<std::string>& marked, const std::set<std::string>& suggested = {});

 private:
  Labels labels_;
  std::string prefix_;
  Reaction reaction_;
  FlowLayout* flow_;
  // The marks the chips were last drawn for.
  bool drawn_ = false;
  std::set<std::string> marked_;
  std::set<std::string> suggested_;
};

class RecordForm : public FormDialog {
  Q_OBJECT
 protected:
  RecordForm(const QString& title, const QString& area, int width, QWidget* parent)
      : FormDialog(title, area, width, parent) {}

  // A bold heading over a group of fields.
  static QLabel* section(const QString& title);
  // A drop-down over the entries in their order; with a blank "Not
  // recorded" (none) comes first. The reaction gets the value picked.
  static QComboBox* choice(const QString& key, const std::vector<ChoiceEntry>& entries,
                           const std::optional<std::string>& value,
                           std::function<void(const std::optional<std::string>&)> reaction, bool blank = true);
  // A one-line text field with its unit at its right end; numeric ones ask
  // for the number keyboard, and are read by the readers, never held back.
  static UnitField* textField(const QString& key, const QString& hint = {}, const QString& unit = {},
                              bool numeric = false);
  // Several lines: one line high at first, growing to `lines` as it wraps.
  static GrowingTextEdit* notesField(const QString& key, int lines);
  // The dialog's buttons: "Back" and the confirm.
  void actions(const QString& label, const QString& key) { finish(label, key, "Back"); }
};

}  // namespace morvanta::ui
