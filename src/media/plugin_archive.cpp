/*
 * Copies a ZIP archive entry by entry into a new one built in memory, changing the main script on
 * the way, and then writes the finished bytes to a temporary file. The source archive is opened
 * first, so bytes that are no ZIP leave the temporary path untouched. Entry contents must stay
 * alive until the new archive is closed, because libzip reads them only then. Smart pointers
 * release the libzip handles on early returns, and ownership is handed over by hand where libzip
 * takes it. The caller decides whether the temporary file replaces anything.
 */
#include "media/plugin_archive.h"

#include "media/market_source.h"
#include "app/outside_file.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <unistd.h>

namespace capsulon {

namespace {

// 1980-01-01 00:00:00 in MS-DOS form: the earliest time a ZIP entry can carry.
constexpr zip_uint16_t dos_time_midnight = 0;
// The year since 1980 sits from bit 9 up, the month from bit 5 and the day in the low bits, giving
// 33.
constexpr zip_uint16_t dos_date_1980_01_01 = (0u << 9) | (1u << 5) | 1u;
// Octal, with the file type bits included: a directory with rwxr-xr-x, and below it a regular file
// with rw-r--r--.
constexpr zip_uint32_t unix_directory_mode = 040755;
constexpr zip_uint32_t unix_file_mode = 0100644;

// Discarding drops pending changes without writing them, which is what an early return needs.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

// Drops one reference; the source itself goes away with the last one.
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;

// Pairs zip_error_init with zip_error_fini. Copying is barred because two copies would both clean
// up the same error, and text() returns its own string because libzip's text belongs to the error.
struct ZipErrorText {
    zip_error_t error{};
    ZipErrorText() { zip_error_init(&error); }
    ~ZipErrorText() { zip_error_fini(&error); }
    ZipErrorText(const ZipErrorText&) = delete;
    ZipErrorText& operator=(const ZipErrorText&) = delete;
    std::string text() { return zip_error_strerror(&error); }
};

struct ZipEntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipEntryClose>;

std::string archive_error(zip_t* archive) {
    return zip_strerror(archive);
}

// Both ranges are bounded, so lengths must match too: "MAIN.JS" passes, "lib/main.js" does not.
bool is_main_script(std::string_view name) {
    constexpr std::string_view main_script = "main.js";
    return std::equal(name.begin(), name.end(), main_script.begin(), main_script.end(),
                      [](char a, char b) {
                          const auto lower = [](char c) {
                              return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
                          };
                          return lower(a) == lower(b);
                      });
}

// Reads the whole entry, counting against what the archive may still hold.
bool read_entry(zip_file_t* entry, std::size_t& budget, std::string& content, std::string& error) {
    std::array<char, 64 * 1024> chunk{};
    for (;;) {
        const zip_int64_t got = zip_fread(entry, chunk.data(), chunk.size());
        if (got < 0) {
            error = zip_file_strerror(entry);
            return false;
        }
        if (got == 0) {
            return true;
        }
        const auto size = static_cast<std::size_t>(got);
        // Checked before subtracting, since the unsigned budget would wrap round. With 100 bytes
        // left, a chunk of 150 fails here and is not appended.
        if (size > budget) {
            error = "entries larger than 64 MiB in all";
            return false;
        }
        budget -= size;
        content.append(chunk.data(), size);
    }
}

// Stops at the first setting that fails. The Unix mode belongs in the upper 16 bits of the
// attributes: 0100644 is 0x81A4 and becomes 0x81A40000.
bool set_entry_form(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t mode) {
    return zip_set_file_compression(archive, index, method, 0) == 0 &&
           zip_file_set_dostime(archive, index, dos_time_midnight, dos_date_1980_01_01, 0) == 0 &&
           zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, mode << 16) == 0;
}

ArchiveRebuild failure(std::string text) {
    return {false, std::move(text)};
}

// An archive read from memory; the error text in `error` when it is no ZIP archive.
ZipArchive open_archive_in_memory(std::string_view bytes, std::string& error) {
    ZipErrorText problem;
    // The 0 means libzip neither copies nor frees the buffer, so the caller's bytes must outlive
    // the returned archive.
    ZipSource source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &problem.error));
    if (!source) {
        error = problem.text();
        return nullptr;
    }
    // Takes over the source only on success; after a failure the smart pointer still frees it.
    ZipArchive archive(zip_open_from_source(source.get(), ZIP_RDONLY, &problem.error));
    if (!archive) {
        error = problem.text();
        return nullptr;
    }
    static_cast<void>(source.release()); // the archive owns it now
    return archive;
}

// An empty archive written into memory, kept in `target` after it is closed.
ZipArchive create_archive_in_memory(ZipSource& target, std::string& error) {
    ZipErrorText problem;
    target.reset(zip_source_buffer_create(nullptr, 0, 0, &problem.error));
    if (!target) {
        error = problem.text();
        return nullptr;
    }
    // Adds a second reference: closing the archive uses up one, and the other lets the caller read
    // the written bytes afterwards.
    zip_source_keep(target.get());
    ZipArchive archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &problem.error));
    if (!archive) {
        zip_source_free(target.get()); // the reference the archive did not take
        error = problem.text();
    }
    return archive;
}

