// The quillmere program: runs one game file.
#include "shell/Quillmere.h"

int main(int argc, char** argv) { return Quillmere_Main(argc, argv); }
