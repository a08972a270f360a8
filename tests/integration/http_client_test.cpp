/*
 * Drives HttpClient over real loopback sockets. Most tests script a LoopbackHttpServer with
 * CannedReply values, send a request through a client from make_client, then compare the client's
 * answer with the expected one and often with what the server recorded. Failures come back as
 * values, so a test checks the result before it reads the response or the error. The lazy and
 * shared client tests cover how one instance is built and handed to several threads. The last two
 * tests check plain tables of status phrases and percent-encoding, with no server.
 */
#include "app/http_client.h"
#include "fakes/loopback_http_server.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>

namespace capsulon {
namespace {

using namespace std::chrono_literals;

constexpr auto generous = 10s; // only ever waited in full when something is broken

// Unwraps the factory's result: a build error becomes an exception, which fails the test with that
// text. The caller owns the client, and a temporary lives to the end of its full expression, so
// make_client()->send(...) finishes before the client is destroyed.
std::unique_ptr<HttpClient> make_client(HttpClientConfig config = {}) {
    auto built = HttpClient::create(config);
    if (!built)
        throw std::runtime_error(built.error());
    return std::move(built.value());
}

// Leaves the method untouched, so it relies on HttpRequest's default, which the first test sees
// arrive as GET. The POST tests start from the same helper and overwrite the method.
HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

TEST(HttpClient, GetSendsHeadersInOrderAndReturnsStatusHeadersAndBody) {
    LoopbackHttpServer server;
    CannedReply reply =
        make_reply(201, "hello", {{"Content-Type", "text/plain"}, {"X-Trace", "7"}});
    reply.reason = "Made It"; // the client reports the standard phrase, not the server's
    server.on("/v1/search", reply);
    const auto client = make_client();

    HttpRequest request = get(server.url("/v1/search?name=a%20b&count=8"));
    // X-Empty is the edge case: a header with an empty value must still go out, present but empty,
    // rather than being dropped. The check on the recorded request tells the two apart.
    request.headers = {{"X-First", "1"}, {"User-Agent", "capsulon-test"}, {"X-Empty", ""}};
    const auto response = client->send(request);

    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->reason, "Created");
    EXPECT_TRUE(response->is_success());
    EXPECT_EQ(response->body, "hello");
    // The server sent this as X-Trace, so finding it in lower case shows that the lookup ignores
    // case.
    EXPECT_EQ(response->header("x-trace"), std::optional<std::string>("7"));
    EXPECT_EQ(response->header("content-type"), std::optional<std::string>("text/plain"));
    EXPECT_EQ(response->header("X-Missing"), std::nullopt);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/search");
    // The query must arrive exactly as written: "%20" is neither decoded to a space nor encoded
    // again to "%2520".
    EXPECT_EQ(requests[0].query, "name=a%20b&count=8");
    EXPECT_EQ(requests[0].header("X-Empty"), std::optional<std::string>(""));
    std::vector<std::string> ours;
    // A request also carries headers the caller did not set, such as Host, so the loop keeps the
    // three set here in the order they arrived. Comparing the whole vector then checks order and
    // values together.
    for (const auto& [name, value] : requests[0].headers) {
        if (name == "X-First" || name == "User-Agent" || name == "X-Empty")
            ours.push_back(name + "=" + value);
    }
    EXPECT_EQ(ours,
              (std::vector<std::string>{"X-First=1", "User-Agent=capsulon-test", "X-Empty="}));
}

TEST(HttpClient, PostSendsTheBodyAndOnlyTheContentTypeTheCallerSet) {
    LoopbackHttpServer server;
    server.on("/api", make_reply(200, "{}"));
    const auto client = make_client();

    HttpRequest typed = get(server.url("/api"));
    typed.method = "POST";
    typed.headers = {{"Content-Type", "application/json"}};
    typed.body = std::string(5000, 'x'); // large enough that the library would ask "Expect"
    // Has a body but no Content-Type, to show that the client does not invent one, such as the
    // usual form type, for a POST.
    HttpRequest plain = get(server.url("/api"));
    plain.method = "POST";
    plain.body = "a=1";
    ASSERT_TRUE(client->send(typed));
    ASSERT_TRUE(client->send(plain));

    // The two sends run one after the other, so index 0 is the typed request and index 1 the plain
    // one.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, typed.body);
    EXPECT_EQ(requests[0].header("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
    EXPECT_EQ(requests[1].body, "a=1");
    EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
}

TEST(HttpClient, AnErrorStatusIsAResponseWithItsStandardPhrase) {
    struct Case {
        int status;
        const char* reason;
    };
    // 299 is the odd one out: it has no standard phrase, so the reason is empty, yet it lies in
    // the 2xx range and counts as success. The other four are failures by status but still arrive
    // as responses, not as errors.
    const Case cases[] = {{404, "Not Found"},
                          {429, "Too Many Requests"},
                          {500, "Internal Server Error"},
                          {503, "Service Unavailable"},
                          {299, ""}};
    LoopbackHttpServer server;
    const auto client = make_client();
    for (const Case& c : cases) {
        // Registering the same path again replaces the earlier reply, so each pass sees its own
        // status and body.
        server.on("/status", make_reply(c.status, "body of " + std::to_string(c.status)));
        const auto response = client->send(get(server.url("/status")));
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->reason, c.reason);
        EXPECT_EQ(response->is_success(), c.status == 299);
        EXPECT_EQ(response->body, "body of " + std::to_string(c.status));
    }
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalResponse) {
    LoopbackHttpServer server;
    // The Location is relative, so the client has to resolve it against the address it asked for.
    // X-Hop exists on this hop alone, which lets the last check show that headers of a followed
    // redirect do not leak into the final response.
    server.on("/old", make_reply(302, "", {{"Location", "/new"}, {"X-Hop", "1"}}));
    server.on("/new", make_reply(200, "arrived"));
    const auto response = make_client()->send(get(server.url("/old")));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "arrived");
    EXPECT_EQ(response->header("X-Hop"), std::nullopt);
}

TEST(HttpClient, ARedirectChainOverTheLimitSaysThereWereTooManyRedirects) {
    LoopbackHttpServer server;
    server.on("/loop", make_reply(302, "", {{"Location", "/loop"}}));
    // The loop stays on one origin, so the stricter setting has no reason to refuse it and must
    // reach the same limit with the same message.
    HttpClientConfig same_origin;
    same_origin.same_origin_redirects_only = true;
    for (const auto& config : {HttpClientConfig{}, same_origin}) {
        const std::size_t before = server.request_count();
        const auto response = make_client(config)->send(get(server.url("/loop")));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error(),
                  "重定向次数过多: 已跟随 10 次，不再跟随 302 重定向到 " + server.url("/loop"));
        // Ten followed redirects plus the original request make 11. The server counts across both
        // passes, hence the difference from the count taken before.
        EXPECT_EQ(server.request_count() - before, 11u);
    }
}

