/*
 * These checks feed literal numbers and JSON bodies to free functions and compare the whole
 * result, so they need no network, clock or fixture. They start with the pieces a forecast is made
 * of, the code's description and the rounded temperature, then cover the records written as JSON
 * text. After that come the readers of forecast, city search and IP location replies, where
 * malformed input must give a default, a shorter list or no value instead of an exception. Number
 * formatting comes last.
 */
#include "status/location.h"
#include "status/number_text.h"
#include "status/weather.h"
#include "status/weather_codes.h"
#include "status/weather_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace capsulon {
namespace {

// Gaps inside the table count as unknown and are not matched to a neighbour: 51 and 53 are
// drizzle, but 52 between them is unknown. The minimum 64-bit value guards against a lookup that
// indexes or negates the code.
TEST(WeatherCodes, EveryCodeOfTheTableAndItsNeighbours) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "晴"},
        {1, "晴"},
        {2, "少云"},
        {3, "多云"},
        {4, "未知"},
        {44, "未知"},
        {45, "雾"},
        {48, "雾凇"},
        {50, "未知"},
        {51, "毛毛雨"},
        {52, "未知"},
        {53, "毛毛雨"},
        {55, "毛毛雨"},
        {56, "冻雨"},
        {57, "冻雨"},
        {61, "小雨"},
        {62, "未知"},
        {63, "中雨"},
        {65, "大雨"},
        {66, "冰雨"},
        {67, "冰雨"},
        {71, "小雪"},
        {73, "中雪"},
        {75, "大雪"},
        {77, "大雪"},
        {80, "阵雨"},
        {81, "阵雨"},
        {82, "强阵雨"},
        {85, "阵雪"},
        {86, "阵雪"},
        {95, "雷暴"},
        {96, "雷暴雨"},
        {97, "未知"},
        {99, "雷暴雨"},
        {100, "未知"},
        {-1, "未知"},
        {std::numeric_limits<std::int64_t>::min(), "未知"},
    };
    for (const auto& [code, description] : cases) {
        EXPECT_EQ(weather_description(code), description) << code;
    }
}

// 22.5 must give 23, which tells this rounding from half-to-even, and -2.5 must give -3.
// Infinities and 1e300 have no 64-bit counterpart, and converting them directly is undefined in
// C++, so they have to end at the limits, and NaN at 0.
TEST(WeatherCodes, TemperaturesRoundHalvesAwayFromZeroAndSaturate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::int64_t>> cases{
        {23.5, 24},
        {22.5, 23},
        {22.49, 22},
        {-0.5, -1},
        {-0.49, 0},
        {-2.5, -3},
        {0.0, 0},
        {nan, 0},
        {inf, std::numeric_limits<std::int64_t>::max()},
        {-inf, std::numeric_limits<std::int64_t>::min()},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [celsius, whole] : cases) {
        EXPECT_EQ(round_temperature(celsius), whole) << celsius;
    }
}

// The comparison is on text because a comparison of parsed objects could miss a change in key
// order.
TEST(WeatherRecords, KeysComeOutInFieldOrder) {
    EXPECT_EQ(to_json_text(write_weather_info({"少云", 24, "北京"})),
              R"({"desc":"少云","temp":24,"city":"北京"})");
    EXPECT_EQ(
        to_json_text(write_city_result({"Tokyo", "日本", "東京都", 35.5, 139.75})),
        R"({"name":"Tokyo","country":"日本","admin1":"東京都","latitude":35.5,"longitude":139.75})");
    EXPECT_EQ(to_json_text(write_location_info({39.9, 116.4, "ip", "北京"})),
              R"({"latitude":39.9,"longitude":116.4,"source":"ip","city":"北京"})");
    // An unknown city is written as null, so the key stays present, and a whole coordinate keeps
    // its fraction as 1.0.
    EXPECT_EQ(to_json_text(write_location_info({1.0, -2.5, "system", std::nullopt})),
              R"({"latitude":1.0,"longitude":-2.5,"source":"system","city":null})");
    EXPECT_EQ(to_json_text(write_city_results({})), "[]");
}

