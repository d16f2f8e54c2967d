/// \file
/// The scripted camera system of the tests.
#include "app/media/camera/FakeCameraSystem.h"

namespace vexilo::media {
namespace {

// Each queue keeps a reference to the system's shared QueueScript. Every queue the fake opens
// therefore reads and writes the same script, and changes the test makes take effect on the next
// call.
class FakeSinkQueue final : public CameraSinkQueue {
  public:
    explicit FakeSinkQueue(FakeCameraSystem::QueueScript& script) : script_(script) {}

    std::size_t capacity() const override { return script_.capacity; }
    // The test simulates the camera taking frames by raising `taken`. For example, with capacity
    // 3, three frames sent and none taken, count is 3 and CameraOutput drops the next frame.
    std::size_t count() override { return script_.presentationTimes.size() - script_.taken; }
    Expected<void, int> start() override {
        // Attempts are counted before the scripted error is checked, so refused starts appear in
        // `starts` too.
        ++script_.starts;
        if (script_.startError) {
            return Unexpected(*script_.startError);
        }
        return {};
    }
    Expected<void, int> enqueue(const PixelBuffer&, std::uint64_t presentationTime) override {
        // A failed send records no presentation time, so `presentationTimes` lists only accepted
        // frames.
        if (script_.enqueueError) {
            return Unexpected(*script_.enqueueError);
        }
        script_.presentationTimes.push_back(presentationTime);
        return {};
    }
    void stop() override { ++script_.stops; }

  private:
    FakeCameraSystem::QueueScript& script_;
};

}  // namespace

Expected<std::vector<CameraDeviceDescription>, CameraOutputError> FakeCameraSystem::devices() {
    // Every query is counted, including ones that fail, so tests can check how often the back-off
    // reached the system.
    ++deviceQueries;
    if (devicesError) {
        return Unexpected(*devicesError);
    }
    return listed;
}

Expected<std::unique_ptr<CameraSinkQueue>, int> FakeCameraSystem::openQueue(const std::string& stream) {
    // The stream is recorded before the scripted failure, so refused opens are still visible to
    // the test.
    openedStreams.push_back(stream);
    if (openError) {
        return Unexpected(*openError);
    }
    return std::unique_ptr<CameraSinkQueue>(std::make_unique<FakeSinkQueue>(queue));
}

}  // namespace vexilo::media
