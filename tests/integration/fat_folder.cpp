/*
 * Makes a small FAT image in a temporary folder and mounts it through FUSE; if either tool fails,
 * the reason is kept in unavailable_, which callers must check before they rely on the path.
 */
#include "fat_folder.h"

#include "platform/linux/process_runner_glib.h"

#include <sys/vfs.h>

namespace capsulon {
namespace {

constexpr long fuse_magic = 0x65735546;

bool is_fuse_mount(const std::filesystem::path& path) {
    struct statfs info {};
    return ::statfs(path.c_str(), &info) == 0 && info.f_type == fuse_magic;
}

} // namespace

FatFolder::FatFolder() : mount_point_(temp_.path() / "stick") {
    std::filesystem::create_directories(mount_point_);
    const std::string image = (temp_.path() / "stick.img").string();
    GlibProcessRunner runner;
    const ProgramRun made = runner.run({"mkfs.vfat", "-C", image, "4096"});
    if (made.start_error || made.exit_code != 0) {
        unavailable_ = "mkfs.vfat cannot make a FAT image: " + made.start_error.value_or("failed");
        return;
    }
    // Returns once the file system is mounted and its server runs on its own.
    const ProgramRun mounted = runner.run({"fusefat", "-o", "rw+", image, mount_point_.string()});
    // A zero exit is not enough: if nothing were mounted, tests would run on the plain directory
    // underneath and prove nothing about FAT.
    if (mounted.start_error || mounted.exit_code != 0 || !is_fuse_mount(mount_point_)) {
        unavailable_ = "fusefat cannot mount here: " + mounted.start_error.value_or("failed");
        return;
    }
    mounted_ = true;
}

FatFolder::~FatFolder() {
    // Members are destroyed after this body, so the mount is detached before temp_ goes. With -z
    // even a busy mount is detached.
    if (mounted_) {
        GlibProcessRunner runner;
        static_cast<void>(runner.run({"fusermount", "-u", "-z", mount_point_.string()}));
    }
}

} // namespace capsulon
