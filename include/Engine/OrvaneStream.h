#pragma once

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/TextReader.h"
#include "Engine/TextWriter.h"
