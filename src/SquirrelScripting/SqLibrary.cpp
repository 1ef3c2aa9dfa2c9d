/*
 * Names used when building script environments: the root-table slots copied from the shared root
 * VM into each environment's root table, the slots deleted from the shared root table at startup,
 * and a prelude that every environment runs when it is initialised.
 */
#include "SquirrelScripting/SqLibrary.h"

namespace Orvane3D
{

namespace
{
// "stdin" is left out: a script reading it would block the main loop.
constexpr const char* ENVIRONMENT_SLOTS[] = {
    "seterrorhandler",
    "setdebughook",
    "enabledebuginfo",
    "getstackinfos",
    "getroottable",
    "setroottable",
    "getconsttable",
    "setconsttable",
    "assert",
    "print",
    "error",
    "compilestring",
    "newthread",
    "suspend",
    "array",
    "type",
    "callee",
    "dummy",
    "collectgarbage",
    "resurrectunreachable",
    "_versionnumber_",
    "_version_",
    "_charsize_",
    "_intsize_",
    "_floatsize_",
    "blob",
    "casti2f",
    "castf2i",
    "swap2",
    "swap4",
    "swapfloat",
    "sqrt",
    "sin",
    "cos",
    "asin",
    "acos",
    "log",
    "log10",
    "tan",
    "atan",
    "atan2",
    "pow",
    "floor",
    "ceil",
    "exp",
    "srand",
    "rand",
    "fabs",
    "abs",
    "RAND_MAX",
    "PI",
    "clock",
    "time",
    "date",
    "regexp",
    "format",
    "strip",
    "lstrip",
    "rstrip",
    "split",
    "escape",
    "startswith",
    "endswith",
    "stdout",
    "stderr",
};

// Deleted from the shared root table in RegisterLibraries, so no environment can copy them.
constexpr const char* REMOVED_SLOTS[] = {
    "file", "system", "remove", "rename", "loadfile", "dofile", "writeclosuretofile"};
} // namespace

namespace SqLibrary
{
std::span<const char* const> GetEnvironmentSlots()
{
    return ENVIRONMENT_SLOTS;
}

std::span<const char* const> GetRemovedSlots()
{
    return REMOVED_SLOTS;
}

// The prelude defines a thread table. create(f) runs f as a coroutine: step starts it with call()
// while it is idle and resumes it with wakeup() afterwards; while it stays suspended, step
// reschedules itself through ::setTimeout, using the suspended value as the delay, or 0 when that
// is null. An exception inside the coroutine is returned from step rather than thrown. wait is
// suspend.
const char* GetPrelude()
{
    return R"sq(
thread <- {
    function create(f) {
        local t = ::newthread(f);
        local step = null;
        step = function(...) {
            local delay = null;
            try {
                delay = t.getstatus() == "idle" ? t.call() : t.wakeup();
            } catch (e) {
                return e;
            }
            if (t.getstatus() == "suspended")
                ::setTimeout(step, delay == null ? 0 : delay);
            return null;
        };
        return step();
    }
    wait = ::suspend
}
)sq";
}
} // namespace SqLibrary

} // namespace Orvane3D
