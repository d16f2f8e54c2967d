/// \file
/// The controls that answer but are never listed (5, 6, 7, 9, 10, 11, 12): input and output volume, mute
/// and data source, and the play-through data destination. Their values live only in memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DriverState.h"
#include "ObjectProperties.h"
#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone {
namespace {

// Together with kMaximumDecibels this bounds both conversions and the reported decibel range: a
// scalar of 0 maps to -96 dB and a scalar of 1 maps to 6 dB.
constexpr float kMinimumDecibels = -96.0F;
constexpr float kMaximumDecibels = 6.0F;
// Selector items run from 0 to this value, matching the four available items.
constexpr std::uint32_t kLastSelectorItem = 3;

enum class ControlKind { Volume, Mute, Selector };

// Everything about a control that follows from its object ID alone: which value slot applies, its
// class and its scope.
struct Control {
    ControlKind kind;
    FourCharCode classID;
    FourCharCode scope;
};

// Any object not listed here falls to the play-through data destination, so callers must pass
// control objects only.
Control controlOf(AudioObjectID object) {
    switch (object) {
        case kObjectVolumeInputMaster:
            return {ControlKind::Volume, kAudioVolumeControlClassID, kAudioObjectPropertyScopeInput};
        case kObjectVolumeOutputMaster:
            return {ControlKind::Volume, kAudioVolumeControlClassID, kAudioObjectPropertyScopeOutput};
        case kObjectMuteInputMaster:
            return {ControlKind::Mute, kAudioMuteControlClassID, kAudioObjectPropertyScopeInput};
        case kObjectMuteOutputMaster:
            return {ControlKind::Mute, kAudioMuteControlClassID, kAudioObjectPropertyScopeOutput};
        case kObjectDataSourceInputMaster:
            return {ControlKind::Selector, kAudioDataSourceControlClassID, kAudioObjectPropertyScopeInput};
        case kObjectDataSourceOutputMaster:
            return {ControlKind::Selector, kAudioDataSourceControlClassID, kAudioObjectPropertyScopeOutput};
        default:
            return {ControlKind::Selector, kAudioDataDestinationControlClassID,
                    kAudioObjectPropertyScopePlayThrough};
    }
}

FourCharCode baseClassOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::Volume:
            return kAudioLevelControlClassID;
        case ControlKind::Mute:
            return kAudioBooleanControlClassID;
        case ControlKind::Selector:
            return kAudioSelectorControlClassID;
    }
    // Reached only for a value outside the three kinds.
    return kAudioObjectClassID;
}

// Any object other than the input master gets the output slot; muteOf and itemOf pick their slots
// the same way.
float& volumeOf(AudioObjectID object, ControlValues& values) {
    return object == kObjectVolumeInputMaster ? values.volumeInput : values.volumeOutput;
}

bool& muteOf(AudioObjectID object, ControlValues& values) {
    return object == kObjectMuteInputMaster ? values.muteInput : values.muteOutput;
}

std::uint32_t& itemOf(AudioObjectID object, ControlValues& values) {
    switch (object) {
        case kObjectDataSourceInputMaster:
            return values.dataSourceInput;
        case kObjectDataSourceOutputMaster:
            return values.dataSourceOutput;
        default:
            return values.dataDestinationPlayThru;
    }
}

// Squares the clamped scalar before scaling. Example: 0.5 gives 0.25 × 102 − 96 = −70.5 dB; inputs
// outside 0 to 1 are clamped first, so 2 gives 6 dB.
float decibelsOf(float scalar) {
    const float clamped = std::clamp(scalar, 0.0F, 1.0F);
    return clamped * clamped * (kMaximumDecibels - kMinimumDecibels) + kMinimumDecibels;
}

// The inverse of decibelsOf. Example: −70.5 dB gives (25.5 / 102) = 0.25, whose square root is
// 0.5; −200 dB is clamped to −96 and gives 0.
float scalarOf(float decibels) {
    const float clamped = std::clamp(decibels, kMinimumDecibels, kMaximumDecibels);
    return std::sqrt((clamped - kMinimumDecibels) / (kMaximumDecibels - kMinimumDecibels));
}

