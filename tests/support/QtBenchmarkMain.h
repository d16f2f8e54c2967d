/// \file
/// The main of a benchmark whose code needs a Qt application object and its event loop on the main thread.
/// An argument that starts with `secondsFlag` (for example "--capture_seconds=2") sets `*seconds`, a run's
/// length, and is not passed on to Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace vexilo::testing {

template <class Seconds = int>
int runQtBenchmarks(int argc, char** argv, std::string_view secondsFlag = {}, Seconds* seconds = nullptr) {
    QCoreApplication application(argc, argv);
    std::vector<char*> arguments;
    for (int index = 0; index < argc; ++index) {
        if (seconds != nullptr && std::string_view(argv[index]).starts_with(secondsFlag)) {
            *seconds = static_cast<Seconds>(std::atof(argv[index] + secondsFlag.size()));
        } else {
            arguments.push_back(argv[index]);
        }
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vexilo::testing
