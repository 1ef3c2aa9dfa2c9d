// The string library: format, trimming, splitting, escaping, prefix tests and the regexp class.
#include "Regexp.h"
#include "SqStdLib.h"
#include "StringFormat.h"

#include <cctype>

namespace Sq
{

namespace
{
// The values after format()'s format string.
class CFormatArgs : public IFormatArgs
{
public:
    explicit CFormatArgs(CVM& vm) : m_Vm(vm) {}
    // The values after 'this' and the format string.
    size_t Count() const override { return static_cast<size_t>(m_Vm.ArgCount() - 2); }
    bool GetInteger(size_t index, int64_t& value) const override
    {
        const Value& v = At(index);
        // m_i is read whatever the type; the result tells whether it really was an integer.
        value = v.m_i;
        return v.m_eType == EType::Integer;
    }
    bool GetFloat(size_t index, double& value) const override
    {
        const Value& v = At(index);
        value = v.m_eType == EType::Float ? v.m_f : 0.0;
        return v.m_eType == EType::Float;
    }
    bool GetString(size_t index, std::string_view& value) const override
    {
        const Value& v = At(index);
        if (!v.IsString())
        {
            return false;
        }
        value = v.Str()->View();
        return true;
    }

private:
    // Index 0 is stack argument 3.
    const Value& At(size_t index) const { return m_Vm.Arg(static_cast<int>(index) + 3); }
    CVM& m_Vm;
};

Int StrFormat(CVM& vm)
{
    std::string out, error;
    if (!CStringFormat::Format(vm.Arg(2).Str()->View(), CFormatArgs(vm), out, error))
    {
        return vm.Error(error);
    }
    return vm.Return(vm.NewString(out));
}

// printf(format, ...): format, then print through the host's output.
Int StrPrintf(CVM& vm)
{
    std::string out, error;
    if (!CStringFormat::Format(vm.Arg(2).Str()->View(), CFormatArgs(vm), out, error))
    {
        return vm.Error(error);
    }
    // The formatted text goes to the host's print function, and null is returned.
    vm.m_pState->m_fnPrint(out);
    return 0;
}

bool IsSpace(char c)
{
    // Passing a negative char value to std::isspace is undefined, hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
    {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && IsSpace(s.back()))
    {
        s.remove_suffix(1);
    }
    return s;
}

Int StrStrip(CVM& vm)
{
    return vm.Return(vm.NewString(TrimRight(TrimLeft(vm.Arg(2).Str()->View()))));
}

Int StrLStrip(CVM& vm)
{
    return vm.Return(vm.NewString(TrimLeft(vm.Arg(2).Str()->View())));
}

Int StrRStrip(CVM& vm)
{
    return vm.Return(vm.NewString(TrimRight(vm.Arg(2).Str()->View())));
}

// Tokens between any of the separator characters; empty tokens are kept unless the third argument is true.
Int StrSplit(CVM& vm)
{
    std::string_view text = vm.Arg(2).Str()->View();
    std::string_view separators = vm.Arg(3).Str()->View();
    // Empty pieces are skipped only when a fourth argument is given and is not false.
    bool bSkipEmpty = vm.ArgCount() >= 4 && !vm.Arg(4).IsFalse();
    Value result(new CArray(vm.m_pState));
    auto& values = result.Arr()->m_vValues;
    size_t uStart = 0;
    // The loop runs one past the end, so the end of the text closes the last piece. For example,
    // split("a,,b,", ",") gives a, an empty string and b, and with skipping only a and b. An empty
    // text gives an empty array.
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i < text.size() && separators.find(text[i]) == std::string_view::npos)
        {
            continue;
        }
        // An empty piece between two separators stays unless skipped; an empty last piece (the text ends with a
        // separator, or is empty) never does.
        if (i > uStart || (!bSkipEmpty && i < text.size()))
        {
            values.push_back(vm.NewString(text.substr(uStart, i - uStart)));
        }
        uStart = i + 1;
    }
    return vm.Return(result);
}

