// The program with a test probe: reads one JSON request a line on standard input,
// {"id": N, "label": "main", "script": "..."}, runs the script in that window's
// page and answers {"id": N, "ok": bool, "result": ...} on standard output.
// CAPSULON_PROBE_STATUS_BASE, when set, is the base address of the weather
// features' services.
// CAPSULON_PROBE_LYRICS_BASE, when set, is the base address (e.g. a loopback
// server) that stands in for both lyric services.
#include "app/json.h"
#include "platform/linux/run_with.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using capsulon::Json;
using capsulon::linux_host::Host;

void answer(const Json& id, bool ok, const std::string& result) {
    Json reply = {{"id", id}, {"ok", ok}};
    reply["result"] = ok ? Json::parse(result, nullptr, false) : Json(result);
    std::printf("%s\n", capsulon::to_json_text(reply).c_str());
    std::fflush(stdout);
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto* host = static_cast<Host*>(data);
    if ((condition & (G_IO_HUP | G_IO_ERR)) != 0) {
        return G_SOURCE_REMOVE;
    }
    gchar* line = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_free(line);
        return G_SOURCE_CONTINUE;
    }
    const Json request = Json::parse(std::string(line, length), nullptr, false);
    g_free(line);
    if (!request.is_object() || !request.contains("script")) {
        return G_SOURCE_CONTINUE;
    }
    const Json id = request.value("id", Json());
    host->evaluate_script(request.value("label", std::string("main")),
                          request["script"].get<std::string>(),
                          [id](bool ok, std::string result) { answer(id, ok, result); });
    return G_SOURCE_CONTINUE;
}

capsulon::LyricEndpoints lyric_endpoints() {
    capsulon::LyricEndpoints endpoints;
    if (const char* base = std::getenv("CAPSULON_PROBE_LYRICS_BASE")) {
        endpoints.lrclib_base = base;
        endpoints.music_service_site = base;
    }
    return endpoints;
}

} // namespace

int main() {
    capsulon::linux_host::RunWiring wiring;
    wiring.after_setup = [](Host& host) {
        GIOChannel* input = g_io_channel_unix_new(0);
        g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input,
                       &host);
        std::printf("{\"ready\":true}\n");
        std::fflush(stdout);
    };
    // Weather, geocoding and IP location all on one loopback server, when a test names one.
    if (const char* base = std::getenv("CAPSULON_PROBE_STATUS_BASE")) {
        wiring.status_endpoints = {base, base, base};
    }
    wiring.lyric_endpoints = lyric_endpoints();
    return capsulon::linux_host::run_with(wiring);
}