TEST(HttpClient, ASilentServerEndsInATimeOutError) {
    LoopbackHttpServer server;
    CannedReply slow = make_reply(200, "late");
    slow.delay = 60s; // cut short when the server goes away
    server.on("/slow", slow);
    HttpRequest request = get(server.url("/slow"));
    // The request's own limit must end the call: 200 ms is far below the 60 s the reply is held
    // back.
    request.timeout = 200ms;

    const auto response = make_client()->send(request);

    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("Timeout"), std::string::npos) << response.error();
}

TEST(HttpClient, TheSharedClientGivesUpOnASilentServerAfterAboutFiveSeconds) {
    LoopbackHttpServer server;
    CannedReply silent = make_reply(200, "never");
    silent.delay = 60s;
    server.on("/silent", silent);
    const auto shared = shared_http_client();
    ASSERT_TRUE(shared) << shared.error();

    const auto started = std::chrono::steady_clock::now();
    // This request sets no timeout, so the limit that ends it is the shared client's own 5000 ms.
    const auto response = shared.value()->send(get(server.url("/silent")));
    const auto waited = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("Timeout"), std::string::npos) << response.error();
    // Loose on purpose: never before the five seconds, and not stuck far beyond them.
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 30s);
}

TEST(HttpClient, TheSharedClientHasTheFixedSettings) {
    const auto shared = shared_http_client();
    ASSERT_TRUE(shared) << shared.error();
    EXPECT_EQ(shared.value()->config().timeout, 5000ms);
    EXPECT_EQ(shared.value()->config().max_idle_per_host, 2u);
    EXPECT_EQ(shared.value()->config().max_body_bytes, 4u * 1024 * 1024);
    EXPECT_EQ(shared.value()->config().connect_timeout, std::nullopt);
    // value() is a plain pointer here, so equality means both calls handed out the same object,
    // not just equal settings.
    EXPECT_EQ(shared_http_client().value(), shared.value());
}

