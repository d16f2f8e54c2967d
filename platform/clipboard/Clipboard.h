/// \file
/// The desktop's clipboard as the voice attachment uses it: save what it holds, put a file on it, notice
/// whether someone else wrote to it since, and put the saved contents back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexilo::platform::clipboard {

/// One format of the clipboard's item: its MIME type and its bytes.
struct ClipboardFormat {
    std::string type;
    std::string data;

    friend bool operator==(const ClipboardFormat&, const ClipboardFormat&) = default;
};

/// The clipboard's one item, its formats in the order offered; empty for an empty clipboard.
using ClipboardContents = std::vector<ClipboardFormat>;

/// Used on the thread the clipboard belongs to (the main thread for the desktop's).
class Clipboard {
  public:
    virtual ~Clipboard() = default;

    /// The formats that have data, in order, with their data.
    virtual ClipboardContents save() = 0;
    /// Replaces the contents with the URL of the file at the absolute `path`; whether the clipboard is ours
    /// afterwards.
    virtual bool writeFileUrl(const std::string& path) = 0;
    /// How often the contents have changed; a write of ours is counted by the time it returns, so it never
    /// reads as someone else's.
    virtual std::uint64_t changeCount() = 0;
    /// Clears the clipboard, then offers `contents`; empty contents leave it empty.
    virtual void restore(const ClipboardContents& contents) = 0;
};

}  // namespace vexilo::platform::clipboard
