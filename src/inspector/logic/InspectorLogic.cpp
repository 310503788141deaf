/*
 * Drives the sector inspector: opens a drive letter or device path through TheDirectDisk, shows
 * one sector at a time through an IInspectorView, and keeps scroll bar, status line and search
 * mark in step. SelectDrive and SelectDevice end in ShowSelection, which either sets up the range
 * and shows sector 0 or reports the failure and falls back once to the previous drive, else to no
 * drive. ShowSector reads into ReadBuffer, copies the real bytes into ViewBuffer and re-applies
 * the mark, kept as an absolute byte so one hit can span sectors. Searches leave their outcome in
 * search_, which ShowSearchResult turns into a mark and caret.
 */
#include "inspector/logic/InspectorLogic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/AdministratorRights.h"
#include "common/SystemText.h"
#include "common/TextEncodings.h"

namespace inspector {

namespace {

// One to four bytes by code point range, e.g. U+00A0 gives C2 A0.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// do/while so that 0 still gives "0"; upper-case digits, no prefix.
std::string Hex(uint64_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

}  // namespace

std::string GroupDigits(int64_t value, char32_t separator) {
    const bool negative = value < 0;
    // Negating in uint64_t keeps INT64_MIN, whose magnitude no int64_t holds.
    std::string digits = std::to_string(negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
    std::string text = negative ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that leaves a multiple of three after it: 1234567
        // with ',' gives "1,234,567"; separator 0 adds none.
        if (i > 0 && (digits.size() - i) % 3 == 0 && separator != 0) AppendUtf8(text, separator);
        text += digits[i];
    }
    return text;
}

std::optional<int64_t> ParseInt64(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // Leading blanks only are skipped; any later non-digit, a trailing blank included, rejects the
    // text.
    if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    unsigned base = 10;
    // "$1F" and "0x1F" both read as 31; decimal otherwise.
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it is no number.
    if (i >= n) return std::nullopt;
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        // ORing 0x20 lowers A-F, so either case counts as a hex digit.
        const char c = static_cast<char>(text[i] | 0x20);
        const int digit = text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        // Checked before multiplying, so the magnitude never wraps.
        if (magnitude > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) return std::nullopt;
        magnitude = magnitude * base + static_cast<uint64_t>(digit);
    }
    // A negative value may reach INT64_MAX + 1, the magnitude of INT64_MIN: "-9223372036854775808"
    // is accepted, the same without the minus is not.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1u : 0u)) return std::nullopt;
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

TInspectorLogic::TInspectorLogic(platform::IPlatform& platform)
    : TheDirectDisk(platform), ReadBuffer(ReadBufferHigh + 1, 0), ViewBuffer(ReadBufferHigh + 1, 0), platform_(platform) {}

uint64_t TInspectorLogic::BytesPerSector() const {
    // At least 1, so GoToByte's division and remainder never divide by zero.
    return static_cast<uint64_t>(std::max(TheDirectDisk.BytesPerSector(), 1));
}

int64_t TInspectorLogic::CaretByte() const {
    return static_cast<int64_t>(static_cast<uint64_t>(shownSector_) * BytesPerSector() + static_cast<uint64_t>(caret_.Offset));
}

int TInspectorLogic::BarOf(int64_t sector) const {
    // Small drives map one sector to one bar step; larger ones scale so lastSector_ lands on
    // BarRange.
    if (lastSector_ <= BarRange) return static_cast<int>(sector);
    return static_cast<int>(std::llround(static_cast<long double>(sector) * BarRange / lastSector_));
}

int64_t TInspectorLogic::SectorOfBar(int position) const {
    if (lastSector_ <= BarRange) return position;
    // Inverse of BarOf, rounded and clamped, so the bar's end gives the last sector.
    return std::clamp<int64_t>(std::llround(static_cast<long double>(position) * lastSector_ / BarRange), 0, lastSector_);
}

// ---- Drives ---------------------------------------------------------------------------------------

void TInspectorLogic::Start(const std::vector<char>& pickerLetters) {
    const bool hasC = std::find(pickerLetters.begin(), pickerLetters.end(), 'C') != pickerLetters.end();
    const char first = hasC ? 'C' : pickerLetters.size() >= 2 ? pickerLetters[1] : 0;
    if (first != 0) SelectDrive(first);
    // The first choice has already tried C:; asking again would read it (and report a failure) twice.
    if (first != 'C') SelectDrive('C');
}

void TInspectorLogic::SelectDrive(char letter) {
    // hasDrive_, letter and path are taken before the disk changes, so ShowSelection can go back
    // to them.
    const bool valid = hasDrive_;
    const char previous = TheDirectDisk.DriveName();
    const std::string previousPath = TheDirectDisk.DevicePath();
    if (view_) view_->ShowPickerSelection(letter, {});
    TheDirectDisk.SetDriveName(letter);
    ShowSelection(std::string("drive ") + letter + ":", previous, previousPath, valid);
}

void TInspectorLogic::SelectDevice(const std::string& path) {
    const bool valid = hasDrive_;
    const char previous = TheDirectDisk.DriveName();
    const std::string previousPath = TheDirectDisk.DevicePath();
    if (view_) view_->ShowPickerSelection(TDirDisk::DevicePathDrive, path);
    TheDirectDisk.SetDevicePath(path);
    ShowSelection(common::SystemTextToUtf8(path), previous, previousPath, valid);
}

std::string TInspectorLogic::RefusalReason(uint64_t count) const {
    // Its first sector could not be read because there is none.
    const platform::FailureContext& context = TheDirectDisk.LastFailure();
    // An end-of-file failure at offset 0 means not even sector 0 exists.
    if (context.Error == platform::ERROR_HANDLE_EOF && context.Offset == 0) return "It holds no sectors: it is empty.";
    // The system's words (and paths) are in its own encoding; the view's texts are UTF-8.
    const std::string failure = common::SystemTextToUtf8(TheDirectDisk.FailureReason());
    if (!failure.empty()) return failure;
    // The query worked, but what it found cannot be shown as a drive: a device of no size that
    // reads (a character device such as /dev/zero), one sector, or too many to number.
    if (count == 0) return "It has no size: only disks, partitions and disk image files can be inspected.";
    if (count == 1) return "It holds a single sector; the inspector shows drives and images of two sectors or more.";
    return "It has more sectors than the inspector can number.";
}

void TInspectorLogic::ShowSelection(const std::string& name, char previousLetter, const std::string& previousPath,
                                    bool previousValid) {
    CheckFloppyDrive();
    // For A: and B: the count comes from CapacitySectors, for the rest from TotalSectors.
    const uint64_t count = isFloppy_ ? TheDirectDisk.CapacitySectors() : TheDirectDisk.TotalSectors();
    // Fewer than two sectors cannot be shown (a failed query gives none).
    const int64_t last = count >= 2 && count <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(count - 1) : 0;
    if (last > 0) {
        hasDrive_ = true;
        lastSector_ = last;
        // About a hundredth of the drive per page step, at most 10000: last 999 gives 9; below 100
        // sectors it is 0 and the bar gets no page size.
        pageSectors_ = std::min<int64_t>(10000, last / 100);
        markByte_ = -1;
        markLength_ = 0;
        lastSectorText_ = FormatNumber(last);
        if (view_) {
            view_->ShowRange("Beginning of the drive\nFirst sector: 0", "End of the drive\nLast sector: " + lastSectorText_, true);
            view_->ShowScrollPosition(0);
            view_->ShowScrollRange(BarOf(last), pageSectors_ == 0 ? 0 : std::max(1, BarOf(pageSectors_)));
            view_->ShowNotice({});
        }
        scrollSector_ = 0;
        ShowSector(0);
        return;
    }
    std::string text = "Error reading " + name;
    const std::string reason = RefusalReason(count);
    if (!reason.empty()) text += "\n" + reason;
    // What the view shows while no drive is open: the failure, and what would cure it.
    notice_ = text;
    const bool withoutRights = !common::HasAdministratorRights();
    if (withoutRights) {
        notice_ += "\n\nReading raw sectors needs administrator rights: start Ferrovane Diskloupe from its menu entry, or as " +
                   std::string(common::AdministratorName()) + ".";
        if (!refusedReason_.empty()) notice_ += "\nAdministrator rights were not granted: " + refusedReason_;
    }
    // Raw reading needs administrator rights: without them, offer to start again with them,
    // unless they have just been refused.
    if (withoutRights && CanRestartWithRights && CanRestartWithRights() && refusedReason_.empty()) {
        text += "\n\nReading raw sectors needs administrator rights. Restart Ferrovane Diskloupe with them?";
        // Only a yes from the question box with OnRestartWithRights set starts the restart.
        if (view_ && view_->ShowMessage({TMessageIcon::miQuestion, ApplicationTitleText, text, true}) && OnRestartWithRights)
            OnRestartWithRights();
    } else {
        if (withoutRights && !refusedReason_.empty()) text += "\n\nAdministrator rights were not granted: " + refusedReason_;
        if (view_) view_->ShowMessage({TMessageIcon::miError, ApplicationTitleText, text, false});
    }
    // Back to the drive shown before, once: when that one fails too (or nothing was shown yet,
    // as at start), the window rests on no drive instead of asking again and again.
    if (fallingBack_ || !previousValid) {
        EnterNoDrive();
        return;
    }
    // Marks the nested call: if the previous drive fails too, that call sees the flag and enters
    // no drive instead of falling back again.
    fallingBack_ = true;
    if (previousLetter == TDirDisk::DevicePathDrive) {
        SelectDevice(previousPath);
    } else {
        SelectDrive(previousLetter);
    }
    // Cleared after the nested call, whatever its result, so a later failure may fall back once
    // more.
    fallingBack_ = false;
}

void TInspectorLogic::RightsRefused(const std::string& reason) {
    // An empty reason gets a default wording, so the notice always gives one.
    refusedReason_ = reason.empty() ? "the administrator's password was not given" : reason;
    // With no drive open the notice in the view is updated with the reason too.
    if (!hasDrive_) {
        notice_ += "\nAdministrator rights were not granted: " + refusedReason_;
        if (view_) view_->ShowNotice(notice_);
    }
    if (view_)
        view_->ShowMessage({TMessageIcon::miError, ApplicationTitleText,
                            "Ferrovane Diskloupe was not started with administrator rights: " + refusedReason_, false});
}

void TInspectorLogic::EnterNoDrive() {
    hasDrive_ = false;
    // The caret and mark go too, so StatusText returns nothing until a drive opens.
    lastSector_ = pageSectors_ = scrollSector_ = shownSector_ = 0;
    markByte_ = -1;
    markLength_ = 0;
    isFloppy_ = false;
    shownBytes_ = 0;
    unreadable_ = false;
    caret_ = {};
    // Forget the failed drive, so that choosing it again queries it again.
    TheDirectDisk.SetDevicePath({});
    lastSectorText_.clear();
    if (!view_) return;
    view_->ShowRange({}, {}, false);
    view_->ShowSectorNumber({});
    view_->ShowScrollPosition(0);
    view_->ShowScrollRange(0, 0);
    view_->ShowPickerSelection(0, {});
    view_->ShowBytes(nullptr, 0);
    view_->ShowNotice(notice_);
    view_->ShowStatus({});
}

void TInspectorLogic::CheckFloppyDrive() {
    isFloppy_ = false;
    const char letter = TheDirectDisk.DriveName();
    // Only letters A and B are taken as floppy drives.
    if (letter != 'A' && letter != 'B') return;
    isFloppy_ = true;
    uint64_t avail = 0, total = 0, freeBytes = 0;
    uint32_t low = 0;
    if (platform_.GetDiskFreeSpaceEx(std::string(1, letter) + ":\\", avail, total, freeBytes))
        low = static_cast<uint32_t>(total);
    // Maps the reported size onto the format number passed to ReadFloppySectors; any other size
    // gives 0.
    switch (low) {
    case 362496: floppyFormat_ = 1; break;
    case 730112: floppyFormat_ = 3; break;
    case 1213952: floppyFormat_ = 2; break;
    case 1457664: floppyFormat_ = 4; break;
    default: floppyFormat_ = 0; break;
    }
}

// ---- Sectors --------------------------------------------------------------------------------------

void TInspectorLogic::ShowSector(int64_t sector) {
    if (view_) view_->BeginUpdate();
    // Resume's destructor calls EndUpdate when the function leaves, so each BeginUpdate is paired
    // however ShowSector returns.
    struct Resume {
        IInspectorView* view;
        ~Resume() {
            if (view) view->EndUpdate();
        }
    } resume{view_};

    scrollSector_ = shownSector_ = sector;
    // A new sector starts with the caret at offset 0 and nothing selected.
    caret_ = {};
    if (view_) {
        view_->ShowSectorNumber(std::to_string(sector));
        view_->ShowScrollPosition(BarOf(sector));
    }
    TheDirectDisk.SetFirstSector(static_cast<uint64_t>(sector));
    TheDirectDisk.SetSectors(1);
    const bool read = isFloppy_ ? TheDirectDisk.ReadFloppySectors(TheDirectDisk.DriveName(), ReadBuffer.data(), floppyFormat_)
                                : TheDirectDisk.ReadSectors(ReadBuffer.data(), ReadBufferHigh);
    // Capped at ViewBuffer's size, so the copy below stays inside it.
    const auto sectorBytes = static_cast<int>(std::min<uint64_t>(BytesPerSector(), ViewBuffer.size()));
    unreadable_ = !read;
    if (read) {
        // The last sector of an image can be partial: only its real bytes are shown.
        shownBytes_ = std::min(sectorBytes, static_cast<int>(TheDirectDisk.LastReadBytes()));
        std::memcpy(ViewBuffer.data(), ReadBuffer.data(), static_cast<size_t>(shownBytes_));
        if (view_) view_->ShowBytes(ViewBuffer.data(), shownBytes_);
    } else {
        // The bytes of a failed read are not the sector's; say so rather than pass them off as it.
        shownBytes_ = sectorBytes;
        if (view_)
            view_->ShowUnreadable(sectorBytes,
                                  "Sector " + FormatNumber(sector) + " could not be read:\n" +
                                      common::SystemTextToUtf8(TheDirectDisk.FailureReason()));
    }
    // Marked again after each read, since the mark is an absolute byte and this sector may hold
    // part of it; an unreadable sector gets none.
    ApplyMark();
    if (view_) view_->ShowStatus(StatusText(caret_));
}

void TInspectorLogic::ApplyMark() {
    if (markByte_ < 0 || unreadable_ || !view_) return;
    // A hit that runs on past the sector is marked in the next sectors too.
    const auto begin = static_cast<int64_t>(static_cast<uint64_t>(shownSector_) * BytesPerSector());
    // E.g. 512-byte sectors, mark at 1020 of 10 bytes: sector 1 (begin 512) gets offset 508, 4
    // bytes; sector 2 gets offset 0, 6 bytes.
    const int64_t from = std::max(markByte_, begin);
    const int64_t to = std::min<int64_t>(markByte_ + markLength_, begin + shownBytes_);
    if (from < to) view_->ShowMark(static_cast<int>(from - begin), static_cast<int>(to - from));
}

std::string TInspectorLogic::StatusText(const TCaretState& caret) const {
    if (!hasDrive_ || shownBytes_ == 0) return {};
    const int offset = caret.Offset;
    const uint64_t byte = static_cast<uint64_t>(shownSector_) * BytesPerSector() + static_cast<uint64_t>(offset);
    std::string text = "Sector " + FormatNumber(shownSector_) + "    Offset 0x" + Hex(static_cast<uint64_t>(offset)) + " (" +
                       std::to_string(offset) + ")    Byte 0x" + Hex(byte) + " (" + FormatNumber(static_cast<int64_t>(byte)) + ")";
    // One byte reads "1 byte"; larger selections give their count.
    if (caret.SelectionLength == 1) text += "    Selected 1 byte";
    if (caret.SelectionLength > 1) text += "    Selected " + std::to_string(caret.SelectionLength) + " bytes";
    const auto at = static_cast<int64_t>(byte);
    // The encoding is named only while the caret is inside the hit.
    if (markByte_ >= 0 && at >= markByte_ && at < markByte_ + markLength_ && !search_.FoundEncoding.empty())
        text += "    Found in " + search_.FoundEncoding;
    return text;
}

void TInspectorLogic::CaretMoved(const TCaretState& caret) {
    caret_ = caret;
    if (view_) view_->ShowStatus(StatusText(caret_));
}

void TInspectorLogic::Scroll(TScrollCode code, int position) {
    // The bar applies an action's position after the notification, so a step shows the sector
    // before it; the end of the scroll action then shows the final one. Dragging reads nothing.
    if (code == TScrollCode::scTrack || !hasDrive_) return;
    // The step starts from scrollSector_, where the bar stands, not from the sector shown.
    int64_t target = scrollSector_;
    switch (code) {
    case TScrollCode::scLineDown: target += 1; break;
    case TScrollCode::scLineUp: target -= 1; break;
    case TScrollCode::scPageDown: target += pageSectors_; break;
    case TScrollCode::scPageUp: target -= pageSectors_; break;
    case TScrollCode::scTop: target = 0; break;
    case TScrollCode::scBottom: target = lastSector_; break;
    case TScrollCode::scPosition:
        // The thumb was let go: the sector where it was.
        if (position != BarOf(scrollSector_)) scrollSector_ = SectorOfBar(position);
        ShowSector(scrollSector_);
        return;
    case TScrollCode::scEndScroll: ShowSector(scrollSector_); return;
    case TScrollCode::scTrack: return;
    }
    ShowSector(scrollSector_);
    // E.g. at sector 5, a line down shows 5, moves the bar to 6, and the end of the scroll then
    // shows 6.
    scrollSector_ = std::clamp<int64_t>(target, 0, lastSector_);
    if (view_) view_->ShowScrollPosition(BarOf(scrollSector_));
}

void TInspectorLogic::ScrollBy(int64_t sectors) {
    if (!hasDrive_) return;
    // Moves only the bar; no sector is read.
    scrollSector_ = std::clamp<int64_t>(scrollSector_ + sectors, 0, lastSector_);
    if (view_) view_->ShowScrollPosition(BarOf(scrollSector_));
}

void TInspectorLogic::EnterSector(const std::string& text) {
    const std::optional<int64_t> sector = ParseInt64(text);
    // A non-number or a sector out of range keeps the sector shown.
    if (hasDrive_ && sector && *sector >= 0 && *sector <= lastSector_) {
        ShowSector(*sector);
        return;
    }
    if (view_) {
        view_->ShowMessage({TMessageIcon::miError, "Error", "Invalid value: must be between 0 and " + lastSectorText_, false});
        // The box is put back to the sector the bar stands at.
        view_->ShowSectorNumber(std::to_string(scrollSector_));
    }
}

bool TInspectorLogic::GoToByte(uint64_t byte) {
    if (!hasDrive_) return false;
    const uint64_t sector = byte / BytesPerSector();
    // A byte past the last sector is refused before anything is read.
    if (sector > static_cast<uint64_t>(lastSector_)) return false;
    ShowSector(static_cast<int64_t>(sector));
    const auto offset = static_cast<int>(byte % BytesPerSector());
    // In a partial last sector the offset may lie past the bytes read: the sector stays shown but
    // no caret is placed.
    if (offset >= shownBytes_) return false;
    caret_ = {offset, 0};
    if (view_) {
        view_->ShowCaret(offset);
        view_->ShowStatus(StatusText(caret_));
    }
    return true;
}

void TInspectorLogic::GoToByteText(const std::string& text) {
    if (!hasDrive_) return;
    const std::optional<int64_t> byte = ParseInt64(text);
    if (byte && *byte >= 0 && GoToByte(static_cast<uint64_t>(*byte))) return;
    // E.g. last sector 99 with 512-byte sectors: 51199.
    const uint64_t lastByte = static_cast<uint64_t>(lastSector_ + 1) * BytesPerSector() - 1;
    if (view_)
        view_->ShowMessage({TMessageIcon::miError, "Error",
                            "Invalid value: must be between 0 and " + FormatNumber(static_cast<int64_t>(lastByte)), false});
}

// ---- Search ---------------------------------------------------------------------------------------

std::string TInspectorLogic::DirectionText(TSearchDirection direction) {
    return direction == TSearchDirection::sdForward ? "Search direction forward ->" : "Search direction backward <-";
}

std::string TInspectorLogic::ProgressText(uint64_t sector) const {
    return "Searching sector " + FormatNumber(static_cast<int64_t>(sector)) + "...";
}

int TInspectorLogic::GaugeMaximum() const {
    // Totals above INT32_MAX are capped so the gauge's range fits an int.
    return static_cast<int>(std::min<uint64_t>(TheDirectDisk.TotalSectors(), INT32_MAX));
}

int TInspectorLogic::GaugeValue(uint64_t sector) const {
    const uint64_t total = TheDirectDisk.TotalSectors();
    if (total <= static_cast<uint64_t>(INT32_MAX)) return static_cast<int>(std::min(sector, total));
    // Scaled to INT32_MAX, so halfway through gives about INT32_MAX / 2.
    return static_cast<int>(static_cast<long double>(std::min(sector, total)) * INT32_MAX / total);
}

int64_t TInspectorLogic::SearchFromSectorMaximum() const {
    const uint64_t total = TheDirectDisk.TotalSectors();
    return total > 0 ? static_cast<int64_t>(total - 1) : 0;
}

std::optional<uint64_t> TInspectorLogic::SearchStartSector(const TSearchOptions& options) const {
    const uint64_t total = TheDirectDisk.TotalSectors();
    uint64_t start = 0;
    if (options.Start == TSearchStart::ssLastSector) start = total > 0 ? total - 1 : 0;
    // A negative sector clamps to 0; a start at or past the total, or any start on a drive of no
    // sectors, gives nothing.
    if (options.Start == TSearchStart::ssSector) start = static_cast<uint64_t>(std::max<int64_t>(0, options.FromSector));
    if (start >= total) return std::nullopt;
    return start;
}

void TInspectorLogic::RunSearchFrom(const std::string& text, uint64_t fromByte, TSearchDirection direction) {
    search_.LastText = text;
    search_.FoundLength = static_cast<int32_t>(text.size());
    search_.FoundSector = -1;
    search_.FoundOffset = -1;
    search_.FoundEncoding.clear();
    search_.UnreadableSectors = 0;
    // The text as either system may have written it: UTF-8, the code pages that hold it, UTF-16LE.
    const std::vector<common::TEncodedText> encodings = common::SearchEncodings(text);
    std::vector<std::string> texts;
    // texts keeps the order of encodings, so result.FoundText indexes both.
    for (const common::TEncodedText& e : encodings) texts.push_back(e.Bytes);
    TSectorSearch search(TheDirectDisk);
    search.OnProgress = OnSearchProgress;
    search.OnProcessMessages = OnSearchMessages;
    // True for the whole run, during which the progress and message callbacks are called.
    searching_ = true;
    const TSearchResult result = search.RunFromByte(texts, fromByte, direction);
    searching_ = false;
    search_.FoundSector = result.FoundSector;
    search_.FoundOffset = result.FoundSector >= 0 ? result.FoundOffset : -1;
    // Until then FoundLength is the length of text as given; a hit replaces it with the byte count
    // of its own encoding.
    if (result.FoundSector >= 0 && result.FoundText >= 0 && static_cast<size_t>(result.FoundText) < encodings.size()) {
        const common::TEncodedText& found = encodings[static_cast<size_t>(result.FoundText)];
        search_.FoundLength = static_cast<int32_t>(found.Bytes.size());
        search_.FoundEncoding = found.Encoding;
    }
    search_.UnreadableSectors = result.UnreadableSectors;
    // A hit wins; without one, a cancelled run is told apart from one that finished.
    search_.Outcome = result.FoundSector >= 0 ? TSearchOutcome::soFound
                      : result.Cancelled      ? TSearchOutcome::soCancelled
                                              : TSearchOutcome::soNotFound;
}

void TInspectorLogic::RunSearch(const TSearchOptions& options) {
    search_.Outcome = TSearchOutcome::soNone;
    const std::optional<uint64_t> start = SearchStartSector(options);
    // A start outside the drive counts as not found, with nothing read.
    if (!start) {
        search_.LastText = options.Text;
        search_.FoundLength = static_cast<int32_t>(options.Text.size());
        search_.FoundSector = -1;
        search_.FoundOffset = -1;
        search_.UnreadableSectors = 0;
        search_.Outcome = TSearchOutcome::soNotFound;
        return;
    }
    // Forward from the start of the start sector; backward to its end.
    const bool forward = options.Direction == TSearchDirection::sdForward;
    // E.g. 512-byte sectors, start sector 3: forward from byte 1536, backward from 2048.
    RunSearchFrom(options.Text, forward ? *start * BytesPerSector() : (*start + 1) * BytesPerSector(), options.Direction);
}

bool TInspectorLogic::FindAgain(bool forward) {
    if (!hasDrive_ || search_.LastText.empty()) return false;
    // From the last hit: the next one begins after its first byte, the previous one before it.
    // Without a hit, from the caret.
    uint64_t from = static_cast<uint64_t>(CaretByte());
    if (markByte_ >= 0) {
        // E.g. a hit at 1000 of 4 bytes: forward from 1001, backward from 1003.
        from = forward ? static_cast<uint64_t>(markByte_) + 1 : static_cast<uint64_t>(markByte_ + markLength_) - 1;
    }
    RunSearchFrom(search_.LastText, from, forward ? TSearchDirection::sdForward : TSearchDirection::sdBackward);
    return true;
}

// Text and length stay, so FindAgain can still repeat the search.
void TInspectorLogic::ForgetResult() {
    search_.FoundSector = -1;
    search_.FoundOffset = -1;
    search_.Outcome = TSearchOutcome::soNone;
    search_.UnreadableSectors = 0;
}

void TInspectorLogic::ShowSearchResult() {
    if (search_.FoundSector >= 0) {
        // Set before ShowSector, whose ApplyMark then marks the hit in the sector it shows.
        markByte_ = static_cast<int64_t>(static_cast<uint64_t>(search_.FoundSector) * BytesPerSector()) + search_.FoundOffset;
        markLength_ = search_.FoundLength;
        ShowSector(search_.FoundSector);
        // ShowSector put the caret at 0; it moves to the hit's first byte.
        caret_ = {search_.FoundOffset, 0};
        if (view_) {
            view_->ShowCaret(search_.FoundOffset);
            view_->ShowStatus(StatusText(caret_));
        }
        ApplyMark();
    } else if (search_.Outcome == TSearchOutcome::soNotFound) {
        std::string text = "The text was not found.";
        if (search_.UnreadableSectors > 0)
            text += "\n" + FormatNumber(static_cast<int64_t>(search_.UnreadableSectors)) +
                    " sectors could not be read and were not searched.";
        if (view_) view_->ShowMessage({TMessageIcon::miInformation, ApplicationTitleText, text, false});
    }
}

}  // namespace inspector
