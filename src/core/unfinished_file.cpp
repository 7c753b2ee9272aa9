/*
 * lstat checks at construction, without following links, whether the name may be removed later; an
 * empty path_ disarms the destructor.
 */
#include "core/unfinished_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

UnfinishedFile::UnfinishedFile(std::string path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
        path_ = std::move(path);
}

UnfinishedFile::~UnfinishedFile() {
    if (!path_.empty())
        ::unlink(path_.c_str());
}
