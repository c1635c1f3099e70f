// The platform, device, browser, achievement-service and asset-kind
// constants that multi-platform games test against. On this desktop
// platform they are plain named reals; the answers live in the built-ins.
#pragma once

// Appends the families to the constant table; called last by the built-in
// constant registration (right after Code_Constant_Init).
void Nimb_Functions_InitConstants();
