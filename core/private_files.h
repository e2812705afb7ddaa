// The data folder holds the user's books, words and keys: only the user may
// read it. Whatever the process's umask, what the application creates there
// is owner-only: folders 0700, files 0600. Folders and files that already
// exist keep their mode (the user may have chosen it).
#pragma once

#include <filesystem>

namespace mirel {

// Creates `dir` and every missing parent with mode 0700. Throws
// Error(kIoError) when a folder cannot be created.
void createPrivateDirectories(const std::filesystem::path& dir);

// Creates `file` empty with mode 0600 when it does not exist (its folder
// must). For files that a library creates by itself with a wider mode
// (SQLite gives a database 0644 less the umask, and its -wal and -shm files
// the database's mode). Throws Error(kIoError) when it cannot be created.
void createPrivateFile(const std::filesystem::path& file);

}  // namespace mirel
