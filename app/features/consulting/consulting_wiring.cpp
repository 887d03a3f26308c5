#include "features/consulting/consulting_wiring.h"

#include "features/consulting/consultation_ports.h"
#include "features/consulting/consultation_screen.h"
#include "features/consulting/consulting_screen.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/printing/print_preview.h"
#include "features/shell/app_shell.h"

namespace morvanta {

namespace {

// The visit's documents prepared by the printing model and shown in its
// preview, which prints on the document printer.
class PreviewedClinicalPrinting final : public ClinicalPrinting {
 public:
  explicit PreviewedClinicalPrinting(std::function<PrintingModel*()> printing) : printing_(std::move(printing)) {}

  void preview(QWidget* parent, const std::string& documentType, const std::string& visitId,
               const std::string& subtitle) override {
    PrintingModel* model = printing_();
    if (!model) return;
    showPrintPreview(parent, *model, step(*model, documentType, visitId), QString::fromStdString(subtitle));
  }

 private:
  static PrepareStep step(PrintingModel& model, const std::string& documentType, const std::string& visitId) {
    if (documentType == "discharge_summary") return [&model, visitId] { return model.prepareDischargeSummary(visitId); };
    if (documentType == "referral_letter") return [&model, visitId] { return model.prepareReferralLetter(visitId); };
    return [&model, visitId] { return model.preparePrescription(visitId); };
  }

  std::function<PrintingModel*()> printing_;
};

}  // namespace

ConsultingArea::ConsultingArea(EngineHost& host) : model_(std::make_unique<EngineConsultingModel>(host)) {}

ConsultingArea::~ConsultingArea() = default;

void ConsultingArea::setPrinting(std::unique_ptr<ClinicalPrinting> printing) { printing_ = std::move(printing); }

std::unique_ptr<ConsultingArea> wireConsulting(const WindowParts& parts, ScreenRegistry& screens,
                                               ConsultingNeeds needs) {
  auto area = std::make_unique<ConsultingArea>(parts.host);
  EngineConsultingModel* consulting = &area->model();
  if (needs.printing) area->setPrinting(std::make_unique<PreviewedClinicalPrinting>(needs.printing));
  ClinicalPrinting* printing = area->printing();
  screens.add(ModuleId::consulting, [parts, consulting](const ShellRoute&, AppShell& shell) {
    ConsultingScreen::Actions a;
    a.openConsultation = [&shell](const std::string& id) { shell.openConsultation(id); };
    a.openPatient = patientOpener(shell);
    return new ConsultingScreen(parts.model, *consulting, std::move(a));
  });
  screens.addPrefix("consultation:", [parts, consulting, needs, printing](const ShellRoute& route, AppShell& shell) {
    ConsultationScreen::Actions a;
    a.back = [&shell] { shell.open(ModuleId::consulting); };
    // Opened over a ward chart, the consultation of the stay goes back to it.
    if (route.module != ModuleId::consulting) {
      a.back = [&shell] {
        if (!shell.back()) shell.open(ModuleId::consulting);
      };
      a.backTo = "the ward chart";
    }
    a.openPatient = [&shell](const std::string& id, bool replace) { shell.openPatient(id, replace); };
    a.openDrill = [&shell](const DrillDown& d) { shell.showDrill(d); };
    return new ConsultationScreen(parts.model, *consulting, needs.reception(), route.argument, std::move(a),
                                  ConsultationParts{printing, needs.results()});
  });
  return area;
}

}  // namespace morvanta
