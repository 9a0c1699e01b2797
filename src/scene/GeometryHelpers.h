#pragma once
#include "foundation/Vector2.h"

struct lua_State;

namespace QeltEngine {

class RenderedObject;
class SpriteEntity;

// Point, segment and sprite collision tests and mirroring across a line, in
// screen space, on the world matrices the last render pass left.
bool isPointInSprite(SpriteEntity* sprite, const Vector2f& point);
bool isLinesCross(const Vector2f& a1, const Vector2f& a2, const Vector2f& b1, const Vector2f& b2);
bool isSpriteRectIntersection(SpriteEntity* a, SpriteEntity* b);
bool isSpriteIntersection(SpriteEntity* a, SpriteEntity* b);
Vector2f reflectPointAtLine(const Vector2f& a, const Vector2f& b, const Vector2f& p);
void reflectSpriteAtLine(RenderedObject* object, const Vector2f& a, const Vector2f& b);
void reflectMeshAtLine(RenderedObject* object, const Vector2f& a, const Vector2f& b);

void registerGeometryHelpersLua(lua_State* L);

} // namespace QeltEngine
