// Drive letters that stay with their volumes: BuildDriveTable with the letter books, and the
// book's text and file.
#include "platform/posix/DriveTable.h"
#include "platform/posix/LetterBook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fstream>
#include <map>
#include <sstream>

#include "TempFolder.h"

using namespace platform::posix;

namespace {

// Volume "a" is the ext4 file system with UUID "uuid-a" on /dev/sda mounted on /mnt/a.
std::string Mounts(const std::vector<std::string>& volumes) {
    std::string text = "1 0 254:0 / / rw - ext4 /dev/vda rw\n";
    int id = 10;
    for (const std::string& v : volumes) {
        text += std::to_string(id) + " 1 8:" + std::to_string(id) + " / /mnt/" + v + " rw - ext4 /dev/sd" + v + " rw\n";
        ++id;
    }
    return text;
}

DeviceFacts Facts() {
    DeviceFacts facts;
    facts.Uuid = [](const MountInfoEntry& e) {
        return e.MountPoint == "/" ? std::string("ROOT-UUID") : "UUID-" + e.Source.substr(7);
    };
    return facts;
}

// Volume name -> letter, "/" as "root".
std::map<std::string, char> Letters(const std::vector<platform::DriveEntry>& table) {
    std::map<std::string, char> letters;
    for (const auto& d : table) letters[d.MountPoint == "/" ? "root" : d.MountPoint.substr(5)] = d.Letter;
    return letters;
}

const LetterBookEntry* EntryFor(const LetterBook& book, const std::string& volume) {
    for (const auto& e : book.Entries)
        for (const auto& k : e.Keys)
            if (k == "uuid:uuid-" + volume) return &e;
    return nullptr;
}

// One book through mounts and unmounts: each step mounts these volumes (in this order) at
// this time and gets these letters.
TEST(LetterBook, AVolumeKeepsItsLetterWhateverIsMountedOrUnmounted) {
    struct Step {
        const char* What;
        std::vector<std::string> Mounted;
        std::map<std::string, char> Expected;
    };
    const Step steps[] = {
        {"first assignment, in mount order", {"a", "b", "c"}, {{"root", 'C'}, {"a", 'D'}, {"b", 'E'}, {"c", 'F'}}},
        {"the earlier-mounted a unmounted: b and c keep theirs", {"b", "c"}, {{"root", 'C'}, {"b", 'E'}, {"c", 'F'}}},
        {"a remounted last: its own letter again", {"b", "c", "a"}, {{"root", 'C'}, {"a", 'D'}, {"b", 'E'}, {"c", 'F'}}},
        {"a gone, new d: a free letter, not a's", {"d", "b", "c"}, {{"root", 'C'}, {"b", 'E'}, {"c", 'F'}, {"d", 'G'}}},
        {"all back in another order", {"d", "c", "b", "a"}, {{"root", 'C'}, {"a", 'D'}, {"b", 'E'}, {"c", 'F'}, {"d", 'G'}}},
    };
    LetterBooks books;
    int64_t now = 1000;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        now += 100;
        EXPECT_EQ(Letters(BuildDriveTable(Mounts(step.Mounted), Facts(), books, now)), step.Expected);
        // The book says when each volume was last seen; the root file system is not in it.
        for (const std::string& v : step.Mounted) {
            ASSERT_NE(EntryFor(books.Own, v), nullptr) << v;
            EXPECT_EQ(EntryFor(books.Own, v)->LastSeen, now) << v;
        }
        for (const auto& e : books.Own.Entries) EXPECT_NE(e.Letter, 'C');
        // What is written is read back the same, so the next process goes on from here.
        EXPECT_EQ(ParseLetterBook(FormatLetterBook(books.Own)), books.Own);
    }
    EXPECT_EQ(EntryFor(books.Own, "a")->Letter, 'D');
}

