// POSIX backend of the operating-system layer. Folder deletion works on
// descriptors (openat/fstatat/unlinkat without following links) so that a
// link planted inside a folder being deleted can never redirect the walk.
#include "host/os/HostOs.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Deeper trees than this are not ours to delete (and would use a descriptor
// per level).
constexpr int kMaxTreeDepth = 256;

// Tests the file type after following links. Null, empty and unreachable paths all answer false,
// so callers need no check of their own.
bool StatIs(const char* path, mode_t kind) {
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0) return false;
    return (st.st_mode & S_IFMT) == kind;
}

// Both numbers are compared because an inode number is unique only within one device.
bool SameId(const struct stat& st, const HostOsDirId& id) {
    return static_cast<uint64_t>(st.st_dev) == id.device && static_cast<uint64_t>(st.st_ino) == id.inode;
}

// Tests the bytes in order and stops at the first mismatch, so a short name is never read past its
// end. "..." and ".a" are ordinary names here.
bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Empties the folder open on fd; takes ownership of fd.
bool RemoveContents(int fd, int depth) {
    // From here the stream owns fd: closedir at the end closes it too. The *at calls below go on
    // using fd, so it must stay open until the loop is done.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (ok) {
        // readdir answers null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart.
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (!entry) {
            ok = (errno == 0);
            break;
        }
        const char* name = entry->d_name;
        if (IsDotOrDotDot(name)) continue;
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since readdir counts as deleted and the walk goes on. Any
            // other error sets ok to false, which ends the loop at its condition.
            ok = (errno == ENOENT);
            continue;
        }
        // Because the stat did not follow links, a link to a folder lands here and is unlinked
        // itself; the walk never enters its target.
        if (!S_ISDIR(st.st_mode)) {
            ok = unlinkat(fd, name, 0) == 0;
            continue;
        }
        // The top folder has depth 0, so a subfolder found at depth 256 is refused. Each level
        // keeps its own stream open during the recursion, which makes this the bound on
        // descriptors and stack as well.
        if (depth >= kMaxTreeDepth) {
            ok = false;
            break;
        }
        // A folder we may not list or empty is made accessible first, as the
        // read-only attribute is cleared before deleting.
        if ((st.st_mode & S_IRWXU) != S_IRWXU)
            fchmodat(fd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
        int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            ok = false;
            break;
        }
        struct stat subSt;
        // The name could have been given to another folder between the stat and the open. Device
        // and inode of the opened descriptor must match what was examined, or the walk stops
        // before touching its contents.
        if (fstat(sub, &subSt) != 0 || subSt.st_dev != st.st_dev || subSt.st_ino != st.st_ino) {
            close(sub);
            ok = false;
            break;
        }
        // The contents go first, since a folder can be removed only when empty. The recursive call
        // closes sub on every path, so it is not closed here.
        ok = RemoveContents(sub, depth + 1) && unlinkat(fd, name, AT_REMOVEDIR) == 0;
    }
    closedir(dir);
    return ok;
}

// Adds one path component to the absolute path in out. Between calls out starts with '/', is
// terminated, has *len bytes and no trailing separator except for the root itself. Empty
// components and "." change nothing.
bool AppendComponent(char* out, size_t capacity, size_t* len, const char* comp, size_t compLen) {
    if (compLen == 0 || (compLen == 1 && comp[0] == '.')) return true;
    if (compLen == 2 && comp[0] == '.' && comp[1] == '.') {
        // Cuts back to the last separator: "/usr/lib" (8 bytes) stops at cut 5 and becomes "/usr"
        // with length 4, while "/usr" runs down to cut 1 and becomes "/".
        size_t cut = *len;
        while (cut > 1 && out[cut - 1] != '/') --cut;
        *len = cut > 1 ? cut - 1 : 1;  // ".." at the root stays at the root
        out[*len] = 0;
        return true;
    }
    // Counts the separator, which the root already has, and the terminating 0. Adding "usr" to "/"
    // needs 1 + 0 + 3 + 1 = 5 bytes; adding "lib" to "/usr" needs 4 + 1 + 3 + 1 = 9.
    size_t need = *len + (*len > 1 ? 1 : 0) + compLen + 1;
    if (need > capacity) return false;
    if (*len > 1) out[(*len)++] = '/';
    memcpy(out + *len, comp, compLen);
    *len += compLen;
    out[*len] = 0;
    return true;
}

