/// \file
/// Property objects: an immutable value and an atomic reference count.
#include "vexilo/microphone/PropertyObject.h"

#include <atomic>
#include <mutex>
#include <unordered_set>
#include <variant>

namespace vexilo::microphone {

// The count starts at 1 for the creator's reference.
struct PropertyObject {
    PropertyObjectKind kind;
    std::variant<std::string, bool, double> value;
    // Mutable, so retain and release can change the count through a reference to a const object.
    mutable std::atomic<std::uint32_t> references{1};
};

namespace {

// Every live object, so that a reference read from a caller's bytes can be checked before it is followed.
struct LiveObjects {
    std::mutex mutex;
    std::unordered_set<PropertyObjectRef> objects;
};

LiveObjects& liveObjects() {
    static auto* live = new LiveObjects;  // never destroyed: objects may be released during exit
    return *live;
}

// Each object is registered before it is returned, so isPropertyObject accepts it from its first
// use.
PropertyObjectRef make(PropertyObjectKind kind, std::variant<std::string, bool, double> value) {
    PropertyObjectRef object = new PropertyObject{kind, std::move(value)};
    LiveObjects& live = liveObjects();
    const std::lock_guard lock(live.mutex);
    live.objects.insert(object);
    return object;
}

}  // namespace

PropertyObjectRef createString(std::string_view text) {
    return make(PropertyObjectKind::String, std::string(text));
}

PropertyObjectRef createUrl(std::string_view url) {
    return make(PropertyObjectKind::Url, std::string(url));
}

PropertyObjectRef createBoolean(bool value) {
    return make(PropertyObjectKind::Boolean, value);
}

PropertyObjectRef createNumber(double value) {
    return make(PropertyObjectKind::Number, value);
}

PropertyObjectRef retainObject(PropertyObjectRef object) {
    if (object != nullptr) {
        // A relaxed increment is enough because the caller already holds a reference that keeps
        // the object alive.
        object->references.fetch_add(1, std::memory_order_relaxed);
    }
    return object;
}

void releaseObject(PropertyObjectRef object) {
    // Only the release that takes the count from 1 to 0 unregisters and deletes the object.
    // acq_rel orders every earlier use before the delete.
    if (object != nullptr && object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        {
            LiveObjects& live = liveObjects();
            const std::lock_guard lock(live.mutex);
            live.objects.erase(object);
        }
        delete object;
    }
}

// Checks membership only. A pointer to a freed object no longer counts as live.
bool isPropertyObject(PropertyObjectRef object) {
    LiveObjects& live = liveObjects();
    const std::lock_guard lock(live.mutex);
    return live.objects.contains(object);
}

// kindOf and the accessors below dereference without checking, so callers pass a live, non-null
// object.
PropertyObjectKind kindOf(PropertyObjectRef object) {
    return object->kind;
}

std::string_view textOf(PropertyObjectRef object) {
    const auto* text = std::get_if<std::string>(&object->value);
    return text != nullptr ? std::string_view(*text) : std::string_view();
}

// Numbers convert too: 0.0 is false and any other value is true. Strings and URLs are false.
bool booleanOf(PropertyObjectRef object) {
    if (const auto* flag = std::get_if<bool>(&object->value)) {
        return *flag;
    }
    const auto* number = std::get_if<double>(&object->value);
    return number != nullptr && *number != 0.0;
}

double numberOf(PropertyObjectRef object) {
    const auto* number = std::get_if<double>(&object->value);
    // Any non-number object reads as 0.0.
    return number != nullptr ? *number : 0.0;
}

std::uint32_t referenceCount(PropertyObjectRef object) {
    return object->references.load(std::memory_order_relaxed);
}

}  // namespace vexilo::microphone
