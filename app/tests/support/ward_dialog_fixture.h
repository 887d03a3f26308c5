#pragma once

// The ward dialogs over a real engine: a general ward in place of the
// demo's (six beds, ₦50,000 asked) and a side room that asks nothing, beds
// of the test's choosing; Ada registered by the records clerk and the nurse
// signed in.
#include <QCoreApplication>
#include <QWidget>

#include <memory>
#include <string>

#include "features/wards/engine_wards_model.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "theming/theme.h"
#include "widgets/kit.h"

namespace morvanta::test {

class WardDialogTest : public ReceptionTest {
 protected:
  void openWards(const Json& sideRoomBeds) {
    host = openHost();
    cloud_->authorEvent("catalog.ward_upserted", "ward", "W-SIDE",
                        {{"ward_id", "W-SIDE"}, {"code", "SR"}, {"name", "Side room"}, {"kind", "general"},
                         {"deposit_kobo", 0}, {"review_hours", 24}, {"active", true}, {"beds", sideRoomBeds}});
    receiveDemoFacility(*host);
    generalWardOnly(*host);
    signIn(*host, 4);
    ada = registered(*host, "Okafor", "Ada");
    signIn(*host, 2);
    model = std::make_unique<EngineWardsModel>(*host);
    for (const CatalogWard& w : model->wards()) {
      if (w.wardId != "W-SIDE") general = w.wardId;
    }
    parent = std::make_unique<QWidget>();
    applyTheme(parent.get());
    parent->resize(1000, 900);
  }
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    parent.reset();
    model.reset();
    host.reset();
    ReceptionTest::TearDown();
  }
  template <class W = QWidget>
  static W* part(QWidget* in, const std::string& key) {
    return in->findChild<W*>(qs(key));
  }
  static bool shown(QWidget* in, const std::string& key) {
    QWidget* w = part(in, key);
    return w && w->isVisibleTo(in);
  }
  void shoot(QWidget* dialog, const QString& name) { saveDialogAtWidths(*parent, *dialog, name, {1000, 640}); }

  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineWardsModel> model;
  std::unique_ptr<QWidget> parent;
  std::string ada, general;
};

}  // namespace morvanta::test
