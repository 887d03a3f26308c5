#include "support/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>

#include <cstdlib>

namespace morvanta {

// Qt lists a filter's patterns apart by blanks, and the dialog shows only
// the names, in the forms users know from the other platform. Each letter
// of an extension is matched in either case: names on this system are
// case-sensitive, and cameras and scanners write "SCAN.PNG".
const PickerOptions kDocumentPicker = {
    "Choose a document to attach",
    "Documents (*.pdf;*.jpg;*.jpeg;*.png) (*.[pP][dD][fF] *.[jJ][pP][gG] *.[jJ][pP][eE][gG] *.[pP][nN][gG])"
    ";;All files (*.*) (*)"};
const PickerOptions kImagePicker = {
    "Choose a patient photo",
    "Images (*.jpg;*.jpeg;*.png) (*.[jJ][pP][gG] *.[jJ][pP][eE][gG] *.[pP][nN][gG]);;All files (*.*) (*)"};
const PickerOptions kCsvPicker = {"Choose the file to import",
                                  "Spreadsheet files (*.csv;*.txt) (*.[cC][sS][vV] *.[tT][xX][tT]);;All files (*.*) (*)"};

void preparePicker(QFileDialog& dialog, const PickerOptions& options) {
  const QString filters = QString::fromUtf8(options.filters);
  dialog.setWindowTitle(QString::fromUtf8(options.title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(filters.split(";;"));
  dialog.selectNameFilter(filters.section(";;", 0, 0));
}

namespace {

std::optional<std::filesystem::path> pick(const PickerOptions& options, QWidget* parent) {
  if (!parent) parent = QApplication::activeWindow();
  // The working folder is left as it was; the file must exist.
  QFileDialog dialog(parent);
  preparePicker(dialog, options);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().front();
  if (path.isEmpty()) return std::nullopt;
  return std::filesystem::path(path.toStdString());
}

}  // namespace

std::optional<std::filesystem::path> pickDocumentFile(QWidget* parent) { return pick(kDocumentPicker, parent); }
std::optional<std::filesystem::path> pickImageFile(QWidget* parent) { return pick(kImagePicker, parent); }
std::optional<std::filesystem::path> pickCsvFile(QWidget* parent) { return pick(kCsvPicker, parent); }

std::string mediaTypeForPath(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == "pdf") return "application/pdf";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

std::filesystem::path downloadsDirectory() {
  std::filesystem::path base;
  if (const char* profile = std::getenv("USERPROFILE")) {
    base = profile;
  } else if (const char* home = std::getenv("HOME")) {
    base = home;
  } else {
    base = std::filesystem::temp_directory_path();
  }
  std::filesystem::path folder = base / "Downloads";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace morvanta
