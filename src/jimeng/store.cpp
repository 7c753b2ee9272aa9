/*
 * Keeps the submissions ledger and the catalog cache as JSON files, with no copy held in memory
 * between calls. An operation takes its store's lock, loads the whole file, works on that copy
 * and, for a change, writes everything back through a temporary sibling. The stores differ when a
 * file is unusable: an upsert refuses to overwrite a ledger it could not read, while the catalog
 * simply starts again from empty. The two load functions take no lock themselves, so whoever calls
 * them must already hold the right one.
 */
#include "jimeng/store.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/json/parse.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/path_text.h"
#include "core/read_file.h"
#include "core/text.h"
#include "jimeng/store_lock.h"

namespace jimeng {
namespace {

constexpr const char* kStoreLogTarget = "app_lib::jimeng::store";

// The whole file, or why it could not be read; nothing at all when it does not exist.
struct FileRead {
    // Both members empty means the file does not exist; at most one of them is set.
    std::optional<std::string> bytes;
    std::optional<std::string> error;
};

FileRead read_store_file(const std::filesystem::path& path) {
    auto missing = [&] {
        std::error_code ec;
        return std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found;
    };
    // The read comes first and existence is asked about only after it fails, so a file deleted
    // between a check and the read cannot be mistaken for a read error.
    auto bytes = read_file_bytes(path);
    if (bytes)
        return {.bytes = std::move(*bytes)};
    if (missing())
        return {};
    return {.error = bytes.error()};
}

// The path needs a folder part: a bare "submits.json" has an empty parent and is refused before
// anything is written.
Status write_store_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path parent = path.parent_path();
    if (parent.empty())
        return std::unexpected(fmt::format("路径无父目录: {}", text::path_text(path)));
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    // Only the error code is tested, because create_directories also returns false when the folder
    // is already there.
    if (ec)
        return std::unexpected(fmt::format("创建目录失败 {}: {}", text::path_text(parent), os_error_text(ec)));
    std::filesystem::path temporary = temp_path_for(path);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto written = write_file_atomically(path, temporary, bytes);
    if (written)
        return {};
    if (written.error().step == AtomicWriteStep::Rename) {
        return std::unexpected(fmt::format("原子换入失败 {} -> {}: {}", text::path_text(temporary),
                                           text::path_text(path), written.error().text));
    }
    return std::unexpected(fmt::format("写临时文件失败 {}: {}", text::path_text(temporary), written.error().text));
}

// The ledger and, when the file exists but could not be read, the reason.
struct LoadedLedger {
    LedgerFile ledger;
    // Stays unset for a file that was read but did not parse. ledger_upsert relies on the
    // difference: it stops on a read error but rebuilds after damage.
    std::optional<std::string> read_error;
};

LoadedLedger load_ledger_checked(const std::filesystem::path& path, bool move_damaged) {
    FileRead read = read_store_file(path);
    if (read.error) {
        LOG_WARN(kStoreLogTarget, "jimeng 台账读取失败 {}: {}", text::path_text(path), *read.error);
        return {.read_error = read.error};
    }
    if (!read.bytes)
        return {};
    auto ledger = json::from_text<LedgerFile>(*read.bytes);
    if (ledger)
        return {.ledger = std::move(*ledger)};
    LOG_WARN(kStoreLogTarget, "jimeng 台账损坏 {}: {}（留档为 .corrupt 后重建）", text::path_text(path),
             ledger.error());
    // Moving the file aside keeps its bytes from being overwritten by the caller's next write. An
    // earlier ".corrupt" file is replaced, and a failed rename is ignored, so the caller gets an
    // empty ledger either way.
    if (move_damaged) {
        std::string name = path.has_filename() ? text::utf8_lossy(path.filename().string()) : "submits.json";
        std::error_code ignored;
        std::filesystem::rename(path, path.parent_path() / (name + ".corrupt"), ignored);
    }
    return {};
}

std::string broken(StoreLock& lock) {
    return lock.broken_text();
}

}  // namespace

// "/data/submits.json" gives "/data/submits.json.tmp". Staying in the same folder keeps the final
// rename within one file system. The name is fixed, so two writers of one path would share the
// temporary file; the store lock keeps them apart within the process.
std::filesystem::path temp_path_for(const std::filesystem::path& path) {
    std::string name = path.has_filename() ? text::utf8_lossy(path.filename().string()) : "tmp";
    return path.parent_path() / (name + ".tmp");
}

