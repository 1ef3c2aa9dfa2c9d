#pragma once

// The reflected script API and the native calling convention in one include.
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Reflection.h"
#include "Engine/ScriptEnvironment.h"
#include "Engine/ScriptFunction.h"
#include "Engine/Scripting.h"
#include "Engine/ScriptingVM.h"
