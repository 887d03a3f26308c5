/*
 * Runs the expense desk, from raising a request to paying it, and supplies the checks and the
 * journalled append that the petty-cash methods share. Requests are read from the projected
 * tables, staff and approval rules from the control plane. Changes are appended as events, and a
 * request's status follows when the projector folds them. The approval level is fixed when a
 * request is raised; a decision needs a waiting request, and a payment an approved one on the
 * machine that raised it.
 */
#include "finance/finance_service.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/json.h"
#include "core/money.h"
#include "core/text.h"
#include "events/single_event.h"
#include "sync/blob_store.h"
#include "visits/local_day.h"

namespace morvanta::inline finance {
namespace {

// Two separate grants: require() tests this one for raising and paying, and reasonFor() tests the
// approving one for decisions.
constexpr const char* kRecordKey = "finance.expense.record";
constexpr const char* kApproveKey = "finance.expense.approve";
constexpr const char* kStaffNotHere = "That member of staff is not on this machine yet. Sync, then try again.";
constexpr const char* kRequestNotHere = "That request is not on this machine yet. Sync, then try again.";

// levelFor() lower-cases the label and adds an "s", so it must read well that way: "petty cash
// top-ups".
std::string typeLabel(const std::string& requestType) {
  return requestType == "petty_cash_replenishment" ? "Petty cash top-up" : "Expense";
}

// The ceiling as stored: null or missing is none; anything but a number
// within 64 bits is broken data.
std::optional<std::int64_t> ceilingOf(const Json& level) {
  const auto it = level.find("up_to_kobo");
  if (it == level.end() || it->is_null()) return std::nullopt;
  // Broken data has to throw here. Read as none, it would mean no ceiling, and the level would
  // take requests of any amount.
  const std::optional<std::int64_t> whole = it->is_number() ? wholeNumber(*it) : std::nullopt;
  if (!whole) throw FormatError("an approval level's up_to_kobo is not a whole number of kobo", dumpJson(*it));
  return whole;
}

std::string requestSelect() { return FinanceRequest::table().select() + " "; }

std::vector<FinanceRequest> readRequests(Statement s) {
  std::vector<FinanceRequest> out;
  out.reserve(FinanceService::kRequestsMost);
  while (s.step()) out.push_back(FinanceRequest::table().read(s));
  return out;
}

}  // namespace

// Keeps the stored order, because a level's place in the list is its number and levelFor() takes
// the first that fits.
std::vector<ApprovalLevel> approvalLevelsOf(const std::string& levelsJson) {
  const Json parsed = parseJson(levelsJson);
  if (!parsed.is_array()) throw FormatError("an approval rule's levels are not a list", levelsJson);
  std::vector<ApprovalLevel> out;
  for (const Json& level : parsed) {
    // An entry that is not an object takes no level number, whereas an object without a text
    // role_id throws.
    if (!level.is_object()) continue;
    const auto role = level.find("role_id");
    if (role == level.end() || !role->is_string()) {
      throw FormatError("an approval level's role_id is not a text", dumpJson(level));
    }
    out.push_back({role->get<std::string>(), ceilingOf(level)});
  }
  return out;
}

// What the open spends add up to, for the wording of a top-up request. It is not the cash in hand,
// which is expectedKobo.
std::int64_t PettyCashState::openKobo() const {
  std::int64_t total = 0;
  for (const OpenSpend& s : openSpends) total = addAmounts(total, s.spend.amountKobo);
  return total;
}

// Who is deciding, read once however many requests are weighed.
struct FinanceService::Decider {
  std::string userId;
  std::optional<StaffUser> user;
  // Stays false for a person who has no staff record here.
  bool approves = false;
  std::set<std::string> roleIds;
  // Rules already read, by request type. A type without a rule is remembered as none, so it is not
  // looked up again for the next request.
  std::map<std::string, std::optional<ApprovalRule>> rules;
};

// blobs may be null, in which case store() refuses attachments and requests without them still go
// through. The offset is fixed for the life of the service and turns times into the facility's
// days.
FinanceService::FinanceService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, Ledger& ledger,
                               UlidGenerator ids, Now correctedNow, std::string deviceId, BlobStore* blobs,
                               int utcOffsetMinutes)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      ledger_(ledger),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      deviceId_(std::move(deviceId)),
      blobs_(blobs),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// With an offset of 60 minutes, 23:30 UTC on 4 May is already 5 May.
