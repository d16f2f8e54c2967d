/// \file
/// Speed of one history read with its cache fill: a usual account (300 chats, 300 contacts, a 40-message page
/// half of it translated) and the largest accepted (20,000 chats and contacts, 600 messages all translated).
#include <benchmark/benchmark.h>

#include "HistoryFixture.h"

using namespace vexilo::whatsapp;
using vexilo::whatsapp::testing::HistoryFixture;

namespace {

// Fills one database so that it has exactly `chats` chats: chats-1 numbered chats plus the Target
// chat (300 gives 299 plus Target). All messages go to Target, and translations are stored for the
// texts of messages 1 to `translated`.
void fill(HistoryFixture& fixture, int chats, int contacts, int messages, int translated) {
    auto& db = fixture.database;
    db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
               std::to_string(chats - 1) +
               ") INSERT INTO ZWACHATSESSION (ZCONTACTJID,ZPARTNERNAME,ZREMOVED,ZLASTMESSAGEDATE) "
               "SELECT (100000+i)||'@s.whatsapp.net','Chat '||i,0,i FROM n");
    const auto chat = db.addChat({"8613900000001@s.whatsapp.net", "Target", 0});
    db.executeOnContacts("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                         std::to_string(contacts) +
                         ") INSERT INTO ZWAADDRESSBOOKCONTACT (ZWHATSAPPID,ZLID,ZFULLNAME) "
                         "SELECT 100000+i,'lid'||i,'Contact '||i FROM n");
    db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
               std::to_string(messages) +
               ") INSERT INTO ZWAMESSAGE (ZSTANZAID,ZTEXT,ZISFROMME,ZMESSAGEDATE,ZMESSAGETYPE,ZCHATSESSION) "
               "SELECT 'S'||i,'message text number '||i,0,i,0," +
               std::to_string(chat) + " FROM n");
    // The shared cache exists only after store(), so the translations can be saved only from here
    // on.
    fixture.store();  // makes the shared cache
    for (int i = 1; i <= translated; ++i) {
        fixture.shared->saveText("translation " + std::to_string(i),
                                 "message text number " + std::to_string(i), "zh");
    }
}

void readPage(benchmark::State& state, int chats, int contacts, int messages, int translated) {
    HistoryFixture fixture;
    fill(fixture, chats, contacts, messages, translated);
    // The store is built once outside the loop, so only the read itself is timed.
    auto store = fixture.store();
    for (auto _ : state) {
        // The requested page is as large as the chat, so every message and each of its
        // translations is read.
        auto snapshot = store.read({std::string("Target"), {}, std::nullopt, messages, "zh"});
        // A result with the wrong number of cached translations would time a different path, so
        // the run stops with an error instead.
        if (!snapshot || snapshot->cached.size() != static_cast<std::size_t>(translated)) {
            state.SkipWithError("the read did not find the translations");
            break;
        }
        benchmark::DoNotOptimize(snapshot);
    }
}

void UsualAccount(benchmark::State& state) {
    readPage(state, 300, 300, 40, 20);
}
BENCHMARK(UsualAccount)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void LargestAccount(benchmark::State& state) {
    readPage(state, 20'000, 20'000, 600, 600);
}
BENCHMARK(LargestAccount)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
