// Default delegates: the methods every value of a type answers to.
#include "SqLib.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Sq
{

namespace
{
// ---- shared ----

Int DWeakRef(CVM& vm)
{
    // MakeDelegate registers this on every delegate, so any type answers weakref().
    return vm.Return(WeakRefOf(vm.Arg(1)));
}

Int DToString(CVM& vm)
{
    Value out;
    vm.ToString(vm.Arg(1), out);
    return vm.Return(out);
}

Int DLen(CVM& vm)
{
    const Value& self = vm.Arg(1);
    // Strings report their byte length, tables their entry count and arrays their element count.
    // Other types end in an error, although len is only installed on the string, table and array
    // delegates.
    switch (self.m_eType)
    {
    case EType::String:
        return vm.Return(Value::FromInt(self.Str()->m_uLength));
    case EType::Table:
        return vm.Return(Value::FromInt(static_cast<Int>(self.Tab()->Count())));
    case EType::Array:
        return vm.Return(Value::FromInt(static_cast<Int>(self.Arr()->m_vValues.size())));
    default:
        return vm.Error("len not supported");
    }
}

Int DRawGet(CVM& vm)
{
    Value out;
    // A failed lookup is an error here, while rawin turns the same lookup into false.
    if (!vm.Get(vm.Arg(1), vm.Arg(2), out, true, false))
    {
        return vm.Error("the index '" + vm.ToStdString(vm.Arg(2)) + "' does not exist");
    }
    return vm.Return(out);
}

Int DRawSet(CVM& vm)
{
    // Arg 1 is the receiver, Arg 2 the key and Arg 3 the value; every branch returns the receiver
    // so calls can be chained.
    Value self = vm.Arg(1);
    if (self.m_eType == EType::Table)
    {
        if (vm.Arg(2).IsNull())
        {
            return vm.Error("null cannot be used as index");
        }
        self.Tab()->NewSlot(vm.Arg(2), vm.Arg(3));
        return vm.Return(self);
    }
    if (self.m_eType == EType::Class)
    {
        // A class takes rawset as a new slot, without _newmember, also once it has instances: then functions (which
        // instances share) are still added or replaced, while other values, which would change the layout or the
        // defaults of fields that instances already have, are left out without an error.
        const Value& key = vm.Arg(2);
        const Value& val = vm.Arg(3);
        if (key.IsNull())
        {
            return vm.Error("null cannot be used as index");
        }
        CClass* pClass = self.Cls();
        // For example, rawset on a locked class with an integer value skips AddMember but still
        // returns the class.
        if (!pClass->m_bLocked || val.m_eType == EType::Closure || val.m_eType == EType::NativeClosure)
        {
            pClass->AddMember(key, val, Value(), false);
        }
        return vm.Return(self);
    }
    // Receivers other than tables and classes, such as instances, are handed to vm.Set.
    vm.Set(self, vm.Arg(2), vm.Arg(3), true);
    return vm.Return(self);
}

Int DRawIn(CVM& vm)
{
    Value out;
    // This is the same lookup as rawget, but a missing key becomes false instead of an error.
    return vm.Return(Value::FromBool(vm.Get(vm.Arg(1), vm.Arg(2), out, true, false)));
}

// ---- numbers ----

Int NumToInteger(CVM& vm)
{
    const Value& v = vm.Arg(1);
    if (v.m_eType == EType::Bool)
    {
        // Booleans are checked first so that true and false become 1 and 0; every other value goes
        // through ToInt.
        return vm.Return(Value::FromInt(v.m_b ? 1 : 0));
    }
    return vm.Return(Value::FromInt(v.ToInt()));
}

Int NumToFloat(CVM& vm)
{
    const Value& v = vm.Arg(1);
    if (v.m_eType == EType::Bool)
    {
        return vm.Return(Value::FromFloat(v.m_b ? 1.0f : 0.0f));
    }
    return vm.Return(Value::FromFloat(v.ToFloat()));
}

Int NumToChar(CVM& vm)
{
    // Only the low byte of the integer is kept, so for example 321 and 65 give the same
    // one-character string.
    char c = static_cast<char>(vm.Arg(1).ToInt());
    return vm.Return(vm.NewString(std::string_view(&c, 1)));
}

// ---- strings ----

bool SliceRange(Int iLen, Int& iStart, Int& iEnd)
{
    // Negative indices count from the end once. With iLen 5, an iStart of -2 becomes 3 and an iEnd
    // of 5 stays, giving the last two elements; an iStart of -6 becomes -1 and fails. Both bounds
    // are changed in place for the caller, and a start equal to the end passes and yields an empty
    // slice.
    if (iStart < 0)
    {
        iStart += iLen;
    }
    if (iEnd < 0)
    {
        iEnd += iLen;
    }
    return iStart >= 0 && iEnd >= iStart && iEnd <= iLen;
}

Int StrSlice(CVM& vm)
{
    std::string_view s = vm.Arg(1).Str()->View();
    Int iStart = vm.Arg(2).ToInt();
    // Without a third argument the slice runs to the end, so "hello".slice(1) gives "ello";
    // slice(-3, -1) maps to 2 and 4 and gives "ll".
    Int iEnd = vm.ArgCount() >= 3 ? vm.Arg(3).ToInt() : static_cast<Int>(s.size());
    if (!SliceRange(static_cast<Int>(s.size()), iStart, iEnd))
    {
        return vm.Error("slice out of range");
    }
    return vm.Return(vm.NewString(s.substr(static_cast<size_t>(iStart), static_cast<size_t>(iEnd - iStart))));
}

Int StrFind(CVM& vm)
{
    std::string_view s = vm.Arg(1).Str()->View();
    // The start defaults to 0, and a negative start is rejected rather than counted from the end
    // as it is in slice.
    Int iStart = vm.ArgCount() >= 3 ? vm.Arg(3).ToInt() : 0;
    if (iStart < 0)
    {
        return vm.Error("invalid start index");
    }
    if (iStart >= static_cast<Int>(s.size()))
    {
        return 0; // nothing starts at or after the end, not even an empty string
    }
    // The search begins at iStart, so "abcabc".find("c", 3) skips the first c and gives 5.
    size_t uPos = s.find(vm.Arg(2).Str()->View(), static_cast<size_t>(iStart));
    if (uPos == std::string_view::npos)
    {
        // No match ends like the out-of-range case, with no value passed to Return.
        return 0;
    }
    return vm.Return(Value::FromInt(static_cast<Int>(uPos)));
}

Int StrCase(CVM& vm, bool bUpper)
{
    // Each byte goes through unsigned char because the <cctype> functions need a value in unsigned
    // char range, and with a signed char, bytes above 127 would be negative.
    std::string s(vm.Arg(1).Str()->View());
    for (char& c : s)
    {
        c = static_cast<char>(bUpper ? std::toupper(static_cast<unsigned char>(c))
                                     : std::tolower(static_cast<unsigned char>(c)));
    }
    return vm.Return(vm.NewString(s));
}

Int StrToLower(CVM& vm)
{
    return StrCase(vm, false);
}

Int StrToUpper(CVM& vm)
{
    return StrCase(vm, true);
}

// Length of the decimal number at the start of s (sign, digits, fraction, exponent), 0 when there is none.
size_t LeadingNumber(const std::string& s)
{
    // Leading whitespace counts toward the length: for "  -3.5e+2x" the spaces, sign, "3.5" and
    // "e+2" give 9, leaving out the "x".
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
    {
        ++i;
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    {
        ++i;
    }
    auto digits = [&s](size_t& j)
    {
        size_t uFrom = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
        {
            ++j;
        }
        return j - uFrom;
    };
    size_t uDigits = digits(i);
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        uDigits += digits(i);
    }
    // A sign or a lone dot without digits is not a number, so "-." and ".e5" both give 0.
    if (uDigits == 0)
    {
        return 0;
    }
    // The exponent is taken only when digits follow it: for "2e+" no digit follows, i stays after
    // the "2" and the result is 1.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
        {
            ++j;
        }
        if (digits(j) > 0)
        {
            i = j;
        }
    }
    return i;
}

// The number a string starts with ("12abc" is 12); a string that starts with none cannot be converted.
Int StrToInteger(CVM& vm)
{
    std::string s(vm.Arg(1).Str()->View());
    // The base defaults to 10 and must lie in 2..36.
    int iBase = vm.ArgCount() >= 2 ? static_cast<int>(vm.Arg(2).ToInt()) : 10;
    if (iBase < 2 || iBase > 36)
    {
        return vm.Error("invalid base");
    }
    char* pEnd = nullptr;
    // strtoll skips leading whitespace, takes an optional sign and, for base 16, an optional 0x
    // prefix, then stops at the first invalid character. So "12abc" gives 12 and "ff" in base 16
    // gives 255, while values too large for long long are clamped to its limits.
    long long v = std::strtoll(s.c_str(), &pEnd, iBase);
    // pEnd still at the start means no digit was read, as for "abc" in base 10.
    if (pEnd == s.c_str())
    {
        return vm.Error("cannot convert the string");
    }
    return vm.Return(Value::FromInt(v));
}

Int StrToFloat(CVM& vm)
{
    std::string s(vm.Arg(1).Str()->View());
    // strtof on its own would also read forms such as "0x10", "inf" or "nan". Cutting the text to
    // the decimal prefix from LeadingNumber keeps it to decimal, so "0x10" gives 0 and "inf" is an
    // error.
    size_t uLength = LeadingNumber(s);
    if (uLength == 0)
    {
        return vm.Error("cannot convert the string");
    }
    return vm.Return(Value::FromFloat(std::strtof(s.substr(0, uLength).c_str(), nullptr)));
}

// ---- tables ----

Int TabRawDelete(CVM& vm)
{
    Value out;
    // Get runs before Remove so that the removed value can be returned; for a missing key out
    // stays default-constructed and Remove is not called.
    CTable* t = vm.Arg(1).Tab();
    if (t->Get(vm.Arg(2), out))
    {
        t->Remove(vm.Arg(2));
    }
    return vm.Return(out);
}

Int TabClear(CVM& vm)
{
    Value self = vm.Arg(1);
    // Shared by the table and array delegates; any receiver that is not a table is taken as an
    // array.
    if (self.m_eType == EType::Table)
    {
        self.Tab()->Clear();
    }
    else
    {
        self.Arr()->m_vValues.clear();
    }
    return vm.Return(self);
}

Int TabSetDelegate(CVM& vm)
{
    Value self = vm.Arg(1);
    vm.SetDelegateChecked(self.Tab(), vm.Arg(2));
    return vm.Return(self);
}

Int TabGetDelegate(CVM& vm)
{
    return vm.Return(vm.Arg(1).Tab()->m_Delegate);
}

Int TabFilter(CVM& vm)
{
    // The callback gets (key, value) with the table as this. Each pair whose result is not IsFalse
    // is copied with NewSlot into a new table, and the source table is left as it is.
    Value self = vm.Arg(1), fn = vm.Arg(2);
    Value result(new CTable(vm.m_pState));
    CTable* t = self.Tab();
    Value args[2];
    // iter starts at 0, and Next advances it and fills key and value until it returns false.
    for (Int iter = 0; t->Next(iter, args[0], args[1]);)
    {
        Value keep;
        vm.CallValue(fn, self, args, 2, keep);
        if (!keep.IsFalse())
        {
            result.Tab()->NewSlot(args[0], args[1]);
        }
    }
    return vm.Return(result);
}

Int TabKeysOrValues(CVM& vm, bool bKeys)
{
    // One pass over Next collects either keys or values into a new array, in the order Next yields
    // them.
    Value result(new CArray(vm.m_pState));
    CTable* t = vm.Arg(1).Tab();
    Value key, val;
    for (Int iter = 0; t->Next(iter, key, val);)
    {
        result.Arr()->m_vValues.push_back(bKeys ? key : val);
    }
    return vm.Return(result);
}

Int TabKeys(CVM& vm)
{
    return TabKeysOrValues(vm, true);
}

Int TabValues(CVM& vm)
{
    return TabKeysOrValues(vm, false);
}

// ---- arrays ----

ValueVec& Values(CVM& vm)
{
    // Gives the receiver's value vector by reference, so callers change the array in place.
    return vm.Arg(1).Arr()->m_vValues;
}

Int ArrAppend(CVM& vm)
{
    Value self = vm.Arg(1);
    self.Arr()->m_vValues.push_back(vm.Arg(2));
    return vm.Return(self);
}

Int ArrExtend(CVM& vm)
{
    Value self = vm.Arg(1), other = vm.Arg(2);
    // other is copied first because for a.extend(a) the source and destination are the same
    // vector, and inserting a vector's own range would use iterators that the growth invalidates.
    ValueVec copy = other.Arr()->m_vValues;
    auto& values = self.Arr()->m_vValues;
    values.insert(values.end(), copy.begin(), copy.end());
    return vm.Return(self);
}

Int ArrPop(CVM& vm)
{
    auto& values = Values(vm);
    if (values.empty())
    {
        return vm.Error("empty array");
    }
    // The last value is moved out before pop_back so that it survives the removal.
    Value v = std::move(values.back());
    values.pop_back();
    return vm.Return(v);
}

Int ArrTop(CVM& vm)
{
    auto& values = Values(vm);
    if (values.empty())
    {
        return vm.Error("empty array");
    }
    return vm.Return(values.back());
}

Int ArrInsert(CVM& vm)
{
    auto& values = Values(vm);
    Int idx = vm.Arg(2).ToInt();
    // idx may equal the size, which appends; remove below uses >= so its last valid index is size
    // - 1. Negative indices are rejected here, not counted from the end.
    if (idx < 0 || static_cast<uint64_t>(idx) > values.size())
    {
        return vm.Error("index out of range");
    }
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(idx), vm.Arg(3));
    return vm.Return(vm.Arg(1));
}

