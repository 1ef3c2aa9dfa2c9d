// Value operations of CVM that may run metamethods: indexing, slots, arithmetic, comparison, conversion.
#include "SqOpcodes.h"
#include "SqVM.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace Sq
{

namespace
{
// Renders a key for error messages. Strings appear as their text and numbers are formatted. Any
// other type appears only as its type name, so a missing table key reads as "the index 'table'
// does not exist".
std::string IndexText(const Value& key)
{
    char buf[64];
    switch (key.m_eType)
    {
    case EType::String:
        return std::string(key.Str()->View());
    case EType::Integer:
        std::snprintf(buf, sizeof(buf), "%" PRId64, key.m_i);
        return buf;
    case EType::Float:
        std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(key.m_f));
        return buf;
    default:
        return TypeName(key.m_eType);
    }
}

// Picks the type whose default delegate GetByDelegate consults. Floats and bools share the Integer
// delegate and native closures share the Closure one, so a name looked up on 1.5 is searched in
// the table registered for Integer.
EType DelegateType(EType eType)
{
    switch (eType)
    {
    case EType::Float:
    case EType::Bool:
        return EType::Integer;
    case EType::NativeClosure:
        return EType::Closure;
    default:
        return eType;
    }
}

// Used only to build ArithSlow's error text. Any opcode outside the five arithmetic ones prints
// "?".
const char* OpText(int iOp)
{
    switch (iOp)
    {
    case OP_ADD:
        return "+";
    case OP_SUB:
        return "-";
    case OP_MUL:
        return "*";
    case OP_DIV:
        return "/";
    case OP_MOD:
        return "%";
    default:
        return "?";
    }
}
} // namespace

// Finds the metamethod for eMeta under its name from m_aMetaNames. Instances and classes read the
// class's m_aMeta array directly, which RefreshMeta keeps in step with the members. A userdata
// searches only its own delegate table, with no further chain. Any other type has no metamethods.
Value CVM::GetMeta(const Value& obj, EMeta eMeta)
{
    const Value& name = m_pState->m_aMetaNames[eMeta];
    Value out;
    switch (obj.m_eType)
    {
    case EType::Table:
    {
        // The search starts at the delegate, not at the table itself, so a table's own "_add" slot
        // is never its metamethod. The walk stops at the first delegate that is not a table.
        for (Value d = obj.Tab()->m_Delegate; d.m_eType == EType::Table; d = d.Tab()->m_Delegate)
        {
            if (d.Tab()->Get(name, out))
            {
                return out;
            }
        }
        return Value();
    }
    case EType::Instance:
        return obj.Inst()->Class()->m_aMeta[eMeta];
    case EType::Class:
        return obj.Cls()->m_aMeta[eMeta];
    case EType::UserData:
        if (obj.UD()->m_Delegate.m_eType == EType::Table && obj.UD()->m_Delegate.Tab()->Get(name, out))
        {
            return out;
        }
        return Value();
    default:
        return Value();
    }
}

// Returns false without calling anything when no metamethod exists. Otherwise it calls the
// metamethod with obj as this, and any error it throws propagates to the caller.
bool CVM::CallMeta(const Value& obj, EMeta eMeta, const Value* pArgs, size_t uArgs, Value& out)
{
    Value meta = GetMeta(obj, eMeta);
    if (meta.IsNull())
    {
        return false;
    }
    CallValue(meta, obj, pArgs, uArgs, out);
    return true;
}

// Looks in the per-type default delegate kept by the state. Only a table delegate counts, so an
// unset entry simply finds nothing.
bool CVM::GetByDelegate(const Value& obj, const Value& key, Value& out)
{
    const Value& d = m_pState->Delegate(DelegateType(obj.m_eType));
    return d.m_eType == EType::Table && d.Tab()->Get(key, out);
}

// m_Members maps a name to an encoded integer whose low bit picks the kind. For example, enc 5
// gives IndexOf 2 with the low bit set, so the value is the shared m_vShared[2].m_Val. An even enc
// reads the instance's own m_vFields entry instead.
bool CVM::GetInstanceMember(CInstance* pInst, const Value& key, Value& out)
{
    CClass* pClass = pInst->Class();
    Value enc;
    if (!pClass->m_Members.Tab()->Get(key, enc))
    {
        return false;
    }
    out = CClass::IsField(enc.m_i) ? pInst->m_vFields[CClass::IndexOf(enc.m_i)]
                                   : pClass->m_vShared[CClass::IndexOf(enc.m_i)].m_Val;
    return true;
}

