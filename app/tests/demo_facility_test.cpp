#include <gtest/gtest.h>

#include "core/json.h"
#include "pharmacy/pharmacy_service.h"
#include "support/billing_fixture.h"

namespace morvanta {
namespace {

class DemoFacilityTest : public test::BillingTest {
 protected:
  // The demo facility as `serve --demo` gives it, its opening stock too, and
  // its doctor signed in.
  void startDemo() {
    start(doctor);
    cloud_->seedOpeningStock();
    cloud_->seedOpeningStock();  // once only
    receiveDemoFacility(*host);
  }
  std::vector<std::string> labelsFor(const std::string& text) {
    std::vector<std::string> out;
    for (const CatalogDrug& d : host->services().controlPlane->searchDrugs(text)) out.push_back(ControlPlane::drugLabel(d));
    return out;
  }
  std::string storeOfKind(const std::string& kind) {
    for (const Store& s : host->services().controlPlane->stores()) {
      if (s.kind == kind) return s.storeId;
    }
    ADD_FAILURE() << kind;
    return {};
  }
};

TEST_F(DemoFacilityTest, TheFormularyFindsAndChargesTheDemosDrugsFromItsStock) {
  startDemo();
  ControlPlane& catalog = *host->services().controlPlane;
  EXPECT_EQ(labelsFor("arte"), (std::vector<std::string>{"Artemether/lumefantrine 20/120 mg tablets",
                                                         "Artesunate 60 mg injection"}));
  EXPECT_EQ(labelsFor("amox"),
            (std::vector<std::string>{"Amoxicillin 125 mg/5 mL suspension", "Amoxicillin 500 mg capsules",
                                      "Amoxicillin/clavulanate 625 mg tablets"}));

  // The full blood count carries its platelets.
  const std::optional<CatalogLabTest> fbc = catalog.labTestByService(serviceId("LAB-FBC"));
  ASSERT_TRUE(fbc);
  std::vector<std::string> components;
  for (const Json& c : parseJson(fbc->components)) components.push_back(c.at("component_id").get<std::string>());
  EXPECT_EQ(components, (std::vector<std::string>{"HB", "PCV", "WBC", "NEUT", "LYMPH", "PLT"}));

  // Every item of the formulary is stocked in some store; what the counter
  // hands over is in the pharmacy and behind it in the main store.
  PharmacyService& pharmacy = *host->services().pharmacy;
  const std::string dispensary = storeOfKind("dispensary");
  const std::string mainStore = storeOfKind("main");
  const std::vector<StockLevel> levels = pharmacy.stockLevels();
  EXPECT_EQ(levels.size(), catalog.drugs(true).size());
  for (const StockLevel& l : levels) EXPECT_GT(l.total(), 0) << l.drug.genericName;
  for (const char* name : {"artemether", "amoxicillin", "ceftriaxone", "metronidazole", "sodium chloride"}) {
    const CatalogDrug drug = catalog.searchDrugs(name).front();
    const auto level = std::find_if(levels.begin(), levels.end(), [&](const StockLevel& l) { return l.drug.drugId == drug.drugId; });
    ASSERT_NE(level, levels.end()) << name;
    EXPECT_GT(level->byStore.count(dispensary) ? level->byStore.at(dispensary) : 0, 0) << name;
    EXPECT_GT(level->byStore.count(mainStore) ? level->byStore.at(mainStore) : 0, 0) << name;
  }

  // A prescription of a chosen formulary drug is priced from the price list
  // and handed over from the opening stock.
  const CatalogDrug al = catalog.searchDrugs("artemether").front();
  const Actor actor = host->session()->actor();
  const OpenedVisit visit =
      host->services().visits->open({.patientId = patientId, .departmentCode = "OPD", .type = "outpatient"}, actor);
  OrderRequest order;
  order.kind = "prescription";
  order.drugId = al.drugId;
  order.detail = {{"drug", ControlPlane::drugLabel(al)}, {"dose", "4 tablets"}, {"frequency", "bd"}, {"quantity", 24}};
  const std::string rx = host->services().clinical->raiseOrder(visit.visitId, actor, order).events.front().aggregateId();
  pharmacy.price(rx, actor, al.drugId, 24, std::nullopt);
  std::int64_t charged = 0;
  for (const OutstandingItem& i : model->account(patientId).items) {
    if (i.charge.serviceId == al.serviceId) charged = i.charge.priceKobo * i.charge.quantity;
  }
  EXPECT_EQ(charged, 240000);  // 24 tablets at ₦100.00

  // The demo's pharmacist hands it over.
  host->signOutUser();
  signIn(*host, 6);
  DispenseRequest give;
  give.quantity = 24;
  give.storeId = dispensary;
  give.paymentOverrideReason = "Paid at the cashier's";
  await(pharmacy.dispense(rx, host->session()->actor(), give));
  std::int64_t left = 0;
  for (const StockLevel& l : pharmacy.stockLevels(dispensary)) {
    if (l.drug.drugId == al.drugId) left = l.byStore.at(dispensary);
  }
  EXPECT_EQ(left, 192 * 6 - 24);
  // From the batch that expires first.
  std::map<std::string, std::int64_t> byExpiry;
  for (const BatchLevel& b : pharmacy.batchLevels(al.drugId, dispensary)) byExpiry[b.batch.expiresOn] += b.quantity;
  ASSERT_EQ(byExpiry.size(), 2u);
  EXPECT_EQ(byExpiry.begin()->second, 192 * 2 - 24);
}

}  // namespace
}  // namespace morvanta
