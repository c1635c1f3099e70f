// What a layer's state record is made of beyond plain values. A record is
// reset by assigning a fresh one (`Base_State = BaseState{}`), so no field
// can be forgotten, and compared with a fresh one by its defaulted ==; a
// value shared with another thread keeps both through RecordAtomic.
#pragma once

#include "host/HostRecord.h"  // RECORD_CONSTINIT and RecordAtomic, shared with the host's records