bool CVM::Get(const Value& obj, const Value& key, Value& out, bool bRaw, bool bThrow)
{
    if (!GetSlot(obj, key, out, bRaw, bThrow))
    {
        return false;
    }
    // A weak reference kept in a slot reads as what it refers to.
    DerefWeak(out);
    return true;
}

// Lookup order per type. Tables try their own slot, then the delegate chain, then the type's
// default delegate, then _get. Instances try their members, then the default delegate, then _get.
// Classes try their members and the default delegate, never _get. bRaw stops after the object's
// own storage. bThrow turns a miss into an error instead of a false return.
bool CVM::GetSlot(const Value& obj, const Value& key, Value& out, bool bRaw, bool bThrow)
{
    bool bTryGetMeta = false;
    switch (obj.m_eType)
    {
    case EType::Table:
    {
        if (obj.Tab()->Get(key, out))
        {
            return true;
        }
        if (bRaw)
        {
            break;
        }
        // Delegate chains cannot form cycles (setdelegate refuses them), so the walk ends.
        for (Value d = obj.Tab()->m_Delegate; d.m_eType == EType::Table; d = d.Tab()->m_Delegate)
        {
            if (d.Tab()->Get(key, out))
            {
                return true;
            }
        }
        if (GetByDelegate(obj, key, out))
        {
            return true;
        }
        bTryGetMeta = true;
        break;
    }
    case EType::Array:
        // A numeric key outside 0..size-1 leaves the switch at once: it never reaches the default
        // delegate or _get, so it ends in the error or false.
        if (key.IsNumber())
        {
            Int idx = key.ToInt();
            auto& values = obj.Arr()->m_vValues;
            if (idx >= 0 && static_cast<uint64_t>(idx) < values.size())
            {
                out = values[static_cast<size_t>(idx)];
                return true;
            }
            break;
        }
        if (!bRaw && GetByDelegate(obj, key, out))
        {
            return true;
        }
        break;
    case EType::String:
        if (key.IsNumber())
        {
            Int idx = key.ToInt();
            CString* s = obj.Str();
            if (idx < 0)
            {
                // A negative index counts back from the end: on a string of length 5, -1 becomes
                // 4, and -6 becomes -1 and misses.
                idx += s->m_uLength; // negative indexes count from the end
            }
            if (idx >= 0 && static_cast<uint64_t>(idx) < s->m_uLength)
            {
                // Bytes go through signed char, so a byte above 127 reads as a negative integer.
                out = Value::FromInt(static_cast<signed char>(s->m_szData[idx]));
                return true;
            }
            break;
        }
        if (!bRaw && GetByDelegate(obj, key, out))
        {
            return true;
        }
        break;
    case EType::Instance:
        if (GetInstanceMember(obj.Inst(), key, out))
        {
            return true;
        }
        if (bRaw)
        {
            break;
        }
        if (GetByDelegate(obj, key, out))
        {
            return true;
        }
        bTryGetMeta = true;
        break;
    case EType::Class:
        if (obj.Cls()->GetMember(key, out))
        {
            return true;
        }
        if (!bRaw && GetByDelegate(obj, key, out))
        {
            return true;
        }
        break;
    case EType::UserData:
    {
        // A userdata's own delegate replaces the per-type default delegate, which is never
        // consulted for it.
        const Value& d = obj.UD()->m_Delegate;
        if (d.m_eType == EType::Table && d.Tab()->Get(key, out))
        {
            return true;
        }
        bTryGetMeta = !bRaw;
        break;
    }
    default:
        if (!bRaw && GetByDelegate(obj, key, out))
        {
            return true;
        }
        break;
    }
    // _get receives only the key and runs with obj as this. Its return value becomes the result.
    if (bTryGetMeta)
    {
        Value meta = GetMeta(obj, eMetaGet);
        if (!meta.IsNull())
        {
            try
            {
                CallValue(meta, obj, &key, 1, out);
                return true;
            }
            catch (const ScriptError&)
            {
                // A null error from _get means "no such index".
                if (!m_LastError.IsNull())
                {
                    throw;
                }
                // The null error is swallowed here, and m_bErrorFresh is cleared before falling
                // through to the ordinary miss handling below.
                m_bErrorFresh = false;
            }
        }
    }
    if (bThrow)
    {
        Throw("the index '" + IndexText(key) + "' does not exist");
    }
    return false;
}

