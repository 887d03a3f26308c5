/*
 * Turns the user's choice of a document into its name, bytes and media type, and such files into
 * attachments. The path comes from a picker passed in, so the size check and the reading work the
 * same without a dialog. Cancelling gives none, while a file that cannot be measured or read
 * throws std::system_error.
 */
#include "support/picked_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "support/file_dialogs.h"
#include "sync/blob_store.h"

namespace morvanta {
namespace {

class DialogPicker final : public DocumentPicker {
 public:
  std::optional<std::filesystem::path> pick() override { return pickDocumentFile(); }
};

Bytes readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
  // The iterators stop at a read error just as they do at the end of the file; only the check of
  // bad() below tells a cut read from a whole one.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), "cannot read " + path.string());
  return bytes;
}

}  // namespace

std::shared_ptr<DocumentPicker> documentDialogPicker() { return std::make_shared<DialogPicker>(); }

std::optional<PickedFile> pickDocument(DocumentPicker& picker, const std::function<void()>& tooLarge) {
  const std::optional<std::filesystem::path> path = picker.pick();
  if (!path) return std::nullopt;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(*path, ec);
  if (ec) throw std::system_error(ec, "cannot read " + path->string());
  if (size > BlobStore::kMaxBytes) {
    tooLarge();
    // A caller's handler that returned still reads nothing.
    throw std::system_error(std::make_error_code(std::errc::file_too_large), path->string());
  }
  // The media type follows from the extension alone; the bytes are not looked at.
  return PickedFile{path->filename().string(), readWhole(*path), mediaTypeForPath(path->string())};
}

std::vector<LabAttachment> attachmentsOfPicked(const std::vector<PickedFile>& files) {
  std::vector<LabAttachment> out;
  out.reserve(files.size());
  for (const PickedFile& f : files) out.push_back(LabAttachment{f.bytes, f.mediaType, f.name});
  return out;
}

}  // namespace morvanta
