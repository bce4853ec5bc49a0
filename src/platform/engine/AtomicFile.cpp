/*
 * Replaces and reads whole files with POSIX and C stdio calls. A write moves strictly from
 * temporary file to fsync to close to rename, and a failure on the way removes the temporary file
 * and reports the system's reason.
 */
#include <engine/AtomicFile.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace engine {

void WriteFileAtomically(const std::filesystem::path& path, std::string_view contents) {
    std::error_code ec;
    // An error here is not checked: if the directory is still missing, the open below fails and
    // throws.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path tmp = path;
    // The process id keeps two processes writing the same target from sharing a temporary file.
    tmp += ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close and unlink may overwrite errno.
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(err));
        }
        // write may accept only part: after 4096 of 10000 bytes the next turn offers the remaining
        // 5904.
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot replace " + path.string() + ": " + std::strerror(err));
    }
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT)
            return std::nullopt;
        throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    std::string out;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed)
        throw std::runtime_error("cannot read " + path.string());
    return out;
}

}  // namespace engine
