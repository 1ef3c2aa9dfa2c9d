#pragma once
#include "Core/B.h"
