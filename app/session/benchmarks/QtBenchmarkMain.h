/// \file
/// The main of a benchmark whose code needs a Qt application object and its event loop on the main thread.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace vexilo::testing {

inline int runQtBenchmarks(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vexilo::testing