Int ArrRemove(CVM& vm)
{
    auto& values = Values(vm);
    Int idx = vm.Arg(2).ToInt();
    if (idx < 0 || static_cast<uint64_t>(idx) >= values.size())
    {
        return vm.Error("index out of range");
    }
    Value v = std::move(values[static_cast<size_t>(idx)]);
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(idx));
    return vm.Return(v);
}

Int ArrResize(CVM& vm)
{
    Int n = vm.Arg(2).ToInt();
    if (n < 0)
    {
        return vm.Error("negative size");
    }
    // Without a fill argument, new slots get a default-constructed Value; a smaller n cuts off the
    // tail.
    Value fill = vm.ArgCount() >= 3 ? vm.Arg(3) : Value();
    Values(vm).resize(static_cast<size_t>(n), fill);
    return vm.Return(vm.Arg(1));
}

// Merge sort on a copy: safe with comparators that are inconsistent or change the array.
void MergeSort(CVM& vm, const Value& cmp, std::vector<Value>& v, std::vector<Value>& tmp, size_t lo, size_t hi)
{
    // The range is half-open, [lo, hi), so fewer than two elements need no work.
    if (hi - lo < 2)
    {
        return;
    }
    size_t mid = lo + (hi - lo) / 2;
    MergeSort(vm, cmp, v, tmp, lo, mid);
    MergeSort(vm, cmp, v, tmp, mid, hi);
    size_t a = lo, b = mid, k = lo;
    while (a < mid && b < hi)
    {
        int r;
        if (cmp.IsNull())
        {
            // Without a comparator, vm.Compare orders the pair; its arguments are (right, left),
            // so a negative result means v[b] goes first.
            r = vm.Compare(v[b], v[a]);
        }
        else
        {
            // A custom comparator gets the right and left values with the root table as this.
            Value args[2] = {v[b], v[a]}, out;
            vm.CallValue(cmp, vm.m_RootTable, args, 2, out);
            if (!out.IsNumber())
            {
                vm.Throw("compare func must return an integer");
            }
            // Only the sign counts, so a comparator may return a float difference.
            r = out.m_eType == EType::Integer ? (out.m_i < 0 ? -1 : (out.m_i > 0 ? 1 : 0))
                                              : (out.m_f < 0 ? -1 : (out.m_f > 0 ? 1 : 0));
        }
        // The right element is taken only when it is strictly smaller, so equal elements keep
        // their order and the sort is stable.
        tmp[k++] = r < 0 ? v[b++] : v[a++];
    }
    while (a < mid)
    {
        tmp[k++] = v[a++];
    }
    while (b < hi)
    {
        tmp[k++] = v[b++];
    }
    // tmp uses the same positions as v, which is why ArrSort sizes it to the whole array once
    // instead of sizing it for each merge.
    for (size_t i = lo; i < hi; ++i)
    {
        v[i] = std::move(tmp[i]);
    }
}

