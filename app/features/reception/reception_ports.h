#pragma once

// What the reception screens take from areas that are not theirs: the
// patient portal's appointment requests, the queue's printing and the
// visits that still owe a self-pay charge. The host's parts implement them;
// a part that is missing on this device is given as none.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/types.h"
#include "events/event_envelope.h"
#include "portal/patient_portal_service.h"
#include "registry/patient_rows.h"

class QWidget;

namespace morvanta::inline reception {

// An open request of the patient portal, with the patient when this device
// holds the record.
struct AppointmentRequestItem {
  std::string requestId;
  std::string patientId;
  std::string departmentCode;
  std::string preferredDate;  // as the portal sent it
  std::string partOfDay;
  std::string reason;
  std::string requestedAt;
  std::optional<Patient> patient;
  bool operator==(const AppointmentRequestItem&) const = default;
};

class PortalRequests {
 public:
  virtual ~PortalRequests() = default;
  virtual std::vector<AppointmentRequestItem> openRequests() = 0;
  // Answers "booked" with the patient's latest booking since the request.
  virtual void answerWithLatestBooking(const std::string& requestId, const Actor& actor) = 0;
  virtual void answer(const std::string& requestId, const Actor& actor, const std::string& outcome,
                      const std::string& note) = 0;
};

// The queue's printing on this device.
class QueuePrinting {
 public:
  virtual ~QueuePrinting() = default;
  virtual bool ticketOnSend() = 0;
  virtual bool hasReceiptPrinter() = 0;
  // Prepares and prints the new entry's ticket; a failure raises with the
  // sentence to show.
  virtual void printQueueTicket(const std::string& entryId) = 0;
  // The preview of the day's queue list, with its subtitle; every
  // department when none.
  virtual void previewQueueList(QWidget* parent, const std::optional<std::string>& department,
                                const std::string& subtitle) = 0;
};

// Of the visits given, those that still owe a self-pay charge.
using UnpaidVisits = std::function<std::set<std::string>(const std::vector<std::string>& visitIds)>;

}  // namespace morvanta::reception
