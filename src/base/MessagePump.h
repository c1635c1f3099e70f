// The message-pump hook that waits and long-running code call, so the window
// stays responsive while the engine is busy. The window layer above installs
// the pump; until then a call does nothing.
#pragma once

// Takes every waiting window message and handles it.
void Quillmere_ProcessMessages();
using QuillmereMessagePump = void (*)();
void Quillmere_SetMessagePump(QuillmereMessagePump pump);
// What is plugged (null: nothing), for the wiring test.
QuillmereMessagePump Quillmere_MessagePump();
