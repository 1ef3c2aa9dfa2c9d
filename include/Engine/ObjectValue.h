#pragma once

#include "Engine/BaseObject.h"

#include <utility>

namespace Orvane3D
{

// A script-visible object carrying one value; the value is destroyed with the object.
template <typename T> class CObjectValue : public CBaseObject
{
public:
    CObjectValue() = default;
    explicit CObjectValue(T value) : m_Value(std::move(value)) {}

    T m_Value{};
};

} // namespace Orvane3D
