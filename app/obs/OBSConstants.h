/// \file
/// Values the controller's steps share: the canvas it sets OBS to and lays the captions out on, and how it
/// waits for OBS to become ready.
#pragma once

#include <chrono>

namespace vexilo::obs {

inline constexpr int kCanvasWidth = 1280;
inline constexpr int kCanvasHeight = 720;

inline constexpr auto kReadyTimeout = std::chrono::seconds(20);
inline constexpr auto kPollInterval = std::chrono::milliseconds(250);

}  // namespace vexilo::obs
