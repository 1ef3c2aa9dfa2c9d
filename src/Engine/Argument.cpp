/*
 * Implements the base of the tagged argument values that move between scripts and the engine, and
 * their wire format. Create and CreateExternal map a kind id to a new subclass instance;
 * CreateExternal also rejects kinds that only exist locally. The To… accessors check the kind
 * through Expect, then cast to the matching subclass. Numeric access goes through ConvertNumber
 * and StoreNumber, which convert between whatever numeric kind the argument holds and the caller's
 * type. CNestingScope keeps a per-thread depth counter that recursive readers and writers use to
 * refuse nesting deeper than MAX_NESTING.
 */
#include "Engine/Argument.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentBytes.h"
#include "Engine/ArgumentFunction.h"
#include "Engine/ArgumentMap.h"
#include "Engine/ArgumentObject.h"
#include "Engine/ArgumentString.h"
#include "Engine/ArgumentValue.h"
#include "Engine/Error.h"
#include "Engine/ObjectValue.h"
#include "Engine/Stream.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace Orvane3D
{

// Indexed by the kind id, so its order must follow the kind enumeration.
const char* const g_rgpszArgumentTypes[ARGUMENT_TYPE_COUNT] = {
    "ARGUMENT_NIL",         "ARGUMENT_BOOLEAN",   "ARGUMENT_STRING",    "ARGUMENT_TABLE",    "ARGUMENT_INTEGER",
    "ARGUMENT_FLOAT",       "ARGUMENT_NETOBJECT", "ARGUMENT_OBJECT",    "ARGUMENT_VECTOR2D", "ARGUMENT_VECTOR3D",
    "ARGUMENT_VECTOR4D",    "ARGUMENT_MATRIX4X4", "ARGUMENT_UNDEFINED", "ARGUMENT_LUAREF",   "ARGUMENT_JSVALUE",
    "ARGUMENT_LONGINTEGER", "ARGUMENT_DOUBLE",    "ARGUMENT_ARRAY",     "ARGUMENT_MAP",      "ARGUMENT_FUNCTION",
    "ARGUMENT_SQREF",       "ARGUMENT_BYTES",
};

namespace
{
// Counts the nested reads and writes active on this thread; each thread has its own depth.
thread_local unsigned int t_uiNesting = 0;

// Floating values outside an integer's range saturate instead of being undefined; NaN gives 0.
template <typename TOut, typename TIn> TOut ConvertTo(TIn value)
{
    if constexpr (std::is_integral_v<TOut> && std::is_floating_point_v<TIn>)
    {
        if (std::isnan(value))
            return 0;
        constexpr auto minimum = static_cast<long double>(std::numeric_limits<TOut>::min());
        constexpr auto maximum = static_cast<long double>(std::numeric_limits<TOut>::max());
        auto truncated = std::trunc(static_cast<long double>(value));
        if (truncated <= minimum)
            return std::numeric_limits<TOut>::min();
        if (truncated >= maximum)
            return std::numeric_limits<TOut>::max();
        return static_cast<TOut>(truncated);
    }
    else
    {
        return static_cast<TOut>(value);
    }
}
} // namespace

// The counter rises even when the limit is exceeded, and the destructor always lowers it, so it
// stays balanced whatever the result.
CArgument::CNestingScope::CNestingScope() : m_bAllowed(++t_uiNesting <= MAX_NESTING) {}

CArgument::CNestingScope::~CNestingScope()
{
    --t_uiNesting;
}

bool CArgument::Expect(bool bCondition, const char* szExpression, const char* szFile, const char* szFunction, int iLine)
{
    return SoftAssert(bCondition, szExpression, szFile, szFunction, iLine);
}

// Kinds that need outside state, such as objects and script references, have no case and give
// nullptr.
CArgument* CArgument::Create(unsigned char type)
{
    switch (type)
    {
    case ARGUMENT_NIL:
    case ARGUMENT_UNDEFINED:
        return new CArgument(type);
    case ARGUMENT_BOOLEAN:
        return new CArgumentBoolean();
    case ARGUMENT_STRING:
        return new CArgumentString();
    case ARGUMENT_INTEGER:
        return new CArgumentInteger();
    case ARGUMENT_FLOAT:
        return new CArgumentFloat();
    case ARGUMENT_VECTOR2D:
        return new CArgumentVector2D();
    case ARGUMENT_VECTOR3D:
        return new CArgumentVector3D();
    case ARGUMENT_MATRIX4X4:
        return new CArgumentMatrix4x4();
    case ARGUMENT_LONGINTEGER:
        return new CArgumentLongInteger();
    case ARGUMENT_DOUBLE:
        return new CArgumentDouble();
    case ARGUMENT_ARRAY:
        return new CArgumentArray();
    case ARGUMENT_MAP:
        return new CArgumentMap();
    case ARGUMENT_FUNCTION:
        return new CArgumentFunction();
    case ARGUMENT_BYTES:
        return new CArgumentBytes();
    default:
        return nullptr;
    }
}

// Lists the kinds that may arrive from outside. Local handles give false, and so does any id past
// the table, so a bad kind byte from a stream cannot reach Create.
bool CArgument::IsExternalType(unsigned char type)
{
    switch (type)
    {
    case ARGUMENT_OBJECT:
    case ARGUMENT_LUAREF:
    case ARGUMENT_JSVALUE:
    case ARGUMENT_FUNCTION:
    case ARGUMENT_SQREF:
        return false;
    default:
        return type < ARGUMENT_TYPE_COUNT;
    }
}

CArgument* CArgument::CreateExternal(unsigned char type, IArgumentContext* pContext)
{
    if (!IsExternalType(type))
        return nullptr;
    if (type == ARGUMENT_NETOBJECT)
        return pContext != nullptr ? pContext->CreateArgument(type) : nullptr;
    return Create(type);
}

// Nil and undefined carry no payload after their kind byte, so reading, sizing and writing do
// nothing here.
bool CArgument::Read(Stream* pStream)
{
    return true;
}

bool CArgument::GetSize(size_t& size) const
{
    size = 0;
    return true;
}

bool CArgument::Write(Stream* pStream) const
{
    return true;
}

CArgument* CArgument::Clone() const
{
    // Subclasses clone their own kinds; any other kind reaching this base version gives nullptr.
    if (m_Type == ARGUMENT_NIL || m_Type == ARGUMENT_UNDEFINED)
        return new CArgument(m_Type);
    return nullptr;
}

const char* CArgument::GetTypeName(unsigned char type)
{
    return type < ARGUMENT_TYPE_COUNT ? g_rgpszArgumentTypes[type] : "unknown";
}

bool CArgument::IsNumber() const
{
    return m_Type == ARGUMENT_INTEGER || m_Type == ARGUMENT_FLOAT || m_Type == ARGUMENT_LONGINTEGER ||
           m_Type == ARGUMENT_DOUBLE;
}

bool CArgument::ToBoolean() const
{
    // On the wrong kind, Expect reports the call and the fallback value is returned.
    if (!Expect(IsBoolean(), "IsBoolean()"))
        return false;
    return static_cast<const CArgumentBoolean*>(this)->GetValue();
}

const char* CArgument::ToString(size_t* pLength) const
{
    if (!Expect(IsString(), "IsString()"))
        return nullptr;
    const auto* pString = static_cast<const CArgumentString*>(this);
    if (pLength != nullptr)
        *pLength = pString->GetLength();
    return pString->GetData();
}

const uint8_t* CArgument::ToBytes(size_t& length) const
{
    if (!Expect(IsBytes(), "IsBytes()"))
        return nullptr;
    const auto* pBytes = static_cast<const CArgumentBytes*>(this);
    length = pBytes->GetLength();
    return pBytes->GetBytes();
}

bool CArgument::ToVector2D(CVector2D& value) const
{
    if (!Expect(IsVector2D(), "IsVector2D()"))
        return false;
    value = static_cast<const CArgumentVector2D*>(this)->GetValue();
    return true;
}

bool CArgument::ToVector3D(CVector3D& value) const
{
    if (!Expect(IsVector3D(), "IsVector3D()"))
        return false;
    value = static_cast<const CArgumentVector3D*>(this)->GetValue();
    return true;
}

bool CArgument::ToVector4D(CVector4D& value) const
{
    // No value of this kind exists; the check reports the caller's mistake.
    Expect(IsVector4D(), "IsVector4D()");
    return false;
}

bool CArgument::ToMatrix4x4(CMatrix4x4& value) const
{
    if (!Expect(IsMatrix4x4(), "IsMatrix4x4()"))
        return false;
    value = static_cast<const CArgumentMatrix4x4*>(this)->GetValue();
    return true;
}

CFunction* CArgument::ToFunction() const
{
    if (!Expect(IsFunction(), "IsFunction()"))
        return nullptr;
    return static_cast<const CArgumentFunction*>(this)->GetFunction();
}

CBaseObject* CArgument::ToObject() const
{
    if (!Expect(IsObject(), "IsObject()"))
        return nullptr;
    return static_cast<const CArgumentObject*>(this)->GetObject();
}

Stream* CArgument::ToStream() const
{
    CBaseObject* pObject = ToObject();
    // The object is either a Stream itself or a holder that wraps a strong reference to one.
    if (auto* pStream = dynamic_cast<Stream*>(pObject))
        return pStream;
    if (auto* pHolder = dynamic_cast<CObjectValue<Strong<Stream>>*>(pObject))
        return pHolder->m_Value;
    return nullptr;
}

template <typename T> bool CArgument::ConvertNumber(T& value) const
{
    if (!Expect(IsNumber(), "IsNumber()"))
        return false;
    // IsNumber admits only four kinds, so the default case is the double kind.
    switch (m_Type)
    {
    case ARGUMENT_INTEGER:
        value = ConvertTo<T>(static_cast<const CArgumentInteger*>(this)->GetValue());
        break;
    case ARGUMENT_FLOAT:
        value = ConvertTo<T>(static_cast<const CArgumentFloat*>(this)->GetValue());
        break;
    case ARGUMENT_LONGINTEGER:
        value = ConvertTo<T>(static_cast<const CArgumentLongInteger*>(this)->GetValue());
        break;
    default:
        value = ConvertTo<T>(static_cast<const CArgumentDouble*>(this)->GetValue());
        break;
    }
    return true;
}

// Keeps the argument's own kind and converts the value into it, so SetNumber(3.7) on an integer
// argument stores 3.
template <typename T> bool CArgument::StoreNumber(T value)
{
    if (!Expect(IsNumber(), "IsNumber()"))
        return false;
    switch (m_Type)
    {
    case ARGUMENT_INTEGER:
        static_cast<CArgumentInteger*>(this)->SetValue(ConvertTo<int32_t>(value));
        break;
    case ARGUMENT_FLOAT:
        static_cast<CArgumentFloat*>(this)->SetValue(ConvertTo<float>(value));
        break;
    case ARGUMENT_LONGINTEGER:
        static_cast<CArgumentLongInteger*>(this)->SetValue(ConvertTo<int64_t>(value));
        break;
    default:
        static_cast<CArgumentDouble*>(this)->SetValue(ConvertTo<double>(value));
        break;
    }
    return true;
}

bool CArgument::ToNumber(int8_t& value) const
{
    return ConvertNumber(value);
}

bool CArgument::ToNumber(uint8_t& value) const
{
    return ConvertNumber(value);
}

bool CArgument::ToNumber(int16_t& value) const
{
    return ConvertNumber(value);
}

bool CArgument::ToNumber(uint16_t& value) const
{
    return ConvertNumber(value);
}

bool CArgument::ToNumber(int32_t& value) const
{
    return ConvertNumber(value);
}

bool CArgument::ToNumber(uint32_t& value) const
{
    return ConvertNumber(value);
}

bool CArgument::ToNumber(int64_t& value) const
{
    return ConvertNumber(value);
}

bool CArgument::ToNumber(uint64_t& value) const
{
    return ConvertNumber(value);
}

bool CArgument::ToNumber(float& value) const
{
    return ConvertNumber(value);
}

bool CArgument::ToNumber(double& value) const
{
    return ConvertNumber(value);
}

bool CArgument::SetNumber(int value)
{
    return StoreNumber(value);
}

bool CArgument::SetNumber(unsigned int value)
{
    return StoreNumber(value);
}

bool CArgument::SetNumber(long value)
{
    return StoreNumber(value);
}

bool CArgument::SetNumber(unsigned long value)
{
    return StoreNumber(value);
}

bool CArgument::SetNumber(float value)
{
    return StoreNumber(value);
}

bool CArgument::SetNumber(double value)
{
    return StoreNumber(value);
}

} // namespace Orvane3D
