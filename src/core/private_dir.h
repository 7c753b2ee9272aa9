// The application's own folders (the application data folder) hold keys and databases, so a folder
// that has to be created is made private to the user (mode 0700); missing parents get the usual mode.
#pragma once

#include <filesystem>

#include "core/result.h"

// Succeeds when the folder exists afterwards, whoever created it; the error is the system's text.
Status create_private_dir(const std::filesystem::path& dir);

// Succeeds when `dir` is a folder of this account's in which no other account can put, replace or remove
// a file (no write access for group or others); a lock or socket kept there is this account's alone.
// The error says what is wrong with it ("belongs to another account (uid 65534)", "is open to other
// accounts (mode 0777)", "is not a folder", or the system's text).
Status check_private_dir(const std::filesystem::path& dir);
