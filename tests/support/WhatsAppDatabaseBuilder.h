/// \file
/// WhatsApp Desktop's message and contact databases for tests, with exactly the tables and columns the
/// history reader relies on: "ChatStorage.sqlite" and "ContactsV2.sqlite" in a folder that stands for
/// WhatsApp's container, in rollback-journal or write-ahead-log mode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vexilo::testing {

class WhatsAppDatabaseBuilder {
  public:
    enum class Journal { rollback, writeAheadLog };

    /// Creates the message database (identity `uuid`, NULL when nothing) in `container`; the contacts file
    /// only once a contact is added.
    explicit WhatsAppDatabaseBuilder(std::filesystem::path container, Journal journal = Journal::rollback,
                                     std::optional<std::string> uuid = std::string("2B0F4C1E-FIXTURE"));

    std::filesystem::path chatStorage() const { return container_ / "ChatStorage.sqlite"; }
    std::filesystem::path contacts() const { return container_ / "ContactsV2.sqlite"; }

    struct Chat {
        std::optional<std::string> jid;
        std::optional<std::string> name;
        double lastMessageDate = 0;
        bool removed = false;
    };
    /// The chat's Z_PK.
    std::int64_t addChat(const Chat& chat);

    struct Message {
        std::int64_t chat = 0;
        std::optional<std::string> stanza;
        std::optional<std::string> text;
        bool fromMe = false;
        double date = 0;
        int type = 0;
        std::optional<std::string> mediaPath;  ///< a media row is added when set
        double mediaDuration = 0;
    };
    /// The message's Z_PK.
    std::int64_t addMessage(const Message& message);

    struct Contact {
        std::optional<std::string> whatsAppID;
        std::optional<std::string> lid;
        std::optional<std::string> fullName;
        std::optional<std::string> businessName;
    };
    void addContact(const Contact& contact);

    /// Runs statements on the message database, for rows the helpers above cannot make.
    void execute(const std::string& sql);
    void executeOnContacts(const std::string& sql);

  private:
    std::filesystem::path container_;
    Journal journal_;
};

}  // namespace vexilo::testing
