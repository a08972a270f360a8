#pragma once
// Root passes every file-mode check through its capabilities, so a test of what
// happens on a file without the right modes would never see the failure. While
// alive, this drops the capabilities that override file modes from the calling
// thread's effective set; they stay permitted and are raised again at the end.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace capsulon {

class FileModesEnforced {
  public:
    FileModesEnforced() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~overriding;
        restore_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~FileModesEnforced() {
        if (restore_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    FileModesEnforced(const FileModesEnforced&) = delete;
    FileModesEnforced& operator=(const FileModesEnforced&) = delete;

  private:
    static constexpr std::uint32_t overriding =
        (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool restore_ = false;
};

} // namespace capsulon
