/// \file
/// The probe's command line: "--name value" pairs and bare flags, each allowed once, and the numbers and
/// lists they carry. Anything else is bad usage.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vexilo::probe {

class ProbeOptions {
  public:
    /// Reads argv[first…]; nothing when an option is unknown, repeated or lacks its value, or a required
    /// option is missing.
    static std::optional<ProbeOptions> parse(int argc, char** argv, int first,
                                             const std::set<std::string>& valued,
                                             const std::set<std::string>& flags = {},
                                             const std::set<std::string>& required = {});

    std::optional<std::string> text(const std::string& name) const;
    bool flag(const std::string& name) const { return values_.count(name) != 0; }
    /// The option as a whole number in [minimum, maximum], `fallback` when absent, nothing when malformed.
    std::optional<long long> number(const std::string& name, long long fallback, long long minimum,
                                    long long maximum) const;
    /// The option as a decimal number above 0; `fallback` when absent, nothing when malformed.
    std::optional<double> positive(const std::string& name, double fallback) const;

  private:
    std::map<std::string, std::string> values_;
};

/// `text` split at `separator` into whole numbers in [0, maximum]; nothing when any part is not one.
std::optional<std::vector<int>> numberList(const std::string& text, char separator, int maximum);

}  // namespace vexilo::probe