// The bytes a closed in-memory archive left in its source.
std::optional<std::string> archive_bytes_of(zip_source_t* source, std::string& error) {
    // Opens the source for reading, which gives the new content only once zip_close has committed
    // it.
    if (zip_source_open(source) != 0) {
        error = zip_error_strerror(zip_source_error(source));
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 64 * 1024> chunk{};
    for (;;) {
        const zip_int64_t got = zip_source_read(source, chunk.data(), chunk.size());
        if (got < 0) {
            // The text is copied before the source is closed.
            error = zip_error_strerror(zip_source_error(source));
            zip_source_close(source);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    zip_source_close(source);
    return bytes;
}

// Stale files at the temporary path are ours to replace: remove whatever is
// there, never following it, then create the file afresh.
UniqueFd create_temporary(const std::filesystem::path& temporary, mode_t mode, std::string& error) {
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        error = error_text(errno);
        return UniqueFd(-1);
    }
    return create_exclusive_file(temporary, mode, error);
}

} // namespace

ArchiveRebuild rebuild_plugin_archive(std::string_view archive_bytes,
                                      const std::filesystem::path& temporary, mode_t mode) {
    std::string error;
    ZipArchive source = open_archive_in_memory(archive_bytes, error);
    if (!source) {
        return failure("解析 PluginMarket.plugin 失败: " + error);
    }
    UniqueFd temporary_file = create_temporary(temporary, mode, error);
    if (temporary_file.fd < 0) {
        return failure("创建临时文件失败 " + temporary.string() + ": " + error);
    }
    // Declared before the archive that writes into it, so it is destroyed after it.
    ZipSource written;
    ZipArchive target = create_archive_in_memory(written, error);
    if (!target) {
        return failure("写入临时插件包失败: " + error);
    }

    // libzip reads the contents when the archive is closed: they live until then.
    std::deque<std::string> contents;
    // One allowance for the whole archive: after an entry of 40 MiB, 24 MiB are left, and a second
    // entry of 40 MiB fails.
    std::size_t budget = max_archive_content_bytes;
    bool changed = false;
    const zip_int64_t count = zip_get_num_entries(source.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        ZipEntry entry(zip_fopen_index(source.get(), index, 0));
        const char* stored = zip_get_name(source.get(), index, 0);
        if (!entry || stored == nullptr) {
            return failure("读取 PluginMarket 条目失败: " + archive_error(source.get()));
        }
        std::string name = stored;
        // Either slash at the end marks a directory, so "lib\" counts as one and is stored as
        // "lib/".
        const bool is_directory = !name.empty() && (name.back() == '/' || name.back() == '\\');
        std::replace(name.begin(), name.end(), '\\', '/');

        if (is_directory) {
            const zip_int64_t added = zip_dir_add(target.get(), name.c_str(), ZIP_FL_ENC_UTF_8);
            // The index returned for the new entry is what the form settings need; it is negative
            // on failure.
            if (added < 0 || !set_entry_form(target.get(), static_cast<zip_uint64_t>(added),
                                             ZIP_CM_STORE, unix_directory_mode)) {
                return failure("写入目录条目失败: " + archive_error(target.get()));
            }
            continue;
        }

        // Adding to a deque leaves earlier strings where they are, so the pointers already given
        // to libzip stay valid. A vector could move them, and short strings hold their characters
        // inside the object.
        std::string& content = contents.emplace_back();
        std::string read_error;
        if (!read_entry(entry.get(), budget, content, read_error)) {
            return failure("读取条目内容失败: " + read_error);
        }
        if (is_main_script(name)) {
            // The lossy conversion is only used for the search; a script without a change keeps
            // its original bytes, even invalid ones.
            SwappedSource swapped = swap_market_source_url(utf8_lossy(content));
            if (swapped.changed) {
                content = std::move(swapped.text);
                changed = true;
            }
        }

        // Takes the address without copying, so content must have its final value by now.
        zip_source_t* data = zip_source_buffer(target.get(), content.data(), content.size(), 0);
        if (data == nullptr) {
            return failure("写入文件内容失败: " + archive_error(target.get()));
        }
        // Without an overwrite flag a duplicate name is an error, including two names made equal
        // by the slash change, such as "a/b" and "a\b".
        const zip_int64_t added = zip_file_add(target.get(), name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            // A failed add leaves the source with the caller; after a successful one the archive
            // owns it and it must not be freed here.
            zip_source_free(data);
            return failure("写入文件条目失败: " + archive_error(target.get()));
        }
        if (!set_entry_form(target.get(), static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE,
                            unix_file_mode)) {
            return failure("写入文件条目失败: " + archive_error(target.get()));
        }
    }

    // Compression happens here. A failed close leaves the archive open, so its deleter still has
    // to discard it.
    if (zip_close(target.get()) != 0) {
        return failure("写入临时插件包失败: " + archive_error(target.get()));
    }
    // The successful close already freed the archive; releasing the pointer prevents a second
    // free.
    static_cast<void>(target.release());
    const auto bytes = archive_bytes_of(written.get(), error);
    if (!bytes) {
        return failure("写入临时插件包失败: " + error);
    }
    if (auto failed = write_all(temporary_file.fd, *bytes)) {
        return failure("写入临时插件包失败: " + *failed);
    }
    // Closed explicitly because a delayed write error may only show up at this point.
    if (temporary_file.release_and_close() != 0) {
        return failure("写入临时插件包失败: " + error_text(errno));
    }
    // The temporary file is complete in both cases, changed or not.
    return {changed, ""};
}

} // namespace capsulon
