#pragma once
// One reference to a WebKit, JSC or GTK object, released on the UI thread
// whichever thread lets go of it: dropped elsewhere, the release is handed to
// the main loop. These objects are made, used and released there only.
#include "platform/linux/ui_thread.h"

#include <glib-object.h>

#include <utility>

namespace capsulon::linux_host {

template <typename T> void unref_object(T* object) {
    g_object_unref(object);
}

template <typename T, void (*Release)(T*)> class UiOwned {
  public:
    UiOwned() = default;
    // Takes over one reference the caller holds.
    explicit UiOwned(T* adopted) : object_(adopted) {}
    UiOwned(UiOwned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    UiOwned& operator=(UiOwned&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    UiOwned(const UiOwned&) = delete;
    UiOwned& operator=(const UiOwned&) = delete;
    ~UiOwned() { reset(); }

    // UI thread only, like every use of the object.
    T* get() const { return object_; }

    void reset() {
        T* object = std::exchange(object_, nullptr);
        if (object == nullptr) {
            return;
        }
        if (on_ui_thread()) {
            Release(object);
        } else {
            post_to_ui([object] { Release(object); });
        }
    }

  private:
    T* object_ = nullptr;
};

template <typename T> using UiObject = UiOwned<T, unref_object<T>>;

} // namespace capsulon::linux_host