// Splits path at each '/' and hands the pieces to AppendComponent. A doubled or leading separator
// yields an empty piece, which is dropped there, so "a//b" and "a/b" give the same result. On
// false, out holds the components that still fitted.
bool AppendPath(char* out, size_t capacity, size_t* len, const char* path) {
    const char* p = path;
    while (*p) {
        const char* end = strchr(p, '/');
        size_t compLen = end ? static_cast<size_t>(end - p) : strlen(p);
        if (!AppendComponent(out, capacity, len, p, compLen)) return false;
        p += compLen;
        if (*p == '/') ++p;
    }
    return true;
}

// Written out instead of using tolower so that the locale plays no part; bytes outside A to Z stay
// as they are.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
    // At least one text has ended here, so the two are equal only if both have: "ab" against "abc"
    // compares 0 with 'c' and fails.
    return *a == *b;
}

// The terminating 0 counts towards capacity: "abc" needs 4. On refusal out is left untouched,
// which HostOs_FindNameIgnoringCase relies on to keep its best match so far.
bool CopyOut(const char* text, char* out, size_t capacity) {
    size_t n = strlen(text);
    if (n + 1 > capacity) return false;
    memcpy(out, text, n + 1);
    return true;
}

}  // namespace

bool HostOs_IsRegularFile(const char* path) { return StatIs(path, S_IFREG); }

bool HostOs_IsDirectory(const char* path) { return StatIs(path, S_IFDIR); }

bool HostOs_Exists(const char* path) {
    struct stat st;
    return path && *path && lstat(path, &st) == 0;
}

bool HostOs_MakeDirectory(const char* path) {
    if (!path || !*path) return false;
    if (mkdir(path, 0777) == 0) return true;
    // errno has to be tested before the folder check, whose own stat call may overwrite it.
    return errno == EEXIST && HostOs_IsDirectory(path);
}

bool HostOs_MakeDirectoryNoLink(const char* path) {
    if (!path || !*path) return false;
    if (mkdir(path, 0777) == 0) return true;
    struct stat st;
    return errno == EEXIST && lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool HostOs_MoveNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // Only these two errors mean that the flag or the call is unsupported. Others, such as EEXIST
    // for a taken name, are the real answer and must not reach the plain rename, which would
    // replace the target.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: refuse a taken name, then move.
    struct stat st;
    if (lstat(to, &st) == 0) return false;
    return rename(from, to) == 0;
}

namespace {

// The system's text for an error number.
void ErrorText(int error, char* out, size_t capacity) {
    char text[256];
    // GNU strerror_r answers a text of its own or one written into text.
    if (capacity > 0) snprintf(out, capacity, "%s", strerror_r(error, text, sizeof text));
}

// Closes an opened descriptor and answers true, or writes the system's
// reason for the failed open.
bool OpenedOrReason(const char* path, int fd, char* reason, size_t capacity) {
    // Success leaves an empty reason. Nothing before the failure branch may disturb errno, since
    // it still carries the result of the caller's open.
    if (capacity > 0) reason[0] = 0;
    if (fd >= 0) {
        close(fd);
        return true;
    }
    // A null or empty path is reported as a missing file, because errno may then be left over from
    // some earlier call.
    ErrorText(path && *path ? errno : ENOENT, reason, capacity);
    return false;
}

}  // namespace

const char* HostOs_LastErrorText(char* out, size_t capacity) {
    ErrorText(errno, out, capacity);
    return out;
}

bool HostOs_CanRead(const char* path, char* reason, size_t capacity) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the process's controlling one.
    const int fd = path && *path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1;
    return OpenedOrReason(path, fd, reason, capacity);
}

