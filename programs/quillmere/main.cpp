// The quillmere program: runs one game file.
#include "app/Quillmere.h"

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only: the desktop session bus library keeps a block to the
// end of the process when the window system talks to it (screen saver, input
// methods); that is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

int main(int argc, char** argv) { return Quillmere_Main(argc, argv); }
