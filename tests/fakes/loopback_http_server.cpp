/*
 * Serves canned HTTP replies over real sockets, with one thread accepting connections and one more
 * thread per connection. Each connection thread loops through read, record, look up and send until
 * the client leaves, a reply calls for closing, or the server is stopping. One mutex guards the
 * responders, the recorded requests and the connection list, and one condition variable announces
 * changes to them and to the stop flag. The lock is never held while a responder runs or while a
 * socket is read or written, so slow replies don't block other connections. Destruction sets the
 * flag, wakes blocked threads, then joins them.
 */
#include "fakes/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace capsulon {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 may have.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns a view into the caller's text, so the result is valid only as long as that text. The
// value in "Host: h" arrives as " h" and leaves as "h".
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// One send may take only part of the data, so the loop drops what was taken and sends the rest.
// Empty data succeeds without a system call.
bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the whole test program.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Appends what arrives to `buffer`; false on end of stream or error.
bool receive_more(int fd, std::string& buffer) {
    char chunk[4096];
    for (;;) {
        const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(received));
        return true;
    }
}

// std::to_chars writes no terminating zero, so the string is built from the returned end pointer.
// A value of 26 gives "1a".
std::string hex(std::size_t value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return std::string(digits, end);
}

} // namespace

// A status outside the table still gets a valid status line, with the phrase "Reply". Fields not
// set here keep their defaults: no delay, no pieces and no cut.
CannedReply make_reply(int status, std::string body,
                       std::vector<std::pair<std::string, std::string>> headers) {
    static const std::map<int, std::string> reasons{{200, "OK"},
                                                    {201, "Created"},
                                                    {204, "No Content"},
                                                    {301, "Moved Permanently"},
                                                    {302, "Found"},
                                                    {400, "Bad Request"},
                                                    {401, "Unauthorized"},
                                                    {403, "Forbidden"},
                                                    {404, "Not Found"},
                                                    {429, "Too Many Requests"},
                                                    {500, "Internal Server Error"},
                                                    {502, "Bad Gateway"},
                                                    {503, "Service Unavailable"}};
    CannedReply reply;
    reply.status = status;
    const auto found = reasons.find(status);
    reply.reason = found == reasons.end() ? "Reply" : found->second;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_case(key, name))
            return value;
    }
    return std::nullopt;
}

// The listening socket must be ready and the port known before the accept thread starts, so the
// thread comes last. Starting it in the body also means that the mutex and the lists, declared
// after the thread member, already exist.
LoopbackHttpServer::LoopbackHttpServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        throw std::runtime_error("loopback server: socket failed");
    const int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
    address.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("loopback server: bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        // The flag is set under the lock so that a thread in pause can't check it and then miss
        // the wake-up. Shutting down the sockets ends receives and sends that are blocked;
        // finished connections are skipped because their descriptor is closed and its number may
        // be in use elsewhere.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& connection : connections_) {
            if (!connection->finished)
                ::shutdown(connection->fd, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    ::shutdown(listen_fd_, SHUT_RDWR); // ends the blocked accept
    accept_thread_.join();
    // The list no longer changes once the accept thread has ended, so it is read without the lock.
    // Holding the lock here would deadlock, since each connection thread takes it on its way out.
    for (const auto& connection : connections_)
        connection->thread.join();
    ::close(listen_fd_);
}

std::string LoopbackHttpServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackHttpServer::url(std::string_view path_and_query) const {
    return base_url() + std::string(path_and_query);
}

void LoopbackHttpServer::on(const std::string& path, CannedReply reply) {
    // The fixed reply becomes a responder that ignores the request and returns a copy each time,
    // so lookup has a single kind of entry to handle.
    on(path, Responder([reply = std::move(reply)](const RecordedRequest&) { return reply; }));
}

void LoopbackHttpServer::on(const std::string& path, Responder responder) {
    const std::lock_guard lock(mutex_);
    responders_[path] = std::move(responder);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackHttpServer::request_count() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

bool LoopbackHttpServer::wait_for_requests(std::size_t count,
                                           std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition looks at the total recorded since construction, so requests that came before
    // the call count too.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::size_t LoopbackHttpServer::connections_accepted() const {
    const std::lock_guard lock(mutex_);
    // Finished connections stay in the list until destruction, so its size is the total ever
    // accepted.
    return connections_.size();
}

std::size_t LoopbackHttpServer::open_connections() const {
    const std::lock_guard lock(mutex_);
    return open_connections_;
}

bool LoopbackHttpServer::wait_for_open_connections(std::size_t count,
                                                   std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Fewer open connections than `count` also satisfy the wait, and so does a number that is
    // already low enough at the call.
    return changed_.wait_for(lock, timeout, [&] { return open_connections_ <= count; });
}

void LoopbackHttpServer::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a client that gave up before being accepted is no reason to
            // stop. Other errors end the thread, among them the one caused by the destructor's
            // shutdown of the listening socket.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // shut down
        }
        // The lock is held until the connection is in the list. A connection accepted after the
        // destructor's sweep therefore sees `stopping_` here, and a quickly ending serve can't
        // search the list before its own entry is there.
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->number = static_cast<int>(connections_.size()) + 1;
        ++open_connections_;
        const int number = connection->number;
        connection->thread = std::thread([this, fd, number] { serve(fd, number); });
        connections_.push_back(std::move(connection));
    }
}

