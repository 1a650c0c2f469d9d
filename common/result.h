// Small result values: a value or an error code, with no exceptions and no global state.
//
// Libraries return these; only a program's main turns an error into a message and an
// exit status.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace zx {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<E> fail(E error) {
  return Failure<E>{std::move(error)};
}

// Either a T or an E. Construct from a T for success, from fail(e) for failure.
template <class T, class E>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const {
    assert(ok());
    return std::get<0>(state_);
  }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, E> state_;
};

// Success without a value, or an E.
template <class E>
class Status {
 public:
  Status() = default;
  Status(Failure<E> failure) : failed_(true), error_(std::move(failure.error)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    assert(failed_);
    return error_;
  }

 private:
  bool failed_ = false;
  E error_{};
};

}  // namespace zx

// Passing a failure up, as SerenityOS's TRY does: ZX_TRY(expr) evaluates a Status or a
// Result and, when it failed, returns its error from the enclosing function;
// ZX_TRY_ASSIGN(name, expr) also keeps the Result under name for the code that follows
// (*name is its value).
#define ZX_TRY(expr)                                              \
  do {                                                            \
    auto&& zx_try_outcome = (expr);                               \
    if (!zx_try_outcome) return ::zx::fail(zx_try_outcome.error()); \
  } while (false)

#define ZX_TRY_ASSIGN(name, expr) \
  auto name = (expr);             \
  if (!name) return ::zx::fail(name.error())
