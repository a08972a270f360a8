#pragma once
// A real FAT file system mounted through FUSE (fusefat), as a user's memory
// stick or shared folder may be: no permissions, no hard links, no rename that
// refuses to replace. Unmounted at the end of its scope.
#include "fakes/temp_folder.h"

#include <filesystem>
#include <optional>
#include <string>

namespace capsulon {

class FatFolder {
  public:
    FatFolder();
    ~FatFolder();
    FatFolder(const FatFolder&) = delete;
    FatFolder& operator=(const FatFolder&) = delete;

    // Why no FAT folder could be mounted here (no fusefat, no FUSE for this
    // user), or nothing when path() is one.
    const std::optional<std::string>& unavailable() const { return unavailable_; }
    const std::filesystem::path& path() const { return mount_point_; }

  private:
    TempFolder temp_;
    std::filesystem::path mount_point_;
    std::optional<std::string> unavailable_;
    bool mounted_ = false;
};

} // namespace capsulon
