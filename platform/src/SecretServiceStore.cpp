/// \file
/// QtKeychain jobs awaited as coroutines.
#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QTimer>

#include "vexilo/platform/SecretStore.h"

namespace vexilo::platform {
namespace {

SecretStoreError storeError(const QKeychain::Job& job) {
    return {static_cast<int>(job.error()), job.errorString().toStdString()};
}

template <class Job>
void prepare(Job& job, const std::string& account) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(account));
}

/// Runs the job to its end. It starts from the event loop, after the awaiter has connected to finished(),
/// because a job that fails at once may report before start() returns.
QCoro::Task<> run(QKeychain::Job& job) {
    QTimer::singleShot(0, &job, [&job] { job.start(); });
    co_await qCoro(&job, &QKeychain::Job::finished);
}

}  // namespace

QCoro::Task<Expected<std::optional<std::string>, SecretStoreError>> SecretServiceStore::read(
    std::string service, std::string account) {
    QKeychain::ReadPasswordJob job(QString::fromStdString(service));
    prepare(job, account);
    co_await run(job);
    if (job.error() == QKeychain::EntryNotFound) {
        co_return std::optional<std::string>{};
    }
    if (job.error() != QKeychain::NoError) {
        co_return Unexpected(storeError(job));
    }
    co_return std::optional<std::string>{job.binaryData().toStdString()};
}

QCoro::Task<Expected<void, SecretStoreError>> SecretServiceStore::write(std::string service,
                                                                        std::string account,
                                                                        std::string data) {
    QKeychain::WritePasswordJob job(QString::fromStdString(service));
    prepare(job, account);
    job.setBinaryData(QByteArray::fromStdString(data));
    co_await run(job);
    if (job.error() != QKeychain::NoError) {
        co_return Unexpected(storeError(job));
    }
    co_return Expected<void, SecretStoreError>{};
}

}  // namespace vexilo::platform
