// The one process-wide start-up settings record.
#include "shell/Quillmere_Settings.h"

QuillmereSettings Quillmere_Settings;
