/// \file
/// Keys and modifier flags in the numbering the overlay's key rules are written in, and how X11 keysyms
/// and modifier states map onto them.
#pragma once

#include <cstdint>
#include <optional>

namespace vexilo::platform::desktop {

/// Event types.
enum class KeyEventType : std::uint32_t { keyDown = 10, keyUp = 11, flagsChanged = 12 };

inline constexpr std::int64_t kReturnKey = 36;
inline constexpr std::int64_t kKeypadEnterKey = 76;
inline constexpr std::int64_t kEscapeKey = 53;
inline constexpr std::int64_t kLeftOptionKey = 58;
inline constexpr std::int64_t kRightOptionKey = 61;

inline constexpr std::uint64_t kShiftFlag = 0x20000;
inline constexpr std::uint64_t kControlFlag = 0x40000;
inline constexpr std::uint64_t kOptionFlag = 0x80000;
inline constexpr std::uint64_t kCommandFlag = 0x100000;
inline constexpr std::uint64_t kFunctionFlag = 0x800000;
/// Shift, Control, Option, Command: any of them makes Return something else than "send".
inline constexpr std::uint64_t kSendKeyModifierMask = 0x1E0000;
/// Shift, Control, Command, Fn: any of them breaks the triple-Option gesture.
inline constexpr std::uint64_t kGestureBlockingMask = 0x960000;

/// The key code of an X11 keysym that the rules name (Return, keypad Enter, Escape, left and right Alt as
/// Option); absent for every other key.
std::optional<std::int64_t> keyCodeForKeysym(std::uint32_t keysym);

/// The flags of an X11 modifier state: Shift, Control, Mod1 (Alt) as Option, Mod4 (Super) as Command.
/// Caps Lock and Num Lock are ignored; X has no Fn modifier.
std::uint64_t flagsForModifierState(std::uint32_t state);

}  // namespace vexilo::platform::desktop
