/*
 * Works out the BetterNCM folder and repairs two copies of the market plug-in there: first the
 * unpacked script, then the packed archive. A missing copy is skipped and reported as not patched,
 * while a read or write failure ends the run with its text. The steps are independent, so a
 * rejection from the archive step does not undo a script already rewritten. The archive is rebuilt
 * beside the old one, backed up and only then swapped in. The command at the end wraps this and
 * turns the outcome into a reply.
 */
#include "media/plugin_repair.h"

#include "app/private_files.h"
#include "app/utf8.h"
#include "links/unicode_space.h"
#include "media/market_source.h"
#include "app/outside_file.h"
#include "media/plugin_archive.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace capsulon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view default_root_below_home = ".wine/drive_c/betterncm";

// Strips each end on its own, so unpaired or repeated quotes go too. The result is a view into the
// argument and must not outlive it.
std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '"') {
        text.remove_suffix(1);
    }
    return text;
}

// The framework's script is a few hundred KiB; anything near this is not it.
constexpr std::size_t max_runtime_script_bytes = 64u * 1024u * 1024u;

// Read whole; nullopt with `error` set when the file cannot be read or is not
// UTF-8. A link is refused, since the file may be rewritten next.
std::optional<std::string> read_utf8_file(const fs::path& path, std::string& error) {
    auto file = read_outside_file(path, max_runtime_script_bytes, LinkUse::refuse);
    if (auto* failed = std::get_if<OutsideFileError>(&file)) {
        error = std::move(failed->text);
        return std::nullopt;
    }
    auto& read = std::get<OutsideFile>(file);
    // The text is written back whole after the change, so a file in another encoding is rejected
    // rather than altered.
    if (!is_valid_utf8(read.content)) {
        error = "stream did not contain valid UTF-8";
        return std::nullopt;
    }
    // The move is needed because read is a reference into the variant; a plain return would copy
    // the content.
    return std::move(read.content);
}

// Step for the unpacked copy: true when it was rewritten, or the rejection text.
std::variant<bool, std::string> patch_runtime_script(const fs::path& script) {
    std::error_code error;
    // The overload with an error code does not throw for file system errors; it answers false, so
    // a path that cannot be checked is treated as absent.
    if (!fs::exists(script, error)) {
        return false;
    }
    std::string read_error;
    const auto text = read_utf8_file(script, read_error);
    if (!text) {
        return "读取运行时 PluginMarket 失败 " + script.string() + ": " + read_error;
    }
    const SwappedSource swapped = swap_market_source_url(*text);
    // Without a change the file is not opened for writing at all.
    if (!swapped.changed) {
        return false;
    }
    if (const auto write_error = overwrite_regular_file(script, swapped.text)) {
        return "写入运行时 PluginMarket 失败 " + script.string() + ": " + *write_error;
    }
    return true;
}

// The backup keeps the archive as it was before the first repair: an existing
// one (or anything else at its path) is left alone.
std::optional<std::string> keep_first_backup(const fs::path& backup, const OutsideFile& original) {
    std::string error;
    UniqueFd created = create_exclusive_file(backup, original.mode, error);
    if (created.fd < 0) {
        // Relies on errno still holding the reason from the failed creation. An existing backup
        // counts as success, so a second repair does not overwrite the first original with a
        // patched archive.
        return errno == EEXIST ? std::nullopt : std::optional<std::string>(error);
    }
    if (auto failed = write_all(created.fd, original.content)) {
        return failed;
    }
    if (created.release_and_close() != 0) {
        return error_text(errno);
    }
    return std::nullopt;
}

