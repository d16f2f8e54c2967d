/// \file
/// The session controller's rig as a GoogleTest fixture.
#pragma once

#include <gtest/gtest.h>

#include "ControllerRig.h"

namespace vexilo::session::testing {

class ControllerTest : public ::testing::Test, public ControllerRig {};

}  // namespace vexilo::session::testing
