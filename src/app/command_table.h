#pragma once
// The commands the pages may call: name, arguments in extraction order, the
// thread the body runs on, and the body.
#include "app/command_args.h"
#include "app/command_reply.h"
#include "media/media_command_services.h"
#include "status/status_endpoints.h"
#include "window/window_command_services.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

struct AutoStartPlace;
struct HotkeyService;
struct KeySender;
struct ProcessLauncher;
struct SystemLocator;
class SettingsStore;

enum class CommandThread {
    ui,      // returns at once: runs on the thread that delivered the call
    worker,  // waits on a process, the disk or another local service: the local pool
    network, // waits on a remote server: a pool of its own, so it never delays the others
};

using CommandBody = std::function<CommandOutcome(const CommandArgs&)>;

struct CommandEntry {
    std::string name;
    std::vector<ArgSpec> args;
    CommandThread thread = CommandThread::ui;
    // Commands that start programs or change what is started: refused from the
    // window "main", which renders remote content.
    bool settings_window_only = false;
    CommandBody body;
};

class CommandTable {
  public:
    // Throws std::logic_error on a repeated name or a missing body.
    void add(CommandEntry entry);
    // Exact, case-sensitive match; null when the name is not a command.
    const CommandEntry* find(std::string_view name) const;
    const std::vector<CommandEntry>& entries() const { return entries_; }

  private:
    std::vector<CommandEntry> entries_;
};

// Platform services the command bodies need; each subsystem adds the ones its
// bodies use. They must outlive the table.
struct CommandServices {
    KeySender* key_sender = nullptr;
    // Settings: the file, the open-link hot key (opening with the default
    // handler) and the autostart entry.
    SettingsStore* settings_store = nullptr;
    HotkeyService* hotkeys = nullptr;
    std::function<void(const std::string& address)> default_opener{};
    // Weather: the system position (null: only the IP lookup) and the services' addresses.
    SystemLocator* locator = nullptr;
    StatusEndpoints status_endpoints{};
    // Media: the players' sessions, the media keys and the master volume.
    MediaCommandServices media{};
    // Plug-in repair: where "~" and the default plug-in folder live.
    std::filesystem::path home_folder{};
    // Links: starting a link handler's program.
    ProcessLauncher* launcher = nullptr;
    // Capsule window: its animator, the native context menu, events, the clock.
    WindowCommandServices window{};
    const AutoStartPlace* auto_start = nullptr;
};

// The program's table: one registration call per subsystem.
CommandTable make_command_table(const CommandServices& services);

} // namespace capsulon
