#pragma once

// Receives a list of events on one device in many orders, and once more
// through a rebuild, and checks that the projectors' tables come out the same
// each time: what every projector promises (events in any order, twice
// over).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine_database.h"
#include "events/event_store.h"
#include "projections/projection_runner.h"

namespace morvanta::test {

// Every row of the tables, in key order, one line each. A column named in
// `leftOut` as "table.column" shows as "~" (a time this device first saw
// something, which differs by design).
inline std::string dumpTables(Database& db, const std::vector<std::string>& tables,
                              const std::set<std::string>& leftOut = {}) {
  std::string out;
  for (const auto& table : tables) {
    std::vector<bool> skip;
    {
      Statement info = db.prepareOnce("PRAGMA table_info(" + table + ")");
      while (info.step()) skip.push_back(leftOut.contains(table + "." + info.text(1)));
    }
    out += "[" + table + "]\n";
    Statement s =
        db.prepareOnce("SELECT * FROM " + table + (skip.size() > 1 ? " ORDER BY 1, 2" : " ORDER BY 1"));
    while (s.step()) {
      for (int i = 0; i < s.columnCount(); ++i) {
        out += (skip[static_cast<std::size_t>(i)] ? "~" : s.isNull(i) ? "<null>" : s.text(i)) + "|";
      }
      out += "\n";
    }
  }
  return out;
}

// All orders of up to five events, else the rotations of the list and of
// its reverse.
inline std::vector<std::vector<std::size_t>> replayOrders(std::size_t count) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::vector<std::size_t>> orders;
  if (count <= 5) {
    do orders.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
    return orders;
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t r = 0; r < count; ++r) {
      orders.push_back(order);
      std::rotate(order.begin(), order.begin() + 1, order.end());
    }
    std::reverse(order.begin(), order.end());
  }
  return orders;
}

// The device the events are received on, and the projectors whose tables
// are compared: they are reset before each order, and rebuilt at the end.
struct ReplayDevice {
  EngineDatabase& db;
  ProjectionRunner& runner;
  EventStore& store;
  std::vector<std::string> projectors;

  Projector& projector(const std::string& name) {
    for (auto& p : runner.projectors()) {
      if (p->name() == name) return *p;
    }
    throw std::logic_error("no projector " + name);
  }
  // The projectors' tables emptied and the events gone from the log.
  void forget(const std::vector<EventEnvelope>& events) {
    db.transaction([&] {
      for (const auto& name : projectors) projector(name).reset(db);
      for (const auto& e : events) {
        db.prepare("DELETE FROM outbox WHERE event_id = ?").bind(1, e.eventId()).run();
        db.prepare("DELETE FROM events WHERE event_id = ?").bind(1, e.eventId()).run();
        db.prepare("DELETE FROM restamps WHERE event_id = ?").bind(1, e.eventId()).run();
      }
    });
  }
  // The projectors rebuilt from the whole log.
  void rebuild() {
    for (const auto& name : projectors) {
      db.prepare("DELETE FROM projection_cursors WHERE projector = ?").bind(1, name).run();
    }
    runner.rebuild();
  }
};

// Receives the events one at a time in each of `orders` (replayOrders when
// none are given), then rebuilds the projectors from the log; the tables must
// come out the same every time, every column but those left out. `check`,
// when given, runs after each order and after the rebuild (a kept table
// against the plain read of the rows it is kept from).
inline void expectSameInEveryOrder(ReplayDevice device, const std::vector<EventEnvelope>& events,
                                   const std::vector<std::string>& tables, const std::set<std::string>& leftOut = {},
                                   std::vector<std::vector<std::size_t>> orders = {},
                                   const std::function<void()>& check = {}) {
  if (orders.empty()) orders = replayOrders(events.size());
  std::optional<std::string> first;
  std::string firstOrder;
  for (const auto& o : orders) {
    device.forget(events);
    std::string seen;
    for (std::size_t i : o) {
      ReceiveOutcome outcome = device.store.receive({events[i]}, false, "cloud");
      EXPECT_TRUE(outcome.refusals.empty()) << events[i].eventType();
      seen += events[i].eventType() + " ";
    }
    if (check) check();
    std::string now = dumpTables(device.db, tables, leftOut);
    if (!first) {
      first = now;
      firstOrder = seen;
    } else {
      ASSERT_EQ(now, *first) << "received as: " << seen << "\nfirst as: " << firstOrder;
    }
  }
  device.rebuild();
  if (check) check();
  EXPECT_EQ(dumpTables(device.db, tables, leftOut), *first) << "after a rebuild";
}

// Two reports of one fact, `a` and `b`, received after `before` in both
// orders while `a`'s time of record becomes `time`: carried by `a` when it
// arrives, or learned after both have been applied (the cloud's copy of `a`
// delivered again). Every way ends with the tables a rebuild gives, every
// column compared but those left out (a last change, which keeps the latest
// time it has seen).
inline void expectSameWhenATimeMoves(ReplayDevice device, const std::vector<EventEnvelope>& before,
                                     const EventEnvelope& a, const EventEnvelope& b, const std::string& time,
                                     const std::vector<std::string>& tables, const std::set<std::string>& leftOut = {}) {
  Json moved = a.toJson();
  moved["server_time"] = time;
  const EventEnvelope restamped = EventEnvelope::fromJson(moved);
  std::vector<EventEnvelope> all = before;
  all.push_back(a);
  all.push_back(b);
  struct Way {
    const char* name;
    std::vector<EventEnvelope> receipts;
  };
  const std::vector<Way> ways = {
      {"a stamped, then b", {restamped, b}},
      {"b, then a stamped", {b, restamped}},
      {"a, b, then a's stamp", {a, b, restamped}},
      {"b, a, then a's stamp", {b, a, restamped}},
  };
  std::vector<std::string> ends;
  for (const Way& way : ways) {
    device.forget(all);
    for (const std::vector<EventEnvelope>* batch : {&before, &way.receipts}) {
      for (const EventEnvelope& e : *batch) {
        ReceiveOutcome outcome = device.store.receive({e}, false, "cloud");
        EXPECT_TRUE(outcome.refusals.empty()) << e.eventType() << " (" << way.name << ")";
      }
    }
    ends.push_back(dumpTables(device.db, tables, leftOut));
  }
  device.rebuild();
  const std::string rebuilt = dumpTables(device.db, tables, leftOut);
  for (std::size_t i = 0; i < ways.size(); ++i) EXPECT_EQ(ends[i], rebuilt) << "received as: " << ways[i].name;
}

}  // namespace morvanta::test
