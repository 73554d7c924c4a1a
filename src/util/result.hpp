#pragma once
// Result<T, E>: a value or an error. The usual error is `Error`, one text meant for the user
// (Korean where the user sees it); a module whose callers branch on the kind of failure passes its
// own error type (the engine's carries a kind). A small stand-in for std::expected, which C++20
// does not have.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora {

struct Error {
  std::string message;
};

// Makes an error value: `return fail("...")`.
inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The text of an `Error`; the error value itself for other error types.
  decltype(auto) error() const& {
    if constexpr (std::is_same_v<E, Error>) {
      return (std::get<1>(state_).message);
    } else {
      return (std::get<1>(state_));
    }
  }
  E error() && requires(!std::is_same_v<E, Error>) { return std::get<1>(std::move(state_)); }
  E take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  decltype(auto) error() const& {
    if constexpr (std::is_same_v<E, Error>) {
      return (error_.message);
    } else {
      return (error_);
    }
  }
  E take_error() && { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

inline Result<void> ok() { return {}; }

}  // namespace velmora