std::string FinanceService::localToday() const { return localDayOf(now_(), utcOffsetMinutes_); }

std::string FinanceService::dayOf(const std::string& time) const {
  return localDayOf(parseTime(time), utcOffsetMinutes_);
}

// Worded to follow "This request is". A status outside the four named reads as waiting for
// approval.
std::string FinanceService::statusWord(const std::string& status) {
  if (status == "approved" || status == "rejected" || status == "withdrawn" || status == "paid") return status;
  return "waiting for approval";
}

// Whatever is not "bank" falls to 1000, so callers check the key first: checkSource() does it for
// the float, payExpense() for its method.
std::string FinanceService::source(const std::string& key) { return key == "bank" ? "1010" : "1000"; }

// A request without a role and a role not found here read alike, so that a message can always be
// completed.
std::string FinanceService::roleName(const std::optional<std::string>& roleId) {
  if (!roleId) return "an approver";
  const std::optional<StaffRole> role = controlPlane_.role(*roleId);
  return role ? role->name : "an approver";
}

// --- Rules and levels ---

std::vector<Account> FinanceService::expenseAccounts() {
  std::vector<Account> out;
  for (Account& a : ledger_.accounts()) {
    if (a.accountClass == "expense") out.push_back(std::move(a));
  }
  // Codes are compared as text, not as numbers: "510" comes before "52".
  std::sort(out.begin(), out.end(), [](const Account& a, const Account& b) { return a.code < b.code; });
  return out;
}

// Reads and parses the rule anew on each call, so itemsOf() and reasonFor() keep the result while
// they go through many requests.
std::optional<ApprovalRule> FinanceService::rule(const std::string& requestType) {
  const std::optional<ApprovalRuleRow> row = controlPlane_.approvalRule(requestType);
  if (!row) return std::nullopt;
  return ApprovalRule{approvalLevelsOf(row->levels), row->slaHours};
}

// Finds the first level whose ceiling covers the amount, so ceilings must rise through the list.
// With ceilings of 5,000,000 and 20,000,000 kobo, 5,000,000 goes to level 0 and 5,000,001 to level
// 1. A level without a ceiling takes everything that reaches it.
std::pair<std::int64_t, std::string> FinanceService::levelFor(const std::string& requestType,
                                                              std::int64_t amountKobo) {
  const std::optional<ApprovalRule> r = rule(requestType);
  // Refusing an empty list also keeps the last line valid, since it needs a last level.
  if (!r || r->levels.empty()) {
    throw FinanceRefused("No approval levels are set for " + lowerCase(typeLabel(requestType)) +
                         "s yet. Ask the administrator to set them under Setup, Approvals & petty cash.");
  }
  for (std::size_t i = 0; i < r->levels.size(); ++i) {
    const ApprovalLevel& level = r->levels[i];
    if (!level.upToKobo || *level.upToKobo >= amountKobo) return {static_cast<std::int64_t>(i), level.roleId};
  }
  // An amount above every ceiling goes to the last level and is not refused: with the ceilings
  // above, 30,000,000 gets level 1.
  return {static_cast<std::int64_t>(r->levels.size() - 1), r->levels.back().roleId};
}

// --- Checks shared with the imprest ---

void FinanceService::require(const Actor& actor, const std::string& verbPhrase) {
  // The screens offer the desk to a role holding "finance.*"; it must be
  // allowed here too.
  requireActorGrant<FinanceRefused>(controlPlane_, actor, {kRecordKey}, verbPhrase);
}

// Returns just when the code names an account of class "expense"; a missing code, an unknown one
// and an account of another class get the same refusal. Callers dereference the code after this.
void FinanceService::expenseAccount(const std::optional<std::string>& code) {
  if (code) {
    for (const Account& a : ledger_.accounts()) {
      if (a.code == *code && a.accountClass == "expense") return;
    }
  }
  throw FinanceRefused("Choose what kind of expense it is.", {{"account", "Choose one."}});
}