Int ArrSort(CVM& vm)
{
    Value self = vm.Arg(1);
    Value cmp = vm.ArgCount() >= 2 ? vm.Arg(2) : Value();
    // The array itself is untouched until the final assign, so a comparator that throws, for
    // example by returning a string, leaves it as it was.
    std::vector<Value> v(self.Arr()->m_vValues.begin(), self.Arr()->m_vValues.end());
    std::vector<Value> tmp(v.size());
    MergeSort(vm, cmp, v, tmp, 0, v.size());
    self.Arr()->m_vValues.assign(v.begin(), v.end());
    return vm.Return(self);
}

Int ArrReverse(CVM& vm)
{
    auto& values = Values(vm);
    std::reverse(values.begin(), values.end());
    return vm.Return(vm.Arg(1));
}

Int ArrSlice(CVM& vm)
{
    auto& values = Values(vm);
    Int iStart = vm.Arg(2).ToInt();
    Int iEnd = vm.ArgCount() >= 3 ? vm.Arg(3).ToInt() : static_cast<Int>(values.size());
    // Bounds follow SliceRange, so [1,2,3,4].slice(-2) gives [3,4].
    if (!SliceRange(static_cast<Int>(values.size()), iStart, iEnd))
    {
        return vm.Error("slice out of range");
    }
    Value result(new CArray(vm.m_pState));
    result.Arr()->m_vValues.assign(values.begin() + static_cast<std::ptrdiff_t>(iStart),
                                   values.begin() + static_cast<std::ptrdiff_t>(iEnd));
    return vm.Return(result);
}

