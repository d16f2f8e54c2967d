/// \file
/// Option parsing without a library: the probe's options are few and all of one shape.
#include "ProbeOptions.h"

#include <charconv>

namespace vexilo::probe {

ProbeOptions::ProbeOptions(const std::vector<std::string>& arguments, const std::set<std::string>& valued,
                           const std::set<std::string>& flags) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Flags are checked first, so a name in both sets counts as a flag and takes no value.
        if (flags.contains(name)) {
            flags_.insert(name);
        } else if (valued.contains(name) && i + 1 < arguments.size()) {
            // A repeated option keeps its last value.
            values_[name] = arguments[++i];
        } else if (valued.contains(name)) {
            throw std::invalid_argument(name + " needs a value");
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
}

std::string ProbeOptions::required(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) {
        throw std::invalid_argument(name + " is required");
    }
    return found->second;
}

std::optional<std::string> ProbeOptions::optional(const std::string& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::nullopt : std::optional(found->second);
}

// The fallback applies only when the option is absent; an empty or malformed value throws.
// from_chars takes a leading minus but not a plus sign or spaces.
long long ProbeOptions::number(const std::string& name, long long fallback) const {
    const auto text = optional(name);
    if (!text) {
        return fallback;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Checking that parsing reached the end rejects trailing text, as in "12ms". A value too large
    // for long long reports result_out_of_range and throws too.
    if (error != std::errc() || end != text->data() + text->size()) {
        throw std::invalid_argument(name + " must be a whole number");
    }
    return value;
}

}  // namespace vexilo::probe