// Writes only slots that already exist and never creates one; NewSlot is the creating path. A slot
// the object cannot write falls to _set unless bRaw is set, and then to the "does not exist"
// error.
void CVM::Set(const Value& obj, const Value& key, const Value& val, bool bRaw)
{
    switch (obj.m_eType)
    {
    case EType::Table:
        if (obj.Tab()->Set(key, val))
        {
            return;
        }
        if (!bRaw)
        {
            // A slot found up the delegate chain is written where it is, without _set.
            for (Value d = obj.Tab()->m_Delegate; d.m_eType == EType::Table; d = d.Tab()->m_Delegate)
            {
                if (d.Tab()->Set(key, val))
                {
                    return;
                }
            }
        }
        break;
    case EType::Array:
        // Only an in-range numeric key writes an array element. Any other key, including one equal
        // to the size, is an error rather than an append, and arrays never consult _set.
        if (key.IsNumber())
        {
            Int idx = key.ToInt();
            auto& values = obj.Arr()->m_vValues;
            if (idx >= 0 && static_cast<uint64_t>(idx) < values.size())
            {
                values[static_cast<size_t>(idx)] = val;
                return;
            }
        }
        Throw("the index '" + IndexText(key) + "' does not exist");
    case EType::Instance:
    {
        CInstance* pInst = obj.Inst();
        Value enc;
        if (pInst->Class()->m_Members.Tab()->Get(key, enc))
        {
            // Only per-instance fields are assignable through an instance. A method or other
            // shared member falls through to _set, then to the error.
            if (CClass::IsField(enc.m_i))
            {
                pInst->m_vFields[CClass::IndexOf(enc.m_i)] = val;
                return;
            }
        }
        break;
    }
    case EType::Class:
    {
        CClass* pClass = obj.Cls();
        Value enc;
        if (pClass->m_Members.Tab()->Get(key, enc))
        {
            // Statics are fixed by the declaration, and no member changes once the class has an instance.
            if (pClass->m_bLocked ||
                (!CClass::IsField(enc.m_i) && pClass->m_vShared[CClass::IndexOf(enc.m_i)].m_bStatic))
            {
                Throw("trying to set 'class'");
            }
            if (CClass::IsField(enc.m_i))
            {
                pClass->m_vFields[CClass::IndexOf(enc.m_i)].m_Default = val;
            }
            else
            {
                pClass->m_vShared[CClass::IndexOf(enc.m_i)].m_Val = val;
            }
            // Keeps the class's cached m_aMeta in step, so assigning a function to "_add" through
            // the class changes what GetMeta returns for its instances.
            pClass->RefreshMeta(key, val);
            return;
        }
        break;
    }
    // A userdata has no writable slots of its own, so every non-raw assignment goes to _set.
    case EType::UserData:
        break;
    default:
        Throw(std::string("trying to set '") + TypeName(obj.m_eType) + "'");
    }
    // _set runs for every assignment that finds no slot, also one made from inside a running _set of the same
    // object: a _set that writes this[key] again is called again (the native nesting limit ends a runaway one).
    if (!bRaw)
    {
        Value meta = GetMeta(obj, eMetaSet);
        if (!meta.IsNull())
        {
            Value args[2] = {key, val}, ignored;
            try
            {
                CallValue(meta, obj, args, 2, ignored);
                return;
            }
            catch (const ScriptError&)
            {
                if (!m_LastError.IsNull())
                {
                    throw;
                }
                m_bErrorFresh = false;
            }
        }
    }
    Throw("the index '" + IndexText(key) + "' does not exist");
}

