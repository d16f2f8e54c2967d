// Feeds the input to the envelope reader, to the whole check with the fuzzer's own key (so seeds signed with
// it reach the payload), and straight to the release-list decoder, which a signature would otherwise guard.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/shell/update/UpdateValidation.h"

namespace {

// The public half of the seeds' signing key: RFC 8032 section 7.1, TEST 1 (private key 9d61b19d...).
const QString kFuzzKey = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)vexilo::shell::UpdateEnvelope::read(input);
    if (const auto releases = vexilo::shell::UpdateValidation::releases(input, kFuzzKey); releases) {
        (void)vexilo::shell::UpdateValidation::select(releases.value(), "full", "x86_64", 44, 12);
    }
    if (const auto releases = vexilo::shell::MacRelease::listFromPayload(input); releases) {
        (void)vexilo::shell::UpdateValidation::select(releases.value(), "full", "x86_64", 44, 12);
    }
    return 0;
}
