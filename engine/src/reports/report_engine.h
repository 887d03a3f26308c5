#pragma once

// The engine service that runs the facility's report definitions over what
// this device holds: its event log, the projected tables and its own sync
// bookkeeping. It only reads; its one changing state is the facility's
// offset from UTC, which places events in local days.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_service.h"
#include "capabilities/capability.h"
#include "clock/clock.h"
#include "control_plane/control_plane.h"
#include "core/json.h"
#include "db/engine_database.h"
#include "events/event_envelope.h"
#include "events/event_store.h"
#include "ledger/ledger.h"
#include "reports/report_definitions.h"
#include "reports/report_types.h"

namespace morvanta::inline reports {

// The label of a service line, by its catalogue module code, case included.
std::string serviceLineLabel(std::string_view moduleCode);

// What the reports are run with besides the tables, as of one moment: for
// the same reports over another connection (ReportReader).
struct ReportGround {
  Instant now;
  Duration clockOffset{0};
  std::string tenantId;
  std::string facilityId;
  std::string deviceId;
  int utcOffsetMinutes = 60;
  // None: every kind of record is held here.
  std::optional<CapabilitySet> capabilities;
};

class ReportEngine {
 public:
  using Now = std::function<Instant()>;
  using ClockOffset = std::function<Duration()>;
  // The enrolment's capabilities, asked at each run; none given stands for
  // a device that holds every kind of record.
  using Capabilities = std::function<CapabilitySet()>;

  // A period in the facility's clock: from `start` (inclusive) to `end`
  // (exclusive), as stored time stamps are written, so text order is time
  // order.
  struct Bounds {
    std::string start;
    std::string end;
    bool operator==(const Bounds&) const = default;
  };

  // Display names of who and where, cached for one run.
  class Names {
   public:
    Names(ControlPlane& controlPlane, EngineDatabase& db, std::string deviceId)
        : controlPlane_(controlPlane), db_(db), deviceId_(std::move(deviceId)) {}
    // "" for no one, "the system" for the system actor, else the staff
    // member's name, else the id.
    const std::string& user(const std::string& userId);
    // "this device" for this one, else the peer's host name, else the id.
    const std::string& device(const std::string& deviceId);

   private:
    ControlPlane& controlPlane_;
    EngineDatabase& db_;
    std::string deviceId_;
    std::optional<std::map<std::string, std::string>> staff_;
    std::map<std::string, std::string> users_;
    std::map<std::string, std::string> devices_;
  };

  ReportEngine(EngineDatabase& db, EventStore& events, BillingService& billing, Ledger& ledger,
               ControlPlane& controlPlane, Now correctedNow, std::string deviceId, ClockOffset clockOffset,
               int utcOffsetMinutes = 60, Capabilities capabilities = nullptr);

  // Takes "utc_offset_minutes" by the facility settings' one rule; any other
  // value keeps the offset held.
  void applySettings(const Json& settings);
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }
  ReportGround ground() const;
  // The corrected time the reports are run at.
  Instant now() const { return now_(); }

  std::vector<ReportDefinition> definitions() const;
  // Refuses an id the table lacks.
  const ReportDefinition& definition(std::string_view id) const;
  // Refuses an unknown id, a report only the portal runs and the daily
  // brief; a day of the query that is not "YYYY-MM-DD" raises FormatError.
  ReportResult run(std::string_view id, const ReportQuery& query);
  // The drill-down: each distinct id's event once, as it now stands, in
  // order of record; ids this device does not hold yield nothing.
  std::vector<EventEnvelope> eventsBehind(const std::vector<std::string>& eventIds);

  // --- Money ---
  ReportResult revenue(const ReportDefinition& definition, const ReportQuery& query);
  // Only the query's to-day is read: the as-at day.
  ReportResult outstanding(const ReportDefinition& definition, const ReportQuery& query);
  // The same report's figures alone, as the daily brief shows them: the
  // rows and the owing patients' names are not built.
  ReportResult outstandingFigures(const ReportDefinition& definition, const ReportQuery& query);
  // Empty, or the one exception of the discounts waiting for an authoriser.
  std::vector<ReportException> discountExceptions();
  // Every number of the receipt series this device holds; the query's series
  // is only echoed.
  ReportResult continuity(const ReportDefinition& definition, const ReportQuery& query);
  // Money in and out of the tills over the days, per cashier, and what is
  // still in the till.
  ReportResult cash(const ReportDefinition& definition, const ReportQuery& query);

  // --- The daily brief ---
  // Today at the facility, in the facility's clock, attention first; what
  // the access does not reach is named, not run.
  DailyBrief dailyBrief(const BriefAccess& access);

  // --- What the reports share ---
  Bounds bounds(const ReportQuery& query) const;
  // Local midnight of the day, as a stored time stamp.
  std::string startOfLocalDay(std::string_view day) const;
  static std::string nextDay(std::string_view day);
  // The period's events of the type by time of record, in corrected device
  // time order, upcast.
  std::vector<EventEnvelope> eventsOfType(std::string_view eventType, const ReportQuery& query);
  // Negative, zero or positive: the order of record, then of event id.
  static int byRecord(const EventEnvelope& a, const EventEnvelope& b);
  Names names() { return Names(controlPlane_, db_, deviceId_); }
  // A result of the definition with its name, title, description and the
  // engine's corrected time.
  ReportResult resultOf(const ReportDefinition& definition) const;

  // --- The operational reports ---
  ReportResult newPatients(const ReportDefinition& definition, const ReportQuery& query);
  ReportResult visitsByType(const ReportDefinition& definition, const ReportQuery& query);
  ReportResult devices(const ReportDefinition& definition, const ReportQuery& query);
  // 0 for none; an even count takes the mean of the middle two, halves away
  // from zero.
  static std::int64_t median(std::vector<std::int64_t> minutes);
  // Department code to name, from the facility's queue departments.
  std::map<std::string, std::string> departments();

  // --- The ledger reports: everything posted, whatever the query's days ---
  ReportResult trialBalance(const ReportDefinition& definition, const ReportQuery& query);
  ReportResult ledgerVsHub(const ReportDefinition& definition, const ReportQuery& query);

  // --- Clinical returns ---
  ReportResult nhmis(const ReportDefinition& definition, const ReportQuery& query);
  ReportResult idsrWeekly(const ReportDefinition& definition, const ReportQuery& query);
  // Patient id to date of birth text, for the ids this device has a row of.
  std::map<std::string, std::string> birthDates(const std::vector<std::string>& patientIds);
  // Whether the day "YYYY-MM-DD" falls before the fifth birthday; no or an
  // empty date of birth is none. A date of birth that is not "YYYY-MM-DD"
  // raises FormatError.
  static std::optional<bool> underFive(const std::optional<std::string>& dateOfBirth, std::string_view day);

  // A case notified in the period, and whether it counts: it does not when
  // the same patient and condition were notified in the 14 days before it.
  struct Notification {
    std::string eventId;
    std::string conditionCode;
    bool counts = false;
  };
  // In order of record.
  std::vector<Notification> notifications(const ReportQuery& query);

 private:
  using Operation = ReportResult (ReportEngine::*)(const ReportDefinition&, const ReportQuery&);
  // The reports this device runs, by id; each report adds its line.
  static const std::map<std::string, Operation, std::less<>>& operations();

  EngineDatabase& db_;
  EventStore& events_;
  BillingService& billing_;
  Ledger& ledger_;
  ControlPlane& controlPlane_;
  Now now_;
  std::string deviceId_;
  ClockOffset clockOffset_;
  int utcOffsetMinutes_;
  Capabilities capabilities_;
};

}  // namespace morvanta::reports
