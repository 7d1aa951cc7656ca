#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <utility>

namespace vantorel::agent::identity {

// A bounded map that forgets one entry at a time, in two parts: new entries start on
// probation, and an entry the owner vouches for (protect()) moves to the protected
// part. Each part drops its least recently used entry first; the protected part, when
// full, hands its oldest back to probation, and only probation's oldest leaves the
// cache. A stream of one-off entries (strangers whose files change on every visit)
// thus cycles through probation and never pushes out what was vouched for. Pure logic;
// not thread-safe.
template <typename Key, typename Value>
class AdmissionCache {
 public:
  // At most `capacity` entries, of which at most `protectedCapacity` protected.
  explicit AdmissionCache(std::size_t capacity, std::size_t protectedCapacity)
      : capacity_(capacity), protectedCapacity_(std::min(protectedCapacity, capacity)) {}

  // The value under `key`, now the most recently used of its part; null if not held.
  Value* find(const Key& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) {
      return nullptr;
    }
    Slot& slot = found->second;
    List& list = slot.isProtected ? protected_ : probation_;
    list.splice(list.begin(), list, slot.position);
    return &slot.position->second;
  }

  // Puts `value` under `key` on probation (replacing what was there), making room by
  // forgetting the least recently used entry on probation (or, with none there, the
  // least recently used protected one).
  void insert(const Key& key, Value value) {
    if (capacity_ == 0) {
      return;
    }
    erase(key);
    while (size() >= capacity_) {
      evictOne();
    }
    probation_.emplace_front(key, std::move(value));
    index_.emplace(key, Slot{probation_.begin(), false});
  }

  // Moves the entry under `key`, if held, to the protected part.
  void protect(const Key& key) {
    const auto found = index_.find(key);
    if (found == index_.end() || protectedCapacity_ == 0) {
      return;
    }
    Slot& slot = found->second;
    if (slot.isProtected) {
      protected_.splice(protected_.begin(), protected_, slot.position);
      return;
    }
    protected_.splice(protected_.begin(), probation_, slot.position);
    slot.isProtected = true;
    if (protected_.size() > protectedCapacity_) {
      // Its oldest gets another round on probation rather than going at once.
      const auto oldest = std::prev(protected_.end());
      index_.at(oldest->first).isProtected = false;
      probation_.splice(probation_.begin(), protected_, oldest);
    }
  }

  bool isProtected(const Key& key) const {
    const auto found = index_.find(key);
    return found != index_.end() && found->second.isProtected;
  }

  void erase(const Key& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) {
      return;
    }
    (found->second.isProtected ? protected_ : probation_).erase(found->second.position);
    index_.erase(found);
  }

  void clear() {
    index_.clear();
    probation_.clear();
    protected_.clear();
  }

  std::size_t size() const { return index_.size(); }

 private:
  using List = std::list<std::pair<Key, Value>>;
  struct Slot {
    typename List::iterator position;
    bool isProtected = false;
  };

  void evictOne() {
    List& list = probation_.empty() ? protected_ : probation_;
    index_.erase(list.back().first);
    list.pop_back();
  }

  std::size_t capacity_;
  std::size_t protectedCapacity_;
  List probation_;
  List protected_;
  std::map<Key, Slot> index_;
};

}  // namespace vantorel::agent::identity
