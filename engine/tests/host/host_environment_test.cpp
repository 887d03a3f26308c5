/*
 * Checks how the host reads its settings from environment variables, the machine and JSON
 * documents, mostly through tables of input and expected result. The variables are set by an
 * EnvGuard inside the loop or block, before the function under test is called, so one case's value
 * does not serve the next. In the tables for instance, port and domain, one field left empty or
 * zero marks which outcome is expected. A refusal must be an ArgumentError whose whole text
 * matches, including the quoted value. The branding tests separate fields that fall back quietly
 * from those that throw.
 */
#include "host/host_environment.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "env_guard.h"
#include "host/facility_branding.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

using test::EnvGuard;

TEST(HostEnvironment, InstanceNameIsTrimmedLowerCasedAndChecked) {
  const std::string refusal = "MORVANTA_INSTANCE must be 1 to 16 characters of a-z, 0-9 and -, or unset. It was ";
  struct Case {
    const char* value;
    std::string name;   // when accepted
    std::string quoted;  // when refused
  };
  // Blank counts as unset and gives an empty name. The limit is met exactly by the 16 characters
  // of abcdefghij012345, and one more is refused. The refused " -Ward" is quoted as "-ward", so
  // trimming and lower-casing come before the check and show in the message.
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {" Ward-2 ", "ward-2", ""},
      {"a", "a", ""},
      {"abcdefghij012345", "abcdefghij012345", ""},
      {" -Ward", "", "\"-ward\"."},
      {"ward_2", "", "\"ward_2\"."},
      {"abcdefghij0123456", "", "\"abcdefghij0123456\"."},
      {"wärd", "", "\"w\xc3\xa4rd\"."},
  };
  for (const Case& c : cases) {
    EnvGuard env("MORVANTA_INSTANCE", c.value);
    // An empty quoted text selects the accepting branch; the name cannot, because blank input is
    // accepted with an empty one.
    if (c.quoted.empty()) {
      EXPECT_EQ(instanceName(), c.name) << c.value;
    } else {
      try {
        instanceName();
        ADD_FAILURE() << c.value << " was accepted";
      } catch (const ArgumentError& e) {
        EXPECT_EQ(e.what(), refusal + c.quoted);
      }
    }
  }
}

TEST(HostEnvironment, LanPortIsAWholeNumberInRange) {
  const std::string refusal = "MORVANTA_LAN_PORT must be a port between 1024 and 65535, or unset. It was ";
  struct Case {
    const char* value;
    int port;  // 0: refused
  };
  // Unset or blank gives 47443. Both ends of the range are accepted, their neighbours 1023 and
  // 65536 are not, and a sign, a fraction or trailing letters are refused instead of being read up
  // to the first odd character. Zero can stand for refusal because it lies outside the range.
  const Case cases[] = {{"", 47443},   {"  ", 47443},  {"1024", 1024}, {" 65535 ", 65535}, {"1023", 0},
                        {"65536", 0},  {"80", 0},      {"port", 0},    {"4744x", 0},       {"-1", 0},
                        {"+2000", 0},  {"2000.0", 0}};
  for (const Case& c : cases) {
    EnvGuard env("MORVANTA_LAN_PORT", c.value);
    if (c.port != 0) {
      EXPECT_EQ(lanPort(), c.port) << c.value;
    } else {
      try {
        lanPort();
        ADD_FAILURE() << c.value << " was accepted";
      } catch (const ArgumentError& e) {
        std::string value = c.value;
        EXPECT_EQ(e.what(), refusal + "\"" + value + "\".");
      }
    }
  }
}

