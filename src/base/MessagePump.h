// The message pump that waits and long-running code call, so the window
// stays responsive while the engine is busy. The pump is the base's hook,
// plugged by the app when the base starts.
#pragma once

// Takes every waiting window message and handles it.
void Quillmere_ProcessMessages();
