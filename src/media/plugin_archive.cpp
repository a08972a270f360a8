#include "media/plugin_archive.h"

#include "app/private_files.h"
#include "media/market_source.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace capsulon {

namespace {

// 1980-01-01 00:00:00 in MS-DOS form: the earliest time a ZIP entry can carry.
constexpr zip_uint16_t dos_time_midnight = 0;
constexpr zip_uint16_t dos_date_1980_01_01 = (0u << 9) | (1u << 5) | 1u;
constexpr zip_uint32_t unix_directory_mode = 040755;
constexpr zip_uint32_t unix_file_mode = 0100644;

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipEntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipEntryClose>;

std::string zip_code_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string archive_error(zip_t* archive) {
    return zip_strerror(archive);
}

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
        if (size > budget) {
            error = "entries larger than 64 MiB in all";
            return false;
        }
        budget -= size;
        content.append(chunk.data(), size);
    }
}

bool set_entry_form(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t mode) {
    return zip_set_file_compression(archive, index, method, 0) == 0 &&
           zip_file_set_dostime(archive, index, dos_time_midnight, dos_date_1980_01_01, 0) == 0 &&
           zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, mode << 16) == 0;
}

ArchiveRebuild failure(std::string text) {
    return {false, std::move(text)};
}

} // namespace

ArchiveRebuild rebuild_plugin_archive(const std::filesystem::path& archive,
                                      const std::filesystem::path& temporary) {
    const int archive_fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (archive_fd < 0) {
        return failure("读取 PluginMarket.plugin 失败 " + archive.string() + ": " +
                       error_text(errno));
    }
    int code = 0;
    ZipArchive source(zip_fdopen(archive_fd, 0, &code));
    if (!source) {
        ::close(archive_fd);
        return failure("解析 PluginMarket.plugin 失败: " + zip_code_text(code));
    }

    {
        UniqueFd created(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (created.fd < 0) {
            return failure("创建临时文件失败 " + temporary.string() + ": " + error_text(errno));
        }
    }
    ZipArchive target(zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!target) {
        return failure("创建临时文件失败 " + temporary.string() + ": " + zip_code_text(code));
    }

    // libzip reads the contents when the archive is closed: they live until then.
    std::deque<std::string> contents;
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
        const bool is_directory = !name.empty() && (name.back() == '/' || name.back() == '\\');
        std::replace(name.begin(), name.end(), '\\', '/');

        if (is_directory) {
            const zip_int64_t added = zip_dir_add(target.get(), name.c_str(), ZIP_FL_ENC_UTF_8);
            if (added < 0 || !set_entry_form(target.get(), static_cast<zip_uint64_t>(added),
                                             ZIP_CM_STORE, unix_directory_mode)) {
                return failure("写入目录条目失败: " + archive_error(target.get()));
            }
            continue;
        }

        std::string& content = contents.emplace_back();
        std::string read_error;
        if (!read_entry(entry.get(), budget, content, read_error)) {
            return failure("读取条目内容失败: " + read_error);
        }
        if (is_main_script(name)) {
            SwappedSource swapped = swap_market_source_url(utf8_lossy(content));
            if (swapped.changed) {
                content = std::move(swapped.text);
                changed = true;
            }
        }

        zip_source_t* data = zip_source_buffer(target.get(), content.data(), content.size(), 0);
        if (data == nullptr) {
            return failure("写入文件内容失败: " + archive_error(target.get()));
        }
        const zip_int64_t added = zip_file_add(target.get(), name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            zip_source_free(data);
            return failure("写入文件条目失败: " + archive_error(target.get()));
        }
        if (!set_entry_form(target.get(), static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE,
                            unix_file_mode)) {
            return failure("写入文件条目失败: " + archive_error(target.get()));
        }
    }

    if (zip_close(target.get()) != 0) {
        return failure("写入临时插件包失败: " + archive_error(target.get()));
    }
    static_cast<void>(target.release());
    return {changed, ""};
}

} // namespace capsulon
