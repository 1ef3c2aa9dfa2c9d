// The interpreter loop of CVM.
#include "SqOpcodes.h"
#include "SqVM.h"

#include <cmath>

namespace Sq
{

namespace
{
inline Int WrapAdd(Int a, Int b)
{
    return static_cast<Int>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline Int WrapSub(Int a, Int b)
{
    return static_cast<Int>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline Int WrapMul(Int a, Int b)
{
    return static_cast<Int>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

inline bool CmpResult(int iKind, int iCmp)
{
    switch (iKind)
    {
    case 0:
        return iCmp < 0;
    case 1:
        return iCmp <= 0;
    case 2:
        return iCmp > 0;
    default:
        return iCmp >= 0;
    }
}
} // namespace

void CVM::Run(size_t uEntryDepth)
{
    (void)uEntryDepth;
    CallInfo* ci = &m_vCalls.back();
    CClosure* pClosure = ci->m_pClosure;
    CFuncProto* pProto = pClosure->Proto();
    const Value* K = pProto->m_vConsts.data();
    const Instr* pc = ci->m_pPc;

    auto reload = [&]()
    {
        ci = &m_vCalls.back();
        pClosure = ci->m_pClosure;
        pProto = pClosure->Proto();
        K = pProto->m_vConsts.data();
        pc = ci->m_pPc;
    };

    for (;;)
    {
        ci = &m_vCalls.back();
        const Instr i = *pc++;
        ci->m_pPc = pc;
        const int iBase = ci->m_iBase;
        Value* base = m_vStack.data() + iBase;
        auto RK = [&](uint16_t u) -> const Value& { return (u & kConstBit) ? K[u & 0x7FFF] : base[u]; };
        switch (i.m_uOp)
        {
        case OP_LOADNULL:
            for (int n = 0; n < i.m_uB; ++n)
            {
                base[i.m_uA + n].SetNull();
            }
            break;
        case OP_LOADK:
            base[i.m_uA] = K[i.m_uBx];
            break;
        case OP_LOADINT:
            base[i.m_uA].SetInt(i.m_iSBx);
            break;
        case OP_LOADBOOL:
            base[i.m_uA].SetBool(i.m_uB != 0);
            break;
        case OP_MOVE:
            base[i.m_uA] = base[i.m_uB];
            break;
        case OP_GETOUTER:
            base[i.m_uA] = static_cast<COuter*>(pClosure->m_vOuters[i.m_uB].m_o)->Ref();
            break;
        case OP_SETOUTER:
            static_cast<COuter*>(pClosure->m_vOuters[i.m_uA].m_o)->Ref() = base[i.m_uB];
            break;
        case OP_NEWTABLE:
            base[i.m_uA] = Value(new CTable(m_pState));
            break;
        case OP_NEWARRAY:
            base[i.m_uA] = Value(new CArray(m_pState));
            break;
        case OP_APPEND:
            base[i.m_uA].Arr()->m_vValues.push_back(RK(i.m_uB));
            break;
        case OP_GET:
        {
            const Value& obj = base[i.m_uB];
            const Value& key = RK(i.m_uC);
            if (obj.m_eType == EType::Table)
            {
                CTable* t = obj.Tab();
                int n = t->Find(key);
                if (n >= 0)
                {
                    base[i.m_uA] = t->m_vNodes[static_cast<size_t>(n)].m_Val;
                    break;
                }
            }
            else if (obj.m_eType == EType::Array && key.m_eType == EType::Integer)
            {
                auto& values = obj.Arr()->m_vValues;
                if (key.m_i >= 0 && static_cast<uint64_t>(key.m_i) < values.size())
                {
                    base[i.m_uA] = values[static_cast<size_t>(key.m_i)];
                    break;
                }
            }
            else if (obj.m_eType == EType::Instance && key.m_eType == EType::String)
            {
                CInstance* pInst = obj.Inst();
                CClass* pClass = pInst->Class();
                int n = pClass->m_Members.Tab()->Find(key);
                if (n >= 0)
                {
                    Int enc = pClass->m_Members.Tab()->m_vNodes[static_cast<size_t>(n)].m_Val.m_i;
                    base[i.m_uA] = CClass::IsField(enc) ? pInst->m_vFields[CClass::IndexOf(enc)]
                                                        : pClass->m_vShared[CClass::IndexOf(enc)].m_Val;
                    break;
                }
            }
            Value objCopy = obj, keyCopy = key, out;
            Get(objCopy, keyCopy, out, false, true);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_SET:
        {
            const Value& obj = base[i.m_uA];
            const Value& key = RK(i.m_uB);
            const Value& val = RK(i.m_uC);
            if (obj.m_eType == EType::Table)
            {
                if (obj.Tab()->Set(key, val))
                {
                    break;
                }
            }
            else if (obj.m_eType == EType::Array && key.m_eType == EType::Integer)
            {
                auto& values = obj.Arr()->m_vValues;
                if (key.m_i >= 0 && static_cast<uint64_t>(key.m_i) < values.size())
                {
                    values[static_cast<size_t>(key.m_i)] = val;
                    break;
                }
            }
            Value objCopy = obj, keyCopy = key, valCopy = val;
            Set(objCopy, keyCopy, valCopy, false);
            break;
        }
        case OP_NEWSLOT:
        {
            Value objCopy = base[i.m_uA], keyCopy = RK(i.m_uB), valCopy = RK(i.m_uC);
            NewSlot(objCopy, keyCopy, valCopy, false);
            break;
        }
        case OP_DELETE:
        {
            Value objCopy = base[i.m_uB], keyCopy = RK(i.m_uC), out;
            DeleteSlot(objCopy, keyCopy, out);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_GETNAME:
        {
            const Value& key = K[i.m_uBx];
            const Value& self = base[0];
            if (self.m_eType == EType::Table)
            {
                int n = self.Tab()->Find(key);
                if (n >= 0)
                {
                    base[i.m_uA] = self.Tab()->m_vNodes[static_cast<size_t>(n)].m_Val;
                    break;
                }
            }
            Value selfCopy = self, out;
            if (!Get(selfCopy, key, out, false, false))
            {
                const Value& root = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root;
                if (!Get(root, key, out, false, false))
                {
                    Throw("the index '" + std::string(key.Str()->View()) + "' does not exist");
                }
            }
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_SETNAME:
        {
            const Value& key = K[i.m_uBx];
            Value selfCopy = base[0], val = base[i.m_uA], probe;
            if (Get(selfCopy, key, probe, false, false))
            {
                Set(selfCopy, key, val, false);
                break;
            }
            Value root = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root;
            if (!Get(root, key, probe, true, false))
            {
                Throw("the index '" + std::string(key.Str()->View()) + "' does not exist");
            }
            Set(root, key, val, false);
            break;
        }
        case OP_NEWSLOTNAME:
        {
            Value selfCopy = base[0], val = base[i.m_uA];
            NewSlot(selfCopy, K[i.m_uBx], val, false);
            break;
        }
        case OP_GETROOT:
        {
            Value root = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root, out;
            Get(root, K[i.m_uBx], out, false, true);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_SETROOT:
        {
            Value root = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root, val = base[i.m_uA];
            Set(root, K[i.m_uBx], val, false);
            break;
        }
        case OP_NEWSLOTROOT:
        {
            Value root = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root, val = base[i.m_uA];
            NewSlot(root, K[i.m_uBx], val, false);
            break;
        }
        case OP_PREPCALL:
        {
            Value obj = base[i.m_uB];
            const Value& key = RK(i.m_uC);
            Value fn;
            bool bFast = false;
            if (obj.m_eType == EType::Instance && key.m_eType == EType::String)
            {
                CClass* pClass = obj.Inst()->Class();
                int n = pClass->m_Members.Tab()->Find(key);
                if (n >= 0)
                {
                    Int enc = pClass->m_Members.Tab()->m_vNodes[static_cast<size_t>(n)].m_Val.m_i;
                    fn = CClass::IsField(enc) ? obj.Inst()->m_vFields[CClass::IndexOf(enc)]
                                              : pClass->m_vShared[CClass::IndexOf(enc)].m_Val;
                    bFast = true;
                }
            }
            else if (obj.m_eType == EType::Table)
            {
                int n = obj.Tab()->Find(key);
                if (n >= 0)
                {
                    fn = obj.Tab()->m_vNodes[static_cast<size_t>(n)].m_Val;
                    bFast = true;
                }
            }
            if (!bFast)
            {
                Value keyCopy = key;
                Get(obj, keyCopy, fn, false, true);
            }
            Value* b = m_vStack.data() + iBase;
            b[i.m_uA + 1] = std::move(obj);
            b[i.m_uA] = std::move(fn);
            break;
        }
        case OP_CALL:
        {
            int iFunc = iBase + i.m_uB;
            if (PrecallFrame(iFunc, i.m_uC, iBase + i.m_uA, i.m_uFlags & 1))
            {
                reload();
                break;
            }
            ci = &m_vCalls.back();
            m_iTop = ci->m_iTop;
            if (m_bSuspendRequested)
            {
                m_bSuspendRequested = false;
                m_eThreadState = EThreadState::Suspended;
                m_iSuspendDest = iBase + i.m_uA;
                return;
            }
            break;
        }
        case OP_CLOSURE:
        {
            Value proto = pProto->m_vProtos[i.m_uB];
            auto* pNew = new CClosure(m_pState, proto);
            Value cl(pNew);
            CFuncProto* pChild = proto.Proto();
            pNew->m_vOuters.reserve(pChild->m_vOuters.size());
            for (const auto& desc : pChild->m_vOuters)
            {
                if (desc.m_bFromParentLocal)
                {
                    pNew->m_vOuters.push_back(FindOuter(iBase + desc.m_uIndex));
                }
                else
                {
                    pNew->m_vOuters.push_back(pClosure->m_vOuters[desc.m_uIndex]);
                }
            }
            Value* b = m_vStack.data() + iBase;
            for (int n = 0; n < i.m_uC; ++n)
            {
                pNew->m_vDefaults.push_back(b[i.m_uA + 1 + n]);
            }
            pNew->m_Root = pClosure->m_Root;
            b[i.m_uA] = std::move(cl);
            break;
        }
        case OP_RETURN:
        {
            Value result;
            if (i.m_uFlags & 1)
            {
                result = base[i.m_uA];
            }
            bool bBoundary = ci->m_bBoundary;
            int iDest = ci->m_iDest;
            PopFrame();
            if (iDest >= 0)
            {
                m_vStack[static_cast<size_t>(iDest)] = std::move(result);
            }
            if (bBoundary)
            {
                return;
            }
            reload();
            break;
        }
        case OP_YIELD:
        {
            CGenerator* pGen = ci->m_pGen;
            if (!pGen)
            {
                Throw("yield outside a running generator");
            }
            Value result;
            if (i.m_uFlags & 1)
            {
                result = base[i.m_uA];
            }
            CloseOuters(ci->m_iBase);
            pGen->m_iPc = static_cast<int>(pc - pProto->m_vCode.data());
            pGen->m_vFrame.resize(static_cast<size_t>(ci->m_iTop - ci->m_iBase));
            for (size_t n = 0; n < pGen->m_vFrame.size(); ++n)
            {
                pGen->m_vFrame[n] = std::move(m_vStack[static_cast<size_t>(ci->m_iBase) + n]);
            }
            pGen->m_vTraps.clear();
            for (size_t n = static_cast<size_t>(ci->m_iTraps); n < m_vTraps.size(); ++n)
            {
                pGen->m_vTraps.push_back(
                    {static_cast<int>(m_vTraps[n].m_pCatch - pProto->m_vCode.data()), m_vTraps[n].m_iReg});
            }
            m_vTraps.resize(static_cast<size_t>(ci->m_iTraps));
            int iDest = ci->m_iDest;
            ci->m_pGen = nullptr;
            PopFrame();
            pGen->m_eState = EGenState::Suspended;
            pGen->Release();
            if (iDest >= 0)
            {
                m_vStack[static_cast<size_t>(iDest)] = std::move(result);
            }
            return;
        }
        case OP_RESUME:
        {
            Value gen = base[i.m_uB];
            if (gen.m_eType != EType::Generator)
            {
                Throw(std::string("trying to resume a '") + TypeName(gen.m_eType) + "',only generators can be resumed");
            }
            Value out;
            ResumeGenerator(gen.Gen(), out);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        {
            const Value& x = RK(i.m_uB);
            const Value& y = RK(i.m_uC);
            if (x.m_eType == EType::Integer && y.m_eType == EType::Integer)
            {
                Int r = i.m_uOp == OP_ADD ? WrapAdd(x.m_i, y.m_i)
                                          : (i.m_uOp == OP_SUB ? WrapSub(x.m_i, y.m_i) : WrapMul(x.m_i, y.m_i));
                base[i.m_uA].SetInt(r);
                break;
            }
            if (x.IsNumber() && y.IsNumber())
            {
                Float a = x.ToFloat(), b = y.ToFloat();
                base[i.m_uA].SetFloat(i.m_uOp == OP_ADD ? a + b : (i.m_uOp == OP_SUB ? a - b : a * b));
                break;
            }
            Value xc = x, yc = y, out;
            ArithSlow(i.m_uOp, xc, yc, out);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_DIV:
        case OP_MOD:
        case OP_BAND:
        case OP_BOR:
        case OP_BXOR:
        case OP_SHL:
        case OP_SHR:
        case OP_USHR:
        {
            Value xc = RK(i.m_uB), yc = RK(i.m_uC), out;
            Arith(i.m_uOp, xc, yc, out);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_INCR:
        {
            const Value& x = base[i.m_uB];
            Int iStep = static_cast<int16_t>(i.m_uC);
            if (x.m_eType == EType::Integer)
            {
                base[i.m_uA].SetInt(WrapAdd(x.m_i, iStep));
                break;
            }
            if (x.m_eType == EType::Float)
            {
                base[i.m_uA].SetFloat(x.m_f + static_cast<Float>(iStep));
                break;
            }
            Value xc = x, out;
            ArithSlow(OP_ADD, xc, Value::FromInt(iStep), out);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_UNM:
        {
            const Value& x = base[i.m_uB];
            if (x.m_eType == EType::Integer)
            {
                base[i.m_uA].SetInt(WrapSub(0, x.m_i));
                break;
            }
            if (x.m_eType == EType::Float)
            {
                base[i.m_uA].SetFloat(-x.m_f);
                break;
            }
            Value xc = x, out;
            Value meta = GetMeta(xc, eMetaUnm);
            if (meta.IsNull())
            {
                Throw(std::string("attempt to negate a ") + TypeName(xc.m_eType));
            }
            CallValue(meta, xc, nullptr, 0, out);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_NOT:
            base[i.m_uA].SetBool(base[i.m_uB].IsFalse());
            break;
        case OP_BNOT:
        {
            const Value& x = base[i.m_uB];
            if (x.m_eType != EType::Integer)
            {
                Throw(std::string("attempt to perform a bitwise op on a ") + TypeName(x.m_eType));
            }
            base[i.m_uA].SetInt(~x.m_i);
            break;
        }
        case OP_EQ:
        {
            bool b = Equal(RK(i.m_uB), RK(i.m_uC));
            base[i.m_uA].SetBool((i.m_uFlags & 1) ? !b : b);
            break;
        }
        case OP_LT:
        {
            const Value& x = RK(i.m_uB);
            const Value& y = RK(i.m_uC);
            int iCmp;
            if (x.m_eType == EType::Integer && y.m_eType == EType::Integer)
            {
                iCmp = x.m_i < y.m_i ? -1 : (x.m_i > y.m_i ? 1 : 0);
            }
            else
            {
                Value xc = x, yc = y;
                iCmp = Compare(xc, yc);
            }
            m_vStack[static_cast<size_t>(iBase + i.m_uA)].SetBool(CmpResult(i.m_uFlags, iCmp));
            break;
        }
        case OP_CMP3:
        {
            Value xc = RK(i.m_uB), yc = RK(i.m_uC);
            int iCmp = Compare(xc, yc);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)].SetInt(iCmp);
            break;
        }
        case OP_CMPJMP:
        {
            const Value& x = RK(i.m_uB);
            const Value& y = RK(i.m_uC);
            bool bTrue;
            if (i.m_uFlags >= 4)
            {
                bTrue = Equal(x, y) == (i.m_uFlags == 4);
            }
            else if (x.m_eType == EType::Integer && y.m_eType == EType::Integer)
            {
                bTrue = CmpResult(i.m_uFlags, x.m_i < y.m_i ? -1 : (x.m_i > y.m_i ? 1 : 0));
            }
            else
            {
                Value xc = x, yc = y;
                bTrue = CmpResult(i.m_uFlags, Compare(xc, yc));
            }
            if (bTrue)
            {
                ++pc;
            }
            else
            {
                int iOffset = pc->m_iSBx;
                pc += 1 + iOffset;
                if (iOffset < 0)
                {
                    CheckBudget();
                }
            }
            m_vCalls.back().m_pPc = pc;
            break;
        }
        case OP_IN:
        {
            Value key = RK(i.m_uB), obj = RK(i.m_uC), out;
            bool b = Get(obj, key, out, false, false);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)].SetBool(b);
            break;
        }
        case OP_INSTANCEOF:
        {
            Value inst = base[i.m_uB], cls = base[i.m_uC];
            if (cls.m_eType != EType::Class)
            {
                Throw("cannot apply instanceof between a " + std::string(TypeName(inst.m_eType)) + " and a " +
                      TypeName(cls.m_eType));
            }
            m_vStack[static_cast<size_t>(iBase + i.m_uA)].SetBool(InstanceOf(inst, cls));
            break;
        }
        case OP_TYPEOF:
        {
            Value x = base[i.m_uB], out;
            TypeOf(x, out);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_CLONE:
        {
            Value x = base[i.m_uB], out;
            Clone(x, out);
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(out);
            break;
        }
        case OP_JMP:
            pc += i.m_iSBx;
            m_vCalls.back().m_pPc = pc;
            if (i.m_iSBx < 0)
            {
                CheckBudget();
            }
            break;
        case OP_JZ:
            if (base[i.m_uA].IsFalse())
            {
                pc += i.m_iSBx;
                m_vCalls.back().m_pPc = pc;
            }
            break;
        case OP_JNZ:
            if (!base[i.m_uA].IsFalse())
            {
                pc += i.m_iSBx;
                m_vCalls.back().m_pPc = pc;
            }
            break;
        case OP_FOREACH:
        {
            bool bDone = false;
            ForEach(iBase + i.m_uA, bDone);
            if (bDone)
            {
                pc += i.m_iSBx;
                m_vCalls.back().m_pPc = pc;
            }
            break;
        }
        case OP_PUSHTRAP:
            m_vTraps.push_back({m_vCalls.size(), pc + i.m_iSBx, i.m_uA});
            break;
        case OP_POPTRAP:
            for (int n = 0; n < i.m_uA && !m_vTraps.empty(); ++n)
            {
                m_vTraps.pop_back();
            }
            break;
        case OP_THROW:
        {
            Value err = base[i.m_uA];
            ThrowValue(err);
        }
        case OP_CLASS:
        {
            CClass* pBase = nullptr;
            if (i.m_uB != kNoReg)
            {
                const Value& b = base[i.m_uB];
                if (b.m_eType != EType::Class)
                {
                    Throw(std::string("trying to inherit from a ") + TypeName(b.m_eType));
                }
                pBase = b.Cls();
            }
            Value cls(new CClass(m_pState, pBase));
            if (i.m_uC != kNoReg)
            {
                cls.Cls()->m_Attrs = base[i.m_uC];
            }
            if (pBase && !pBase->m_aMeta[eMetaInherited].IsNull())
            {
                Value meta = pBase->m_aMeta[eMetaInherited], attrs = cls.Cls()->m_Attrs, ignored;
                CallValue(meta, cls, &attrs, 1, ignored);
            }
            m_vStack[static_cast<size_t>(iBase + i.m_uA)] = std::move(cls);
            break;
        }
        case OP_NEWMEMBER:
        {
            Value cls = base[i.m_uA], key = base[i.m_uB], val = base[i.m_uB + 1];
            Value attrs = (i.m_uFlags & 2) ? base[i.m_uB + 2] : Value();
            NewMember(cls.Cls(), key, val, attrs, (i.m_uFlags & 1) != 0, true);
            break;
        }
        case OP_CLOSE:
            CloseOuters(iBase + i.m_uA);
            break;
        case OP_GETBASE:
            base[i.m_uA] = pClosure->m_Base;
            break;
        default:
            Throw("invalid instruction");
        }
    }
}

} // namespace Sq
