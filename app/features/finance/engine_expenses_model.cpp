/*
 * Forwards expense and petty-cash calls from the screens to the finance service, which is looked
 * up afresh for every call because it is null while the database is closed. List reads turn that
 * null into an empty answer, while pettyCash and the acts throw FinanceRefused. The acts go
 * through act, which settles the service and then the signed-in actor before the lambda runs. Host
 * notices come back the other way, through changes_, as the changed signal.
 */
#include "features/finance/engine_expenses_model.h"

#include "sync/blob_store.h"

namespace morvanta::inline finance {

// A null picker is replaced here, so pickFile can dereference picker_ unchecked. changes_ is
// declared last and so is destroyed first, while the members its callback could reach still exist.
EngineExpensesModel::EngineExpensesModel(EngineHost& host, std::shared_ptr<DocumentPicker> picker, QObject* parent)
    : QObject(parent),
      host_(host),
      picker_(picker ? std::move(picker) : documentDialogPicker()),
      changes_(host, this, [this] { emit changed(); }) {}

EngineExpensesModel::~EngineExpensesModel() = default;

// --- Reads ---

std::vector<RequestItem> EngineExpensesModel::requests() {
  return service() ? service()->requests() : std::vector<RequestItem>{};
}

// Nobody signed in and a closed database give the same empty list, so a caller cannot tell them
// apart from having nothing to approve.
std::vector<RequestItem> EngineExpensesModel::waitingForMe() {
  const std::optional<std::string> me = userId();
  if (!service() || !me) return {};
  return service()->waitingFor(*me);
}

std::vector<Account> EngineExpensesModel::expenseAccounts() {
  return service() ? service()->expenseAccounts() : std::vector<Account>{};
}

std::map<std::string, std::string> EngineExpensesModel::staffNames() {
  return controlPlane() ? controlPlane()->namesByUserId() : std::map<std::string, std::string>{};
}

// Goes round act, since no actor is needed.
PettyCashState EngineExpensesModel::pettyCash() { return openService<FinanceRefused>(service()).pettyCash(); }

// --- Plain answers ---

std::optional<std::string> EngineExpensesModel::userId() const {
  const std::optional<Session> session = host_.session();
  if (!session) return std::nullopt;
  return session->userId();
}

// Compares devices, not people: a colleague's request raised on this machine counts. False while
// the database is closed.
bool EngineExpensesModel::raisedHere(const FinanceRequest& request) const {
  return service() && request.raisedOnDevice == service()->deviceId();
}

std::optional<PickedFile> EngineExpensesModel::pickFile() {
  // The callback's throw is how an oversized file is refused, so callers need to run this inside
  // runExpenses, as Ask::files does.
  return pickDocument(*picker_, [] { throw FinanceRefused(BlobStore::kTooLarge); });
}

// --- As the signed-in staff member ---

EventEnvelope EngineExpensesModel::raiseExpense(const std::string& accountCode, std::int64_t amountKobo,
                                                const std::string& detail, const std::vector<PickedFile>& files,
                                                const std::string& payee, const std::string& title) {
  return act([&](FinanceService& s, const Actor& a) {
    // The picked files are turned into attachments inside the lambda, so a refusal for a closed
    // database or a missing session comes before that work.
    return s.raiseExpense(accountCode, a, amountKobo, attachmentsOfPicked(files), detail, payee, title);
  });
}

EventEnvelope EngineExpensesModel::withdraw(const std::string& requestId) {
  return act([&](FinanceService& s, const Actor& a) { return s.withdraw(requestId, a); });
}

EventEnvelope EngineExpensesModel::decide(const std::string& requestId, bool approve,
                                          const std::optional<std::string>& reason) {
  return act([&](FinanceService& s, const Actor& a) { return s.decide(requestId, a, approve, reason); });
}

std::vector<EventEnvelope> EngineExpensesModel::payExpense(const std::string& requestId, const std::string& method,
                                                           const std::string& reference) {
  return act([&](FinanceService& s, const Actor& a) { return s.payExpense(requestId, a, method, reference); });
}

std::vector<EventEnvelope> EngineExpensesModel::replenish(const std::string& requestId, const std::string& source) {
  return act([&](FinanceService& s, const Actor& a) { return s.replenish(requestId, a, source); });
}

std::vector<EventEnvelope> EngineExpensesModel::issueFloat(std::int64_t amountKobo, const std::string& source) {
  return act([&](FinanceService& s, const Actor& a) { return s.issueFloat(a, amountKobo, source); });
}

std::vector<EventEnvelope> EngineExpensesModel::spend(const std::string& accountCode, std::int64_t amountKobo,
                                                      const std::string& description,
                                                      const std::vector<PickedFile>& files, const std::string& payee) {
  return act([&](FinanceService& s, const Actor& a) {
    return s.spend(accountCode, a, amountKobo, attachmentsOfPicked(files), description, payee);
  });
}

std::vector<EventEnvelope> EngineExpensesModel::retire(std::int64_t countedKobo) {
  // The count is not checked here: the dialog's -1 for nothing typed reaches the service as it is.
  return act([&](FinanceService& s, const Actor& a) { return s.retire(a, countedKobo); });
}

}  // namespace morvanta::finance