// Checks and stores the files, and returns the descriptors that go into the event's payload. An
// empty list returns before the blob store is asked for, so a machine without one can still record
// requests and spends.
Json FinanceService::store(const std::vector<LabAttachment>& attachments) {
  Json out = Json::array();
  if (attachments.empty()) return out;
  if (blobs_ == nullptr) throw FinanceRefused("This machine cannot hold attachments. Save without them.");
  // Every file is checked before any is stored: a refused later file must
  // not leave the earlier ones stored and unreferenced.
  for (const LabAttachment& a : attachments) {
    if (a.mediaType != "image/jpeg" && a.mediaType != "image/png" && a.mediaType != "application/pdf") {
      throw FinanceRefused("Attach a JPEG, PNG or PDF.");
    }
    if (a.bytes.empty()) throw FinanceRefused("The file is empty.");
    if (a.bytes.size() > BlobStore::kMaxBytes) throw FinanceRefused(BlobStore::kTooLarge);
  }
  for (const LabAttachment& a : attachments) {
    const BlobMeta meta = blobs_->put(a.bytes, a.mediaType);
    const std::string title = trimWhiteSpace(a.title);
    Json d = Json::object();
    // The content hash is the link to the file. Callers copy it into the event's blobRefs as well.
    d["blob"] = meta.sha256;
    d["media_type"] = a.mediaType;
    d["title"] = title.empty() ? "Receipt" : title;
    out.push_back(std::move(d));
  }
  return out;
}

// Appends the events and their journal in one transaction, so a journal that throws takes the
// events with it. At least one event is needed, because the journal is tied to the first one's id.
// With no lines no journal is posted; when one is, its envelope comes last in the result.
std::vector<EventEnvelope> FinanceService::appendWithJournal(const Actor& actor, std::vector<NewEvent> events,
                                                             const std::vector<JournalLine>& lines,
                                                             const std::string& memo, const std::string& sourceId,
                                                             const std::string& sourceType) {
  return db_.transaction([&] {
    std::vector<EventEnvelope> out = events_.append(events, actor);
    if (!lines.empty()) {
      if (std::optional<EventEnvelope> journal =
              ledger_.postJournal(actor, out.front().eventId(), lines, memo, sourceId, sourceType)) {
        out.push_back(std::move(*journal));
      }
    }
    return out;
  });
}

// --- Requests ---

EventEnvelope FinanceService::raiseExpense(const std::optional<std::string>& accountCode, const Actor& actor,
                                           std::int64_t amountKobo, const std::vector<LabAttachment>& attachments,
                                           const std::optional<std::string>& detail,
                                           const std::optional<std::string>& payee,
                                           const std::optional<std::string>& title) {
  require(actor, "raise expenses");
  const std::optional<std::string> clippedTitle = clipTrimmedOrNone(title, 160);
  if (!clippedTitle) throw FinanceRefused("Say what the expense is for.", {{"title", "What it is for."}});
  if (amountKobo < 1) throw FinanceRefused("Give the amount.", {{"amount", "More than nothing."}});
  if (amountKobo > kMaxAmountKobo) throw FinanceRefused(kAmountTooLarge, {{"amount", kAmountTooLargeHint}});
  // Refuses a missing code, which the payload below dereferences.
  expenseAccount(accountCode);
  // Fixed now and carried in the event, so other machines see the same level even where their rule
  // differs. It also comes before store(), so that missing levels are refused before a file is
  // kept.
  const auto [level, roleId] = levelFor("expense", amountKobo);
  const Json descriptors = store(attachments);

  std::vector<std::string> blobRefs;
  for (const Json& d : descriptors) blobRefs.push_back(d["blob"].get<std::string>());
  const std::string requestId = ids_.next();
  Json p = Json::object();
  p["request_id"] = requestId;
  p["request_type"] = "expense";
  p["amount_kobo"] = amountKobo;
  p["title"] = *clippedTitle;
  // Optional texts are written as null when there is nothing in them, so the key is present in
  // every payload.
  p["detail"] = textOrNull(clipTrimmedOrNone(detail, 2000));
  p["account_code"] = *accountCode;
  p["payee"] = textOrNull(clipTrimmedOrNone(payee, 160));
  p["attachments"] = descriptors;
  p["retirement_id"] = nullptr;
  p["level"] = level;
  p["level_role_id"] = roleId;
  p["requested_by"] = actor.userId;
  // No journal goes with a raise: the books move when the expense is paid.
  return appendSingle(events_, actor, "request.raised", "request", requestId, std::move(p), std::nullopt,
                      std::nullopt, std::move(blobRefs));
}