// Calls `get` from `threads` threads released at the same moment; returns the
// client each one saw (nullptr for a failure), in thread order.
template <typename Get> std::vector<HttpClient*> clients_seen_at_once(int threads, Get get) {
    std::latch start(threads);
    // Sized up front so that each thread writes its own element and the vector does not
    // reallocate. That makes a lock unnecessary, and the joins below make the writes visible to
    // the caller.
    std::vector<HttpClient*> seen(static_cast<std::size_t>(threads), nullptr);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest can be
        // captured by reference since all threads are joined before this function returns.
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            auto client = get();
            seen[static_cast<std::size_t>(i)] = client ? client.value() : nullptr;
        });
    }
    for (auto& worker : workers)
        worker.join();
    return seen;
}

TEST(HttpClient, ConcurrentFirstUseBuildsExactlyOneClient) {
    std::atomic<int> builds{0};
    LazyHttpClient lazy([&] {
        // Atomic because a second build, the very thing this test rules out, could run on another
        // thread at the same time.
        ++builds;
        std::this_thread::sleep_for(50ms); // lets the other threads arrive during the build
        return HttpClient::create();
    });
    const std::vector<HttpClient*> seen = clients_seen_at_once(8, [&] { return lazy.get(); });
    EXPECT_EQ(builds.load(), 1);
    // Eight failures would give eight equal null pointers and pass the loop below, so success is
    // checked first.
    ASSERT_NE(seen[0], nullptr);
    for (HttpClient* client : seen)
        EXPECT_EQ(client, seen[0]);
}

TEST(HttpClient, TheSharedClientIsOneClientForConcurrentCallers) {
    // Other tests in the same process may have built the shared client already, so this checks
    // that callers get one identity. The race on the first build is covered by the test above with
    // its own LazyHttpClient.
    const std::vector<HttpClient*> seen =
        clients_seen_at_once(8, [] { return shared_http_client(); });
    ASSERT_NE(seen[0], nullptr);
    for (HttpClient* client : seen)
        EXPECT_EQ(client, seen[0]);
}

TEST(HttpClient, AFailedBuildIsReportedStoredNowhereAndTriedAgain) {
    int builds = 0;
    // Fails on the first build and succeeds from the second on. The first get() reports the
    // failure with its prefix, the second builds again and keeps the client, and the third returns
    // that same client without building, so the count ends at 2.
    LazyHttpClient lazy([&]() -> HttpResult<std::unique_ptr<HttpClient>> {
        if (++builds == 1)
            return HttpResult<std::unique_ptr<HttpClient>>::failure("no TLS backend");
        return HttpClient::create();
    });
    const auto first = lazy.get();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "failed to create http client: no TLS backend");
    const auto second = lazy.get();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(lazy.get().value(), second.value());
    EXPECT_EQ(builds, 2);
}

