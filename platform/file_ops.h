// Single file-system operations used by the file commands and the scan,
// each on an entry `name` (one path component, UTF-8) of a folder given as
// a descriptor (see platform/root_folder.h): the folder is reached once,
// and a link in the entry's place is never followed. Functions that can
// fail return 0 or the errno value, so that the caller can word its own
// message (SystemErrorText gives the system's text).
// Thread-safe; no shared state.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace zelmora {

// Removes a file or a link, never a folder.
int RemoveFileAt(int folder, const std::string& name);
// True when entries can be created and removed in the folder.
bool FolderWritable(int folder);
// Sets the last-modification time only (the access time is left alone); a
// link in the entry's place gets the time itself.
int SetModificationTimeAt(int folder, const std::string& name, time_t modified);
// The device that holds the open file or folder; false when it cannot tell.
bool DeviceOf(int fd, dev_t& device);
// The size of an open regular file; false for anything else (a folder, a
// FIFO, a device) or when it cannot tell.
bool RegularFileSize(int fd, uint64_t& size);
// Flushes every file system buffer of the file system that holds `fd`.
int SyncFileSystem(int fd);
// Reads up to `capacity` bytes; 0 at the end, -1 with errno set on failure
// (interrupted reads are retried).
ssize_t ReadSome(int fd, char* buffer, size_t capacity);

// The folder part of a path ("." when it has no '/').
std::string FolderOf(const std::string& path);

}  // namespace zelmora