std::int64_t unix_now_secs(const core::Clock& clock) {
    auto since_epoch = clock.now_system().time_since_epoch();
    if (since_epoch.count() < 0)
        return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

Status write_json_atomic(const std::filesystem::path& path, const LedgerFile& ledger) {
    return write_store_text(path, json::to_pretty(ledger));
}

Status write_json_atomic(const std::filesystem::path& path, const InstalledMeta& meta) {
    return write_store_text(path, json::to_pretty(meta));
}

// The read error is dropped here, so a caller that must tell an unreadable ledger from an empty
// one has to use load_ledger_checked.
LedgerFile load_ledger(const std::filesystem::path& path, bool move_damaged) {
    return load_ledger_checked(path, move_damaged).ledger;
}

std::optional<SubmitRecord> ledger_get(const std::filesystem::path& path, const std::string& submit_id) {
    // Two optionals are nested: the outer one is empty when the lock is broken, the inner one when
    // the identifier is unknown. The caller sees "no record" for both.
    auto found = ledger_lock().run([&]() -> std::optional<SubmitRecord> {
        LedgerFile ledger = load_ledger(path, false);
        auto record = ledger.submits.find(submit_id);
        if (record == ledger.submits.end())
            return std::nullopt;
        return std::move(record->second);
    });
    return found ? std::move(*found) : std::nullopt;
}

std::vector<SubmitRecord> ledger_list(const std::filesystem::path& path) {
    auto listed = ledger_lock().run([&] {
        std::vector<SubmitRecord> records;
        for (auto& [id, record] : load_ledger(path, false).submits)
            records.push_back(std::move(record));
        std::stable_sort(records.begin(), records.end(), [](const SubmitRecord& a, const SubmitRecord& b) {
            if (a.created_at != b.created_at)
                return a.created_at > b.created_at;
            // Records created in the same second are ordered by identifier, so repeated listings
            // agree.
            return a.submit_id < b.submit_id;
        });
        return records;
    });
    // A broken lock looks the same as an empty ledger here; ledger_upsert and ledger_remove report
    // it as an error.
    return listed ? std::move(*listed) : std::vector<SubmitRecord>{};
}

Result<SubmitRecord> ledger_upsert(const std::filesystem::path& path, SubmitRecord record, const core::Clock& clock) {
    auto stored = ledger_lock().run([&]() -> Result<SubmitRecord> {
        LoadedLedger loaded = load_ledger_checked(path, true);
        // Writing over a ledger we could not read would lose every submission in it.
        if (loaded.read_error)
            return std::unexpected(fmt::format("读取台账失败 {}: {}", text::path_text(path), *loaded.read_error));
        auto& submits = loaded.ledger.submits;
        // The stored creation time wins: with 100 in the file and 500 in the new record, 100 is
        // kept, so an update does not move the submission in ledger_list.
        if (auto existing = submits.find(record.submit_id); existing != submits.end())
            record.created_at = existing->second.created_at;
        if (record.updated_at == 0)
            record.updated_at = unix_now_secs(clock);
        submits.insert_or_assign(record.submit_id, record);
        // A write error leaves the body as a returned value, not an exception, so the lock stays
        // usable and the next call reads the file again.
        TRY(write_json_atomic(path, loaded.ledger));
        return record;
    });
    // Only a broken lock leaves the outer optional empty; read and write errors travel in the
    // inner result.
    if (!stored)
        return std::unexpected(broken(ledger_lock()));
    return std::move(*stored);
}

Result<bool> ledger_remove(const std::filesystem::path& path, const std::string& submit_id) {
    auto removed = ledger_lock().run([&]() -> Result<bool> {
        LedgerFile ledger = load_ledger(path, true);
        // A missing or unreadable ledger loads as empty, so nothing is erased and the function
        // returns before the write, leaving the file alone.
        if (ledger.submits.erase(submit_id) == 0)
            return false;
        TRY(write_json_atomic(path, ledger));
        return true;
    });
    if (!removed)
        return std::unexpected(broken(ledger_lock()));
    return std::move(*removed);
}

CatalogFile load_catalog(const std::filesystem::path& path) {
    FileRead read = read_store_file(path);
    if (!read.bytes)
        return {};
    auto catalog = json::from_text<CatalogFile>(*read.bytes);
    return catalog ? std::move(*catalog) : CatalogFile{};
}

std::optional<json::Value> catalog_get(const std::filesystem::path& path, const std::string& key, std::int64_t now,
                                       std::int64_t max_age_secs) {
    auto found = catalog_lock().run([&]() -> std::optional<json::Value> {
        CatalogFile catalog = load_catalog(path);
        auto entry = catalog.entries.find(key);
        if (entry == catalog.entries.end())
            return std::nullopt;
        std::int64_t age;
        // The subtraction can overflow only when the two times have opposite signs. The age is
        // then pinned to the end of the range it ran past: lowest for a negative `now`, highest
        // otherwise.
        if (__builtin_sub_overflow(now, entry->second.fetched_at, &age))
            age = now < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        // With now 1000 and a maximum age of 100, an entry fetched at 900 is still returned and
        // one fetched at 899 is not. Expired entries stay in the file until catalog_put replaces
        // them under the same key.
        if (age > max_age_secs)
            return std::nullopt;
        return std::move(entry->second.data);
    });
    return found ? std::move(*found) : std::nullopt;
}

Status catalog_put(const std::filesystem::path& path, const std::string& key, json::Value data, std::int64_t now) {
    auto put = catalog_lock().run([&]() -> Status {
        // A damaged catalog is only a cache: it is replaced, not kept.
        CatalogFile catalog = load_catalog(path);
        catalog.entries.insert_or_assign(key, CatalogEntry{.fetched_at = now, .data = std::move(data)});
        return write_store_text(path, json::to_pretty(catalog));
    });
    if (!put)
        return std::unexpected(broken(catalog_lock()));
    return *put;
}

json::Value serialize_submit_record(const SubmitRecord& record) {
    // Our own compact text always parses; the parsed value orders the keys.
    return json::parse(json::to_compact(record)).value_or(json::Value::object());
}

// One lock serves the whole process, whatever path is passed. Its mutex is not recursive, so a
// body run under it must not call another function that takes the same lock.
StoreLock& ledger_lock() {
    static StoreLock lock("ledger lock");
    return lock;
}

StoreLock& catalog_lock() {
    static StoreLock lock("catalog lock");
    return lock;
}

namespace test_hooks {
void break_store_lock(StoreLock& lock) {
    try {
        // The body returns int because run wraps its result in std::optional, which cannot hold
        // void. The exception is caught here once run has marked the lock broken.
        lock.run([]() -> int { throw std::runtime_error("failure inside the lock"); });
    } catch (const std::runtime_error&) {
    }
}
}  // namespace test_hooks

}  // namespace jimeng
