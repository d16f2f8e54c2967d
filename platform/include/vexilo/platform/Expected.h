/// \file
/// A value or an error, for operations that fail as values at library boundaries (C++20 has no
/// std::expected).
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vexilo {

template <class E>
struct Unexpected {
    // A constructor rather than an aggregate: clang 14 cannot initialise aggregates from parentheses.
    // Forwarding, not by value: the extra move of a by-value parameter trips GCC 12's maybe-uninitialized
    // analysis on variant-holding errors.
    template <class U>
    explicit Unexpected(U&& failure) : error(std::forward<U>(failure)) {}
    E error;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class [[nodiscard]] Expected {
  public:
    /// A default value, so coroutine helpers that need default-constructible results (QCoro::waitFor) work.
    Expected() requires std::is_default_constructible_v<T> : storage_(std::in_place_index<0>) {}
    Expected(T value)
        : storage_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
    template <class G>
    Expected(Unexpected<G> failure)  // NOLINT(google-explicit-constructor)
        : storage_(std::in_place_index<1>, E(std::move(failure.error))) {}

    bool hasValue() const { return storage_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & {
        assert(hasValue() && "value() of a failed Expected");
        return std::get<0>(storage_);
    }
    const T& value() const& {
        assert(hasValue() && "value() of a failed Expected");
        return std::get<0>(storage_);
    }
    T&& value() && {
        assert(hasValue() && "value() of a failed Expected");
        return std::get<0>(std::move(storage_));
    }
    const E& error() const {
        assert(!hasValue() && "error() of a successful Expected");
        return std::get<1>(storage_);
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

  private:
    std::variant<T, E> storage_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
  public:
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> failure) : error_(E(std::move(failure.error))) {}  // NOLINT

    bool hasValue() const { return !error_.has_value(); }
    explicit operator bool() const { return hasValue(); }
    const E& error() const {
        assert(error_ && "error() of a successful Expected");
        return *error_;
    }

  private:
    // Optional, so an error type without a default value serves too.
    std::optional<E> error_;
};

}  // namespace vexilo