// map and apply pass as many of (value, index, array) as the callback takes: a script function gets the value, then
// the index when it declares a second parameter, then the array when it declares a third ('...' counts as one); a
// native one gets as many as its exact parameter count asks for, and all three when it takes any number.
size_t CallbackArgs(const Value& fn)
{
    // iTakes counts this as well. A closure with m_iParams 3 and no varargs gives 3, so it gets
    // value and index; adding '...' raises it to 4 and all three are passed. Values that are
    // neither kind of closure keep 2 and get the value only.
    int iTakes = 2;
    if (fn.m_eType == EType::Closure)
    {
        CFuncProto* pProto = fn.Clo()->Proto();
        iTakes = pProto->m_iParams + (pProto->m_bVarargs ? 1 : 0);
    }
    else if (fn.m_eType == EType::NativeClosure)
    {
        // A non-positive m_iParamsCheck, as for natives registered with a negative count, counts
        // as 4, so all three values are passed; a check of 2 passes the value only.
        iTakes = fn.NClo()->m_iParamsCheck > 0 ? fn.NClo()->m_iParamsCheck : 4;
    }
    return iTakes >= 4 ? 3 : (iTakes == 3 ? 2 : 1);
}

// Calls fn for each element of the array; the results go to dest (the array itself for apply).
void MapInto(CVM& vm, const Value& self, const Value& fn, const Value& dest)
{
    size_t uArgs = CallbackArgs(fn);
    // The size is read again on every pass, so a callback that grows or shrinks self changes how
    // many elements are visited.
    for (size_t i = 0; i < self.Arr()->m_vValues.size(); ++i)
    {
        // self is both this and the third argument, which is passed only when uArgs is 3.
        Value args[3] = {self.Arr()->m_vValues[i], Value::FromInt(static_cast<Int>(i)), self}, out;
        vm.CallValue(fn, self, args, uArgs, out);
        auto& values = dest.Arr()->m_vValues;
        // For map, dest is a new array and each result is appended. For apply, the result replaces
        // element i, and the bounds check skips the write when the callback has shrunk the array
        // below i.
        if (dest.m_o != self.m_o)
        {
            values.push_back(std::move(out));
        }
        else if (i < values.size())
        {
            values[i] = std::move(out);
        }
    }
}

Int ArrMap(CVM& vm)
{
    Value self = vm.Arg(1), fn = vm.Arg(2);
    Value result(new CArray(vm.m_pState));
    MapInto(vm, self, fn, result);
    return vm.Return(result);
}

Int ArrApply(CVM& vm)
{
    Value self = vm.Arg(1), fn = vm.Arg(2);
    MapInto(vm, self, fn, self);
    return vm.Return(self);
}

