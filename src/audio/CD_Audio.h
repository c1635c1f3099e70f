// The audio CD drive through the media control's "cdaudio" device. Failures
// are not reported: a failed query reads as 0 or as an unequal mode. Times
// are milliseconds. Main thread only.
#pragma once

#include <cstdint>

void CD_Init();
int32_t CD_Present();
int32_t CD_Number();
int32_t CD_Playing();
int32_t CD_Paused();
int32_t CD_Track();
int32_t CD_Length();
int32_t CD_TrackLength(int32_t track);
int32_t CD_Position();
int32_t CD_TrackPosition();
void CD_Play(int32_t first, int32_t last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_SetPosition(int32_t milliseconds);
void CD_SetTrackPosition(int32_t milliseconds);
void CD_OpenDoor();
void CD_CloseDoor();
