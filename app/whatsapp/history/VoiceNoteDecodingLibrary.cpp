// Loads libvexilo_voice_decoding.so with the first voice note.
#include "app/whatsapp/history/VoiceNoteDecoding.h"
#include "vexilo/platform/LibraryEntry.h"

namespace vexilo::whatsapp {

Expected<std::unique_ptr<VoiceNoteDecoding>, std::string> openVoiceNote(int descriptor,
                                                                        double longestSeconds) {
    // Looked up once per process. A failed load is kept as well, so later notes get the same error
    // without another attempt.
    static const auto entry = platform::libraryEntry(kVoiceDecodingLibrary, kOpenVoiceNote);
    if (!entry) {
        return Unexpected(entry.error());
    }
    std::string error;
    std::unique_ptr<VoiceNoteDecoding> note(
        reinterpret_cast<OpenVoiceNote>(*entry)(descriptor, longestSeconds, &error));
    if (!note) {
        return Unexpected(std::move(error));
    }
    return note;
}

}  // namespace vexilo::whatsapp
