/// \file
/// A host that stores nothing and ignores notifications, for the benchmark and the fuzzer.
#pragma once

#include "vexilo/microphone/DriverInterface.h"

namespace vexilo::microphone::testing {

// Every callback reports success with status 0 and keeps nothing, so the driver runs with no
// storage and no notification record.
class NullHost : public AudioServerPlugInHostInterface {
  public:
    NullHost() : AudioServerPlugInHostInterface{} {
        propertiesChanged = [](AudioServerPlugInHostRef, AudioObjectID, std::uint32_t,
                               const AudioObjectPropertyAddress*) -> OSStatus { return 0; };
        // A read from storage always yields a null reference, whatever key is asked for.
        copyFromStorage = [](AudioServerPlugInHostRef, PropertyObjectRef,
                             PropertyObjectRef* out) -> OSStatus {
            *out = nullptr;
            return 0;
        };
        writeToStorage = [](AudioServerPlugInHostRef, PropertyObjectRef, PropertyObjectRef) -> OSStatus {
            return 0;
        };
        deleteFromStorage = [](AudioServerPlugInHostRef, PropertyObjectRef) -> OSStatus { return 0; };
        requestDeviceConfigurationChange = [](AudioServerPlugInHostRef, AudioObjectID, std::uint64_t,
                                              void*) -> OSStatus { return 0; };
    }
};

}  // namespace vexilo::microphone::testing
