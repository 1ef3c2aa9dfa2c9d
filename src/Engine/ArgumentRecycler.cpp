#include "Engine/ArgumentRecycler.h"

#include "Engine/OrvaneArguments.h"

namespace Orvane3D
{

CArgumentRecycler::CArgumentRecycler() : m_pHolding(new CArgumentArray()) {}

CArgumentRecycler::~CArgumentRecycler()
{
    m_pHolding->Release();
    for (CArgument* pArgument : m_Integers)
        pArgument->Release();
}

CArgument* CArgumentRecycler::CreateInteger(int32_t iValue)
{
    if (m_Integers.empty())
        return new CArgumentInteger(iValue);
    auto* pArgument = static_cast<CArgumentInteger*>(m_Integers.back());
    m_Integers.pop_back();
    pArgument->SetValue(iValue);
    return pArgument;
}

bool CArgumentRecycler::HoldsPlainIntegers(const CArgumentArray& arguments)
{
    for (const CArgument* pArgument : arguments.GetArguments())
    {
        if (pArgument->GetType() != ARGUMENT_INTEGER || pArgument->GetRefCount() != 1 ||
            pArgument->GetContext() != nullptr)
            return false;
    }
    return true;
}

void CArgumentRecycler::Recycle(CArgumentArray& arguments)
{
    if (arguments.GetArrayCount() == 0)
        return;
    if (!HoldsPlainIntegers(arguments))
    {
        arguments.Clear();
        return;
    }
    arguments.Move(m_pHolding);
    if (m_pHolding->GetArrayCount() >= MAX_CACHED)
        Flush();
}

void CArgumentRecycler::Flush()
{
    for (CArgument* pArgument : m_pHolding->GetArguments())
    {
        if (m_Integers.size() >= MAX_CACHED)
            break;
        // The holding array's release below leaves this reference, now the cache's.
        pArgument->AddRef();
        m_Integers.push_back(pArgument);
    }
    m_pHolding->Clear();
}

} // namespace Orvane3D
