#pragma once

// Rows of the four telemedicine tables. Only the telemedicine projector
// writes them. A booking whose `bookedAt` is empty is a placeholder made by
// a cancellation, refund, link or mark that arrived before the booking, and
// every reader passes it by.
#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline telemedicine {

struct TeleBooking {
  std::string bookingId;
  std::string patientId;
  std::string doctorUserId;
  std::string startsAt;
  std::string endsAt;
  std::string serviceId;
  std::int64_t priceKobo = 0;
  std::int64_t paidKobo = 0;
  std::string paymentReference;
  std::string bookedAt;
  std::optional<std::string> cancelledBy;
  std::optional<std::string> cancelReason;
  std::optional<std::int64_t> refundDue;  // 0 or 1; null while not cancelled
  std::optional<std::string> cancelledAt;
  std::optional<std::string> refundReference;
  std::optional<std::int64_t> refundKobo;
  std::optional<std::string> refundedAt;
  bool operator==(const TeleBooking&) const = default;
  static const rows::Table<TeleBooking>& table();
};

struct TeleLink {
  std::string eventId;
  std::string bookingId;
  std::string url;
  std::string setBy;
  std::string setAt;
  bool operator==(const TeleLink&) const = default;
  static const rows::Table<TeleLink>& table();
};

struct TeleAttendanceData {
  std::string eventId;
  std::string bookingId;
  std::string outcome;  // "done" or "no_show"
  std::string markedBy;
  std::string markedAt;
  bool operator==(const TeleAttendanceData&) const = default;
  static const rows::Table<TeleAttendanceData>& table();
};

struct TeleVerification {
  std::string eventId;
  std::string accountId;
  std::string patientId;
  std::optional<std::string> newPatient;  // the portal's registration request, as JSON text
  std::string verifiedAt;
  bool operator==(const TeleVerification&) const = default;
  static const rows::Table<TeleVerification>& table();
};

}  // namespace morvanta::telemedicine
