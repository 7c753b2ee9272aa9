/*
 * Runs a GStreamer pipeline into a file and returns that file's bytes. The file keeps one fixed
 * name, so calls sharing a folder write to the same path.
 */
#include "support/gst_media.h"

#include <sstream>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace test_support {
namespace {

const std::filesystem::path kGstLaunch = "/usr/bin/gst-launch-1.0";

}  // namespace

bool have_gstreamer() {
    return std::filesystem::exists(kGstLaunch);
}

Result<std::string> gst_media(const std::string& pipeline, const std::filesystem::path& folder) {
    const std::filesystem::path made = folder / "gst-made";
    std::vector<std::string> args = {"-q"};
    // Splits at whitespace with no quoting: "a ! b" gives three arguments, so the folder's path
    // must hold no spaces.
    std::istringstream words(pipeline + " ! filesink location=" + made.string());
    for (std::string word; words >> word;)
        args.push_back(word);
    auto run = TRY(platform::run_process({.program = kGstLaunch, .args = args, .timeout = std::chrono::seconds(120)}));
    if (run.exit_code != 0)
        return std::unexpected("gst-launch-1.0 " + pipeline + ": " + run.stderr_text);
    return read_file(made);
}

}  // namespace test_support