TEST(HostEnvironment, LanDomainIsADomainNameOrTheDevcloudsOwn) {
  const std::string refusal = "MORVANTA_LAN_DOMAIN must be a domain name such as lan.example.org, or unset. It was ";
  struct Case {
    const char* value;
    std::string domain;  // empty: refused, quoting the trimmed, lower-cased text
    std::string quoted;
  };
  // A single label such as localhost passes, while an empty label, a trailing dot, an underscore,
  // a leading hyphen, a blank or a slash does not.
  const Case cases[] = {
      {"", "devcloud.test", ""},
      {"  ", "devcloud.test", ""},
      {" Ward.Example.ORG ", "ward.example.org", ""},
      {"lan-1.example.org", "lan-1.example.org", ""},
      {"localhost", "localhost", ""},
      {"-lan.example.org", "", "-lan.example.org"},
      {"lan..example.org", "", "lan..example.org"},
      {"lan.example.org.", "", "lan.example.org."},
      {"lan_1.example.org", "", "lan_1.example.org"},
      {"lan example.org", "", "lan example.org"},
      {"Lan/../x", "", "lan/../x"},
  };
  for (const Case& c : cases) {
    EnvGuard env("MORVANTA_LAN_DOMAIN", c.value);
    if (!c.domain.empty()) {
      EXPECT_EQ(lanDomain(), c.domain) << c.value;
    } else {
      try {
        lanDomain();
        ADD_FAILURE() << c.value << " was accepted";
      } catch (const ArgumentError& e) {
        EXPECT_EQ(e.what(), refusal + "\"" + c.quoted + "\".");
      }
    }
  }
}

TEST(HostEnvironment, DataFolderFollowsTheBaseDirectoriesAndTheInstance) {
  test::TempDir dir;
  {
    EnvGuard xdg("XDG_DATA_HOME", dir.path().c_str());
    EXPECT_EQ(dataBaseFolder(), dir.path());
  }
  {
    // An empty XDG_DATA_HOME counts as unset, so the folder is built from HOME.
    EnvGuard xdg("XDG_DATA_HOME", "");
    EnvGuard home("HOME", dir.path().c_str());
    EXPECT_EQ(dataBaseFolder(), dir.path() / ".local" / "share");
  }
  {
    // A relative XDG_DATA_HOME is ignored; without HOME the current folder.
    EnvGuard xdg("XDG_DATA_HOME", "relative");
    EnvGuard home("HOME", "");
    EXPECT_EQ(dataBaseFolder(), std::filesystem::current_path());
  }
  // The instance is appended with a hyphen only when there is one, which keeps the data of named
  // instances apart from the unnamed one.
  EXPECT_EQ(dataFolderFor("/base", ""), std::filesystem::path("/base/morvanta"));
  EXPECT_EQ(dataFolderFor("/base", "ward-2"), std::filesystem::path("/base/morvanta-ward-2"));
}

TEST(HostEnvironment, MachineDetailsAndDiskSpace) {
  EXPECT_EQ(kInstalledBuild, 1);
  // The build is the number after the plus sign; a suffix that is not a number gives 1.
  EXPECT_EQ(installedBuildOf("1.2.3+45"), 45);
  EXPECT_EQ(installedBuildOf("1.2.3+beta"), 1);
  EXPECT_FALSE(machineName().empty());
  EXPECT_TRUE(osVersionText().starts_with("Linux ")) << osVersionText();

  test::TempDir dir;
  std::optional<DiskSpace> space = diskSpaceOf(dir.path());
  ASSERT_TRUE(space);
  EXPECT_GT(space->total, 0u);
  EXPECT_LE(space->free, space->total);
  // A path that does not exist yields no value instead of an exception.
  EXPECT_FALSE(diskSpaceOf(dir / "missing"));
}

