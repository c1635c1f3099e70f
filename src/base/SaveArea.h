// The save area of earlier versions lay straight in the XDG base folder
// ($XDG_DATA_HOME/<game name>), where a game's name could pick a folder the
// desktop or the shell reads. Its files move, once, into the save area in
// the engine's own folder (base/Paths.h).
#pragma once

// At start-up, once the game is named: moves the old area into the save area
// when the old one is plainly the game's own (see SaveArea.cpp); when both
// exist, the old area's entries the new one lacks move in, and nothing is
// ever replaced. Reports on the debug console, and a failure on standard
// error too. Nothing when the save area was set outright.
void SaveArea_MoveOld();
// Whether a folder of this name in the XDG data or config folder belongs to
// the desktop, the shell or another program rather than to a game.
bool SaveArea_IsReservedName(const char* name);