TEST(HttpClient, KeepsAtMostTwoIdleConnectionsPerHostAndReusesThem) {
    LoopbackHttpServer server;
    constexpr std::size_t parallel = 4;
    // Every reply waits until all four requests are in, so four connections are open at once.
    server.on("/together", LoopbackHttpServer::Responder([&](const RecordedRequest&) {
                  server.wait_for_requests(parallel, generous);
                  return make_reply(200, "ok");
              }));
    server.on("/later", make_reply(200, "ok"));
    // One client serves all four threads, because the idle limit applies to connections kept by a
    // single client. The limit of two comes from the default config.
    const auto client = make_client();

    std::vector<std::thread> workers;
    std::atomic<int> succeeded{0};
    for (std::size_t i = 0; i < parallel; ++i) {
        workers.emplace_back([&] {
            if (client->send(get(server.url("/together"))))
                ++succeeded;
        });
    }
    for (auto& worker : workers)
        worker.join();
    ASSERT_EQ(succeeded.load(), 4);
    ASSERT_EQ(server.connections_accepted(), parallel);

    // The two connections beyond the limit are closed; two stay for reuse.
    EXPECT_TRUE(server.wait_for_open_connections(2, generous))
        << server.open_connections() << " requests " << server.request_count() << " accepted "
        << server.connections_accepted();
    EXPECT_EQ(server.open_connections(), 2u);
    // These run one after the other, so a kept connection is free each time. An accepted count
    // still at four shows that no new connection was opened.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client->send(get(server.url("/later"))));
    EXPECT_EQ(server.connections_accepted(), parallel);
}

TEST(HttpClient, ACutConnectionIsAnError) {
    LoopbackHttpServer server;
    CannedReply cut = make_reply(200, std::string(100, 'x'));
    // Only 10 of the 100 body bytes go out before the connection is cut. The client must notice
    // that the body is incomplete instead of returning the 10 bytes as a success. The wording of
    // the error is left open.
    cut.cut_after = 10;
    server.on("/cut", cut);
    const auto response = make_client()->send(get(server.url("/cut")));
    ASSERT_FALSE(response);
    EXPECT_FALSE(response.error().empty());
}

TEST(HttpClient, ARefusedConnectionIsAnError) {
    std::uint16_t closed_port = 0;
    {
        // Takes a port that was just in use and gives it up at the end of the scope, so that very
        // likely nothing listens there and the connection is refused at once.
        LoopbackHttpServer gone;
        closed_port = gone.port();
    }
    const auto response =
        make_client()->send(get("http://127.0.0.1:" + std::to_string(closed_port) + "/"));
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("Couldn't connect"), std::string::npos) << response.error();
}

TEST(HttpClient, BodiesOverTheCapAreErrors) {
    LoopbackHttpServer server;
    server.on("/sized", make_reply(200, std::string(1000, 'a')));
    CannedReply chunked = make_reply(200, "");
    // Sent in chunks, so no total size is announced and the cap has to be applied while reading.
    // With a cap of 1000, the first 600 bytes fit and the second 600 bring the total to 1200.
    chunked.pieces = {{std::string(600, 'b'), 0ms}, {std::string(600, 'c'), 0ms}};
    server.on("/chunked", chunked);
    // One byte over the default cap of 4194304, while the next route is exactly at it: the cap
    // itself is still allowed.
    server.on("/big", make_reply(200, std::string(4 * 1024 * 1024 + 1, 'd')));
    server.on("/fits", make_reply(200, std::string(4 * 1024 * 1024, 'e')));
    const auto client = make_client();

    HttpRequest at_cap = get(server.url("/sized"));
    // The body is exactly 1000 bytes, so a cap of 1000 passes and the cap of 999 below fails.
    at_cap.max_body_bytes = 1000;
    EXPECT_TRUE(client->send(at_cap));

    HttpRequest over_cap = get(server.url("/sized"));
    over_cap.max_body_bytes = 999;
    const auto refused = client->send(over_cap);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "response body is larger than 999 bytes");

    HttpRequest unannounced = get(server.url("/chunked"));
    unannounced.max_body_bytes = 1000;
    const auto refused_chunked = client->send(unannounced);
    ASSERT_FALSE(refused_chunked);
    EXPECT_EQ(refused_chunked.error(), "response body is larger than 1000 bytes");

    // Neither of the last two requests sets a cap, so the client's default applies. The fitting
    // one also shows that the client still works after three refused bodies.
    const auto big = client->send(get(server.url("/big")));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "response body is larger than 4194304 bytes");
    const auto fits = client->send(get(server.url("/fits")));
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits->body.size(), 4u * 1024 * 1024);
}

