/*
 * Polls the clipboard and announces newly copied web addresses. Each poll passes through two
 * filters held in the state: the reader's change count, which saves reading at all, and a
 * fingerprint of the trimmed text, which drops a repeat of the same copy. What remains is searched
 * for addresses, stored as the pending list, sent as an event and shown in a notice.
 */
#include "links/clipboard_watcher.h"

#include "app/events.h"
#include "app/text_format.h"
#include "links/unicode_space.h"
#include "links/url_extraction.h"

#include <openssl/sha.h>

namespace capsulon {

TextFingerprint fingerprint_of(std::string_view text) {
    TextFingerprint print;
    print.size = text.size();
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), print.digest.data());
    return print;
}

std::optional<std::string> read_clipboard_text(ClipboardReader& reader) {
    auto text = reader.read_text();
    if (!text) {
        return std::nullopt;
    }
    return std::string(trim_unicode_space(*text));
}

std::string clipboard_notice_text(std::size_t address_count, const std::string& shortcut_key) {
    if (address_count == 1) {
        return fill("已复制链接，按 {} 或点击打开", {shortcut_key});
    }
    return fill("检测到 {} 个链接，点击查看", {std::to_string(address_count)});
}

void clipboard_watcher_tick(const ClipboardWatcherDeps& deps, ClipboardWatcherState& state) {
    if (!deps.clipboard_enabled->load()) {
        return;
    }
    // Read before the text, so a change during the read is read again next time.
    const std::optional<std::uint64_t> changes = deps.reader.change_count();
    // A reader that gives no count is read at each poll; then only the fingerprint stops repeats.
    if (changes && changes == state.read_at_change) {
        return; // the clipboard has not changed since it was last read
    }
    FoundUrls found;
    {
        // The copy itself lives only for this block, not through the notice.
        const std::optional<std::string> text = deps.reader.read_text();
        if (!text) {
            return;
        }
        // Set only after a successful read, so an unreadable clipboard is tried again at the next
        // poll.
        state.read_at_change = changes;
        const std::string_view trimmed = trim_unicode_space(*text);
        const TextFingerprint print = fingerprint_of(trimmed);
        if (print == state.last_text) {
            return;
        }
        // Remembered before the search, so text without addresses is not searched again either.
        state.last_text = print;
        found = find_urls(trimmed, max_pending_urls);
    }
    if (found.total == 0) {
        return;
    }
    // Stored before the event goes out, so the list is already current when the event is sent.
    deps.pending_urls->set(found.first);
    const std::string notice = clipboard_notice_text(found.total, deps.shortcut_key->get());
    emit_text_list_event(deps.notice.events, event_name::clipboard_urls, found.first);
    show_notice(deps.notice, notice);
}

void run_clipboard_watcher(const ClipboardWatcherDeps& deps, Clock& clock, std::stop_token stop) {
    ClipboardWatcherState state;
    while (!stop.stop_requested()) {
        clock.sleep_for(clipboard_poll_interval);
        // The stop may have been requested during the sleep; without this second check one more
        // poll would run.
        if (stop.stop_requested()) {
            break;
        }
        clipboard_watcher_tick(deps, state);
    }
}

} // namespace capsulon
