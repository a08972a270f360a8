// The weather commands against a loopback server standing in for the forecast,
// geocoding and IP-location services, through the real shared HTTP client.
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "fakes/fake_app_handle.h"
#include "fakes/loopback_http_server.h"
#include "fakes/page_command_call.h"
#include "platform/system_locator.h"
#include "settings/settings_data.h"
#include "status/weather_commands.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <utility>

namespace capsulon {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
const Headers json_type{{"Content-Type", "application/json"}};

// A system location service with a fixed answer.
class FixedLocator : public SystemLocator {
  public:
    explicit FixedLocator(std::optional<GeoPosition> position) : position_(position) {}
    std::optional<GeoPosition> locate() override {
        // The lock lets a command ask for the position on one thread while the test reads the
        // count on another.
        std::lock_guard lock(mutex_);
        ++calls_;
        return position_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<GeoPosition> position_;
    int calls_ = 0;
};

// Each call builds a new command table, while the server, the state and the app stay the same for
// the whole test. A place set once therefore holds for later calls, and recorded requests add up.
class WeatherServices : public ::testing::Test {
  protected:
    LoopbackHttpServer server;
    AppState state = make_app_state(SettingsData{}, 1920.0);
    FakeAppHandle app;
    // The locator for calls that name none. It has no position to give, so the commands go on to
    // the IP service.
    FixedLocator no_position{std::nullopt};

    CommandOutcome call(const std::string& name, Json args = Json::object(),
                        SystemLocator* locator = nullptr) {
        WeatherCommandServices services;
        // One server plays all three services, told apart by the first part of the path.
        services.endpoints = {server.url("/meteo"), server.url("/geo"), server.url("/ip")};
        services.locator = locator != nullptr ? locator : &no_position;
        CommandTable table;
        add_weather_commands(table, services);
        return call_page_command(table, state, app, name, std::move(args), "main");
    }

