#pragma once
// A private D-Bus bus for tests, and fake services that own a name on it.
#include <gio/gio.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace capsulon {

// A private dbus-daemon; fake services and the backend under test both
// connect to it by its address.
class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    std::string address() const;

  private:
    GTestDBus* bus_;
};

// Registers a fake service's objects on its connection and returns their
// registration ids; runs on the service's own thread.
using RegisterObjects = std::function<std::vector<guint>(GDBusConnection*)>;

// One connection to the bus at `address` that owns `name`, served by a main
// loop on a thread of its own. The constructor returns once the objects are
// registered and the name is owned; the destructor stops the loop and joins.
// Declare it as the last member of a fake, so that it starts after and stops
// before the state its handlers touch.
class ServedBusName {
  public:
    ServedBusName(const std::string& address, const std::string& name,
                  RegisterObjects register_objects);
    ~ServedBusName();
    ServedBusName(const ServedBusName&) = delete;
    ServedBusName& operator=(const ServedBusName&) = delete;

  private:
    void serve(const std::string& address, const std::string& name,
               const RegisterObjects& register_objects, std::promise<void>& ready);

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
};

} // namespace capsulon
