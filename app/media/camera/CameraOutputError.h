/// \file
/// Why the camera output failed, with the text the user sees: a step that failed with its status, the camera
/// not running, no sink stream on it, or a frame of the wrong size or format.
#pragma once

#include <string>

namespace vexilo::media {

class CameraOutputError {
  public:
    enum class Case { systemCall, unavailable, noInputStream, invalidFrame };

    /// `operation` ("property size", "property data", "buffer queue", "format description", "start",
    /// "sample", "enqueue") failed with `status` (an errno value here).
    static CameraOutputError systemCall(std::string operation, int status) {
        return {Case::systemCall, std::move(operation), status};
    }
    static CameraOutputError unavailable() { return {Case::unavailable, {}, 0}; }
    static CameraOutputError noInputStream() { return {Case::noInputStream, {}, 0}; }
    static CameraOutputError invalidFrame() { return {Case::invalidFrame, {}, 0}; }

    CameraOutputError() = default;

    Case kind() const { return case_; }
    const std::string& operation() const { return operation_; }
    int status() const { return status_; }
    std::string description() const;

    friend bool operator==(const CameraOutputError&, const CameraOutputError&) = default;

  private:
    CameraOutputError(Case kind, std::string operation, int status)
        : case_(kind), operation_(std::move(operation)), status_(status) {}

    Case case_ = Case::unavailable;
    std::string operation_;
    int status_ = 0;
};

}  // namespace vexilo::media
