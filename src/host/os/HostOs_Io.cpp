// Files opened both ways, seeking, renaming and deleting. Like the other
// opens of this layer, nothing but a regular file is ever opened, and a FIFO
// cannot hold up the open.
#include "host/os/HostOs.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int HostOs_OpenReadWrite(const char* path, bool truncate) {
    if (!path || !*path) return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (truncate && ftruncate(fd, 0) != 0)) {
        const int err = errno;
        close(fd);
        errno = err ? err : EINVAL;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int64_t HostOs_Seek(int fd, int64_t offset, int whence) {
    const int how = whence == 1 ? SEEK_CUR : (whence == 2 ? SEEK_END : SEEK_SET);
    const off_t at = lseek(fd, static_cast<off_t>(offset), how);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

bool HostOs_DeleteFile(const char* path) {
    struct stat st;
    if (!path || !*path || lstat(path, &st) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
    return unlink(path) == 0;
}

bool HostOs_RenameFile(const char* from, const char* to) {
    struct stat st;
    if (!from || !to || !*from || !*to || lstat(from, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (lstat(to, &st) == 0 && !S_ISREG(st.st_mode)) return false;
    return rename(from, to) == 0;
}

bool HostOs_IsWritable(const char* path) { return path && *path && access(path, W_OK) == 0; }
