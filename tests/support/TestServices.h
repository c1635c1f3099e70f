// The services layer as tests find it: every test of a program that links
// it runs on a layer started with a game's table (support/ServicesReset.cpp).
#pragma once

#include "services/Services_State.h"

// Stops the layer and starts it with this table, for a test that records
// what the layer hands on (a copy of Services_State.hooks with members
// replaced).
void Test_RestartServices(const ServicesHooks& hooks);
