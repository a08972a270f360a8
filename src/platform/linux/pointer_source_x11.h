#pragma once
// The hover controller's pointer source on X11: the reads of pointer_reads_x11.h,
// with the frame of the page window of a given label.
#include "platform/linux/host.h"
#include "platform/linux/pointer_reads_x11.h"
#include "platform/pointer_source.h"

#include <optional>
#include <string>

namespace capsulon::linux_host {

class X11PointerSource final : public PointerSource {
  public:
    // UI thread. Without a window of that label the frame is never readable.
    X11PointerSource(Host& host, const std::string& label);
    std::optional<PhysicalPoint> pointer_position() override { return pointer_.position(); }
    std::optional<PhysicalRect> window_frame() override;

  private:
    XcbPointer pointer_;
    std::optional<ConfiguredFrame> frame_;
};

} // namespace capsulon::linux_host