// Step for the packed plug-in: true when it was replaced, or the rejection text.
std::variant<bool, std::string> patch_plugin_archive(const fs::path& plugins) {
    const fs::path archive = plugins / "PluginMarket.plugin";
    // In the same folder as the archive, so the rename below stays within one directory and can
    // replace the archive in a single step.
    const fs::path temporary = plugins / "PluginMarket.plugin.tmp";
    const fs::path backup = plugins / "PluginMarket.plugin.bak";
    std::error_code error;
    if (!fs::exists(archive, error)) {
        return false;
    }
    // Not through a link: the archive may be replaced.
    const auto read = read_outside_file(archive, max_archive_file_bytes, LinkUse::refuse);
    if (const auto* failed = std::get_if<OutsideFileError>(&read)) {
        return "读取 PluginMarket.plugin 失败 " + archive.string() + ": " + failed->text;
    }
    // The content stays in memory: the rebuild reads it and the backup is written from it, so both
    // start from the same bytes.
    const OutsideFile& original = std::get<OutsideFile>(read);
    const ArchiveRebuild rebuilt =
        rebuild_plugin_archive(original.content, temporary, original.mode);
    if (!rebuilt.error.empty()) {
        return rebuilt.error;
    }
    if (rebuilt.main_script_changed) {
        // The backup comes before the rename; if it fails, the archive in use has not been
        // touched.
        if (auto failed = keep_first_backup(backup, original)) {
            return "创建 PluginMarket 备份失败 " + backup.string() + ": " + *failed;
        }
        // Renaming replaces the archive's own entry, whatever it has become meanwhile.
        if (::rename(temporary.c_str(), archive.c_str()) != 0) {
            return "写回 PluginMarket.plugin 失败 " + archive.string() + ": " + error_text(errno);
        }
        return true;
    }
    ::unlink(temporary.c_str());
    // The rebuild writes a temporary file even when the script needed no change, so it is removed
    // and the archive keeps its original bytes.
    return false;
}

} // namespace

Json plugin_repair_reply(const PluginRepairResult& result) {
    return Json{{"root", result.root},
                {"runtime_patched", result.runtime_patched},
                {"archive_patched", result.archive_patched}};
}

fs::path betterncm_root(const std::optional<std::string>& install_root, const fs::path& home) {
    // White space goes first, since quotes are only found at the very ends. With spaces around a
    // quoted "~/games", the result is ~/games, which becomes "games" below home.
    const std::string_view given =
        install_root ? strip_quotes(trim_unicode_space(*install_root)) : std::string_view{};
    if (given.empty()) {
        return home / default_root_below_home;
    }
    if (given == "~") {
        return home;
    }
    if (given.starts_with("~/")) {
        // Drops "~/" so that the rest is a relative path; joining an absolute one would replace
        // home.
        return home / given.substr(2);
    }
    // Taken as written: a relative path depends on the working directory, and "~name" gets no
    // expansion.
    return fs::path(given);
}

std::variant<PluginRepairResult, std::string>
install_betterncm_support(const std::optional<std::string>& install_root, const fs::path& home) {
    const fs::path root = betterncm_root(install_root, home);
    std::error_code error;
    // Checked up front, because the steps treat missing files as nothing to do and a wrong folder
    // would look like a successful run without changes.
    if (!fs::exists(root, error)) {
        return "BetterNCM 目录不存在: " + root.string();
    }
    PluginRepairResult result{root.string(), false, false};

    auto runtime = patch_runtime_script(root / "plugins_runtime" / "PluginMarket" / "main.js");
    // A rejection here returns before the archive step has run.
    if (auto* text = std::get_if<std::string>(&runtime)) {
        return std::move(*text);
    }
    result.runtime_patched = std::get<bool>(runtime);

    auto archive = patch_plugin_archive(root / "plugins");
    if (auto* text = std::get_if<std::string>(&archive)) {
        return std::move(*text);
    }
    result.archive_patched = std::get<bool>(archive);
    return result;
}

void add_plugin_repair_commands(CommandTable& table, const PluginRepairCommandServices& services) {
    // The handler captures its own copy of the path, so it does not refer back to services when it
    // runs later.
    const fs::path home = services.home;
    table.add({"install_betterncm_support",
               {arg::optional_text("installRoot")},
               CommandThread::worker,
               true,
               [home](const CommandArgs& args) {
                   auto outcome =
                       install_betterncm_support(args.optional_text("installRoot"), home);
                   if (auto* text = std::get_if<std::string>(&outcome)) {
                       return reply_error(*text);
                   }
                   return reply_json(plugin_repair_reply(std::get<PluginRepairResult>(outcome)));
               }});
}

} // namespace capsulon
