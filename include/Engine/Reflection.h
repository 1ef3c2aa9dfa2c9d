#pragma once

#include <cstddef>

namespace Orvane3D
{

class CArgument;
class CArgumentArray;
class CBaseObject;
class CFunction;
class CNativeState;
class CScripting;
class ReflectedClass;
class ReflectedNamespace;

namespace Reflection
{
// A new instance through the class's constructor, with one reference for the caller; null with the reason in
// g_szError.
CBaseObject* Construct(CScripting* pScripting, ReflectedClass* pClass, CArgumentArray* pArguments = nullptr);
// An engine object as a script value: vectors and matrices of the well-known classes become values, anything
// else the object's own value. A new value owned by the caller.
CArgument* ToArgument(CBaseObject* pObject, CScripting* pScripting);
// A vector or matrix value as a new object of its well-known class (one reference for the caller), an object
// value as its object (a reference added), anything else null.
CBaseObject* ToObject(const CArgument* pValue, CScripting* pScripting);
// Calls the function with clones of the call's arguments from uiFirst on and returns a clone of its first result
// through the state. The function's own failure is logged by it, not reported.
bool CallFunction(CNativeState* pState, CFunction* pFunction, size_t uiFirst);
// "clone", "move", "tostring", "createFunction" and "call" in the namespace.
void RegisterFunctions(ReflectedNamespace* pNamespace);
} // namespace Reflection

} // namespace Orvane3D
