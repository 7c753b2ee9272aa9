// A stand-in for the Jimeng canvas tool: checks the runner's leading options, logs every call in its state
// folder, and answers from a script the test leaves there (or with a plain default answer).
//
// Call log: "<state>/calls.jsonl", one JSON object per call:
//   {"args": [...after the leading options], "stateDir": "...", "stdin": "...", "startMs": N, "endMs": N,
//    "pid": N}
// Script: "<state>/script.json", {"rules": [rule, ...]}; the first rule whose "prefix" (a list of
// arguments) starts the call's arguments and that has answers left answers:
//   {"prefix": ["canvas", "ls"], "times": 2,            // answers this many calls, then is passed over
//    "stdout": "...", "stderr": "...", "exit": 0,       // texts written, exit code
//    "stdoutHex": "61ff",                               // raw bytes written after "stdout"
//    "signal": 9, "sleepMs": 1500,                      // die by a signal; sleep before answering
//    "output": "...", "outputName": "f"}                // written to the path after "-o" (or to the
//                                                       // file of that name inside it)
// In "stdout", "{{--name}}" stands for the argument that follows "--name" in the call (empty when the call
// has no such option): an answer can name what the call was given, as the tool names a submission in its
// error's "operationRef".
// Counts of used answers live in "<state>/script-counts.json", so sequences span calls.
// Without a script (or without a matching rule): "version" answers {"ok":true,"data":{"version":"1.0.0"}},
// anything else {"ok":true,"data":{"args":[...]}}.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::json;

const std::vector<std::string> kLeading = {"--profile", "tarnis", "--format", "json", "--non-interactive"};

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string read_all(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `body` holding an exclusive lock on `path`, so concurrent calls do not mix their writes.
template <class Body>
void locked(const std::string& path, Body body) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    body();
    if (fd >= 0)
        ::close(fd);
}

void append_line(const std::string& path, const std::string& line) {
    locked(path + ".lock", [&] {
        std::ofstream out(path, std::ios::app | std::ios::binary);
        out << line << '\n';
    });
}

bool starts_with(const std::vector<std::string>& args, const Json& prefix) {
    if (!prefix.is_array() || prefix.size() > args.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (!prefix[i].is_string() || prefix[i].get<std::string>() != args[i])
            return false;
    }
    return true;
}

// The rule that answers this call, counting its use.
Json pick_rule(const std::string& state, const std::vector<std::string>& args) {
    std::ifstream script_file(state + "/script.json");
    if (!script_file)
        return nullptr;
    Json script = Json::parse(read_all(script_file), nullptr, false);
    if (!script.is_object() || !script["rules"].is_array())
        return nullptr;
    Json chosen = nullptr;
    std::string counts_path = state + "/script-counts.json";
    locked(counts_path + ".lock", [&] {
        std::ifstream counts_file(counts_path);
        Json counts = counts_file ? Json::parse(read_all(counts_file), nullptr, false) : Json::object();
        if (!counts.is_object())
            counts = Json::object();
        const auto& rules = script["rules"];
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const Json& rule = rules[i];
            if (!starts_with(args, rule.value("prefix", Json::array())))
                continue;
            std::string key = std::to_string(i);
            std::int64_t used = counts.value(key, 0);
            if (rule.contains("times") && used >= rule["times"].get<std::int64_t>())
                continue;
            counts[key] = used + 1;
            chosen = rule;
            break;
        }
        std::ofstream(counts_path, std::ios::trunc) << counts.dump();
    });
    return chosen;
}

// `text` with each "{{--name}}" replaced by the call's value of that option.
std::string with_call_values(std::string text, const std::vector<std::string>& args) {
    for (std::size_t at = text.find("{{--"); at != std::string::npos; at = text.find("{{--", at)) {
        std::size_t end = text.find("}}", at);
        if (end == std::string::npos)
            break;
        std::string option = text.substr(at + 2, end - at - 2);
        std::string value;
        auto found = std::find(args.begin(), args.end(), option);
        if (found != args.end() && std::next(found) != args.end())
            value = *std::next(found);
        text.replace(at, end + 2 - at, value);
        at += value.size();
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t start = now_ms();
    std::vector<std::string> all(argv + 1, argv + argc);
    if (all.size() < kLeading.size() || !std::equal(kLeading.begin(), kLeading.end(), all.begin())) {
        std::cerr << "fake-dreamina: the leading options must be --profile tarnis --format json --non-interactive\n";
        return 97;
    }
    std::vector<std::string> args(all.begin() + static_cast<std::ptrdiff_t>(kLeading.size()), all.end());
    const char* state_env = std::getenv("DREAMINA_CANVAS_STATE_DIR");
    std::string state = state_env ? state_env : ".";
    std::string input = read_all(std::cin);

    Json rule = pick_rule(state, args);
    auto log_call = [&] {
        Json line = {{"args", args},      {"stateDir", state_env ? Json(state) : Json(nullptr)},
                     {"stdin", input},    {"startMs", start},
                     {"endMs", now_ms()}, {"pid", ::getpid()}};
        append_line(state + "/calls.jsonl", line.dump());
    };
    if (rule.is_null()) {
        Json data = args == std::vector<std::string>{"version"} ? Json{{"version", "1.0.0"}} : Json{{"args", args}};
        std::cout << Json{{"ok", true}, {"data", data}}.dump() << '\n';
        log_call();
        return 0;
    }
    if (rule.contains("sleepMs"))
        std::this_thread::sleep_for(std::chrono::milliseconds(rule["sleepMs"].get<std::int64_t>()));
    if (rule.contains("output")) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] != "-o")
                continue;
            std::string target = args[i + 1];
            if (rule.contains("outputName"))
                target += "/" + rule["outputName"].get<std::string>();
            std::ofstream(target, std::ios::binary) << rule["output"].get<std::string>();
        }
    }
    std::cout << with_call_values(rule.value("stdout", std::string()), args);
    std::string hex = rule.value("stdoutHex", std::string());
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        std::cout << static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::cout << std::flush;
    std::cerr << rule.value("stderr", std::string()) << std::flush;
    log_call();
    if (rule.contains("signal")) {
        std::signal(rule["signal"].get<int>(), SIG_DFL);
        std::raise(rule["signal"].get<int>());
    }
    return rule.value("exit", 0);
}