Int ArrReduce(CVM& vm)
{
    Value self = vm.Arg(1), fn = vm.Arg(2);
    // With an initial value the fold starts at element 0. Without one, element 0 is the start and
    // folding begins at 1: for [1,2,3] with a summing callback, acc goes 1, 3, 6.
    size_t i = 0;
    Value acc;
    if (vm.ArgCount() >= 3)
    {
        acc = vm.Arg(3);
    }
    else
    {
        if (self.Arr()->m_vValues.empty())
        {
            // An empty array with no initial value ends with no value passed to Return.
            return 0;
        }
        acc = self.Arr()->m_vValues[0];
        i = 1;
    }
    for (; i < self.Arr()->m_vValues.size(); ++i)
    {
        Value args[2] = {acc, self.Arr()->m_vValues[i]};
        // CallValue writes the callback's result straight into acc, which the next pass copies
        // into args[0].
        vm.CallValue(fn, self, args, 2, acc);
    }
    return vm.Return(acc);
}

Int ArrFilter(CVM& vm)
{
    Value self = vm.Arg(1), fn = vm.Arg(2);
    Value result(new CArray(vm.m_pState));
    for (size_t i = 0; i < self.Arr()->m_vValues.size(); ++i)
    {
        // Unlike map, filter always passes both arguments, in the order (index, value), and keeps
        // args[1], the value, when the result is not IsFalse.
        Value args[2] = {Value::FromInt(static_cast<Int>(i)), self.Arr()->m_vValues[i]}, keep;
        vm.CallValue(fn, self, args, 2, keep);
        if (!keep.IsFalse())
        {
            result.Arr()->m_vValues.push_back(args[1]);
        }
    }
    return vm.Return(result);
}

Int ArrFind(CVM& vm)
{
    auto& values = Values(vm);
    for (size_t i = 0; i < values.size(); ++i)
    {
        // The first element that vm.Equal matches wins; no match ends with no value passed to
        // Return.
        if (vm.Equal(values[i], vm.Arg(2)))
        {
            return vm.Return(Value::FromInt(static_cast<Int>(i)));
        }
    }
    return 0;
}

// ---- functions ----

// Calls fn; a protected call keeps the error handler out of the way while it runs.
Int CallReturning(CVM& vm, const Value& fn, const Value& self, const std::vector<Value>& args, bool bProtected)
{
    // The handler is put back on both the normal path and the exception path, so after a protected
    // call m_ErrorHandler holds what it held before. The error itself is not caught: it is
    // rethrown to the caller.
    Value out;
    Value handler;
    if (bProtected)
    {
        handler = std::move(vm.m_ErrorHandler);
    }
    try
    {
        vm.CallValue(fn, self, args.data(), args.size(), out);
    }
    catch (...)
    {
        if (bProtected)
        {
            vm.m_ErrorHandler = std::move(handler);
        }
        throw;
    }
    if (bProtected)
    {
        vm.m_ErrorHandler = std::move(handler);
    }
    return vm.Return(out);
}

Int FnCallWith(CVM& vm, bool bProtected)
{
    // Arg 1 is the function, Arg 2 is this, and Args 3 onward become the arguments, so f.call(env,
    // 1, 2) calls f with this set to env and the arguments 1 and 2.
    Value fn = vm.Arg(1), self = vm.Arg(2);
    std::vector<Value> args;
    for (int i = 3; i <= vm.ArgCount(); ++i)
    {
        args.push_back(vm.Arg(i));
    }
    return CallReturning(vm, fn, self, args, bProtected);
}

Int FnCall(CVM& vm)
{
    return FnCallWith(vm, false);
}

Int FnPCall(CVM& vm)
{
    return FnCallWith(vm, true);
}

Int FnACallImpl(CVM& vm, bool bProtected)
{
    // The array holds this first and the arguments after it, so f.acall([env, 1, 2]) matches
    // f.call(env, 1, 2); an empty array has no this and is an error.
    Value fn = vm.Arg(1), arr = vm.Arg(2);
    auto& values = arr.Arr()->m_vValues;
    if (values.empty())
    {
        return vm.Error("at least one value (this) expected");
    }
    Value self = values[0];
    std::vector<Value> args(values.begin() + 1, values.end());
    return CallReturning(vm, fn, self, args, bProtected);
}

Int FnACall(CVM& vm)
{
    return FnACallImpl(vm, false);
}

Int FnPACall(CVM& vm)
{
    return FnACallImpl(vm, true);
}

Int FnBindEnv(CVM& vm)
{
    Value fn = vm.Arg(1), env = vm.Arg(2);
    if (env.m_eType != EType::Table && env.m_eType != EType::Instance && env.m_eType != EType::Class &&
        env.m_eType != EType::UserData && env.m_eType != EType::Array)
    {
        return vm.Error("invalid environment");
    }
    // The new closure holds env only through a weak reference.
    Value weak = WeakRefOf(env);
    if (fn.m_eType == EType::Closure)
    {
        // A new closure is built and the original is left unchanged; outers, defaults, base and
        // root are copied, and only m_Env differs.
        CClosure* pSrc = fn.Clo();
        auto* p = CClosure::Create(vm.m_pState, pSrc->m_Proto, pSrc->OuterCount());
        Value copy(p);
        std::copy(pSrc->Outers(), pSrc->Outers() + pSrc->OuterCount(), p->Outers());
        p->m_vDefaults = pSrc->m_vDefaults;
        p->m_Base = pSrc->m_Base;
        p->m_Root = pSrc->m_Root;
        p->m_Env = weak;
        return vm.Return(copy);
    }
    // Any receiver that is not a Closure is taken as a native closure. Its function, outers, name,
    // parameter count and type mask are copied, so the copy checks arguments the same way.
    CNativeClosure* pSrc = fn.NClo();
    auto* p = new CNativeClosure(vm.m_pState, pSrc->m_Fn);
    Value copy(p);
    p->m_vOuters = pSrc->m_vOuters;
    p->m_Name = pSrc->m_Name;
    p->m_iParamsCheck = pSrc->m_iParamsCheck;
    p->m_vTypeMask = pSrc->m_vTypeMask;
    p->m_Env = weak;
    return vm.Return(copy);
}

