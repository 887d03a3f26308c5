#pragma once

// The expenses screen's and its dialogs' one way into the engine. It holds
// nothing but the host: every call finds the finance service, the session
// and the control plane at the moment it is made, so it serves the engine
// across the database closing and opening again. Reads answer empty while
// the database is closed; the petty-cash state and every act refuse, the
// closed database first, then nobody signed in. Nothing is refreshed and no
// notice goes out after a write: the screen that acted reloads.
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "features/finance/expenses_error.h"
#include "finance/finance_service.h"
#include "host/engine_host.h"
#include "support/picked_file.h"

namespace morvanta::inline finance {

class EngineExpensesModel : public QObject {
  Q_OBJECT
 public:
  // Without a picker, the file dialog.
  explicit EngineExpensesModel(EngineHost& host, std::shared_ptr<DocumentPicker> picker = {},
                               QObject* parent = nullptr);
  ~EngineExpensesModel() override;
  EngineExpensesModel(const EngineExpensesModel&) = delete;
  EngineExpensesModel& operator=(const EngineExpensesModel&) = delete;

  EngineHost& host() { return host_; }

  // --- Reads: empty while the database is closed ---
  std::vector<RequestItem> requests();
  // Also empty while nobody is signed in.
  std::vector<RequestItem> waitingForMe();
  std::vector<Account> expenseAccounts();
  std::map<std::string, std::string> staffNames();
  // Refused while the database is closed; nobody need be signed in.
  PettyCashState pettyCash();

  // --- Plain answers ---
  std::optional<std::string> userId() const;
  // Whether this machine raised the request, and so may pay it.
  bool raisedHere(const FinanceRequest& request) const;
  // None when cancelled; a file past the attachment limit is refused before
  // it is read.
  std::optional<PickedFile> pickFile();

  // --- As the signed-in staff member; texts go as typed ---
  EventEnvelope raiseExpense(const std::string& accountCode, std::int64_t amountKobo, const std::string& detail,
                             const std::vector<PickedFile>& files, const std::string& payee, const std::string& title);
  EventEnvelope withdraw(const std::string& requestId);
  EventEnvelope decide(const std::string& requestId, bool approve,
                       const std::optional<std::string>& reason = std::nullopt);
  std::vector<EventEnvelope> payExpense(const std::string& requestId, const std::string& method,
                                        const std::string& reference);
  std::vector<EventEnvelope> replenish(const std::string& requestId, const std::string& source);
  std::vector<EventEnvelope> issueFloat(std::int64_t amountKobo, const std::string& source);
  std::vector<EventEnvelope> spend(const std::string& accountCode, std::int64_t amountKobo,
                                   const std::string& description, const std::vector<PickedFile>& files,
                                   const std::string& payee);
  std::vector<EventEnvelope> retire(std::int64_t countedKobo);

 signals:
  // Once per turn of the loop, however many notices the host gave.
  void changed();

 private:
  FinanceService* service() const { return host_.services().finance.get(); }
  ControlPlane* controlPlane() const { return host_.services().controlPlane.get(); }
  template <class F>
  auto act(F&& call) {
    FinanceService& s = openService<FinanceRefused>(service());
    const Actor who = signedInActor<FinanceRefused>(host_);
    return call(s, who);
  }

  EngineHost& host_;
  std::shared_ptr<DocumentPicker> picker_;
  HostChanges changes_;
};

}  // namespace morvanta::finance
