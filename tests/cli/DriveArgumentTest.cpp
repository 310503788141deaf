// Drive arguments by UUID: the one place that resolves a drive named on the command line.
#include "cli/DriveArgument.h"

#include <gtest/gtest.h>

#include "FolderDrive.h"
#include "TempFolder.h"
#include "platform/posix/PosixPlatform.h"

namespace {

#ifndef _WIN32  // a drive table of the test's own
TEST(DriveArgument, UuidNamesTheDriveOfThatFileSystemInEitherCase) {
    testsupport::TempFolder d, e, f;
    std::vector<platform::DriveEntry> table{testsupport::FolderDrive('D', d.Path()), testsupport::FolderDrive('E', e.Path()),
                                            testsupport::FolderDrive('F', f.Path())};
    table[0].Uuid = "0f6e4c1e-7d0b-4f7e-9d3a-2a5c0e3d9b11";
    table[1].Uuid = "ABCD-1234";
    table[2].Uuid = "ABCD-1234";  // a copy of E's file system
    platform::PosixPlatform os(table);
    platform::ScopedPlatform scope(os);

    struct Case {
        const char* Argument;
        char Letter;
        const char* Error;  // a part of the reason, when refused
    };
    const Case cases[] = {
        {"UUID=0f6e4c1e-7d0b-4f7e-9d3a-2a5c0e3d9b11", 'D', ""},
        {"uuid=0F6E4C1E-7D0B-4F7E-9D3A-2A5C0E3D9B11", 'D', ""},
        {"UUID=0f6e4c1e", 0, "there is no drive with UUID 0f6e4c1e"},
        {"UUID=abcd-1234", 0, "more than one drive (E:, F:)"},
        {"E:", 'E', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Argument);
        std::string error;
        EXPECT_EQ(cli::ResolveDriveArgument(c.Argument, error), c.Letter);
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
}
#endif

}  // namespace
