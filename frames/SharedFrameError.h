/// \file
/// Why the shared frame channel failed, with the text both processes show: a system call that failed with its
/// errno, a file that is not a channel, or a frame of the wrong size or format.
#pragma once

#include <string>

namespace vexilo::media {

class SharedFrameError {
  public:
    enum class Case { systemCall, invalidFrame, wrongGeometry };

    /// `operation` ("open", "flock", "ftruncate", "mmap", "write lock", "read lock") failed with
    /// `errorNumber`.
    static SharedFrameError systemCall(std::string operation, int errorNumber) {
        return {Case::systemCall, std::move(operation), errorNumber};
    }
    static SharedFrameError invalidFrame() { return {Case::invalidFrame, {}, 0}; }
    static SharedFrameError wrongGeometry() { return {Case::wrongGeometry, {}, 0}; }

    SharedFrameError() = default;

    Case kind() const { return case_; }
    const std::string& operation() const { return operation_; }
    int errorNumber() const { return errorNumber_; }
    std::string description() const;

    friend bool operator==(const SharedFrameError&, const SharedFrameError&) = default;

  private:
    SharedFrameError(Case kind, std::string operation, int errorNumber)
        : case_(kind), operation_(std::move(operation)), errorNumber_(errorNumber) {}

    Case case_ = Case::invalidFrame;
    std::string operation_;
    int errorNumber_ = 0;
};

}  // namespace vexilo::media
