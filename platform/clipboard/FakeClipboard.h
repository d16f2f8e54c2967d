/// \file
/// A clipboard for tests: holds contents in memory, counts changes, can refuse a write, lets the test write
/// as someone else, and records each call in order.
#pragma once

#include <functional>

#include "platform/clipboard/Clipboard.h"

namespace vexilo::platform::clipboard {

class FakeClipboard final : public Clipboard {
  public:
    ClipboardContents contents;
    bool refusesWrite = false;
    std::vector<std::string> calls;  ///< "save", "write", "restore"
    /// Called with each call's name as it is made, for tests that order it among other fakes' calls.
    std::function<void(const std::string&)> onCall;

    /// Another application's write.
    void writeAsOther(ClipboardContents other) {
        contents = std::move(other);
        ++changes_;
    }

    ClipboardContents save() override {
        record("save");
        return contents;
    }
    bool writeFileUrl(const std::string& path) override {
        record("write");
        if (refusesWrite)
            return false;
        contents = {{"text/uri-list", "file://" + path}};
        ++changes_;
        return true;
    }
    std::uint64_t changeCount() override { return changes_; }
    void restore(const ClipboardContents& saved) override {
        record("restore");
        contents = saved;
        ++changes_;
    }

  private:
    void record(const std::string& call) {
        calls.push_back(call);
        if (onCall)
            onCall(call);
    }

    std::uint64_t changes_ = 0;
};

}  // namespace vexilo::platform::clipboard
