/*
 * Reads, parses, formats and rewrites the book of drive letters. SystemLetterBookPaths chooses the
 * files. LetterBookFile makes the folder, takes an exclusive flock on "<path>.lock", then reads
 * the book through ReadLetterBook, which passes the text to ParseLetterBook. Save writes
 * FormatLetterBook's text to "<path>.new", syncs it and renames it over the book, but only while
 * the lock is held and the book that was read was Clean.
 */
#include "platform/posix/LetterBook.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/posix/DriveTable.h"

namespace platform::posix {

namespace {

const char* const kSystemBook = "/var/lib/ferrovane/letters";

// Octal escapes as in mountinfo, so a key with a space stays one whitespace-separated field:
// "src:/mnt/my disk" becomes "src:/mnt/my\040disk". ParseLetterBook undoes this with
// DecodeMountEscapes.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case ' ': out += "\\040"; break;
        case '\t': out += "\\011"; break;
        case '\n': out += "\\012"; break;
        case '\\': out += "\\134"; break;
        default: out += c;
        }
    }
    return out;
}

// Needs a colon with at least one character on each side: "uuid:x" passes; ":x", "uuid:" and
// "uuid" fail.
bool ValidKey(const std::string& key) {
    const size_t colon = key.find(':');
    return colon != std::string::npos && colon > 0 && colon + 1 < key.size();
}

// HOME is used only when absolute, else the effective user's passwd entry; empty when neither
// gives an absolute path.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

// Makes each missing folder of a path; the last one gets `mode` whatever the umask says.
bool MakeFolders(const std::string& folder, mode_t mode) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = folder.find_last_of('/');
    // Parents are made first, recursively and with 0700; slash > 0 stops the recursion at "/".
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), 0700)) return false;
    // EEXIST is accepted because another process may make the folder between the stat and the
    // mkdir.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return false;
    ::chmod(folder.c_str(), mode);
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "/a/b" gives "/a"; "/a" and a path with no slash both give "/".
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Loops over short writes and retries EINTR; a write of zero bytes counts as failure, so the loop
// cannot spin.
bool WriteAllTo(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

LetterBook ParseLetterBook(const std::string& text) {
    LetterBook book;
    std::set<char> letters;
    std::set<std::string> keys;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Skips lines that are blank or whitespace only, and lines whose first non-blank character
        // is '#'.
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
        std::istringstream fields(line);
        std::string letter, seen;
        fields >> letter >> seen;
        LetterBookEntry entry;
        // At most 18 digits, so strtoll cannot overflow: 999999999999999999 is below INT64_MAX,
        // which has 19 digits.
        bool ok = letter.size() == 1 && letter[0] >= 'D' && letter[0] <= 'Z' && letters.count(letter[0]) == 0 &&
                  !seen.empty() && seen.size() <= 18 && seen.find_first_not_of("0123456789") == std::string::npos;
        if (ok) {
            entry.Letter = letter[0];
            entry.LastSeen = std::strtoll(seen.c_str(), nullptr, 10);
            // Stops at the first bad key. That key is still pushed, but the whole entry is dropped
            // because ok is false. Duplicates are checked against earlier lines and within this
            // line.
            for (std::string key; ok && fields >> key;) {
                key = DecodeMountEscapes(key);
                ok = ValidKey(key) && keys.count(key) == 0 &&
                     std::find(entry.Keys.begin(), entry.Keys.end(), key) == entry.Keys.end();
                entry.Keys.push_back(key);
            }
            ok = ok && !entry.Keys.empty();
        }
        // A rejected line reserves none of its letter or keys, so a later line may still use them.
        if (!ok) {
            book.Clean = false;
            continue;
        }
        letters.insert(entry.Letter);
        keys.insert(entry.Keys.begin(), entry.Keys.end());
        book.Entries.push_back(std::move(entry));
    }
    return book;
}

std::string FormatLetterBook(const LetterBook& book) {
    std::vector<const LetterBookEntry*> entries;
    for (const LetterBookEntry& e : book.Entries) entries.push_back(&e);
    // Sorts pointers, not copies, so the output is in letter order without changing the book.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->Letter < b->Letter; });
    std::string text =
        "# Ferrovane's drive letters, one volume a line: letter, last seen mounted (seconds since\n"
        "# 1970, UTC), the keys it is known by. See fvn(1).\n";
    for (const LetterBookEntry* e : entries) {
        text += std::string(1, e->Letter) + " " + std::to_string(e->LastSeen);
        for (const std::string& key : e->Keys) text += " " + Escaped(key);
        text += '\n';
    }
    return text;
}

