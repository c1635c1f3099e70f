// The media control of the host layer: a small interpreter of the command
// strings the engine sends to play music files and to drive the CD. Music
// files (MP3, decoded whole by libmpg123) play on a source of the current
// sound device (host/audio); the CD drive is a stand-in that reports no disc
// unless a start chooses another (a test's scripted one).
//
// Understood for a music file, by its alias:
//   open "PATH" type mpegvideo alias NAME
//   set NAME time format milliseconds | set NAME seek exactly on
//   play NAME [repeat] | pause NAME | resume NAME | stop NAME
//   seek NAME to start | status NAME mode | setaudio NAME volume to N
//   close NAME
// Anything addressed to "cdaudio" goes to the CD drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t HOST_MEDIA_OK = 0;
constexpr int32_t HOST_MEDIA_UNKNOWN_COMMAND = 1;
constexpr int32_t HOST_MEDIA_BAD_ALIAS = 2;
constexpr int32_t HOST_MEDIA_CANNOT_OPEN = 3;
constexpr int32_t HOST_MEDIA_ALIAS_IN_USE = 4;
constexpr int32_t HOST_MEDIA_NO_DISC = 5;
constexpr int32_t HOST_MEDIA_BAD_ARGUMENT = 6;
constexpr int32_t HOST_MEDIA_NO_SOURCE = 7;

// The CD drive: gets the command's words (the device name "cdaudio" is the
// second) and answers a code and a reply.
class CHostCdDrive {
public:
    virtual ~CHostCdDrive() = default;
    virtual int32_t Command(const std::vector<std::string>& words, std::string* reply) = 0;
};

// Sends one command; HOST_MEDIA_OK or an error code. reply (capacity bytes,
// may be null) gets the answer, cut to fit, always terminated.
int32_t HostMedia_SendString(const char* command, char* reply, size_t capacity);
// The text of an error code, cut to fit.
void HostMedia_ErrorText(int32_t code, char* out, size_t capacity);
// Sees every command sent.
using HostMediaObserver = void (*)(const char* command);
// What a start may put in place of the real backends (tests); null members
// are the real ones: the drive with no disc, and no one watching.
struct HostMediaStandIns {
    CHostCdDrive* cdDrive = nullptr;  // not owned
    HostMediaObserver observer = nullptr;
};
// Chooses the drive and the observer; until a start, the real ones.
void HostMedia_Start(const HostMediaStandIns& standIns);
// Closes every open music file (before the sound device goes).
void HostMedia_CloseAll();
// Closes the files and leaves the record fresh (the real backends again).
void HostMedia_Stop();
// Splits a command into words: blanks separate, a double-quoted part is one
// word without its quotes.
std::vector<std::string> HostMedia_Words(const char* command);
