// Reads arbitrary bytes as an encoded script-value array or map (the first byte chooses which, and whether element
// references can be resolved), then checks that whatever was accepted sizes, writes, reads back and clones
// consistently.
#include "Engine/MemoryStream.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/OrvaneStream.h"
#include "Engine/UnlimitedStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Orvane3D;

namespace
{

// Element references as the element manager reads them: an i32 id.
class CFuzzNetObject : public CArgumentObject
{
public:
    CFuzzNetObject() : CArgumentObject(ARGUMENT_NETOBJECT, nullptr) {}
    bool Read(Stream* pStream) override { return CBinaryReader(pStream).ReadInt32(&m_iId); }
    bool GetSize(size_t& size) const override
    {
        size = sizeof(m_iId);
        return true;
    }
    bool Write(Stream* pStream) const override { return CBinaryWriter(pStream).WriteInt32(m_iId); }
    CArgument* Clone() const override
    {
        auto* pClone = new CFuzzNetObject();
        pClone->m_iId = m_iId;
        return pClone;
    }

private:
    int32_t m_iId = -1;
};

class CFuzzContext : public IArgumentContext
{
public:
    CArgument* CreateArgument(unsigned char type) override
    {
        return type == ARGUMENT_NETOBJECT ? new CFuzzNetObject() : nullptr;
    }
};

void Check(bool bCondition)
{
    if (!bCondition)
        std::abort();
}

Strong<CArgument> MakeContainer(bool bMap, IArgumentContext* pContext)
{
    Strong<CArgument> pValue(bMap ? static_cast<CArgument*>(new CArgumentMap())
                                  : static_cast<CArgument*>(new CArgumentArray()));
    pValue->SetContext(pContext);
    return pValue;
}

// Writes the value and returns the stream; the written length must match GetSize.
Strong<CUnlimitedStream> WriteChecked(const CArgument& value)
{
    size_t uiSize = 0;
    Check(value.GetSize(uiSize));
    Strong<CUnlimitedStream> pOut(new CUnlimitedStream());
    Check(value.Write(pOut));
    Check(static_cast<size_t>(pOut->GetLength()) == uiSize);
    return pOut;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size == 0)
        return 0;
    CFuzzContext context;
    bool bMap = (pData[0] & 1) != 0;
    IArgumentContext* pContext = (pData[0] & 2) != 0 ? &context : nullptr;

    Strong<CMemoryStream> pInput(new CMemoryStream(pData + 1, size - 1));
    Strong<CArgument> pValue = MakeContainer(bMap, pContext);
    if (!pValue->Read(pInput))
        return 0;

    Strong<CUnlimitedStream> pEncoded = WriteChecked(*pValue);
    pEncoded->Seek(0, SEEK_ORIGIN_BEGIN);
    Strong<CArgument> pReread = MakeContainer(bMap, pContext);
    Check(pReread->Read(pEncoded));
    Check(pEncoded->GetRemaining() == 0);
    Check(WriteChecked(*pReread)->GetLength() == pEncoded->GetLength());

    Strong<CArgument> pClone(pValue->Clone());
    Check(pClone != nullptr);
    Check(WriteChecked(*pClone)->GetLength() == pEncoded->GetLength());
    return 0;
}
