#pragma once

#include <optional>
#include <set>
#include <string>

namespace morvanta {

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

  // For handlers that are free functions: points `current` at the ids while
  // one event folds during a replay, and at none otherwise.
  class Folding {
   public:
    Folding(PutOffIds*& current, PutOffIds& ids) : current_(current) { current_ = ids.active() ? &ids : nullptr; }
    ~Folding() { current_ = nullptr; }
    Folding(const Folding&) = delete;
    Folding& operator=(const Folding&) = delete;

   private:
    PutOffIds*& current_;
  };

 private:
  std::optional<std::set<std::string>> ids_;
};

}  // namespace morvanta
