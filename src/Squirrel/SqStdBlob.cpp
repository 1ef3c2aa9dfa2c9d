// The blob class and the byte-order helpers.
#include "Blob.h"
#include "SqStdLib.h"

#include <cstring>

namespace Sq
{

CBlob* BlobOf(const Value& inst)
{
    // Callers treat a null result as "not a blob".
    return static_cast<CBlob*>(InstanceUserPointer(inst, kBlobTypeTag));
}

namespace
{
Value BlobClass(CState* pState)
{
    Value cls;
    // The class is found in the registry under the tag that RegisterBlobLib stores it with. A
    // missing entry or one that is not a class gives null.
    pState->m_Registry.Tab()->Get(pState->NewString(kBlobTypeTag), cls);
    return cls.m_eType == EType::Class ? cls : Value();
}

CBlob* SelfBlob(CVM& vm)
{
    // On failure the error is stored and null returned; every caller then returns -1.
    CBlob* pBlob = BlobOf(vm.Arg(1));
    if (!pBlob)
    {
        vm.Error("invalid blob object");
    }
    return pBlob;
}

Int BlobConstructor(CVM& vm)
{
    // The size is optional and defaults to 0. Negative sizes and sizes above kMaxSize are refused
    // before anything is allocated.
    Int iSize = vm.ArgCount() >= 2 ? vm.Arg(2).ToInt() : 0;
    if (iSize < 0)
    {
        return vm.Error("cannot create blob with negative size");
    }
    if (static_cast<uint64_t>(iSize) > CBlob::kMaxSize)
    {
        return vm.Error("blob too large");
    }
    if (!IsBareInstanceOf(vm.Arg(1), kBlobTypeTag))
    {
        return vm.Error("invalid blob object");
    }
    // The instance owns the blob, which DeleteUserPointer<CBlob> frees.
    SetInstanceUserPointer(vm.Arg(1), new CBlob(static_cast<size_t>(iSize)), DeleteUserPointer<CBlob>);
    return 0;
}

Int BlobResize(CVM& vm)
{
    CBlob* pBlob = SelfBlob(vm);
    if (!pBlob)
    {
        return -1;
    }
    Int iSize = vm.Arg(2).ToInt();
    if (iSize < 0)
    {
        return vm.Error("negative size");
    }
    // A refused Resize reports the same error as a size above the cap.
    if (static_cast<uint64_t>(iSize) > CBlob::kMaxSize || !pBlob->Resize(static_cast<size_t>(iSize)))
    {
        return vm.Error("blob too large");
    }
    return 0;
}

Int BlobSwapGroups(CVM& vm, size_t uGroup)
{
    CBlob* pBlob = SelfBlob(vm);
    if (!pBlob)
    {
        return -1;
    }
    pBlob->SwapGroups(uGroup);
    return 0;
}

Int BlobSwap2(CVM& vm)
{
    return BlobSwapGroups(vm, 2);
}

Int BlobSwap4(CVM& vm)
{
    return BlobSwapGroups(vm, 4);
}

// The byte index in range, or -1 after storing the error (a non-integer key means "no such index").
Int ByteIndex(CVM& vm, CBlob* pBlob)
{
    const Value& key = vm.Arg(2);
    if (key.m_eType != EType::Integer)
    {
        vm.ErrorValue(Value());
        return -1;
    }
    // For a 4-byte blob, keys 0 to 3 pass and 4 fails.
    if (key.m_i < 0 || static_cast<uint64_t>(key.m_i) >= pBlob->Size())
    {
        vm.Error("index out of range");
        return -1;
    }
    return key.m_i;
}

Int BlobGet(CVM& vm)
{
    CBlob* pBlob = SelfBlob(vm);
    if (!pBlob)
    {
        return -1;
    }
    Int i = ByteIndex(vm, pBlob);
    return i < 0 ? -1 : vm.Return(Value::FromInt(pBlob->Data()[i]));
}

Int BlobSet(CVM& vm)
{
    CBlob* pBlob = SelfBlob(vm);
    if (!pBlob)
    {
        return -1;
    }
    Int i = ByteIndex(vm, pBlob);
    if (i < 0)
    {
        return -1;
    }
    // Only the low 8 bits are kept: 300 stores 44 and -1 stores 255. The returned value is the
    // argument, not the stored byte.
    pBlob->Data()[i] = static_cast<uint8_t>(vm.Arg(3).ToInt());
    return vm.Return(vm.Arg(3));
}

Int BlobTypeOf(CVM& vm)
{
    return vm.Return(vm.NewString("blob"));
}

Int BlobNextI(CVM& vm)
{
    CBlob* pBlob = SelfBlob(vm);
    if (!pBlob)
    {
        return -1;
    }
    const Value& prev = vm.Arg(2);
    // A non-integer previous key starts iteration at 0. For a 3-byte blob the keys are 0, 1 and 2;
    // 3 returns nothing, which ends the loop.
    Int iNext = prev.m_eType == EType::Integer ? prev.m_i + 1 : 0;
    if (iNext < 0 || static_cast<uint64_t>(iNext) >= pBlob->Size())
    {
        return 0;
    }
    return vm.Return(Value::FromInt(iNext));
}

Int BlobCloned(CVM& vm)
{
    CBlob* pSource = BlobOf(vm.Arg(2));
    if (!pSource || !IsBareInstanceOf(vm.Arg(1), kBlobTypeTag))
    {
        return vm.Error("invalid blob object");
    }
    auto* pCopy = new CBlob(0);
    SetInstanceUserPointer(vm.Arg(1), pCopy, DeleteUserPointer<CBlob>);
    // The copy starts empty and takes the source bytes through Write. It is then rewound, because
    // writing leaves the position at the end.
    pCopy->Write(pSource->Data(), pSource->Size());
    pCopy->Seek(0, IStream::EOrigin::Begin);
    return 0;
}

template <class To, class From> To BitCast(From from)
{
    static_assert(sizeof(To) == sizeof(From));
    To to;
    // memcpy reinterprets the bits without a value conversion.
    std::memcpy(&to, &from, sizeof(To));
    return to;
}

Int CastI2F(CVM& vm)
{
    // The low 32 bits become a float's bits: 0x3F800000 gives 1.0.
    return vm.Return(Value::FromFloat(BitCast<float>(static_cast<uint32_t>(vm.Arg(2).ToInt()))));
}

Int CastF2I(CVM& vm)
{
    // The value is first narrowed to single precision; its bits are then read as a signed 32-bit
    // integer.
    return vm.Return(Value::FromInt(static_cast<Int>(BitCast<int32_t>(static_cast<float>(vm.Arg(2).ToFloat())))));
}

Int Swap2(CVM& vm)
{
    auto u = static_cast<uint16_t>(vm.Arg(2).ToInt());
    // The result is sign-extended: 0x0080 becomes 0x8000, which gives -32768.
    return vm.Return(Value::FromInt(static_cast<int16_t>(__builtin_bswap16(u))));
}

Int Swap4(CVM& vm)
{
    auto u = static_cast<uint32_t>(vm.Arg(2).ToInt());
    return vm.Return(Value::FromInt(static_cast<int32_t>(__builtin_bswap32(u))));
}

Int SwapFloat(CVM& vm)
{
    uint32_t u = BitCast<uint32_t>(static_cast<float>(vm.Arg(2).ToFloat()));
    return vm.Return(Value::FromFloat(BitCast<float>(__builtin_bswap32(u))));
}
} // namespace

Value NewBlob(CVM& vm, size_t uSize)
{
    Value cls = BlobClass(vm.m_pState);
    // Returns null when the blob library is not registered or the size exceeds the cap.
    if (cls.IsNull() || uSize > CBlob::kMaxSize)
    {
        return Value();
    }
    auto* pBlob = new CBlob(uSize);
    Value inst = vm.CreateInstance(cls.Cls());
    SetInstanceUserPointer(inst, pBlob, DeleteUserPointer<CBlob>);
    return inst;
}

void RegisterBlobLib(CVM& vm)
{
    CState* pState = vm.m_pState;
    Value cls = NewNativeClass(pState, Value(), kBlobTypeTag);
    AddMethod(cls, BlobConstructor, "constructor", -1, "xn");
    AddMethod(cls, BlobResize, "resize", 2, "xn");
    AddMethod(cls, BlobSwap2, "swap2", 1, "x");
    AddMethod(cls, BlobSwap4, "swap4", 1, "x");
    AddMethod(cls, BlobGet, "_get", 2, "x.");
    AddMethod(cls, BlobSet, "_set", 3, "x.n");
    AddMethod(cls, BlobTypeOf, "_typeof", 1, "x");
    AddMethod(cls, BlobNextI, "_nexti", 2, "x.");
    AddMethod(cls, BlobCloned, "_cloned", 2, "xx");
    AddStreamMethods(cls);
    // Stored in the registry under the tag so that BlobClass and BlobOf can find it, and under
    // "blob" in the root table for scripts.
    pState->m_Registry.Tab()->NewSlot(pState->NewString(kBlobTypeTag), cls);
    CTable* pRoot = vm.m_RootTable.Tab();
    pRoot->NewSlot(pState->NewString("blob"), cls);
    SetFunction(pRoot, CastI2F, "casti2f", 2, ".n");
    SetFunction(pRoot, CastF2I, "castf2i", 2, ".n");
    SetFunction(pRoot, Swap2, "swap2", 2, ".n");
    SetFunction(pRoot, Swap4, "swap4", 2, ".n");
    SetFunction(pRoot, SwapFloat, "swapfloat", 2, ".n");
}

} // namespace Sq