// The weather, lyric and detection requests meet an error body that never
// ends through this client: it ends at the body cap or the request's time.
TEST(HttpClient, AnErrorBodyThatNeverEndsEndsAtTheCapOrTheTimeLimit) {
    LoopbackHttpServer server;
    CannedReply flood = make_reply(500, "");
    // 64 pieces of 64 KiB make exactly 4 MiB, so the piece after them goes over the cap.
    flood.endless = BodyPiece{std::string(64 * 1024, 'f')};
    server.on("/flood", flood);
    CannedReply trickle = make_reply(503, "");
    // One byte every 50 ms gives about ten bytes in 500 ms, so the cap cannot be what ends this
    // one. Data also keeps arriving, so the limit has to cover the whole request and not just the
    // gap between two reads.
    trickle.endless = BodyPiece{".", 50ms};
    server.on("/trickle", trickle);
    const auto client = make_client();

    const auto flooded = client->send(get(server.url("/flood")));
    ASSERT_FALSE(flooded);
    EXPECT_EQ(flooded.error(), "response body is larger than 4194304 bytes");

    HttpRequest slow = get(server.url("/trickle"));
    slow.timeout = 500ms;
    const auto trickled = client->send(slow);
    ASSERT_FALSE(trickled);
    EXPECT_NE(trickled.error().find("Timeout"), std::string::npos) << trickled.error();
    // Both bodies were abandoned halfway, and such a connection cannot carry another request, so
    // neither may stay open as idle.
    EXPECT_TRUE(server.wait_for_open_connections(0, generous)) << "the client still listens";
}

TEST(HttpClient, StreamingDeliversWholeLinesAcrossChunkBoundaries) {
    LoopbackHttpServer server;
    CannedReply stream = make_reply(200, "", {{"Content-Type", "text/event-stream"}});
    // Joined, the pieces read "data: abc", "data: 2" with a carriage return, an empty line and
    // "last". Lines break across pieces, and one carriage return is split from its newline but
    // must still be stripped. "last" has no newline and is delivered when the body ends normally.
    stream.pieces = {{"data: a", 0ms}, {"bc\nda", 20ms}, {"ta: 2\r", 20ms},
                     {"\n", 20ms},     {"\n", 0ms},      {"last", 20ms}};
    server.on("/stream", stream);
    CannedReply raw = stream;
    raw.chunked = false; // body ends when the server closes
    server.on("/raw", raw);
    const auto client = make_client();

    for (const char* path : {"/stream", "/raw"}) {
        std::vector<std::string> lines;
        const auto result =
            client->send_streaming(get(server.url(path)), [&](std::string_view line) {
                // Copied into a string, since the view need not stay valid after the handler
                // returns.
                lines.emplace_back(line);
                return true;
            });
        // Dereferencing the error in the message is fine because the message is evaluated only
        // when the assertion fails, and then the error has a value.
        ASSERT_EQ(result.error, std::nullopt) << path << ": " << *result.error;
        ASSERT_TRUE(result.response) << path;
        EXPECT_EQ(result.response->status, 200);
        EXPECT_EQ(result.response->header("Content-Type"),
                  std::optional<std::string>("text/event-stream"));
        EXPECT_FALSE(result.stopped_by_handler);
        EXPECT_EQ(lines, (std::vector<std::string>{"data: abc", "data: 2", "", "last"})) << path;
    }
}

