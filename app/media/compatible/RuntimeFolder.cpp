/// \file
/// The runtime folder's files over POSIX calls; status text decoded and cleaned with Qt.
#include "app/media/compatible/RuntimeFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <cerrno>

#include "vexilo/platform/PrivateFile.h"

namespace vexilo::media {
namespace {

int lastError() {
    return errno == 0 ? EIO : errno;
}

}  // namespace

Expected<std::filesystem::path, int> createRuntimeFolder(const std::filesystem::path& parent) {
    const QString name =
        QStringLiteral("Vexilo-Audio-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto folder = parent / name.toStdString();
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return Unexpected(lastError());
    }
    return folder;
}

Expected<platform::UniqueDescriptor, int> openAudioPipe(const std::filesystem::path& file) {
    if (::mkfifo(file.c_str(), 0600) != 0) {
        return Unexpected(lastError());
    }
    platform::UniqueDescriptor pipe(::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!pipe.valid()) {
        return Unexpected(lastError());
    }
    return pipe;
}

std::optional<std::string> readStatusFile(const std::filesystem::path& file) {
    // Non-blocking, so a pipe put in the file's place opens at once and is then refused as not regular.
    const platform::UniqueDescriptor descriptor(
        ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat facts {};
    if (!descriptor.valid() || ::fstat(descriptor.get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        facts.st_size > static_cast<off_t>(kStatusFileLimit)) {
        return std::nullopt;
    }
    // Sized from fstat; one byte more shows a file that grew since, and what grew past the limit is refused.
    std::string text(static_cast<std::size_t>(facts.st_size) + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const auto count = ::read(descriptor.get(), text.data() + filled, text.size() - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(count);
        // A regular file reads short only at its end: no second read to see it (this runs every tick).
        if (filled < text.size()) {
            break;
        }
        if (text.size() <= kStatusFileLimit) {
            text.resize(std::min(text.size() * 2, kStatusFileLimit + 1));
        }
    }
    if (filled > kStatusFileLimit) {
        return std::nullopt;
    }
    text.resize(filled);
    if (!QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8()) {
        return std::nullopt;
    }
    return text;
}

std::string shownStatusText(std::string_view text) {
    const QList<uint> characters =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    QString shown;
    std::size_t count = 0;
    for (char32_t character : characters) {
        if (count == kShownStatusCharacters) {
            break;
        }
        const bool control = character < 0x20 || (character >= 0x7f && character < 0xa0);
        if (control && character != U'\n') {
            character = U' ';
        }
        shown += QString::fromUcs4(&character, 1);
        ++count;
    }
    return shown.toStdString();
}

void writeStopFile(const std::filesystem::path& folder) {
    (void)platform::writePrivateFileAtomically(folder / "stop-audio", "");
}

void removeRuntimeFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace vexilo::media
