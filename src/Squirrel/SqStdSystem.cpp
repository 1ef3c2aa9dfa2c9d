// The system library: time queries for every environment, host access (environment, processes, files) apart.
#include "SqStdLib.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace Sq
{

namespace
{
Int SysClock(CVM& vm)
{
    // Processor time used, in seconds.
    return vm.Return(Value::FromFloat(static_cast<Float>(std::clock()) / static_cast<Float>(CLOCKS_PER_SEC)));
}

Int SysTime(CVM& vm)
{
    return vm.Return(Value::FromInt(static_cast<Int>(std::time(nullptr))));
}

void SetField(CVM& vm, CTable* pTable, const char* szName, int iValue)
{
    pTable->NewSlot(vm.NewString(szName), Value::FromInt(iValue));
}

// date([time [, format]]): format 'l' (local, the default) or 'u' (UTC).
Int SysDate(CVM& vm)
{
    // The time defaults to now and the format to 'l'.
    std::time_t t = vm.ArgCount() >= 2 ? static_cast<std::time_t>(vm.Arg(2).ToInt()) : std::time(nullptr);
    Int iFormat = vm.ArgCount() >= 3 ? vm.Arg(3).ToInt() : 'l';
    if (iFormat != 'l' && iFormat != 'u')
    {
        return vm.Error("invalid format");
    }
    std::tm parts{};
    // The reentrant forms write into the local parts; failure becomes a script error.
    bool bOk = iFormat == 'u' ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
    if (!bOk)
    {
        return vm.Error("time out of range");
    }
    Value table(new CTable(vm.m_pState, 8));
    CTable* p = table.Tab();
    SetField(vm, p, "sec", parts.tm_sec);
    SetField(vm, p, "min", parts.tm_min);
    SetField(vm, p, "hour", parts.tm_hour);
    SetField(vm, p, "day", parts.tm_mday);
    // month is 0 to 11, as in tm_mon. year is the full year, and wday and yday are 0-based.
    SetField(vm, p, "month", parts.tm_mon);
    SetField(vm, p, "year", parts.tm_year + 1900);
    SetField(vm, p, "wday", parts.tm_wday);
    SetField(vm, p, "yday", parts.tm_yday);
    return vm.Return(table);
}

Int SysGetEnv(CVM& vm)
{
    const char* szValue = std::getenv(vm.Arg(2).Str()->CStr());
    // An unset variable gives null.
    return szValue ? vm.Return(vm.NewString(szValue)) : 0;
}

Int SysSystem(CVM& vm)
{
    // The raw status from std::system is returned.
    return vm.Return(Value::FromInt(std::system(vm.Arg(2).Str()->CStr())));
}

Int SysRemove(CVM& vm)
{
    // Failures raise a script error rather than returning a status.
    if (std::remove(vm.Arg(2).Str()->CStr()) != 0)
    {
        return vm.Error("remove() failed");
    }
    return 0;
}

Int SysRename(CVM& vm)
{
    if (std::rename(vm.Arg(2).Str()->CStr(), vm.Arg(3).Str()->CStr()) != 0)
    {
        return vm.Error("rename() failed");
    }
    return 0;
}
} // namespace

void RegisterSystemLib(CVM& vm)
{
    CTable* pRoot = vm.m_RootTable.Tab();
    SetFunction(pRoot, SysClock, "clock", 1);
    SetFunction(pRoot, SysTime, "time", 1);
    // At least 'this'; both the time and the format are optional numbers.
    SetFunction(pRoot, SysDate, "date", -1, ".nn");
}

void RegisterSystemHostLib(CVM& vm)
{
    CTable* pRoot = vm.m_RootTable.Tab();
    SetFunction(pRoot, SysGetEnv, "getenv", 2, ".s");
    SetFunction(pRoot, SysSystem, "system", 2, ".s");
    SetFunction(pRoot, SysRemove, "remove", 2, ".s");
    SetFunction(pRoot, SysRename, "rename", 3, ".ss");
}

} // namespace Sq
