/*
 * Supplies the global object class and the built-ins that every environment gets: a read-only
 * global self-reference, collectGarbage, a console object, and a prelude script that adds thread
 * helpers.
 */
#include "JSScripting/JSLibrary.h"

#include "Engine/Context.h"
#include "JSScripting/JSScripting.h"

#include <js/Conversions.h>

#include <string>

namespace Orvane3D
{

namespace
{
const JSClass g_GlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The value as text (empty when it cannot be converted; the exception is dropped).
std::string ToText(JSContext* pContext, JS::HandleValue value)
{
    JS::RootedString text(pContext, JS::ToString(pContext, value));
    JS::UniqueChars chars = text != nullptr ? JS_EncodeStringToUTF8(pContext, text) : nullptr;
    if (chars == nullptr)
    {
        JS_ClearPendingException(pContext);
        return {};
    }
    return chars.get();
}

template <eLogType TYPE> bool ConsoleWrite(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    // Only the first argument is logged; log and info share the plain log type.
    LogMessage(TYPE, "%s", ToText(pContext, args.get(0)).c_str());
    args.rval().setUndefined();
    return true;
}

bool ConsoleAssert(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    // The second argument is logged as the message only when the first is falsy.
    if (!JS::ToBoolean(args.get(0)))
        LogMessage(LOG_ERROR, "%s", ToText(pContext, args.get(1)).c_str());
    args.rval().setUndefined();
    return true;
}

bool CollectGarbage(JSContext* pContext, unsigned int uiArgs, JS::Value* pValues)
{
    JS::CallArgs args = JS::CallArgsFromVp(uiArgs, pValues);
    CJSScripting::FromContext(pContext)->CollectGarbage();
    args.rval().setUndefined();
    return true;
}

const JSFunctionSpec g_ConsoleFunctions[] = {
    JS_FN("assert", ConsoleAssert, 2, 0),          JS_FN("log", ConsoleWrite<LOG_NONE>, 1, 0),
    JS_FN("info", ConsoleWrite<LOG_NONE>, 1, 0),   JS_FN("warn", ConsoleWrite<LOG_WARN>, 1, 0),
    JS_FN("error", ConsoleWrite<LOG_ERROR>, 1, 0), JS_FS_END,
};

// Generators step through setTimeout: each yielded number is the pause before the next step.
const char g_szPrelude[] = R"JS("use strict";
global.thread = Object.freeze({
    create(generatorFunction) {
        const generator = generatorFunction();
        const step = () => {
            const next = generator.next();
            if (!next.done)
                setTimeout(step, Math.max(0, Math.trunc(Number(next.value)) || 0));
        };
        step();
    },
    wait(milliseconds) {
        return [milliseconds];
    },
});
)JS";
} // namespace

namespace JSLibrary
{
const JSClass* GetGlobalClass()
{
    return &g_GlobalClass;
}

bool DefineGlobals(JSContext* pContext, JS::HandleObject global)
{
    // The prelude refers to global.thread, so this self-reference must exist before the prelude
    // runs; being read-only and permanent, it cannot be replaced by scripts.
    if (!JS_DefineProperty(pContext, global, "global", global, JSPROP_READONLY | JSPROP_PERMANENT) ||
        !JS_DefineFunction(pContext, global, "collectGarbage", CollectGarbage, 0, 0))
        return false;
    JS::RootedObject console(pContext, JS_NewPlainObject(pContext));
    // The console object is attached to the global only after all its functions are defined on it.
    return console != nullptr && JS_DefineFunctions(pContext, console, g_ConsoleFunctions) &&
           JS_DefineProperty(pContext, global, "console", console, 0);
}

// In the prelude, thread.wait(500) yields [500] and Number([500]) is 500, so the next step waits
// 500 ms. A negative or non-numeric value gives 0.
const char* GetPrelude()
{
    return g_szPrelude;
}
} // namespace JSLibrary

} // namespace Orvane3D
