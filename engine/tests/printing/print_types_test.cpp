/*
 * Pins down how printer settings are read and shown: a PrinterConfig to and from its stored JSON,
 * its label, the parsing of network addresses, and the mapping from document type to role and
 * setting key. The tests are mostly tables of an input and its exact expected result, with the
 * input streamed into the failure message so that a broken row names itself.
 */
#include "printing/print_types.h"

#include <gtest/gtest.h>

#include "printing/print_service.h"
#include "printing/raw_backends.h"

namespace morvanta {
namespace {

TEST(PrintTypesTest, PrinterConfigFromItsStoredJson) {
  const struct {
    const char* json;
    // std::nullopt marks JSON that yields no printer: a name that is blank, null or absent, or a
    // value that is not an object. Other oddities fall back instead. The unknown kind "pdf"
    // becomes Windows, and columns given as "32" or 42.5 become 48, while an integer 0 is kept as
    // it is.
    std::optional<PrinterConfig> config;
  } cases[] = {
      {R"({"kind":"escpos_network","name":"  192.168.1.50  "})", PrinterConfig{"192.168.1.50", PrinterKind::EscPosNetwork, 48}},
      {R"({"kind":"escpos_spooler","name":"Front desk","columns":32})", PrinterConfig{"Front desk", PrinterKind::EscPosSpooler, 32}},
      {R"({"kind":"pdf","name":"Laser","columns":"32"})", PrinterConfig{"Laser", PrinterKind::Windows, 48}},
      {R"({"name":"Laser","columns":42.5})", PrinterConfig{"Laser", PrinterKind::Windows, 48}},
      {R"({"name":"Laser","columns":0})", PrinterConfig{"Laser", PrinterKind::Windows, 0}},
      {R"({"name":9100,"kind":7})", PrinterConfig{"9100", PrinterKind::Windows, 48}},
      {R"({"name":"   "})", std::nullopt},
      {R"({"name":null})", std::nullopt},
      {R"({"kind":"windows"})", std::nullopt},
      {R"(["Laser"])", std::nullopt},
      {R"("Laser")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PrinterConfig::fromJson(Json::parse(c.json)), c.config) << c.json;

  // The -1 shows that neither direction clamps the column count.
  for (const PrinterConfig& config : {PrinterConfig{"a:9101", PrinterKind::EscPosNetwork, 32},
                                      PrinterConfig{"Front desk", PrinterKind::EscPosSpooler, -1},
                                      PrinterConfig{"Laser", PrinterKind::Windows, 48}}) {
    EXPECT_EQ(PrinterConfig::fromJson(config.toJson()), config);
  }
  // Compares dumped text, so the key order kind, name, columns is checked as well.
  EXPECT_EQ(PrinterConfig({"Laser", PrinterKind::Windows, 48}).toJson().dump(),
            R"({"kind":"windows","name":"Laser","columns":48})");
  EXPECT_EQ(PrinterConfig({"Front desk", PrinterKind::EscPosSpooler, 48}).label(), "Front desk (thermal, CUPS RAW)");
  EXPECT_EQ(PrinterConfig({"10.0.0.9", PrinterKind::EscPosNetwork, 48}).label(), "10.0.0.9 (thermal, network)");
  EXPECT_EQ(PrinterConfig({"Laser", PrinterKind::Windows, 48}).label(), "Laser");
}

TEST(PrintTypesTest, NetworkAddressesAndRoles) {
  const struct {
    const char* address;
    const char* host;
    // Port 9100 stands in when the port is absent, empty or not a number. Numbers are not
    // range-checked here, so 70000 and -1 come through unchanged. With "a:b:9101" the middle part
    // is dropped.
    long long port;
  } cases[] = {
      {"192.168.1.50", "192.168.1.50", 9100}, {"192.168.1.50:9101", "192.168.1.50", 9101},
      {" printer.local : 9102 ", "printer.local", 9102}, {"192.168.1.50:", "192.168.1.50", 9100},
      {"192.168.1.50:abc", "192.168.1.50", 9100}, {"a:b:9101", "a", 9101},
      {"a:70000", "a", 70000}, {"a:-1", "a", -1},
  };
  for (const auto& c : cases) {
    const PrinterAddress a = PrinterAddress::parse(c.address);
    EXPECT_EQ(a.host, c.host) << c.address;
    EXPECT_EQ(a.port, c.port) << c.address;
  }
  // Matching is exact and case-sensitive: "Receipt_thermal" with a capital falls through to
  // Document, as does an unlisted type.
  const struct {
    const char* type;
    PrinterRole role;
  } roles[] = {{"receipt_thermal", PrinterRole::Receipt}, {"queue_ticket", PrinterRole::Receipt},
               {"test_page_thermal", PrinterRole::Receipt}, {"specimen_label", PrinterRole::Label},
               {"batch_label", PrinterRole::Label},         {"wristband", PrinterRole::Label},
               {"receipt_a4", PrinterRole::Document},       {"test_page", PrinterRole::Document},
               {"Receipt_thermal", PrinterRole::Document},  {"anything", PrinterRole::Document}};
  for (const auto& r : roles) EXPECT_EQ(PrintService::roleFor(r.type), r.role) << r.type;
  EXPECT_EQ(PrintService::settingKey(PrinterRole::Label), "printers.label");
}

}  // namespace
}  // namespace morvanta
