#pragma once

// Rows of the four patient-portal tables. Only the patient-portal projector
// writes them; whether a request is answered or a result shared is worked
// out from them at each read, never stored.
#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline portal {

struct ResultShare {
  std::string eventId;
  std::string kind;  // "lab" or "imaging"
  std::string requestId;
  std::string patientId;
  std::string sharedBy;
  std::optional<std::string> note;
  std::string sharedAt;
  bool operator==(const ResultShare&) const = default;
  static const rows::Table<ResultShare>& table();
};

struct AppointmentRequest {
  std::string requestId;
  std::string patientId;
  std::string departmentCode;
  std::string preferredDate;
  std::string partOfDay;  // "morning", "afternoon" or "any"
  std::string reason;
  std::string requestedAt;
  bool operator==(const AppointmentRequest&) const = default;
  static const rows::Table<AppointmentRequest>& table();
};

struct AppointmentRequestAnswer {
  std::string eventId;
  std::string requestId;
  std::string outcome;  // "booked" or "declined"
  std::optional<std::string> appointmentId;
  std::optional<std::string> note;
  std::string answeredBy;
  std::string answeredAt;
  bool operator==(const AppointmentRequestAnswer&) const = default;
  static const rows::Table<AppointmentRequestAnswer>& table();
};

struct OnlinePayment {
  std::string paymentId;
  std::string patientId;
  std::string purpose;  // "top_up" or "owed"
  std::int64_t amountKobo = 0;
  std::string paymentReference;
  std::string paidAt;
  std::string receivedAt;
  bool operator==(const OnlinePayment&) const = default;
  static const rows::Table<OnlinePayment>& table();
};

}  // namespace morvanta::portal
