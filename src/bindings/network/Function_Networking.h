// Registration of the network_* built-ins (the "Networking.." group) and of
// the inactive legacy multiplayer ones (the "DPlay.." group).
#pragma once

void Function_Networking_Init();
void Function_DPlay_Init();
