#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "projections/projector.h"

namespace morvanta::inline control_plane {

// Folds the portal's staff, role, catalogue and facility events into the
// control-plane tables. Holds no state.
class ControlPlaneProjector final : public Projector {
 public:
  std::string name() const override { return "control_plane"; }
  int version() const override { return 10; }
  bool reappliesOnTimeOfRecord() const override { return false; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void rebuilt(EngineDatabase& db) override;

  // One branch of the dispatch: the event type and how it is folded.
  using Branch = void (*)(EngineDatabase&, const EventEnvelope&);
  struct Dispatch {
    std::string_view eventType;
    Branch branch;
  };
  // Every control-plane event type, in dispatch order.
  static const std::vector<Dispatch>& dispatch();
  // The tables reset empties, in order; a table the schema does not declare is passed over.
  static const std::vector<std::string_view>& resetTables();

  // --- Payload readers: every branch reads its payload through these ---

  // The value under the key; none when it is absent or null, or the map is no object.
  static const Json* given(const Json& map, std::string_view key);
  // A string as it is; any other non-null value in its text form; else none.
  static std::optional<std::string> text(const Json& map, std::string_view key);
  // A string as it is; none when absent or null; anything else raises TypeError.
  static std::optional<std::string> strictText(const Json& map, std::string_view key);
  // The payload's id under the key, else the envelope's aggregate id.
  static std::string id(const EventEnvelope& envelope, std::string_view key);
  // A boolean, or a number (true unless zero); anything else is none.
  static std::optional<bool> boolean(const Json& map, std::string_view key);
  // The first ten characters of a string of at least ten; else none.
  static std::optional<std::string> date(const Json& value);
  // The time of record: server time when known, else the corrected device time.
  static std::string timeOf(const EventEnvelope& envelope);
  // The text forms of a list's elements (null as "null"); a non-list is an
  // empty list. `alt` is read only when the key is absent or null.
  static std::vector<std::string> stringList(const Json& map, std::string_view key,
                                             std::optional<std::string_view> alt = std::nullopt);
  // The list under the key as JSON text; `otherwise` when the key holds no list.
  static std::string listText(const Json& map, std::string_view key, std::string_view otherwise);
  // The object under the key, else a copy of the whole payload.
  static Json document(const Json& payload, std::string_view key);
  // A count or amount: a number's whole part (toward zero); none when absent
  // or null; anything else raises TypeError.
  static std::optional<std::int64_t> whole(const Json& map, std::string_view key);

  // Writes the facility row with the given document and the stored (or empty) other one.
  static void facilityDocument(EngineDatabase& db, const EventEnvelope& envelope, const std::optional<Json>& settings,
                               const std::optional<Json>& branding);
};

}  // namespace morvanta::control_plane