// A control value read under the mutex.
template <class Read>
PropertyAnswer lockedAnswer(Read read) {
    // The lambdas return by value, so the answer holds a copy taken while the lock was held.
    DriverState& state = driverState();
    const std::lock_guard lock(state.mutex);
    return PropertyAnswer::of(read(state.controls));
}

// The caller's float, converted in place; the room check that follows refuses a short buffer.
PropertyResult convertInPlace(const PropertyRequest& request, float (*convert)(float)) {
    float value = 0.0F;
    // When there is no readable input (a size query, a null buffer or room under four bytes), 0 is
    // converted instead. For scalar to decibels that yields −96.
    if (request.purpose == Purpose::Data && request.data != nullptr && request.room >= sizeof(float)) {
        std::memcpy(&value, request.data, sizeof(float));
    }
    return PropertyAnswer::of(convert(value));
}

PropertyResult volumeProperty(AudioObjectID object, const PropertyRequest& request) {
    switch (request.address.selector) {
        case kAudioLevelControlPropertyScalarValue:
            return lockedAnswer([object](ControlValues& values) { return volumeOf(object, values); });
        case kAudioLevelControlPropertyDecibelValue:
            return lockedAnswer(
                [object](ControlValues& values) { return decibelsOf(volumeOf(object, values)); });
        case kAudioLevelControlPropertyDecibelRange:
            return PropertyAnswer::of(AudioValueRange{kMinimumDecibels, kMaximumDecibels});
        case kAudioLevelControlPropertyConvertScalarToDecibels:
            return convertInPlace(request, decibelsOf);
        case kAudioLevelControlPropertyConvertDecibelsToScalar:
            return convertInPlace(request, scalarOf);
        default:
            return failure(kAudioHardwareUnknownPropertyError);
    }
}

// Outside a data request it answers with a null reference, which only reports the size of one
// reference.
PropertyResult itemName(const PropertyRequest& request) {
    if (request.purpose != Purpose::Data) {
        return PropertyAnswer::of(PropertyObjectRef{});
    }
    std::uint32_t item = 0;
    // The qualifier must be exactly four bytes and present.
    if (request.qualifierSize != sizeof(item) || request.qualifier == nullptr) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    std::memcpy(&item, request.qualifier, sizeof(item));
    if (item > kLastSelectorItem) {
        return failure(kAudioHardwareIllegalOperationError);
    }
    // 32 bytes is enough for the fixed text plus any 32-bit number, and items above 3 are already
    // refused.
    char name[32];
    std::snprintf(name, sizeof(name), "Data Source Item %u", item);
    return stringAnswer(name);
}

PropertyResult selectorProperty(AudioObjectID object, const PropertyRequest& request) {
    switch (request.address.selector) {
        case kAudioSelectorControlPropertyAvailableItems: {
            // The same four items for every selector control; they must stay in step with
            // kLastSelectorItem.
            static constexpr std::uint32_t kItems[] = {0, 1, 2, 3};
            return PropertyAnswer::listOf(std::span<const std::uint32_t>(kItems));
        }
        case kAudioSelectorControlPropertyCurrentItem:
            return lockedAnswer([object](ControlValues& values) { return itemOf(object, values); });
        case kAudioSelectorControlPropertyItemName:
            return itemName(request);
        default:
            return failure(kAudioHardwareUnknownPropertyError);
    }
}

// Stores `value` under the mutex and reports `selectors` when it changed.
template <class T>
ChangedProperties store(T& slot, T value, std::initializer_list<FourCharCode> selectors) {
    // The comparison and the write happen under one lock, so two concurrent sets of the same slot
    // cannot both report a change for one value.
    DriverState& state = driverState();
    ChangedProperties changed;
    const std::lock_guard lock(state.mutex);
    // An unchanged value reports nothing. For example, setting mute to 1 twice reports a change
    // only the first time.
    if (slot != value) {
        slot = value;
        for (const FourCharCode selector : selectors) {
            changed.add(selector);
        }
    }
    return changed;
}

