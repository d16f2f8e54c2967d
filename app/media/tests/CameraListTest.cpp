// The camera list: capture nodes only, and our own and OBS's virtual cameras left out.
#include <gtest/gtest.h>

#include <fstream>

#include "TemporaryFolder.h"
#include "app/media/NativeMedia.h"

using vexilo::media::NativeMedia;

TEST(CameraList, FolderWithoutCaptureNodesGivesNoCameras) {
    vexilo::testing::TemporaryFolder folder;
    EXPECT_TRUE(NativeMedia::cameras(folder.path()).empty());
    // Files named like nodes that are not devices are skipped, as is a folder that does not exist.
    std::ofstream(folder.file("video0")) << "not a device";
    std::ofstream(folder.file("video1x")) << "";
    EXPECT_TRUE(NativeMedia::cameras(folder.path()).empty());
    EXPECT_TRUE(NativeMedia::cameras(folder.path() / "missing").empty());
}

TEST(CameraList, LeavesOutOurOwnAndOBSVirtualCamerasInAnyCase) {
    struct Case {
        const char* name;
        bool listed;
    };
    const Case cases[] = {
        {"Integrated Camera: Integrated C", true},
        {"OBS Studio Camera", true},  // OBS alone is not the virtual camera
        {"OBS Virtual Camera", false},
        {"obs virtual camera", false},
        {"Vexilo Camera", false},
        {"VEXILO", false},
        {"Dummy video device (0x0000)", true},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(NativeMedia::isListedCamera(row.name), row.listed) << row.name;
    }
}