TEST(HostEnvironment, PinLengthIsReadLeniently) {
  struct Case {
    Json settings;
    int length;
  };
  // Numbers outside 4 to 6 are pulled to the nearer end, so 3 becomes 4 and 9 becomes 6. Digits in
  // a string and a whole 5.0 are read as numbers; a missing, null or unreadable value gives 4.
  const Case cases[] = {{Json::object(), 4},         {{{"pin_length", 5}}, 5},    {{{"pin_length", "6"}}, 6},
                        {{{"pin_length", 3}}, 4},    {{{"pin_length", 9}}, 6},    {{{"pin_length", "six"}}, 4},
                        {{{"pin_length", 5.0}}, 5},  {{{"pin_length", nullptr}}, 4}};
  for (const Case& c : cases) EXPECT_EQ(pinLengthFrom(c.settings), c.length) << c.settings.dump();
}

TEST(FacilityBranding, ReadsTheDocument) {
  EXPECT_EQ(FacilityBranding::fromDocument(Json::object(), std::nullopt), FacilityBranding{});

  struct Colour {
    const char* text;
    Argb colour;
  };
  // Six hex digits after the hash gain a full alpha byte, so #0b1f3a becomes 0xFF0B1F3A. Eight
  // digits, three digits or a missing hash give the default colour without an error.
  for (const Colour& c : {Colour{"#0b1f3a", 0xFF0B1F3A}, Colour{"  #22C55E ", 0xFF22C55E},
                          Colour{"#1E88E5FF", FacilityBranding::kDefaultColour},
                          Colour{"#abc", FacilityBranding::kDefaultColour},
                          Colour{"22C55E", FacilityBranding::kDefaultColour}}) {
    EXPECT_EQ(FacilityBranding::fromDocument({{"primary_colour", c.text}}, std::nullopt).primaryColour, c.colour)
        << c.text;
  }

  // The name keeps its outer blanks, but a blank motto becomes no value. Among the letterhead
  // lines the non-strings are dropped and the empty string stays. The logo bytes come from the
  // second argument, not from the document.
  const Json document = {{"name", " General Hospital "},  {"short_name", "GH"},     {"motto", "   "},
                         {"letterhead_lines", {"a", 1, "", nullptr, "b"}}, {"nhia_number", "NH-1"},
                         {"daily_quote", 7},              {"logo_blob", "  "}};
  FacilityBranding b = FacilityBranding::fromDocument(document, Bytes{1, 2});
  EXPECT_EQ(b.name, " General Hospital ");
  EXPECT_EQ(b.shortName, "GH");
  EXPECT_FALSE(b.motto);
  EXPECT_EQ(b.letterheadLines, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(b.nhiaNumber, "NH-1");
  EXPECT_FALSE(b.dailyQuote);
  EXPECT_EQ(b.logo, (Bytes{1, 2}));
  EXPECT_FALSE(FacilityBranding::logoBlobOf(document));
  EXPECT_EQ(FacilityBranding::logoBlobOf({{"logo_blob", "abc"}}), "abc");

  // A wrong type in these fields throws, unlike the numeric daily_quote above, which is read as
  // absent.
  for (const Json& wrong : {Json{{"name", 1}}, Json{{"short_name", true}}, Json{{"primary_colour", 5}},
                            Json{{"letterhead_lines", "one"}}}) {
    EXPECT_THROW(FacilityBranding::fromDocument(wrong, std::nullopt), TypeError) << wrong.dump();
  }
}

TEST(FacilityBranding, Initials) {
  EXPECT_EQ(initialsOf("General Hospital of the North"), "GHN");
  // The apostrophe splits a word: St, Mary, s, Clinic would give four letters, and the limit of
  // three cuts off the C.
  EXPECT_EQ(initialsOf("St. Mary's Clinic"), "SMS");
  EXPECT_EQ(initialsOf("of the and for"), "");
  EXPECT_EQ(initialsOf("ada obi nwosu okafor"), "AON");
  FacilityBranding b;
  // A branding with nothing set still shows a letter, although initialsOf itself can return an
  // empty text.
  EXPECT_EQ(b.initials(), "M");
  b.shortName = "lagos clinic";
  EXPECT_EQ(b.initials(), "LC");
}

}  // namespace
}  // namespace morvanta
