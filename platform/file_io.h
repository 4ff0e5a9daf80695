// Whole-file reading and atomic replacement of small files (the configuration
// file). Paths are UTF-8 disk paths. Failures raise Exception with a message
// that names the path (in Windows-1250, like every message of the system).
// Thread-safe; two writers of the same path are not serialised, the last
// rename wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/exception.h"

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
// old content or the whole new content, never a part: the bytes go to a new
// file made in the same folder (O_CREAT|O_EXCL|O_NOFOLLOW), which is flushed
// to disk and then renamed over the old entry (renameat). A link in the
// file's place is replaced by the file, never written through. The new file
// keeps the old one's access mode (a new file gets 0644 less the umask),
// less any right of the group or others to write; with `mode` it gets
// exactly that mode. On failure the new file is removed, the old one is left
// as it was, and `Cannot create file "<path>". <reason>` or `Error writing
// file "<path>". <reason>` is raised. Missing folders are not created.
void ReplaceFileContents(const std::string& path, std::string_view bytes);
// The failures ReadWholeFile raises when the file cannot be opened, and
// ReplaceFileContents when it cannot be created.
Exception FileOpenError(const std::string& path, int error_number);
Exception FileCreationError(const std::string& path, int error_number);
// The same for the entry `name` of the open `folder` (O_PATH will do), which
// the messages call `path`.
void ReplaceFileContentsAt(int folder, const std::string& name, const std::string& path,
                           std::string_view bytes, std::optional<uint32_t> mode = std::nullopt);

}  // namespace zelmora
