/*
 * Declares the control-plane area from its four table-declaring functions and its projector. The
 * area is built on the first call, and later calls return the same object.
 */
#include "control_plane/control_plane_area.h"

#include "control_plane/control_plane_projector.h"
#include "db/schema.h"

namespace morvanta::inline control_plane {

const EngineArea& controlPlaneArea() {
  static const EngineArea area(AreaParts{"control_plane",
                                         {},
                                         {declareControlPlaneTables, declareCatalogTables, declareWardAndHmoTables,
                                          declareClinicalAndFinanceCatalogTables},
                                         makeProjectors<ControlPlaneProjector>});
  return area;
}

}  // namespace morvanta::control_plane