bool HostOs_CanAppend(const char* path, char* reason, size_t capacity) {
    return OpenedOrReason(path, HostOs_OpenForAppend(path), reason, capacity);
}

// Judged from the owner's permission bit alone, without opening the file or asking whether the
// caller is that owner.
bool HostOs_IsWritableRegularFile(const char* path) {
    struct stat st;
    if (!path || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & S_IWUSR) != 0;
}

namespace {

// Takes ownership of dir and closes it after the walk. Null is accepted so that callers can pass
// on a failed open directly. The name given to visit belongs to the stream, so visit must copy it
// to keep it.
bool ListOpenFolder(DIR* dir, void (*visit)(const char* name, void* context), void* context) {
    if (dir == nullptr) return false;
    while (dirent* entry = readdir(dir)) {
        if (IsDotOrDotDot(entry->d_name)) continue;
        visit(entry->d_name, context);
    }
    closedir(dir);
    return true;
}

}  // namespace

bool HostOs_ListFolder(const char* path, void (*visit)(const char* name, void* context), void* context) {
    return ListOpenFolder(opendir(path), visit, context);
}

bool HostOs_ListFolderAt(int folder, void (*visit)(const char* name, void* context), void* context) {
    // Works on a duplicate because closedir closes the descriptor beneath the stream, and the
    // caller's must survive.
    const int own = folder >= 0 ? fcntl(folder, F_DUPFD_CLOEXEC, 0) : -1;
    if (own < 0) return false;
    DIR* dir = fdopendir(own);
    // A duplicate shares its read position with the original, so without the rewind a second
    // listing of the same folder would start where the first ended. The stream owns the duplicate
    // only once fdopendir succeeds; before that it is closed by hand.
    if (!dir) close(own);
    else rewinddir(dir);
    return ListOpenFolder(dir, visit, context);
}

// Uses lstat, so a link to a folder is refused and does not yield its target's identity. out is
// written only on success.
bool HostOs_GetDirId(const char* path, HostOsDirId* out) {
    struct stat st;
    if (!path || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out->device = static_cast<uint64_t>(st.st_dev);
    out->inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool HostOs_RemoveTree(const char* path, const HostOsDirId* expected) {
    struct stat st;
    if (!path || !*path || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (expected && !SameId(st, *expected)) return false;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened;
    // Confirms that the folder opened is the one examined and matched against expected above, in
    // case the path was given to another folder in between.
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        close(fd);
        return false;
    }
    // RemoveContents closes fd whether it succeeds or not. rmdir runs only after a complete walk
    // and itself refuses a folder that is not empty.
    return RemoveContents(fd, 0) && rmdir(path) == 0;
}

namespace {

// The walk of HostOs_IsPlainDataTree over a folder held open (closed here).
bool PlainContents(int fd, int depth, uint32_t* budget, const char** why) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        *why = "it cannot be read";
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0) *why = "it cannot be read";
            ok = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (IsDotOrDotDot(name)) continue;
        // The budget is shared by all levels through the pointer, and is tested only when another
        // entry turns up. With a limit of 3, a tree of exactly 3 entries passes and the fourth
        // entry is refused, wherever it lies.
        if (*budget == 0) {
            *why = "it holds too many entries";
            ok = false;
            break;
        }
        --*budget;
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *why = "an entry cannot be read";
            ok = false;
        } else if (S_ISREG(st.st_mode)) {
            // One execute bit for owner, group or others is enough to refuse the file.
            if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
                *why = "it holds an executable file";
                ok = false;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            *why = "it holds a link or a special file";
            ok = false;
        } else if (depth >= kMaxTreeDepth) {
            *why = "it is nested too deeply";
            ok = false;
        } else {
            const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                *why = "a folder in it cannot be read";
                ok = false;
            } else {
                // The deeper call has already stored its reason in *why, so nothing is added here.
                ok = PlainContents(sub, depth + 1, budget, why);
            }
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

bool HostOs_IsPlainDataTree(const char* path, uint32_t maxEntries, const char** why) {
    // Stands in for a null why, so that the walk can store reasons without testing the pointer.
    // After a true answer *why still holds the text set below; it has meaning only when the answer
    // is false.
    static const char* unused;
    if (!why) why = &unused;
    *why = "it is not a folder";
    struct stat st;
    if (!path || !*path || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid()) {
        *why = "another user owns it";
        return false;
    }
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = "it cannot be read";
        return false;
    }
    return PlainContents(fd, 0, &maxEntries, why);
}

