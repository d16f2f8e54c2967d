// Opening and validating the ring file for a writer or a reader, and creating a new one.
#pragma once

#include "RingResources.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::audio_ring {

enum class Access { Reader, Writer };

// A validated ring, or the errno value that refused it.
struct OpenedRing {
    platform::UniqueDescriptor descriptor;  // a writer's carries the exclusive lock
    RingMapping mapping;
    int error = 0;
};

// Maps and validates an open descriptor (magic, version, rate), pre-faults the slots and, for a
// reader, locks the mapping into memory. Returns 0 or an errno value.
int mapRing(int descriptor, Access access, RingMapping& mapping);

// The whole validation, from opening the path (null: the default ring) to a mapping ready for use.
OpenedRing openRing(const char* path, Access access);

// Creates a new ring file; 0, or -1 with errno set.
int provisionRing(const char* path);

}  // namespace vexilo::audio_ring
