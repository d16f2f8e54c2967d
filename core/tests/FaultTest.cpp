// Internal faults: contained at the interface as "internal_panic", and the engine poisoned afterwards.
#include <stdexcept>

#include "EngineHandle.h"
#include "InternalFault.h"
#include "TestSupport.h"

namespace vexilo::core::testing {
namespace {

// Each test gets its own temporary folder and engine. The folder is declared first, so it is built
// before the engine and destroyed after it.
class FaultTest : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    Core core{folder.file("conversations.sqlite3")};

    // The engine runs this callback while it handles a command. Passing nullptr removes it, so
    // later replies show the poisoned state rather than another injected fault.
    void injectFault(std::function<void()> fault) {
        core.handle()->setFaultInjectorForTesting(std::move(fault));
    }
};

TEST_F(FaultTest, ExceptionInsideACommandPanicsAndPoisonsTheEngine) {
    injectFault([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(core.raw(R"({"op":"start"})"), R"({"error":"internal_panic","ok":false})");
    injectFault(nullptr);
    // Once poisoned, every command that takes the lock is refused with engine_poisoned, even a
    // read-only snapshot and even with the injector gone.
    EXPECT_EQ(core.op("snapshot"), errorReply("engine_poisoned"));
    EXPECT_EQ(core.op("start"), errorReply("engine_poisoned"));
    // Checks made before the lock still answer as usual.
    EXPECT_EQ(core.raw("{"), R"({"error":"invalid_json","ok":false})");
    EXPECT_EQ(Core::replyText(vx_command(nullptr, "{}")), R"({"error":"null_argument","ok":false})");
}

TEST_F(FaultTest, FailedInternalAssertionPanicsAndPoisonsTheEngine) {
    // A failed expectInternal is contained the same way as a thrown exception.
    injectFault([] { expectInternal(false, "injected broken invariant"); });
    EXPECT_EQ(core.op("snapshot"), errorReply("internal_panic"));
    injectFault(nullptr);
    EXPECT_EQ(core.op("snapshot"), errorReply("engine_poisoned"));
}

TEST_F(FaultTest, OrdinaryErrorsDoNotPoison) {
    // Each command is rejected with ok false. None of them poisons the engine, so the snapshot
    // afterwards still succeeds.
    for (const std::string command : {"\xff", "[]", R"({"op":"nope"})", R"({"op":"ready"})",
                                      R"({"op":"event"})", R"({"op":"settings"})", R"({"op":"export"})"}) {
        EXPECT_EQ(json::parse(core.raw(command))["ok"], false) << command;
    }
    EXPECT_EQ(core.snapshot()["ok"], true);
}

TEST_F(FaultTest, OtherEnginesStayUsable) {
    // std::bad_alloc is contained as well. Poisoning belongs to one engine, so a second engine on
    // its own file still works.
    injectFault([] { throw std::bad_alloc(); });
    EXPECT_EQ(core.op("snapshot"), errorReply("internal_panic"));
    Core other(folder.file("other.sqlite3"));
    EXPECT_EQ(other.snapshot()["ok"], true);
}

}  // namespace
}  // namespace vexilo::core::testing
