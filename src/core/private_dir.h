// The application's own folders (the application data folder) hold keys and databases, so a folder
// that has to be created is made private to the user (mode 0700); missing parents get the usual mode.
#pragma once

#include <filesystem>

#include "core/result.h"

// Succeeds when the folder exists afterwards, whoever created it; the error is the system's text.
Status create_private_dir(const std::filesystem::path& dir);
