/// \file
/// The probe's command-line options: "--name value" pairs and bare "--flag"s after the subcommand.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexilo::probe {

class ProbeOptions {
  public:
    /// Reads `arguments` against the options a subcommand knows; throws std::invalid_argument naming the
    /// first unknown option or missing value.
    ProbeOptions(const std::vector<std::string>& arguments, const std::set<std::string>& valued,
                 const std::set<std::string>& flags);

    /// The value of a required option; throws std::invalid_argument when it was not given.
    std::string required(const std::string& name) const;
    std::optional<std::string> optional(const std::string& name) const;
    bool flag(const std::string& name) const { return flags_.contains(name); }
    /// A whole number option; throws std::invalid_argument when it is not one.
    long long number(const std::string& name, long long fallback) const;

  private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
};

}  // namespace vexilo::probe
