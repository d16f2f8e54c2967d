/// \file
/// An in-memory secret store for tests, with a switch to make the next operations fail.
#pragma once

#include <map>
#include <utility>

#include "vexilo/platform/SecretStore.h"

namespace vexilo::platform {

// Keeps the secrets in a map keyed by service and account; read and write count every call,
// failing ones included, and a set failure makes that call fail without touching items.
class FakeSecretStore final : public SecretStore {
  public:
    using Key = std::pair<std::string, std::string>;

    QCoro::Task<Expected<std::optional<std::string>, SecretStoreError>> read(std::string service,
                                                                             std::string account) override {
        ++reads;
        // The failure stays set, so every later read fails the same way until the test clears
        // readFailure.
        if (readFailure) {
            co_return Unexpected(*readFailure);
        }
        const auto found = items.find({service, account});
        if (found == items.end()) {
            // A missing item is a success that holds no value, not an error.
            co_return std::optional<std::string>{};
        }
        co_return std::optional<std::string>{found->second};
    }

    QCoro::Task<Expected<void, SecretStoreError>> write(std::string service, std::string account,
                                                        std::string data) override {
        ++writes;
        if (writeFailure) {
            co_return Unexpected(*writeFailure);
        }
        // Writing to a service and account pair that already exists replaces its data.
        items[{std::move(service), std::move(account)}] = std::move(data);
        co_return Expected<void, SecretStoreError>{};
    }

    std::map<Key, std::string> items;
    std::optional<SecretStoreError> readFailure;
    std::optional<SecretStoreError> writeFailure;
    int reads = 0;
    int writes = 0;
};

}  // namespace vexilo::platform
