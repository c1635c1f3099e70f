// The operating-system layer: files and folders, the temporary folder, the
// monotonic clock, sleeping and the environment, over POSIX. Paths here are
// '/'-separated byte strings; callers turn game names into that form first.
// Text results go into caller buffers and are refused, never cut, when they
// do not fit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

// The longest path this layer builds (bytes, including the terminating 0).
constexpr size_t kHostOsPathMax = 4096;

// stat() tests; a symbolic link is judged by what it points at.
bool HostOs_IsRegularFile(const char* path);
bool HostOs_IsDirectory(const char* path);
// True when anything (even a dangling link) has this name.
bool HostOs_Exists(const char* path);

// Creates one folder (mode 0777 less the umask); true when it exists as a
// folder afterwards.
bool HostOs_MakeDirectory(const char* path);

// Like HostOs_MakeDirectory, but an existing entry counts only when it is a
// real folder, never a link that would lead elsewhere.
bool HostOs_MakeDirectoryNoLink(const char* path);
// Moves a file without replacing an existing entry at the target.
bool HostOs_MoveNoReplace(const char* from, const char* to);
// True when the file can be opened for reading; otherwise the system's
// reason in out (always terminated).
bool HostOs_CanRead(const char* path, char* reason, size_t capacity);
// The same for appending (HostOs_OpenForAppend): the file is made when
// missing.
bool HostOs_CanAppend(const char* path, char* reason, size_t capacity);
// A regular file (not a link) that its owner may write.
bool HostOs_IsWritableRegularFile(const char* path);
// Calls visit with the name of every entry of a folder (not "." or "..");
// false when the folder cannot be read.
bool HostOs_ListFolder(const char* path, void (*visit)(const char* name, void* context), void* context);
// The same for a folder held open (the descriptor stays the caller's).
bool HostOs_ListFolderAt(int folder, void (*visit)(const char* name, void* context), void* context);

// A folder's identity, so that a later delete touches only the folder that
// was made and not something put in its place.
struct HostOsDirId {
    uint64_t device;
    uint64_t inode;
    bool operator==(const HostOsDirId&) const = default;
};
bool HostOs_GetDirId(const char* path, HostOsDirId* out);

// Deletes a folder and everything in it without following symbolic links: a
// link inside is removed as a link, its target untouched. A path that is not
// a real folder (a link to one included), or whose identity differs from
// `expected` when given, is refused. Stops at the first failure.
bool HostOs_RemoveTree(const char* path, const HostOsDirId* expected);

// Whether path is a real folder (not a link) of this user that holds, to any
// depth, only real folders and regular files none of which may be executed:
// what the engine's own writers make, and no more than maxEntries entries in
// all. False with the first reason found in *why (a static text).
bool HostOs_IsPlainDataTree(const char* path, uint32_t maxEntries, const char** why);
// Removes a folder only when it is empty (and not a link).
bool HostOs_RemoveEmptyFolder(const char* path);

// mkdtemp of "<base>/<prefix>XXXXXX" (mode 0700); the full path goes to out.
bool HostOs_MakeTempDirectory(const char* base, const char* prefix, char* out, size_t capacity);

// The absolute form of path ('.' and '..' resolved by the text alone, repeated
// separators collapsed, no trailing separator but for "/"); a relative path
// is taken from cwd. The file need not exist. False when it does not fit.
bool HostOs_NormalisePath(const char* path, const char* cwd, char* out, size_t capacity);
// Whether two names are one file: by device and inode when both exist (links
// and hard links included), else by their normalised paths.
bool HostOs_SameFile(const char* a, const char* b);
// Whether two open descriptors are one file (device and inode): standard
// output and error both on one terminal, say.
bool HostOs_SameOpenFile(int a, int b);
// The absolute path with every link followed (the file must exist); false
// when it cannot be found or does not fit.
bool HostOs_RealPath(const char* path, char* out, size_t capacity);

