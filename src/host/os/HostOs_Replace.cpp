// Files written whole: a new file beside the target, renamed over it once
// every byte is on disk, then the folder synced so the rename is too. The
// new file's name, ".quillmere-PID-N.tmp", says which process made it, so
// what a killed run left behind can be found and removed later.
#include "host/os/HostOs.h"
#include "host/os/HostProcess.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = ".quillmere-";
constexpr char kSuffix[] = ".tmp";
// Deeper folders than this are not searched for leftovers.
constexpr int kMaxSweepDepth = 64;

bool CopyOut(const char* text, char* out, size_t capacity) {
    const size_t n = strlen(text);
    if (n + 1 > capacity) return false;
    memcpy(out, text, n + 1);
    return true;
}

void CloseKeepingErrno(int fd) {
    const int err = errno;
    if (fd >= 0) close(fd);
    errno = err;
}

// Takes the folder descriptor: on failure it is closed.
bool BeginIn(int folder, const char* name, HostOsReplacement* out) {
    struct stat st;
    bool ok = CopyOut(name, out->target, sizeof out->target) && !strchr(name, '/');
    bool existed = false;
    if (!ok) {
        errno = EINVAL;
    } else if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link here was not followed by the caller, so it is not ours to follow.
        existed = ok = S_ISREG(st.st_mode);
        if (!ok) errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
        ok = errno == ENOENT;
    }
    if (!ok) {
        CloseKeepingErrno(folder);
        out->target[0] = 0;
        return false;
    }
    // O_EXCL makes the name ours; a name taken by someone else is skipped.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        snprintf(out->temporary, sizeof out->temporary, "%s%ld-%u%s", kPrefix, static_cast<long>(getpid()),
                 counter.fetch_add(1), kSuffix);
        // Readable too: a file written over time is read back while open.
        out->fd = openat(folder, out->temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                         0666);
        if (out->fd >= 0) {
            if (existed) fchmod(out->fd, st.st_mode & 07777);
            out->folder = folder;
            return true;
        }
        if (errno != EEXIST) break;
    }
    out->temporary[0] = out->target[0] = 0;
    CloseKeepingErrno(folder);
    return false;
}

void Reset(HostOsReplacement* out) {
    out->fd = -1;
    out->folder = -1;
    out->temporary[0] = out->target[0] = 0;
}

// ".quillmere-PID-N.tmp": the process id, 0 for any other name.
long ReplacementOwner(const char* name) {
    const size_t prefix = sizeof kPrefix - 1;
    const size_t suffix = sizeof kSuffix - 1;
    const size_t n = strlen(name);
    if (n <= prefix + suffix || strncmp(name, kPrefix, prefix) != 0 || strcmp(name + n - suffix, kSuffix) != 0)
        return 0;
    char* end = nullptr;
    const long pid = strtol(name + prefix, &end, 10);
    if (pid <= 0 || end == name + prefix || *end != '-') return 0;
    const char* counter = end + 1;
    if (counter == name + n - suffix) return 0;
    for (const char* p = counter; p < name + n - suffix; ++p)
        if (*p < '0' || *p > '9') return 0;
    return pid;
}

// Takes the folder descriptor.
int SweepFolder(int folder, int depth) {
    DIR* dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return 0;
    }
    int removed = 0;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        struct stat st;
        if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth >= kMaxSweepDepth) continue;
            const int sub = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) removed += SweepFolder(sub, depth + 1);
            continue;
        }
        const long owner = S_ISREG(st.st_mode) ? ReplacementOwner(name) : 0;
        if (owner == 0 || owner == static_cast<long>(getpid()) || !HostProcess_IsGone(static_cast<int32_t>(owner)))
            continue;
        if (unlinkat(folder, name, 0) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

}  // namespace

bool HostOs_BeginReplace(const char* path, HostOsReplacement* out) {
    if (!out) return false;
    Reset(out);
    if (!path || !*path) return false;
    // A link is kept: what it names is the file replaced.
    char target[kHostOsPathMax];
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (S_ISLNK(st.st_mode) ? !HostOs_RealPath(path, target, sizeof target)
                                : !CopyOut(path, target, sizeof target))
            return false;
    } else if (errno != ENOENT || !CopyOut(path, target, sizeof target)) {
        return false;
    }
    char* slash = strrchr(target, '/');
    const char* name = slash ? slash + 1 : target;
    const char* folderPath = ".";
    if (slash == target) folderPath = "/";
    else if (slash) folderPath = target;
    if (slash) *slash = 0;
    const int folder = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder >= 0 && BeginIn(folder, name, out);
}

bool HostOs_BeginReplaceAt(HostOsAt at, HostOsReplacement* out) {
    if (!out) return false;
    Reset(out);
    if (at.folder < 0 || !at.name || !*at.name || strcmp(at.name, ".") == 0 || strcmp(at.name, "..") == 0) return false;
    const int folder = fcntl(at.folder, F_DUPFD_CLOEXEC, 0);
    return folder >= 0 && BeginIn(folder, at.name, out);
}

bool HostOs_CommitReplace(HostOsReplacement* replacement) {
    if (!replacement || replacement->fd < 0) return false;
    const bool synced = fsync(replacement->fd) == 0;
    const bool closed = close(replacement->fd) == 0;
    replacement->fd = -1;
    const int folder = replacement->folder;
    bool renamed = synced && closed && renameat(folder, replacement->temporary, folder, replacement->target) == 0;
    if (renamed) {
        // The rename is only as lasting as the folder entry it changed.
        fsync(folder);
    } else {
        const int err = errno;
        unlinkat(folder, replacement->temporary, 0);
        errno = err;
    }
    CloseKeepingErrno(folder);
    Reset(replacement);
    return renamed;
}

void HostOs_AbandonReplace(HostOsReplacement* replacement) {
    if (!replacement) return;
    const int err = errno;
    if (replacement->fd >= 0) close(replacement->fd);
    if (replacement->folder >= 0) {
        if (replacement->temporary[0]) unlinkat(replacement->folder, replacement->temporary, 0);
        close(replacement->folder);
    }
    Reset(replacement);
    errno = err;
}

namespace {

template <typename Begin>
bool ReplaceWith(Begin begin, const void* data, size_t length) {
    if (!data && length) return false;
    HostOsReplacement replacement;
    if (!begin(&replacement)) return false;
    if (!HostOs_WriteAll(replacement.fd, data, length)) {
        HostOs_AbandonReplace(&replacement);
        return false;
    }
    return HostOs_CommitReplace(&replacement);
}

}  // namespace

bool HostOs_ReplaceFile(const char* path, const void* data, size_t length) {
    return ReplaceWith([&](HostOsReplacement* r) { return HostOs_BeginReplace(path, r); }, data, length);
}

bool HostOs_ReplaceFileAt(HostOsAt at, const void* data, size_t length) {
    return ReplaceWith([&](HostOsReplacement* r) { return HostOs_BeginReplaceAt(at, r); }, data, length);
}

int HostOs_RemoveStaleReplacements(const char* root) {
    if (!root || !*root) return 0;
    const int folder = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder < 0 ? 0 : SweepFolder(folder, 0);
}
