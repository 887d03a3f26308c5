#pragma once

// The dialog every document is printed through: it prepares the document,
// shows it as it will print and prints it on the printer of its role.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "features/printing/printing_model.h"
#include "widgets/kit.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace morvanta::inline ui {
class ErrorLine;
}  // namespace morvanta::ui

namespace morvanta::inline printing {

// 520 over the page's width, kept within 0.2 and 1.6; 1 for a page without a width.
double pageScale(double pageWidth);
// The stroke of a page's rule at a scale, in pixels.
double lineWidthAt(double scale);

// The family a print face is drawn in on screen: the face read from the
// print fonts when it loaded, else the installed family of the same name.
QString previewFamily(PrintFontFamily family);

// Draws a page's operations at a scale, as they print; images are not
// decoded, their place is shown as a grey box.
class PagePainter {
 public:
  static void paint(QPainter& painter, const PrintPage& page, double scale);
};

// One page on a white sheet, fitted to 520 pixels.
class PagePreview : public QWidget {
  Q_OBJECT
 public:
  explicit PagePreview(PrintPage page, QWidget* parent = nullptr);
  void setPage(PrintPage page);
  double scale() const { return scale_; }
  const PrintPage& page() const { return page_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PrintPage page_;
  double scale_ = 1;
};

// A thermal document as its text, a page document as its pages.
class DocumentPreview : public QWidget {
  Q_OBJECT
 public:
  explicit DocumentPreview(const PreparedDocument& document, QWidget* parent = nullptr);
};

class PrintPreviewDialog : public PopupDialog {
  Q_OBJECT
 public:
  PrintPreviewDialog(PrintingModel& model, PrepareStep prepare, std::optional<QString> subtitle,
                     QWidget* parent = nullptr);

  bool busy() const { return busy_; }
  bool printed() const { return printed_; }
  // Printed, and the print is on the audit stream.
  bool recorded() const { return recorded_; }
  const std::optional<PreparedDocument>& prepared() const { return prepared_; }

 protected:
  void done(int result) override;

 private:
  void start();
  void print();
  void refresh();

  PrintingModel& model_;
  PrepareStep prepare_;
  std::optional<PreparedDocument> prepared_;
  std::optional<PrintingError> error_;
  std::optional<std::string> sent_;
  bool busy_ = true;
  bool printed_ = false;
  bool recorded_ = false;
  bool closed_ = false;

  QLabel* title_;
  ErrorLine* errorLine_;
  QLabel* sentLine_;
  QVBoxLayout* body_;
  QWidget* shown_ = nullptr;
  QPushButton* print_;
};

// Opens the preview over the context, without blocking. `done` hears true
// when the document printed, false when the dialog closed without printing.
// A print that went out but could not be recorded closes as printed, and the
// window says so.
PrintPreviewDialog* showPrintPreview(QWidget* context, PrintingModel& model, PrepareStep prepare,
                                     std::optional<QString> subtitle = std::nullopt,
                                     std::function<void(bool printed)> done = {});

// The sentence for a print that went out but was not recorded.
QString unrecordedPrintText(const std::string& cause);

}  // namespace morvanta::printing
