#pragma once
// The authored asset of one puzzle (and of the shared point table, which has the same shape).

#include "puzzle/Puzz.h"

struct PuzzScriptable {
    Puzz puzzle;
};
