#pragma once

// A report engine over a device with billing and the ledger, with the rows
// and events the reports read written as the tests choose them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../billing/billing_day.h"
#include "clock/clock.h"
#include "money_kit.h"
#include "reports/report_engine.h"
#include "visits/local_day.h"

namespace morvanta::test {

struct ReportKit : ::testing::Test {
  MoneyEngine m;
  // Every kind unless a test narrows it.
  CapabilitySet capabilities = everyCapability();
  ReportEngine engine{*m.db,
                      *m.store,
                      m.billing,
                      m.ledger,
                      m.controlPlane,
                      [this] { return m.clock.correctedNow(); },
                      "DEV-A",
                      [this] { return m.clock.offset(); },
                      60,
                      [this] { return capabilities; }};

  static CapabilitySet everyCapability() {
    std::vector<std::string_view> names;
    for (Capability c : kAllCapabilities) names.push_back(nameOf(c));
    return CapabilitySet::fromNames(names);
  }

  void at(const std::string& time) { m.clock.set(parseTime(time)); }
  // One event of this device, by the actor, with that corrected device time.
  std::string logged(const std::string& type, const std::string& deviceTime, const Actor& actor = kCashier) {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = "probe";
    e.aggregateId = "A-" + std::to_string(++written_);
    e.payload = {{"n", written_}};
    const std::string id = m.store->append({e}, actor).front().eventId();
    m.db->prepare("UPDATE events SET device_time_corrected = ? WHERE event_id = ?").bindAll(deviceTime, id).run();
    return id;
  }
  // A copy of a held event as another device's, with that sequence number.
  void heldFrom(const std::string& deviceId, std::int64_t seq, const std::string& like) {
    m.db->prepare(
           "INSERT INTO events SELECT ?1 || '-' || ?2, tenant_id, facility_id, ?1, ?2, event_type, schema_version, "
           "aggregate_type, aggregate_id, payload, blob_refs, causation_id, correlation_id, actor_user_id, actor_role, "
           "device_time, device_time_corrected, server_time, ?1 || '-' || ?2, signature, origin_tier "
           "FROM events WHERE event_id = ?3")
        .bindAll(deviceId, seq, like)
        .run();
  }
  void allSynced() { m.db->exec("UPDATE outbox SET status = 'synced'"); }
  static std::vector<std::string> columnTexts(const ReportTable& table, std::size_t column) {
    std::vector<std::string> out;
    for (const ReportRow& row : table.rows) {
      const auto* text = std::get_if<std::string>(&row.cells.at(column).value);
      out.push_back(text ? *text : "#" + std::to_string(std::get<std::int64_t>(row.cells.at(column).value)));
    }
    return out;
  }
  static std::int64_t number(const ReportCell& cell) { return std::get<std::int64_t>(cell.value); }
  static const ReportFigure& figure(const ReportResult& r, const std::string& key) {
    for (const ReportFigure& f : r.figures) {
      if (f.key == key) return f;
    }
    throw std::runtime_error("no figure " + key);
  }
  int written_ = 0;
};

// A day at two tills through the real services, and a report engine over
// the first device.
struct TwoTillDay {
  MoneyEngine m{"DEV-A"};
  MoneyEngine other{"DEV-B"};
  boost::asio::io_context io;
  ReportEngine engine{*m.db, *m.store, m.billing, m.ledger, m.controlPlane, [this] { return m.clock.correctedNow(); },
                      "DEV-A", [this] { return m.clock.offset(); }};

  TwoTillDay() {
    prepareDay(m, 1);
    prepareDay(other, 501);
    cashiersDay(m, other, io);
  }
  std::string today() const { return localDayOf(m.clock.correctedNow(), engine.utcOffsetMinutes()); }
};

}  // namespace morvanta::test
