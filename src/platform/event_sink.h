#pragma once
#include <string>

namespace capsulon {

// Where events leave the core: the host delivers them to every page that
// listens to the name at that moment. May be called from any thread.
struct EventSink {
    virtual ~EventSink() = default;
    virtual void deliver(const std::string& name, const std::string& payload_json) = 0;
};

} // namespace capsulon
