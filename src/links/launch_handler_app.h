#pragma once
#include "platform/process_launcher.h"

#include <optional>
#include <string>

namespace capsulon {

// Starts a link handler's program with the address, without waiting for it.
// `app_path` is an absolute path to an executable regular file, which gets the
// address as its one argument (none when the address is empty), or to a
// ".desktop" file, started as the desktop entry format says. Nullopt on
// success, else the reason:
//   "应用路径必须是绝对路径", "路径规范化失败: {}", "应用不存在: {}",
//   "仅支持可执行文件或 .desktop 快捷方式", "解析快捷方式失败: {}",
//   "无法解析快捷方式", "快捷方式目标路径为空", "快捷方式目标必须是可执行文件",
//   "启动应用失败: {}".
std::optional<std::string> launch_handler_app(ProcessLauncher& launcher,
                                              const std::string& app_path,
                                              const std::string& address);

} // namespace capsulon
