#pragma once
#include <chrono>

namespace capsulon {

// Limits of the AI requests; each request builds its own client with them.
struct AiTimeouts {
    std::chrono::milliseconds connect{15000};
    // Model detection: the whole probe, from sending to the end of the body.
    std::chrono::milliseconds probe{60000};
    // Chat streaming: the longest silence, from sending until the response
    // begins and between received bytes, so a long answer may stream for as
    // long as it keeps talking.
    std::chrono::milliseconds stream_stall{30000};
    // Chat streaming, a status outside 2xx: the whole body, from the end of
    // the headers; it is a message for a person, not a stream that may run on.
    std::chrono::milliseconds error_body{30000};
};

} // namespace capsulon