Int FnGetInfos(CVM& vm)
{
    // Native closures report only their name and the checks they were registered with; script
    // closures report their source, parameter names, defaults and varargs flag.
    Value fn = vm.Arg(1);
    Value t(new CTable(vm.m_pState));
    CTable* pt = t.Tab();
    auto set = [&](const char* k, const Value& v) { pt->NewSlot(vm.NewString(k), v); };
    if (fn.m_eType == EType::NativeClosure)
    {
        set("native", Value::FromBool(true));
        set("name", fn.NClo()->m_Name);
        set("paramscheck", Value::FromInt(fn.NClo()->m_iParamsCheck));
        Value mask(new CArray(vm.m_pState));
        // Each mask entry is pushed as an integer.
        for (uint32_t u : fn.NClo()->m_vTypeMask)
        {
            mask.Arr()->m_vValues.push_back(Value::FromInt(u));
        }
        set("typecheck", mask);
        return vm.Return(t);
    }
    CFuncProto* p = fn.Clo()->Proto();
    set("native", Value::FromBool(false));
    set("name", p->m_Name);
    set("src", p->m_Source);
    Value params(new CArray(vm.m_pState));
    // Parameter names come from local entries that start at pc 0 and sit in the matching register.
    // With varargs, one more register is looked at, and it is named "..." instead of by its local,
    // but it is listed only if such an entry exists.
    for (int i = 0; i < p->m_iParams + (p->m_bVarargs ? 1 : 0); ++i)
    {
        for (const auto& local : p->m_vLocals)
        {
            if (local.m_iReg == i && local.m_iStartPc == 0)
            {
                params.Arr()->m_vValues.push_back(i == p->m_iParams ? vm.NewString("...") : local.m_Name);
                break;
            }
        }
    }
    set("parameters", params);
    Value defs(new CArray(vm.m_pState));
    defs.Arr()->m_vValues = fn.Clo()->m_vDefaults;
    set("defparams", defs);
    set("varargs", Value::FromBool(p->m_bVarargs));
    return vm.Return(t);
}

Int FnSetRoot(CVM& vm)
{
    Value fn = vm.Arg(1);
    // The root is stored on this closure only; other closures of the same prototype keep their
    // own.
    fn.Clo()->m_Root = vm.Arg(2);
    return 0;
}

Int FnGetRoot(CVM& vm)
{
    Value fn = vm.Arg(1);
    // A null m_Root means none was set, and the VM's root table is returned in its place.
    return vm.Return(fn.Clo()->m_Root.IsNull() ? vm.m_RootTable : fn.Clo()->m_Root);
}

// ---- generators and threads ----

Int GenGetStatus(CVM& vm)
{
    // kNames is indexed by the numeric value of m_eState, so the names must stay in the order of
    // the enum's values.
    static const char* const kNames[] = {"suspended", "running", "dead"};
    return vm.Return(vm.NewString(kNames[static_cast<int>(vm.Arg(1).Gen()->m_eState)]));
}

Int ThreadCall(CVM& vm)
{
    Value self = vm.Arg(1);
    CVM* pThread = self.Thr();
    // Only an idle thread can be started; Args 2 onward become its arguments.
    if (pThread->m_eThreadState != EThreadState::Idle)
    {
        return vm.Error("wrong status");
    }
    std::vector<Value> args;
    for (int i = 2; i <= vm.ArgCount(); ++i)
    {
        args.push_back(vm.Arg(i));
    }
    Value out;
    try
    {
        pThread->StartThread(args.data(), args.size(), out);
    }
    catch (const ScriptError&)
    {
        // A ScriptError raised in the thread is reported in the calling VM, with the thread's
        // m_LastError as the error value.
        return vm.ErrorValue(pThread->m_LastError);
    }
    return vm.Return(out);
}

Int ThreadWakeUpImpl(CVM& vm, bool bThrow)
{
    Value self = vm.Arg(1);
    CVM* pThread = self.Thr();
    if (pThread->m_eThreadState != EThreadState::Suspended)
    {
        return vm.Error(pThread->m_eThreadState == EThreadState::Idle ? "cannot wakeup a idle thread"
                                                                      : "cannot wakeup a running thread");
    }
    // The thread receives Arg 2, or a default Value when no argument is given.
    Value arg = vm.ArgCount() >= 2 ? vm.Arg(2) : Value();
    Value out;
    try
    {
        pThread->WakeUp(arg, bThrow, out);
    }
    catch (const ScriptError&)
    {
        // wakeupthrow with a false third argument swallows the failure and ends with no result;
        // otherwise the thread's last error is raised in the calling VM.
        if (bThrow && vm.ArgCount() >= 3 && vm.Arg(3).IsFalse())
        {
            return 0;
        }
        return vm.ErrorValue(pThread->m_LastError);
    }
    return vm.Return(out);
}

Int ThreadWakeUp(CVM& vm)
{
    return ThreadWakeUpImpl(vm, false);
}

Int ThreadWakeUpThrow(CVM& vm)
{
    return ThreadWakeUpImpl(vm, true);
}

