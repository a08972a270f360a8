#pragma once
// The clipboard watcher: while turned on, newly copied text with web addresses
// becomes the pending list, goes to the pages and is offered in a notice.
#include "app/cells.h"
#include "platform/clipboard_reader.h"
#include "platform/clock.h"
#include "window/notice.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

inline constexpr Clock::Duration clipboard_poll_interval = std::chrono::milliseconds(1200);
// A copy with more addresses keeps, sends and lists only its first ones; the
// notice still tells how many there are.
inline constexpr std::size_t max_pending_urls = 300;

struct ClipboardWatcherDeps {
    ClipboardReader& reader;
    Flag clipboard_enabled;
    Cell<std::vector<std::string>> pending_urls;
    Cell<std::string> shortcut_key;
    // The notice shows on this thread and keeps it for 3.5 s.
    NoticeDeps notice;
};

// Enough of a text to tell whether the next one is the same: its length and
// SHA-256, so a copy of any size is not kept after its poll.
struct TextFingerprint {
    std::size_t size = 0;
    std::array<unsigned char, 32> digest{};
    bool operator==(const TextFingerprint&) const = default;
};
TextFingerprint fingerprint_of(std::string_view text);

// What the watcher remembers between polls.
struct ClipboardWatcherState {
    // Of the last text seen, trimmed; the empty text's at start.
    TextFingerprint last_text = fingerprint_of({});
    // The reader's change count at the last successful read; none before it.
    std::optional<std::uint64_t> read_at_change;
};

// The clipboard's text trimmed of White_Space at both ends; nullopt when unreadable.
std::optional<std::string> read_clipboard_text(ClipboardReader& reader);

// "已复制链接，按 {key} 或点击打开" for one address, "检测到 {n} 个链接，点击查看" for more.
std::string clipboard_notice_text(std::size_t address_count, const std::string& shortcut_key);

// One poll: does nothing while turned off, while the clipboard has not changed
// since its last successful read, on unreadable text, on the text seen last and
// on text without addresses (the pending list stays). Otherwise it
// replaces the pending list, sends "clipboard-urls" and shows the notice.
void clipboard_watcher_tick(const ClipboardWatcherDeps& deps, ClipboardWatcherState& state);

// Sleeps 1.2 s before each poll, until a stop is requested.
void run_clipboard_watcher(const ClipboardWatcherDeps& deps, Clock& clock, std::stop_token stop);

} // namespace capsulon
