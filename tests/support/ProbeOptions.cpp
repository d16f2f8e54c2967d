/// \file
/// Reading the probe's options.
#include "ProbeOptions.h"

#include <charconv>

namespace vexilo::probe {
namespace {

template <class Number>
std::optional<Number> parseNumber(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must consume the whole text: "12x" stops at 'x' and is refused, as are "", a
    // leading '+' or space, and a value out of the type's range.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<ProbeOptions> ProbeOptions::parse(int argc, char** argv, int first,
                                                const std::set<std::string>& valued,
                                                const std::set<std::string>& flags,
                                                const std::set<std::string>& required) {
    ProbeOptions options;
    for (int index = first; index < argc; ++index) {
        const std::string name = argv[index];
        // A name seen before is refused, so both "--x 1 --x 2" and a repeated flag fail.
        if (options.values_.count(name) != 0) {
            return std::nullopt;
        }
        // Flags are tested first, so a name in both sets is taken as a flag.
        if (flags.count(name) != 0) {
            options.values_[name] = "";
        } else if (valued.count(name) != 0 && index + 1 < argc) {
            options.values_[name] = argv[++index];
        } else {
            return std::nullopt;
        }
    }
    // Required names are checked only after every argument has been read, so their order on the
    // command line does not matter.
    for (const auto& name : required) {
        if (options.values_.count(name) == 0) {
            return std::nullopt;
        }
    }
    return options;
}

std::optional<std::string> ProbeOptions::text(const std::string& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<long long> ProbeOptions::number(const std::string& name, long long fallback, long long minimum,
                                              long long maximum) const {
    const auto value = text(name);
    if (!value) {
        return fallback;
    }
    const auto number = parseNumber<long long>(*value);
    // An absent option gives `fallback` unchecked against the range; a present one out of range or
    // malformed gives nothing.
    return number && *number >= minimum && *number <= maximum ? number : std::nullopt;
}

std::optional<double> ProbeOptions::positive(const std::string& name, double fallback) const {
    const auto value = text(name);
    if (!value) {
        return fallback;
    }
    const auto number = parseNumber<double>(*value);
    // Zero and negative values are refused.
    return number && *number > 0 ? number : std::nullopt;
}

std::optional<std::vector<int>> numberList(const std::string& text, char separator, int maximum) {
    std::vector<int> numbers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        const auto number =
            parseNumber<int>(text.substr(start, end == std::string::npos ? end : end - start));
        if (!number || *number < 0 || *number > maximum) {
            return std::nullopt;
        }
        numbers.push_back(*number);
        if (end == std::string::npos) {
            return numbers;
        }
        start = end + 1;
    }
}

}  // namespace vexilo::probe