bool HostOs_RemoveEmptyFolder(const char* path) {
    struct stat st;
    return path && lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && rmdir(path) == 0;
}

bool HostOs_MakeTempDirectory(const char* base, const char* prefix, char* out, size_t capacity) {
    if (!base || !*base || !prefix) return false;
    size_t baseLen = strlen(base);
    while (baseLen > 1 && base[baseLen - 1] == '/') --baseLen;
    size_t prefixLen = strlen(prefix);
    // Separator, six X characters and the terminating 0 are counted: "/tmp" with prefix "ab" needs
    // 4 + 1 + 2 + 6 + 1 = 14 bytes.
    size_t need = baseLen + 1 + prefixLen + 6 + 1;
    if (need > capacity) return false;
    memcpy(out, base, baseLen);
    size_t n = baseLen;
    // A base of "/" already ends in the separator.
    if (!(baseLen == 1 && base[0] == '/')) out[n++] = '/';
    memcpy(out + n, prefix, prefixLen);
    n += prefixLen;
    // Copies 7 bytes to include the terminating 0. mkdtemp needs the six X characters at the very
    // end and replaces them in place, so out then holds the real name.
    memcpy(out + n, "XXXXXX", 7);
    return mkdtemp(out) != nullptr;  // mkdtemp makes it 0700
}

// Starts from "/" and appends cwd, for a relative path, and then path. With cwd "/a/b", "../c"
// first gives "/a/b", then "/a", then "/a/c". Links are not consulted, so ".." after a link may
// differ from what the system would resolve.
bool HostOs_NormalisePath(const char* path, const char* cwd, char* out, size_t capacity) {
    if (!path || !out || capacity < 2) return false;
    out[0] = '/';
    out[1] = 0;
    size_t len = 1;
    if (path[0] != '/') {
        if (!cwd || cwd[0] != '/') return false;
        if (!AppendPath(out, capacity, &len, cwd)) return false;
    }
    return AppendPath(out, capacity, &len, path);
}

bool HostOs_GetCurrentDirectory(char* out, size_t capacity) {
    // The Linux kernel can describe a folder outside the process's root with a text starting
    // "(unreachable)"; the test for '/' keeps such an answer from passing as an absolute path.
    return out && capacity > 0 && getcwd(out, capacity) != nullptr && out[0] == '/';
}

bool HostOs_SetCurrentDirectory(const char* path) { return path && chdir(path) == 0; }

bool HostOs_GetProgramPath(char* out, size_t capacity) {
    if (!out || capacity < 2) return false;
    ssize_t n = readlink("/proc/self/exe", out, capacity - 1);
    // readlink neither terminates its text nor reports that it was cut, so a result that fills all
    // the room offered is taken as possibly cut and refused.
    if (n <= 0 || static_cast<size_t>(n) >= capacity - 1) return false;
    out[n] = 0;
    return true;
}

const char* HostOs_GetEnv(const char* name) { return name ? getenv(name) : nullptr; }

const char* HostOs_GetHomeDirectory() {
    const char* home = getenv("HOME");
    // A relative or empty HOME is ignored and the password database is asked instead.
    if (home && home[0] == '/') return home;
    // The entry's strings point into scratch, so the folder is copied to dir. A result from here
    // stays in that static buffer, which the next such lookup writes again.
    static char dir[kHostOsPathMax];
    static char scratch[16384];
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, scratch, sizeof scratch, &found) != 0 || !found) return nullptr;
    if (!found->pw_dir || found->pw_dir[0] != '/' || !CopyOut(found->pw_dir, dir, sizeof dir)) return nullptr;
    return dir;
}

