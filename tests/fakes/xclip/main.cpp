// A stand-in for the clipboard helpers (run as "xclip" or "wl-copy" through links to it). Like the real
// ones it reads the picture from standard input and leaves a process of its own behind that keeps the
// standard output and error it inherited open for a while.
//
//   $FAKE_XCLIP_RECORD   file that receives the name it ran under and its arguments, one per line;
//                        the bytes of standard input go to the same name with ".stdin" appended
//   $FAKE_XCLIP_LINGER_MS how long the process left behind stays (default 3000); when it ends it writes
//                        the record's name with ".gone" appended
//   $FAKE_XCLIP_EXIT     exit with this status after saying "Error: Can't open display" on stderr
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (const char* record = std::getenv("FAKE_XCLIP_RECORD")) {
        std::ofstream args(record);
        args << std::filesystem::path(argv[0]).filename().string() << "\n";
        for (int i = 1; i < argc; ++i)
            args << argv[i] << "\n";
        std::ofstream(std::string(record) + ".stdin", std::ios::binary) << input;
    }
    if (const char* status = std::getenv("FAKE_XCLIP_EXIT")) {
        std::fputs("Error: Can't open display: (null)\n", stderr);
        return std::atoi(status);
    }
    const char* linger = std::getenv("FAKE_XCLIP_LINGER_MS");
    const int linger_ms = linger ? std::atoi(linger) : 3000;
    if (::fork() == 0) {
        // The clipboard owner: holds the inherited outputs until it ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(linger_ms));
        if (const char* record = std::getenv("FAKE_XCLIP_RECORD"))
            std::ofstream(std::string(record) + ".gone") << "gone\n";
        std::_Exit(0);
    }
    return 0;
}
