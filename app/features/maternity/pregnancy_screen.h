#pragma once

// One pregnancy's record: who the woman is and the booking's facts, the
// actions a midwife takes next, the partograph while she is in labour, the
// delivery with its babies, and the postnatal and antenatal contacts. Every
// write happens in a dialog; the page reloads after each that succeeded and
// at the host's notices while it is shown.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/maternity/maternity_lines.h"
#include "features/maternity/partograph_chart.h"
#include "features/shell/shell_frame.h"

class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline maternity {

class EngineMaternityModel;
class NoticeReload;

class PregnancyScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  PregnancyScreen(EngineShellModel& shell, EngineMaternityModel& model, std::string pregnancyId,
                  std::function<void(const std::string&)> openPatient, std::function<void()> back = {},
                  QWidget* parent = nullptr);
  ~PregnancyScreen() override;

  void refresh() override { redraw(); }
  void reload();

  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  const std::optional<PregnancyItem>& pregnancy() const { return item_; }
  const PartographChart* chart() const { return chart_; }
  LabourState labour() const { return labour_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void redraw();
  void after(bool succeeded, const QString& notice);
  std::function<void(bool)> answered(const QString& notice);
  QWidget* titleBar();
  QWidget* header();
  QWidget* actions();
  QWidget* partographPanel();
  QWidget* deliveryPanel();
  QWidget* postnatalPanel();
  QWidget* contactsPanel();

  EngineShellModel& shell_;
  EngineMaternityModel& model_;
  std::string pregnancyId_;
  std::function<void(const std::string&)> openPatient_;
  std::function<void()> back_;

  std::optional<PregnancyItem> item_;
  std::vector<AntenatalContact> contacts_;
  PartographChart::Entries entries_ = std::make_shared<const std::vector<PartographEntry>>();
  LabourState labour_;
  std::optional<Delivery> delivery_;
  std::vector<Baby> babies_;
  std::vector<std::optional<std::string>> babyIds_;
  std::vector<PostnatalContact> postnatal_;
  std::optional<MaternityService::Closing> closing_;
  StaffNames staff_;
  bool loading_ = true;
  bool started_ = false;
  int reloads_ = 0;
  unsigned generation_ = 0;

  std::unique_ptr<NoticeReload> notices_;
  PartographChart* chart_;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::maternity