// Code 0 is itself a valid description, so an unreadable code shows as 晴, not as unknown. The code
// must be an integer: 3.0 counts as zero, while the temperature accepts both 10 and 23.5.
// 18446744073709551615 does not fit a signed 64-bit integer and becomes zero; 9223372036854775807
// fits, stays as it is and is unknown.
TEST(WeatherForecast, MembersThatAreMissingOrOfAnotherTypeCountAsZero) {
    struct Case {
        const char* body;
        std::string desc;
        std::int64_t temp;
    };
    const std::vector<Case> cases{
        {R"({"current":{"weather_code":2,"temperature_2m":23.5}})", "少云", 24},
        {R"({"current":{"weather_code":77,"temperature_2m":-0.5}})", "大雪", -1},
        {R"({"current":{"weather_code":-1,"temperature_2m":10}})", "未知", 10},
        {R"({"current":{"weather_code":3.0,"temperature_2m":10}})", "晴", 10},
        {R"({"current":{"weather_code":"3","temperature_2m":"10"}})", "晴", 0},
        {R"({"current":{"weather_code":18446744073709551615}})", "晴", 0},
        {R"({"current":{"weather_code":9223372036854775807}})", "未知", 0},
        {R"({"current":null})", "晴", 0},
        {R"({"hourly":{}})", "晴", 0},
        {R"([1,2])", "晴", 0},
    };
    // The city comes from the caller's argument, so it survives even a body that is an array.
    for (const auto& c : cases) {
        EXPECT_EQ(read_forecast(Json::parse(c.body), "城"), (WeatherInfo{c.desc, c.temp, "城"}))
            << c.body;
    }
}

// A place needs a text name and two numeric coordinates, or it is dropped. Country and region are
// optional: null or a number there becomes an empty string and the place stays.
TEST(CitySearchResults, MalformedPlacesAreLeftOutAndTheRestKeepTheirOrder) {
    const Json body = Json::parse(R"({"results":[
        {"name":"北京","country":"中国","admin1":"北京市","latitude":39.9,"longitude":116.4},
        {"name":"无纬度","longitude":1},
        {"name":7,"latitude":1,"longitude":2},
        {"name":"坐标是文本","latitude":"1","longitude":2},
        "not an object",
        {"name":"Nowhere","admin1":null,"country":5,"latitude":0,"longitude":-1.5}
    ]})");
    EXPECT_EQ(read_city_results(body),
              (std::vector<CityResult>{{"北京", "中国", "北京市", 39.9, 116.4},
                                       {"Nowhere", "", "", 0.0, -1.5}}));
    EXPECT_TRUE(read_city_results(Json::parse(R"({"generationtime_ms":0.1})")).empty());
    EXPECT_TRUE(read_city_results(Json::parse(R"({"results":{"name":"x"}})")).empty());
}

// A missing status is refused just like a failed one, and coordinates given as text are not
// converted. A city of the wrong type costs the city alone, not the position.
TEST(IpLocationReply, OnlyASuccessWithNumericCoordinatesIsAPosition) {
    EXPECT_EQ(read_ip_location(R"({"status":"success","lat":40,"lon":116,"city":"北京"})"),
              (LocationInfo{40.0, 116.0, "ip", "北京"}));
    EXPECT_EQ(read_ip_location(R"({"status":"success","lat":1.5,"lon":2.5,"city":3})"),
              (LocationInfo{1.5, 2.5, "ip", std::nullopt}));
    for (const char* body :
         {R"({"status":"fail","lat":1,"lon":2})", R"({"status":"success","lat":"39.9","lon":116})",
          R"({"status":"success","lat":39.9})", R"({"lat":1,"lon":2})", R"([])", "not json"}) {
        EXPECT_EQ(read_ip_location(body), std::nullopt) << body;
    }
}

// The shortest form drops a needless fraction, so 116.0 gives 116, and writes out all the zeros of
// 1e-7 and 1e21. The fixed form pads 40.0 to 40.0000 and rounds -0.123456 to -0.1235.
TEST(NumberText, AddressesGetTheShortestDecimalWithoutExponent) {
    EXPECT_EQ(shortest_decimal(39.9042), "39.9042");
    EXPECT_EQ(shortest_decimal(116.0), "116");
    EXPECT_EQ(shortest_decimal(-0.5), "-0.5");
    EXPECT_EQ(shortest_decimal(1e-7), "0.0000001");
    EXPECT_EQ(shortest_decimal(1e21), "1000000000000000000000");
    EXPECT_EQ(fixed_decimal(39.9042, 4), "39.9042");
    EXPECT_EQ(fixed_decimal(40.0, 4), "40.0000");
    EXPECT_EQ(fixed_decimal(-0.123456, 4), "-0.1235");
}

} // namespace
} // namespace capsulon
