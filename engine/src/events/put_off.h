#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace morvanta {

// For handlers that are free functions: points `current` at a projector's
// replay state while one event folds during a replay, and at none otherwise.
template <class Ids>
class FoldingWith {
 public:
  FoldingWith(Ids*& current, Ids& ids) : current_(current) { current_ = ids.active() ? &ids : nullptr; }
  // The same for state a projector holds only while a replay runs (null outside one).
  FoldingWith(Ids*& current, Ids* ids) : current_(current) { current_ = ids; }
  ~FoldingWith() { current_ = nullptr; }
  FoldingWith(const FoldingWith&) = delete;
  FoldingWith& operator=(const FoldingWith&) = delete;

 private:
  Ids*& current_;
};

// The ids whose derived figures a rebuild's replay works out once, at its
// end, rather than after every event that touches them. Outside a replay it
// holds nothing and puts nothing off: the caller does the work at once.
class PutOffIds {
 public:
  void begin() { ids_.emplace(); }
  void drop() { ids_.reset(); }
  bool active() const { return ids_.has_value(); }
  // True when the id is put off to the replay's end.
  bool putOff(const std::string& id) {
    if (!ids_) return false;
    ids_->insert(id);
    return true;
  }
  // True when the id was put off: its work is the caller's again, now.
  bool takeBack(const std::string& id) { return ids_ && ids_->erase(id) != 0; }
  // The replay's end: the work of each id put off, once, in id order.
  template <class Work>
  void end(Work work) {
    std::optional<std::set<std::string>> ids = std::move(ids_);
    ids_.reset();
    if (!ids) return;
    for (const std::string& id : *ids) work(id);
  }

  using Folding = FoldingWith<PutOffIds>;

 private:
  std::optional<std::set<std::string>> ids_;
};

// The ids of the rows of one table a rebuild's replay has stored. Nothing in
// a replay deletes a row, so a placeholder insert for one of them could only
// find its row there and do nothing. Outside a replay it knows none.
class StoredIds {
 public:
  void begin() { ids_.emplace(); }
  void drop() { ids_.reset(); }
  bool active() const { return ids_.has_value(); }
  bool known(const std::string& id) const { return ids_ && ids_->contains(id); }
  void add(const std::string& id) {
    if (ids_) ids_->insert(id);
  }

  using Folding = FoldingWith<StoredIds>;

 private:
  std::optional<std::unordered_set<std::string>> ids_;
};

// Whether a placeholder for the id may be needed: not when `stored` (none
// outside a replay) knows the row is there.
inline bool mayBeMissing(const StoredIds* stored, const std::string& id) {
  return stored == nullptr || !stored->known(id);
}
inline void noteStored(StoredIds* stored, const std::string& id) {
  if (stored != nullptr) stored->add(id);
}

}  // namespace morvanta
