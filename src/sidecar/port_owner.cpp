/*
 * Decides whether a port is served by a given program file, using only what /proc shows. The
 * search runs in three steps: port to the inodes of its listening sockets, inodes to the processes
 * holding them, and each process up through its parents until one runs the wanted file. Whatever
 * cannot be read on the way counts as no match, so the answer falls to false. Nothing is cached;
 * each call reads /proc afresh.
 */
#include "sidecar/port_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sidecar {
namespace {

// The state column's hexadecimal code for a listening TCP socket.
constexpr std::string_view kListenState = "0A";
// Far more than any real process chain; guards against a loop in what /proc reports mid-change.
constexpr int kMaxAncestors = 64;

// The inodes of the listening sockets on the port, from the kernel's socket tables.
std::set<std::string> listening_inodes(std::uint16_t port) {
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // The port follows the last colon of the local address in hexadecimal: a local field
            // ending in ":10DE" is port 4318.
            auto colon = local.rfind(':');
            if (colon == std::string::npos || state != kListenState || inode.empty() || inode == "0")
                continue;
            unsigned local_port = 0;
            auto port_text = std::string_view(local).substr(colon + 1);
            auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), local_port, 16);
            if (ec == std::errc() && local_port == port)
                inodes.insert(inode);
        }
    }
    return inodes;
}

// The processes that hold one of the sockets open.
std::vector<pid_t> socket_holders(const std::set<std::string>& inodes) {
    std::vector<pid_t> holders;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        // Entries of /proc whose whole name is not a number are not processes and are skipped.
        pid_t pid = 0;
        auto [end, parse_ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parse_ec != std::errc() || end != name.data() + name.size())
            continue;
        std::error_code fd_ec;
        // When the descriptor folder cannot be opened, as for many processes of other users, the
        // loop has no entries and the process is passed over.
        for (const auto& fd : std::filesystem::directory_iterator(entry.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            auto target = std::filesystem::read_symlink(fd.path(), link_ec).string();
            if (link_ec || !target.starts_with("socket:[") || !target.ends_with(']'))
                continue;
            // Cuts out the inode: "socket:[12345]" has 14 characters, so 5 are taken from position
            // 8.
            if (inodes.contains(target.substr(8, target.size() - 9))) {
                holders.push_back(pid);
                // One matching descriptor is enough; going on could list the process twice.
                break;
            }
        }
    }
    return holders;
}

// Gives 0 when the process is gone or its record cannot be read, which ends the walk in
// port_served_by.
pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold anything, blanks and ")" included: read after the last ")".
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    // From "42 (a) b) S 17 ..." this leaves " S 17 ...", so the state is S and the parent 17.
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// Comparing device and inode makes the result independent of the path's spelling and of links.
bool runs_file(pid_t pid, const struct stat& program) {
    struct stat exe {};
    if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &exe) != 0)
        return false;
    return exe.st_dev == program.st_dev && exe.st_ino == program.st_ino;
}

}  // namespace

bool port_served_by(std::uint16_t port, const std::filesystem::path& program) {
    struct stat wanted {};
    if (::stat(program.c_str(), &wanted) != 0)
        return false;
    auto inodes = listening_inodes(port);
    if (inodes.empty())
        return false;
    for (pid_t pid : socket_holders(inodes)) {
        // Depth 0 is the socket holder itself. The walk stops before process 1 and at the 0 that
        // parent_of gives on failure.
        for (int depth = 0; pid > 1 && depth < kMaxAncestors; ++depth, pid = parent_of(pid)) {
            if (runs_file(pid, wanted))
                return true;
        }
    }
    return false;
}

}  // namespace sidecar
