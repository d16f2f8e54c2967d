/// \file
/// The four functions of the core engine's C interface, in one table so that tests can hand the bridge
/// replies the real engine never gives and count what it frees.
#pragma once

#include "vexilo/core.h"

namespace vexilo::session {

struct CoreFunctions {
    vx_engine* (*create)(const char* path);
    char* (*command)(vx_engine* engine, const char* command);
    void (*freeReply)(char* reply);
    void (*destroy)(vx_engine* engine);

    /// The engine's own functions.
    static CoreFunctions engine() { return {vx_create, vx_command, vx_string_free, vx_destroy}; }
};

}  // namespace vexilo::session
