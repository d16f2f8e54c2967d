/// \file
/// vexilo-obs-probe: tests only, never installed.
///   layout                                          a caption scene on stdin → its layout as JSON
///   request --port P [--password X] TYPE [DATA]     one obs-websocket request → its response data
///   video [--camera ID] [--no-process]              prepare, then caption scenes on stdin; end of input
///   stops
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QTimer>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "OBSProbe.h"

namespace vexilo::obs::probe {
namespace {

constexpr int kUsageStatus = 2;

int usage() {
    std::cerr << "usage: vexilo-obs-probe layout < scene.json\n"
                 "       vexilo-obs-probe request --port P [--password X] TYPE [DATA]\n"
                 "       vexilo-obs-probe video [--camera ID] [--no-process]\n";
    return kUsageStatus;
}

/// Ends the process once the event loop has: the controller's request limits and caption pacing still
/// sleep on it for up to five seconds after the answer, which a run should neither wait out nor have the
/// leak checker report as lost.
[[noreturn]] void leave(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
}

std::optional<int> number(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<RequestArguments> requestArguments(const std::vector<std::string>& words) {
    RequestArguments arguments;
    std::vector<std::string> positional;
    bool hasPort = false;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const bool valued = index + 1 < words.size();
        if (words[index] == "--port" && valued) {
            const auto port = number(words[++index]);
            if (!port) {
                return std::nullopt;
            }
            arguments.port = *port;
            hasPort = true;
        } else if (words[index] == "--password" && valued) {
            arguments.password = words[++index];
        } else {
            positional.push_back(words[index]);
        }
    }
    if (!hasPort || positional.empty() || positional.size() > 2) {
        return std::nullopt;
    }
    arguments.requestType = positional[0];
    if (positional.size() == 2) {
        arguments.requestData = nlohmann::json::parse(positional[1], nullptr, false);
        if (!arguments.requestData.is_object()) {
            return std::nullopt;
        }
    }
    return arguments;
}

std::optional<VideoArguments> videoArguments(const std::vector<std::string>& words) {
    VideoArguments arguments;
    for (std::size_t index = 0; index < words.size(); ++index) {
        if (words[index] == "--camera" && index + 1 < words.size()) {
            arguments.cameraID = words[++index];
        } else if (words[index] == "--no-process") {
            arguments.noProcess = true;
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

}  // namespace

void printLine(const nlohmann::json& line) {
    std::cout << line.dump() << '\n' << std::flush;
}

}  // namespace vexilo::obs::probe

int main(int argc, char** argv) {
    using namespace vexilo::obs::probe;
    // Text is measured with Qt's fonts and needs no screen. Given as an argument, not in the environment,
    // so an OBS launched from here still shows on the display.
    std::vector<char*> qtArguments(argv, argv + argc);
    std::string platform = "-platform", offscreen = "offscreen";
    qtArguments.insert(qtArguments.begin() + 1, {platform.data(), offscreen.data()});
    int qtCount = static_cast<int>(qtArguments.size());
    QGuiApplication application(qtCount, qtArguments.data());

    std::vector<std::string> words;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        words.push_back(argument.toStdString());
    }
    if (words.empty()) {
        return usage();
    }
    const std::string command = words.front();
    words.erase(words.begin());
    if (command == "layout" && words.empty()) {
        return layout();
    }
    if (command == "request") {
        auto arguments = requestArguments(words);
        if (!arguments) {
            return usage();
        }
        vexilo::obs::OBSSession session(vexilo::platform::SystemClock::shared());
        QTimer::singleShot(0, [&session, arguments = std::move(*arguments)] { request(session, arguments); });
        leave(application.exec());
    }
    if (command == "video") {
        auto arguments = videoArguments(words);
        if (!arguments) {
            return usage();
        }
        VideoProbe probe(std::move(*arguments));
        QTimer::singleShot(0, [&probe] { probe.start(); });
        leave(application.exec());
    }
    return usage();
}
