#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "features/consulting/consulting_queue.h"
#include "shell/shell_state.h"

#include "maternity/maternity_service.h"
#include "telemedicine/telemedicine_service.h"
#include "visits/visit_service.h"

class QTimer;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {
class ErrorLine;
}  // namespace morvanta::ui

namespace morvanta::inline consulting {

class EngineConsultingModel;
class FootMessages;

// The clinician's worklist of the day: the department's open queue, who was
// seen today and today's remote consultations. It reloads at every notice of
// the host (a burst giving one reload), every 60 seconds and after each
// action.
class ConsultingScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kReloadMs = 60000;
  struct Actions {
    std::function<void(const std::string& visitId)> openConsultation;
    std::function<void(const std::string& patientId)> openPatient;
  };

  ConsultingScreen(EngineShellModel& shell, EngineConsultingModel& model, Actions actions, QWidget* parent = nullptr);

  void reload();
  void setDepartment(const std::optional<std::string>& department);
  void callNext();

  int reloads() const { return reloads_; }
  int builds() const { return builds_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& department() const { return department_; }
  const std::vector<QueueRow>& rows() const { return rows_; }
  const std::map<std::string, PregnancyItem>& pregnancies() const { return pregnancies_; }
  QTimer* timer() const { return timer_; }
  FootMessages* messages() const { return messages_; }

 private:
  void scheduleReload();
  // Hides the queue's tables that the redraw left out of the page.
  void hideUnplacedViews();
  void redraw();
  // The action through the model, its refusal on the error line, then a reload.
  void run(const std::function<void()>& action);
  // Asks first when the visit's consultation was never opened.
  void markDone(const std::string& entryId, const std::string& visitId, const QString& name);
  void setLink(const Teleconsultation& t);
  QWidget* header();
  std::vector<QueueLine> queueLines(const std::vector<const QueueRow*>& rows, bool numbered) const;
  // The table kept in `kept`, made at its first use, with the rows read into it.
  QueueLinesView* queueView(QueueLinesView*& kept, const std::vector<const QueueRow*>& rows, bool numbered,
                            const char* key);
  void act(const QueueLine& line, DoctorQueueAction action);
  QWidget* remoteCard();
  QWidget* remoteLine(const Teleconsultation& t, QWidget* actions, int actionsWidth);
  QWidget* remoteActions(const Teleconsultation& t);

  EngineShellModel& shell_;
  EngineConsultingModel& model_;
  Actions actions_;
  std::vector<QueueRow> rows_;
  std::vector<Teleconsultation> remote_;
  // The queue's women with an open pregnancy, by patient id.
  std::map<std::string, PregnancyItem> pregnancies_;
  std::map<std::string, std::string> staffNames_;
  std::optional<std::string> department_;
  std::optional<std::string> error_;
  bool loading_ = true;
  bool reloadPending_ = false;
  int reloads_ = 0;
  QTimer* timer_;
  FootMessages* messages_;
  QVBoxLayout* column_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* banner_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QueueLinesView* mineView_ = nullptr;
  QueueLinesView* seenView_ = nullptr;
  // What the page was last built from, a wait as it reads: a notice that changed none of it
  // leaves the page as it is.
  using RowOnShow = std::tuple<QueueEntry, std::optional<Visit>, std::optional<Patient>, std::optional<std::int64_t>,
                               std::string, bool>;
  // A pregnancy as its tags read: the weeks and the risks.
  using PregnancyOnShow = std::map<std::string, std::pair<std::optional<std::int64_t>, std::vector<std::string>>>;
  using Inputs = std::tuple<std::vector<RowOnShow>, PregnancyOnShow, std::vector<Teleconsultation>,
                            std::map<std::string, std::string>, std::optional<std::string>, std::optional<std::string>,
                            StalenessPresentation, bool>;
  Inputs inputs() const;
  std::optional<Inputs> drawn_;
  int builds_ = 0;
};

}  // namespace morvanta::consulting
