#include "Core/A.h"