// Creates or overwrites a slot. The null-key check comes before any type dispatch, so it also
// guards classes. bStatic matters only for classes.
void CVM::NewSlot(const Value& obj, const Value& key, const Value& val, bool bStatic)
{
    if (key.IsNull())
    {
        Throw("null cannot be used as index");
    }
    switch (obj.m_eType)
    {
    case EType::Table:
    {
        CTable* t = obj.Tab();
        // _newslot is consulted only for a key not already present. GetMeta starts at the
        // delegate, so a table without a delegate could not have one anyway.
        if (!t->m_Delegate.IsNull() && !t->Has(key))
        {
            Value meta = GetMeta(obj, eMetaNewSlot);
            if (!meta.IsNull())
            {
                Value args[2] = {key, val}, ignored;
                CallValue(meta, obj, args, 2, ignored);
                return;
            }
        }
        // The NaN check follows the metamethod, so _newslot may still receive a NaN key.
        if (key.m_eType == EType::Float && std::isnan(key.m_f))
        {
            Throw("NaN cannot be used as index");
        }
        t->NewSlot(key, val);
        return;
    }
    case EType::Class:
        NewMember(obj.Cls(), key, val, Value(), bStatic, true);
        return;
    case EType::Instance:
        Throw("class instances do not support the new slot operator");
    default:
        Throw(std::string("trying to set '") + TypeName(obj.m_eType) + "'");
    }
}

// A _newmember metamethod replaces the whole addition. It gets key, value, attributes and the
// static flag, with the class as this, and the null-key check is skipped for it. bMeta false
// forces the direct path.
void CVM::NewMember(CClass* pClass, const Value& key, const Value& val, const Value& attrs, bool bStatic, bool bMeta)
{
    if (bMeta && !pClass->m_aMeta[eMetaNewMember].IsNull())
    {
        Value meta = pClass->m_aMeta[eMetaNewMember];
        Value args[4] = {key, val, attrs, Value::FromBool(bStatic)}, ignored;
        CallValue(meta, Value(pClass), args, 4, ignored);
        return;
    }
    if (key.IsNull())
    {
        Throw("null cannot be used as index");
    }
    // AddMember refuses a new field once CreateInstance has set m_bLocked, because existing
    // instances' m_vFields would no longer match m_vFields of the class.
    if (!pClass->AddMember(key, val, attrs, bStatic))
    {
        Throw("class instantiated");
    }
}

// On success, out receives the removed value. For a table without _delslot, the value is read
// before Remove so it can be returned. Instances and userdata can delete only through _delslot;
// every other type is an error.
void CVM::DeleteSlot(const Value& obj, const Value& key, Value& out)
{
    switch (obj.m_eType)
    {
    case EType::Table:
        // A _delslot metamethod takes over the deletion entirely.
        if (CallMeta(obj, eMetaDelSlot, &key, 1, out))
        {
            return;
        }
        if (obj.Tab()->Get(key, out))
        {
            obj.Tab()->Remove(key);
            return;
        }
        Throw("the index '" + IndexText(key) + "' does not exist");
    case EType::Instance:
    case EType::UserData:
        if (CallMeta(obj, eMetaDelSlot, &key, 1, out))
        {
            return;
        }
        [[fallthrough]];
    default:
        Throw(std::string("cannot delete a slot from ") + TypeName(obj.m_eType));
    }
}

// Walks up from the proposed delegate; reaching pTable means the new link would close a loop. For
// example, if b's delegate is a, then a.setdelegate(b) walks b, then a, and throws. Setting a
// table as its own delegate is caught on the first step. Null clears the delegate.
void CVM::SetDelegateChecked(CTable* pTable, const Value& delegate)
{
    if (!delegate.IsNull() && delegate.m_eType != EType::Table)
    {
        Throw("only tables can be delegates");
    }
    for (Value d = delegate; d.m_eType == EType::Table; d = d.Tab()->m_Delegate)
    {
        if (d.m_o == pTable)
        {
            Throw("delegate cycle");
        }
    }
    pTable->m_Delegate = delegate;
}

// Raw equality, with no metamethods. Two floats compare through m_f, so NaN != NaN and 0.0 ==
// -0.0. Other same-type pairs compare through m_i. An integer and a float compare as floats, so 1
// == 1.0. Values of other differing types are never equal.
bool CVM::Equal(const Value& a, const Value& b)
{
    if (a.m_eType == b.m_eType)
    {
        if (a.m_eType == EType::Float)
        {
            return a.m_f == b.m_f;
        }
        return a.m_i == b.m_i;
    }
    if (a.IsNumber() && b.IsNumber())
    {
        return a.ToFloat() == b.ToFloat();
    }
    return false;
}