// Every letter D..Z is in the book: a new volume takes the letter of the volume unseen for the
// longest time among those not mounted now.
TEST(LetterBook, WhenNoLetterIsFreeTheLongestUnseenVolumeGivesUpItsLetter) {
    LetterBooks books;
    for (char c = 'D'; c <= 'Z'; ++c) {
        // v<letter>: seen at 1000 + its place, but K long ago and E (mounted below) even longer.
        const int64_t seen = c == 'K' ? 50 : c == 'E' ? 10 : 1000 + (c - 'D');
        books.Own.Entries.push_back({c, seen, {"uuid:uuid-v" + std::string(1, static_cast<char>(c + 32))}});
    }
    const auto table = Letters(BuildDriveTable(Mounts({"ve", "new1", "new2"}), Facts(), books, 5000));
    EXPECT_EQ(table.at("ve"), 'E');
    EXPECT_EQ(table.at("new1"), 'K');  // the oldest not mounted
    EXPECT_EQ(table.at("new2"), 'D');  // then the next oldest
    EXPECT_EQ(books.Own.Entries.size(), 23u);
    EXPECT_EQ(EntryFor(books.Own, "vk"), nullptr);
    EXPECT_EQ(EntryFor(books.Own, "new1")->Letter, 'K');
    EXPECT_EQ(EntryFor(books.Own, "new1")->LastSeen, 5000);

    // With every letter on a mounted volume, one more volume gets none (and the book stays).
    std::vector<std::string> all;
    for (char c = 'd'; c <= 'z'; ++c) all.push_back(std::string("v") + c);
    LetterBooks full{books.Own, {}};
    for (auto& e : full.Own.Entries) e.Keys = {"uuid:uuid-v" + std::string(1, static_cast<char>(e.Letter + 32))};
    const auto crowded = BuildDriveTable(Mounts(all) + "99 1 8:99 / /mnt/late rw - ext4 /dev/sdlate rw\n", Facts(), full, 6000);
    EXPECT_EQ(crowded.size(), 24u);
    EXPECT_EQ(Letters(crowded).count("late"), 0u);
}

TEST(LetterBook, CorruptLinesAreLeftOutAndTheRestStillGivesLetters) {
    const LetterBook book = ParseLetterBook(
        "# comment\n"
        "\n"
        "E 100 uuid:uuid-b\n"
        "garbage\n"
        "C 1 uuid:uuid-root\n"             // C: is always the root file system
        "F x1 uuid:uuid-c\n"               // bad time
        "G 5\n"                            // no key
        "E 7 uuid:uuid-z\n"                // letter given twice
        "H 9 uuid:uuid-b\n"                // key given twice
        "J 9 nokind\n"                     // a key without its kind
        "I 3 loop:/img/a\\040b.img@12\r\n");  // escapes, and a line end from another system
    ASSERT_EQ(book.Entries.size(), 2u);
    EXPECT_FALSE(book.Clean);
    EXPECT_EQ(book.Entries[0], (LetterBookEntry{'E', 100, {"uuid:uuid-b"}}));
    EXPECT_EQ(book.Entries[1], (LetterBookEntry{'I', 3, {"loop:/img/a b.img@12"}}));
    EXPECT_EQ(ParseLetterBook(FormatLetterBook(book)).Entries, book.Entries);
    EXPECT_TRUE(ParseLetterBook(FormatLetterBook(book)).Clean);

    LetterBooks books{book, {}};
    EXPECT_EQ(Letters(BuildDriveTable(Mounts({"a", "b"}), Facts(), books, 200)),
              (std::map<std::string, char>{{"root", 'C'}, {"a", 'D'}, {"b", 'E'}}));
}

// A user's process takes root's letters first and keeps only other volumes in its own book;
// a process that cannot read a volume's UUID finds it by its device.
TEST(LetterBook, RootsBookGoesFirstForEveryUser) {
    LetterBooks books;
    books.Shared.Entries = {{'D', 100, {"uuid:uuid-a", "loop:/img/a.img@7"}}, {'H', 100, {"uuid:uuid-h"}}};
    books.Own.Entries = {{'D', 90, {"uuid:uuid-b"}}, {'E', 90, {"uuid:uuid-a"}}, {'F', 90, {"uuid:uuid-c"}}};
    DeviceFacts facts = Facts();
    facts.Uuid = [](const MountInfoEntry& e) {
        return e.Source == "/dev/sda" || e.MountPoint == "/" ? std::string() : "UUID-" + e.Source.substr(7);
    };
    facts.StableIds = [](const MountInfoEntry& e) {
        return e.Source == "/dev/sda" ? std::vector<std::string>{"loop:/img/a.img@7"} : std::vector<std::string>{};
    };
    EXPECT_EQ(Letters(BuildDriveTable(Mounts({"b", "c", "a", "n"}), facts, books, 200)),
              (std::map<std::string, char>{{"root", 'C'}, {"a", 'D'}, {"b", 'E'}, {"c", 'F'}, {"n", 'G'}}));
    // Only what root's book does not hold: b moved off root's D, a is root's.
    std::map<char, std::string> own;
    for (const auto& e : books.Own.Entries) own[e.Letter] = e.Keys.front();
    EXPECT_EQ(own, (std::map<char, std::string>{{'E', "uuid:uuid-b"}, {'F', "uuid:uuid-c"}, {'G', "uuid:uuid-n"}}));
    EXPECT_EQ(books.Shared.Entries.size(), 2u);
}