    // Serving again replaces the earlier reply, so one test can go through several answers in
    // turn.
    void serve_forecast(const std::string& body, int status = 200) {
        server.on("/meteo/v1/forecast", make_reply(status, body, json_type));
    }
    void serve_ip(const std::string& body, int status = 200) {
        server.on("/ip/json", make_reply(status, body, json_type));
    }
    void set_place(const std::string& city, double lat, double lon) {
        state.weather_city->set(city);
        state.weather_lat->set(lat);
        state.weather_lon->set(lon);
    }
    // Picks the recorded requests by path alone. The query is kept apart from it, so tests can
    // check it separately.
    std::vector<RecordedRequest> requests_to(const std::string& path) const {
        std::vector<RecordedRequest> found;
        for (auto& request : server.requests()) {
            if (request.path == path) {
                found.push_back(request);
            }
        }
        return found;
    }
};

const std::string forecast_query_tail = "&current=temperature_2m,weather_code&timezone=auto";

TEST_F(WeatherServices, HandSetPlaceAsksTheForecastForItsCoordinates) {
    // The whole number 116 must reach the query without a decimal part.
    set_place("北京", 39.9042, 116);
    serve_forecast(R"({"current":{"temperature_2m":23.5,"weather_code":2}})");

    testing::internal::CaptureStdout();
    const CommandOutcome outcome = call("get_weather");
    const std::string out = testing::internal::GetCapturedStdout();

    // The temperature is rounded to a whole number, a half going away from zero: 23.5 becomes 24.
    EXPECT_EQ(outcome, (CommandOutcome{true, R"({"desc":"少云","temp":24,"city":"北京"})"}));
    const auto requests = requests_to("/meteo/v1/forecast");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, "latitude=39.9042&longitude=116" + forecast_query_tail);
    EXPECT_NE(out.find("[Weather] 使用手动设置城市: 北京\n"), std::string::npos) << out;
    // A place set by hand settles the position, so the system is not asked for one.
    EXPECT_EQ(no_position.calls(), 0);
}

TEST_F(WeatherServices, AnIncompletePlaceFallsBackToTheIpPosition) {
    // Rounding away from zero shows below zero too: -0.5 becomes -1, not 0.
    serve_forecast(R"({"current":{"temperature_2m":-0.5,"weather_code":77}})");
    serve_ip(R"({"status":"success","lat":30.25,"lon":120.5,"city":"杭州"})");
    // No name, or both coordinates 0: not a usable place.
    for (const auto& [city, lat, lon] :
         std::vector<std::tuple<std::string, double, double>>{{"", 39.9, 116.4}, {"北京", 0, 0}}) {
        // The first pass has good coordinates but no name, the second a name but no coordinates.
        // Either gap discards the whole place, so the answer carries the city from the IP reply.
        set_place(city, lat, lon);
        EXPECT_EQ(call("get_weather"),
                  (CommandOutcome{true, R"({"desc":"大雪","temp":-1,"city":"杭州"})"}))
            << city;
    }
    const auto ip = requests_to("/ip/json");
    // Two calls make two lookups: the position found by the first is not kept for the second.
    ASSERT_EQ(ip.size(), 2u);
    EXPECT_EQ(ip[0].query, "fields=status,lat,lon,city&lang=zh-CN");
    const auto forecast = requests_to("/meteo/v1/forecast");
    ASSERT_EQ(forecast.size(), 2u);
    // The coordinates come from the IP reply, not from the rejected place.
    EXPECT_EQ(forecast[1].query, "latitude=30.25&longitude=120.5" + forecast_query_tail);
}

TEST_F(WeatherServices, ALatitudeOfZeroWithALongitudeIsAPlace) {
    // Only both coordinates being 0 means unset. A place on the equator has a latitude of 0 and
    // must still be used.
    set_place("Quito", 0, -78.5);
    serve_forecast(R"({"current":{"temperature_2m":15,"weather_code":1}})");
    EXPECT_EQ(call("get_weather"),
              (CommandOutcome{true, R"({"desc":"晴","temp":15,"city":"Quito"})"}));
    // No IP lookup shows that the place was accepted.
    EXPECT_EQ(requests_to("/ip/json").size(), 0u);
}

TEST_F(WeatherServices, ASystemPositionHasNoCity) {
    // A system position is coordinates without a name, so the reply has an empty city instead of
    // one looked up elsewhere.
    FixedLocator locator(GeoPosition{48.85, 2.35});
    serve_forecast(R"({"current":{"temperature_2m":9.4,"weather_code":61}})");
    EXPECT_EQ(call("get_weather", Json::object(), &locator),
              (CommandOutcome{true, R"({"desc":"小雨","temp":9,"city":""})"}));
    EXPECT_EQ(locator.calls(), 1);
    // The IP service is a fallback and is left alone once the system has answered.
    EXPECT_EQ(requests_to("/ip/json").size(), 0u);
    EXPECT_EQ(requests_to("/meteo/v1/forecast").at(0).query,
              "latitude=48.85&longitude=2.35" + forecast_query_tail);
}

TEST_F(WeatherServices, ForecastFailuresGiveTheirOwnTexts) {
    // With the place set by hand no position lookup comes first, so the failures below are the
    // forecast's own.
    set_place("北京", 39.9, 116.4);
    serve_forecast("busy", 503);
    EXPECT_EQ(call("get_weather"), reply_error("HTTP 503 Service Unavailable"));
    // The server's own phrase ("Reply") is not the code's standard one, and 599 has none.
    serve_forecast("odd", 599);
    EXPECT_EQ(call("get_weather"), reply_error("HTTP 599 <unknown status code>"));

    // The status is good but the JSON breaks off, which has to be told apart from a failed
    // request.
    serve_forecast("{\"current\":", 200);
    const CommandOutcome malformed = call("get_weather");
    EXPECT_FALSE(malformed.ok);
    // An error travels as a JSON string, so it is parsed before its text is checked. Searching
    // backwards from position 0 can match only at the start, which makes this a test of the
    // prefix; the rest is the parser's wording.
    EXPECT_EQ(Json::parse(malformed.json_text).get<std::string>().rfind("解析失败: ", 0), 0u)
        << malformed.json_text;

    // A reply over the 4 MiB cap is not read at all.
    serve_forecast("{\"pad\":\"" + std::string(4 * 1024 * 1024, 'x') + "\"}");
    // The body is valid JSON, 4194304 letters and 10 bytes around them, so its size is the one
    // thing that can make it fail. The error is that of a failed request, not of a failed parse.
    const CommandOutcome oversized = call("get_weather");
    EXPECT_EQ(Json::parse(oversized.json_text).get<std::string>().rfind("天气请求失败: ", 0), 0u)
        << oversized.json_text.substr(0, 200);

    // Any 2xx status counts as success, and a forecast without current values is no error: the
    // temperature becomes 0 and the weather clear.
    serve_forecast("{}", 299);
    EXPECT_EQ(call("get_weather"),
              (CommandOutcome{true, R"({"desc":"晴","temp":0,"city":"北京"})"}));
}

TEST_F(WeatherServices, AForecastServiceThatIsNotThereIsATransportFailure) {
    set_place("北京", 39.9, 116.4);
    WeatherCommandServices services;
    // A port nobody listens on: take one from a server that is gone again.
    std::string closed_base;
    {
        // The port is free again when this scope ends, so the request below is refused instead of
        // answered with a status.
        LoopbackHttpServer gone;
        closed_base = gone.base_url();
    }
    // The other two addresses can stay unset because the hand-set place makes both lookups
    // needless.
    services.endpoints.forecast_base = closed_base;
    CommandTable table;
    add_weather_commands(table, services);
    CommandContext context{&state, &app, nullptr};
    std::optional<CommandOutcome> outcome;
    invoke_handler(table, context, PageCall{"get_weather", Json::object(), false, "main", {}},
                   [&](CommandOutcome result) { outcome = result; });
    // The outcome is filled in by the callback, so this also checks that the handler has answered
    // by the time the call returns.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    const std::string text = Json::parse(outcome->json_text).get<std::string>();
    EXPECT_EQ(text.rfind("天气请求失败: ", 0), 0u) << text;
    // Something has to follow the prefix, or the user would not learn why the request failed.
    EXPECT_GT(text.size(), std::string("天气请求失败: ").size());
}

TEST_F(WeatherServices, NoPositionFromAnySourceIsNoWeather) {
    // The service reports its own failure with HTTP 200, so the status field in the body has to be
    // read as well.
    serve_ip(R"({"status":"fail","message":"private range"})");
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("get_weather"), reply_error("无法获取位置信息"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Location] 定位失败\n"), std::string::npos) << out;
    // Without coordinates there is nothing to ask the forecast for, so the command stops before
    // that request.
    EXPECT_EQ(requests_to("/meteo/v1/forecast").size(), 0u);
}

TEST_F(WeatherServices, GetLocationPrefersTheSystemPosition) {
    FixedLocator locator(GeoPosition{39.90421, 116.4074});
    // This is a usable answer with other coordinates, so a command that preferred it would give a
    // visibly different result.
    serve_ip(R"({"status":"success","lat":1,"lon":2,"city":"x"})");
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        call("get_location", Json::object(), &locator),
        (CommandOutcome{
            true, R"({"latitude":39.90421,"longitude":116.4074,"source":"system","city":null})"}));
    const std::string out = testing::internal::GetCapturedStdout();
    // The log line is cut to four decimals, 39.90421 to 39.9042, while the reply keeps the full
    // value.
    EXPECT_EQ(out, "[Location] 系统定位成功: 39.9042, 116.4074\n");
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(WeatherServices, GetLocationByIpAddress) {
    struct Case {
        std::string body;
        int status;
        std::string reply;
        std::string line;
    };
    // The first two bodies succeed: whole numbers come back as 40.0, and a missing city is null in
    // the reply but 未知 in the log. The other four fail in different ways: a latitude given as
    // text, a reported failure, a good body under status 500, and a body that is not JSON.
    const std::vector<Case> cases{
        {R"({"status":"success","lat":40,"lon":116,"city":"北京"})", 200,
         R"({"latitude":40.0,"longitude":116.0,"source":"ip","city":"北京"})",
         "[Location] IP定位成功: 40.0000, 116.0000 (北京)\n"},
        {R"({"status":"success","lat":1.5,"lon":-2.25})", 200,
         R"({"latitude":1.5,"longitude":-2.25,"source":"ip","city":null})",
         "[Location] IP定位成功: 1.5000, -2.2500 (未知)\n"},
        {R"({"status":"success","lat":"39.9","lon":116,"city":"北京"})", 200, "null",
         "[Location] 定位失败\n"},
        {R"({"status":"fail"})", 200, "null", "[Location] 定位失败\n"},
        {R"({"status":"success","lat":1,"lon":2})", 500, "null", "[Location] 定位失败\n"},
        {"<html>", 200, "null", "[Location] 定位失败\n"},
    };
    for (const auto& c : cases) {
        serve_ip(c.body, c.status);
        testing::internal::CaptureStdout();
        // Finding no location is not an error for this command: the outcome is still good and its
        // value is null. The weather command turns the same situation into an error.
        EXPECT_EQ(call("get_location"), (CommandOutcome{true, c.reply})) << c.body;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.body;
    }
}

TEST_F(WeatherServices, CitySearchSendsTheTrimmedQueryEncoded) {
    // The second result has no longitude and must be dropped, since a place without both
    // coordinates is of no use. The third lacks a country and has a null region, and both must
    // come back as empty text.
    server.on("/geo/v1/search", make_reply(200,
                                           R"({"results":[
                  {"name":"北京","country":"中国","admin1":"北京市","latitude":39.9,"longitude":116.4},
                  {"name":"缺经度","latitude":1},
                  {"name":"Beijing Shi","admin1":null,"latitude":40,"longitude":116.5}]})",
                                           json_type));
    // Trimming has to know the ideographic space U+3000, which Chinese input methods type, and not
    // just the ASCII blanks.
    EXPECT_EQ(
        call("search_city", {{"query", "\u3000 北京 \n"}}),
        (CommandOutcome{
            true,
            R"([{"name":"北京","country":"中国","admin1":"北京市","latitude":39.9,"longitude":116.4},)"
            R"({"name":"Beijing Shi","country":"","admin1":"","latitude":40.0,"longitude":116.5}])"}));
    // The outer blanks go, but the one inside the name is part of the query.
    EXPECT_EQ(call("search_city", {{"query", " New York "}}).ok, true);

    const auto requests = requests_to("/geo/v1/search");
    ASSERT_EQ(requests.size(), 2u);
    // The name is sent as its UTF-8 bytes, three for each of the two characters.
    EXPECT_EQ(requests[0].query, "name=%E5%8C%97%E4%BA%AC&count=8&language=zh&format=json");
    // A blank is encoded as %20, not as a plus sign.
    EXPECT_EQ(requests[1].query, "name=New%20York&count=8&language=zh&format=json");
}

