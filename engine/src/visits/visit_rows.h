/*
 * Gives each of four tables a plain struct whose static table() hands the generic row code its
 * mapping; the visit service builds its SELECTs and reads its rows through it. The rows refer to
 * one another by id alone: an entry names its visit, an appointment may name one. An optional
 * member can be absent, while a plain string has only the empty text to say so.
 */
#pragma once

// Rows of the visit, queue, appointment and recall tables. Only the visit
// projector writes them; a row whose creating time (`openedAt`, `enteredAt`,
// `bookedAt`) is empty is a placeholder, which every reader treats as not on
// this device yet.
#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline visits {

// The status decides what may still happen: a terminal one refuses cancelling, completing and
// triage, and "in_consultation" refuses cancelling alone.
struct Visit {
  std::string visitId;
  std::string patientId;
  std::string type;
  std::string status;
  std::string departmentCode;
  std::optional<std::string> tariffScheduleId;
  std::optional<std::string> hmoSchemeId;
  std::optional<std::string> hmoEnrolleeNumber;
  std::optional<std::string> triageCategory;
  // Compared as text, as in the MAX(opened_at) of lastVisitsOf, so its format must sort in time
  // order.
  std::string openedAt;
  std::string openedAtDevice;
  std::string openedEventId;
  std::optional<std::string> completedAt;
  std::optional<std::string> completedEventId;
  std::optional<std::string> outcome;
  std::optional<std::string> cancelReason;
  std::string updatedAt;
  bool operator==(const Visit&) const = default;
  static const rows::Table<Visit>& table();
};

// One stay in one department's queue. Sending a patient on ends this entry and enters a new one
// under the same visit, so a visit can have several.
struct QueueEntry {
  std::string entryId;
  std::string visitId;
  std::string patientId;
  std::string ticketNumber;
  std::string departmentCode;
  std::string priority;
  std::string status;
  std::string enteredAt;
  std::string enteredEventId;
  std::optional<std::string> calledAt;
  std::optional<std::string> calledEventId;
  std::optional<std::string> room;
  std::optional<std::string> inRoomAt;
  std::optional<std::string> doneAt;
  std::optional<std::string> endedEventId;
  std::optional<std::string> transferredTo;  // the new entry's id, not a department
  std::optional<std::string> leftReason;
  std::string updatedAt;
  bool operator==(const QueueEntry&) const = default;
  static const rows::Table<QueueEntry>& table();
};

// The clinician and the resource are independent of each other: a booking may name either, both or
// neither.
struct Appointment {
  std::string appointmentId;
  std::string patientId;
  std::optional<std::string> clinicianUserId;
  std::optional<std::string> resource;
  std::string startsAt;
  // Booking accepts 5 to 480; the zero here is only the value before a row is read.
  std::int64_t durationMinutes = 0;
  std::string type;
  std::string status;
  std::optional<std::string> notes;
  std::optional<std::string> visitId;
  std::string bookedAt;
  std::string bookedEventId;
  std::string updatedAt;
  std::string updatedEventId;
  bool operator==(const Appointment&) const = default;
  static const rows::Table<Appointment>& table();
};

// Has no id of its own, only the ids of the visit and the patient it belongs to.
struct Recall {
  std::string visitId;
  std::string patientId;
  std::string recallOn;
  std::string reason;
  std::string setAt;
  std::string setEventId;
  std::optional<std::string> satisfiedByVisitId;
  bool operator==(const Recall&) const = default;
  static const rows::Table<Recall>& table();
};

using VisitsCompanion = rows::Companion<Visit>;
using QueueEntriesCompanion = rows::Companion<QueueEntry>;
using AppointmentsCompanion = rows::Companion<Appointment>;
using RecallsCompanion = rows::Companion<Recall>;

}  // namespace morvanta::visits
