#include "commands/project_state/image_refs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "commands/project_state/database.h"
#include "core/decimal.h"
#include "core/json/text_reader.h"
#include "core/os_error.h"
#include "core/path_text.h"
#include "core/text.h"

namespace commands::project_state {
namespace {

namespace fs = std::filesystem;

using json::TextReader;

// A reference as found in a node list: a text, or an index into the image pool, which is only known
// once the whole history has been read.
using PendingRef = std::variant<std::string, std::uint64_t>;
using PendingRefs = std::vector<PendingRef>;

bool next_is(TextReader& reader, char c) {
    return reader.parse_whitespace() == c;
}

// Walks an object whose "{" is next; `on_member(key)` must take the member's value. The key view
// is valid until the next string is read.
template <class OnMember>
Status walk_object(TextReader& reader, OnMember&& on_member) {
    TRY(reader.begin_struct("a map"));
    bool first = true;
    while (auto key = TRY(reader.next_key(first))) {
        TRY(reader.object_colon());
        TRY(on_member(*key));
    }
    return reader.end_map();
}

// Walks an array whose "[" is next; `on_element()` must take each element.
template <class OnElement>
Status walk_array(TextReader& reader, OnElement&& on_element) {
    TRY(reader.begin_seq("a sequence"));
    bool first = true;
    while (TRY(reader.next_element(first)))
        TRY(on_element());
    return reader.end_seq();
}

// An image key's value: a text gives a reference unless it is blank or a broken pool reference.
Result<std::optional<PendingRef>> read_image_value(TextReader& reader) {
    if (!next_is(reader, '"')) {
        TRY(reader.skip_value());
        return std::nullopt;
    }
    std::string text = TRY(reader.read_string("a string"));
    std::string_view view(text);
    if (view.starts_with(kImagePoolPrefix)) {
        auto index = core::parse_unsigned_decimal<std::uint64_t>(view.substr(kImagePoolPrefix.size()));
        return index ? std::optional<PendingRef>(*index) : std::nullopt;
    }
    if (text::trim(view).empty())
        return std::nullopt;
    return PendingRef(std::move(text));
}

// The image keys of a node's `data` or of one of its frames, each counting with its last value.
struct ImageKeys {
    std::optional<PendingRef> image;
    std::optional<PendingRef> preview;
    std::optional<PendingRefs> frames;  // `data` only, when `frames` is an array

