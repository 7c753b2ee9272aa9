/*
 * Runs the headless program as a child process for each call, with the folders and environment the
 * constructor prepared. run() turns invokes into text and passes it to run_text(), which starts
 * the process and parses its output line by line into a HeadlessResult. The setters and
 * run_as_ordinary_user() change only what later runs see. Problems in starting the program or in
 * its output are recorded as test failures, not thrown.
 */
#include "support/headless_runner.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process.h"

namespace test_support {

// A line that was not JSON is stored as a string, so the is_object() test passes over it.
std::vector<nlohmann::json> HeadlessResult::replies() const {
    std::vector<nlohmann::json> found;
    for (const auto& line : lines) {
        if (line.is_object() && line.contains("cmd"))
            found.push_back(line);
    }
    return found;
}

std::vector<nlohmann::json> HeadlessResult::events() const {
    std::vector<nlohmann::json> found;
    for (const auto& line : lines) {
        if (line.is_object() && line.contains("event"))
            found.push_back(line);
    }
    return found;
}

nlohmann::json invoke(std::string cmd, nlohmann::json args) {
    return {{"cmd", std::move(cmd)}, {"args", std::move(args)}};
}

HeadlessRunner::HeadlessRunner() {
    for (const auto& folder : {home(), data_home(), config_home(), runtime_dir()}) {
        std::filesystem::create_directories(folder);
    }
    // The runtime folder must be private to its user, as the system makes it.
    std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
    env_ = {
        {"HOME", home().string()},
        {"XDG_DATA_HOME", data_home().string()},
        {"XDG_CONFIG_HOME", config_home().string()},
        {"XDG_RUNTIME_DIR", runtime_dir().string()},
        {"XDG_CACHE_HOME", (root_ / "cache").string()},
        {"NO_COLOR", "1"},
        {"TARNIS_LOG", std::nullopt},
    };
}

// Appends without replacing: setting HOME leaves two entries, the constructor's first, so the
// order of the list matters.
void HeadlessRunner::set_env(std::string name, std::optional<std::string> value) {
    env_.emplace_back(std::move(name), std::move(value));
}

std::filesystem::path HeadlessRunner::program() {
    return build_dir() / "tarnis-headless";
}

// Call it after the test has placed its files, since anything root adds to the folders later stays
// root's. A failed ASSERT_EQ returns from here at once, leaving as_nobody_ false.
void HeadlessRunner::run_as_ordinary_user() {
    if (::geteuid() != 0)
        return;
    constexpr uid_t kNobody = 65534;
    std::error_code ec;
    // The iterator does not yield the root folder itself, hence the separate chown below. lchown
    // changes a symbolic link and not its target, which may lie outside the runner's folders.
    for (auto it = std::filesystem::recursive_directory_iterator(root_.path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ASSERT_EQ(::lchown(it->path().c_str(), kNobody, kNobody), 0) << it->path();
    ASSERT_EQ(::chown(root_.path().c_str(), kNobody, kNobody), 0);
    as_nobody_ = true;
}

HeadlessResult HeadlessRunner::run(const std::vector<nlohmann::json>& invokes, std::vector<std::string> args,
                                   std::chrono::milliseconds timeout) const {
    std::string input;
    // dump() without an indent escapes line breaks inside strings, so each invoke stays on one
    // line.
    for (const auto& line : invokes)
        input += line.dump() + "\n";
    return run_text(std::move(input), std::move(args), timeout);
}

HeadlessResult HeadlessRunner::run_text(std::string stdin_text, std::vector<std::string> args,
                                        std::chrono::milliseconds timeout) const {
    const std::filesystem::path started = program_.value_or(program());
    platform::ProcessSpec spec{.program = started, .args = std::move(args), .env = env_};
    if (as_nobody_) {
        // Clearing the groups drops root's supplementary ones, which could still grant access to
        // files. The "--" ends setpriv's own options, so arguments such as --help reach the
        // program.
        std::vector<std::string> wrapped{"--reuid",        "65534", "--regid",       "65534",
                                         "--clear-groups", "--",    started.string()};
        wrapped.insert(wrapped.end(), spec.args.begin(), spec.args.end());
        spec.program = "setpriv";
        spec.args = std::move(wrapped);
    }
    spec.working_dir = working_dir_.value_or(home());
    spec.stdin_text = std::move(stdin_text);
    spec.timeout = timeout;
    auto ran = platform::run_process(spec);
    HeadlessResult result;
    if (!ran) {
        ADD_FAILURE() << "tarnis-headless did not start: " << ran.error();
        result.exit_code = -1;
        return result;
    }
    result.exit_code = ran->exit_code;
    result.timed_out = ran->timed_out;
    result.stderr_text = std::move(ran->stderr_text);
    std::string_view rest = ran->stdout_text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 on a last line with no newline and the
        // loop would never finish. For example, "{}\n\n[1]" gives two entries, {} and [1].
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty())
            continue;
        // The false makes bad input come back as a discarded value instead of an exception.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        // Standard output carries only the protocol; anything else there is a fault of the program.
        if (parsed.is_discarded())
            ADD_FAILURE() << "tarnis-headless wrote a line that is not JSON: " << line;
        // A bad line keeps its place as a JSON string, so the order of the output is preserved.
        result.lines.push_back(parsed.is_discarded() ? nlohmann::json(std::string(line)) : std::move(parsed));
    }
    return result;
}

}  // namespace test_support