SetResult setVolume(AudioObjectID object, const SetRequest& request) {
    const FourCharCode selector = request.address.selector;
    if (selector != kAudioLevelControlPropertyScalarValue &&
        selector != kAudioLevelControlPropertyDecibelValue) {
        return failure(kAudioHardwareUnknownPropertyError);
    }
    float value = 0.0F;
    if (!request.read(value)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    // A decibel set is stored as a scalar. For example, −70.5 dB stores 0.5, and a scalar of 1.5
    // is clamped to 1.
    const float scalar =
        selector == kAudioLevelControlPropertyScalarValue ? std::clamp(value, 0.0F, 1.0F) : scalarOf(value);
    // Both selectors are reported, because they read the same stored scalar.
    return store(volumeOf(object, driverState().controls), scalar,
                 {kAudioLevelControlPropertyScalarValue, kAudioLevelControlPropertyDecibelValue});
}

SetResult setMute(AudioObjectID object, const SetRequest& request) {
    if (request.address.selector != kAudioBooleanControlPropertyValue) {
        return failure(kAudioHardwareUnknownPropertyError);
    }
    std::uint32_t value = 0;
    if (!request.read(value)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    // Any nonzero value is stored as true, so 1 and 7 compare equal and the second set reports
    // nothing.
    return store(muteOf(object, driverState().controls), value != 0, {kAudioBooleanControlPropertyValue});
}

SetResult setItem(AudioObjectID object, const SetRequest& request) {
    if (request.address.selector != kAudioSelectorControlPropertyCurrentItem) {
        return failure(kAudioHardwareUnknownPropertyError);
    }
    std::uint32_t item = 0;
    if (!request.read(item)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    // Same bound as the item-name qualifier; a refused item leaves the stored value unchanged.
    if (item > kLastSelectorItem) {
        return failure(kAudioHardwareIllegalOperationError);
    }
    return store(itemOf(object, driverState().controls), item, {kAudioSelectorControlPropertyCurrentItem});
}

}  // namespace

// The selectors common to all controls are answered first; only then does the control's kind
// decide, and anything unmatched fails as unknown.
PropertyResult controlPropertyData(AudioObjectID object, const PropertyRequest& request) {
    const Control control = controlOf(object);
    switch (request.address.selector) {
        case kAudioObjectPropertyBaseClass:
            return PropertyAnswer::of(baseClassOf(control.kind));
        case kAudioObjectPropertyClass:
            return PropertyAnswer::of(control.classID);
        case kAudioObjectPropertyOwner:
            return PropertyAnswer::of(kObjectDevice);
        case kAudioObjectPropertyOwnedObjects:
            return PropertyAnswer::empty();
        case kAudioControlPropertyScope:
            return PropertyAnswer::of(control.scope);
        case kAudioControlPropertyElement:
            return PropertyAnswer::of(kAudioObjectPropertyElementMain);
        default:
            break;
    }
    switch (control.kind) {
        case ControlKind::Volume:
            return volumeProperty(object, request);
        case ControlKind::Mute:
            if (request.address.selector == kAudioBooleanControlPropertyValue) {
                // The stored bool is answered as a four-byte 0 or 1.
                return lockedAnswer([object](ControlValues& values) {
                    return std::uint32_t{muteOf(object, values) ? 1U : 0U};
                });
            }
            return failure(kAudioHardwareUnknownPropertyError);
        case ControlKind::Selector:
            return selectorProperty(object, request);
    }
    return failure(kAudioHardwareUnknownPropertyError);
}

// Must accept exactly the selectors that setVolume, setMute and setItem handle for each kind.
bool isControlPropertySettable(AudioObjectID object, FourCharCode selector) {
    switch (controlOf(object).kind) {
        case ControlKind::Volume:
            return selector == kAudioLevelControlPropertyScalarValue ||
                   selector == kAudioLevelControlPropertyDecibelValue;
        case ControlKind::Mute:
            return selector == kAudioBooleanControlPropertyValue;
        case ControlKind::Selector:
            return selector == kAudioSelectorControlPropertyCurrentItem;
    }
    return false;
}

// Each setter checks the selector itself, so a selector its kind does not support fails as
// unknown.
SetResult setControlPropertyData(AudioObjectID object, const SetRequest& request) {
    switch (controlOf(object).kind) {
        case ControlKind::Volume:
            return setVolume(object, request);
        case ControlKind::Mute:
            return setMute(object, request);
        case ControlKind::Selector:
            return setItem(object, request);
    }
    return failure(kAudioHardwareUnknownPropertyError);
}

}  // namespace vexilo::microphone
