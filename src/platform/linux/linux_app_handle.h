#pragma once
// The application and its windows as command bodies and workers see them,
// backed by the GTK host; safe to use from any thread.
#include "platform/app_handle.h"
#include "platform/linux/host.h"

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
    Host& host_;
};

} // namespace capsulon::linux_host
