// Helpers for the core's tests: a temporary folder and an engine driven through the C interface.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "TemporaryFolder.h"
#include "vexilo/core.h"

namespace vexilo::core::testing {

using nlohmann::json;

// A fresh folder below the system's temporary folder, removed with everything in it.
using vexilo::testing::TemporaryFolder;

// Reads the bytes with no newline translation. A file that cannot be opened gives an empty string.
inline std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// One engine opened through vx_create; commands go through vx_command as text.
class Core {
  public:
    // vx_create gives null when the store cannot be opened, for example a newer database version,
    // so a Core never holds a null engine.
    explicit Core(const std::string& databasePath) : engine_(vx_create(databasePath.c_str())) {
        if (engine_ == nullptr) {
            throw std::runtime_error("vx_create failed for " + databasePath);
        }
    }

    // Borrowed: the Core still owns the engine and destroys it.
    vx_engine* handle() const { return engine_.get(); }

    // The reply text exactly as the engine wrote it.
    std::string raw(const std::string& command) const {
        return replyText(vx_command(engine_.get(), command.c_str()));
    }

    // Serializes the command, sends it as text and parses the reply. json::parse throws if the
    // reply is not JSON.
    json run(const json& command) const { return json::parse(raw(command.dump())); }
    json op(const std::string& name) const { return run(json{{"op", name}}); }
    json snapshot() const { return op("snapshot"); }

    // Starts a session and makes it running; returns its epoch.
    std::uint64_t startRunning() const {
        // The start reply is ignored. The epoch is read from the ready reply.
        op("start");
        return op("ready")["session"]["epoch"].get<std::uint64_t>();
    }

    json event(std::uint64_t epoch, const std::string& speaker, const json& event,
               std::int64_t startedMs) const {
        // Wraps one realtime event with the epoch it belongs to, the speaker and a start time in
        // milliseconds.
        return run(json{{"op", "event"},
                        {"epoch", epoch},
                        {"speaker", speaker},
                        {"event", event},
                        {"started_ms", startedMs}});
    }

    // Takes ownership of the reply: it copies the text before freeing it with vx_string_free, and
    // a null reply throws without freeing anything.
    static std::string replyText(char* reply) {
        if (reply == nullptr) {
            throw std::runtime_error("vx_command returned no reply");
        }
        std::string text(reply);
        vx_string_free(reply);
        return text;
    }

  private:
    // Lets the unique_ptr call vx_destroy, so leaving a Core's scope closes the engine and its
    // store.
    struct Destroyer {
        void operator()(vx_engine* engine) const { vx_destroy(engine); }
    };
    std::unique_ptr<vx_engine, Destroyer> engine_;
};

// The error shape replies are compared against.
inline json errorReply(const std::string& code) {
    return json{{"error", code}, {"ok", false}};
}

inline json transcriptionDelta(const std::string& itemId, const std::string& delta) {
    return {
        {"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", itemId}, {"delta", delta}};
}

inline json transcriptionCompleted(const std::string& itemId, const std::string& transcript) {
    return {{"type", "conversation.item.input_audio_transcription.completed"},
            {"item_id", itemId},
            {"transcript", transcript}};
}

// A direct SQLite connection for checking and preparing database files in tests.
class Database {
  public:
    explicit Database(const std::string& path) {
        // sqlite3_open creates the file when it is missing.
        if (sqlite3_open(path.c_str(), &database_) != SQLITE_OK) {
            throw std::runtime_error("sqlite3_open failed");
        }
    }
    ~Database() { sqlite3_close(database_); }
    // Copying is deleted so that only one object closes the handle.
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void execute(const std::string& sql) {
        char* message = nullptr;
        // sqlite3_exec runs every statement in the text, so one call can create a table and set
        // user_version. Its message must be freed with sqlite3_free.
        if (sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : "sqlite3_exec failed";
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }

    // Every row of a query, each column as text ("NULL" for null).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> result;
        sqlite3_stmt* statement = nullptr;
        // Only the first statement in sql is prepared.
        if (sqlite3_prepare_v2(database_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(database_));
        }
        // Stepping stops at the first result that is not a row, either done or an error.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                // sqlite3_column_text turns integers into text, so counts and rowids compare as
                // strings such as "1".
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row.emplace_back(text == nullptr ? "NULL" : text);
            }
            result.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return result;
    }

    // First column of the first row. at throws std::out_of_range when the query returns no rows.
    std::string value(const std::string& sql) { return rows(sql).at(0).at(0); }

  private:
    sqlite3* database_ = nullptr;
};

}  // namespace vexilo::core::testing