// Dresses request rows for display, in the order given. Decisions and payments are each fetched by
// one query for the whole list and then dealt out to their requests. Placeholders must be filtered
// out beforehand, since the time a waiting request was raised is parsed below.
std::vector<RequestItem> FinanceService::itemsOf(std::vector<FinanceRequest> rows) {
  std::vector<RequestItem> out;
  if (rows.empty()) return out;
  out.reserve(rows.size());
  Json ids = Json::array();
  // Where each request sits in the result. The queries are driven by the same ids, so at() finds a
  // place for every row they return.
  std::map<std::string, std::size_t> at;
  for (FinanceRequest& r : rows) {
    ids.push_back(r.requestId);
    at.emplace(r.requestId, out.size());
    out.push_back({std::move(r), {}, std::nullopt, "", "", false});
  }
  const std::string idList = dumpJson(ids);

  // The list drives the look-ups: left to itself, the planner walks every
  // decision and payment to test each against a list of unknown length.
  Statement d = db_.prepare("SELECT " + RequestDecision::table().columnList("x") +
                            " FROM json_each(?) j CROSS JOIN request_decisions x ON x.request_id = j.value "
                            "ORDER BY x.request_id, x.decided_at, x.event_id");
  d.bind(1, idList);
  while (d.step()) {
    RequestDecision row = RequestDecision::table().read(d);
    // Rows arrive by time and then event id, the order standingDecision() uses, so the first in
    // the list is the one that stands.
    out[at.at(row.requestId)].decisions.push_back(std::move(row));
  }
  Statement p = db_.prepare("SELECT " + RequestPayment::table().columnList("x") +
                            " FROM json_each(?) j CROSS JOIN request_payments x ON x.request_id = j.value "
                            "ORDER BY x.request_id, x.paid_at DESC, x.event_id DESC");
  p.bind(1, idList);
  // Descending, so that the first by time is the one left standing.
  while (p.step()) {
    RequestPayment row = RequestPayment::table().read(p);
    out[at.at(row.requestId)].payment = std::move(row);
  }

  const std::map<std::string, std::string> names = controlPlane_.namesByUserId();
  // Requests share few roles and types, so each name and rule is looked up once for the whole
  // list.
  std::map<std::string, std::string> roleNames;
  std::map<std::string, std::optional<ApprovalRule>> rules;
  // Read once, so that all requests in the list are measured against the same moment.
  const Instant now = now_();
  for (RequestItem& item : out) {
    const FinanceRequest& r = item.request;
    const auto name = names.find(r.requestedBy);
    item.raisedByName = name != names.end() ? name->second : "Someone not on this machine";
    const std::string roleKey = r.levelRoleId.value_or("");
    auto [role, newRole] = roleNames.try_emplace(roleKey);
    if (newRole) role->second = roleName(r.levelRoleId);
    item.levelRoleName = role->second;
    // A request that has been decided, withdrawn or paid is never overdue, however long it took.
    if (r.status == "waiting") {
      auto [found, newRule] = rules.try_emplace(r.requestType);
      if (newRule) found->second = rule(r.requestType);
      if (found->second) {
        // Part hours are dropped: with slaHours at 24, a request 23 hours 59 minutes old counts as
        // 23 and is not overdue; at 24 hours it is.
        const auto hours = std::chrono::duration_cast<std::chrono::hours>(now - parseTime(r.raisedAt)).count();
        item.overdue = hours >= found->second->slaHours;
      }
    }
  }
  return out;
}

std::vector<RequestItem> FinanceService::requests() {
  // Past the newest 300 a waiting or approved request would leave the one
  // tab that pays it; those stay listed however old. Two index reads, merged
  // here: one query over both would walk the whole table.
  Statement newest = db_.prepare(requestSelect() +
                                 "WHERE raised_at <> '' ORDER BY raised_at DESC, request_id DESC LIMIT ?");
  newest.bind(1, static_cast<std::int64_t>(kRequestsMost));
  std::vector<FinanceRequest> rows = readRequests(std::move(newest));
  // The second query also returns waiting and approved requests that are among the newest; without
  // this set they would be listed twice.
  std::set<std::string> listed;
  for (const FinanceRequest& r : rows) listed.insert(r.requestId);
  // What the newest 300 leave out is older than all of them: it follows in
  // its own order.
  for (FinanceRequest& r : readRequests(db_.prepare(requestSelect() +
                                                    "WHERE status IN ('waiting', 'approved') AND raised_at <> '' "
                                                    "ORDER BY raised_at DESC, request_id DESC"))) {
    if (!listed.contains(r.requestId)) rows.push_back(std::move(r));
  }
  return itemsOf(std::move(rows));
}

