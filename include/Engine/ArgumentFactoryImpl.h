/*
 * Builds script values on behalf of a module. Each method takes an IArgument out pointer first and
 * returns an int32_t status rather than the value. This is the same out-pointer pattern
 * CArgumentImpl::HandOutValue uses, and it lets a module get values without seeing the engine's
 * own argument classes.
 */
#pragma once

#include "Engine/ModuleObject.h"

namespace Orvane3D
{

class CArgument;

// Makes script values for a module.
class CArgumentFactoryImpl : public TModuleObject<IArgumentFactory, ID_ArgumentFactory>
{
public:
    int32_t CreateNull(IArgument** ppOut) override;
    int32_t CreateBoolean(IArgument** ppOut, bool bValue) override;
    // The text is taken by pointer and explicit length, so it may contain zero bytes;
    // CreateStringZ takes a NUL-terminated text instead.
    int32_t CreateString(IArgument** ppOut, const char* pText, size_t uiLength) override;
    int32_t CreateStringZ(IArgument** ppOut, const char* szText) override;
    int32_t CreateObject(IArgument** ppOut, IBaseObject* pObject) override;
    int32_t CreateVector2D(IArgument** ppOut, float x, float y) override;
    int32_t CreateVector3D(IArgument** ppOut, float x, float y, float z) override;
    int32_t CreateVector4D(IArgument** ppOut, float x, float y, float z, float w) override;
    int32_t CreateMatrix4x4(IArgument** ppOut, const float* pMatrix) override;
    int32_t CreateInt32(IArgument** ppOut, int32_t iValue) override;
    int32_t CreateUInt32(IArgument** ppOut, uint32_t uiValue) override;
    int32_t CreateInt64(IArgument** ppOut, int64_t llValue) override;
    int32_t CreateUInt64(IArgument** ppOut, uint64_t ullValue) override;
    int32_t CreateSingle(IArgument** ppOut, float fValue) override;
    int32_t CreateDouble(IArgument** ppOut, double dValue) override;
    int32_t CreateArray(IArgument** ppOut) override;
    int32_t CreateDictionary(IArgument** ppOut) override;
    int32_t CreateUndefined(IArgument** ppOut) override;
    // Wraps a module's native function pointer together with its user pointer and the scripting
    // instance it belongs to.
    int32_t CreateFunction(IArgument** ppOut, IScripting* pScripting, ModuleFunction pfnFunction, void* pUser) override;

private:
    // Hands the new value out and drops the creator's reference.
    static int32_t Adopt(CArgument* pValue, IArgument** ppOut);
};

} // namespace Orvane3D
