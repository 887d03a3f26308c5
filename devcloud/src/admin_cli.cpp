/*
 * Runs one devcloud command per call. The words are split into positionals, valued options and
 * flags, and the command name is checked against a fixed list; after that the data folder is
 * opened and the matching DevCloud operation runs. The serve command then blocks in its event loop
 * until a signal stops it, while the others print their result and return. Mistakes in the words
 * travel as UsageError up to runDevcloud, which turns them into exit status 2 with the usage text;
 * other exceptions become status 1 with the message alone.
 */
#include "admin_cli.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <map>
#include <optional>

#include "capabilities/capability.h"
#include "clock/clock.h"
#include "ids/ulid.h"
#include "dev_cloud.h"

namespace morvanta::devcloud {
namespace {

// Printed after the message of a UsageError. The defaults it tells of (port 47480, half for
// --paid, ./devcloud-data) are literals in serve, claim and runDevcloud, so a change there has to
// be repeated here.
constexpr const char* kUsage = R"(usage: morvanta_devcloud <command> [--data DIR] ...
  serve [--port N] [--demo]        HTTPS on 127.0.0.1 (port 47480 unless given); --demo seeds first
  seed                             write the demo facility's portal events (once) and print its staff
  pairing-code                     make a pairing code (valid 24 hours, used once)
  list                             list the devices
  approve DEVICE --role hub|standby|station [--capabilities a,b,... | --all-capabilities]
  reject DEVICE | suspend DEVICE | block DEVICE | retire DEVICE
  command DEVICE wipe | rotate_lease | purge_slices --capabilities a,b,...
  release --version V --build N [--file INSTALLER] [--channel C] [--notes TEXT] [--min-supported-build N]
                                   publish a release (the test installer unless --file is given)
  claim --scheme S --charge C --patient P --visit V --service SVC --amount KOBO [--paid KOBO]
                                   as the portal: claim the charge from the scheme, record the scheme paying
                                   --paid (half unless given), close the claim and bill the rest to the patient
The data folder (default ./devcloud-data) holds the CA, the platform keys and the state.
)";

// Option and flag names keep their dashes, so a lookup passes "--data" and not "data". An option
// given twice keeps its last value. The first positional is the command, the second a device id,
// the third the type for "command".
struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::vector<std::string> flags;
  bool has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
  // Absent and empty differ: an option given as an empty text is returned as one, and a caller's
  // value_or default does not replace it.
  std::optional<std::string> option(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

// Derives from runtime_error, so its handler in runDevcloud has to stand before the one for
// std::exception; the other way round a usage mistake would end in status 1 without the usage
// text.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options may stand before, between or after the positionals: "approve D1 --role hub" gives the
// positionals approve and D1 and the option --role with the value hub. Whether an option suits the
// command is not checked here; a known one that the command does not read is simply ignored.
Arguments parse(const std::vector<std::string>& args) {
  static const std::vector<std::string> kWithValue = {"--data", "--port", "--role", "--capabilities",
                                                    "--version", "--build", "--file", "--channel",
                                                    "--notes", "--min-supported-build", "--scheme", "--charge",
                                                    "--patient", "--visit", "--service", "--amount", "--paid"};
  Arguments out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      out.positional.push_back(a);
    } else if (std::find(kWithValue.begin(), kWithValue.end(), a) != kWithValue.end()) {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      // The next word is taken as the value whatever it looks like, so "--paid -5" stores "-5" and
      // leaves the refusal to claim. Advancing i keeps the value from being read again as a word
      // of its own.
      out.options[a] = args[++i];
    } else if (a == "--demo" || a == "--all-capabilities") {
      out.flags.push_back(a);
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  return out;
}

// The flag wins when --capabilities is given as well. Used for approve and for the purge_slices
// command.
CapabilitySet capabilitiesOf(const Arguments& a) {
  if (a.has("--all-capabilities")) return everyCapability();
  return CapabilitySet::fromNames(namesOf(a.option("--capabilities").value_or("")));
}

// The fallback is for an absent option; one that is present but malformed is an error. A sign is
// accepted, so the range is the caller's to check.
std::int64_t optionNumber(const Arguments& a, const std::string& name, std::int64_t otherwise) {
  auto given = a.option(name);
  if (!given) return otherwise;
  try {
    std::size_t used = 0;
    std::int64_t value = std::stoll(*given, &used);
    // stoll stops at the first character that is no digit: "12x" gives 12 with 2 of 3 characters
    // used, and falls through to the error below. Text without a number, or a number too large,
    // throws and ends there too.
    if (used == given->size()) return value;
  } catch (const std::exception&) {
  }
  throw UsageError(name + " takes a whole number");
}

int release(DevCloud& cloud, const Arguments& a, std::ostream& out) {
  DevCloud::Release release;
  release.version = a.option("--version").value_or("");
  // The presence of --build is settled here, so the fallback of 1 passed on the next line does not
  // come into play.
  if (release.version.empty() || !a.option("--build")) throw UsageError("release needs --version and --build");
  release.build = optionNumber(a, "--build", 1);
  // Without --channel or --file the fields keep the values a new Release has.
  release.channel = a.option("--channel").value_or(release.channel);
  release.notes = a.option("--notes");
  if (a.option("--min-supported-build")) release.minSupportedBuild = optionNumber(a, "--min-supported-build", 1);
  if (auto file = a.option("--file")) {
    const std::string bytes = readFile(*file);
    release.installer.assign(bytes.begin(), bytes.end());
  }
  // The release is moved away here, so the line printed below takes its figures from the returned
  // manifest.
  Json manifest = cloud.publishRelease(std::move(release));
  out << "published " << manifest["version"].get<std::string>() << " build " << manifest["build"] << " ("
      << manifest["size"] << " bytes, sha256 " << manifest["sha256"].get<std::string>() << ")\n";
  return 0;
}

// The portal's four claim events for one charge, with every key the
// devices read.
int claim(DevCloud& cloud, const Arguments& a, std::ostream& out) {
  // Refuses an option that is empty as well as one that is absent.
  const auto required = [&](const std::string& name) {
    std::optional<std::string> v = a.option(name);
    if (!v || v->empty()) throw UsageError("claim needs " + name);
    return *v;
  };
  const std::string scheme = required("--scheme");
  const std::string charge = required("--charge");
  const std::string patient = required("--patient");
  const std::string visit = required("--visit");
  const std::string service = required("--service");
  // Called for the check alone; the value is read as a number on the next line.
  required("--amount");
  const std::int64_t amount = optionNumber(a, "--amount", 0);
  // Whole kobo, rounded down: an amount of 501 gives 250 paid and leaves 251 for the patient.
  const std::int64_t paid = optionNumber(a, "--paid", amount / 2);
  // Stands before the first authorEvent, so a refused amount leaves no half-written claim.
  if (amount <= 0 || paid < 0 || paid > amount) throw UsageError("claim needs 0 <= --paid <= --amount, --amount > 0");
  UlidGenerator ids;
  const std::string claimId = ids.next();
  // One line id ties the submission, the remittance and the shortfall to the same charge line, so
  // it is drawn once before any of them is authored.
  const std::string lineId = ids.next();
  const std::string remittanceId = ids.next();
  const std::string shortfallId = ids.next();
  const std::string today = formatTime(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now())).substr(0, 10);
  // The end of a ULID comes from its random part; the leading characters hold the time and would
  // be alike for claims made close together.
  const std::string number = "CLM-" + claimId.substr(claimId.size() - 6);
  cloud.authorEvent("claim.submitted", "claim", claimId,
                    {{"claim_id", claimId},
                     {"claim_number", number},
                     {"scheme_id", scheme},
                     {"submitted_on", today},
                     {"lines", Json::array({{{"line_id", lineId},
                                             {"charge_id", charge},
                                             {"patient_id", patient},
                                             {"amount_kobo", amount}}})}});
  cloud.authorEvent("claim.remittance_recorded", "claim", claimId,
                    {{"claim_id", claimId},
                     {"remittance_id", remittanceId},
                     {"received_on", today},
                     {"lines", Json::array({{{"line_id", lineId},
                                             {"paid_kobo", paid},
                                             {"reason_code", paid < amount ? "PART" : "PAID"}}})}});
  cloud.authorEvent("claim.closed", "claim", claimId, {{"claim_id", claimId}, {"closed_on", today}});
  // A claim paid in full ends after three events, and the shortfall id drawn above is then neither
  // stored nor printed. With 1000 claimed and 400 paid, 600 is billed to the patient.
  if (paid < amount) {
    cloud.authorEvent("claim.shortfall_billed", "claim", claimId,
                      {{"line_id", lineId},
                       {"claim_id", claimId},
                       {"charge_id", charge},
                       {"patient_id", patient},
                       {"shortfall_id", shortfallId},
                       {"visit_id", visit},
                       {"service_id", service},
                       {"amount_kobo", amount - paid},
                       {"description", "Not paid by the scheme"}});
  }
  out << "claim " << number << " (" << claimId << "): line " << lineId << " paid " << paid << " of " << amount
      << (paid < amount ? ", shortfall charge " + shortfallId : std::string()) << "\n";
  return 0;
}

void printMembers(const std::vector<DevCloud::DemoMember>& members, std::ostream& out) {
  out << "demo staff (email  password  badge  PIN  role):\n";
  for (const DevCloud::DemoMember& m : members) {
    out << "  " << m.email << "  " << m.password << "  " << m.badge << "  " << m.pin << "  " << m.role << "  ("
        << m.name << ")\n";
  }
}

int serve(DevCloud& cloud, const Arguments& a, std::ostream& out) {
  int port = 47480;
  if (auto given = a.option("--port")) {
    try {
      port = std::stoi(*given);
    } catch (const std::exception&) {
      // Text without a number, or one too large for an int, becomes -1 so that the range check
      // below gives the one message for both.
      port = -1;
    }
    if (port < 0 || port > 65535) throw UsageError("--port takes a port from 0 to 65535");
  }
  cloud.setDemo(a.has("--demo"));
  if (a.has("--demo")) {
    // The order matters: seedDemoDay builds on the staff, schemes, services and tariffs already
    // among the portal events, and returns without writing when it misses them.
    printMembers(cloud.seed(), out);
    cloud.seedOpeningStock();
    cloud.seedDemoDay();
  }
  // The demo publishes the running build, so that hubs have a release to relay.
  if (a.has("--demo") && !cloud.releaseManifest()) {
    DevCloud::Release running;
    running.version = "0.1.0";
    running.build = 1;
    cloud.publishRelease(std::move(running));
  }
  // Declared before the server and the signal set, which both work on it, so that it is destroyed
  // after them.
  boost::asio::io_context io;
  DevCloudServer server(io.get_executor(), cloud, static_cast<std::uint16_t>(port));
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  // Stopping the context makes run() below return, and serve then ends with status 0.
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
  // Flushed because run() blocks: a script waiting for the address or the trust anchor would
  // otherwise see nothing while the text sat in the buffer.
  out << "devcloud listening on " << server.origin() << (a.has("--demo") ? " (demo: every enrolment approved)" : "")
      << "\n"
      << "trust anchor: " << cloud.caFile().string() << "\n"
      << std::flush;
  io.run();
  return 0;
}

}  // namespace