// A placeholder counts as not found, so callers ask the user to sync instead of acting on a
// request whose amount and raiser are not known yet.
std::optional<RequestItem> FinanceService::item(const std::string& requestId) {
  Statement s = db_.prepare(requestSelect() + "WHERE request_id = ? AND raised_at <> ''");
  s.bind(1, requestId);
  std::vector<RequestItem> found = itemsOf(readRequests(std::move(s)));
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// Gives the reason this person may not decide the request, or none when they may. The checks run
// from the person to the request: known here, holds the approving grant, did not raise it, has a
// role at its level or above. who must be filled in beforehand, except for its rules, which are
// added here as needed.
std::optional<std::string> FinanceService::reasonFor(Decider& who, const FinanceRequest& request) {
  if (!who.user) return kStaffNotHere;
  if (!who.approves) return who.user->name + " cannot approve (" + kApproveKey + ").";
  if (request.requestedBy == who.userId) return "Nobody decides a request they raised. Another approver decides it.";
  std::set<std::string> deciders;
  // The role named at the raise may decide even if this machine's rule has since changed or is
  // missing.
  if (request.levelRoleId) deciders.insert(*request.levelRoleId);
  auto [found, added] = who.rules.try_emplace(request.requestType);
  if (added) found->second = rule(request.requestType);
  // A level from another machine that this rule does not have adds no one.
  if (found->second && request.level >= 0 && request.level < static_cast<std::int64_t>(found->second->levels.size())) {
    // Higher levels may decide what a lower one could. For level 1 of three, the roles of levels 1
    // and 2 are added and that of level 0 is not.
    for (std::size_t i = static_cast<std::size_t>(request.level); i < found->second->levels.size(); ++i) {
      deciders.insert(found->second->levels[i].roleId);
    }
  }
  // One matching role is enough for a person who holds several.
  for (const std::string& id : who.roleIds) {
    if (deciders.contains(id)) return std::nullopt;
  }
  return who.user->name + "'s role does not approve this much. It goes to " + roleName(request.levelRoleId) +
         " or above.";
}

std::optional<std::string> FinanceService::whyNot(const std::string& userId, const FinanceRequest& request) {
  Decider who{userId, controlPlane_.user(userId), false, {}, {}};
  // For an unknown user the rest stays empty, and reasonFor() answers on that alone.
  if (who.user) {
    who.approves = rolesGrant(controlPlane_, *who.user, kApproveKey);
    const std::vector<std::string> roleIds = controlPlane_.roleIdsOf(*who.user);
    who.roleIds.insert(roleIds.begin(), roleIds.end());
  }
  return reasonFor(who, request);
}

// Built on the test decide() applies, so the answer here and the refusal there cannot differ for
// the same state.
bool FinanceService::mayDecide(const std::string& userId, const FinanceRequest& request) {
  return !whyNot(userId, request).has_value();
}

// The requests this person could decide now, oldest first, unlike requests(). Someone unknown or
// without the approving grant gets an empty list before the requests are read.
std::vector<RequestItem> FinanceService::waitingFor(const std::string& userId) {
  Decider who{userId, controlPlane_.user(userId), false, {}, {}};
  if (!who.user) return {};
  who.approves = rolesGrant(controlPlane_, *who.user, kApproveKey);
  if (!who.approves) return {};
  const std::vector<std::string> roleIds = controlPlane_.roleIdsOf(*who.user);
  who.roleIds.insert(roleIds.begin(), roleIds.end());
  std::vector<FinanceRequest> rows = readRequests(
      db_.prepare(requestSelect() + "WHERE status = 'waiting' AND raised_at <> '' ORDER BY raised_at, request_id"));
  // Filtered before itemsOf(), so that decisions, payments and names are not fetched for requests
  // that will not be shown.
  std::erase_if(rows, [&](const FinanceRequest& r) { return reasonFor(who, r).has_value(); });
  return itemsOf(std::move(rows));
}

// Records one approval or rejection. The request must still be waiting on this machine, and the
// actor must pass whyNot().
EventEnvelope FinanceService::decide(const std::string& requestId, const Actor& actor, bool approve,
                                     const std::optional<std::string>& reason) {
  const std::optional<RequestItem> found = item(requestId);
  if (!found) throw FinanceRefused(kRequestNotHere);
  const FinanceRequest& r = found->request;
  if (r.status != "waiting") throw FinanceRefused("This request is " + statusWord(r.status) + ".");
  if (const std::optional<std::string> why = whyNot(actor.userId, r)) throw FinanceRefused(*why);
  const std::optional<std::string> clipped = clipTrimmedOrNone(reason, 500);
  // A reason is compulsory for a rejection alone; an approval without one is written with a null.
  if (!approve && !clipped) {
    throw FinanceRefused("Say why it is rejected, so the person who raised it knows.", {{"reason", "Say why."}});
  }
  Json p = Json::object();
  p["request_id"] = requestId;
  p["decision"] = approve ? "approved" : "rejected";
  p["reason"] = textOrNull(clipped);
  // The level the request was raised at, not that of the person deciding, who may stand higher.
  p["level"] = r.level;
  p["decided_by"] = actor.userId;
  // Machines that have not synced can each append a decision. Both are kept, and the projector
  // lets the earliest stand.
  return appendSingle(events_, actor, "request.decided", "request", requestId, std::move(p));
}

// Needs no grant, just that the actor raised the request, and works only while it is waiting here.
// A decision made elsewhere at the same time or earlier still outranks it once the events meet.
EventEnvelope FinanceService::withdraw(const std::string& requestId, const Actor& actor) {
  const std::optional<RequestItem> found = item(requestId);
  if (!found) throw FinanceRefused(kRequestNotHere);
  const FinanceRequest& r = found->request;
  if (r.requestedBy != actor.userId) throw FinanceRefused("Only the person who raised a request withdraws it.");
  if (r.status != "waiting") throw FinanceRefused("This request is " + statusWord(r.status) + ".");
  Json p = Json::object();
  p["request_id"] = requestId;
  p["reason"] = nullptr;
  p["withdrawn_by"] = actor.userId;
  return appendSingle(events_, actor, "request.withdrawn", "request", requestId, std::move(p));
}

// Pays an approved expense. The caller chooses how it is paid; the amount and account come from
// the request, so what was approved is what is booked.
std::vector<EventEnvelope> FinanceService::payExpense(const std::string& requestId, const Actor& actor,
                                                      const std::string& method,
                                                      const std::optional<std::string>& reference) {
  require(actor, "pay expenses");
  const std::optional<RequestItem> found = item(requestId);
  if (!found) throw FinanceRefused(kRequestNotHere);
  const FinanceRequest& r = found->request;
  if (r.requestType != "expense") throw FinanceRefused("That is not an expense.");
  if (r.status == "paid") {
    // The facility's day: just after midnight in Lagos the UTC day is yesterday.
    throw FinanceRefused("This expense was paid on " + (found->payment ? dayOf(found->payment->paidAt) : "") + ".");
  }
  if (r.status != "approved") {
    throw FinanceRefused("This expense is " + statusWord(r.status) + ". It is paid once approved.");
  }
  // An approval can be seen on several machines before they sync, and each could otherwise pay it.
  if (r.raisedOnDevice != deviceId_) {
    throw FinanceRefused("An expense is paid on the machine it was raised on, so it is paid once. Pay it there.");
  }
  if (method != "cash" && method != "bank") throw FinanceRefused("Say how it is paid.", {{"method", "Choose one."}});
  // A request stored without an account is charged to 5590, the same code the projector gives a
  // spend that lacks one.
  const std::string account = r.accountCode.value_or("5590");
  NewEvent e;
  e.eventType = "expense.paid";
  e.aggregateType = "request";
  e.aggregateId = requestId;
  e.payload["request_id"] = requestId;
  e.payload["amount_kobo"] = r.amountKobo;
  e.payload["account_code"] = account;
  e.payload["method"] = method;
  e.payload["reference"] = textOrNull(clipTrimmedOrNone(reference, 100));
  // The facility's day, which can differ from the date in the event's UTC time.
  e.payload["paid_on"] = localToday();
  e.payload["paid_by"] = actor.userId;
  // Paying 2,500,000 kobo in cash debits the expense account and credits 1000 by that amount. The
  // journal's source is the request itself, where petty-cash entries use an id made for the
  // occasion.
  return appendWithJournal(actor, {std::move(e)}, {{account, r.amountKobo, 0}, {source(method), 0, r.amountKobo}},
                           "Expense: " + r.title, requestId, "expense.paid");
}

}  // namespace morvanta::finance