LetterBookPaths SystemLetterBookPaths() {
    // A book of the caller's choosing, alone: tests that mount volumes of their own keep them
    // out of the machine's book.
    // Honoured only where it cannot steer another user's letters: for the administrator, a book
    // in a folder that is the administrator's alone (never one a user could write or swap).
    if (const char* own = std::getenv("FVN_LETTER_BOOK"); own != nullptr && own[0] == '/') {
        const std::string book = own;
        // The folder is cut at the last slash, at least one character long: "/tmp/x/book" gives
        // "/tmp/x", "/book" gives "/".
        const std::string folder = book.substr(0, std::max<size_t>(1, book.rfind('/')));
        struct stat st {};
        // Any non-root user may choose their own book. Root may only when the folder is a real
        // directory (lstat, not a link), owned by root, with no group or other write bits.
        const bool safe = ::geteuid() != 0 || (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                                st.st_uid == 0 && (st.st_mode & 022) == 0);
        if (safe) return {book, {}};
    }
    if (::geteuid() == 0) return {kSystemBook, {}};
    std::string state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') state = xdg;
    else if (const std::string home = HomeFolder(); !home.empty()) state = home + "/.local/state";
    // Own is empty when there is neither XDG_STATE_HOME nor a home folder; Shared is root's book,
    // which is only read.
    return {state.empty() ? std::string() : state + "/ferrovane/letters", kSystemBook};
}

LetterBook ReadLetterBook(const std::string& path) {
    // O_NOFOLLOW refuses a symlink at the path; O_NONBLOCK keeps a FIFO placed there from blocking
    // the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        LetterBook none;
        // A missing file is a clean, empty book. Any other failure leaves the book not Clean, so
        // it is never overwritten.
        none.Clean = errno == ENOENT;
        return none;
    }
    std::string text;
    char buffer[4096];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // After a read error the text read so far is still parsed, but the book is marked not
        // Clean.
        if (n < 0) failed = true;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    LetterBook book = ParseLetterBook(text);
    if (failed) book.Clean = false;
    return book;
}

LetterBookFile::LetterBookFile(std::string path, bool systemWide) : path_(std::move(path)) {
    if (path_.empty()) {
        // With no path there is no lock, so Save always returns false.
        content_.Clean = false;
        return;
    }
    if (MakeFolders(FolderOf(path_), systemWide ? 0755 : 0700)) {
        lockFd_ = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (lockFd_ >= 0) {
            // Another process holds the book only while it builds its table; one that hangs (a
            // network mount that does not answer, say) must not hang this one too: after a few
            // seconds the book is read without the lock and not written.
            bool locked = false;
            // Polls every 20 ms, 251 tries in all, about 5 seconds; any error other than
            // EWOULDBLOCK or EINTR ends the wait at once.
            for (int waited = 0; !locked && waited <= 5000; waited += 20) {
                locked = ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
                if (!locked && errno != EWOULDBLOCK && errno != EINTR) break;
                if (!locked) ::usleep(20000);
            }
            if (!locked) {
                ::close(lockFd_);
                lockFd_ = -1;
            }
        }
    }
    // Read after the lock is taken, so the content includes whatever the previous holder saved.
    content_ = ReadLetterBook(path_);
}

LetterBookFile::~LetterBookFile() {
    if (lockFd_ >= 0) ::close(lockFd_);  // closing lets the lock go
}

bool LetterBookFile::Save(const LetterBook& book) {
    // An unchanged book over clean content needs no write and counts as saved.
    if (book.Entries == content_.Entries && content_.Clean) return true;
    if (lockFd_ < 0 || !content_.Clean) return false;
    const std::string temporary = path_ + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    // The data is synced before the rename, so the book's name never points at data that has not
    // reached the disk.
    const bool written = WriteAllTo(fd, FormatLetterBook(book)) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Keeps content_ equal to the file, so saving the same book again writes nothing.
    content_ = book;
    content_.Clean = true;
    return true;
}

}  // namespace platform::posix