Int ThreadGetStatus(CVM& vm)
{
    // The order here must match the numeric values of m_eThreadState.
    static const char* const kNames[] = {"idle", "running", "suspended"};
    return vm.Return(vm.NewString(kNames[static_cast<int>(vm.Arg(1).Thr()->m_eThreadState)]));
}

Int ThreadGetStackInfos(CVM& vm)
{
    Value out;
    // A level with no stack info ends with no result, not with an error.
    if (!vm.Arg(1).Thr()->StackInfoAt(static_cast<size_t>(vm.Arg(2).ToInt()), out))
    {
        return 0;
    }
    return vm.Return(out);
}

// ---- classes and instances ----

Int ClsInstance(CVM& vm)
{
    return vm.Return(vm.CreateInstance(vm.Arg(1).Cls()));
}

bool MemberAttrs(CClass* pClass, const Value& key, Value** ppAttrs)
{
    // m_Members maps a member name to an encoded integer. IsField picks fields or shared members
    // and IndexOf picks the slot, and ppAttrs is pointed at that slot's attributes so callers can
    // read or overwrite them in place. An unknown name returns false and leaves ppAttrs untouched.
    Value enc;
    if (!pClass->m_Members.Tab()->Get(key, enc))
    {
        return false;
    }
    *ppAttrs = CClass::IsField(enc.m_i) ? &pClass->m_vFields[CClass::IndexOf(enc.m_i)].m_Attrs
                                        : &pClass->m_vShared[CClass::IndexOf(enc.m_i)].m_Attrs;
    return true;
}

Int ClsGetAttributes(CVM& vm)
{
    CClass* pClass = vm.Arg(1).Cls();
    // A null member name selects the class's own attributes.
    if (vm.Arg(2).IsNull())
    {
        return vm.Return(pClass->m_Attrs);
    }
    Value* pAttrs = nullptr;
    if (!MemberAttrs(pClass, vm.Arg(2), &pAttrs))
    {
        return vm.Error("invalid member name");
    }
    return vm.Return(*pAttrs);
}

Int ClsSetAttributes(CVM& vm)
{
    CClass* pClass = vm.Arg(1).Cls();
    // pAttrs starts at the class attributes, which stay selected for a null member name; a named
    // member redirects it through MemberAttrs.
    Value* pAttrs = &pClass->m_Attrs;
    if (!vm.Arg(2).IsNull() && !MemberAttrs(pClass, vm.Arg(2), &pAttrs))
    {
        return vm.Error("invalid member name");
    }
    // The previous attributes are returned so that the caller can restore them.
    Value old = *pAttrs;
    *pAttrs = vm.Arg(3);
    return vm.Return(old);
}

Int ClsNewMemberImpl(CVM& vm, bool bMeta)
{
    Value self = vm.Arg(1);
    // Arguments are (key, value, attributes, static); missing trailing ones take defaults, and
    // static is on for any value that is not IsFalse.
    Value attrs = vm.ArgCount() >= 4 ? vm.Arg(4) : Value();
    bool bStatic = vm.ArgCount() >= 5 && !vm.Arg(5).IsFalse();
    Value key = vm.Arg(2), val = vm.ArgCount() >= 3 ? vm.Arg(3) : Value();
    vm.NewMember(self.Cls(), key, val, attrs, bStatic, bMeta);
    return 0;
}

Int ClsNewMember(CVM& vm)
{
    // newmember and rawnewmember differ only in the bMeta flag passed to NewMember.
    return ClsNewMemberImpl(vm, true);
}

Int ClsRawNewMember(CVM& vm)
{
    return ClsNewMemberImpl(vm, false);
}

Int ClsGetBase(CVM& vm)
{
    return vm.Return(vm.Arg(1).Cls()->m_Base);
}

Int InstGetClass(CVM& vm)
{
    return vm.Return(vm.Arg(1).Inst()->m_Class);
}

Int WeakRefRef(CVM& vm)
{
    return vm.Return(vm.Arg(1).Weak()->Get());
}

Value MakeDelegate(CState* pState, EType eType)
{
    // The table is stored in the state's delegate slot for eType before anything is added. weakref
    // and tostring go on every delegate made here, so each type set up below answers to both.
    Value t(new CTable(pState));
    pState->Delegate(eType) = t;
    SetFunction(t.Tab(), DWeakRef, "weakref", 1);
    SetFunction(t.Tab(), DToString, "tostring", 1);
    return t;
}
} // namespace

namespace
{
void SetInlineFunction(CTable* pTable, NativeFn fn, std::string_view name, int iParamsCheck, ENativeInline eInline)
{
    // Works like SetFunction without a type mask, plus an m_eInline tag on the native closure.
    Value v = NewNativeClosure(pTable->m_pState, fn, name, iParamsCheck);
    v.NClo()->m_eInline = eInline;
    pTable->NewSlot(pTable->m_pState->NewString(name), v);
}
} // namespace

