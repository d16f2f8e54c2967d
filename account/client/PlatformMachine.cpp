/// \file
/// The machine identifier, computed once per instance.
#include "account/client/PlatformMachine.h"

#include <algorithm>

#include "common/Digest.h"

namespace vexilo::account {
namespace {

/// The service recognises machines by this exact prefix; changing it unbinds every machine.
constexpr std::string_view kIdentifierPrefix = "Pelumbrax-hostkey-gen2-domain:";
// This pins the prefix at 30 bytes; an edit that changes its length stops the build.
static_assert(kIdentifierPrefix.size() == 30);

}  // namespace

PlatformMachine::PlatformMachine(std::unique_ptr<const platform::MachineIdSource> source)
    : source_(std::move(source)) {}

PlatformMachine& PlatformMachine::shared() {
    static PlatformMachine machine(std::make_unique<platform::MachineIdFile>());
    return machine;
}

std::string PlatformMachine::identifierFor(std::string_view machineId) {
    std::string lowered(machineId);
    // Only ASCII A–Z are lowered, byte by byte, and all other bytes pass through unchanged. So
    // "ABC" and "abc" give the same identifier: "mac-" plus 64 hex digits, 68 characters.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return "mac-" + common::sha256Hex(std::string(kIdentifierPrefix) + lowered);
}

Expected<std::string, PlatformError> PlatformMachine::identifier() const {
    // The first caller reads the source while concurrent callers wait. A missing or empty machine
    // id leaves identifier_ unset, and the spent flag keeps it unset from then on.
    std::call_once(once_, [this] {
        const auto machineId = source_->machineId();
        if (machineId && !machineId->empty()) {
            identifier_ = identifierFor(*machineId);
        }
    });
    if (!identifier_) {
        return Unexpected{PlatformError{"machine_identifier_unavailable"}};
    }
    return *identifier_;
}

}  // namespace vexilo::account
