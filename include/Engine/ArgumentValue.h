/*
 * Declares one class template for every fixed-size script value, binding a stored type T to the
 * kind id it reports to CArgument. The aliases below name the eight kinds in use. Read, GetSize
 * and Write override the stream interface of CArgument for each of them.
 */
#pragma once

#include "Engine/Argument.h"

namespace Orvane3D
{

// A fixed-size value: booleans, numbers, vectors and matrices. Final, so that calls on a value of a known kind
// (reference counts on the native-call path) need no virtual dispatch.
template <typename T, eArgumentType Kind> class CArgumentValue final : public CArgument
{
public:
    CArgumentValue() : CArgument(Kind) {}
    explicit CArgumentValue(const T& value) : CArgument(Kind), m_Value(value) {}

    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    // Returns a new heap object of the same kind holding a copy of the current value.
    CArgument* Clone() const override { return new CArgumentValue(m_Value); }

    const T& GetValue() const { return m_Value; }
    void SetValue(const T& value) { m_Value = value; }

private:
    // Value-initialised, so a default-constructed value is false, zero or the zero-initialised
    // vector or matrix.
    T m_Value{};
};

using CArgumentBoolean = CArgumentValue<bool, ARGUMENT_BOOLEAN>;
using CArgumentInteger = CArgumentValue<int32_t, ARGUMENT_INTEGER>;
using CArgumentFloat = CArgumentValue<float, ARGUMENT_FLOAT>;
using CArgumentLongInteger = CArgumentValue<int64_t, ARGUMENT_LONGINTEGER>;
using CArgumentDouble = CArgumentValue<double, ARGUMENT_DOUBLE>;
using CArgumentVector2D = CArgumentValue<CVector2D, ARGUMENT_VECTOR2D>;
using CArgumentVector3D = CArgumentValue<CVector3D, ARGUMENT_VECTOR3D>;
using CArgumentMatrix4x4 = CArgumentValue<CMatrix4x4, ARGUMENT_MATRIX4X4>;

// These declarations stop every file that includes this header from instantiating the members
// itself; they link against one explicit instantiation per kind instead.
extern template class CArgumentValue<bool, ARGUMENT_BOOLEAN>;
extern template class CArgumentValue<int32_t, ARGUMENT_INTEGER>;
extern template class CArgumentValue<float, ARGUMENT_FLOAT>;
extern template class CArgumentValue<int64_t, ARGUMENT_LONGINTEGER>;
extern template class CArgumentValue<double, ARGUMENT_DOUBLE>;
extern template class CArgumentValue<CVector2D, ARGUMENT_VECTOR2D>;
extern template class CArgumentValue<CVector3D, ARGUMENT_VECTOR3D>;
extern template class CArgumentValue<CMatrix4x4, ARGUMENT_MATRIX4X4>;

} // namespace Orvane3D
