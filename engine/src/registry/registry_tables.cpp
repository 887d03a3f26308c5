// The patient registry's tables that other areas read before the registry's
// own projectors exist: the patient record and the cards issued.
#include "db/schema.h"

namespace morvanta {

void declareRegistryTables(Schema& schema) {
  schema.declare({"patients",
                  {textNotNull("patient_id"),
                   textNotNull("hospital_number"),
                   textNotNull("surname"),
                   textNotNull("other_names"),
                   textNotNull("surname_key"),
                   textNotNull("name_key"),
                   textNotNull("date_of_birth"),
                   flag("dob_is_estimate", 0),
                   textNotNull("sex"),
                   text("marital_status"),
                   text("occupation"),
                   text("nationality"),
                   text("state_of_origin"),
                   text("lga"),
                   text("religion"),
                   text("preferred_language"),
                   textNotNull("address"),
                   text("correspondence_address"),
                   textNotNull("phone"),
                   text("phone_alternate"),
                   text("email"),
                   text("blood_group"),
                   text("genotype"),
                   text("disability"),
                   text("nin"),
                   text("nhia_enrollee_number"),
                   text("hmo_scheme_id"),
                   text("hmo_enrollee_number"),
                   text("previous_hospital_number"),
                   text("photo_blob"),
                   withDefault(textNotNull("status"), "'active'"),
                   text("merged_into"),
                   textNotNull("registered_at_device"),
                   textNotNull("registered_at"),
                   textNotNull("updated_at")},
                  {"patient_id"},
                  {}});

  schema.declare({"patient_cards",
                  {textNotNull("card_id"), textNotNull("patient_id"), textNotNull("kind"), text("family_id"),
                   text("charge_id"), textNotNull("issued_by"), textNotNull("issued_at")},
                  {"card_id"},
                  {}});
}

}  // namespace morvanta
