// Debug drawing of one instance's fixtures and joints (the world's own is
// CPhysicsWorld::DrawDebug).
#pragma once

class CPhysicsObject;

// Draws in the current drawing colour, pixelsPerMetre being 1 / scale.
void Physics_DrawDebugData(const CPhysicsObject* object, float pixelsPerMetre);
