// The opaque handle of the C interface is the engine itself.
#pragma once

#include "Engine.h"
#include "vexilo/core.h"

struct vx_engine final : vexilo::core::Engine {
    using Engine::Engine;
};
