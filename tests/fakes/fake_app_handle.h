#pragma once
// An in-memory application for tests: a map of windows, a recording event
// sink, and a record of open_settings and exit calls. run_on_ui runs inline.
#include "fakes/fake_window.h"
#include "fakes/recording_event_sink.h"
#include "platform/app_handle.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capsulon {

class FakeAppHandle : public AppHandle {
  public:
    std::shared_ptr<WindowHandle> window(const std::string& label) override;
    void open_settings() override;
    EventSink& events() override { return sink_; }
    void exit(int code) override;
    void run_on_ui(std::function<void()> task) override;

    std::shared_ptr<FakeWindow> add_window(const std::string& label,
                                           LogicalRect bounds = {0, 0, 340, 84});
    void remove_window(const std::string& label);
    RecordingEventSink& sink() { return sink_; }
    int open_settings_count() const;
    std::vector<int> exit_codes() const;
    int ui_task_count() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
    RecordingEventSink sink_;
    int open_settings_count_ = 0;
    std::vector<int> exit_codes_;
    int ui_task_count_ = 0;
};

} // namespace capsulon
