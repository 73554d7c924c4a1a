#pragma once
// The states the features own (running jobs, models loaded on first use, servers), created at start
// in registration order and destroyed in reverse. The container knows none of their types: each
// feature declares its state in its own folder and its handlers reach it with get<T>().
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>
#include <vector>

namespace velmora::command {

class FeatureStates {
 public:
  FeatureStates() = default;
  FeatureStates(const FeatureStates&) = delete;
  FeatureStates& operator=(const FeatureStates&) = delete;
  FeatureStates(FeatureStates&&) = default;
  FeatureStates& operator=(FeatureStates&&) = default;
  ~FeatureStates() { clear(); }

  // Creates the state of type T; a type is registered once.
  template <class T>
  T& add() {
    if (find(typeid(T)) != nullptr) throw std::logic_error("feature state registered twice");
    auto owned = std::make_unique<Holder<T>>();
    T& state = owned->state;
    entries_.push_back({typeid(T), std::move(owned)});
    return state;
  }

  // The state of type T; asking for one that was never registered is a programming error.
  template <class T>
  T& get() {
    Base* found = find(typeid(T));
    if (found == nullptr) throw std::logic_error("feature state not registered");
    return static_cast<Holder<T>*>(found)->state;
  }

  // Destroys the states, the last registered first.
  void clear() {
    while (!entries_.empty()) entries_.pop_back();
  }

 private:
  struct Base {
    virtual ~Base() = default;
  };
  template <class T>
  struct Holder final : Base {
    T state;
  };
  struct Entry {
    std::type_index type;
    std::unique_ptr<Base> holder;
  };

  Base* find(std::type_index type) const {
    for (const Entry& e : entries_) {
      if (e.type == type) return e.holder.get();
    }
    return nullptr;
  }

  std::vector<Entry> entries_;
};

}  // namespace velmora::command