bool HostOs_FindNameIgnoringCase(const char* dirPath, const char* name, char* out, size_t capacity) {
    if (!dirPath || !name || !*name) return false;
    DIR* dir = opendir(dirPath);
    if (!dir) return false;
    bool found = false;
    while (struct dirent* entry = readdir(dir)) {
        const char* entryName = entry->d_name;
        if (IsDotOrDotDot(entryName) || !EqualIgnoringAsciiCase(entryName, name)) continue;
        // Keeps the byte-wise smallest match: with "Save" already in out, "SAVE" replaces it
        // because 'A' sorts before 'a', while "save" is passed over.
        if (found && strcmp(entryName, out) >= 0) continue;
        // A match too long for out is skipped, and a shorter entry can still be found.
        if (CopyOut(entryName, out, capacity)) found = true;
    }
    closedir(dir);
    return found;
}

HostOsFileKind HostOs_GetFileKind(const char* path, uint64_t* sizeOut) {
    // Cleared first, so every kind but Regular reports a size of 0.
    if (sizeOut) *sizeOut = 0;
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0) return HostOsFileKind::Missing;
    if (S_ISDIR(st.st_mode)) return HostOsFileKind::Directory;
    if (S_ISFIFO(st.st_mode)) return HostOsFileKind::Fifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return HostOsFileKind::Device;
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return HostOsFileKind::Other;
    if (sizeOut) *sizeOut = static_cast<uint64_t>(st.st_size);
    return HostOsFileKind::Regular;
}

