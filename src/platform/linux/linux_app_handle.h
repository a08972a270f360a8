#pragma once
// The application and its windows as command bodies and workers see them,
// backed by the GTK host; safe to use from any thread.
#include "platform/app_handle.h"
#include "platform/linux/host.h"
#include "platform/linux/placement_mailbox.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace capsulon::linux_host {

class LinuxAppHandle final : public AppHandle {
  public:
    explicit LinuxAppHandle(Host& host) : host_(host) {}
    std::shared_ptr<WindowHandle> window(const std::string& label) override;
    void open_settings() override;
    EventSink& events() override { return host_.events(); }
    void exit(int code) override { host_.request_exit(code); }
    void run_on_ui(std::function<void()> task) override;

  private:
    // One per window, shared by every handle to it, so steps from any of them coalesce.
    std::shared_ptr<PlacementMailbox> placements_for(const std::string& label);

    Host& host_;
    std::mutex placements_mutex_;
    std::map<std::string, std::shared_ptr<PlacementMailbox>> placements_;
};

} // namespace capsulon::linux_host
