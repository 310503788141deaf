// Drive letters that stay with their volumes on real loop volumes: each fvn run works the table
// out afresh, yet a volume keeps its letter when another one is unmounted and gets its own back
// when mounted again; UUID= names a drive whatever its letter.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "FvnProcess.h"
#include "LoopVolume.h"

using namespace e2e;

namespace {

struct Drive {
    char Letter = 0;
    std::string Uuid;
};

// The value of a string field on one line of fvn drives --json (no escapes in what is read here).
std::string Field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\": \"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    return line.substr(start, line.find('"', start) - start);
}

// Mount point -> drive, as a fresh fvn process lists them.
std::map<std::string, Drive> ListedDrives() {
    const RunResult run = RunFvn({"drives", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, Drive> drives;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const std::string letter = Field(line, "letter");
        if (letter.size() == 1) drives[Field(line, "mount_point")] = {letter[0], Field(line, "uuid")};
    }
    return drives;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(DriveLetters, AVolumeKeepsItsLetterAcrossUnmountsAndProcesses) {
    std::unique_ptr<LoopVolume> volumes[3];
    for (auto& v : volumes) {
        std::string error;
        v = LoopVolume::Create(16u << 20, "ext4", error);
        if (!v) GTEST_SKIP() << "no test volume: " << error;
    }
    const std::string first = volumes[0]->MountPoint(), second = volumes[1]->MountPoint(),
                      third = volumes[2]->MountPoint();

    const auto before = ListedDrives();
    for (const std::string& mountPoint : {first, second, third}) {
        ASSERT_EQ(before.count(mountPoint), 1u) << mountPoint;
        EXPECT_GE(before.at(mountPoint).Letter, 'D');
        EXPECT_EQ(before.at(mountPoint).Uuid.size(), 36u) << "ext4 UUID of " << mountPoint;
    }

    // The first-mounted volume goes: the others keep their letters in a process of its own.
    ASSERT_TRUE(volumes[0]->Unmount());
    const auto without = ListedDrives();
    EXPECT_EQ(without.count(first), 0u);
    ASSERT_EQ(without.count(second), 1u);
    ASSERT_EQ(without.count(third), 1u);
    EXPECT_EQ(without.at(second).Letter, before.at(second).Letter);
    EXPECT_EQ(without.at(third).Letter, before.at(third).Letter);
    for (const auto& [mountPoint, drive] : without) EXPECT_NE(drive.Letter, before.at(first).Letter) << mountPoint;

    // Mounted again, now last: its own letter again.
    ASSERT_TRUE(volumes[0]->Mount());
    const auto again = ListedDrives();
    ASSERT_EQ(again.count(first), 1u);
    EXPECT_EQ(again.at(first).Letter, before.at(first).Letter);
    EXPECT_EQ(again.at(second).Letter, before.at(second).Letter);
    EXPECT_EQ(again.at(third).Letter, before.at(third).Letter);

    // UUID= (in upper case) names the second volume: fvn cleanup, without a terminal, lists the
    // leftover-looking file on that drive alone and deletes nothing.
    WriteAll(second + "/0A1B2C3D.FVNTMP", "x");
    WriteAll(third + "/0A1B2C3E.FVNTMP", "x");
    const RunResult listed = RunFvn({"cleanup", "UUID=" + Upper(before.at(second).Uuid)});
    EXPECT_EQ(listed.status, 1) << listed.err;
    EXPECT_NE(listed.out.find(std::string(1, before.at(second).Letter) + ":\\0A1B2C3D.FVNTMP"), std::string::npos)
        << listed.out;
    EXPECT_EQ(listed.out.find("0A1B2C3E"), std::string::npos) << listed.out;
    EXPECT_TRUE(fs::exists(second + "/0A1B2C3D.FVNTMP"));

    const RunResult unknown = RunFvn({"cleanup", "UUID=00000000-0000-0000-0000-000000000000"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no drive with UUID"), std::string::npos) << unknown.err;
}

}  // namespace
