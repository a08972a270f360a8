// The lyric lookup thread against both services on a loopback server: the
// order of the services, and that only a lookup for the current track stores.
#include "fakes/loopback_http_server.h"
#include "lyrics/lyric_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace capsulon {
namespace {

using namespace std::chrono_literals;

const std::vector<std::pair<std::string, std::string>> json_type{
    {"Content-Type", "application/json"}};

CannedReply json_reply(int status, std::string body) {
    return make_reply(status, std::move(body), json_type);
}

const std::string lrclib_found = R"([{"syncedLyrics":"[00:01.00]from lrclib"}])";
const std::string songs_found = R"({"result":{"songs":[{"id":7}]}})";
const std::string lyric_found = R"({"lrc":{"lyric":"[00:02.00]from the music service"}})";

class LyricFetch : public ::testing::Test {
  protected:
    LoopbackHttpServer server;
    LyricEndpoints endpoints{server.url("/lrclib"), server.url("/ncm")};
    // The counter stands for the current track. A lookup started for 3 is current, one started for
    // 2 is already outdated, and a handler that adds 1 during a lookup plays the part of a track
    // change.
    Counter generation = make_counter(3);
    LyricFetchSlot slot = make_lyric_fetch_slot();

    // Calls the thread's function directly, so the lookup has finished when this returns and the
    // tests can read the slot without waiting.
    void run_lookup(std::uint64_t started_for = 3) {
        lyric_fetch_thread("Song", "A", started_for, generation, slot, endpoints);
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) {
            out.push_back(request.path);
        }
        return out;
    }
};

TEST_F(LyricFetch, LrclibLyricsEndTheLookup) {
    server.on("/lrclib/api/search", json_reply(200, lrclib_found));
    server.on("/ncm/api/search/get", json_reply(200, songs_found));
    run_lookup();
    // The tag [00:01.00] becomes 1000 milliseconds. The 3 is the number the lookup was started
    // for, and the final false says that lyrics were found.
    const LyricFetchResult expected{{{1000, "from lrclib"}}, 3, false};
    EXPECT_EQ(slot->get(), expected);
    EXPECT_EQ(paths(), std::vector<std::string>{"/lrclib/api/search"});
}

TEST_F(LyricFetch, MusicServiceIsAskedWhenLrclibHasNothing) {
    server.on("/ncm/api/search/get", json_reply(200, songs_found));
    server.on("/ncm/api/song/lyric", json_reply(200, lyric_found));
    run_lookup();
    const LyricFetchResult expected{{{2000, "from the music service"}}, 3, false};
    EXPECT_EQ(slot->get(), expected);
    // The routes for lrclib are not registered, so its two searches and one direct get bring no
    // lyrics. Then the music service is searched, and its song is used to ask for the lyrics.
    const std::vector<std::string> expected_paths = {
        "/lrclib/api/search",  "/lrclib/api/search",  "/lrclib/api/get",
        "/ncm/api/search/get", "/ncm/api/song/lyric",
    };
    EXPECT_EQ(paths(), expected_paths);
}

TEST_F(LyricFetch, NothingFoundIsStoredAsNotFound) {
    run_lookup();
    const LyricFetchResult expected{{}, 3, true};
    EXPECT_EQ(slot->get(), expected);
    // Three requests to lrclib and one search at the music service. No song comes back, so there
    // is no fifth request for lyrics. The empty result is still stored, which tells "not found"
    // from "not finished".
    EXPECT_EQ(server.request_count(), 4u);
}

TEST_F(LyricFetch, ReplacedTrackBeforeTheStartSendsNothing) {
    run_lookup(2);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(slot->get());
}

TEST_F(LyricFetch, TrackReplacedDuringLrclibStopsBeforeTheMusicService) {
    // This is the last of the three lrclib requests, so the change falls just before the switch to
    // the other service. The music service is set up to succeed, so an empty slot cannot be put
    // down to missing lyrics.
    server.on("/lrclib/api/get", [this](const RecordedRequest&) {
        generation->fetch_add(1);
        return json_reply(404, "");
    });
    server.on("/ncm/api/search/get", json_reply(200, songs_found));
    server.on("/ncm/api/song/lyric", json_reply(200, lyric_found));
    run_lookup();
    EXPECT_FALSE(slot->get());
    for (const auto& path : paths()) {
        EXPECT_TRUE(path.starts_with("/lrclib/")) << path;
    }
}

TEST_F(LyricFetch, LyricsFoundForAReplacedTrackAreDropped) {
    // The track changes while good lyrics are on their way, so the number has to be compared again
    // after the reply and before storing.
    server.on("/lrclib/api/search", [this](const RecordedRequest&) {
        generation->fetch_add(1);
        return json_reply(200, lrclib_found);
    });
    run_lookup();
    EXPECT_FALSE(slot->get());
}

TEST_F(LyricFetch, TrackReplacedDuringTheMusicServiceStoresNothing) {
    server.on("/ncm/api/search/get", json_reply(200, songs_found));
    server.on("/ncm/api/song/lyric", [this](const RecordedRequest&) {
        generation->fetch_add(1);
        return json_reply(200, lyric_found);
    });
    run_lookup();
    EXPECT_FALSE(slot->get());
    // All five requests went out, so the lookup ran to its end and the result was dropped at the
    // point of storing.
    EXPECT_EQ(server.request_count(), 5u);
}

TEST_F(LyricFetch, StoreReplacesAResultNotYetTaken) {
    slot->set(LyricFetchResult{{{0, "older track"}}, 2, false});
    server.on("/lrclib/api/search", json_reply(200, lrclib_found));
    run_lookup();
    const LyricFetchResult expected{{{1000, "from lrclib"}}, 3, false};
    EXPECT_EQ(slot->get(), expected);
}

// Linux lists each thread of the process under /proc/self/task, with its name in comm. Names there
// are limited to 15 characters, and "lyric-fetch" fits.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

TEST_F(LyricFetch, StartedLookupRunsOnItsOwnNamedThread) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The reply is held until the test releases it, which keeps the lookup thread alive while its
    // name is read and the slot is seen empty. The shared future is captured by value, so the
    // handler has its own copy to wait on.
    server.on("/lrclib/api/search", [released](const RecordedRequest&) {
        released.wait();
        return json_reply(200, lrclib_found);
    });
    ASSERT_TRUE(start_lyric_fetch("Song", "A", 3, generation, slot, endpoints));

    // The lookup is under way on a thread of its own while the caller goes on.
    ASSERT_TRUE(server.wait_for_requests(1, 30s));
    const auto names = thread_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "lyric-fetch"), names.end());
    EXPECT_FALSE(slot->get());
    release.set_value();

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The lookup thread is not joined here, so the test polls the slot. Reading does not empty it,
    // which is why the result can be read again below.
    while (!slot->get() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const LyricFetchResult expected{{{1000, "from lrclib"}}, 3, false};
    EXPECT_EQ(slot->get(), expected);
}

} // namespace
} // namespace capsulon