TEST(HttpClient, StreamingStopsWhenTheHandlerSaysSo) {
    LoopbackHttpServer server;
    CannedReply stream = make_reply(200, "");
    // "one" and "two" arrive in the same piece, so after the handler returns false for "one" the
    // client must hold back a line it may already have received. It must not wait 60 s for "three"
    // either.
    stream.pieces = {{"one\ntwo\n", 0ms}, {"three\n", 60s}}; // the rest would come much later
    server.on("/stream", stream);

    std::vector<std::string> lines;
    const auto result =
        make_client()->send_streaming(get(server.url("/stream")), [&](std::string_view line) {
            lines.emplace_back(line);
            return false;
        });

    EXPECT_TRUE(result.stopped_by_handler);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(lines, std::vector<std::string>{"one"});
}

TEST(HttpClient, StreamingAnErrorStatusGivesItsBodyInsteadOfLines) {
    LoopbackHttpServer server;
    server.on("/stream", make_reply(401, "{\"error\":\"bad key\"}\nsecond"));
    int lines = 0;
    // The handler would return true if it were called, so it could not stop the stream itself. A
    // count of 0 therefore shows that an error body bypasses it, newline included, and is kept
    // whole in the response.
    const auto result = make_client()->send_streaming(
        get(server.url("/stream")), [&](std::string_view) { return ++lines > 0; });
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->status, 401);
    EXPECT_EQ(result.response->reason, "Unauthorized");
    EXPECT_EQ(result.response->body, "{\"error\":\"bad key\"}\nsecond");
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(result.error, std::nullopt);
}

TEST(HttpClient, AStreamCutOffKeepsTheLinesSoFarAndReportsAReadError) {
    LoopbackHttpServer server;
    CannedReply stream = make_reply(200, "");
    stream.pieces = {{"first\nsec", 0ms}, {"ond\nthird\n", 20ms}};
    // The first piece is 9 bytes, so 2 more get through and the client holds "secon". After a
    // failure that remainder must not be delivered as a line, unlike an unfinished last line at a
    // normal end.
    stream.cut_after = 11; // inside "second"
    server.on("/stream", stream);

    std::vector<std::string> lines;
    const auto result =
        make_client()->send_streaming(get(server.url("/stream")), [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        });

    ASSERT_TRUE(result.response); // the failure came while reading the body
    EXPECT_TRUE(result.error);
    EXPECT_EQ(lines, std::vector<std::string>{"first"});
}

TEST(HttpClient, ReasonPhrasesAndStatusTexts) {
    struct Case {
        int status;
        const char* phrase;
        const char* text;
    };
    // The two functions differ for codes without a phrase, here 599 and 0: reason_phrase gives an
    // empty string, while status_text puts a placeholder after the number.
    const Case cases[] = {
        {200, "OK", "200 OK"},
        {204, "No Content", "204 No Content"},
        {301, "Moved Permanently", "301 Moved Permanently"},
        {400, "Bad Request", "400 Bad Request"},
        {401, "Unauthorized", "401 Unauthorized"},
        {403, "Forbidden", "403 Forbidden"},
        {404, "Not Found", "404 Not Found"},
        {418, "I'm a teapot", "418 I'm a teapot"},
        {500, "Internal Server Error", "500 Internal Server Error"},
        {502, "Bad Gateway", "502 Bad Gateway"},
        {504, "Gateway Timeout", "504 Gateway Timeout"},
        {599, "", "599 <unknown status code>"},
        {0, "", "0 <unknown status code>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reason_phrase(c.status), c.phrase) << c.status;
        EXPECT_EQ(status_text(c.status), c.text) << c.status;
    }
}

TEST(HttpClient, PercentEncodingKeepsOnlyUnreservedBytes) {
    struct Case {
        std::string input;
        std::string encoded;
    };
    // A space becomes %20 and not a plus sign, and hex digits are upper case. Text is encoded byte
    // by byte, so each of the two Chinese characters gives three escapes. The last input needs its
    // explicit length, because a plain literal would end at the zero byte.
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"New York", "New%20York"},
        {"a+b&c=d/e?f#g%", "a%2Bb%26c%3Dd%2Fe%3Ff%23g%25"},
        {"北京", "%E5%8C%97%E4%BA%AC"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(percent_encode(c.input), c.encoded) << c.input;
}

} // namespace
} // namespace capsulon
