/// \file
/// A SAX pass that follows the path to the extension's entry and builds only that value.
#include "browser-integration/ExtensionEntryReader.h"

#include <array>
#include <string>
#include <vector>

namespace vexilo::browserintegration {
namespace {

using nlohmann::json;

class EntryCollector {
  public:
    explicit EntryCollector(std::string_view extensionID) : path_{"extensions", "settings", extensionID} {}

    std::optional<json> entry() && { return std::move(entry_); }

    bool null() { return value(json(nullptr)); }
    bool boolean(bool flag) { return value(json(flag)); }
    bool number_integer(json::number_integer_t number) { return value(json(number)); }
    bool number_unsigned(json::number_unsigned_t number) { return value(json(number)); }
    bool number_float(json::number_float_t number, const std::string& /*text*/) {
        return value(json(number));
    }
    bool string(std::string& text) { return value(json(std::move(text))); }
    bool binary(json::binary_t& bytes) { return value(json(std::move(bytes))); }

    bool start_object(std::size_t /*count*/) { return startContainer(json::object()); }
    bool start_array(std::size_t /*count*/) { return startContainer(json::array()); }
    bool end_object() { return endContainer(); }
    bool end_array() { return endContainer(); }

    bool key(std::string& name) {
        if (!built_.empty()) {
            built_.back().key = std::move(name);
            return true;
        }
        auto& frame = frames_.back();
        if (frame.onPath) {
            // A repeated key replaces the earlier value, and with it any entry found inside.
            if (name == path_[frames_.size() - 1]) {
                entry_.reset();
            }
            frame.key = std::move(name);
        }
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const json::exception& /*error*/) {
        entry_.reset();
        return false;
    }

  private:
    /// A container of the document outside the entry; `key` is kept only on the path to the entry.
    struct Frame {
        bool onPath = false;
        std::string key;
    };
    /// A container of the entry being built, with the key its next member goes under.
    struct Built {
        json value;
        std::string key;
    };

    /// True when the next value of the document is the entry itself.
    bool atEntry() const {
        return frames_.size() == path_.size() && frames_.back().onPath && frames_.back().key == path_.back();
    }

    /// True when a container starting now lies on the path: the root object or an object under a path key.
    bool pathContinues(bool object) const {
        if (!object) {
            return false;
        }
        if (frames_.empty()) {
            return true;
        }
        return frames_.size() < path_.size() && frames_.back().onPath &&
               frames_.back().key == path_[frames_.size() - 1];
    }

    bool startContainer(json empty) {
        if (!built_.empty() || atEntry()) {
            built_.push_back({std::move(empty), {}});
            return true;
        }
        frames_.push_back({pathContinues(empty.is_object()), {}});
        return true;
    }

    bool endContainer() {
        if (built_.empty()) {
            frames_.pop_back();
            return true;
        }
        json finished = std::move(built_.back().value);
        built_.pop_back();
        return place(std::move(finished));
    }

    bool value(json scalar) {
        if (built_.empty() && !atEntry()) {
            return true;
        }
        return place(std::move(scalar));
    }

    /// Puts a finished value into the container being built, or makes it the entry.
    bool place(json finished) {
        if (built_.empty()) {
            entry_ = std::move(finished);
            return true;
        }
        auto& parent = built_.back();
        if (parent.value.is_object()) {
            parent.value[parent.key] = std::move(finished);
        } else {
            parent.value.push_back(std::move(finished));
        }
        return true;
    }

    std::array<std::string_view, 3> path_;
    std::vector<Frame> frames_;
    std::vector<Built> built_;
    std::optional<json> entry_;
};

}  // namespace

std::optional<json> extensionEntry(std::string_view document, std::string_view extensionID) {
    EntryCollector collector(extensionID);
    if (!json::sax_parse(document, &collector)) {
        return std::nullopt;
    }
    auto entry = std::move(collector).entry();
    if (!entry || !entry->is_object()) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace vexilo::browserintegration