bool HostOs_GetCurrentDirectory(char* out, size_t capacity);
bool HostOs_SetCurrentDirectory(const char* path);
// The full path of the running program.
bool HostOs_GetProgramPath(char* out, size_t capacity);
// null when unset.
const char* HostOs_GetEnv(const char* name);
// The current user's home folder: $HOME, else the password database; null
// when neither knows it.
const char* HostOs_GetHomeDirectory();

// Finds the entry of folder `dir` whose name equals `name` ignoring ASCII
// letter case, and writes that entry's own name to out. Several matches give
// the smallest name byte-wise, so the choice does not depend on folder order.
bool HostOs_FindNameIgnoringCase(const char* dir, const char* name, char* out, size_t capacity);

// What a path names, links followed, without opening it (a FIFO never
// blocks); the size is stored for a regular file.
enum class HostOsFileKind { Missing, Regular, Directory, Fifo, Device, Other };
HostOsFileKind HostOs_GetFileKind(const char* path, uint64_t* sizeOut);

// Whole-file access. Opening for reading accepts regular files only and never
// blocks on a FIFO; the size is stored. -1 on failure.
int HostOs_OpenRegularFileForRead(const char* path, uint64_t* sizeOut);
// Creates or truncates a file for writing; a FIFO or device is refused.
int HostOs_CreateFileForWrite(const char* path);
// Opens a file for appending, made when missing (a log): a regular file or a
// character device (a terminal, /dev/null); a FIFO or folder is refused.
int HostOs_OpenForAppend(const char* path);

// A file written whole goes in place of the old one: the bytes go to a new
// file beside the target (".quillmere-PID-N.tmp"), which a rename puts over
// the target only once every byte is written and on disk; the folder is
// synced after the rename. Readers see the old file or the new, never part
// of one, and a failed write leaves the old file as it was. The new file
// keeps the old one's permission bits. By path a link is followed: the file
// it names is replaced and the link stays.
struct HostOsReplacement {
    int fd = -1;      // the new contents are written (and may be read back) here
    int folder = -1;  // the folder of both names below
    char temporary[kHostOsPathMax];
    char target[kHostOsPathMax];
};
// False, with nothing made, when the target is no regular file (a folder, a
// FIFO, a dangling link) or its folder takes no new file.
bool HostOs_BeginReplace(const char* path, HostOsReplacement* out);
// Puts the written file over the target. False when anything fails: the
// target is then untouched and the temporary file gone.
bool HostOs_CommitReplace(HostOsReplacement* replacement);
// Drops the temporary file; the target stays as it was.
void HostOs_AbandonReplace(HostOsReplacement* replacement);
// Begin, write every byte, commit.
bool HostOs_ReplaceFile(const char* path, const void* data, size_t length);
// Removes, in the folder and every folder below it (links not followed), the
// new files that replacements of processes no longer running left behind;
// returns how many. A name whose process still runs is left alone.
int HostOs_RemoveStaleReplacements(const char* root);

// Reads up to length bytes; returns the count read (short at end or error).
size_t HostOs_ReadAll(int fd, void* dest, size_t length);
// Asks for large pages over the whole 2 MiB pages inside a block not touched
// yet (fewer faults while filling it, fewer TLB misses walking it). A hint:
// nothing changes where the system does not take it.
void HostOs_AdviseLargePages(void* block, size_t length);
// The C library's heap keeps up to keepBytes of freed memory for reuse
// instead of handing it back to the system at every release, and serves
// blocks below that size itself instead of from mappings of their own: a
// program that frees a large structure and builds the next (an array
// rebuilt every pass) then reuses pages instead of faulting in fresh ones.
// A hint: nothing changes where the C library has no such settings.
void HostOs_KeepFreedHeap(size_t keepBytes);
// Writes every byte; false when a write fails or makes no progress.
bool HostOs_WriteAll(int fd, const void* data, size_t length);
bool HostOs_Close(int fd);

