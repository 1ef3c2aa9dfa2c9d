#pragma once

namespace Orvane3D
{

class ReflectedClass;
class ReflectedNamespace;

// The value class "Matrix4x4" (CObjectValue<CMatrix4x4>).
ReflectedClass* RegisterMatrix4x4Class(ReflectedNamespace* pNamespace);

} // namespace Orvane3D
