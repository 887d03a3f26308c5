#pragma once

// How a patient's identity looks everywhere: status chip, hospital number,
// avatar, and the window title of the patient screens.

#include <QFrame>
#include <QImage>
#include <QLabel>

#include <optional>
#include <string>

#include "core/types.h"
#include "registry/patient_summary.h"

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {

class StatusChip : public QLabel {
  Q_OBJECT
 public:
  explicit StatusChip(const std::string& status, QWidget* parent = nullptr);
};

class HospitalNumber : public QLabel {
  Q_OBJECT
 public:
  HospitalNumber(const std::string& number, int pixelSize = 13, int weight = 500, QWidget* parent = nullptr);
};

// A rounded square with the patient's photo, else their initials.
class PatientAvatar : public QWidget {
  Q_OBJECT
 public:
  PatientAvatar(const PatientSummary& patient, std::optional<Bytes> photo, int size, QWidget* parent = nullptr);
  // A new photo; the one on show stays until this one has decoded.
  void setPhoto(const std::optional<Bytes>& photo);
  bool showsPhoto() const { return !photo_.isNull(); }
  QLabel* initials() const { return initials_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
  QImage photo_;
  QLabel* initials_;
};

// The window title of a patient screen.
void titlePatients(EngineShellModel& model, const std::string& section);

}  // namespace morvanta::ui