// The UUID decides when both sides know one: a file system made anew on the same device is
// another volume, and a device seen first without its UUID keeps its letter once it is read.
TEST(LetterBook, TheUuidDecidesOverTheDevice) {
    LetterBooks books;
    books.Own.Entries = {{'D', 1, {"uuid:uuid-a", "loop:/img/a.img@7"}}, {'E', 1, {"loop:/img/b.img@8"}}};
    DeviceFacts facts;
    facts.Uuid = [](const MountInfoEntry& e) {
        return e.Source == "/dev/sda" ? std::string("NEW") : e.Source == "/dev/sdb" ? "UUID-B" : "";
    };
    facts.StableIds = [](const MountInfoEntry& e) {
        if (e.MountPoint == "/") return std::vector<std::string>{};
        return std::vector<std::string>{e.Source == "/dev/sda" ? "loop:/img/a.img@7" : "loop:/img/b.img@8"};
    };
    EXPECT_EQ(Letters(BuildDriveTable(Mounts({"a", "b"}), facts, books, 2)),
              (std::map<std::string, char>{{"root", 'C'}, {"a", 'F'}, {"b", 'E'}}));
    // No key names two volumes: a's device went to the new file system.
    ASSERT_EQ(books.Own.Entries.size(), 3u);
    EXPECT_EQ(books.Own.Entries[0].Keys, (std::vector<std::string>{"uuid:uuid-a"}));
    EXPECT_EQ(books.Own.Entries[1].Keys, (std::vector<std::string>{"loop:/img/b.img@8", "uuid:uuid-b"}));
    EXPECT_TRUE(ParseLetterBook(FormatLetterBook(books.Own)).Clean);
}

// A copy of a file system (same UUID) mounted beside it gets a letter of its own, each time.
TEST(LetterBook, CopiesOfOneFileSystemKeepLettersOfTheirOwn) {
    DeviceFacts facts;
    facts.Uuid = [](const MountInfoEntry& e) { return e.MountPoint == "/" ? std::string() : std::string("SAME"); };
    facts.StableIds = [](const MountInfoEntry& e) { return std::vector<std::string>{"id:" + e.Source}; };
    LetterBooks books;
    const std::map<std::string, char> expected{{"root", 'C'}, {"a", 'D'}, {"b", 'E'}};
    EXPECT_EQ(Letters(BuildDriveTable(Mounts({"a", "b"}), facts, books, 1)), expected);
    EXPECT_EQ(Letters(BuildDriveTable(Mounts({"a", "b"}), facts, books, 2)), expected);
    // The original unmounted and mounted again after the copy: each keeps its own letter.
    EXPECT_EQ(Letters(BuildDriveTable(Mounts({"b", "a"}), facts, books, 3)), expected);
    EXPECT_TRUE(ParseLetterBook(FormatLetterBook(books.Own)).Clean);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LetterBookFile, MakesItsFolderWritesByRenamingAndLeavesWhatItCannotReadAlone) {
    testsupport::TempFolder temp;
    const std::string path = temp.Path() + "/state/ferrovane/letters";
    LetterBook book;
    book.Entries = {{'D', 5, {"uuid:x"}}};
    {
        LetterBookFile file(path, true);
        EXPECT_TRUE(file.Content().Entries.empty());
        EXPECT_TRUE(file.Save(book));
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat((temp.Path() + "/state/ferrovane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(ReadLetterBook(path), book);

    // A book with a line this version does not understand is used, never rewritten.
    std::ofstream(path, std::ios::app) << "D? something newer\n";
    const std::string before = ReadText(path);
    {
        LetterBookFile file(path, true);
        EXPECT_EQ(file.Content().Entries, book.Entries);
        book.Entries.push_back({'E', 6, {"uuid:y"}});
        EXPECT_FALSE(file.Save(book));
    }
    EXPECT_EQ(ReadText(path), before);

    // A book that cannot be made (no such folder can exist under /proc) is empty and not written.
    LetterBookFile nowhere("/proc/ferrovane-none/letters", true);
    EXPECT_TRUE(nowhere.Content().Entries.empty());
    EXPECT_FALSE(nowhere.Save(book));
}

// Another holder of the book (a lock of its own on "<book>.lock", as another process takes it) is
// waited for: the book is read only after it lets go, so its update is not lost.
TEST(LetterBookFile, WaitsForAnotherHolderOfTheBook) {
    testsupport::TempFolder temp;
    const std::string path = temp.File("letters");
    const int other = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(path + ".new") << "D 1 uuid:first\n";
        ::rename((path + ".new").c_str(), path.c_str());
        ::close(other);
    });
    const auto start = std::chrono::steady_clock::now();
    LetterBookFile file(path, false);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    holder.join();
    ASSERT_EQ(file.Content().Entries.size(), 1u);  // what the other holder wrote
    LetterBook book = file.Content();
    book.Entries.push_back({'E', 2, {"uuid:second"}});
    EXPECT_TRUE(file.Save(book));
    EXPECT_EQ(ReadLetterBook(path).Entries.size(), 2u);
}

}  // namespace
