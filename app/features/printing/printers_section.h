#pragma once

// The System screen's Printers panel: this device's printer for each role,
// the dialog that chooses one, and the test print.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/printing/printing_model.h"
#include "widgets/kit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace morvanta::inline printing {

std::string roleLabel(PrinterRole role);
std::string roleDescription(PrinterRole role);

// The name a cleared role is answered with.
inline constexpr const char* kClearPrinter = "(clear this printer)";

// What the choose-printer dialog holds.
struct PrinterForm {
  PrinterKind kind = PrinterKind::EscPosNetwork;
  std::optional<std::string> windowsPrinter;
  std::string address;
  std::int64_t columns = 48;
  bool operator==(const PrinterForm&) const = default;
};

// The dialog's first values for a role and its current printer; without one,
// the first queue listed.
PrinterForm initialPrinterForm(PrinterRole role, const std::vector<std::string>& windowsPrinters,
                               const std::optional<PrinterConfig>& current);
// The printer to save, or the problem that keeps the dialog open.
std::variant<PrinterConfig, std::string> savedPrinter(const PrinterForm& form);
// The note after a role's printer was set (or, with kClearPrinter, cleared).
std::string choiceNote(PrinterRole role, const PrinterConfig& answer);

class ChoosePrinterDialog : public PopupDialog {
  Q_OBJECT
 public:
  ChoosePrinterDialog(PrinterRole role, std::vector<std::string> windowsPrinters,
                      std::optional<PrinterConfig> current, QWidget* parent = nullptr);

  // None until Save or Clear.
  const std::optional<PrinterConfig>& answer() const { return answer_; }
  const PrinterForm& form() const { return form_; }

 private:
  void showKind();
  void save();

  std::vector<std::string> windowsPrinters_;
  PrinterForm form_;
  std::optional<PrinterConfig> answer_;
  QComboBox* kind_;
  QWidget* addressBox_;
  QLineEdit* address_;
  QWidget* nameBox_;
  QComboBox* name_;
  QWidget* columnsBox_;
  QComboBox* columns_;
  QLabel* problem_;
};

// Opens the dialog; `done` hears the answer, none when cancelled.
ChoosePrinterDialog* showChoosePrinter(QWidget* context, PrinterRole role, std::vector<std::string> windowsPrinters,
                                       std::optional<PrinterConfig> current,
                                       std::function<void(std::optional<PrinterConfig>)> done);

class PrintersSection : public QWidget {
  Q_OBJECT
 public:
  explicit PrintersSection(PrintingModel& model, QWidget* parent = nullptr);

  bool loading() const { return loading_; }
  const PrinterChoices& choices() const { return choices_; }
  void reload();

 private:
  // After a refused save, its error stays unless the reload has its own.
  void reload(bool keepError);
  void rebuild();
  void test(PrinterRole role);
  void choose(PrinterRole role);
  void showTestPage(const PreparedDocument& page);

  PrintingModel& model_;
  PrinterChoices choices_;
  std::vector<std::string> windowsPrinters_;
  std::optional<PrintingError> error_;
  std::optional<std::string> note_;
  bool loading_ = true;
  QVBoxLayout* content_;
};

}  // namespace morvanta::printing
