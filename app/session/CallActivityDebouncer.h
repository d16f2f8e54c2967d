/// \file
/// Turns readings of whether the call application records into confirmed changes: a change counts only when
/// it has lasted an interval (three seconds by default). A value owned by its user.
#pragma once

#include <optional>

namespace vexilo::session {

class CallActivityDebouncer {
  public:
    explicit CallActivityDebouncer(double interval = 3.0) : interval_(interval) {}

    /// Takes a reading (none: the system cannot tell) taken at `now` seconds. Returns the new state when this
    /// reading confirms a change, else nothing. The first reading only sets the state; a reading back to the
    /// state, a reading of none, or a time before the candidate's start begins the wait again.
    std::optional<bool> update(std::optional<bool> reading, double now);

  private:
    std::optional<bool> stable_;     // the last confirmed state
    std::optional<bool> candidate_;  // a state that differs from stable_ and is being timed
    double candidateSince_ = 0;
    double interval_;
};

}  // namespace vexilo::session
