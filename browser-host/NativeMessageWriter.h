/// \file
/// Writes reply frames to the host's standard output, one whole frame at a time.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>

namespace vexilo::browserhost {

class NativeMessageWriter {
  public:
    /// Writes to `output` (standard output by default); the descriptor stays owned by the caller.
    explicit NativeMessageWriter(int output = 1) : output_(output) {}

    /// Encodes and writes the reply; never fails. A reply too large for the output limit is replaced by
    /// the small failure reply {"requestId", "ok": false, "error": "浏览器结果超过大小限制。"}, so the client
    /// still learns that its request ended; a reply that cannot be written at all is dropped.
    void send(const nlohmann::json& reply);

  private:
    int output_;
    std::mutex lock_;
};

}  // namespace vexilo::browserhost