    void append_to(PendingRefs& out) && {
        for (auto* ref : {&image, &preview}) {
            if (*ref)
                out.push_back(std::move(**ref));
        }
        if (frames)
            std::move(frames->begin(), frames->end(), std::back_inserter(out));
    }
};

Status walk_image_keys(TextReader& reader, ImageKeys& keys, bool with_frames) {
    return walk_object(reader, [&](std::string_view key) -> Status {
        if (key == "imageUrl") {
            keys.image = TRY(read_image_value(reader));
        } else if (key == "previewImageUrl") {
            keys.preview = TRY(read_image_value(reader));
        } else if (with_frames && key == "frames") {
            keys.frames.reset();
            if (!next_is(reader, '['))
                return reader.skip_value();
            PendingRefs frames;
            TRY(walk_array(reader, [&]() -> Status {
                if (!next_is(reader, '{'))
                    return reader.skip_value();
                ImageKeys frame;
                TRY(walk_image_keys(reader, frame, false));
                std::move(frame).append_to(frames);
                return {};
            }));
            keys.frames = std::move(frames);
        } else {
            return reader.skip_value();
        }
        return {};
    });
}

// A node contributes the image keys of its `data` object; anything else about it is passed over.
Status walk_node(TextReader& reader, PendingRefs& out) {
    if (!next_is(reader, '{'))
        return reader.skip_value();
    std::optional<ImageKeys> data;
    TRY(walk_object(reader, [&](std::string_view key) -> Status {
        if (key != "data")
            return reader.skip_value();
        data.reset();
        if (!next_is(reader, '{'))
            return reader.skip_value();
        ImageKeys keys;
        TRY(walk_image_keys(reader, keys, true));
        data = std::move(keys);
        return {};
    }));
    if (data)
        std::move(*data).append_to(out);
    return {};
}

// A node list (an array of nodes); any other value gives nothing.
Status collect_node_image_refs(TextReader& reader, PendingRefs& out) {
    if (!next_is(reader, '['))
        return reader.skip_value();
    return walk_array(reader, [&] { return walk_node(reader, out); });
}

// `past` or `future`: the node lists of the snapshots that are objects with a `nodes` array.
Status walk_snapshots(TextReader& reader, PendingRefs& out) {
    if (!next_is(reader, '['))
        return reader.skip_value();
    return walk_array(reader, [&]() -> Status {
        if (!next_is(reader, '{'))
            return reader.skip_value();
        std::optional<PendingRefs> nodes;
        TRY(walk_object(reader, [&](std::string_view key) -> Status {
            if (key != "nodes")
                return reader.skip_value();
            nodes.reset();
            if (!next_is(reader, '['))
                return reader.skip_value();
            PendingRefs refs;
            TRY(collect_node_image_refs(reader, refs));
            nodes = std::move(refs);
            return {};
        }));
        if (nodes)
            std::move(nodes->begin(), nodes->end(), std::back_inserter(out));
        return {};
    });
}

struct History {
    std::vector<std::string> pool;  // the text entries of `imagePool`, in order
    PendingRefs past;
    PendingRefs future;
};

Result<History> walk_history(std::string_view text) {
    TextReader reader(text);
    History history;
    if (!next_is(reader, '{')) {
        TRY(reader.skip_value());
    } else {
        TRY(walk_object(reader, [&](std::string_view key) -> Status {
            if (key == "imagePool") {
                history.pool.clear();
                if (!next_is(reader, '['))
                    return reader.skip_value();
                // Only text entries count, so an index skips the others.
                return walk_array(reader, [&]() -> Status {
                    if (!next_is(reader, '"'))
                        return reader.skip_value();
                    history.pool.push_back(TRY(reader.read_string("a string")));
                    return {};
                });
            }
            PendingRefs* target = key == "past" ? &history.past : key == "future" ? &history.future : nullptr;
            if (!target)
                return reader.skip_value();
            target->clear();
            return walk_snapshots(reader, *target);
        }));
    }
    TRY(reader.end());
    return history;
}

struct CloseImagesDirectory {
    void operator()(DIR* directory) const { closedir(directory); }
};

// Looks names up without making a string of each.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

PendingRefs node_list_refs(std::string_view nodes_json) {
    TextReader reader(nodes_json);
    PendingRefs refs;
    if (!collect_node_image_refs(reader, refs) || !reader.end())
        return {};
    return refs;
}

}  // namespace

ReferenceSet collect_project_image_refs(std::string_view nodes_json, std::string_view history_json) {
    History history = walk_history(history_json).value_or(History{});
    ReferenceSet refs;
    auto resolve = [&](PendingRefs&& pending) {
        for (auto& ref : pending) {
            if (auto* text = std::get_if<std::string>(&ref))
                refs.insert(std::move(*text));
            else if (auto index = std::get<std::uint64_t>(ref); index < history.pool.size())
                refs.insert(history.pool[index]);
        }
    };
    resolve(node_list_refs(nodes_json));
    resolve(std::move(history.past));
    resolve(std::move(history.future));
    return refs;
}

Status cleanup_unreferenced_images(const StoreFolders& folders) {
    auto db = TRY(open_projects_db(folders));
    return cleanup_unreferenced_images(folders, db);
}

Status cleanup_unreferenced_images(const StoreFolders& folders, const sqlite::Connection& db) {
    if (folders.app_data.empty())
        return std::unexpected(std::string("Failed to resolve app data dir: no application data folder is known"));
    const fs::path images = folders.app_data / "images";
    // A file's key is its full path as the image replies give it (text::path_text); only references that
    // start with the folder's own key can name one of its files, so those are kept by the rest of their
    // text (the file's name).
    std::string folder_key = text::path_text(images) + '/';
    std::unordered_set<std::string, NameHash, std::equal_to<>> kept_names;
    {
        // Those references are one range of the path index: every text from the folder's key up to the
        // same text with its final "/" raised to the next byte, "0". The set drops repeats.
        std::string past_folder = folder_key;
        past_folder.back() = '0';
        auto query = TRY(map_error(db.prepare("SELECT path FROM project_image_refs WHERE path >= ?1 AND path < ?2"),
                                   prefix("Failed to prepare image refs query: ")));
        TRY(map_error(query.bind(1, std::string_view(folder_key)), prefix("Failed to query image refs: ")));
        TRY(map_error(query.bind(2, std::string_view(past_folder)), prefix("Failed to query image refs: ")));
        while (TRY(map_error(query.step(), prefix("Failed to decode image ref row: ")))) {
            auto path = TRY(map_error(query.column_text_view(0), prefix("Failed to decode image ref row: ")));
            kept_names.emplace(path.substr(folder_key.size()));
        }
    }

    std::error_code ec;
    fs::create_directories(images, ec);
    if (ec)
        return std::unexpected("Failed to create images dir: " + os_error_text(ec));

    // The folder is read with readdir itself: it may hold tens of thousands of files, and the entry's own
    // type and name are all the clean-up needs (no path object per entry).
    std::unique_ptr<DIR, CloseImagesDirectory> directory(opendir(images.c_str()));
    if (!directory)
        return std::unexpected("Failed to read images dir: " + os_error_text(errno));
    std::string lossy_name;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                return std::unexpected("Failed to iterate images dir: " + os_error_text(errno));
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The listing's own file type answers for plain entries; only a link (or a file system that does
        // not say) costs a look at the target.
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat target {};
            regular = fstatat(dirfd(directory.get()), entry->d_name, &target, 0) == 0 && S_ISREG(target.st_mode);
        }
        if (!regular)
            continue;
        // Plain ASCII names are their own key; others go through the same lossy reading as references.
        if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x80; })) {
            lossy_name = text::utf8_lossy(name);
            name = lossy_name;
        }
        if (kept_names.contains(name))
            continue;
        if (unlinkat(dirfd(directory.get()), entry->d_name, 0) != 0 && errno != ENOENT)
            return std::unexpected("Failed to delete unreferenced image: " + os_error_text(errno));
    }
    return {};
}

}  // namespace commands::project_state
