/*
 * Gives native modules the IDefineHandlers interface, found by ID_DefineHandlers, for defining
 * script constants over a CDefineHandlers object.
 */
#pragma once

#include "Engine/ModuleObject.h"

namespace Orvane3D
{

class CDefineHandlers;

// The script constants handed to a module.
class CDefineHandlersImpl : public TModuleObject<IDefineHandlers, ID_DefineHandlers>
{
public:
    explicit CDefineHandlersImpl(CDefineHandlers* pDefines) : m_pDefines(pDefines) {}

    int32_t DefineSigned(const char* szName, int32_t iValue) override;
    int32_t DefineUnsigned(const char* szName, uint32_t uiValue) override;

private:
    // The constructor stores this pointer as given and takes no reference to it.
    CDefineHandlers* m_pDefines;
};

} // namespace Orvane3D
