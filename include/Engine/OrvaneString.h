#pragma once

#include "Engine/UTF8String.h"