void LoopbackHttpServer::serve(int fd, int number) {
    // Kept across requests, because one receive may bring the start of the next request along with
    // the current one.
    std::string buffer;
    for (;;) {
        auto request = read_request(fd, buffer, number);
        if (!request)
            break;
        const auto connection_header = request->header("Connection");
        const bool client_wants_close =
            connection_header && equals_ignoring_case(*connection_header, "close");
        // Recorded first, so a responder can wait for other requests to arrive.
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        changed_.notify_all();
        const CannedReply reply = reply_for(*request);
        if (!send_reply(fd, reply, client_wants_close))
            break;
    }
    // Closing the descriptor and marking it finished happen under one lock, so the destructor
    // can't shut down a number that has already been released.
    const std::lock_guard lock(mutex_);
    for (const auto& connection : connections_) {
        if (connection->number == number) {
            ::close(fd);
            connection->finished = true;
        }
    }
    --open_connections_;
    changed_.notify_all();
}

std::optional<RecordedRequest> LoopbackHttpServer::read_request(int fd, std::string& buffer,
                                                                int number) const {
    std::size_t header_end;
    // The search comes before any receive, so a request already complete in the buffer is handled
    // without waiting for more data.
    while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!receive_more(fd, buffer))
            return std::nullopt;
    }
    RecordedRequest request;
    request.connection = number;
    const std::string_view head(buffer.data(), header_end);
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
    // "/a?x=1", split into path "/a" and query "x=1". A line with fewer than two spaces ends the
    // connection without a reply.
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos)
        return std::nullopt;
    request.method = std::string(request_line.substr(0, first_space));
    request.target =
        std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    const auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos)
        request.query = request.target.substr(question + 1);

    // `line_end` is the position of the line break before the next header, and +2 steps over it.
    // The last header has no break after it within `head`, so `next` becomes npos and ends the
    // loop. Lines without a colon are skipped.
    while (line_end != std::string_view::npos && line_end < head.size()) {
        const std::size_t next = head.find("\r\n", line_end + 2);
        const std::string_view line =
            head.substr(line_end + 2, next == std::string_view::npos ? std::string_view::npos
                                                                     : next - line_end - 2);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos)
            request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1))));
        line_end = next;
    }
    // `head` and its parts are views into the buffer, so this must wait until everything needed
    // has been copied into the request. The 4 covers the blank line's "\r\n\r\n".
    buffer.erase(0, header_end + 4);

    // A client that sends this header may hold its body back until it gets the interim response,
    // so it must go out before the body is read.
    if (const auto expect = request.header("Expect");
        expect && equals_ignoring_case(*expect, "100-continue"))
        send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");

    // Stays 0 when the header is absent or doesn't start with a number, and the request then has
    // an empty body.
    std::size_t length = 0;
    if (const auto declared = request.header("Content-Length")) {
        std::from_chars(declared->data(), declared->data() + declared->size(), length);
    }
    while (buffer.size() < length) {
        if (!receive_more(fd, buffer))
            return std::nullopt;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return request;
}

