/*
 * Plugs printing into the engine: build creates the document models, the font measurer, the
 * network back-end and the print service, and a facility refresh later passes on the time offset.
 */
#include "printing/printing_area.h"

#include "host/engine_services.h"

namespace morvanta::inline printing {
namespace {

class PrintingArea final : public EngineArea {
 public:
  PrintingArea()
      : EngineArea(AreaParts{
            "printing",
            {"billing", "registry", "blob_references", "visits", "lab", "radiology", "clinical", "wards", "theatre"},
            {},
            nullptr}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    const ServiceGround& g = with.ground;
    // The areas whose records print before the documents that print them.
    s.documentModels = std::make_unique<DocumentModels>(
        *s.controlPlane, *s.billing, *s.registry, g.clock, with.deviceId, s.blobs.get(), s.visits.get(), s.lab.get(),
        s.radiology.get(), s.clinical.get(), s.wards.get(), s.theatre.get(), s.database.get());
    // The measurer and the network back-end come before the service, which keeps references to
    // them, so both must live as long as it does. Without print fonts the measurer gets an empty
    // set.
    s.printMeasurer = std::make_unique<PdfMeasurer>(g.printFonts ? *g.printFonts : PdfFontSet{});
    s.networkPrinter = std::make_unique<EscPosNetworkBackend>(g.executor);
    s.printing = std::make_unique<PrintService>(
        *s.database, *s.controlPlane, *s.billing, *s.documentModels, g.clock, s.blobs.get(),
        PrintService::Backends{*s.networkPrinter, g.rawQueue, g.pageQueue}, *s.printMeasurer);
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    // A refresh may carry no offset, or arrive before build has made the models; either way
    // nothing changes.
    if (f.utcOffsetMinutes && s.documentModels) s.documentModels->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& printingArea() {
  // Built on the first call and shared from then on, so the reference stays good until the program
  // ends.
  static const PrintingArea area;
  return area;
}

}  // namespace morvanta::printing
