/// \file
/// The fake cameras.
#include "app/media/FakeCameraSource.h"

#include <algorithm>

namespace vexilo::media {

/// Marks its entry ended when the owner lets it go.
class FakeCameraSource::Capture final : public CameraCapture {
  public:
    // Keeps an index into opened_, not a pointer: opened_ grows by push_back, and a later open can
    // move its entries. The index stays valid because entries are never erased.
    Capture(FakeCameraSource& source, std::size_t index) : source_(source), index_(index) {}
    // Only clears the running flag, so the entry and its handler stay and pushFrom can still
    // deliver for this capture. The source must outlive every capture it handed out.
    ~Capture() override {
        std::lock_guard lock(source_.mutex_);
        source_.opened_[index_].running = false;
    }

  private:
    FakeCameraSource& source_;
    std::size_t index_;
};

std::vector<MediaDevice> FakeCameraSource::devices() {
    std::lock_guard lock(mutex_);
    return devices_;
}

Expected<std::unique_ptr<CameraCapture>, CameraOpenError> FakeCameraSource::open(const std::string& id,
                                                                                 platform::SerialQueue& queue,
                                                                                 FrameHandler deliver) {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so openedIds also lists opens that failed.
    openedIds_.push_back(id);
    if (failure_) {
        return Unexpected(*failure_);
    }
    // The new entry's index is opened_.size() - 1; for example, the third open gets index 2.
    opened_.push_back({&queue, std::move(deliver)});
    return std::unique_ptr<CameraCapture>(std::make_unique<Capture>(*this, opened_.size() - 1));
}

void FakeCameraSource::setDevices(std::vector<MediaDevice> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void FakeCameraSource::failOpens(std::optional<CameraOpenError> failure) {
    std::lock_guard lock(mutex_);
    failure_ = failure;
}

std::vector<std::string> FakeCameraSource::openedIds() const {
    std::lock_guard lock(mutex_);
    return openedIds_;
}

int FakeCameraSource::runningCaptures() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(opened_.begin(), opened_.end(), [](auto& entry) { return entry.running; }));
}

bool FakeCameraSource::push(const PixelBuffer& frame) {
    std::size_t newest = 0;
    {
        std::lock_guard lock(mutex_);
        if (opened_.empty()) {
            return false;
        }
        // Only the index is read under the lock. pushFrom takes the lock again, and std::mutex is
        // not recursive, so the lock must be released before the call.
        newest = opened_.size() - 1;
    }
    pushFrom(newest, frame);
    return true;
}

void FakeCameraSource::pushFrom(std::size_t index, const PixelBuffer& frame) {
    std::lock_guard lock(mutex_);
    const Opened& entry = opened_.at(index);
    // The handler and frame are captured by value. The queued task therefore never touches opened_
    // or the mutex when it runs, and it does not check running.
    entry.queue->async([deliver = entry.deliver, frame] { deliver(frame); });
}

}  // namespace vexilo::media