TEST_F(WeatherServices, CitySearchWithoutResultsOrQuery) {
    // A search that finds nothing has no results field at all, which must read as an empty list
    // and not as a malformed reply.
    server.on("/geo/v1/search", make_reply(200, R"({"generationtime_ms":0.5})", json_type));
    EXPECT_EQ(call("search_city", {{"query", "Xyzzy"}}), (CommandOutcome{true, "[]"}));
    EXPECT_EQ(call("search_city", {{"query", " \t\u3000"}}), (CommandOutcome{true, "[]"}));
    EXPECT_EQ(call("search_city", {{"query", ""}}), (CommandOutcome{true, "[]"}));
    // Only the first search reached the server. The blank and the empty query were answered
    // without a request.
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(WeatherServices, CitySearchFailures) {
    // Status errors use the standard phrase for the code, as the forecast does.
    server.on("/geo/v1/search", make_reply(404, "no"));
    EXPECT_EQ(call("search_city", {{"query", "x"}}), reply_error("HTTP 404 Not Found"));
    server.on("/geo/v1/search", make_reply(599, "odd"));
    EXPECT_EQ(call("search_city", {{"query", "x"}}), reply_error("HTTP 599 <unknown status code>"));
    // The body is not JSON although the status is good, so this is a parse failure.
    server.on("/geo/v1/search", make_reply(200, "results: none"));
    const CommandOutcome malformed = call("search_city", {{"query", "x"}});
    EXPECT_EQ(Json::parse(malformed.json_text).get<std::string>().rfind("解析失败: ", 0), 0u)
        << malformed.json_text;
    auto cut = make_reply(200, R"({"results":[]})", json_type);
    // The reply breaks off after its start. That must count as a failed request, so the prefix
    // differs from the one for a malformed body above.
    cut.cut_after = 3;
    server.on("/geo/v1/search", cut);
    const CommandOutcome broken = call("search_city", {{"query", "x"}});
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(Json::parse(broken.json_text).get<std::string>().rfind("请求失败: ", 0), 0u)
        << broken.json_text;
}

TEST_F(WeatherServices, NetworkBodiesRunOnTheNetworkPoolAndTheSaveOnTheLocalOne) {
    CommandTable table;
    // The default services are enough because the handlers are only looked up here, not run.
    add_weather_commands(table, WeatherCommandServices{});
    // The three commands that wait for a server must not hold up the threads for local work, where
    // saving the city runs.
    const std::pair<const char*, CommandThread> expected[] = {
        {"get_weather", CommandThread::network},
        {"get_location", CommandThread::network},
        {"search_city", CommandThread::network},
        {"save_weather_city", CommandThread::worker},
    };
    for (const auto& [name, thread] : expected) {
        const CommandEntry* entry = table.find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->thread, thread) << name;
        // These commands must stay open to windows other than the settings window; the tests above
        // call them from "main".
        EXPECT_FALSE(entry->settings_window_only) << name;
    }
}

} // namespace
} // namespace capsulon