// Returns -1, 0 or 1. Two integers compare exactly. A mixed pair compares as floats, where NaN
// yields 0 because neither < nor > holds. Strings compare bytewise through string_view.
int CVM::Compare(const Value& a, const Value& b)
{
    if (a.IsNumber() && b.IsNumber())
    {
        if (a.m_eType == EType::Integer && b.m_eType == EType::Integer)
        {
            return a.m_i < b.m_i ? -1 : (a.m_i > b.m_i ? 1 : 0);
        }
        Float x = a.ToFloat(), y = b.ToFloat();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.IsString() && b.IsString())
    {
        int r = a.Str()->View().compare(b.Str()->View());
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // Only the left operand's _cmp is consulted. Its integer result is clamped, so 42 gives 1.
    if (a.m_eType == EType::Table || a.m_eType == EType::Instance || a.m_eType == EType::UserData)
    {
        Value meta = GetMeta(a, eMetaCmp);
        if (!meta.IsNull())
        {
            Value out;
            CallValue(meta, a, &b, 1, out);
            if (out.m_eType != EType::Integer)
            {
                Throw("_cmp must return an integer");
            }
            return out.m_i < 0 ? -1 : (out.m_i > 0 ? 1 : 0);
        }
    }
    if (a.m_eType == b.m_eType)
    {
        if (a.m_eType == EType::Null)
        {
            return 0;
        }
        if (a.m_eType == EType::Bool)
        {
            return a.m_b == b.m_b ? 0 : (a.m_b ? 1 : -1);
        }
        // Objects of the same type, such as two arrays, order by address. The result is consistent
        // within a run but has no other meaning.
        if (IsCounted(a.m_eType))
        {
            return a.m_o == b.m_o ? 0 : (a.m_o < b.m_o ? -1 : 1);
        }
    }
    // null orders below every other value, so arrays holding nulls can be sorted.
    if (a.IsNull() || b.IsNull())
    {
        return a.IsNull() ? -1 : 1;
    }
    Throw(std::string("comparison between '") + TypeName(a.m_eType) + "' and '" + TypeName(b.m_eType) + "'");
}

// Formats a value as a script string. A string is returned as the same value, and the 96-byte
// buffer holds the "(type : address)" forms.
void CVM::ToString(const Value& v, Value& out)
{
    char buf[96];
    switch (v.m_eType)
    {
    case EType::String:
        out = v;
        return;
    case EType::Integer:
        std::snprintf(buf, sizeof(buf), "%" PRId64, v.m_i);
        break;
    case EType::Float:
        std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(v.m_f));
        break;
    case EType::Bool:
        out = NewString(v.m_b ? "true" : "false");
        return;
    case EType::Null:
        out = NewString("null");
        return;
    case EType::Table:
    case EType::Instance:
    case EType::UserData:
    {
        Value meta = GetMeta(v, eMetaToString);
        if (!meta.IsNull())
        {
            CallValue(meta, v, nullptr, 0, out);
            // A _tostring result that is not a string is discarded, and the address form is used
            // instead.
            if (out.IsString())
            {
                return;
            }
        }
        std::snprintf(buf, sizeof(buf), "(%s : %p)", TypeName(v.m_eType), static_cast<void*>(v.m_o));
        break;
    }
    case EType::UserPointer:
        std::snprintf(buf, sizeof(buf), "(userpointer : %p)", v.m_p);
        break;
    default:
        std::snprintf(buf, sizeof(buf), "(%s : %p)", TypeName(v.m_eType), static_cast<void*>(v.m_o));
        break;
    }
    out = NewString(buf);
}

std::string CVM::ToStdString(const Value& v)
{
    Value s;
    ToString(v, s);
    return std::string(s.Str()->View());
}

