#pragma once
#include "Core/BaseServer.h"
