/*
 * Exposes an engine argument array through the module interface, keeping a reference to it for the
 * wrapper's life. Reads hand out new argument wrappers over the stored values, while Insert and
 * Move add values that the array then owns.
 */
#include "Engine/ArrayImpl.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentImpl.h"

namespace Orvane3D
{

CArrayImpl::CArrayImpl(CArgumentArray* pArray) : m_pArray(pArray)
{
    m_pArray->AddRef();
}

CArrayImpl::~CArrayImpl()
{
    m_pArray->Release();
}

CArgumentArray* CArrayImpl::Unwrap(IArray* pArray)
{
    return pArray != nullptr ? static_cast<CArrayImpl*>(pArray)->m_pArray : nullptr;
}

void* CArrayImpl::QueryInterface(const tUUID& id)
{
    return id == ID_Argument ? static_cast<IArgument*>(new CArgumentImpl(m_pArray)) : nullptr;
}

size_t CArrayImpl::GetCount()
{
    return m_pArray->GetArrayCount();
}

int32_t CArrayImpl::GetAt(size_t uiIndex, IArgument** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    if (uiIndex >= m_pArray->GetArrayCount())
        return MODULE_OUT_OF_RANGE;
    // The handed-out wrapper shares the stored value rather than copying it.
    return CArgumentImpl::HandOutValue(m_pArray->GetAt(uiIndex), ppOut);
}

int32_t CArrayImpl::Clear()
{
    m_pArray->Clear();
    return MODULE_OK;
}

int32_t CArrayImpl::Resize(size_t uiCapacity)
{
    // Existing values are dropped before the capacity is set.
    m_pArray->Clear();
    m_pArray->Resize(uiCapacity);
    return MODULE_OK;
}

int32_t CArrayImpl::Insert(IArgument* pValue)
{
    CArgument* pArgument = CArgumentImpl::Unwrap(pValue);
    if (pArgument == nullptr)
        return MODULE_NULL_POINTER;
    // A copy, so that an array never ends up inside itself.
    CArgument* pCopy = pArgument->Clone();
    if (pCopy == nullptr)
        return MODULE_NOT_SUPPORTED;
    m_pArray->AddAndOwn(pCopy);
    return MODULE_OK;
}

int32_t CArrayImpl::Move(IArray* pFrom)
{
    CArgumentArray* pSource = Unwrap(pFrom);
    if (pSource == nullptr)
        return MODULE_NULL_POINTER;
    // Moving an array into itself changes nothing.
    if (pSource == m_pArray)
        return MODULE_OK;
    // The source is emptied into a local array. Each value gets a reference for this array, and
    // clearing the local array then drops the references the source held.
    CArgumentArray moved;
    pSource->Move(&moved);
    for (CArgument* pValue : moved.GetArguments())
    {
        pValue->AddRef();
        m_pArray->AddAndOwn(pValue);
    }
    moved.Clear();
    return MODULE_OK;
}

} // namespace Orvane3D
