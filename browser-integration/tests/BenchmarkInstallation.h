/// \file
/// The installation the integration's benchmarks run over: an unchanged one, already staged and loaded by
/// three Chrome profiles with 1 MB preference files, with a 2 MB extension of 60 files.
#pragma once

#include <memory>

#include "ExtensionTrees.h"
#include "browser-integration/BrowserExtensionIntegration.h"

namespace vexilo::browserintegration::testing {

class BenchmarkInstallation {
  public:
    /// Builds the tree and synchronises it once.
    BenchmarkInstallation();

    /// An integration over the installation, constructed with its synchronisation.
    std::unique_ptr<BrowserExtensionIntegration> construct() const;
    const IntegrationTree& tree() const { return tree_; }

  private:
    IntegrationTree tree_;
};

}  // namespace vexilo::browserintegration::testing
