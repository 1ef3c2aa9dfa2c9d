// The math library. rand() draws from a generator kept per state, so scripts of one state share a sequence.
#include "SqStdLib.h"

#include <cmath>
#include <cstdlib>

namespace Sq
{

namespace
{
// rand() returns values 0 to kRandMax, and scripts read the same bound as RAND_MAX.
constexpr Int kRandMax = 2147483647;

// Argument 1 is 'this', so the operand is argument 2; integers are converted to Float first.
template <Float (*Fn)(Float)> Int Unary(CVM& vm)
{
    return vm.Return(Value::FromFloat(Fn(vm.Arg(2).ToFloat())));
}

Int MathAtan2(CVM& vm)
{
    return vm.Return(Value::FromFloat(std::atan2(vm.Arg(2).ToFloat(), vm.Arg(3).ToFloat())));
}

Int MathPow(CVM& vm)
{
    return vm.Return(Value::FromFloat(std::pow(vm.Arg(2).ToFloat(), vm.Arg(3).ToFloat())));
}

Int MathAbs(CVM& vm)
{
    Int i = vm.Arg(2).ToInt();
    // The negation of the smallest integer wraps around to itself instead of overflowing.
    return vm.Return(Value::FromInt(i < 0 ? static_cast<Int>(0 - static_cast<uint64_t>(i)) : i));
}

Int MathSrand(CVM& vm)
{
    // The seed becomes the raw 64-bit generator state, so one seed repeats one sequence within
    // that state.
    vm.m_pState->m_uRandomState = static_cast<uint64_t>(vm.Arg(2).ToInt());
    return 0;
}

// splitmix64: small state, good spread, same sequence for the same seed.
Int MathRand(CVM& vm)
{
    uint64_t z = (vm.m_pState->m_uRandomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // kRandMax+1 is 2^31, so the remainder keeps the low 31 bits and gives 0 to kRandMax.
    return vm.Return(Value::FromInt(static_cast<Int>(z % (static_cast<uint64_t>(kRandMax) + 1))));
}

Float Sqrt(Float f)
{
    return std::sqrt(f);
}
Float Sin(Float f)
{
    return std::sin(f);
}
Float Cos(Float f)
{
    return std::cos(f);
}
Float Asin(Float f)
{
    return std::asin(f);
}
Float Acos(Float f)
{
    return std::acos(f);
}
Float Log(Float f)
{
    return std::log(f);
}
Float Log10(Float f)
{
    return std::log10(f);
}
Float Tan(Float f)
{
    return std::tan(f);
}
Float Atan(Float f)
{
    return std::atan(f);
}
Float Floor(Float f)
{
    return std::floor(f);
}
Float Ceil(Float f)
{
    return std::ceil(f);
}
Float Exp(Float f)
{
    return std::exp(f);
}
Float Fabs(Float f)
{
    return std::fabs(f);
}
} // namespace

void RegisterMathLib(CVM& vm)
{
    CState* pState = vm.m_pState;
    CTable* pRoot = vm.m_RootTable.Tab();
    // Counts include 'this'. In the mask, '.' accepts any 'this' and 'n' an integer or a float.
    SetFunction(pRoot, Unary<Sqrt>, "sqrt", 2, ".n");
    SetFunction(pRoot, Unary<Sin>, "sin", 2, ".n");
    SetFunction(pRoot, Unary<Cos>, "cos", 2, ".n");
    SetFunction(pRoot, Unary<Asin>, "asin", 2, ".n");
    SetFunction(pRoot, Unary<Acos>, "acos", 2, ".n");
    SetFunction(pRoot, Unary<Log>, "log", 2, ".n");
    SetFunction(pRoot, Unary<Log10>, "log10", 2, ".n");
    SetFunction(pRoot, Unary<Tan>, "tan", 2, ".n");
    SetFunction(pRoot, Unary<Atan>, "atan", 2, ".n");
    SetFunction(pRoot, MathAtan2, "atan2", 3, ".nn");
    SetFunction(pRoot, MathPow, "pow", 3, ".nn");
    SetFunction(pRoot, Unary<Floor>, "floor", 2, ".n");
    SetFunction(pRoot, Unary<Ceil>, "ceil", 2, ".n");
    SetFunction(pRoot, Unary<Exp>, "exp", 2, ".n");
    SetFunction(pRoot, MathSrand, "srand", 2, ".n");
    // Only 'this' is accepted, with no type check.
    SetFunction(pRoot, MathRand, "rand", 1);
    SetFunction(pRoot, Unary<Fabs>, "fabs", 2, ".n");
    SetFunction(pRoot, MathAbs, "abs", 2, ".n");
    // Plain slots, so a script can overwrite them.
    pRoot->NewSlot(pState->NewString("RAND_MAX"), Value::FromInt(kRandMax));
    pRoot->NewSlot(pState->NewString("PI"), Value::FromFloat(3.14159265358979323846f));
}

} // namespace Sq