// Microseconds of a clock that never goes backwards (CLOCK_MONOTONIC).
int64_t HostOs_MonotonicMicros();
void HostOs_SleepMs(uint32_t milliseconds);
void HostOs_SleepMicros(uint32_t microseconds);
// A word that one thread sleeps on and another changes and wakes (the
// system's futex; in-process only). Wait returns when *word no longer holds
// expected, when woken, or after timeoutMicros (negative: no limit); it may
// also return early, so the caller checks what it waits for again. One
// system call a wait, none to take or leave a lock.
void HostOs_WaitWord(const std::atomic<uint32_t>* word, uint32_t expected, int64_t timeoutMicros);
// Wakes every thread waiting on word; change the word first.
void HostOs_WakeWord(const std::atomic<uint32_t>* word);

// The wall clock in seconds since 1970 (UTC).
int64_t HostOs_WallClockSeconds();
// Calendar fields of a moment in the local time zone or in UTC; false when
// the moment cannot be broken down.
bool HostOs_LocalFields(int64_t seconds, struct tm* out);
bool HostOs_UtcFields(int64_t seconds, struct tm* out);
// The moment of calendar fields (normalised in place), local or UTC; -1 when
// it cannot be represented.
int64_t HostOs_FromLocalFields(struct tm* fields);
int64_t HostOs_FromUtcFields(struct tm* fields);

// The running system's release text (a kernel's "6.1.0-13-amd64"); false
// when unknown or it does not fit.
bool HostOs_GetSystemRelease(char* out, size_t capacity);
// Sets the process's nice value, never above the priority a normal user may
// take (nice 0, or lower only as far as the nice limit lets any user go),
// even for a privileged process; false (nothing changed) when refused.
bool HostOs_SetProcessNice(int nice);

// ---- files opened for reading and writing, moved and deleted ----------------

// Opens a regular file for reading and writing, made when missing; with
// truncate its contents are dropped first. -1 for anything but a regular file.
int HostOs_OpenReadWrite(const char* path, bool truncate);
// lseek: whence 0 start, 1 current, 2 end; the new offset or -1.
int64_t HostOs_Seek(int fd, int64_t offset, int whence);
// Deletes a regular file (a link is removed as a link); false otherwise.
bool HostOs_DeleteFile(const char* path);
// Renames over nothing but a regular file or a missing name.
bool HostOs_RenameFile(const char* from, const char* to);
// Whether the current user may write the entry.
bool HostOs_IsWritable(const char* path);

// ---- names beneath a trusted folder, never through a link ------------------
// The save area is reached from its root one name at a time on descriptors:
// every folder on the way must be a real folder, and the last name is never
// followed when it is a link, so a link planted inside cannot lead a read,
// write, delete or copy to a file outside it.

// Opens the folder that rest ('/'-separated, relative; "" for the root
// itself) names below root, for the *At calls. The root is trusted and opened
// as it is; no component of rest may be a link, nor "..". With make, the root
// with its parents and the missing folders on the way are created. -1 on
// failure.
int HostOs_OpenFolderBeneath(const char* root, const char* rest, bool make);

// One name inside a folder held open (from HostOs_OpenFolderBeneath). Each
// call below acts as its path form above, but refuses a link at the name
// (delete and rename move a link as itself).
struct HostOsAt {
    int folder;
    const char* name;
};
HostOsFileKind HostOs_GetFileKindAt(HostOsAt at, uint64_t* sizeOut);  // a link is Other
bool HostOs_IsWritableAt(HostOsAt at);
int HostOs_OpenRegularFileForReadAt(HostOsAt at, uint64_t* sizeOut);
int HostOs_CreateFileForWriteAt(HostOsAt at);
int HostOs_OpenForAppendAt(HostOsAt at);  // a regular file only
int HostOs_OpenReadWriteAt(HostOsAt at, bool truncate);
bool HostOs_BeginReplaceAt(HostOsAt at, HostOsReplacement* out);
bool HostOs_ReplaceFileAt(HostOsAt at, const void* data, size_t length);
bool HostOs_DeleteFileAt(HostOsAt at);
bool HostOs_RenameFileAt(HostOsAt from, HostOsAt to);

// The system's text for the last error (errno) of this thread, in out.
const char* HostOs_LastErrorText(char* out, size_t capacity);

// True when a network interface other than loopback is up and has an
// address (the desktop's "connected" state).
bool HostOs_IsNetworkConnected();
