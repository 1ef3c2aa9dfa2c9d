#pragma once

#include "Engine/ModuleObject.h"

#include <cstdarg>

namespace Orvane3D
{

class CNativeState;

// One native call as a module sees it; lives on the stack for the length of the call.
class CNativeStateImpl : public TModuleObject<INativeState, ID_NativeState>
{
public:
    explicit CNativeStateImpl(CNativeState* pState) : m_pState(pState) {}

    // Runs a module's callback against an engine call. A callback that fails without a reason gets one, and
    // nothing thrown inside it leaves the call.
    static bool Call(ModuleFunction pfnFunction, CNativeState* pState, int argc, void* pUser);

    bool SetError(const char* szFormat, ...) override __attribute__((format(printf, 2, 3)));
    int32_t GetArgument(size_t uiIndex, IArgument** ppOut) override;
    bool CheckBoolean(size_t uiIndex, bool& bValue) override;
    bool CheckInt32(size_t uiIndex, int32_t& iValue) override;
    bool CheckUInt32(size_t uiIndex, uint32_t& uiValue) override;
    bool CheckInt64(size_t uiIndex, int64_t& llValue) override;
    bool CheckUInt64(size_t uiIndex, uint64_t& ullValue) override;
    bool CheckSingle(size_t uiIndex, float& fValue) override;
    bool CheckDouble(size_t uiIndex, double& dValue) override;
    const char* CheckString(size_t uiIndex, size_t* pLength) override;
    bool CheckVector2D(size_t uiIndex, float* pVector) override;
    bool CheckVector3D(size_t uiIndex, float* pVector) override;
    bool CheckVector4D(size_t uiIndex, float* pVector) override;
    bool CheckMatrix4x4(size_t uiIndex, float* pMatrix) override;
    bool CheckClass(IReflectedClass* pClass, size_t uiIndex, bool bNullable, IBaseObject** ppOut) override;
    bool CheckObject(size_t uiIndex, IBaseObject** ppOut) override;
    bool CheckFunction(size_t uiIndex, IFunction** ppOut) override;
    bool CheckStream(size_t uiIndex, IStream** ppOut) override;
    bool CheckThis(IBaseObject** ppOut, IReflectedClass* pClass) override;
    int32_t GetThis(IBaseObject** ppOut, IReflectedClass* pClass) override;
    int32_t Return(IArgument* pValue) override;
    int32_t ReturnNull() override;
    int32_t ReturnUndefined() override;
    int32_t ReturnBoolean(bool bValue) override;
    int32_t ReturnString(const char* pText, size_t uiLength) override;
    int32_t ReturnStringZ(const char* szText) override;
    int32_t ReturnInt32(int32_t iValue) override;
    int32_t ReturnUInt32(uint32_t uiValue) override;
    int32_t ReturnInt64(int64_t llValue) override;
    int32_t ReturnUInt64(uint64_t ullValue) override;
    int32_t ReturnSingle(float fValue) override;
    int32_t ReturnDouble(double dValue) override;
    int32_t ReturnVector2D(float x, float y) override;
    int32_t ReturnVector3D(float x, float y, float z) override;
    int32_t ReturnVector4D(float x, float y, float z, float w) override;
    int32_t ReturnMatrix4x4(const float* pMatrix) override;
    int32_t ReturnObject(IBaseObject* pObject) override;
    int32_t ReturnStream(IStream* pStream) override;

protected:
    // The wrapper belongs to the call's stack frame.
    void OnFinalRelease() override {}

private:
    template <typename T> bool CheckNumber(size_t uiIndex, T& value);
    // Runs the setter when the call has no result yet.
    template <typename TSet> int32_t ReturnOnce(TSet set);

    CNativeState* m_pState;
};

} // namespace Orvane3D
