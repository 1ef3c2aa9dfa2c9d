#pragma once

#include "Engine/ModuleObject.h"
#include "Engine/OrvaneReference.h"

namespace Orvane3D
{

class CArgument;

// A script value handed to a module; holds a reference to the value.
class CArgumentImpl : public TModuleObject<IArgument, ID_Argument>
{
public:
    // Takes its own reference.
    explicit CArgumentImpl(CArgument* pValue);
    ~CArgumentImpl() override;

    // The engine value behind a module's value; null for a null pointer.
    static CArgument* Unwrap(IArgument* pValue);
    // A new wrapper with one reference for the out pointer; MODULE_UNAVAILABLE for a null value.
    static int32_t HandOutValue(CArgument* pValue, IArgument** ppOut);

    CArgument* GetValue() const { return m_pValue; }

    int32_t Clone(IArgument** ppOut) override;
    uint32_t GetType() override;
    const char* GetTypeName() override;
    bool IsNull() override;
    bool IsBoolean() override;
    bool IsString() override;
    bool IsObject() override;
    bool IsVector2D() override;
    bool IsVector3D() override;
    bool IsVector4D() override;
    bool IsMatrix4x4() override;
    bool IsNumber() override;
    bool IsArray() override;
    bool IsDictionary() override;
    bool IsFunction() override;
    bool ToBoolean() override;
    int32_t ToString(const char** ppText, size_t* pLength) override;
    int32_t ToObject(IBaseObject** ppOut, IReflectedClass* pClass) override;
    int32_t ToVector2D(float* pVector) override;
    int32_t ToVector3D(float* pVector) override;
    int32_t ToVector4D(float* pVector) override;
    int32_t ToMatrix4x4(float* pMatrix) override;
    int32_t ToInt32(int32_t& iValue) override;
    int32_t ToUInt32(uint32_t& uiValue) override;
    int32_t ToInt64(int64_t& llValue) override;
    int32_t ToUInt64(uint64_t& ullValue) override;
    int32_t ToSingle(float& fValue) override;
    int32_t ToDouble(double& dValue) override;
    int32_t ToFunction(IFunction** ppOut) override;
    int32_t ToStream(IStream** ppOut) override;

protected:
    void* QueryInterface(const tUUID& id) override;

private:
    template <typename T> int32_t ToNumber(T& value);

    CArgument* m_pValue;
};

} // namespace Orvane3D
