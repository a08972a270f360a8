#include "links/clipboard_watcher.h"

#include "app/events.h"
#include "app/text_format.h"
#include "links/unicode_space.h"
#include "links/url_extraction.h"

namespace capsulon {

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
    if (changes && changes == state.read_at_change) {
        return; // the clipboard has not changed since it was last read
    }
    auto text = read_clipboard_text(deps.reader);
    if (!text) {
        return;
    }
    state.read_at_change = changes;
    if (*text == state.last_text) {
        return;
    }
    state.last_text = std::move(*text);
    std::vector<std::string> urls = extract_urls(state.last_text);
    if (urls.empty()) {
        return;
    }
    deps.pending_urls->set(urls);
    const std::string notice = clipboard_notice_text(urls.size(), deps.shortcut_key->get());
    emit_text_list_event(deps.notice.events, event_name::clipboard_urls, urls);
    show_notice(deps.notice, notice);
}

void run_clipboard_watcher(const ClipboardWatcherDeps& deps, Clock& clock, std::stop_token stop) {
    ClipboardWatcherState state;
    while (!stop.stop_requested()) {
        clock.sleep_for(clipboard_poll_interval);
        if (stop.stop_requested()) {
            break;
        }
        clipboard_watcher_tick(deps, state);
    }
}

} // namespace capsulon
