// Enumerations written in JSON by name: one table of names per enumeration serves reading and writing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "InternalFault.h"

namespace vexilo::core {

template <typename Enum, std::size_t Count>
std::string_view nameOf(Enum value, const std::array<std::string_view, Count>& names) {
    const auto index = static_cast<std::size_t>(value);
    expectInternal(index < Count, "enumeration value without a name");
    return names[index];
}

template <typename Enum, std::size_t Count>
std::optional<Enum> enumFromName(std::string_view name, const std::array<std::string_view, Count>& names) {
    for (std::size_t index = 0; index < Count; ++index) {
        if (names[index] == name) {
            return static_cast<Enum>(index);
        }
    }
    return std::nullopt;
}

}  // namespace vexilo::core
