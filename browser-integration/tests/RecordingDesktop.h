/// \file
/// A desktop that records every request; Chrome's answer and the chosen save location are set by the test,
/// and a hook runs while Chrome is being opened.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "browser-integration/BrowserDesktop.h"

namespace vexilo::browserintegration::testing {

class RecordingDesktop : public BrowserDesktop {
  public:
    Expected<void, platform::ChromeLaunchFailure> openWithChrome(const QString& address) override {
        opened.push_back(address);
        if (whileOpening) {
            whileOpening();
        }
        if (chromeFailure) {
            return Unexpected(*chromeFailure);
        }
        return {};
    }
    void reveal(const std::filesystem::path& path) override { revealed.push_back(path); }
    void copyText(const QString& text) override { copied.push_back(text); }
    std::optional<std::filesystem::path> chooseSaveLocation(const QString& suggestedName,
                                                            const QString& title) override {
        asked.push_back(suggestedName + "|" + title);
        return saveTo;
    }

    std::vector<QString> opened;
    std::vector<std::filesystem::path> revealed;
    std::vector<QString> copied;
    std::vector<QString> asked;
    std::optional<platform::ChromeLaunchFailure> chromeFailure;
    std::optional<std::filesystem::path> saveTo;
    std::function<void()> whileOpening;
};

}  // namespace vexilo::browserintegration::testing
