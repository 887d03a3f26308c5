#pragma once

// The theatre dialogs' decisions, toolkit-free so they are tested without a
// screen.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/types.h"

namespace morvanta {

// The start of the next whole hour of the workstation's clock: 14:20 gives
// 15:00, 23:30 the next day's 00:00.
Instant nextHour(Instant at);

// What the book dialog holds of the choice of procedure.
struct ProcedureChoice {
  std::optional<std::string> procedureId;
  std::optional<std::string> theatreId;
  std::string anaesthesia = "spinal";
};

// The procedure becomes the chosen one; when it is known, a theatre of its
// kind is chosen if none is yet, and one that needs no anaesthetist plans
// local anaesthesia.
void chooseProcedure(ProcedureChoice& choice, const std::string& procedureId,
                     const std::vector<CatalogProcedure>& procedures, const std::vector<CatalogTheatre>& theatres);

// The procedure as the drop-down lists it.
std::string procedureChoiceText(const CatalogProcedure& procedure);
// The anaesthetist's label: "(if any)" once the chosen procedure needs none.
std::string anaesthetistLabel(const std::optional<std::string>& procedureId,
                              const std::vector<CatalogProcedure>& procedures);
// What happens to the package charge when the case is cancelled.
std::string cancelChargeSentence(std::int64_t paidKobo);

}  // namespace morvanta
