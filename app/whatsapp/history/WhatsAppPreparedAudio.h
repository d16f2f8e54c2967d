/// \file
/// The WAV segments of one incoming voice message, prepared for recognition in a job folder of their own,
/// which goes away with this object.
#pragma once

#include <filesystem>
#include <vector>

namespace vexilo::whatsapp {

class WhatsAppPreparedAudio {
  public:
    /// Takes over `directory`; `files` are the segments in playback order.
    WhatsAppPreparedAudio(std::filesystem::path directory, std::vector<std::filesystem::path> files)
        : directory_(std::move(directory)), files_(std::move(files)) {}
    /// Removes the job folder.
    ~WhatsAppPreparedAudio();
    WhatsAppPreparedAudio(const WhatsAppPreparedAudio&) = delete;
    WhatsAppPreparedAudio& operator=(const WhatsAppPreparedAudio&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    const std::vector<std::filesystem::path>& files() const { return files_; }

    /// Deletes the job folder with everything in it; a failure is ignored. Any thread, any number of times.
    void cleanup() const;

  private:
    const std::filesystem::path directory_;
    const std::vector<std::filesystem::path> files_;
};

}  // namespace vexilo::whatsapp
