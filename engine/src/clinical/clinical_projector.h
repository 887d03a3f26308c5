#pragma once

#include <optional>
#include <string>
#include <vector>

#include "projections/projector.h"

namespace morvanta::inline clinical {

// Folds the fourteen "clinical." event types into the clinical record's
// tables. Events arrive in any order and may be applied again: an amendment
// or ending that comes before what it amends or ends makes a placeholder,
// which the creating event fills; the first creating event keeps its row;
// of two endings of a note, order or problem the greater event id stands;
// an allergy's or medication's clinical fields follow the event that sorts
// last by (time of record, event id). The allergy, medication and vitals
// rows it owns are those of source "consultation"; on the other sources'
// rows it writes only the clinical endings.
class ClinicalProjector final : public Projector {
 public:
  std::string name() const override { return "clinical"; }
  int version() const override { return 2; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;

  // The diagnosis objects held in a `diagnoses` column: none for the empty
  // text or anything but an array; elements that are no object are skipped.
  static std::vector<Json> diagnosesOf(const std::string& column);
  // The "icd10_code" of the first diagnosis marked primary, else of the
  // first one; none for an empty list.
  static std::optional<std::string> primaryCodeOf(const std::vector<Json>& diagnoses);
  // A payload's "diagnoses" in the stored form: each object's code, term and
  // whether it is primary (only the boolean true is), other elements dropped.
  static std::vector<Json> diagnoses(const Json& value);
  // (time a, id a) sorts after (time b, id b), as plain texts.
  static bool laterThan(const std::string& timeA, const std::string& idA, const std::string& timeB,
                        const std::string& idB);
};

}  // namespace morvanta::clinical
