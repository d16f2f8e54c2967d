/// \file
/// Where a host wants one row of a transcript table placed on the screen.
#pragma once

#include <cstdint>
#include <string>

namespace vexilo::shell {

struct LocalTranscriptAnchor {
    std::string id;  ///< row key of the row to place
    /// The row's top edge, in pixels downward from the top of the virtual desktop (Qt's global coordinates).
    double screenY = 0;
    /// Changed by the host to ask for a new placement with the same id and position.
    std::int64_t revision = 0;

    friend bool operator==(const LocalTranscriptAnchor&, const LocalTranscriptAnchor&) = default;
};

}  // namespace vexilo::shell
