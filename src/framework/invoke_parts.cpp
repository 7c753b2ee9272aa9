#include "framework/invoke_parts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace fw {
namespace {

constexpr std::string_view kMiB = " MiB";

std::string mib(std::uint64_t bytes) {
    return fmt::format("{}{}", bytes >> 20, kMiB);
}

bool is_part_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

Status InvokeParts::add(std::string_view owner, const Json& part) {
    const Json* id = part.is_object() && part.contains("id") ? &part["id"] : nullptr;
    const Json* at = part.is_object() && part.contains("at") ? &part["at"] : nullptr;
    const Json* total = part.is_object() && part.contains("total") ? &part["total"] : nullptr;
    const Json* text = part.is_object() && part.contains("text") ? &part["text"] : nullptr;
    if (!id || !id->is_string() || !at || !at->is_number_unsigned() || !total || !total->is_number_unsigned() ||
        !text || !text->is_string())
        return std::unexpected(std::string("invalid part: expected {\"id\", \"at\", \"total\", \"text\"}"));
    return append(owner, id->get_ref<const std::string&>(), at->get<std::uint64_t>(), total->get<std::uint64_t>(),
                  text->get_ref<const std::string&>());
}

Status InvokeParts::append(std::string_view owner, std::string_view id, std::uint64_t at, std::uint64_t total,
                           std::string_view piece) {
    if (!is_part_id(id))
        return std::unexpected(std::string("invalid part: its id is not a plain name"));
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    drop_idle_locked(now);
    Key key{std::string(owner), std::string(id)};
    auto found = texts_.find(key);
    if (at == 0 && found == texts_.end()) {
        if (total > limits_.text_bytes()) {
            return std::unexpected(
                fmt::format("the file is too large to send: at most {} a file", mib(limits_.file_bytes)));
        }
        if (texts_.size() >= limits_.texts || reserved_ + total > limits_.bytes_in_all)
            return std::unexpected(std::string("too many files are being sent at once: send this one again later"));
        Text text;
        // Its whole length at once: the text never grows by copying itself.
        text.bytes.reserve(total);
        text.total = total;
        reserved_ += total;
        found = texts_.emplace(std::move(key), std::move(text)).first;
    }
    if (found == texts_.end())
        return std::unexpected(fmt::format("invalid part: no text {} is being sent", id));
    Text& text = found->second;
    if (at != text.bytes.size() || total != text.total || piece.size() > text.total - text.bytes.size()) {
        reserved_ -= text.total;
        texts_.erase(found);
        return std::unexpected(fmt::format("invalid part: a piece of {} came out of order or past its end", id));
    }
    text.bytes.append(piece);
    text.touched = now;
    return {};
}

Status InvokeParts::fill(std::string_view owner, const Json& parts, Payload& payload) {
    Json none;
    Json* found_args = std::get_if<Json>(&payload.value);
    Json& args = found_args ? *found_args : none;
    if (!parts.is_object() || !args.is_object())
        return std::unexpected(std::string("invalid parts: expected {\"member\": id} beside an argument object"));
    std::lock_guard lock(mutex_);
    Status outcome;
    for (const auto& [member, id] : parts.items()) {
        auto found = id.is_string() ? texts_.find(Key{std::string(owner), id.get<std::string>()}) : texts_.end();
        if (found == texts_.end()) {
            outcome = std::unexpected(fmt::format("invalid parts: the text of {} was not sent", member));
            continue;
        }
        Text text = std::move(found->second);
        reserved_ -= text.total;
        texts_.erase(found);
        if (!outcome)
            continue;
        if (text.bytes.size() != text.total) {
            outcome = std::unexpected(fmt::format("invalid parts: the text of {} is cut short", member));
        } else if (args.contains(member)) {
            outcome = std::unexpected(fmt::format("invalid parts: the member {} is given twice", member));
        } else {
            args[member] = std::move(text.bytes);
        }
    }
    return outcome;
}

std::uint64_t InvokeParts::bytes_held() const {
    std::lock_guard lock(mutex_);
    std::uint64_t total = 0;
    for (const auto& [key, text] : texts_)
        total += text.bytes.size();
    return total;
}

void InvokeParts::drop_idle_locked(std::chrono::steady_clock::time_point now) {
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (now - it->second.touched >= limits_.idle) {
            reserved_ -= it->second.total;
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace fw
