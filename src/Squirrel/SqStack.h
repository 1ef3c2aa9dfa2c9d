#pragma once

namespace Sq
{

// True when the calling thread's C++ stack is close to its end: deep recursion (nested source, metamethods calling
// each other) stops with an error there instead of overflowing. False when the stack bounds cannot be found.
bool StackNearlyFull();

} // namespace Sq
