#pragma once

// A document picked from disk to attach, and where it comes from. The size
// is asked before the file is read, so that a file past the attachment
// limit never reaches memory.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "lab/lab_shared.h"

namespace morvanta {

struct PickedFile {
  std::string name;  // the last part of the path
  Bytes bytes;
  std::string mediaType;
};

// Where a document to attach comes from: the file dialog in the app.
class DocumentPicker {
 public:
  virtual ~DocumentPicker() = default;
  // None when the user cancels.
  virtual std::optional<std::filesystem::path> pick() = 0;
};

// The open-file dialog for documents.
std::shared_ptr<DocumentPicker> documentDialogPicker();

// None when the user cancels. A file past the attachment limit calls
// `tooLarge`, which raises the area's own refusal, before a byte is read.
std::optional<PickedFile> pickDocument(DocumentPicker& picker, const std::function<void()>& tooLarge);

// Each picked file as an attachment titled with its name, in pick order.
std::vector<LabAttachment> attachmentsOfPicked(const std::vector<PickedFile>& files);

}  // namespace morvanta