bool HostOs_SameFile(const char* a, const char* b) {
    if (!a || !b || !*a || !*b) return false;
    struct stat sa, sb;
    // If either name cannot be examined, the comparison falls back to the text, which lets two
    // spellings of a file not yet made, such as "a/../b" and "b", count as the same.
    if (stat(a, &sa) == 0 && stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    char cwd[kHostOsPathMax];
    char na[kHostOsPathMax];
    char nb[kHostOsPathMax];
    if (!getcwd(cwd, sizeof cwd)) return false;
    return HostOs_NormalisePath(a, cwd, na, sizeof na) && HostOs_NormalisePath(b, cwd, nb, sizeof nb) &&
           strcmp(na, nb) == 0;
}

bool HostOs_SameOpenFile(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

size_t HostOs_ReadAll(int fd, void* dest, size_t length) {
    size_t done = 0;
    auto* p = static_cast<char*>(dest);
    while (done < length) {
        ssize_t n = read(fd, p + done, length - done);
        // A signal that arrives before any byte was read is not an error; the read is repeated.
        // Short reads, usual on pipes, simply go round again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool HostOs_WriteAll(int fd, const void* data, size_t length) {
    size_t done = 0;
    auto* p = static_cast<const char*>(data);
    while (done < length) {
        ssize_t n = write(fd, p + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure, as the loop could otherwise spin without progress.
        // Part of the data may already be written when false is returned.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A failed close is not repeated: on Linux the descriptor is released even after EINTR, and its
// number may already belong to another file.
bool HostOs_Close(int fd) { return fd >= 0 && close(fd) == 0; }

int64_t HostOs_MonotonicMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The nanoseconds are rounded down: 2 s and 345678 ns give 2000345.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void HostOs_SleepMs(uint32_t milliseconds) {
    struct timespec left;
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // nanosleep writes the time remaining back into left, so a signal does not lengthen or cut
    // short the total wait. 2500 ms starts as 2 s and 500000000 ns.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void HostOs_SleepMicros(uint32_t microseconds) {
    struct timespec left;
    left.tv_sec = microseconds / 1000000;
    // The remainder keeps tv_nsec below one second, which nanosleep demands.
    left.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void HostOs_WaitWord(const std::atomic<uint32_t>* word, uint32_t expected, int64_t timeoutMicros) {
    // The kernel reads the word as a plain 32-bit integer, so the atomic must have no extra state
    // and no hidden lock.
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    struct timespec limit;
    struct timespec* relative = nullptr;
    // FUTEX_WAIT takes a span, not a point in time: 1500000 becomes 1 s and 500000000 ns. A
    // negative timeout leaves the pointer null, which means no limit.
    if (timeoutMicros >= 0) {
        limit.tv_sec = static_cast<time_t>(timeoutMicros / 1000000);
        limit.tv_nsec = static_cast<long>(timeoutMicros % 1000000) * 1000L;
        relative = &limit;
    }
    // EAGAIN (the word already changed), EINTR and ETIMEDOUT all return: the
    // caller looks again.
    syscall(SYS_futex, reinterpret_cast<const uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, relative, nullptr, 0);
}

// The kernel compares the word with expected as it puts a waiter to sleep. If the word were
// changed only after this call, a thread arriving in between would still find the old value and
// sleep on. The private flag must match the one in HostOs_WaitWord.
void HostOs_WakeWord(const std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<const uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

void HostOs_AdviseLargePages(void* block, size_t length) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    // Start is rounded up and end down to 2 MiB, so memory outside the block is never advised. A 5
    // MiB block at 0x300000 gives 0x400000 to 0x800000; a block without one whole large page gives
    // end <= start and is skipped.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + length) & ~(kLarge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)length;
#endif
}

void HostOs_KeepFreedHeap(size_t keepBytes) {
#if defined(__GLIBC__)
    // mallopt takes an int, so larger requests are capped and not allowed to wrap to a negative
    // number.
    const int keep = keepBytes > INT_MAX ? INT_MAX : static_cast<int>(keepBytes);
    mallopt(M_TRIM_THRESHOLD, keep);
    // Mappings of their own are given back at every release.
    mallopt(M_MMAP_THRESHOLD, keep / 2);
#else
    (void)keepBytes;
#endif
}

bool HostOs_RealPath(const char* path, char* out, size_t capacity) {
    // realpath writes up to PATH_MAX bytes whatever the caller's capacity, so it resolves into
    // this buffer first and out is written only if the result fits.
    char resolved[PATH_MAX];
    if (!path || !realpath(path, resolved)) return false;
    const size_t n = strlen(resolved);
    if (n + 1 > capacity) return false;
    memcpy(out, resolved, n + 1);
    return true;
}

int64_t HostOs_WallClockSeconds() { return static_cast<int64_t>(time(nullptr)); }

bool HostOs_LocalFields(int64_t seconds, struct tm* out) {
    const time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, out) != nullptr;
}

bool HostOs_UtcFields(int64_t seconds, struct tm* out) {
    const time_t t = static_cast<time_t>(seconds);
    return gmtime_r(&t, out) != nullptr;
}

// mktime reads tm_isdst as well, so the caller must set it; a negative value lets the library
// decide on summer time. The error value -1 is also the valid answer for one second before 1970
// UTC.
int64_t HostOs_FromLocalFields(struct tm* fields) { return static_cast<int64_t>(mktime(fields)); }

int64_t HostOs_FromUtcFields(struct tm* fields) { return static_cast<int64_t>(timegm(fields)); }

bool HostOs_GetSystemRelease(char* out, size_t capacity) {
    struct utsname name = {};
    if (uname(&name) != 0) return false;
    const size_t n = strlen(name.release);
    if (n + 1 > capacity) return false;
    memcpy(out, name.release, n + 1);
    return true;
}

bool HostOs_SetProcessNice(int nice) {
    // The limit is stored as 20 minus the nice value, so 25 allows down to -5 and a request for
    // -10 becomes -5. Limits up to 20, an unlimited one and a failed query all keep the floor at
    // 0, and values above 40 count as 40, which is nice -20.
    int floor = 0;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 20)
        floor = 20 - int(limit.rlim_cur > 40 ? 40 : limit.rlim_cur);
    if (nice < floor) nice = floor;
    return setpriority(PRIO_PROCESS, 0, nice) == 0;
}
