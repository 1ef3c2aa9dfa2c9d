#pragma once

namespace Orvane3D
{
class CNetObjectMgr;
class ReflectedClass;
class ReflectedNamespace;

// The script class "Element", the base of every element class: identity, flags, syncer, dimension, parent and
// children, name, resource, stream distances, element data, per-client existence and the transform.
class CElementScriptAPI
{
public:
    static ReflectedClass* RegisterClass(CNetObjectMgr* pMgr, ReflectedNamespace* pNamespace);
};
} // namespace Orvane3D
