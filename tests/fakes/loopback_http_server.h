#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of code that talks to web
// services. It listens on a free port from construction to destruction,
// answers every path with a canned reply and records each request.
//
//   LoopbackHttpServer server;
//   server.on("/v1/forecast", make_reply(200, R"({"current":{}})",
//                                        {{"Content-Type", "application/json"}}));
//   ... request server.url("/v1/forecast?latitude=1") ...
//   server.requests()[0].query == "latitude=1";
//
// Replies can wait before answering (`delay`), stream their body in pieces
// with pauses (chunked or, with `chunked = false`, raw until the connection
// closes), break the connection off after some body bytes (`cut_after`), or
// be computed from the request (`on(path, responder)`), or send a body that
// never ends (`endless`) as a hostile service does. A path without a
// reply gets 404. Connections are kept alive between requests unless the
// client or the reply (`close_connection`) says otherwise. Pauses end at once
// when the server is destroyed, so a test never waits for a slow reply.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace capsulon {

struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent ("/search?name=x")
    std::string path;
    std::string query;                                        // without "?"
    std::vector<std::pair<std::string, std::string>> headers; // in order, as sent
    std::string body;
    int connection = 0; // numbered from 1 in order of acceptance

    // The first header of that name, ignoring case.
    std::optional<std::string> header(std::string_view name) const;
};

struct BodyPiece {
    std::string data;
    std::chrono::milliseconds pause_before{0};
};

struct CannedReply {
    int status = 200;
    std::string reason = "OK"; // the status line's phrase
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Waited before the status line is sent.
    std::chrono::milliseconds delay{0};
    // When non-empty, sent instead of `body`, piece by piece.
    std::vector<BodyPiece> pieces;
    // Sent after `pieces` (or instead of `body`) again and again, until the
    // client hangs up or the server is destroyed.
    std::optional<BodyPiece> endless;
    // Sent as it is, before the status line, again and again in place of the
    // reply (interim responses such as "HTTP/1.1 103 Early Hints\r\n\r\n").
    std::optional<BodyPiece> endless_interim;
    // Pieces as chunked transfer coding; false sends them raw and ends the
    // body by closing the connection.
    bool chunked = true;
    // Close the connection after this many body bytes (a plain body still
    // announces its full Content-Length; streamed pieces get no last chunk).
    std::optional<std::size_t> cut_after;
    bool close_connection = false;
};

// A reply with the status's usual phrase and a plain body; adjust fields after.
CannedReply make_reply(int status, std::string body,
                       std::vector<std::pair<std::string, std::string>> headers = {});

class LoopbackHttpServer {
  public:
    using Responder = std::function<CannedReply(const RecordedRequest&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string base_url() const; // "http://127.0.0.1:PORT"
    std::string url(std::string_view path_and_query) const;

    // Replies for a path (matched exactly, without the query); the newest wins.
    // A responder runs on the connection's thread after the request is recorded.
    void on(const std::string& path, CannedReply reply);
    void on(const std::string& path, Responder responder);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // True when `count` requests have arrived within `timeout`.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

    std::size_t connections_accepted() const;
    // Connections that the client has not closed yet.
    std::size_t open_connections() const;
    // True when the open connections fall to `count` within `timeout`.
    bool wait_for_open_connections(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct Connection {
        int fd = -1;
        int number = 0;
        std::thread thread;
        bool finished = false;
    };

    void accept_loop();
    void serve(int fd, int number);
    std::optional<RecordedRequest> read_request(int fd, std::string& buffer, int number) const;
    // False when the connection must close.
    bool send_reply(int fd, const CannedReply& reply, bool client_wants_close);
    bool pause(std::chrono::milliseconds duration);
    CannedReply reply_for(const RecordedRequest& request) const;

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread accept_thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, Responder> responders_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::size_t open_connections_ = 0;
};

} // namespace capsulon
