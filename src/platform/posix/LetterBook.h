#pragma once
// The book of drive letters: which volume has which letter, kept between runs so that a volume
// keeps its letter across mounts, unmounts, reboots and processes, as Windows' mount manager
// keeps a drive's letter. One volume a line:
//
//   E 1765584000 uuid:0f6e4c1e-7d0b-4f7e-9d3a-2a5c0e3d9b11 loop:/srv/images/a.img@1234
//
// the letter, when the volume was last seen mounted (seconds since 1970, UTC), and the keys it is
// known by (see VolumeKeys in DriveTable.h), with spaces, tabs, new lines and backslashes escaped
// as in /proc/self/mountinfo ("\040"). Lines starting with '#' and empty lines are comments.
//
// root keeps the book of the system, /var/lib/ferrovane/letters; every other user a book of their
// own under $XDG_STATE_HOME (~/.local/state)/ferrovane/letters for the volumes root's book does
// not know, while root's book, when it can be read, goes first.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::posix {

struct LetterBookEntry {
    char Letter = 0;                // 'D'..'Z'
    int64_t LastSeen = 0;           // seconds since 1970 (UTC) the volume was last seen mounted
    std::vector<std::string> Keys;  // "uuid:...", "id:...", "loop:...", "src:...": any one names it

    friend bool operator==(const LetterBookEntry&, const LetterBookEntry&) = default;
};

struct LetterBook {
    std::vector<LetterBookEntry> Entries;
    // Every line was understood. A book with lines this version cannot read is used as far as
    // it goes but never written back, so nothing in it is lost.
    bool Clean = true;

    friend bool operator==(const LetterBook&, const LetterBook&) = default;
};

// The entries of a book's text. Lines that are not an entry (a letter outside D..Z, a letter or
// key already given by an earlier line, no key, a bad time) are left out and make it not Clean.
[[nodiscard]] LetterBook ParseLetterBook(const std::string& text);

// The text of a book, entries in letter order, with a comment line that explains it.
[[nodiscard]] std::string FormatLetterBook(const LetterBook& book);

// Where the books are for the running process: `Own` is the one it keeps (empty when it has
// none, a user without a home say), `Shared` root's, which it only reads (empty for root).
// FVN_LETTER_BOOK=<absolute path> makes that file the process's only book.
struct LetterBookPaths {
    std::string Own;
    std::string Shared;
};
[[nodiscard]] LetterBookPaths SystemLetterBookPaths();

// The book at a path, read without taking its lock (it is always replaced whole, by renaming).
// An empty book when there is none; an unreadable one is empty and not Clean.
[[nodiscard]] LetterBook ReadLetterBook(const std::string& path);

// A book a process keeps: opening takes an exclusive lock ("<path>.lock" beside it, created with
// the folder when missing; waited for up to 5 seconds) for as long as the object lives, so that
// what one process reads and writes back cannot cross what another one does. Whatever fails (a read-only /var, no rights,
// a corrupt book) leaves the book as far as it could be read, and Save then writes nothing.
class LetterBookFile {
public:
    // systemWide: the folder is made 0755 and the file 0644 (root's book); else the folder 0700.
    LetterBookFile(std::string path, bool systemWide);
    ~LetterBookFile();
    LetterBookFile(const LetterBookFile&) = delete;
    LetterBookFile& operator=(const LetterBookFile&) = delete;

    [[nodiscard]] const LetterBook& Content() const { return content_; }
    // Replaces the book with `book` (a new file renamed over it) when it differs from what was
    // read; only while the lock is held and when what was read was Clean. True when the file
    // holds `book` afterwards.
    bool Save(const LetterBook& book);

private:
    std::string path_;
    int lockFd_ = -1;
    LetterBook content_;
};

}  // namespace platform::posix
