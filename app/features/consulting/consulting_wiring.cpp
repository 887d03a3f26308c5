/*
 * Builds the consulting area of a window and registers its two screens: the queue under
 * ModuleId::consulting and the consultation under the "consultation:" prefix. Printing, results
 * and reception's model are looked up when a preview or a consultation asks for them, not in the
 * constructor. Both screens work on the one model the area owns and hold plain pointers or
 * references into it, so the area has to outlive them.
 */
#include "features/consulting/consulting_wiring.h"

#include "features/consulting/consultation_ports.h"
#include "features/consulting/consultation_screen.h"
#include "features/consulting/consulting_screen.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/lab/lab_wiring.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/printing_wiring.h"
#include "features/radiology/radiology_wiring.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/reception_wiring.h"
#include "features/printing/print_preview.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline consulting {

namespace {

// The visit's documents prepared by the printing model and shown in its
// preview, which prints on the document printer.
class PreviewedClinicalPrinting final : public ClinicalPrinting {
 public:
  // Takes a lookup rather than a model, so the printing area is not needed until a preview is
  // asked for.
  explicit PreviewedClinicalPrinting(std::function<PrintingModel*()> printing) : printing_(std::move(printing)) {}

  void preview(QWidget* parent, const std::string& documentType, const std::string& visitId,
               const std::string& subtitle) override {
    // Looked up afresh for each preview; with no printing model the request ends here and nothing
    // is shown.
    PrintingModel* model = printing_();
    if (!model) return;
    showPrintPreview(parent, *model, step(*model, documentType, visitId), QString::fromStdString(subtitle));
  }

 private:
  // The step keeps its own copy of visitId but only a reference to the model, which must outlive
  // it. A type other than the two named here is prepared as a prescription.
  static PrepareStep step(PrintingModel& model, const std::string& documentType, const std::string& visitId) {
    if (documentType == "discharge_summary") return [&model, visitId] { return model.prepareDischargeSummary(visitId); };
    if (documentType == "referral_letter") return [&model, visitId] { return model.prepareReferralLetter(visitId); };
    return [&model, visitId] { return model.preparePrescription(visitId); };
  }

  std::function<PrintingModel*()> printing_;
};

}  // namespace

ConsultingArea::ConsultingArea(const WindowParts& parts)
    : parts_(parts), model_(std::make_unique<EngineConsultingModel>(parts.host)) {
  const AreaDirectory& areas = parts.areas;
  printing_ =
      std::make_unique<PreviewedClinicalPrinting>([&areas]() -> PrintingModel* { return windowPrinting(areas); });
}

// Defined here because the header only forward-declares the types its unique_ptr members own, and
// deleting them needs the full types.
ConsultingArea::~ConsultingArea() = default;

// Built on the first call and reused after it. It stores the addresses of the two areas' results,
// so those objects must stay in place for as long as this one is used.
ResultSource* ConsultingArea::results() {
  if (!results_) {
    results_ = std::make_unique<ResultSourcesByKind>();
    results_->add("lab", &parts_.areas.get<LabArea>().results());
    results_->add("imaging", &parts_.areas.get<RadiologyArea>().results());
  }
  return results_.get();
}

void ConsultingArea::addScreens(ScreenRegistry& screens) {
  EngineConsultingModel* consulting = model_.get();
  screens.add(ModuleId::consulting, [parts = parts_, consulting](const ShellRoute&, AppShell& shell) {
    ConsultingScreen::Actions a;
    a.openConsultation = [&shell](const std::string& id) { shell.openConsultation(id); };
    a.openPatient = patientOpener(shell);
    return new ConsultingScreen(parts.model, *consulting, std::move(a), shell.pageParent());
  });
  // Captures this, unlike the queue's factory, because it needs the printing and the lazily built
  // results of the area.
  screens.addPrefix("consultation:", [this, consulting](const ShellRoute& route, AppShell& shell) {
    ConsultationScreen::Actions a;
    a.back = [&shell] { shell.open(ModuleId::consulting); };
    // Opened over a ward chart, the consultation of the stay goes back to it.
    if (route.module != ModuleId::consulting) {
      // Going back is tried first; when the shell has nothing to go back to, the consulting queue
      // opens, so the button still leads somewhere.
      a.back = [&shell] {
        if (!shell.back()) shell.open(ModuleId::consulting);
      };
      a.backTo = "the ward chart";
    }
    a.openPatient = [&shell](const std::string& id, bool replace) { shell.openPatient(id, replace); };
    a.openDrill = [&shell](const DrillDown& d) { shell.showDrill(d); };
    return new ConsultationScreen(parts_.model, *consulting, parts_.areas.get<ReceptionArea>().model(), route.argument,
                                  std::move(a), ConsultationParts{printing_.get(), results()}, shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireConsulting(const WindowParts& parts) { return std::make_unique<ConsultingArea>(parts); }

}  // namespace morvanta::consulting