// Fast path for number operands; everything else goes to ArithSlow. Bitwise operators accept only
// two integers, with no float conversion. The shift count is masked to 0..63, so 1 << 65 gives 2.
void CVM::Arith(int iOp, const Value& a, const Value& b, Value& out)
{
    if (iOp >= OP_BAND && iOp <= OP_USHR)
    {
        if (a.m_eType != EType::Integer || b.m_eType != EType::Integer)
        {
            Throw(std::string("bitwise op between '") + TypeName(a.m_eType) + "' and '" + TypeName(b.m_eType) + "'");
        }
        uint64_t x = static_cast<uint64_t>(a.m_i);
        unsigned uShift = static_cast<unsigned>(b.m_i & 63);
        switch (iOp)
        {
        case OP_BAND:
            out = Value::FromInt(static_cast<Int>(x & static_cast<uint64_t>(b.m_i)));
            return;
        case OP_BOR:
            out = Value::FromInt(static_cast<Int>(x | static_cast<uint64_t>(b.m_i)));
            return;
        case OP_BXOR:
            out = Value::FromInt(static_cast<Int>(x ^ static_cast<uint64_t>(b.m_i)));
            return;
        case OP_SHL:
            out = Value::FromInt(static_cast<Int>(x << uShift));
            return;
        case OP_SHR:
            // OP_SHR shifts the signed value, while the default case (OP_USHR) shifts the unsigned
            // copy, so -8 >>> 1 yields a large positive number.
            out = Value::FromInt(a.m_i >> uShift);
            return;
        default:
            out = Value::FromInt(static_cast<Int>(x >> uShift));
            return;
        }
    }
    if (a.m_eType == EType::Integer && b.m_eType == EType::Integer)
    {
        Int x = a.m_i, y = b.m_i;
        switch (iOp)
        {
        case OP_ADD:
            // Integer add, subtract and multiply run in uint64_t so they wrap instead of
            // overflowing: the largest Int plus 1 gives the smallest Int.
            out = Value::FromInt(static_cast<Int>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y)));
            return;
        case OP_SUB:
            out = Value::FromInt(static_cast<Int>(static_cast<uint64_t>(x) - static_cast<uint64_t>(y)));
            return;
        case OP_MUL:
            out = Value::FromInt(static_cast<Int>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y)));
            return;
        case OP_DIV:
            if (y == 0)
            {
                Throw("division by zero");
            }
            // Division by -1 is done as an unsigned negation, so the smallest Int divided by -1
            // wraps to itself instead of overflowing. Other divisions truncate toward zero: -7 / 2
            // is -3, and -7 % 2 is -1.
            out = Value::FromInt(y == -1 ? static_cast<Int>(0ull - static_cast<uint64_t>(x)) : x / y);
            return;
        case OP_MOD:
            if (y == 0)
            {
                Throw("modulo by zero");
            }
            out = Value::FromInt(y == -1 ? 0 : x % y);
            return;
        default:
            break;
        }
    }
    // Any mix with a float runs in floating point, where division by zero gives an infinity or NaN
    // instead of an error, and % uses fmod.
    if (a.IsNumber() && b.IsNumber())
    {
        Float x = a.ToFloat(), y = b.ToFloat();
        switch (iOp)
        {
        case OP_ADD:
            out = Value::FromFloat(x + y);
            return;
        case OP_SUB:
            out = Value::FromFloat(x - y);
            return;
        case OP_MUL:
            out = Value::FromFloat(x * y);
            return;
        case OP_DIV:
            out = Value::FromFloat(x / y);
            return;
        case OP_MOD:
            out = Value::FromFloat(std::fmod(x, y));
            return;
        default:
            break;
        }
    }
    ArithSlow(iOp, a, b, out);
}

// Returns the text to concatenate for v. A string's own bytes are viewed without copying, and
// numbers are formatted into the caller's buf. Any other type, or a formatting result that did not
// fit, goes through ToString into hold. The returned view is valid only while buf and hold live.
std::string_view CVM::ConcatPiece(const Value& v, Value& hold, char (&buf)[64])
{
    int n = -1;
    if (v.m_eType == EType::String)
    {
        return v.Str()->View();
    }
    if (v.m_eType == EType::Integer)
    {
        n = std::snprintf(buf, sizeof(buf), "%" PRId64, v.m_i);
    }
    else if (v.m_eType == EType::Float)
    {
        n = std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(v.m_f));
    }
    if (n >= 0 && static_cast<size_t>(n) < sizeof(buf))
    {
        return {buf, static_cast<size_t>(n)};
    }
    ToString(v, hold);
    return hold.Str()->View();
}

