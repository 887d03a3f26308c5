#pragma once

// The open-file pickers, the folder exports go to, and media types by name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QFileDialog;
class QWidget;

namespace morvanta {

// Each shows Qt's open-file dialog, modal to the active window (or the given
// parent); none when the user cancels.
std::optional<std::filesystem::path> pickDocumentFile(QWidget* parent = nullptr);
std::optional<std::filesystem::path> pickImageFile(QWidget* parent = nullptr);
std::optional<std::filesystem::path> pickCsvFile(QWidget* parent = nullptr);

// What a picker shows: its title and its filters, the first one selected.
struct PickerOptions {
  const char* title;
  const char* filters;  // Qt's form: "Name (*.a *.b);;All files (*)", the names shown alone
};
extern const PickerOptions kDocumentPicker;
extern const PickerOptions kImagePicker;
extern const PickerOptions kCsvPicker;
// Sets an open-file dialog up as the pickers show it.
void preparePicker(QFileDialog& dialog, const PickerOptions& options);

// By the text after the last "." of the name, lower-cased.
std::string mediaTypeForPath(std::string_view path);

// "Downloads" in $USERPROFILE, else $HOME, else the temporary folder; created
// with its parents. Throws std::filesystem::filesystem_error when it cannot be.
std::filesystem::path downloadsDirectory();

}  // namespace morvanta
