// Success-or-failure values of the core; a failure carries the text that becomes a reply's "error".
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vexilo::core {

struct Failure {
    std::string text;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const std::string& error() const { return std::get<1>(state_).text; }
    Failure failure() const { return std::get<1>(state_); }

  private:
    std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_.has_value(); }
    const std::string& error() const { return failure_.value().text; }
    Failure failure() const { return failure_.value(); }

  private:
    std::optional<Failure> failure_;
};

}  // namespace vexilo::core
