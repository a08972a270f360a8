#pragma once
// The one-time setup after the capsule window exists: placement, click-through,
// settings and shared state, tray, hot key and the worker threads.
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "media/media_worker.h"
#include "platform/linux/bluez_devices.h"
#include "platform/linux/capability_usage_linux.h"
#include "platform/linux/capsule_backends.h"
#include "platform/linux/clipboard_reader_gtk.h"
#include "platform/linux/host.h"
#include "platform/linux/hotkeys_x11.h"
#include "platform/linux/linux_app_handle.h"
#include "platform/linux/mpris_sessions.h"
#include "platform/linux/network_state_gio.h"
#include "platform/linux/pointer_source_x11.h"
#include "platform/linux/pulse_volume.h"
#include "platform/linux/tray_indicator.h"
#include "platform/linux/x11_player_windows.h"
#include "settings/settings_file.h"
#include "window/animation_runner.h"
#include "window/notice.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace capsulon::linux_host {

// Everything setup creates; it lives until the process ends.
struct Runtime {
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<AppState> state;
    Flag media_present = make_flag();
    std::unique_ptr<X11Hotkeys> hotkeys;
    std::unique_ptr<IndicatorTray> tray;
    std::unique_ptr<X11PointerSource> pointer;
    std::unique_ptr<GtkInputShape> input_shape;
    std::unique_ptr<GtkWindowShape> window_shape;
    std::unique_ptr<ThreadAnimator> capsule_animator;
    // One queue for every notice, so notices of different watchers take turns.
    NoticeQueue notices;
    std::unique_ptr<GioNetworkState> network;
    std::unique_ptr<BluezDevices> bluetooth;
    std::unique_ptr<LinuxCapabilityUsage> capability_usage;
    std::unique_ptr<GtkClipboardReader> clipboard;
    std::shared_ptr<MprisSessions> media_sessions = std::make_shared<MprisSessions>();
    std::shared_ptr<X11PlayerWindows> player_windows; // made once GTK is up
    PulseMasterVolume master_volume;
    Counter lyric_generation = make_counter();
    LyricFetchSlot lyric_fetch_slot = make_lyric_fetch_slot();
    std::vector<std::jthread> workers;
};

// Returns the error that makes start-up fail, or nothing.
std::optional<std::string> setup_app(Host& host, LinuxAppHandle& app, Runtime& runtime,
                                     CommandContext& commands,
                                     const LyricEndpoints& lyric_endpoints);

} // namespace capsulon::linux_host