const char* EscapeOf(char c)
{
    switch (c)
    {
    case '\t':
        return "\\t";
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\v':
        return "\\v";
    case '\f':
        return "\\f";
    case '\0':
        return "\\0";
    case '\\':
        return "\\\\";
    case '"':
        return "\\\"";
    case '\'':
        return "\\'";
    default:
        // Characters without a named escape give null.
        return nullptr;
    }
}

// The text as it would be written inside a string literal.
Int StrEscape(CVM& vm)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : vm.Arg(2).Str()->View())
    {
        auto u = static_cast<unsigned char>(c);
        if (const char* szEscape = EscapeOf(c))
        {
            out += szEscape;
        }
        else if (u < 0x20 || u >= 0x7F)
        {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
        else
        {
            out += c;
        }
    }
    return vm.Return(vm.NewString(out));
}

Int StrStartsWith(CVM& vm)
{
    // An empty prefix, like an empty suffix in endswith, always matches.
    return vm.Return(Value::FromBool(vm.Arg(2).Str()->View().starts_with(vm.Arg(3).Str()->View())));
}

Int StrEndsWith(CVM& vm)
{
    return vm.Return(Value::FromBool(vm.Arg(2).Str()->View().ends_with(vm.Arg(3).Str()->View())));
}

// ---- regexp ----

CRegexp* SelfRegexp(CVM& vm)
{
    // Null when 'this' carries no regexp pointer; the error is already stored.
    auto* pRegexp = static_cast<CRegexp*>(InstanceUserPointer(vm.Arg(1), kRegexpTypeTag));
    if (!pRegexp)
    {
        vm.Error("invalid regexp object");
    }
    return pRegexp;
}

Int RegexpConstructor(CVM& vm)
{
    if (!IsBareInstanceOf(vm.Arg(1), kRegexpTypeTag))
    {
        return vm.Error("invalid regexp object");
    }
    auto* pRegexp = new CRegexp();
    // The state's step limit is applied before compiling. Hitting it turns match, search and
    // capture into script errors with the DescribeLimit text.
    pRegexp->SetStepLimit(vm.m_pState->m_uRegexpStepLimit);
    if (!pRegexp->Compile(vm.Arg(2).Str()->View()))
    {
        // The message is read before the object is freed. On success the instance owns the regexp,
        // and DeleteUserPointer frees it.
        Int r = vm.Error(pRegexp->GetError());
        delete pRegexp;
        return r;
    }
    SetInstanceUserPointer(vm.Arg(1), pRegexp, DeleteUserPointer<CRegexp>);
    return 0;
}

// The optional start offset of search and capture; false after storing the error.
bool StartOffset(CVM& vm, size_t& uStart)
{
    Int iStart = vm.ArgCount() >= 3 ? vm.Arg(3).ToInt() : 0;
    // A start equal to the length is allowed: for length 5, 5 passes and 6 or -1 fail.
    if (iStart < 0 || static_cast<uint64_t>(iStart) > vm.Arg(2).Str()->m_uLength)
    {
        vm.Error("invalid starting position");
        return false;
    }
    uStart = static_cast<size_t>(iStart);
    return true;
}

// A group that took no part in the match is reported as begin 0, end 0, as scripts expect.
Value SpanTable(CVM& vm, const RegexpMatch& match)
{
    Value t(new CTable(vm.m_pState, 2));
    // Negative offsets are clamped to 0.
    t.Tab()->NewSlot(vm.NewString("begin"), Value::FromInt(match.m_iBegin < 0 ? 0 : match.m_iBegin));
    t.Tab()->NewSlot(vm.NewString("end"), Value::FromInt(match.m_iEnd < 0 ? 0 : match.m_iEnd));
    return t;
}

Int ReMatch(CVM& vm)
{
    CRegexp* pRegexp = SelfRegexp(vm);
    if (!pRegexp)
    {
        return -1;
    }
    ERegexpResult eResult = pRegexp->Match(vm.Arg(2).Str()->View());
    if (eResult == ERegexpResult::LimitExceeded)
    {
        return vm.Error(CRegexp::DescribeLimit());
    }
    return vm.Return(Value::FromBool(eResult == ERegexpResult::Match));
}

