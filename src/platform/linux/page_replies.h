#pragma once
// Page calls waiting for their answer. The WebKit reply and the JSC context of
// each call stay in a table that only the UI thread touches; what travels to
// the threads that run command bodies is a PageReply, which holds the call's
// number and nothing of WebKit, so no other thread can ever hold, and so
// release, one of those objects.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace capsulon::linux_host {

class PendingReplies;

// Answers one page call from any thread; copies share the call. The first
// answer counts; when the last copy goes unanswered, the page is refused.
class PageReply {
  public:
    PageReply(std::weak_ptr<PendingReplies> table, std::uint64_t id);
    // ok: the reply as JSON text; !ok: the rejection value as JSON text.
    void operator()(bool ok, std::string json_text) const;

  private:
    struct Ticket;
    std::shared_ptr<Ticket> ticket_;
};

// UI thread only: made, used and destroyed there.
class PendingReplies : public std::enable_shared_from_this<PendingReplies> {
  public:
    PendingReplies();
    ~PendingReplies();
    PendingReplies(const PendingReplies&) = delete;
    PendingReplies& operator=(const PendingReplies&) = delete;

    // Keeps a reference to the reply and its context until the call is answered.
    PageReply track(WebKitScriptMessageReply* reply, JSCContext* context);
    // Sends {"ok": value} or {"err": value} and forgets the call; nothing when
    // the call was answered already.
    void answer(std::uint64_t id, bool ok, const std::string& json_text);
    std::size_t waiting() const { return entries_.size(); }

  private:
    struct Entry;
    std::map<std::uint64_t, std::unique_ptr<Entry>> entries_;
    std::uint64_t next_id_ = 1;
};

// The rejection of a call whose answer was dropped unsent.
inline constexpr const char* unanswered_call_text = "the command ended without an answer";

} // namespace capsulon::linux_host
