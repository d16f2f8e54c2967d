// A whole run of vexilo-browser-installer over an unchanged installation (three profiles with 1 MB preference
// files, a 2 MB extension of 60 files, already staged and loaded): process start, the construction's
// synchronisation, the installation's and the result line.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "BenchmarkInstallation.h"
#include "InstallerFixtures.h"
#include "vexilo/platform/AppInfo.h"

namespace vexilo::browserinstaller {
namespace {

/// The integration benchmarks' installation, with the app information the tool asks for.
struct ToolInstallation {
    ToolInstallation() {
        browserintegration::testing::writeFile(platform::AppInfo::fileForPrefix(installation.tree().prefix()),
                                               testing::kAppInfo);
    }
    browserintegration::testing::BenchmarkInstallation installation;
};

/// User and system time of the finished child processes.
double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void wholeRun(benchmark::State& state) {
    static const ToolInstallation shared;
    const auto prefix = shared.installation.tree().prefix().string();
    const double cpuBefore = childrenCpuSeconds();
    for (auto _ : state) {
        const auto run = testing::runInstaller({prefix});
        if (run.status != 0) {
            state.SkipWithError(("the tool failed: " + run.output + run.error).c_str());
        }
    }
    // The tool's own processor time, which a loaded machine stretches less than the wall time.
    state.counters["tool_cpu_ms"] =
        benchmark::Counter((childrenCpuSeconds() - cpuBefore) * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(wholeRun)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilo::browserinstaller
