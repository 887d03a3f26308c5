#pragma once

// Radiology's pieces shown wherever a study appears: the pictures and files
// of a study or a report, and the card of one imaging request with its
// released report. They only display; the one action a card offers is the
// embedding screen's, and the one engine access is the bytes loader the
// caller passes.

#include <QFrame>
#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "radiology/radiology_service.h"
#include "support/thumbnails.h"
#include "widgets/department_card.h"

namespace morvanta::inline ui {
class PopupDialog;
}  // namespace morvanta::ui

namespace morvanta::inline radiology {

// Each attachment of a stored list in order, wrapping 8 pixels apart: a
// picture as a 96-pixel tile that opens full size, anything else as a chip.
// An empty list, or one that does not read, takes no space.
class StudyImages : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTile = 96;
  StudyImages(const std::string& attachmentsJson, BlobLoader loader, QWidget* parent = nullptr);
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// The whole picture in a viewer that pans and zooms, over the window of
// `over`; closing it returns to where the user was.
PopupDialog* openStudyImage(QWidget* over, QImage picture, const QString& title);

// One imaging request and, once released, its report. The acknowledge
// action, when given, is offered while the critical finding waits.
class ImagingReportCard : public DepartmentCard {
  Q_OBJECT
 public:
  ImagingReportCard(const ImagingRequestItem& item, const std::map<std::string, std::string>& staffNames,
                    std::function<void()> acknowledge, BlobLoader loader, QWidget* parent = nullptr);
};

}  // namespace morvanta::radiology
