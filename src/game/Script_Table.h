// The script table's storage, shared by the table's own module and the
// chunk reader. Not for use outside those two.
#pragma once

#include "game/ResourceList.h"
#include "game/Script.h"

ResourceList<CScript, true>& Script_Table();
