#pragma once

#include "Scripting/Definitions/ArgumentMask.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane3D
{

class CEventHandlers;
class CScripting;

// The script API read once from the reflected tree, the definitions and the event types, in the form the editor
// definition writers share. Classes carry their full name (namespaces joined with ".") and that of their base.
struct SApiFunction
{
    std::string m_strName;
    CArgumentMask m_Mask;
};

struct SApiProperty
{
    std::string m_strName;
    unsigned char m_Type;
    bool m_bReadOnly;
};

struct SApiClass
{
    std::string m_strName;
    std::string m_strFullName;
    std::string m_strBase; // full name; empty without a base
    bool m_bConstructible = false;
    CArgumentMask m_Constructor;
    std::vector<SApiFunction> m_Methods; // called on an instance
    std::vector<SApiFunction> m_Statics; // called on the class
    std::vector<SApiProperty> m_Properties;
};

struct SApiNamespace
{
    std::string m_strName;
    std::string m_strFullName; // empty for the global namespace
    std::vector<SApiFunction> m_Functions;
    std::vector<SApiProperty> m_Properties;
    std::vector<SApiClass> m_Classes;
    std::vector<SApiNamespace> m_Namespaces;
};

struct SApiDefine
{
    std::string m_strName;
    int64_t m_iValue;
};

struct SApiEvent
{
    std::string m_strName;
    std::string m_strDescription;
    int32_t m_iArgumentCount; // -1 for any number
    bool m_bCancellable;
};

struct SApiModel
{
    SApiNamespace m_Global;
    std::vector<SApiDefine> m_Defines;
    std::vector<SApiEvent> m_Events; // by name
    // Full names of the classes that vector and matrix values become in scripts; empty when not registered.
    std::string m_strVec2;
    std::string m_strVec3;
    std::string m_strMatrix;
    std::string m_strEvent;
    std::string m_strCancellableEvent;

    static SApiModel Build(CScripting& scripting, const CEventHandlers& events);
};

} // namespace Orvane3D