void RegisterDefaultDelegates(CState* pState)
{
    // Parameter counts include the receiver, so 1 means no arguments after this. A negative count
    // such as -2 sets a minimum, which CallbackArgs treats as taking any number.
    CTable* t = MakeDelegate(pState, EType::Integer).Tab();
    SetFunction(t, NumToInteger, "tointeger", 1);
    SetFunction(t, NumToFloat, "tofloat", 1);
    SetFunction(t, NumToChar, "tochar", 1);

    t = MakeDelegate(pState, EType::String).Tab();
    // String and array len use the inline variant tagged ENativeInline::Len, while the table len
    // below is a plain native.
    SetInlineFunction(t, DLen, "len", 1, ENativeInline::Len);
    SetFunction(t, StrToInteger, "tointeger", -1, ".n");
    SetFunction(t, StrToFloat, "tofloat", 1);
    SetFunction(t, StrSlice, "slice", -2, ".nn");
    SetFunction(t, StrFind, "find", -2, ".sn");
    SetFunction(t, StrToLower, "tolower", 1);
    SetFunction(t, StrToUpper, "toupper", 1);

    t = MakeDelegate(pState, EType::Table).Tab();
    SetFunction(t, DLen, "len", 1);
    SetFunction(t, DRawGet, "rawget", 2);
    SetFunction(t, DRawSet, "rawset", 3);
    SetFunction(t, TabRawDelete, "rawdelete", 2);
    SetFunction(t, DRawIn, "rawin", 2);
    SetFunction(t, TabClear, "clear", 1);
    SetFunction(t, TabSetDelegate, "setdelegate", 2, ".t|o");
    SetFunction(t, TabGetDelegate, "getdelegate", 1);
    SetFunction(t, TabFilter, "filter", 2, ".c");
    SetFunction(t, TabKeys, "keys", 1);
    SetFunction(t, TabValues, "values", 1);

    t = MakeDelegate(pState, EType::Array).Tab();
    SetInlineFunction(t, DLen, "len", 1, ENativeInline::Len);
    // append and push are the same native, and both are tagged ENativeInline::Append.
    SetInlineFunction(t, ArrAppend, "append", 2, ENativeInline::Append);
    SetInlineFunction(t, ArrAppend, "push", 2, ENativeInline::Append);
    SetFunction(t, ArrExtend, "extend", 2, ".a");
    SetFunction(t, ArrPop, "pop", 1);
    SetFunction(t, ArrTop, "top", 1);
    SetFunction(t, ArrInsert, "insert", 3, ".n");
    SetFunction(t, ArrRemove, "remove", 2, ".n");
    SetFunction(t, ArrResize, "resize", -2, ".n");
    SetFunction(t, ArrSort, "sort", -1, ".c");
    SetFunction(t, ArrReverse, "reverse", 1);
    SetFunction(t, ArrSlice, "slice", -2, ".nn");
    // The array clear reuses TabClear, which clears the value vector for any receiver that is not
    // a table.
    SetFunction(t, TabClear, "clear", 1);
    SetFunction(t, ArrMap, "map", 2, ".c");
    SetFunction(t, ArrApply, "apply", 2, ".c");
    SetFunction(t, ArrReduce, "reduce", -2, ".c");
    SetFunction(t, ArrFilter, "filter", 2, ".c");
    SetFunction(t, ArrFind, "find", 2);

    t = MakeDelegate(pState, EType::Closure).Tab();
    SetFunction(t, FnCall, "call", -2);
    SetFunction(t, FnPCall, "pcall", -2);
    SetFunction(t, FnACall, "acall", 2, ".a");
    SetFunction(t, FnPACall, "pacall", 2, ".a");
    SetFunction(t, FnBindEnv, "bindenv", 2);
    SetFunction(t, FnGetInfos, "getinfos", 1);
    SetFunction(t, FnSetRoot, "setroot", 2, "c t");
    SetFunction(t, FnGetRoot, "getroot", 1);

    t = MakeDelegate(pState, EType::Generator).Tab();
    SetFunction(t, GenGetStatus, "getstatus", 1);

    t = MakeDelegate(pState, EType::Thread).Tab();
    SetFunction(t, ThreadCall, "call", -1);
    SetFunction(t, ThreadWakeUp, "wakeup", -1);
    SetFunction(t, ThreadWakeUpThrow, "wakeupthrow", -2);
    SetFunction(t, ThreadGetStatus, "getstatus", 1);
    SetFunction(t, ThreadGetStackInfos, "getstackinfos", 2, ".n");

    t = MakeDelegate(pState, EType::Class).Tab();
    SetFunction(t, ClsInstance, "instance", 1);
    SetFunction(t, ClsGetAttributes, "getattributes", 2);
    SetFunction(t, ClsSetAttributes, "setattributes", 3);
    // Classes and instances share DRawGet, DRawSet and DRawIn with tables; DRawSet branches on the
    // receiver's type.
    SetFunction(t, DRawGet, "rawget", 2);
    SetFunction(t, DRawSet, "rawset", 3);
    SetFunction(t, DRawIn, "rawin", 2);
    SetFunction(t, ClsNewMember, "newmember", -2);
    SetFunction(t, ClsRawNewMember, "rawnewmember", -2);
    SetFunction(t, ClsGetBase, "getbase", 1);

    t = MakeDelegate(pState, EType::Instance).Tab();
    SetFunction(t, InstGetClass, "getclass", 1);
    SetFunction(t, DRawGet, "rawget", 2);
    SetFunction(t, DRawSet, "rawset", 3);
    SetFunction(t, DRawIn, "rawin", 2);

    t = MakeDelegate(pState, EType::WeakRef).Tab();
    SetFunction(t, WeakRefRef, "ref", 1);

    // Userdata gets a delegate with only the shared weakref and tostring.
    MakeDelegate(pState, EType::UserData);
}

} // namespace Sq
