#pragma once

namespace Orvane3D
{

class ReflectedClass;
class ReflectedNamespace;

// The value classes "Vec2" and "Vec3" (CObjectValue<CVector2D>, CObjectValue<CVector3D>).
ReflectedClass* RegisterVec2Class(ReflectedNamespace* pNamespace);
ReflectedClass* RegisterVec3Class(ReflectedNamespace* pNamespace);

} // namespace Orvane3D
