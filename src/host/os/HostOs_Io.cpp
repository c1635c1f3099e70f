// Files opened for reading, writing and appending, seeking, renaming and
// deleting, by path or by a name inside a folder held open. Nothing but a
// regular file is ever opened (a log also takes a character device), and a
// FIFO cannot hold up the open. A name inside a folder is never followed
// when it is a link, and the folder itself is reached from a trusted root
// one component at a time without following any link.
#include "host/os/HostOs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a file is: a path (dir AT_FDCWD, links followed as the system does)
// or one name inside a folder held open (a link there is never followed).
struct Where {
    int dir;
    const char* name;
    bool follow;
};

Where ByPath(const char* path) { return {AT_FDCWD, path, true}; }

bool IsOneName(const char* name) {
    return name && *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

Where Inside(HostOsAt at) { return {IsOneName(at.name) && at.folder >= 0 ? at.folder : -1, at.name, false}; }

bool Usable(const Where& w) { return w.name && *w.name && (w.dir == AT_FDCWD || w.dir >= 0); }

bool IsRegular(mode_t mode) { return S_ISREG(mode); }
bool IsRegularOrTerminal(mode_t mode) { return S_ISREG(mode) || S_ISCHR(mode); }

// Opens, then checks what was opened: only once it is known to be a regular
// file is it truncated.
int OpenChecked(const Where& w, int flags, bool (*accept)(mode_t), bool truncate, uint64_t* sizeOut) {
    if (!Usable(w)) {
        errno = EINVAL;
        return -1;
    }
    const int extra = O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (w.follow ? 0 : O_NOFOLLOW);
    const int fd = openat(w.dir, w.name, flags | extra, 0666);
    if (fd < 0) return -1;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && (!accept(st.st_mode) || st.st_size < 0)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ok = false;
    }
    if (ok && truncate && ftruncate(fd, 0) != 0) ok = false;
    if (!ok) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if (sizeOut) *sizeOut = static_cast<uint64_t>(st.st_size);
    return fd;
}

bool Lstat(const Where& w, struct stat* st) {
    return Usable(w) && fstatat(w.dir, w.name, st, w.follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool DeleteFile(const Where& w) {
    struct stat st;
    if (!Usable(w) || fstatat(w.dir, w.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
    return unlinkat(w.dir, w.name, 0) == 0;
}

bool RenameFile(const Where& from, const Where& to) {
    struct stat st;
    if (!Usable(from) || !Usable(to)) return false;
    if (fstatat(from.dir, from.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    if (fstatat(to.dir, to.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return false;
    return renameat(from.dir, from.name, to.dir, to.name) == 0;
}

HostOsFileKind KindOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return HostOsFileKind::Directory;
    if (S_ISFIFO(st.st_mode)) return HostOsFileKind::Fifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return HostOsFileKind::Device;
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return HostOsFileKind::Other;
    return HostOsFileKind::Regular;
}

// The folder and its parents, from the outermost (links followed: the
// path is trusted).
bool MakeFolderChain(const char* path) {
    char buffer[kHostOsPathMax];
    const size_t n = strlen(path);
    if (n == 0 || n + 1 > sizeof buffer) return false;
    memcpy(buffer, path, n + 1);
    for (size_t i = 1; i <= n; ++i) {
        if (buffer[i] != '/' && buffer[i] != 0) continue;
        const char keep = buffer[i];
        buffer[i] = 0;
        const bool ok = HostOs_MakeDirectory(buffer);
        buffer[i] = keep;
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int HostOs_OpenRegularFileForRead(const char* path, uint64_t* sizeOut) {
    return OpenChecked(ByPath(path), O_RDONLY, IsRegular, false, sizeOut);
}

int HostOs_CreateFileForWrite(const char* path) {
    return OpenChecked(ByPath(path), O_WRONLY | O_CREAT, IsRegular, true, nullptr);
}

int HostOs_OpenForAppend(const char* path) {
    return OpenChecked(ByPath(path), O_WRONLY | O_CREAT | O_APPEND, IsRegularOrTerminal, false, nullptr);
}

int HostOs_OpenReadWrite(const char* path, bool truncate) {
    return OpenChecked(ByPath(path), O_RDWR | O_CREAT, IsRegular, truncate, nullptr);
}

int64_t HostOs_Seek(int fd, int64_t offset, int whence) {
    const int how = whence == 1 ? SEEK_CUR : (whence == 2 ? SEEK_END : SEEK_SET);
    const off_t at = lseek(fd, static_cast<off_t>(offset), how);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

bool HostOs_DeleteFile(const char* path) { return DeleteFile(ByPath(path)); }

bool HostOs_RenameFile(const char* from, const char* to) { return RenameFile(ByPath(from), ByPath(to)); }

bool HostOs_IsWritable(const char* path) { return path && *path && access(path, W_OK) == 0; }

// ---- names inside a folder held open ----------------------------------------------------

int HostOs_OpenFolderBeneath(const char* root, const char* rest, bool make) {
    if (!root || root[0] != '/' || !rest) return -1;
    if (make && !MakeFolderChain(root)) return -1;
    int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* p = rest; fd >= 0 && *p;) {
        const char* end = strchr(p, '/');
        const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        char name[256];
        if (n >= sizeof name) {
            close(fd);
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(name, p, n);
        name[n] = 0;
        p += n;
        if (*p == '/') ++p;
        if (n == 0 || strcmp(name, ".") == 0) continue;
        int next = -1;
        if (strcmp(name, "..") == 0) {
            errno = EACCES;  // never above where the walk began
        } else {
            // O_NOFOLLOW: a link, even one to a folder, ends the walk.
            next = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT && make && (mkdirat(fd, name, 0777) == 0 || errno == EEXIST))
                next = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int err = errno;
        close(fd);
        errno = err;
        fd = next;
    }
    return fd;
}

HostOsFileKind HostOs_GetFileKindAt(HostOsAt at, uint64_t* sizeOut) {
    if (sizeOut) *sizeOut = 0;
    struct stat st;
    if (!Lstat(Inside(at), &st)) return HostOsFileKind::Missing;
    const HostOsFileKind kind = KindOf(st);
    if (kind == HostOsFileKind::Regular && sizeOut) *sizeOut = static_cast<uint64_t>(st.st_size);
    return kind;
}

bool HostOs_IsWritableAt(HostOsAt at) {
    const Where w = Inside(at);
    return Usable(w) && faccessat(w.dir, w.name, W_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

int HostOs_OpenRegularFileForReadAt(HostOsAt at, uint64_t* sizeOut) {
    return OpenChecked(Inside(at), O_RDONLY, IsRegular, false, sizeOut);
}

int HostOs_CreateFileForWriteAt(HostOsAt at) {
    return OpenChecked(Inside(at), O_WRONLY | O_CREAT, IsRegular, true, nullptr);
}

int HostOs_OpenForAppendAt(HostOsAt at) {
    return OpenChecked(Inside(at), O_WRONLY | O_CREAT | O_APPEND, IsRegular, false, nullptr);
}

int HostOs_OpenReadWriteAt(HostOsAt at, bool truncate) {
    return OpenChecked(Inside(at), O_RDWR | O_CREAT, IsRegular, truncate, nullptr);
}

bool HostOs_DeleteFileAt(HostOsAt at) { return DeleteFile(Inside(at)); }

bool HostOs_RenameFileAt(HostOsAt from, HostOsAt to) { return RenameFile(Inside(from), Inside(to)); }