CannedReply LoopbackHttpServer::reply_for(const RecordedRequest& request) const {
    // The responder is copied and called after the lock is released. It may itself call methods
    // that lock the mutex, such as wait_for_requests, which would otherwise deadlock.
    Responder responder;
    {
        const std::lock_guard lock(mutex_);
        const auto found = responders_.find(request.path);
        if (found != responders_.end())
            responder = found->second;
    }
    if (!responder)
        return make_reply(404, "no reply for this path");
    return responder(request);
}

// Returns true when the full time has passed and false when the server is stopping. A zero
// duration returns true without looking at the flag, so loops without pauses end through a failing
// send instead.
bool LoopbackHttpServer::pause(std::chrono::milliseconds duration) {
    if (duration.count() <= 0)
        return true;
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

bool LoopbackHttpServer::send_reply(int fd, const CannedReply& reply, bool client_wants_close) {
    if (!pause(reply.delay))
        return false;
    if (reply.endless_interim) {
        while (pause(reply.endless_interim->pause_before) &&
               send_all(fd, reply.endless_interim->data)) {
        }
        return false;
    }
    const bool streamed = !reply.pieces.empty() || reply.endless;
    // A raw stream announces neither a length nor chunks, so closing the connection is the only
    // way to mark the end of its body.
    const bool raw_stream = streamed && !reply.chunked;
    const bool closes = reply.close_connection || client_wants_close || raw_stream;

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (!streamed)
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    else if (reply.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    if (closes)
        head += "Connection: close\r\n";
    head += "\r\n";
    if (!send_all(fd, head))
        return false;

    // Counts the body bytes still allowed; without `cut_after` it is the largest possible value.
    // Chunk sizes and line breaks don't count.
    std::size_t budget = reply.cut_after.value_or(static_cast<std::size_t>(-1));
    if (!streamed) {
        // With a 10-byte body and a cut after 4, the head announces 10, 4 bytes are sent and the
        // connection closes.
        const std::size_t count = std::min(budget, reply.body.size());
        if (!send_all(fd, std::string_view(reply.body).substr(0, count)))
            return false;
        return !reply.cut_after && !closes;
    }
    // False when the connection must close.
    const auto send_piece = [&](const BodyPiece& piece) {
        if (!pause(piece.pause_before))
            return false;
        // With a cut after 5 and pieces "abc" and "defg", the first sends 3 bytes and leaves 2,
        // and the second sends "de" and ends the connection.
        const std::size_t count = std::min(budget, piece.data.size());
        const std::string_view data = std::string_view(piece.data).substr(0, count);
        budget -= count;
        // Empty data must not be framed as a chunk, since a chunk of size 0 marks the end of the
        // body.
        const bool sent = reply.chunked && !data.empty()
                              ? send_all(fd, hex(data.size()) + "\r\n" + std::string(data) + "\r\n")
                              : send_all(fd, data);
        return sent && !(reply.cut_after && budget == 0);
    };
    for (const BodyPiece& piece : reply.pieces) {
        if (!send_piece(piece))
            return false;
    }
    if (reply.endless) {
        // Ends only when sending fails: the client hung up or the server is going.
        while (send_piece(*reply.endless)) {
        }
        return false;
    }
    // The zero-size chunk completes the body, which lets the client reuse the connection for its
    // next request.
    if (reply.chunked && !send_all(fd, "0\r\n\r\n"))
        return false;
    return !closes;
}

} // namespace capsulon
