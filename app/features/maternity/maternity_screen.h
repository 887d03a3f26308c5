#pragma once

// The Maternity module's screen: the midwives' worklists of the antenatal
// clinic, the labour ward and postnatal care, four figures, and booking a
// new pregnancy. A woman opens her pregnancy record. While shown it reloads
// at the host's notices and every minute; tabs and figures never reload.
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "features/maternity/maternity_lines.h"
#include "features/shell/shell_frame.h"

class QTimer;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline maternity {

class EngineMaternityModel;
class NoticeReload;

class MaternityScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr int kReloadMs = 60000;
  MaternityScreen(EngineShellModel& shell, EngineMaternityModel& model,
                  std::function<void(const std::string& pregnancyId)> openPregnancy,
                  MaternityTab tab = MaternityTab::clinic, QWidget* parent = nullptr);
  ~MaternityScreen() override;

  void refresh() override { redraw(); }
  void reload();
  void book();
  void setTab(MaternityTab tab);

  MaternityTab tab() const { return tab_; }
  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  QTimer* timer() const { return timer_; }
  const std::vector<PregnancyItem>& clinic() const { return clinic_; }
  const std::vector<PregnancyItem>& labour() const { return labour_; }
  const std::vector<PregnancyItem>& postnatal() const { return postnatal_; }
  // Of each woman in labour, from every entry on this machine.
  LabourState labourOf(const std::string& pregnancyId) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void redraw();
  QWidget* figures();
  QWidget* tabs();
  QWidget* clinicPanel();
  QWidget* labourPanel();
  QWidget* postnatalPanel();
  QWidget* row(const PregnancyItem& item, const std::string& key, const std::string& subtitle, QWidget* under,
               QWidget* trailing);
  int pastALine() const;

  EngineShellModel& shell_;
  EngineMaternityModel& model_;
  std::function<void(const std::string&)> openPregnancy_;
  MaternityTab tab_;
  std::vector<PregnancyItem> clinic_, labour_, postnatal_;
  std::map<std::string, std::vector<PartographEntry>> entries_;
  bool loading_ = true;
  int reloads_ = 0;
  unsigned generation_ = 0;

  std::unique_ptr<NoticeReload> notices_;
  QTimer* timer_;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::maternity
