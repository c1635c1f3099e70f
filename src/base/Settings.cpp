// The one process-wide start-up settings record.
#include "base/Settings.h"

QuillmereSettings Quillmere_Settings;
