#pragma once

// The Equipment module: today's fridge readings, what is out of service,
// what falls due within two weeks for those who maintain equipment, and the
// whole register, with the dialogs that record what was done. It reloads at
// every notice of the model and after each dialog that recorded something.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "features/shell/shell_frame.h"
#include "governance/equipment_service.h"

class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline equipment {

class EngineEquipmentModel;

class EquipmentScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr const char* kRecorded = "Recorded.";
  static constexpr const char* kReported =
      "Reported. It shows out of service, and a manager sees the incident on the next sync.";
  static constexpr const char* kRestored = "Back in service.";

  EquipmentScreen(EngineShellModel& shell, EngineEquipmentModel& model, QWidget* parent = nullptr);

  void refresh() override { reload(); }
  // Reads the three lists now; what it returns shows them all at once,
  // unless a newer load has begun meanwhile or the screen has gone. None
  // when the read failed: the lists on show stay.
  std::function<void()> startLoad();
  void reload();
  // Puts the item back in service with the note, as its confirmation does.
  void restore(const std::string& equipmentId, const std::string& note);

  const std::vector<EquipmentEntry>& entries() const { return entries_; }
  const std::vector<EquipmentDue>& due() const { return due_; }
  const std::vector<FridgeDay>& fridges() const { return fridges_; }

 private:
  bool maintains() const;
  void redraw();
  // After a dialog: the message, then a load.
  void after(const QString& message);
  QWidget* fridgeRow(const FridgeDay& fridge);
  QWidget* dueLine(const EquipmentDue& due);
  QWidget* equipmentLine(const EquipmentEntry& entry, bool maintains);

  EngineShellModel& shell_;
  EngineEquipmentModel& model_;
  std::vector<EquipmentEntry> entries_;
  std::vector<EquipmentDue> due_;
  std::vector<FridgeDay> fridges_;
  unsigned generation_ = 0;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::equipment
