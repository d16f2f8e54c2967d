/// \file
/// Reads standard input to its end on the main thread: the command has nothing else to wait for.
#include "DetectCommand.h"

#include <iostream>
#include <stdexcept>

#include "ProbeOutput.h"
#include "app/session/RemoteLanguageDetection.h"

namespace vexilo::probe {

QCoro::Task<int> runDetect(std::vector<std::string> arguments) {
    if (!arguments.empty()) {
        throw std::invalid_argument("detect takes no options");
    }
    const platform::Cld2LanguageRecognizer recognizer;
    session::RemoteLanguageDetection detection;
    for (std::string line; std::getline(std::cin, line);) {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        const auto code = detection.observe(event, recognizer);
        printLine({{"language", code.value_or("-")}});
    }
    co_return 0;
}

}  // namespace vexilo::probe
