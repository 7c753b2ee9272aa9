/*
 * Collects long texts that arrive piece by piece, then moves them whole into the argument of the
 * invoke that names them. A first piece reserves room against its page's limits, later pieces
 * append, and fill() takes the texts out. One mutex guards both maps, texts_ and the per-page
 * totals in pages_, which must change together. A background thread drops texts whose pieces
 * stopped coming, sleeping until the earliest of them falls due.
 */
#include "framework/invoke_parts.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace fw {
namespace {

using Clock = std::chrono::steady_clock;

std::string mib(std::uint64_t bytes) {
    return fmt::format("{} MiB", bytes >> 20);
}

// Takes 1 to 64 letters, digits or dashes. The lambda's unsigned char matters: isalnum is
// undefined for a negative char, which a UTF-8 byte can be.
bool is_part_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

// The thread starts inside the initializer list and uses the mutex and the maps at once, so
// sweeper_ has to stay the last member declared.
InvokeParts::InvokeParts(InvokePartsLimits limits)
    : limits_(limits), sweeper_([this](std::stop_token stop) { sweep(std::move(stop)); }) {
    pthread_setname_np(sweeper_.native_handle(), "invoke-parts");
}

// Destroying the jthread requests stop and joins; the sweeper's waits take the stop token, so they
// end at once instead of running out the idle limit.
InvokeParts::~InvokeParts() = default;

Status InvokeParts::add(std::string_view owner, std::string_view cmd, const Json& part) {
    const Json* id = part.is_object() && part.contains("id") ? &part["id"] : nullptr;
    const Json* at = part.is_object() && part.contains("at") ? &part["at"] : nullptr;
    const Json* total = part.is_object() && part.contains("total") ? &part["total"] : nullptr;
    const Json* text = part.is_object() && part.contains("text") ? &part["text"] : nullptr;
    // The unsigned test turns away negative and fractional numbers before they are read as 64-bit
    // lengths.
    if (!id || !id->is_string() || !at || !at->is_number_unsigned() || !total || !total->is_number_unsigned() ||
        !text || !text->is_string())
        return std::unexpected(std::string("invalid part: expected {\"id\", \"at\", \"total\", \"text\"}"));
    return append(owner, cmd, id->get_ref<const std::string&>(), at->get<std::uint64_t>(), total->get<std::uint64_t>(),
                  text->get_ref<const std::string&>());
}

Status InvokeParts::append(std::string_view owner, std::string_view cmd, std::string_view id, std::uint64_t at,
                           std::uint64_t total, std::string_view piece) {
    if (!is_part_id(id))
        return std::unexpected(std::string("invalid part: its id is not a plain name"));
    std::lock_guard lock(mutex_);
    Key key{std::string(owner), std::string(id)};
    auto found = texts_.find(key);
    // Only a piece at offset 0 under an unknown id opens a text. If the id is known, offset 0 goes
    // to the order check below, so repeating a non-empty first piece drops the text.
    if (at == 0 && found == texts_.end()) {
        if (total > limits_.text_bytes()) {
            return std::unexpected(
                fmt::format("the file is too large to send: at most {} a file", mib(limits_.file_bytes)));
        }
        auto page = pages_.find(owner);
        // A page without texts is held only to the count of pages; one already listed is held to
        // its own number and bytes. The length check above has bounded total by then, which keeps
        // the sum small.
        const bool busy = page == pages_.end() ? pages_.size() >= limits_.pages
                                               : page->second.texts >= limits_.texts_per_page ||
                                                     page->second.reserved + total > limits_.bytes_per_page;
        if (busy)
            return std::unexpected(std::string("too many files are being sent at once: send this one again later"));
        if (page == pages_.end())
            page = pages_.emplace(std::string(owner), Page{}).first;
        // The announced length is charged, not the bytes received, so texts that have just begun
        // already count in full.
        page->second.reserved += total;
        ++page->second.texts;
        Text text;
        text.cmd = cmd;
        // Its whole length at once: the text never grows by copying itself.
        text.bytes.reserve(total);
        text.total = total;
        text.touched = Clock::now();
        // The sweeper sleeps without a deadline only while the store is empty, so only the first
        // text needs to wake it. Notifying before the insert works because the mutex is still
        // held.
        if (texts_.empty())
            first_text_.notify_one();
        found = texts_.emplace(std::move(key), std::move(text)).first;
    }
    if (found == texts_.end())
        return std::unexpected(fmt::format("invalid part: no text {} is being sent", id));
    Text& text = found->second;
    // The held bytes never exceed the total, so the subtraction cannot wrap. With a total of 8 and
    // 4 held, the next piece must be at 4 and bring at most 4 bytes; 5 would drop the whole text.
    if (at != text.bytes.size() || total != text.total || piece.size() > text.total - text.bytes.size() ||
        cmd != text.cmd) {
        erase_locked(found);
        return std::unexpected(fmt::format("invalid part: a piece of {} came out of order or past its end", id));
    }
    text.bytes.append(piece);
    text.touched = Clock::now();
    return {};
}

Status InvokeParts::fill(std::string_view owner, std::string_view cmd, const Json& parts, Payload& payload) {
    Json none;
    Json* found_args = std::get_if<Json>(&payload.value);
    // A payload that holds no JSON falls back to the null value, which the object check then
    // refuses.
    Json& args = found_args ? *found_args : none;
    if (!parts.is_object() || !args.is_object())
        return std::unexpected(std::string("invalid parts: expected {\"member\": id} beside an argument object"));
    std::lock_guard lock(mutex_);
    Status outcome;
    // A failure does not end the loop: the remaining named texts are still taken out, so they
    // don't hold room until the idle limit. Members moved in before the failure stay in the
    // argument.
    for (const auto& [member, id] : parts.items()) {
        auto found = id.is_string() ? texts_.find(Key{std::string(owner), id.get<std::string>()}) : texts_.end();
        if (found == texts_.end()) {
            outcome = std::unexpected(fmt::format("invalid parts: the text of {} was not sent", member));
            continue;
        }
        // Moving a Text leaves its total, a plain integer, as it was, and erase_locked() still
        // needs it to give the page its room back.
        Text text = std::move(found->second);
        erase_locked(found);
        if (!outcome)
            continue;
        if (text.cmd != cmd) {
            outcome =
                std::unexpected(fmt::format("invalid parts: the text of {} was sent for another command", member));
        } else if (text.bytes.size() != text.total) {
            outcome = std::unexpected(fmt::format("invalid parts: the text of {} is cut short", member));
        } else if (args.contains(member)) {
            outcome = std::unexpected(fmt::format("invalid parts: the member {} is given twice", member));
        } else {
            args[member] = std::move(text.bytes);
        }
    }
    return outcome;
}

// Counts bytes received, not room reserved: a text of total 8 with 4 bytes in adds 4 here but 8 to
// its page.
std::uint64_t InvokeParts::bytes_held() const {
    std::lock_guard lock(mutex_);
    std::uint64_t total = 0;
    for (const auto& [key, text] : texts_)
        total += text.bytes.size();
    return total;
}

// The caller holds the mutex. The page is looked up without a check, so each text must have its
// page entry, which goes with the page's last text. Returns the following text, for erasing while
// iterating.
std::map<InvokeParts::Key, InvokeParts::Text>::iterator InvokeParts::erase_locked(std::map<Key, Text>::iterator text) {
    auto page = pages_.find(text->first.first);
    page->second.reserved -= text->second.total;
    if (--page->second.texts == 0)
        pages_.erase(page);
    return texts_.erase(text);
}

void InvokeParts::sweep(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (texts_.empty()) {
            first_text_.wait(lock, stop, [this] { return !texts_.empty(); });
            continue;
        }
        // Parts only ever move a text's time on, so the earliest one found now is the next to wake for.
        auto next = Clock::time_point::max();
        for (const auto& [key, text] : texts_)
            next = std::min(next, text.touched + limits_.idle);
        // The predicate is constant, so only the deadline or a stop ends this wait. A text added
        // meanwhile falls due later than this deadline, so nothing is missed.
        first_text_.wait_until(lock, stop, next, [] { return false; });
        if (stop.stop_requested())
            break;
        // Freed outside the lock: a text may be gigabytes, and the pages' parts need not wait for that.
        std::vector<Text> idle;
        const auto now = Clock::now();
        for (auto it = texts_.begin(); it != texts_.end();) {
            // Times are read afresh, since pieces may have come during the wait. With a limit of 2
            // minutes, a text touched at 0:00 and 1:30 survives the wake at 2:00 and is next due
            // at 3:30.
            if (now - it->second.touched >= limits_.idle) {
                idle.push_back(std::move(it->second));
                it = erase_locked(it);
            } else {
                ++it;
            }
        }
        lock.unlock();
        idle.clear();
        // The waits at the top of the loop need the lock held again.
        lock.lock();
    }
}

}  // namespace fw
