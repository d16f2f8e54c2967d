/// \file
/// The plug-in object (1): its lists, UID translations and the diagnostic custom property.
#include <string>

#include "DriverState.h"
#include "ObjectProperties.h"
#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone {
namespace {

constexpr const char* kCustomPropertyValue = "VexiloMicrophone PlugIn Custom Property";

// Reads the flag under the driver mutex. While it is false, the device is left out of both the
// owned-object list and the device list.
bool boxAcquired() {
    DriverState& state = driverState();
    const std::lock_guard lock(state.mutex);
    return state.boxAcquired;
}

// Renders a caller's property object for a diagnostic line: strings and URLs quoted, booleans as
// true or false, and numbers through std::to_string. A pointer not registered as live is reported
// as not a property list, so it is never dereferenced.
std::string describe(PropertyObjectRef object) {
    if (!isPropertyObject(object)) {
        return "(not a property list)";
    }
    switch (kindOf(object)) {
        case PropertyObjectKind::String:
        case PropertyObjectKind::Url:
            return "\"" + std::string(textOf(object)) + "\"";
        case PropertyObjectKind::Boolean:
            return booleanOf(object) ? "true" : "false";
        case PropertyObjectKind::Number:
            return std::to_string(numberOf(object));
    }
    // Reached only when the kind holds none of the four listed values, giving an empty
    // description.
    return {};
}

// The answer of a UID translation: `match` when the qualifier is the string `uid`, else 0.
PropertyResult translateUID(const PropertyRequest& request, const char* uid, AudioObjectID match) {
    // Has and Size questions get a placeholder of the right size (one object ID); only Data looks
    // at the qualifier.
    if (request.purpose != Purpose::Data) {
        return PropertyAnswer::of(kObjectUnknown);
    }
    if (request.qualifierSize != sizeof(PropertyObjectRef)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    // referenceIn gives null for bytes that are not a live object, and null or non-string
    // qualifiers match nothing. Example: a string equal to kBoxUID with match kObjectBox answers
    // kObjectBox, and any other string answers kObjectUnknown.
    const PropertyObjectRef qualifier = referenceIn(request.qualifier, request.qualifierSize);
    const bool matches =
        qualifier != nullptr && kindOf(qualifier) == PropertyObjectKind::String && textOf(qualifier) == uid;
    return PropertyAnswer::of(matches ? match : kObjectUnknown);
}

}  // namespace

PropertyResult VexiloMicrophone_GetPlugInPropertyData(const PropertyRequest& request) {
    switch (request.address.selector) {
        case kAudioObjectPropertyBaseClass:
            return PropertyAnswer::of(kAudioObjectClassID);
        case kAudioObjectPropertyClass:
            return PropertyAnswer::of(kAudioPlugInClassID);
        case kAudioObjectPropertyOwner:
            return PropertyAnswer::of(kObjectUnknown);
        case kAudioObjectPropertyManufacturer:
            return stringAnswer(kManufacturer);
        case kAudioObjectPropertyOwnedObjects:
            // The box is always owned, but the device only once the box is acquired.
            return boxAcquired() ? PropertyAnswer::objects({kObjectBox, kObjectDevice})
                                 : PropertyAnswer::objects({kObjectBox});
        case kAudioPlugInPropertyBoxList:
            return PropertyAnswer::objects({kObjectBox});
        case kAudioPlugInPropertyTranslateUIDToBox:
            return translateUID(request, kBoxUID, kObjectBox);
        case kAudioPlugInPropertyDeviceList:
            return boxAcquired() ? PropertyAnswer::objects({kObjectDevice}) : PropertyAnswer::empty();
        case kAudioPlugInPropertyTranslateUIDToDevice:
            return translateUID(request, kDeviceUID, kObjectDevice);
        case kAudioPlugInPropertyResourceBundle:
            // The resource path is answered as a new, empty string reference.
            return stringAnswer("");
        // A one-item list describing the custom property: a string qualifier and property-list
        // data. The list is copied into the answer, so the local info may go out of scope.
        case kAudioObjectPropertyCustomPropertyInfoList: {
            const AudioServerPlugInCustomPropertyInfo info{
                kPlugInCustomProperty, kAudioServerPlugInCustomPropertyDataTypeCFString,
                kAudioServerPlugInCustomPropertyDataTypeCFPropertyList};
            return PropertyAnswer::listOf(std::span<const AudioServerPlugInCustomPropertyInfo>(&info, 1));
        }
        case kPlugInCustomProperty:
            // Has carries no qualifier, so the size check and the log line apply only to Size and
            // Data; both of those log the qualifier they got.
            if (request.purpose != Purpose::Has) {
                if (request.qualifierSize != sizeof(PropertyObjectRef)) {
                    return failure(kAudioHardwareBadPropertySizeError);
                }
                driverState().seams.diagnostics->diagnostic(
                    "VexiloMicrophone custom property asked with qualifier " +
                    describe(referenceIn(request.qualifier, request.qualifierSize)));
            }
            return stringAnswer(kCustomPropertyValue);
        default:
            return failure(kAudioHardwareUnknownPropertyError);
    }
}

bool VexiloMicrophone_IsPlugInPropertySettable(FourCharCode selector) {
    // The custom property is the only settable selector on the plug-in object.
    return selector == kPlugInCustomProperty;
}

SetResult VexiloMicrophone_SetPlugInPropertyData(const SetRequest& request) {
    if (request.address.selector != kPlugInCustomProperty) {
        return failure(kAudioHardwareUnknownPropertyError);
    }
    // Qualifier and value must each be exactly one reference. Their contents are only logged,
    // never stored.
    if (request.qualifierSize != sizeof(PropertyObjectRef) || request.dataSize != sizeof(PropertyObjectRef)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    driverState().seams.diagnostics->diagnostic(
        "VexiloMicrophone custom property set with qualifier " +
        describe(referenceIn(request.qualifier, request.qualifierSize)) + " and value " +
        describe(referenceIn(request.data, request.dataSize)));
    // No property is announced, since the value the custom property answers never changes.
    return ChangedProperties{};
}

}  // namespace vexilo::microphone
