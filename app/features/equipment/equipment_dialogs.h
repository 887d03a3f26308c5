#pragma once

// The equipment screen's dialogs: a service (maintenance or calibration), a
// breakdown, a fridge's temperature, and the confirmation that puts an item
// back in service. Each sends once: a second press while it runs is ignored.
#include <QDate>

#include <functional>
#include <optional>
#include <string>

#include "governance/equipment_rows.h"
#include "widgets/refusal_form_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace morvanta::inline ui {
class GrowingTextEdit;
class SegmentedControl;
class DateTimePicker;
}  // namespace morvanta::ui

namespace morvanta::inline equipment {

class EngineEquipmentModel;

class ServiceDialog : public RefusalFormDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;
  ServiceDialog(const EquipmentItem& item, const std::string& kind, EngineEquipmentModel& model,
                QWidget* parent = nullptr);
  const std::string& kind() const { return kind_; }
  QDate day() const { return day_; }
  // The day-only picker from 1 January 2000 to today, over this dialog.
  DateTimePicker* pickDay();

 private:
  void save() override;

  EquipmentItem item_;
  EngineEquipmentModel& model_;
  std::string kind_;
  QDate today_;
  QDate day_;
  QLabel* dayLine_;
  QLineEdit* by_;
  QLineEdit* cost_;
  QLineEdit* note_;
};

class BreakdownDialog : public RefusalFormDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;
  BreakdownDialog(const EquipmentItem& item, EngineEquipmentModel& model, QWidget* parent = nullptr);

 private:
  void save() override;

  EquipmentItem item_;
  EngineEquipmentModel& model_;
  QComboBox* severity_;
  GrowingTextEdit* what_;
};

class TemperatureDialog : public RefusalFormDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 440;
  TemperatureDialog(const EquipmentItem& fridge, EngineEquipmentModel& model, QWidget* parent = nullptr);
  // Whether the reading typed lies outside the fridge's range.
  bool outOfRange() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void save() override;
  void redraw();

  EquipmentItem fridge_;
  EngineEquipmentModel& model_;
  QLineEdit* value_;
  QWidget* outOfRange_;
  QLineEdit* action_;
};

// "<name> back in service": the note of what was done, read once it closed.
class RestoreDialog : public FormDialog {
  Q_OBJECT
 public:
  explicit RestoreDialog(const EquipmentItem& item, QWidget* parent = nullptr);
  std::string note() const;

 private:
  void save() override { accept(); }
  QLineEdit* note_;
};

// Each answers true once it recorded something, else false.
ServiceDialog* showServiceDialog(QWidget* parent, const EquipmentItem& item, const std::string& kind,
                                 EngineEquipmentModel& model, std::function<void(bool)> answer);
BreakdownDialog* showBreakdownDialog(QWidget* parent, const EquipmentItem& item, EngineEquipmentModel& model,
                                     std::function<void(bool)> answer);
TemperatureDialog* showTemperatureDialog(QWidget* parent, const EquipmentItem& fridge, EngineEquipmentModel& model,
                                         std::function<void(bool)> answer);
// The note when confirmed, none when not.
RestoreDialog* showRestoreDialog(QWidget* parent, const EquipmentItem& item,
                                 std::function<void(std::optional<std::string>)> answer);

}  // namespace morvanta::equipment
