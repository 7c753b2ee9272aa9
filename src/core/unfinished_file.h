// A file being made that is removed unless it was finished, so that a write that fails part-way leaves
// no cut or empty file where a whole one was meant to be.
#pragma once

#include <string>

class UnfinishedFile {
  public:
    // `path` names the file just opened (and created or truncated) for writing. Only a regular file or a
    // link under that name is removed (unlinking a link leaves what it leads to): a device the name
    // itself is (/dev/full) is no file this write made.
    explicit UnfinishedFile(std::string path);
    ~UnfinishedFile();
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    // The file is whole (or has been renamed into its place): it stays.
    void finish() { path_.clear(); }

  private:
    std::string path_;  // empty once finished, or when the file is none to remove
};
