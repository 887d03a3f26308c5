#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/reception/booking_dialog.h"
#include "features/reception/reception_ports.h"
#include "visits/visit_service.h"

class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline reception {

class EngineReceptionModel;

// One day of the appointment calendar against the slot template of a
// chosen calendar, the week around it, and the portal's open requests.
// It reloads at every notification of the host and after every action.
class AppointmentsScreen : public QWidget {
  Q_OBJECT
 public:
  AppointmentsScreen(EngineShellModel& shell, EngineReceptionModel& model,
                     std::function<void(const std::string&)> openPatient,
                     std::optional<PatientSummary> bookFor = std::nullopt, QWidget* parent = nullptr);

  void reload();
  void go(Instant day);
  void chooseCalendar(const std::string& key);
  void book(std::optional<Instant> at, std::optional<PatientSummary> patient);
  void act(const std::string& appointmentId, const std::string& action);
  void bookRequest(const std::string& requestId);
  void declineRequest(const std::string& requestId);

  Instant day() const { return day_; }
  bool loading() const { return loading_; }
  const AppointmentCalendar& calendar() const { return calendar_; }
  std::vector<AppointmentCalendar> calendars() const;
  int reloads() const { return reloads_; }

 private:
  void redraw();
  // The calendar's slots on the day shown.
  std::vector<Slot> slotsShown();
  QWidget* weekStrip();
  QWidget* dayView();
  QWidget* appointmentLine(const AppointmentRow& row);
  QWidget* requestsCard();
  const AppointmentRow* rowOf(const std::string& appointmentId) const;
  std::string nameOf(const AppointmentRow& row) const;
  // The write, its refusal as a passing notice, then the reload.
  void run(const std::function<void()>& write, const std::function<void()>& after = {});
  void answer(const std::function<void()>& write, const QString& success);

  EngineShellModel& shell_;
  EngineReceptionModel& model_;
  std::function<void(const std::string&)> openPatient_;
  Instant day_;
  std::vector<AppointmentRow> rows_;
  std::vector<AppointmentRequestItem> requests_;
  std::vector<Clinician> clinicians_;
  std::vector<Slot> slots_;
  bool manage_ = false;
  std::string todayKey_;
  AppointmentCalendar calendar_{"*", "Everyone", std::nullopt, std::nullopt};
  bool loading_ = true;
  bool allowed_ = false;
  int reloads_ = 0;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::reception
