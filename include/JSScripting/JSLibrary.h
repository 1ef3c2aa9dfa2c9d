#pragma once

#include <jsapi.h>

namespace Orvane3D
{

namespace JSLibrary
{
// The class of every environment's global object.
const JSClass* GetGlobalClass();
// Defines "global", "collectGarbage" and "console" on the global of the current realm.
bool DefineGlobals(JSContext* pContext, JS::HandleObject global);
// The strict-mode script that defines thread.create and thread.wait.
const char* GetPrelude();
} // namespace JSLibrary

} // namespace Orvane3D