void CVM::ArithSlow(int iOp, const Value& a, const Value& b, Value& out)
{
    // Concatenation takes either side being a string: "a" + 1 gives "a1", 1 + "a" gives "1a", and
    // null + "x" gives "nullx".
    if (iOp == OP_ADD && (a.IsString() || b.IsString()))
    {
        // Numbers are formatted in place rather than made into strings of their own first.
        char bufA[64], bufB[64];
        Value holdA, holdB;
        std::string_view textA = ConcatPiece(a, holdA, bufA), textB = ConcatPiece(b, holdB, bufB);
        out = m_pState->ConcatStrings(textA, textB);
        return;
    }
    if (a.IsNumber() && b.IsNumber())
    {
        Arith(iOp, a, b, out);
        return;
    }
    EMeta eMeta = eMetaAdd;
    switch (iOp)
    {
    case OP_SUB:
        eMeta = eMetaSub;
        break;
    case OP_MUL:
        eMeta = eMetaMul;
        break;
    case OP_DIV:
        eMeta = eMetaDiv;
        break;
    case OP_MOD:
        eMeta = eMetaModulo;
        break;
    default:
        break;
    }
    // Only the left operand's metamethod is tried, with b as its single argument. The default
    // eMetaAdd covers OP_ADD.
    if (CallMeta(a, eMeta, &b, 1, out))
    {
        return;
    }
    Throw(std::string("arith op ") + OpText(iOp) + " on between '" + TypeName(a.m_eType) + "' and '" +
          TypeName(b.m_eType) + "'");
}

// Makes a shallow copy: element and field values are shared with the source. For tables and
// instances, _cloned runs on the finished copy with the original as its argument. Every other
// type, strings and closures included, yields the same value.
void CVM::Clone(const Value& v, Value& out)
{
    switch (v.m_eType)
    {
    case EType::Table:
    {
        CTable* p = v.Tab()->Clone();
        out = Value(p);
        p->Release();
        Value ignored;
        CallMeta(out, eMetaCloned, &v, 1, ignored);
        return;
    }
    case EType::Array:
    {
        auto* p = new CArray(m_pState);
        out = Value(p);
        p->m_vValues = v.Arr()->m_vValues;
        return;
    }
    case EType::Instance:
    {
        CInstance* pSrc = v.Inst();
        auto* p = new CInstance(m_pState, pSrc->Class());
        out = Value(p);
        p->m_vFields = pSrc->m_vFields;
        // The copy does not take over the source's release hook, so that hook is not run for the
        // copy.
        p->m_pHook = nullptr;
        Value ignored;
        CallMeta(out, eMetaCloned, &v, 1, ignored);
        return;
    }
    default:
        out = v;
        return;
    }
}

// Only tables, instances and userdata can override typeof. The metamethod's result is returned
// whatever its type.
void CVM::TypeOf(const Value& v, Value& out)
{
    if (v.m_eType == EType::Table || v.m_eType == EType::Instance || v.m_eType == EType::UserData)
    {
        if (CallMeta(v, eMetaTypeof, nullptr, 0, out))
        {
            return;
        }
    }
    out = NewString(TypeName(v.m_eType));
}

// Follows the class and then each base until m_Base is null. A match is by identity, so a derived
// instance is also an instance of every base. Any non-instance gives false.
bool CVM::InstanceOf(const Value& inst, const Value& cls)
{
    if (inst.m_eType != EType::Instance)
    {
        return false;
    }
    for (CClass* c = inst.Inst()->Class(); c; c = c->m_Base.IsNull() ? nullptr : c->m_Base.Cls())
    {
        if (c == cls.m_o)
        {
            return true;
        }
    }
    return false;
}

Value CVM::CreateInstance(CClass* pClass)
{
    // Locking happens before the instance exists. From then on, AddMember refuses new fields and
    // Set on the class throws.
    pClass->m_bLocked = true;
    return Value(new CInstance(m_pState, pClass));
}

