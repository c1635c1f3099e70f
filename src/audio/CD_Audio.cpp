// CD operations as short sequences of command strings; replies are read
// into one shared 20-byte buffer.
#include "audio/CD_Audio.h"
#include "audio/Audio_State.h"

#include "host/media/HostMedia.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Drives the CD through text commands, each answered in the one shared reply buffer. A query sends
// its command and parses the reply as a number, a word or a two-digit field before the next Send
// overwrites it. Positions depend on the time format last set: operations choose milliseconds or
// track:minute:second:frame (tmsf), and those that choose milliseconds put tmsf back once their
// command is done. Without a disc, queries return 0 and play or seek requests do nothing.
CdAudioState& State() { return Audio_State.cd; }

void Send(const char* command) { HostMedia_SendString(command, State().reply.data(), State().reply.size()); }

// strtol gives 0 for text that does not begin with a number, so such a reply reads as zero.
int32_t ReplyInt() { return static_cast<int32_t>(std::strtol(State().reply.data(), nullptr, 10)); }

bool ReplyIs(const char* text) { return std::strcmp(State().reply.data(), text) == 0; }

// The integer in characters [from, from + 2) of the reply.
int32_t ReplyField(size_t from) {
    // Copying two characters ends the number there: in "03:02:15:00", from = 3 gives "02", so 2.
    char field[3] = {State().reply.data()[from], State().reply.data()[from + 1], 0};
    return static_cast<int32_t>(std::strtol(field, nullptr, 10));
}

bool Present() {
    Send("open cdaudio");
    Send("status cdaudio media present");
    return ReplyIs("true");
}

// Present overwrites the reply, so the mode is asked for only after it. Without a disc no mode
// matches.
bool Mode(const char* a, const char* b = nullptr) {
    Send("open cdaudio");
    if (!Present()) return false;
    Send("status cdaudio mode");
    return ReplyIs(a) || (b != nullptr && ReplyIs(b));
}

}  // namespace

void CD_Init() {
    Send("close cdaudio");
    Send("open cdaudio");
}

int32_t CD_Present() { return Present() ? 1 : 0; }

int32_t CD_Number() {
    Send("open cdaudio");
    if (!Present()) return 0;
    Send("status cdaudio number of tracks");
    return ReplyInt();
}

int32_t CD_Playing() { return Mode("playing") ? 1 : 0; }

// A stopped disc counts as paused too.
int32_t CD_Paused() { return Mode("paused", "stopped") ? 1 : 0; }

int32_t CD_Track() {
    Send("open cdaudio");
    Send("set cdaudio time format tmsf wait");
    if (!Present()) return 0;
    Send("status cdaudio position");
    return ReplyField(0);
}

int32_t CD_Length() {
    Send("open cdaudio");
    Send("set cdaudio time format ms wait");
    if (!Present()) return 0;
    Send("status cdaudio length wait");
    const int32_t length = ReplyInt();
    Send("set cdaudio time format tmsf wait");
    return length;
}

int32_t CD_TrackLength(int32_t track) {
    Send("open cdaudio");
    // CD_Number returns 0 without a disc, so every track is then refused.
    if (track < 1 || track > CD_Number()) return 0;
    Send("set cdaudio time format milliseconds wait");
    if (!Present()) return 0;
    char command[256];
    std::snprintf(command, sizeof command, "status cdaudio length track %d", track);
    Send(command);
    // Taken before the format is restored, because that Send reuses the reply buffer.
    const int32_t length = ReplyInt();
    Send("set cdaudio time format tmsf wait");
    return length;
}

int32_t CD_Position() {
    Send("open cdaudio");
    Send("set cdaudio time format milliseconds wait");
    if (!Present()) return 0;
    Send("status cdaudio position");
    const int32_t position = ReplyInt();
    Send("set cdaudio time format tmsf wait");
    return position;
}

int32_t CD_TrackPosition() {
    Send("open cdaudio");
    Send("set cdaudio time format tmsf wait");
    if (!Present()) return 0;
    Send("status cdaudio position");
    const size_t n = std::strlen(State().reply.data());
    // Each field is read only if the reply is long enough to hold it. "03:02:15:00" gives 2 *
    // 60000 + 15 * 1000 = 135000; the frames are dropped.
    const int32_t minutes = n >= 5 ? ReplyField(3) : 0;
    const int32_t seconds = n >= 8 ? ReplyField(6) : 0;
    return minutes * 60000 + seconds * 1000;
}

void CD_Play(int32_t first, int32_t last) {
    if (!Present()) return;
    Send("set cdaudio time format tmsf wait");
    if (last < first) return;
    if (first <= 0) first = 1;
    char command[256];
    // The end is the start of the track after last, so that last plays in full: 2 to 4 on a disc
    // of 10 becomes "from 2 to 5". The final track has no successor, so the end is left out and
    // play runs to the end of the disc.
    if (last < CD_Number()) std::snprintf(command, sizeof command, "play cdaudio from %d to %d", first, last + 1);
    else std::snprintf(command, sizeof command, "play cdaudio from %d", first);
    Send(command);
}

void CD_Stop() {
    if (Present()) Send("stop cdaudio");
}

void CD_Pause() {
    if (Present()) Send("pause cdaudio");
}

void CD_Resume() {
    if (Present()) Send("play cdaudio");
}

void CD_SetPosition(int32_t p) {
    if (!Present()) return;
    Send("set cdaudio time format milliseconds wait");
    char command[256];
    // CD_Playing sends no format command, so p is still taken as milliseconds. A disc that is not
    // playing is only moved, not started.
    if (CD_Playing()) std::snprintf(command, sizeof command, "play cdaudio from %d", p);
    else std::snprintf(command, sizeof command, "seek cdaudio to %d", p);
    Send(command);
    Send("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int32_t p) {
    if (!Present()) return;
    const int32_t track = CD_Track();
    if (track <= 0) return;
    char position[64];
    // p counts from the start of the current track: 135000 in track 3 becomes "3:2:15", and
    // anything below a whole second is dropped.
    std::snprintf(position, sizeof position, "%d:%d:%d", track, p / 60000, (p % 60000) / 1000);
    Send("set cdaudio time format tmsf wait");
    const bool playing = CD_Playing() != 0;
    char command[256];
    std::snprintf(command, sizeof command, "%s%s", playing ? "play cdaudio from " : "seek cdaudio to ", position);
    Send(command);
    Send("set cdaudio time format tmsf");
}

void CD_OpenDoor() {
    Send("open cdaudio");
    Send("set cdaudio door open");
}

void CD_CloseDoor() {
    Send("open cdaudio");
    Send("set cdaudio door closed");
}
