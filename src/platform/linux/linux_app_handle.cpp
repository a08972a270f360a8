/*
 * Lets any thread ask about and change GTK windows by label. A handle keeps the label and not the
 * widget, and looks the window up on the UI thread at each use, so a closed window gives an empty
 * answer or a skipped change. Queries wait for the UI thread, while changes are posted and return
 * at once. Position and size pass through a mailbox shared by the handles to one label, where
 * waiting steps collapse into the latest.
 */
#include "platform/linux/linux_app_handle.h"

#include "platform/linux/ui_thread.h"
#include "platform/linux/window_placement.h"

#include <gtk/gtk.h>

namespace capsulon::linux_host {
namespace {

// GTK works in logical pixels already; the scale factor maps them to device pixels.
class GtkWindowHandle final : public WindowHandle {
  public:
    GtkWindowHandle(Host& host, std::string label, std::shared_ptr<PlacementMailbox> placements)
        : host_(host), label_(std::move(label)), placements_(std::move(placements)) {}

    std::string label() const override { return label_; }

    std::optional<double> scale_factor() const override {
        // Two layers of "no answer" meet here: the inner optional is empty when the window is
        // gone, the outer one when the UI call gave no result. value_or flattens both into
        // nullopt.
        return call_on_ui<std::optional<double>>([this]() -> std::optional<double> {
                   PageWindow* window = host_.find_window(label_);
                   if (window == nullptr) {
                       return std::nullopt;
                   }
                   return static_cast<double>(gtk_widget_get_scale_factor(window->window));
               })
            .value_or(std::nullopt);
    }

    // Where the window was last placed and the size it was last asked for: for
    // the capsule, which only the program moves and sizes, that is where it is
    // heading even before the window manager has carried the request out.
    std::optional<LogicalRect> bounds() const override {
        return call_on_ui<std::optional<LogicalRect>>([this]() -> std::optional<LogicalRect> {
                   PageWindow* window = host_.find_window(label_);
                   if (window == nullptr) {
                       return std::nullopt;
                   }
                   GtkWindow* gtk_window = GTK_WINDOW(window->window);
                   gint x = 0;
                   gint y = 0;
                   gint width = 0;
                   gint height = 0;
                   gtk_window_get_position(gtk_window, &x, &y);
                   gtk_window_get_size(gtk_window, &width, &height);
                   const std::optional<WindowOrigin> placed = placed_origin(gtk_window);
                   const std::optional<WindowExtent> sized = placed_extent(gtk_window);
                   // Origin and extent fall back to GTK's figures separately. A window placed at
                   // (100, 40) with no size asked for, and 300 by 60 according to GTK, gives {100,
                   // 40, 300, 60}.
                   return LogicalRect{placed ? placed->x : static_cast<double>(x),
                                      placed ? placed->y : static_cast<double>(y),
                                      sized ? sized->width : static_cast<double>(width),
                                      sized ? sized->height : static_cast<double>(height)};
               })
            .value_or(std::nullopt);
    }

    void set_position(double x, double y) override { place({WindowOrigin{x, y}, {}}); }

    void set_size(double width, double height) override {
        place({{}, WindowExtent{width, height}});
    }

    void set_bounds(const LogicalRect& rect) override {
        place({WindowOrigin{rect.x, rect.y}, WindowExtent{rect.width, rect.height}});
    }

    void show() override {
        with_window([](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); });
    }
    void focus() override {
        with_window([](GtkWindow* window) { gtk_window_present(window); });
    }

  private:
    // Origin and extent of one step reach the window together, and only the
    // latest step waiting for the loop is carried out.
    void place(const PlacementRequest& request) {
        // On false no task is posted: the one already waiting for the loop picks this request up.
        if (!placements_->put(request)) {
            return;
        }
        // Label and mailbox are captured by copy, so the task may outlive this handle. The host is
        // captured by reference and must outlive the queued tasks.
        post_to_ui([&host = host_, label = label_, placements = placements_] {
            // Taken before the lookup, so the mailbox is emptied even when the window has closed
            // meanwhile.
            const PlacementRequest latest = placements->take();
            if (PageWindow* window = host.find_window(label)) {
                place_window(GTK_WINDOW(window->window), latest.origin, latest.extent);
            }
        });
    }

    // Unlike place, nothing is merged here: each call posts its own task, and the window is looked
    // up when that task runs.
    template <typename F> void with_window(F change) {
        post_to_ui([&host = host_, label = label_, change] {
            if (PageWindow* window = host.find_window(label)) {
                change(GTK_WINDOW(window->window));
            }
        });
    }

    Host& host_;
    std::string label_;
    std::shared_ptr<PlacementMailbox> placements_;
};

} // namespace

// Null when the window does not exist or the UI call gives no result. The check holds only for
// that moment, so the handle must still cope with a window that closes later.
std::shared_ptr<WindowHandle> LinuxAppHandle::window(const std::string& label) {
    const bool exists = call_on_ui<bool>([this, label] {
                            return host_.find_window(label) != nullptr;
                        }).value_or(false);
    if (!exists) {
        return nullptr;
    }
    return std::make_shared<GtkWindowHandle>(host_, label, placements_for(label));
}

// Entries stay in the map after their window closes, so a window built again under the same label
// gets the same mailbox. The mutex is needed because handles are requested from several threads.
std::shared_ptr<PlacementMailbox> LinuxAppHandle::placements_for(const std::string& label) {
    std::lock_guard lock(placements_mutex_);
    std::shared_ptr<PlacementMailbox>& mailbox = placements_[label];
    if (!mailbox) {
        mailbox = std::make_shared<PlacementMailbox>();
    }
    return mailbox;
}

void LinuxAppHandle::open_settings() {
    post_to_ui([&host = host_] { host.open_settings(); });
}

// On the UI thread the task has finished when this returns; from other threads it is only queued.
void LinuxAppHandle::run_on_ui(std::function<void()> task) {
    if (on_ui_thread()) {
        task();
        return;
    }
    post_to_ui(std::move(task));
}

} // namespace capsulon::linux_host
