#pragma once

#include "Engine/Argument.h"
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentBytes.h"
#include "Engine/ArgumentFunction.h"
#include "Engine/ArgumentMap.h"
#include "Engine/ArgumentObject.h"
#include "Engine/ArgumentString.h"
#include "Engine/ArgumentValue.h"
#include "Engine/ReturnValue.h"
