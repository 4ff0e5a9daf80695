// Single file-system operations used by the file commands. Paths are UTF-8.
// Functions that can fail return 0 or the errno value, so that the caller can
// word its own message (SystemErrorText gives the system's text).
// Thread-safe; no shared state.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

namespace zelmora {

// Creates one folder with default rights; the parent is not created.
int MakeDirectory(const std::string& path);
// Removes a file or a link, never a folder.
int RemoveFile(const std::string& path);
// True when `path` names an entry other than a folder (links not followed).
bool IsNonDirectoryEntry(const std::string& path);
// True when entries can be created and removed in the folder.
bool FolderWritable(const std::string& folder);
// Sets the last-modification time only (the access time is left alone).
int SetModificationTime(const std::string& path, time_t modified);
// The same for the entry `name` of a folder opened with OpenFolder, which
// spares the look-up of the folder's path for each of many files.
int SetModificationTimeAt(int folder, const std::string& name, time_t modified);
// Opens a folder for operations relative to it; -1 with errno set.
int OpenFolder(const std::string& path);
// The device that holds `path` (links followed); false when it is missing.
bool DeviceOf(const std::string& path, dev_t& device);
// Flushes every file system buffer of the file system that holds `path`.
int SyncFileSystem(const std::string& path);
// Opens a file for reading; -1 with errno set when it cannot.
int OpenForReading(const std::string& path);
// Reads up to `capacity` bytes; 0 at the end, -1 with errno set on failure
// (interrupted reads are retried).
ssize_t ReadSome(int fd, char* buffer, size_t capacity);
void CloseFile(int fd);

// The folder part of a path ("." when it has no '/').
std::string FolderOf(const std::string& path);

}  // namespace zelmora
