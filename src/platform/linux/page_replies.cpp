/*
 * Carries answers from command threads back to the page calls that wait for them. Tracking a call
 * stores its WebKit objects under a fresh number and gives out a handle with that number; using
 * the handle posts the answer to the UI thread, which finds the entry, removes it and replies. The
 * table is held weakly throughout, so an answer arriving after it is gone is dropped.
 */
#include "platform/linux/page_replies.h"

#include "app/json.h"
#include "platform/linux/ui_owned.h"
#include "platform/linux/ui_thread.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <utility>

namespace capsulon::linux_host {

namespace {

// Hands the answer to the UI thread, which alone looks the call up.
void hand_over(const std::weak_ptr<PendingReplies>& table, std::uint64_t id, bool ok,
               std::string json_text) {
    // The table is locked inside the posted task, not before, so that no other thread holds a
    // strong reference and ends up destroying it.
    post_to_ui([table, id, ok, json_text = std::move(json_text)] {
        if (const auto replies = table.lock()) {
            replies->answer(id, ok, json_text);
        }
    });
}

} // namespace

// Shared by the copies of one handle. The destructor runs when the last copy goes, and refuses the
// call if none of them answered.
struct PageReply::Ticket {
    std::weak_ptr<PendingReplies> table;
    std::uint64_t id = 0;
    std::atomic<bool> answered{false};

    Ticket(std::weak_ptr<PendingReplies> replies, std::uint64_t call)
        : table(std::move(replies)), id(call) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() {
        if (!answered.load()) {
            hand_over(table, id, false, to_json_text(Json(unanswered_call_text)));
        }
    }
};

PageReply::PageReply(std::weak_ptr<PendingReplies> table, std::uint64_t id)
    : ticket_(std::make_shared<Ticket>(std::move(table), id)) {}

void PageReply::operator()(bool ok, std::string json_text) const {
    // The exchange is atomic, so of several threads answering at once exactly one sees false and
    // goes on.
    if (ticket_->answered.exchange(true)) {
        return;
    }
    hand_over(ticket_->table, ticket_->id, ok, std::move(json_text));
}

struct PendingReplies::Entry {
    UiOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
    UiObject<JSCContext> context;
};

PendingReplies::PendingReplies() = default;
PendingReplies::~PendingReplies() = default;

// The table must be owned by a shared_ptr: otherwise the weak reference is empty and no answer
// arrives.
PageReply PendingReplies::track(WebKitScriptMessageReply* reply, JSCContext* context) {
    const std::uint64_t id = next_id_++;
    auto entry = std::make_unique<Entry>();
    entry->reply = decltype(entry->reply)(webkit_script_message_reply_ref(reply));
    entry->context = UiObject<JSCContext>(JSC_CONTEXT(g_object_ref(context)));
    entries_.emplace(id, std::move(entry));
    return PageReply(weak_from_this(), id);
}

void PendingReplies::answer(std::uint64_t id, bool ok, const std::string& json_text) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
        return;
    }
    // The entry leaves the table before the reply is sent, so the number is already unknown by
    // then; its references last until the function returns.
    const std::unique_ptr<Entry> entry = std::move(found->second);
    entries_.erase(found);
    // The text is inserted as it is and must be valid JSON: true with "5" gives {"ok":5}.
    const std::string envelope = std::string(ok ? "{\"ok\":" : "{\"err\":") + json_text + "}";
    JSCValue* result = jsc_value_new_string(entry->context.get(), envelope.c_str());
    webkit_script_message_reply_return_value(entry->reply.get(), result);
    g_object_unref(result);
}

} // namespace capsulon::linux_host
