/// \file
/// Where the overlay finds the browser host program, and how it reads a switch with a value from the
/// program's arguments (the first occurrence counts; a switch given last, without its value, is ignored).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo::whatsapp {

/// The value after the first `name` in `arguments` (the program's name first, as argv), or none.
std::optional<std::string> commandLineSwitch(const std::vector<std::string>& arguments,
                                             std::string_view name);
/// The running program's arguments, as Qt holds them.
std::vector<std::string> programArguments();

/// The browser host to run: "--host" as given; else `vexilo-browser-host` beside `executable`; else the build
/// tree's browser-host/vexilo-browser-host beside the executable's folder; else /usr/bin/vexilo-browser-host.
/// A found candidate counts only when it is a trusted executable (below).
std::filesystem::path hostExecutable(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& executable);
/// For the running program.
std::filesystem::path hostExecutable();

/// A regular executable file owned by root or by us, and neither it nor its folder writable by group or
/// others: another user cannot have put it there.
bool isTrustedExecutable(const std::filesystem::path& file);

}  // namespace vexilo::whatsapp
