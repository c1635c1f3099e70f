// A host backend's state record is constant-initialised as the layers'
// records are (base/Record.h, which the host cannot include).
#pragma once

#if defined(__clang__)
#define RECORD_CONSTINIT
#else
#define RECORD_CONSTINIT constinit
#endif