Int ReSearch(CVM& vm)
{
    CRegexp* pRegexp = SelfRegexp(vm);
    size_t uStart = 0;
    if (!pRegexp || !StartOffset(vm, uStart))
    {
        return -1;
    }
    RegexpMatch match;
    ERegexpResult eResult = pRegexp->Search(vm.Arg(2).Str()->View(), uStart, match);
    if (eResult == ERegexpResult::LimitExceeded)
    {
        return vm.Error(CRegexp::DescribeLimit());
    }
    // A table with begin and end, or null when nothing matched.
    return eResult == ERegexpResult::Match ? vm.Return(SpanTable(vm, match)) : 0;
}

Int ReCapture(CVM& vm)
{
    CRegexp* pRegexp = SelfRegexp(vm);
    size_t uStart = 0;
    if (!pRegexp || !StartOffset(vm, uStart))
    {
        return -1;
    }
    std::vector<RegexpMatch> captures;
    ERegexpResult eResult = pRegexp->Capture(vm.Arg(2).Str()->View(), uStart, captures);
    if (eResult == ERegexpResult::LimitExceeded)
    {
        return vm.Error(CRegexp::DescribeLimit());
    }
    if (eResult != ERegexpResult::Match)
    {
        return 0;
    }
    Value result(new CArray(vm.m_pState));
    // One span table per entry of captures, in the order Capture returned them.
    for (const RegexpMatch& capture : captures)
    {
        result.Arr()->m_vValues.push_back(SpanTable(vm, capture));
    }
    return vm.Return(result);
}

Int RegexpSubExpCount(CVM& vm)
{
    CRegexp* pRegexp = SelfRegexp(vm);
    return pRegexp ? vm.Return(Value::FromInt(static_cast<Int>(pRegexp->GetSubExpCount()))) : -1;
}

Int RegexpTypeOf(CVM& vm)
{
    return vm.Return(vm.NewString("regexp"));
}
} // namespace

void RegisterStringLib(CVM& vm)
{
    CState* pState = vm.m_pState;
    CTable* pRoot = vm.m_RootTable.Tab();
    SetFunction(pRoot, StrFormat, "format", -2, ".s");
    SetFunction(pRoot, StrStrip, "strip", 2, ".s");
    SetFunction(pRoot, StrLStrip, "lstrip", 2, ".s");
    SetFunction(pRoot, StrRStrip, "rstrip", 2, ".s");
    SetFunction(pRoot, StrPrintf, "printf", -2, ".s");
    // At least 'this', the text and the separators; the bool is optional.
    SetFunction(pRoot, StrSplit, "split", -3, ".ssb");
    SetFunction(pRoot, StrEscape, "escape", 2, ".s");
    SetFunction(pRoot, StrStartsWith, "startswith", 3, ".ss");
    SetFunction(pRoot, StrEndsWith, "endswith", 3, ".ss");
    // No base class. The tag lets InstanceUserPointer find the regexp pointer.
    Value cls = NewNativeClass(pState, Value(), kRegexpTypeTag);
    AddMethod(cls, RegexpConstructor, "constructor", 2, "xs");
    AddMethod(cls, ReMatch, "match", 2, "xs");
    AddMethod(cls, ReSearch, "search", -2, "xsn");
    AddMethod(cls, ReCapture, "capture", -2, "xsn");
    AddMethod(cls, RegexpSubExpCount, "subexpcount", 1, "x");
    AddMethod(cls, RegexpTypeOf, "_typeof", 1, "x");
    pRoot->NewSlot(pState->NewString("regexp"), cls);
}

void RegisterStdLib(CVM& vm)
{
    // The host-access parts, RegisterIoFileAccess and RegisterSystemHostLib, are left out.
    RegisterBlobLib(vm);
    RegisterIoLib(vm);
    RegisterMathLib(vm);
    RegisterSystemLib(vm);
    RegisterStringLib(vm);
}

} // namespace Sq
