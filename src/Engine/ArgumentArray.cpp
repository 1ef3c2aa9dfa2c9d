/*
 * Implements the array argument, which owns a list of CArgument pointers and releases them in
 * Clear. On the wire it is a count byte, then a kind byte and a payload for each element. Read and
 * Write recurse into elements under CNestingScope, which limits the depth. The Add methods wrap
 * native values in new arguments and take ownership. Add, Clone and InsertTo copy other arguments
 * by cloning them and use undefined for anything that cannot be cloned.
 */
#include "Engine/ArgumentArray.h"

#include "Engine/ArgumentBytes.h"
#include "Engine/ArgumentFunction.h"
#include "Engine/ArgumentString.h"
#include "Engine/ArgumentValue.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"

namespace Orvane3D
{

CArgumentArray::~CArgumentArray()
{
    Clear();
}

bool CArgumentArray::ReadElement(Stream* pStream, unsigned int uiIndex, unsigned int uiCount)
{
    CBinaryReader reader(pStream);
    uint8_t uiType = 0;
    if (!reader.ReadUInt8(&uiType))
        return false;
    // Uses CreateExternal, so only kinds allowed from outside can be built from stream data.
    CArgument* pValue = CreateExternal(uiType, GetContext());
    if (pValue == nullptr)
    {
        LogWarn("CArgument::Create(%s) - Failed. (Argument %u of %u)", GetTypeName(uiType), uiIndex + 1, uiCount);
        return false;
    }
    // The context has to be set before Read, since nested elements read through this context.
    pValue->SetContext(GetContext());
    if (!pValue->Read(pStream))
    {
        LogWarn("CArgument::Create(%s)->Read(pStream) - Failed. (Argument %u of %u)", GetTypeName(uiType), uiIndex + 1,
                uiCount);
        pValue->Release();
        return false;
    }
    // On a failure partway, the elements read so far stay in the array.
    m_Arguments.push_back(pValue);
    return true;
}

bool CArgumentArray::Read(Stream* pStream)
{
    CNestingScope nesting;
    if (!nesting.IsAllowed())
        return false;
    CBinaryReader reader(pStream);
    uint8_t uiCount = 0;
    // A single count byte limits a wire array to 255 elements.
    if (!reader.ReadUInt8(&uiCount))
        return false;
    // Every element needs at least its kind byte.
    int64_t iRemaining = reader.GetStream()->GetRemaining();
    // A negative remaining count means the stream length is unknown, and the check is skipped. For
    // example, a count of 10 with 4 bytes left is refused before any allocation.
    if (iRemaining >= 0 && uiCount > iRemaining)
        return false;
    Clear();
    m_Arguments.reserve(uiCount);
    for (unsigned int i = 0; i < uiCount; ++i)
    {
        if (!ReadElement(pStream, i, uiCount))
            return false;
    }
    return true;
}

bool CArgumentArray::GetSize(size_t& size) const
{
    if (m_Arguments.size() > MAX_WIRE_COUNT)
        return false;
    // Starts at 1 for the count byte and adds a kind byte plus payload for each element; an
    // element that cannot report its size is counted as one byte.
    size_t uiTotal = 1;
    for (const CArgument* pValue : m_Arguments)
    {
        size_t uiElement = 0;
        uiTotal += 1 + (pValue->GetSize(uiElement) ? uiElement : 1);
    }
    size = uiTotal;
    return true;
}

bool CArgumentArray::Write(Stream* pStream) const
{
    CNestingScope nesting;
    // Refusing too many elements keeps the count from being truncated by the cast to one byte
    // below.
    if (!nesting.IsAllowed() || m_Arguments.size() > MAX_WIRE_COUNT)
        return false;
    CBinaryWriter writer(pStream);
    if (!writer.WriteUInt8(static_cast<uint8_t>(m_Arguments.size())))
        return false;
    for (const CArgument* pValue : m_Arguments)
    {
        if (!writer.WriteUInt8(pValue->GetType()) || !pValue->Write(pStream))
            return false;
    }
    return true;
}

CArgument* CArgumentArray::Clone() const
{
    // The constructor argument sizes the new array for the elements InsertTo adds next.
    auto* pClone = new CArgumentArray(m_Arguments.size());
    pClone->SetContext(GetContext());
    InsertTo(pClone);
    return pClone;
}

void CArgumentArray::AddNull()
{
    AddAndOwn(CreateNull());
}

void CArgumentArray::AddUndefined()
{
    AddAndOwn(CreateUndefined());
}

void CArgumentArray::AddBoolean(bool bValue)
{
    AddAndOwn(new CArgumentBoolean(bValue));
}

void CArgumentArray::AddNumber(int value)
{
    AddAndOwn(new CArgumentInteger(value));
}

void CArgumentArray::AddNumber(long value)
{
    AddAndOwn(new CArgumentLongInteger(value));
}

void CArgumentArray::AddNumber(float value)
{
    AddAndOwn(new CArgumentFloat(value));
}

void CArgumentArray::AddNumber(double value)
{
    AddAndOwn(new CArgumentDouble(value));
}

void CArgumentArray::AddString(const char* szText)
{
    AddAndOwn(new CArgumentString(szText == nullptr ? std::string_view() : std::string_view(szText)));
}

void CArgumentArray::AddString(const char* pText, size_t length)
{
    AddAndOwn(new CArgumentString(pText, length));
}

void CArgumentArray::AddBytes(const void* pData, size_t length)
{
    AddAndOwn(new CArgumentBytes(pData, length));
}

void CArgumentArray::AddVector2D(const CVector2D& value)
{
    AddAndOwn(new CArgumentVector2D(value));
}

void CArgumentArray::AddVector3D(const CVector3D& value)
{
    AddAndOwn(new CArgumentVector3D(value));
}

void CArgumentArray::AddMatrix4x4(const CMatrix4x4& value)
{
    AddAndOwn(new CArgumentMatrix4x4(value));
}

void CArgumentArray::AddObject(CBaseObject* pObject)
{
    CArgument* pValue = pObject != nullptr ? pObject->CreateArgument() : nullptr;
    // An object that has no argument form is stored as null.
    AddAndOwn(pValue != nullptr ? pValue : CreateNull());
}

void CArgumentArray::AddFunction(CFunction* pFunction)
{
    AddAndOwn(new CArgumentFunction(pFunction));
}

void CArgumentArray::Add(const CArgument* pValue)
{
    CArgument* pClone = pValue != nullptr ? pValue->Clone() : nullptr;
    // A null pointer or an argument that cannot be cloned is stored as undefined, so the element
    // count always matches the source.
    AddAndOwn(pClone != nullptr ? pClone : CreateUndefined());
}

void CArgumentArray::InsertTo(CArgumentArray* pTarget) const
{
    for (const CArgument* pValue : m_Arguments)
        pTarget->Add(pValue);
}

void CArgumentArray::Clear()
{
    // Values are released from a detached list, since a release can run code that uses this array.
    std::vector<CArgument*> rgArguments;
    rgArguments.swap(m_Arguments);
    for (CArgument* pValue : rgArguments)
        pValue->Release();
    // Keep the storage for the next use: native calls clear and refill their argument arrays on every call.
    rgArguments.clear();
    // When a release added elements to this array in the meantime, those are kept and the spare
    // storage is dropped.
    if (m_Arguments.empty())
        m_Arguments.swap(rgArguments);
}

void CArgumentArray::Move(CArgumentArray* pTarget)
{
    // Pointers move without being cloned or released, so ownership passes to pTarget, after its
    // existing elements and in the same order.
    pTarget->m_Arguments.insert(pTarget->m_Arguments.end(), m_Arguments.begin(), m_Arguments.end());
    m_Arguments.clear();
}

} // namespace Orvane3D