// The loop's registers start at iBase: the container, the iterator, then the key and value this
// step writes. A non-integer iterator, such as the initial null, starts at position 0. bDone is
// set when no entry remains.
void CVM::ForEach(int iBase, bool& bDone)
{
    // The container and iterator are copied rather than referenced, and setKV re-indexes m_vStack
    // each time, so they stay valid if the calls below change the stack.
    Value container = m_vStack[static_cast<size_t>(iBase)];
    Value iter = m_vStack[static_cast<size_t>(iBase) + 1];
    auto setKV = [this, iBase](const Value& k, const Value& v)
    {
        m_vStack[static_cast<size_t>(iBase) + 2] = k;
        m_vStack[static_cast<size_t>(iBase) + 3] = v;
        DerefWeak(m_vStack[static_cast<size_t>(iBase) + 3]);
    };
    Int n = iter.m_eType == EType::Integer ? iter.m_i : 0;
    switch (container.m_eType)
    {
    case EType::Array:
    {
        auto& values = container.Arr()->m_vValues;
        // The unsigned compare also ends the loop on a negative position.
        if (static_cast<uint64_t>(n) >= values.size())
        {
            bDone = true;
            return;
        }
        setKV(Value::FromInt(n), values[static_cast<size_t>(n)]);
        m_vStack[static_cast<size_t>(iBase) + 1] = Value::FromInt(n + 1);
        return;
    }
    case EType::Table:
    {
        Value k, v;
        // Next advances n itself, including the kHashIter offset into the hash part. The advanced
        // position is stored back as the iterator.
        if (!container.Tab()->Next(n, k, v))
        {
            bDone = true;
            return;
        }
        setKV(k, v);
        m_vStack[static_cast<size_t>(iBase) + 1] = Value::FromInt(n);
        return;
    }
    case EType::String:
    {
        CString* s = container.Str();
        if (static_cast<uint64_t>(n) >= s->m_uLength)
        {
            bDone = true;
            return;
        }
        setKV(Value::FromInt(n), Value::FromInt(static_cast<signed char>(s->m_szData[n])));
        m_vStack[static_cast<size_t>(iBase) + 1] = Value::FromInt(n + 1);
        return;
    }
    case EType::Class:
    case EType::Instance:
    {
        // With _nexti, the previous key is passed in, and null on the first step, when the
        // iterator is still null. Afterward the iterator holds 1 only as a "started" marker.
        // _nexti returning null ends the loop, and each value is fetched with a full Get, which
        // may run _get or throw.
        if (container.m_eType == EType::Instance && !container.Inst()->Class()->m_aMeta[eMetaNexti].IsNull())
        {
            Value prev = m_vStack[static_cast<size_t>(iBase) + 2];
            if (iter.IsNull())
            {
                prev.SetNull();
            }
            Value next;
            CallMeta(container, eMetaNexti, &prev, 1, next);
            if (next.IsNull())
            {
                bDone = true;
                return;
            }
            Value val;
            Get(container, next, val, false, true);
            setKV(next, val);
            m_vStack[static_cast<size_t>(iBase) + 1] = Value::FromInt(1);
            return;
        }
        CClass* pClass = container.m_eType == EType::Class ? container.Cls() : container.Inst()->Class();
        Value k, v;
        if (!pClass->m_Members.Tab()->Next(n, k, v))
        {
            bDone = true;
            return;
        }
        // The member table yields encoded indexes, so each value is resolved: a class through
        // GetMember, an instance through its own fields or the shared members.
        if (container.m_eType == EType::Class)
        {
            pClass->GetMember(k, v);
        }
        else
        {
            GetInstanceMember(container.Inst(), k, v);
        }
        setKV(k, v);
        m_vStack[static_cast<size_t>(iBase) + 1] = Value::FromInt(n);
        return;
    }
    case EType::Generator:
    {
        CGenerator* pGen = container.Gen();
        if (pGen->m_eState == EGenState::Dead)
        {
            bDone = true;
            return;
        }
        Value out;
        // Each step resumes the generator once. The key counts the values produced so far (0, 1,
        // 2...), and a generator that finishes or is already dead ends the loop.
        bool bAlive = ResumeGenerator(pGen, out);
        if (!bAlive)
        {
            bDone = true;
            return;
        }
        setKV(Value::FromInt(n), out);
        m_vStack[static_cast<size_t>(iBase) + 1] = Value::FromInt(n + 1);
        return;
    }
    default:
        Throw(std::string("cannot iterate ") + TypeName(container.m_eType));
    }
}

} // namespace Sq
