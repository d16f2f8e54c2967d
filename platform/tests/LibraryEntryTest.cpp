#include <gtest/gtest.h>

#include <string>

#include "vexilo/platform/LibraryEntry.h"

using vexilo::platform::libraryEntry;

TEST(LibraryEntry, LoadsOnlyTheLibraryOfItsOwnBuild) {
    // Each folder holds the one probe library, built as another build would name it; a program still running
    // after an upgrade finds only the newer build's file, or after a downgrade one without a build in its
    // name.
    struct Case {
        const char* folder;
        bool loads;
    };
    const Case cases[] = {{"this", true}, {"next", false}, {"unversioned", false}};
    for (const auto& c : cases) {
        const std::string library =
            std::string(VEXILO_LIBRARY_PROBES) + "/" + c.folder + "/libvexilo_library_probe";
        const auto entry = libraryEntry(library.c_str(), "vexilo_library_probe");
        if (c.loads) {
            ASSERT_TRUE(entry) << entry.error();
            EXPECT_EQ(reinterpret_cast<int (*)()>(*entry)(), 42);
        } else {
            ASSERT_FALSE(entry) << c.folder;
            // The refusal names the file of this build that was looked for.
            EXPECT_NE(entry.error().find(library + VEXILO_LOADED_LIBRARY_SUFFIX), std::string::npos)
                << entry.error();
        }
    }
}

TEST(LibraryEntry, RefusesAnEntryTheLibraryLacks) {
    const std::string library = std::string(VEXILO_LIBRARY_PROBES) + "/this/libvexilo_library_probe";
    const auto entry = libraryEntry(library.c_str(), "vexilo_no_such_entry");
    ASSERT_FALSE(entry);
    EXPECT_NE(entry.error().find("vexilo_no_such_entry"), std::string::npos) << entry.error();
}
