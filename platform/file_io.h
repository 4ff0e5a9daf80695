// Whole-file reading and atomic replacement of small files (the configuration
// file). Paths are UTF-8 disk paths. Failures raise Exception with a message
// that names the path (in Windows-1250, like every message of the system).
// Thread-safe; two writers of the same path are not serialised, the last
// rename wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// The file's bytes, unchanged. Raises `Cannot open file "<path>". <reason>`
// when it cannot be opened and `Error reading file "<path>". <reason>` when a
// read fails.
std::string ReadWholeFile(const std::string& path);

// 0 when the file at `path` opens for reading and is no folder, otherwise
// the errno value of the open, or EISDIR (for a caller that words its own
// message).
int ReadableFileError(const std::string& path);

// Like ReadWholeFile, but a file that is not there gives nullopt instead of
// an error (any other failure still raises).
std::optional<std::string> ReadFileIfPresent(const std::string& path);

// Replaces the file at `path` with `bytes` so that the path holds either the
// old content or the whole new content, never a part: the bytes go to a
// temporary file in the same folder, which is flushed to disk and then
// renamed over the old file. The new file keeps the old one's access mode
// (a new file gets 0666 less the umask). On failure the temporary file is
// removed, the old file is left as it was, and `Cannot create file "<path>".
// <reason>` or `Error writing file "<path>". <reason>` is raised. Missing
// folders are not created.
void ReplaceFileContents(const std::string& path, std::string_view bytes);

// A copy of the file at `from` replaces the file at `to` as ReplaceFileContents
// replaces it, with the mode of `from` (and, where we may, its owner). Raises
// as ReadWholeFile and ReplaceFileContents do.
void CopyFileKeepingMode(const std::string& from, const std::string& to);

// ReplaceFileContents for a file only its owner may read: the new file is
// created with mode 0600 and keeps it, whatever the old one had.
void ReplacePrivateFileContents(const std::string& path, std::string_view bytes);

}  // namespace zelmora