int runDevcloud(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    Arguments a = parse(args);
    if (a.positional.empty()) throw UsageError("no command");
    const std::string command = a.positional[0];
    // Called inside the branches that need a device, so that "list" or "seed" does not ask for an
    // id.
    const auto device = [&]() -> const std::string& {
      if (a.positional.size() < 2) throw UsageError(command + " needs a device id");
      return a.positional[1];
    };
    static const std::vector<std::string> kCommands = {"serve",   "seed",    "pairing-code", "list",   "approve",
                                                       "reject",  "suspend", "block",        "retire", "command",
                                                       "release", "claim"};
    // Checked before the DevCloud is built, so a mistyped command does not touch the data folder.
    if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end()) {
      throw UsageError("unknown command " + command);
    }
    DevCloud cloud(a.option("--data").value_or("devcloud-data"));

    if (command == "serve") return serve(cloud, a, out);
    if (command == "release") return release(cloud, a, out);
    if (command == "claim") return claim(cloud, a, out);
    if (command == "seed") {
      printMembers(cloud.seed(), out);
      cloud.seedOpeningStock();
      cloud.seedDemoDay();
    } else if (command == "pairing-code") {
      out << cloud.makePairingCode() << "\n";
    } else if (command == "list") {
      for (const DeviceRecord& d : cloud.devices()) {
        out << d.deviceId << "  " << d.status << "  " << d.role.value_or("-") << "  "
            << (d.capabilities.empty() ? "-" : d.capabilities) << "  " << (d.hostname.empty() ? "-" : d.hostname)
            << "  " << d.enrolledAt << "\n";
      }
    } else if (command == "approve") {
      auto role = a.option("--role");
      if (!role) throw UsageError("approve needs --role");
      cloud.approve(device(), *role, capabilitiesOf(a));
      out << "approved " << device() << "\n";
    } else if (command == "command") {
      if (a.positional.size() < 3) throw UsageError("command needs a device id and a type");
      const std::string& type = a.positional[2];
      Json payload = Json::object();
      // The other types go out with an empty object. The type itself is not checked here.
      if (type == "purge_slices") payload["capabilities"] = capabilitiesOf(a).names();
      out << cloud.queueCommand(device(), type, payload) << "\n";
    } else {
      // Reached by the four status commands alone, since the list above refused unknown names and
      // the earlier branches took the rest. A name added to that list without a branch of its own
      // would make at() throw, giving status 1.
      static const std::map<std::string, std::string> kStatus = {
          {"reject", "rejected"}, {"suspend", "suspended"}, {"block", "blocked"}, {"retire", "retired"}};
      cloud.setStatus(device(), kStatus.at(command));
      out << kStatus.at(command) << " " << device() << "\n";
    }
    return 0;
  } catch (const UsageError& e) {
    err << "morvanta_devcloud: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    err << "morvanta_devcloud: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace morvanta::devcloud
